// ChunkElementTable, rows 1 to 42 in element-type order.
#include "chunk/chunk_elements.h"

#include <initializer_list>

namespace {

using cdsig::kBar;
using cdsig::kBegin;
using cdsig::kBidiMarker;
using cdsig::kBidiText;
using cdsig::kEnd;
using cdsig::kGraphic;
using cdsig::kHideRegion;
using cdsig::kHotspotBegin;
using cdsig::kHotspotEnd;
using cdsig::kIdName;
using cdsig::kLayer;
using cdsig::kMapElement;
using cdsig::kNestedTableBegin;
using cdsig::kNestedTableCell;
using cdsig::kNestedTableEnd;
using cdsig::kOldHotspotBegin;
using cdsig::kPabDefinition;
using cdsig::kPabHide;
using cdsig::kPabReference;
using cdsig::kParagraph;
using cdsig::kPreTableBegin;
using cdsig::kTableBegin;
using cdsig::kTableCell;
using cdsig::kTableEnd;
using cdsig::kText;
using cdsig::kTextEffect;
using cdsig::kV4HotspotBegin;
using cdsig::kV4HotspotEnd;
using cdsig::kV5HotspotBegin;
using cdsig::kAreaElement;

using I = ElementIndex;
using F = HotspotFlagTest;

// The lists are macros because an array member cannot be initialised from another array. Each
// fills the front of an eight-entry SignatureList, and the entries left over become 0, which ends
// the list.
#define HOTSPOT_OPENS {kV4HotspotBegin, kHotspotBegin, kV5HotspotBegin, kOldHotspotBegin}
// One shorter than the opening list: kOldHotspotBegin opens an occurrence as a record of its own,
// but not when a BEGIN wraps it.
#define HOTSPOT_WRAPS {kV4HotspotBegin, kHotspotBegin, kV5HotspotBegin}
// Exactly four entries, and HotspotRow counts on that when it adds a fifth at index 4. A change of
// length here must be carried over to that index.
#define HOTSPOT_BOUNDS {kV4HotspotBegin, kHotspotBegin, kV4HotspotEnd, kHotspotEnd}
#define HOTSPOT_CLOSES {kV4HotspotEnd, kHotspotEnd}
// Four records open a text occurrence, but only the two of TEXT_RUNS count as runs. In the Text
// row kTextEffect and kBidiMarker therefore open an occurrence without bounding or closing one.
#define TEXT_OPENS {kText, kTextEffect, kBidiText, kBidiMarker}
#define TEXT_RUNS {kText, kBidiText}
#define PARAGRAPH_OPENS {kParagraph, kPabReference}
// The two records of PARAGRAPH_OPENS come first, so the start of a paragraph also bounds the one
// before it; the other three entries bound without opening.
#define PARAGRAPH_BOUNDS {kParagraph, kPabReference, kPabDefinition, 188, kPabHide}
// Holds only table ends and cells, no paragraph record. The rows that use it set EndBefore, so the
// table record that closes a paragraph is not part of it.
#define PARAGRAPH_CLOSES {kTableEnd, kNestedTableEnd, kTableCell, kNestedTableCell}

// A hotspot-like row: the hotspot records with the given types and flag
// test; a section's title bar also bounds it.
constexpr ChunkElementRow HotspotRow(std::initializer_list<WORD> types, F test,
                                     bool section = false) {
  // The values follow the member order of ChunkElementRow, so a new member there must be added
  // here and in every row written out below. Hotspot types start as all 0 and are filled in next;
  // the markers stay null.
  ChunkElementRow row = {HOTSPOT_OPENS, false, HOTSPOT_WRAPS, I::kCount, false, {}, test, {},
                         HOTSPOT_BOUNDS, HOTSPOT_CLOSES, false, false};
  int i = 0;
  // HotspotTypes has four places and its list ends at the first 0. The longest list passed is
  // Section's with three types, which leaves one 0 as the end.
  for (WORD t : types) row.HotspotTypes[i++] = t;
  // Index 4 is the first free place after the four entries of HOTSPOT_BOUNDS; the 0 at index 5
  // still ends the list.
  if (section) row.Boundary[4] = kBar;
  return row;
}

// The position alone ties a row to its type: type n is element n - 1, so a row put in or left out
// in the middle shifts all later types. Some rows are equal on purpose of the format, such as Text
// and NonBlankText or the five paragraph types, and the table alone cannot tell those apart. Types
// 18 and 24 share hotspot type 1 and are parted by bit 0x40000 of the flags, while 31 takes the
// same hotspot types as 16 but also asks for 0x1000.
constexpr ChunkElementRow kRows[kLastElementType] = {
    // 1 Table
    {{kTableBegin, kPreTableBegin, kNestedTableBegin}, false,
     {kTableBegin, kPreTableBegin, kNestedTableBegin}, I::kCount, false, {}, F::kNone, {},
     {kTableBegin, kTableEnd, kTableCell, kPreTableBegin, kNestedTableBegin, kNestedTableCell,
      kNestedTableEnd},
     {kTableEnd, kNestedTableEnd}, false, false},
    // 2 Hotspot
    {HOTSPOT_OPENS, false, HOTSPOT_WRAPS, I::kCount, true, {}, F::kNone, {}, HOTSPOT_BOUNDS,
     HOTSPOT_CLOSES, false, false},
    // 3 Button
    HotspotRow({3}, F::kNone),
    // 4 Section
    HotspotRow({12, 7, 13}, F::kNone, true),
    // 5 Row
    {{kTableCell, kNestedTableCell}, false, {kTableCell, kNestedTableCell}, I::kRowByte, false, {},
     F::kNone, {}, {kTableCell, kNestedTableCell},
     {kTableCell, kTableEnd, kNestedTableCell, kNestedTableEnd}, false, true},
    // 6 Column
    {{kTableCell, kNestedTableCell}, false, {kTableCell, kNestedTableCell}, I::kColumnByte, false,
     {}, F::kNone, {}, {kTableCell, kNestedTableCell},
     {kTableCell, kTableEnd, kNestedTableCell, kNestedTableEnd}, false, true},
    // 7 File
    HotspotRow({4}, F::kNone),
    // 8 Doclink
    {{0xFF92, 0xFF91}, false, {0xFF92, 0xFF91}, I::kCount, false, {}, F::kNone, {}, {},
     {0xFF92, 0xFF91}, true, true},
    // 9 Text
    {TEXT_OPENS, false, TEXT_RUNS, I::kCount, false, {}, F::kNone, {}, TEXT_RUNS, TEXT_RUNS, true,
     true},
    // 10 StylizedText
    {TEXT_OPENS, false, TEXT_RUNS, I::kCount, false, {}, F::kNone, {},
     {kText, kPabReference, kParagraph, kPabDefinition, kBidiText}, TEXT_RUNS, false, true},
    // 11 RawText
    {TEXT_RUNS, false, TEXT_RUNS, I::kCount, false, {}, F::kNone, {}, TEXT_RUNS, TEXT_RUNS, true,
     true},
    // 12 Record
    {{}, true, {}, I::kCount, false, {}, F::kNone, {}, {}, {}, true, false},
    // 13 OleObject
    {{0xFFA7}, false, {0xFFA7}, I::kCount, false, {}, F::kNone, {}, {0xFFA7, 0xFFA8}, {0xFFA8},
     false, false},
    // 14 Anchor
    {{0xFFCB}, false, {0xFFCB}, I::kCount, false, {}, F::kNone, {}, {0xFFCB}, {0xFFCB}, true, true},
    // 15 Graphic
    {{kGraphic}, false, {kGraphic}, I::kCount, false, {}, F::kNone, {}, {},
     {kGraphic, kText, kParagraph, kHotspotEnd, kV4HotspotEnd, kMapElement, kHideRegion}, false,
     true},
    // 16 Hyperlink
    HotspotRow({11, 32}, F::kNone),
    // 17 ActionHotspot
    HotspotRow({2}, F::kAnyOf0x110),
    // 18 Popup
    HotspotRow({1, 22}, F::kNot0x40000),
    // 19 Field
    {{0xFF8A, 0xFFFE, 0xFFF7}, false, {0xFF8A, 0xFFF7, 0xFFFE}, I::kCount, false, {}, F::kNone, {},
     {0xFF8A, 0xFFB0, 0xFFFE, 0xFFF7}, {0xFF8A, 0xFFB0, 0xFFFE, 0xFFF7}, true, false},
    // 20 Event
    {{0xFFF9}, false, {0xFFF9}, I::kCount, false, {}, F::kNone, {}, {},
     {kEnd, 0xFF8A, 0xFFF7, kText, kAreaElement, kBidiText}, false, true},
    // 21 Paragraph
    {PARAGRAPH_OPENS, false, {}, I::kCount, false, {}, F::kNone, {}, PARAGRAPH_BOUNDS,
     PARAGRAPH_CLOSES, false, true},
    // 22 XML
    {TEXT_OPENS, false, TEXT_RUNS, I::kCount, false, {}, F::kNone,
     {"<?xml", "<xml", "<!-- /xml", "</xml>"}, TEXT_OPENS, TEXT_RUNS, false, false},
    // 23 Subform
    HotspotRow({14}, F::kNone),
    // 24 ComputedText
    HotspotRow({1}, F::kNeed0x40000),
    // 25 HTML
    {TEXT_OPENS, false, TEXT_RUNS, I::kCount, false, {}, F::kNone,
     {"<html", "<!DOCTYPE html ", "</html>", nullptr}, TEXT_RUNS, TEXT_RUNS, false, false},
    // 26 XHTML
    {TEXT_OPENS, false, TEXT_RUNS, I::kCount, false, {}, F::kNone,
     {"<!DOCTYPE xhtml ", nullptr, "</html>", nullptr}, TEXT_RUNS, TEXT_RUNS, false, false},
    // 27 HR
    {{0xFFC9}, false, {0xFFC9}, I::kCount, false, {}, F::kNone, {}, {0xFFC9}, {0xFFC9}, true, true},
    // 28 PassthruHTML
    {{0xFFCC}, false, {0xFFCC}, I::kCount, false, {}, F::kNone, {}, {0xFFCC, 0xFFCD}, {0xFFCD},
     false, false},
    // 29 Layer
    {{kLayer}, false, {kLayer}, I::kCount, false, {}, F::kNone, {},
     {kLayer, kIdName, 107, 106, 114, 99}, {kLayer}, false, false},
    // 30 LayoutRegion
    {{183}, false, {183}, I::kCount, false, {}, F::kNone, {}, {183, 185}, {185}, false, false},
    // 31 URLLink
    HotspotRow({11, 32}, F::kNeed0x1000),
    // 32 ImageMap
    {{kMapElement}, false, {kMapElement}, I::kCount, false, {}, F::kNone, {}, {kMapElement},
     {kMapElement}, false, false},
    // 33 GraphicHotspot
    {{kAreaElement}, false, {kAreaElement}, I::kCount, false, {}, F::kNone, {}, {kAreaElement},
     {kAreaElement}, false, false},
    // 34 Ignored
    {{89}, false, {89}, I::kCount, false, {}, F::kNone, {}, {89}, {89}, false, false},
    // 35 NonBlankText
    {TEXT_OPENS, false, TEXT_RUNS, I::kCount, false, {}, F::kNone, {}, TEXT_RUNS, TEXT_RUNS, true,
     true},
    // 36 ParagraphList
    {PARAGRAPH_OPENS, false, {}, I::kCount, false, {}, F::kNone, {}, PARAGRAPH_BOUNDS,
     PARAGRAPH_CLOSES, false, true},
    // 37 DelimitedHTML
    {TEXT_OPENS, false, TEXT_RUNS, I::kCount, false, {}, F::kNone,
     {"<html", "[<", ">]", nullptr}, TEXT_RUNS, TEXT_RUNS, false, false},
    // 38 PageBreak
    {{kParagraph}, false, {}, I::kCount, false, {}, F::kNone, {}, {}, {}, true, true},
    // 39 TaggedText
    {{111}, false, {}, I::kCount, false, {}, F::kNone, {}, {}, {110}, false, false},
    // 40 TextParagraph
    {PARAGRAPH_OPENS, false, {}, I::kCount, false, {}, F::kNone, {}, PARAGRAPH_BOUNDS,
     PARAGRAPH_CLOSES, false, true},
    // 41 BulletList
    {PARAGRAPH_OPENS, false, {}, I::kCount, false, {}, F::kNone, {}, PARAGRAPH_BOUNDS,
     PARAGRAPH_CLOSES, false, true},
    // 42 NumberList
    {PARAGRAPH_OPENS, false, {}, I::kCount, false, {}, F::kNone, {}, PARAGRAPH_BOUNDS,
     PARAGRAPH_CLOSES, false, true},
};

} // namespace

