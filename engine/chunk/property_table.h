// The named properties of a chunk: one constant table, ordered by name
// (letters compared as lower case), that says for each name where a walk
// leaves its value, which operations read and set it, and whether the chunk
// answers it itself.
#pragma once

#include "nnotes/global.h"

// Item types of a property's value.
constexpr WORD kPropertyNumber = 768;
constexpr WORD kPropertyText = 1280;

// Where a walk leaves a property's value (the place cleared before it).
enum PropertyResultKind : WORD {
  kResultBufferText = 0,   // result buffer and result length
  kScratch1Text = 1,
  kScratch3Text = 3,
  kScratch1Flag = 11,      // "TRUE" reads 1
  kScratch3Flag = 13,
  kCountWord = 14,
  kFirstCounter = 15,      // both target counters cleared
  kSecondCounter = 16,
  kLocalOnly = 17,
  kRecordTypeWord = 18,
  kScratch3Number = 19,    // decimal text
  kParagraphWord = 20,
};

// Property ids the chunk answers or sets itself.
enum ChunkPropertyId : WORD {
  kPropActionFormula = 2301,
  kPropDefinition = 2306,
  kPropExists = 2315,
  kPropFont = 2317,
  kPropFontFace = 2319,
  kPropTextWildcards = 2334,
  kPropUnzoomedDefinition = 2335,
  kPropLinkAnchorText = 2338,
  kPropLinkHintServer = 2339,
  kPropLinkPopupText = 2340,  // also PopupText
  kPropLinkUrl = 2341,
  kPropLinkViewUnid = 2324,
  kPropTargetType = 2348,
  kPropTargetColumn = 2602,
  kPropTargetRow = 2603,
  kPropCellColor = 2606,
  kPropUnformattedText = 2610,
  kPropCaseSensitive = 2611,
  kPropPassthruHtml = 2612,
  kPropSearchWordBoundaries = 2613,
  kPropSimpleParagraphStyle = 2614,
  kPropSetImpliedProperties = 2616,
  kPropAccentSensitive = 2622,
  kPropTargetNth = 2623,
  kPropRegularExpression = 2632,
  kPropLanguageTag = 2645,
};

// Operations the property methods walk besides a row's own.
constexpr WORD kOpGetActionFormula = 20;
constexpr WORD kOpSetActionFormula = 21;
constexpr WORD kOpPassthruHtml = 48;
constexpr WORD kOpPassthruHtmlMarkers = 49;
constexpr WORD kOpFontInUse = 2368;
constexpr WORD kOpCellBorder = 2407;
constexpr WORD kOpTableProperties = 2414;
constexpr WORD kOpHtmlValue = 2421;
constexpr WORD kOpTargetProperties = 2436;
constexpr WORD kOpDropLanguageSpans = 2824;
constexpr WORD kOpEncodedValue = 2825;

struct ChunkPropertyRow {
  const char* Name;
  WORD ValueType;
  WORD Kind;
  WORD Id;
  WORD GetOp;   // 0 is itself an operation
  WORD SetOp;   // 0: none
  bool ReadOnly;
  bool Local;
};

extern const ChunkPropertyRow ChunkPropertyTable[];
// Rows of the table (the row with no name that ends it not counted).
extern const int kChunkPropertyCount;

// The getters' lookup: stops at the first row whose name sorts after name.
const ChunkPropertyRow* FindPropertyForGet(const char* name);
// The setters' lookup: compares every row.
const ChunkPropertyRow* FindPropertyForSet(const char* name);
