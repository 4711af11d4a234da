// The form-field composer: one field written from a field template (the
// records of an existing field, ComposeInputs::Field), its name made unique
// in the note and listed in $Fields, a font applied, the chunk's event
// strings turned into event code, and its HTML identity record.
//
// Records, in host form:
//   with wrap: BEGIN naming 0xFFF7 (a template with a control record) or
//   0xFF8A; the template's 0xFFF7, 0xFFFE and 0xFFB0 records; the field
//   record 0xFF8A with the final name and font; per JavaScript event an
//   event 0xFFF9 {code at 8, 4 at 10, script bytes + 1 at 12} and a blob
//   0xFFDC {0xFFF9 at 4, data bytes at 6, 16000 at 8, the script and its
//   NUL from 18}; the template's identity record 0xFF7A; with wrap: END and
//   an empty text record in the item's current font. Odd records get a zero
//   pad byte, counted in the field's and the identity record's length word.
//
// Field record 0xFF8A (host form): 2 WORD length, 20 FONTID, word lengths
// at 24 (default formula), 26 (translation formula), 30 (validation
// formula), 32 (name), 34 (description), 36 (text values); the parts follow
// from 40 in that order.
//
// Note items: the name in the text list $Fields and an empty item of the
// name (flags 0x0100, type 0, no value); with LotusScript events the text
// item "$$name" (flags 0x0001) holding the field's script, replacing the
// items "$name_O" and "$$name".
#pragma once

#include "nnotes/global.h"

struct ComposeInputs;
struct RecordWriterState;

// Longest field name: the template record's name area.
constexpr WORD kFieldNameMax = 63;
// Fixed part of the field record in host form.
constexpr DWORD kFieldFixedSize = 40;

// Composes the field of in.Field in in.Item's note. name (null or empty:
// the template's name) is cut to kFieldNameMax; fontSpec (null: the
// template's font) replaces the font by the item's current text font
// changed by that text; wrap adds BEGIN, END and the trailing text record.
// Unless mode is exactly "Modify", the name is made unique ("Total" ->
// "Total2", "Line3" -> "Line3_1", the base cut so that the suffix fits),
// added to $Fields and given its empty item.
// Returns the field record's write status, else the first failing note
// call's. Refused before any record or item, logged: 1028 without a
// template or a name; 257 when the template's lengths pass its record, or
// every suffix 1 to 9999 is taken.
STATUS ComposeFormField(const char* name, const char* fontSpec, int wrap, const char* mode,
                        const ComposeInputs& in, RecordWriterState* writer);
