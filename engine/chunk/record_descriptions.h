// Records described as property texts, the texts the property getters
// answer and the setters read back.
#pragma once

#include "nnotes/global.h"

#include <string>
#include <vector>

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
constexpr WORD kLayerKeyCount = 17;

// CDIDNAME: prefix "Table" (first index 19, all 29), "Graphic" or "Layer"
// (2, 17), "Section" (11, 17). Values are quoted by ChooseQuoteChar.
void DescribeHtmlAttributes(const BYTE* record, DWORD length, std::string* out, const char* prefix,
                            WORD selector, WORD firstIndex, WORD all, DWORD* written);
void DescribeCaption(const BYTE* record, DWORD length, std::string* out, WORD selector, DWORD* written);
void DescribeAltText(const BYTE* record, DWORD length, std::string* out, WORD selector, DWORD* written);
// CDTABLEBEGIN and CDNESTEDTABLEBEGIN; CDPRETABLEBEGIN.
void DescribeTableFlags(const BYTE* record, DWORD length, std::string* out, WORD selector, DWORD* written);
void DescribeTableLayout(const BYTE* record, DWORD length, std::string* out, WORD selector, DWORD* written);
// CDTIMERINFO: RowCycleMilliseconds.
void DescribeRowCycle(const BYTE* record, DWORD length, std::string* out, WORD selector, DWORD* written);
// The table tab record (0xFF5C): TabIndent, TabsEqual and TabFont (the tab
// font as DescribeFont's Font text, faces from the item).
void DescribeTableTabs(const BYTE* record, DWORD length, const NurvoRTItem* item, std::string* out, WORD selector,
                       DWORD* written);
// CDPOSITIONING of a layer: ZIndex, Scheme, the browser offsets, Top, Left
// (layer list, all kLayerKeyCount).
void DescribeLayerPosition(const BYTE* record, DWORD length, std::string* out, WORD selector, DWORD* written);
// An image map's name and one map region's shape and tab index; records of
// another signature add nothing. Their lists have no names: every key.
void DescribeMapName(const BYTE* record, WORD signature, DWORD length, std::string* out);
void DescribeMapArea(const BYTE* record, WORD signature, DWORD length, std::string* out);
// A paragraph definition (up to 92 bytes read) as ParseParagraphString reads
// it back; replaces out. mode 0 writes every key, any other mode only keys
// whose values differ from the defaults. Returns the text's length.
DWORD DescribeParagraph(const BYTE* record, DWORD length, std::string* out, DWORD mode);
// Applies a rule property string (FitToWindow, No3DShadow, Color,
// GradientColor) to a horizontal rule (0xFFC9) or to the CDCOLOR after it;
// newRecord first makes the record a default one. Absent keys change
// nothing; other signatures are left alone. Always 0.
STATUS ApplyRuleProperties(WORD signature, std::vector<BYTE>* record, const char* properties, int newRecord);

// A horizontal rule, with the record after it (a CDCOLOR, or null).
void DescribeRule(const BYTE* record, DWORD length, const BYTE* next, WORD nextSignature, DWORD nextLength,
                  std::string* out, DWORD* written);
