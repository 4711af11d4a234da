/*
 * Two case-insensitive lookups by name run over one constant array, and both hand back a pointer
 * to the matching row or null. The getters' search gives up at the first name that sorts after the
 * wanted one, so it depends on the order of the rows; the setters' search does not. Nothing is
 * built at run time and no row changes, so a returned pointer stays valid for the life of the
 * program.
 */
#include "chunk/property_table.h"

#include <strings.h>

namespace {
// One-letter aliases keep a row to one line; N and T fill the ValueType column.
constexpr WORD N = kPropertyNumber;
constexpr WORD T = kPropertyText;
constexpr bool RO = true;
// L fills the last column, Local; the underscore below stands for false in either of the two flag
// columns.
constexpr bool L = true;
constexpr bool _ = false;
}  // namespace

// Columns follow the fields of ChunkPropertyRow. Font, for example, is text left in scratch 3, has
// id 2317, is read by walk 13 and set by walk 2363, and is writable and local. A new row must go
// in at its lower-case sorted place. Ids may repeat: PopupText and LinkPopupText share 2340 but
// differ in Kind, so an id alone does not identify a row.
const ChunkPropertyRow ChunkPropertyTable[] = {
    {"AccentSensitive", N, 17, 2622, 0, 0, _, L},
    {"ActionFormula", T, 0, 2301, 20, 21, _, L},
    {"AnchorText", T, 0, 2302, 16, 17, _, _},
    {"AttachmentMD5", T, 1, 2649, 79, 0, RO, _},
    {"ButtonText", T, 0, 2303, 22, 23, _, _},
    {"Bytes", N, 15, 2653, 83, 0, RO, _},
    {"BytesOfText", N, 15, 1, 77, 0, RO, _},
    {"CaseSensitive", N, 17, 2611, 0, 0, _, L},
    {"CellColor", T, 0, 2606, 38, 2394, _, L},
    {"CellIsMerged", N, 13, 2601, 2601, 0, RO, _},
    {"Chars", N, 15, 2, 77, 0, RO, _},
    {"ComplexText", N, 14, 2644, 2644, 0, RO, _},
    {"ContainsSomething", N, 14, 2304, 2304, 0, RO, _},
    {"ContainsText", N, 14, 2305, 2305, 0, RO, _},
    {"Definition", T, 0, 2306, 0, 0, RO, L},
    {"Exists", N, 15, 2315, 2315, 0, RO, L},
    {"FileName", T, 1, 2337, 12, 0, RO, _},
    {"FileSize", N, 19, 2629, 66, 0, RO, _},
    {"FirstRecord", N, 15, 2316, 1, 0, RO, _},
    {"Font", T, 3, 2317, 13, 2363, _, L},
    {"FontColor", T, 3, 2318, 13, 2363, _, _},
    {"FontFace", T, 3, 2319, 13, 2363, _, L},
    {"ForbiddenContent", N, 15, 4, 77, 0, RO, _},
    {"GraphicFormat", T, 1, 2617, 50, 0, RO, _},
    {"GraphicHeight", N, 19, 2345, 29, 0, _, _},
    {"GraphicMD5", T, 1, 2648, 78, 0, RO, _},
    {"GraphicOffset", T, 1, 2618, 51, 0, RO, _},
    {"GraphicRatio", N, 19, 2619, 52, 0, RO, _},
    {"GraphicStorage", T, 1, 2630, 67, 68, _, _},
    {"GraphicUnit", T, 1, 2620, 53, 0, RO, _},
    {"GraphicWidth", N, 19, 2346, 31, 0, _, _},
    {"HideFormula", T, 0, 2333, 24, 25, _, _},
    {"HotspotBorder", N, 11, 2320, 18, 0, _, _},
    {"ImageInPixels", N, 11, 2607, 39, 0, _, _},
    {"InsideHotspot", N, 14, 2615, 2615, 0, RO, _},  // the walk answering it is the property id
    {"LanguageTag", T, 3, 2645, 74, 2824, _, L},
    {"LastRecord", N, 16, 2321, 1, 0, RO, _},
    {"LinkAnchorText", T, 3, 2338, 15, 2362, _, L},
    {"LinkHintServer", T, 3, 2339, 15, 2362, _, L},
    {"LinkNoteUniversalID", T, 3, 2322, 15, 2362, _, _},
    {"LinkPopupText", T, 3, 2340, 15, 2362, _, L},
    {"LinkReplicaID", T, 3, 2323, 15, 2362, _, _},
    {"LinkURL", T, 3, 2341, 15, 2362, RO, _},
    {"LinkViewUniversalID", T, 3, 2324, 15, 2362, _, L},
    {"MaxRightMargin", N, 19, 2604, 36, 0, RO, _},
    {"MinLeftMargin", N, 19, 2605, 36, 0, RO, _},
    {"OLEFileName", T, 1, 2621, 12, 0, RO, _},
    {"OnlyAttachments", N, 14, 2647, 2647, 0, RO, _},
    {"OriginalFileName", T, 1, 2621, 12, 0, RO, _},
    {"PABID", N, 20, 2343, 26, 0, RO, _},
    {"ParagraphStyle", T, 3, 2327, 14, 2364, _, _},
    {"PassthruHTML", N, 11, 2612, 47, 48, _, L},
    {"PointSize", N, 19, 2328, 13, 0, _, _},
    {"PopupText", T, 0, 2340, 15, 2362, _, L},
    {"RecordType", N, 18, 2330, 2330, 0, RO, _},  // likewise
    {"RegularExpression", N, 17, 2632, 0, 0, _, L},
    {"RichTextLen", N, 15, 2653, 83, 0, RO, _},
    {"RichTextMD5", T, 0, 2651, 81, 0, RO, _},
    {"RowLabel", T, 1, 2608, 41, 42, _, _},
    {"SearchWordBoundaries", N, 17, 2613, 0, 0, _, L},
    {"SectionTitle", T, 1, 2331, 7, 8, _, _},
    {"SetImpliedProperties", N, 17, 2616, 0, 0, _, L},
    {"SimpleParagraphStyle", T, 3, 2614, 14, 2364, _, L},
    {"StyleName", T, 1, 2344, 27, 0, RO, _},
    {"TableFitToWindow", N, 11, 2347, 33, 0, _, _},
    {"TargetColumn", N, 19, 2602, 2602, 0, RO, L},  // the walk answering it is the property id
    {"TargetFrame", T, 1, 2609, 43, 44, _, _},
    {"TargetNth", N, 19, 2623, 0, 0, RO, L},
    {"TargetRow", N, 19, 2603, 2603, 0, RO, L},  // likewise
    {"TargetType", T, 1, 2348, 0, 0, RO, L},
    {"Text", T, 0, 2332, 9, 10, _, _},
    {"TextAttributes", T, 3, 2333, 13, 2363, _, _},
    {"TextLen", N, 15, 2652, 82, 0, RO, _},
    {"TextMD5", T, 0, 2650, 80, 0, RO, _},
    {"TextWildcards", N, 17, 2334, 0, 0, _, L},
    {"UnformattedText", T, 0, 2610, 9, 10, _, L},
    {"UnzoomedDefinition", T, 0, 2335, 0, 0, RO, L},
    {"Words", N, 15, 3, 77, 0, RO, _},
    {nullptr, 0, 0, 0, 0, 0, _, _},
};