const ChunkElementRow* ChunkElementRowOf(WORD elementType) {
  // Type 0 must be refused before the subtraction below, which would otherwise give index -1. Type
  // 42 maps to the last row, index 41, and 43 is already out of range.
  if (elementType == 0 || elementType > kLastElementType) return nullptr;
  // The row lies in static constant storage, so the pointer stays valid for the whole run and is
  // not to be freed.
  return &kRows[elementType - 1];
}

// Scans from the front and stops at whichever comes first: count, the array size or a 0 entry.
// With a count of 5, a match in the sixth entry is not seen.
bool SignatureIn(const SignatureList& list, WORD signature, int count) {
  // The size test stands before the read of list[i], so a list with all eight places filled, which
  // has no 0 at its end, is not read past its last entry.
  for (int i = 0; i < count && i < kElementListSize && list[i] != 0; ++i) {
    if (list[i] == signature) return true;
  }
  // Also the answer for an empty list and for signature 0, because the scan ends at a 0 before
  // comparing it.
  return false;
}

bool IsParagraphElement(WORD t) {
  // These five types, 21, 36, 40, 41 and 42, have identical rows in the table. A further type of
  // this family needs both a row and an entry here.
  return t == kElementParagraph || t == kElementParagraphList || t == kElementTextParagraph ||
         t == kElementBulletList || t == kElementNumberList;
}

bool IsTextElement(WORD t) {
  // RawText is absent although its row works on text records too, so a caller that means every
  // text run has to test for type 11 separately.
  return t == kElementText || t == kElementStylizedText || t == kElementXml || t == kElementHtml ||
         t == kElementXhtml || t == kElementNonBlankText || t == kElementDelimitedHtml;
}
