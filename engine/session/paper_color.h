// Paper colours of a form or document as CSS colour texts, for the ePub
// writer of the collection exports.
//
// "$Info" (a form's design information): one record whose fixed part holds,
// at byte 14 of the record (canonical form: packed, little-endian), a colour
// value: WORD flags, BYTE red, green, blue, spare.
// "$PaperColorEx" (a document's paper colour): the item value after its
// type word is a colour value of the same shape.
#pragma once

#include "nnotes/global.h"

// Bytes of a colour text, "#rrggbb" and the terminator.
constexpr DWORD kPaperColorSize = 8;

// Writes "#ffffff" into out (kPaperColorSize bytes), then, when the note has
// a "$Info" item whose document record holds a paper colour, that colour.
// 0; 257 (logged) for a "$Info" value too short for its colour; 257 for a
// null out.
STATUS GetFormPaperColor(NOTEHANDLE note, char* out);
// The same for a "$PaperColorEx" item.
STATUS GetDocPaperColor(NOTEHANDLE note, char* out);