// One is taken off for the nameless row that ends the table.
const int kChunkPropertyCount = static_cast<int>(sizeof ChunkPropertyTable / sizeof ChunkPropertyTable[0]) - 1;

// Returns null for a null, empty or unknown name.
const ChunkPropertyRow* FindPropertyForGet(const char* name) {
  if (name == nullptr) return nullptr;
  for (const ChunkPropertyRow* row = ChunkPropertyTable; row->Name != nullptr; ++row) {
    // The sign tells where the row stands relative to the wanted name. For "Foo", Font, FontColor
    // and FontFace compare lower and are passed; ForbiddenContent compares higher and ends the
    // search.
    const int order = strcasecmp(row->Name, name);
    if (order == 0) return row;
    // A row placed out of order would be hidden here from the getters, while the setters would
    // still find it.
    if (order > 0) return nullptr;
  }
  // Reached when the name sorts after the last row.
  return nullptr;
}

const ChunkPropertyRow* FindPropertyForSet(const char* name) {
  if (name == nullptr) return nullptr;
  // The nameless last row stops the loop, so it must stay last.
  for (const ChunkPropertyRow* row = ChunkPropertyTable; row->Name != nullptr; ++row) {
    if (strcasecmp(row->Name, name) == 0) return row;
  }
  return nullptr;
}
