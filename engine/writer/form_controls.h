// Form controls in rich text, written as read-only markup: fields as
// disabled inputs (a hint becomes the placeholder), keyword fields as
// disabled check boxes, radio buttons or text inputs with their labels,
// buttons as their label inside the button element the hotspot writer
// opened, and embedded controls as disabled inputs or read-only text areas.
//
// Every stored text (names, values, hints, labels, control texts) is
// escaped; inputs end in " />" except in HTML 4.01 (">"). Each writer
// closes only the tags it pushed, plus the "</button>" a button element owes.
//
// Records read (host form, offsets from the record's start; named in
// records/signatures.h):
//   keyword 0xFF8F    4 FONTID, 8 WORD entry count n, 10 WORD flags (0x1
//                     radio), 12 n state bytes ('1' chosen), 14 + n n WORD
//                     lengths, 14 + 3n the entry texts ("label|value")
//   field 0xFF8A      6 WORD data type (1 rich text, 1280 text, 1281 text
//                     list), 24, 26, 30 WORD formula lengths, 32 WORD name
//                     length; from 40 the formulas, then the name
//   field hint 0xFFE9 4 WORD text length, 16 the text
//   button 0xFFAB     12 FONTID, 16 the label to the record's end
//   control 0xFFF7    4 DWORD flags (0x1 multi-line / all choices shown),
//                     16 WORD type (0 edit box, 1 and 2 choices, 3 one line)
//   control style 0xFFEA  4 WORD type, 8 DWORD flags (0x1 percent width,
//                     0x8 vertical scroll bar, 0x4000 height given), 12 WORD
//                     width, 14 WORD height (twips or percent), 38 background and 44
//                     text colour (WORD flags, red, green, blue; used with
//                     flag 0x1 set and 0x8 clear)
//   colour 210, background colour 114: 2 colour value, for the font tags
#pragma once

#include "nnotes/global.h"

struct ConversionContext;
struct RecordNode;

// Modes of a keyword field inside an embedded control.
constexpr WORD kKeywordChosenAsText = 0;   // chosen entries as text inputs
constexpr WORD kKeywordChosenAsBoxes = 1;  // chosen entries as checked check boxes
constexpr WORD kKeywordAllAsBoxes = 2;     // every entry as a check box, one a line

// Writes a keyword field: with a null keyword the context's current record
// (the record walk's call; mode unused), else that keyword record in mode.
// Radio buttons (flag 0x1) are named "grp" and the record's number, check
// boxes "option" and the entry's number from 1. A record whose counts or
// lengths pass its end writes nothing (corrupt-record line). 0.
STATUS ProcessXMLKeyword(ConversionContext* context, const RecordNode* keyword, WORD mode);

// Writes the current field record: text and text-list fields as a
// disabled input named after the field (with the hint of a field hint
// record before the next END or text record as placeholder); a rich-text
// field leaves its attribute text ("name=... rows=\"7\" cols=\"50\"") in
// scratch text 1 and writes nothing; other types write nothing. Both
// scratch texts are emptied first. stopSignature is the record walk's and
// not used. 0.
STATUS ProcessXMLField(ConversionContext* context, WORD stopSignature);

// Writes the current button record's label (after its style mappings and
// font tags) and the note " (disabled)" in italics, or "(disabled button)"
// for a button without a label, then closes what it pushed and the
// "</button>" the caller opened (the caller writes
// "<button disabled=\"disabled\" ...>" and pushes "</button>" first).
// signature is the caller's and not used. 0.
STATUS ProcessXMLButton(ConversionContext* context, WORD signature);

// Writes the embedded control of the current record, a version-4 hotspot
// begin of type 28 (anything else: nothing, 0): choices through its keyword
// record, edit boxes as a disabled input or a read-only text area with the
// texts and style the hotspot holds. 257 (nothing written, a log line) for a
// choice control without a keyword record, an edit box with one, or an
// unknown type. Leaves the current record where it was. signature is the
// caller's and not used.
STATUS ProcessXMLEmbeddedCtl(ConversionContext* context, WORD signature);
