// The HTML attributes a rich-text element carries (identifier, name, class,
// style, title and free attribute text), written into the start tag the
// writer has open, with the engine's own table directives taken out of the
// free text.
//
// HTML attributes record, host form (offsets from the record's start):
//   4 WORD identifier length   6 WORD class length    8 WORD style length
//  10 WORD title length       12 WORD other length   14 WORD name length
//  26 the texts, not terminated: identifier, class, style, title, other, name
#pragma once

#include "nnotes/global.h"

#include <cstddef>
#include <string>

struct ConversionContext;
struct RecordNode;

// Writes, each when not empty: id, name, class, style (into styleDestination,
// a NUL-terminated text of styleCapacity bytes, when given), title, then the
// other attribute text (or replacement instead, which is cleaned in place).
// Values go through the text escaper. 0; 263 when no work block can be had
// or a text did not fit; 257 (logged) when the record's lengths pass its end.
STATUS WriteHtmlAttributes(const RecordNode* record, ConversionContext* context, char* replacement,
                           char* styleDestination, DWORD styleCapacity);

// Whether escaped style text (as WriteHtmlAttributes leaves it in its style
// destination) already ends its last declaration with ";". The ";" that
// closes a character reference ("&quot;") does not end one: the writer must
// still add its own before the next declaration.
bool EndsStyleDeclaration(const char* text, std::size_t length);

// The six texts of an HTML attributes record, by kind (not terminated).
enum HtmlAttributeKind { kAttrId, kAttrClass, kAttrStyle, kAttrTitle, kAttrOther, kAttrName, kAttrKinds };
struct HtmlAttributeTexts {
  const char* Text[kAttrKinds];
  WORD Length[kAttrKinds];
};
// The free attribute text without the attributes the caller writes itself
// (keys such as "alt="), each removed with its value, the rest separated by
// single blanks, so that no attribute is written twice.
std::string WithoutAttributeKeys(std::string text, const char* const* keys, std::size_t count);
// The texts of the record: false when it is too short or its lengths pass
// its end.
bool ReadHtmlAttributeTexts(const RecordNode* record, HtmlAttributeTexts* texts);

// The class text of an HTML attributes record (not terminated): true with
// *text and *length set, false when the record is too short or its lengths
// pass its end.
bool HtmlAttributeClass(const RecordNode* record, const char** text, WORD* length);
