// Records described as property texts, the texts the property getters
// answer and the setters read back.
#pragma once

#include "nnotes/global.h"

#include <string>

class NurvoRTItem;

// Property ids of the font texts DescribeFont writes.
constexpr WORD kFontPropFont = 2317;
constexpr WORD kFontPropColor = 2318;
constexpr WORD kFontPropFace = 2319;
constexpr WORD kFontPropPointSize = 2328;
constexpr WORD kFontPropAttributes = 2333;

// Bytes DescribeFont writes at most, terminator included.
constexpr int kFontTextSize = 160;

// The text of one font property of a text run: its font ID and its colour
// record (CDCOLOR of colourLength bytes; null for none), e.g. "Bold Italic
// Red 12pt Arial" for Font, "Plain" for TextAttributes. Overwrites out (of
// kFontTextSize bytes). Face names come from the item's face table.
void DescribeFont(DWORD fontId, const BYTE* colour, DWORD colourLength, const NurvoRTItem* item, char* out,
                  WORD propertyId);

// -- key=value descriptions of table, graphic, section and rule records ----------------
// Each appends "Key=value " pairs to out for the key the selector names (a
// property's index in its element's list), or for every key worth writing
// when the selector is the list's length. *written holds one bit per index
// of the list: a key already written in this pass is not written again, so
// the first record that describes a key wins. Records too short for a field
// add nothing for it.

constexpr WORD kTableKeyCount = 29;
constexpr WORD kGraphicKeyCount = 17;

// CDIDNAME: prefix "Table" (first index 19, all 29), "Graphic" or "Layer"
// (2, 17), "Section" (11, 17). Values are quoted by ChooseQuoteChar.
void DescribeHtmlAttributes(const BYTE* record, DWORD length, std::string* out, const char* prefix,
                            WORD selector, WORD firstIndex, WORD all, DWORD* written);
void DescribeCaption(const BYTE* record, DWORD length, std::string* out, WORD selector, DWORD* written);
void DescribeAltText(const BYTE* record, DWORD length, std::string* out, WORD selector, DWORD* written);
// CDTABLEBEGIN and CDNESTEDTABLEBEGIN; CDPRETABLEBEGIN.
void DescribeTableFlags(const BYTE* record, DWORD length, std::string* out, WORD selector, DWORD* written);
void DescribeTableLayout(const BYTE* record, DWORD length, std::string* out, WORD selector, DWORD* written);
// A horizontal rule, with the record after it (a CDCOLOR, or null).
void DescribeRule(const BYTE* record, DWORD length, const BYTE* next, WORD nextSignature, DWORD nextLength,
                  std::string* out, DWORD* written);
