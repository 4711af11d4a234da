// ChunkElementTable: for each element type of a chunk definition (1 to 42;
// 0, Everything, has no row) the records that open an occurrence, bound it
// and close it. The record walker's element start and end tests read only
// this table, plus the few element rules they state themselves.
#pragma once

#include "nnotes/global.h"
#include "records/signatures.h"

// Element types with rules of their own in the walker.
enum : WORD {
  kElementEverything = 0,
  kElementTable = 1,
  kElementHotspot = 2,
  kElementRow = 5,
  kElementColumn = 6,
  kElementText = 9,
  kElementStylizedText = 10,
  kElementRawText = 11,
  kElementRecord = 12,
  kElementOleObject = 13,
  kElementGraphic = 15,
  kElementActionHotspot = 17,
  kElementParagraph = 21,
  kElementXml = 22,
  kElementHtml = 25,
  kElementXhtml = 26,
  kElementNonBlankText = 35,
  kElementParagraphList = 36,
  kElementDelimitedHtml = 37,
  kElementPageBreak = 38,
  kElementTextParagraph = 40,
  kElementBulletList = 41,
  kElementNumberList = 42,
};
constexpr WORD kLastElementType = 42;

// Where the occurrence index of an element comes from.
enum class ElementIndex : BYTE { kCount, kRowByte, kColumnByte };

// Extra tests on the 32-bit Flags of a hotspot begin.
enum class HotspotFlagTest : BYTE { kNone, kAnyOf0x110, kNot0x40000, kNeed0x40000, kNeed0x1000 };

// A signature list ends at its first 0 (no record has signature 0).
constexpr int kElementListSize = 8;
using SignatureList = WORD[kElementListSize];

struct ChunkElementRow {
  SignatureList Opens;        // records that open an occurrence
  bool OpensOnEveryRecord;    // Record
  SignatureList BeginWraps;   // signatures a BEGIN may wrap to open one
  ElementIndex Index;
  bool AnyHotspotType;        // Hotspot: every hotspot type
  WORD HotspotTypes[4];       // accepted Types of the hotspot begin (0 ends)
  HotspotFlagTest FlagTest;
  // Start marker, second start marker, end marker, second end marker (null:
  // none). Start markers are compared with the start of a text run, end
  // markers with its end, without regard to case.
  const char* Markers[4];
  SignatureList Boundary;
  SignatureList Closes;       // the end test compares with the first five
  bool Single;                // complete with its opening record
  bool EndBefore;             // the record that ends it lies after it
};

// The row of element type 1..42; null for 0 and out-of-range types.
const ChunkElementRow* ChunkElementRowOf(WORD elementType);

// True when signature is in list (up to count entries, or its first 0).
bool SignatureIn(const SignatureList& list, WORD signature, int count = kElementListSize);

// Paragraph-type elements: Paragraph, ParagraphList, TextParagraph,
// BulletList, NumberList.
bool IsParagraphElement(WORD elementType);
// Text-type elements: Text, StylizedText, XML, HTML, XHTML, NonBlankText,
// DelimitedHTML.
bool IsTextElement(WORD elementType);
