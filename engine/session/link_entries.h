// LookupLinkEntry: one entry of a note's link tables, "$Links" (links of
// the rich text) or "$FormLinks" (links of a form's design).
//
// Item value (canonical form: packed, little-endian): the data-type word,
// a WORD count, then count link entries of 40 bytes (NOTELINK: replica ID,
// view UNID, note UNID). Several items of one name form one table: entry
// numbers run from 0 across them in item order.
#pragma once

#include "nnotes/global.h"
#include "nnotes/ids.h"

// Bytes of one stored link entry.
constexpr DWORD kLinkEntrySize = 40;

// Copies entry number of the note's $Links (useLinks) and, when not found
// there, $FormLinks (useFormLinks) into *entry. 0; 257 without a note, an
// entry or a table to search; 1028 when only $FormLinks is searched and
// the note has none; 257 (logged) for an item whose count passes its
// value; else the status of the failed search. A failure is reported
// ("LARIM: Inaccessible ...") unless messages are suppressed.
STATUS LookupLinkEntry(NOTEHANDLE note, NOTELINK* entry, WORD number, int useLinks, int useFormLinks);
