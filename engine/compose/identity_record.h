// The HTML identity record (0xFF7A, word header): the id, class, style,
// title, other attributes and name that a hotspot, layer, table, cell or
// image carries for its HTML rendering, filled from prefixed option keys
// ("%sHTMLID=", "%sHTMLClass=", "%sHTMLStyle=", "%sHTMLTitle=",
// "%sHTMLOther=", then "%sHTMLName=" or else "%sName=").
//
// Layout: signature, length (26 + the six text lengths), six text lengths
// (id, class, style, title, other, name), 10 reserved bytes, the texts back
// to back without terminators.
#pragma once

#include "nnotes/global.h"

#include <vector>

struct RecordWriterState;

constexpr DWORD kIdNameFixedSize = 26;

// A zeroed fixed part with signature 0xFF7A and length 26.
std::vector<BYTE> NewIdNameRecord();

// Fills record (at least the fixed part; the texts of an existing record
// after it) from the keys of prefix found in options, keeping a field whose
// key is absent; extraOther, when not empty, is added to the other field
// after a blank. True when the record says something: a present key with a
// non-empty value or over a non-empty field, or an extra text. The record
// grows or shrinks to 26 + its texts (no pad byte); it may pass what the
// writer takes, which WriteIdNameRecord refuses. A record whose lengths
// pass its size is read as a zeroed one.
bool BuildIdNameRecord(std::vector<BYTE>* record, const char* prefix, const char* options,
                       const char* extraOther);

// As BuildIdNameRecord with the keys a URL link's properties use, without
// prefix or "HTML": "ID=", "Class=", "Style=", "Title=", "Other=", "Name=".
bool BuildLinkIdNameRecord(std::vector<BYTE>* record, const char* options);
// True when options hold one of those keys (an empty value counts).
bool GivesLinkIdName(const char* options);

// Builds a new record and, when BuildIdNameRecord says something, writes it
// (an odd one with a zero pad byte, counted in its length word). 0 when nothing is written; 1028 (logged) for a
// record longer than the writer takes, before it is written; else the
// writer's status.
STATUS WriteIdNameRecord(const char* prefix, const char* options, const char* extraOther,
                         RecordWriterState* writer);
// Writes a record built by BuildIdNameRecord, as WriteIdNameRecord does.
STATUS WriteBuiltIdNameRecord(std::vector<BYTE>* record, RecordWriterState* writer);
