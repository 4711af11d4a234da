// The element types of chunk definitions (their index is the type number)
// and the property names of the element types that have their own.
#include "session/lookup_tables.h"

#include "nnotes/textutil.h"

#include <string_view>

namespace {

// A name's position is its type number, which the lookups return directly, so inserting or
// reordering names renumbers the types after them.
constexpr const char* kChunkTypeNames[kChunkTypeCount] = {
    "Everything", "Table",        "Hotspot",        "Button",        "Section",
    "Row",        "Column",       "File",           "Doclink",       "Text",
    "StylizedText", "RawText",    "Record",         "OleObject",     "Anchor",
    "Graphic",    "Hyperlink",    "ActionHotspot",  "Popup",         "Field",
    "Event",      "Paragraph",    "XML",            "Subform",       "ComputedText",
    "HTML",       "XHTML",        "HR",             "PassthruHTML",  "Layer",
    "LayoutRegion", "URLLink",    "ImageMap",       "GraphicHotspot", "Ignored",
    "NonBlankText", "ParagraphList", "DelimitedHTML", "PageBreak",   "TaggedText",
    "TextParagraph", "BulletList", "NumberList",
};

// A property's number is its position here: "TableWidth" is 0 and "TabFont" 28.
constexpr const char* kTableProperties[] = {
    "TableWidth",        "RowDisplay",          "RowCycleMilliseconds", "Transition",
    "CellBorderStyle",   "CellBorderColor",     "TableColorStyle",      "TableColor",
    "TableBodyColor",    "BorderStyle",         "BorderColor",          "BorderEffects",
    "BorderShadow",      "BorderThicknessLeft", "BorderThicknessTop",   "BorderThicknessRight",
    "BorderThicknessBottom", "R4Spacing",       "TableName",            "TableHTMLId",
    "TableHTMLClass",    "TableHTMLStyle",      "TableHTMLTitle",       "TableHTMLOther",
    "TableHTMLName",     "TabSide",             "TabsEqual",            "TabsIndent",
    "TabFont",
};

// Eight names and nine empty slots.
constexpr const char* kGraphicProperties[] = {
    "AltText", "Caption", "GraphicHTMLId", "GraphicHTMLClass", "GraphicHTMLStyle",
    "GraphicHTMLTitle", "GraphicHTMLOther", "GraphicHTMLName",
    "", "", "", "", "", "", "", "", "",
};

constexpr const char* kLayerProperties[] = {
    "Top", "Left", "LayerHTMLId", "LayerHTMLClass", "LayerHTMLStyle", "LayerHTMLTitle",
    "LayerHTMLOther", "LayerHTMLName", "Scheme", "ZIndex", "BrowserLeftOffset",
    "BrowserRightOffset", "BackgroundImage", "BackgroundRepeat", "BackgroundColor",
    "Width", "Height",
};

constexpr const char* kFieldProperties[] = {"Fieldname"};

// count is the value returned when a lookup fails, while listLength bounds the search. They are
// kept apart because some types have a count but no names to search.
struct PropertyRow {
  WORD count;
  const char* const* names;  // null for rows without a list
  WORD listLength;
};

// The counts are written as literals, so a change to a property list has to be repeated here.
// Types without a case get 0 and no list.
constexpr PropertyRow ElementProperties(WORD type) {
  switch (type) {
    case kChunkTypeTable: return {29, kTableProperties, 29};
    case kChunkTypeGraphic: return {17, kGraphicProperties, 17};
    case kChunkTypeLayer: return {17, kLayerProperties, 17};
    case kChunkTypeField: return {0, kFieldProperties, 1};
    case 27: return {12, nullptr, 0};  // HR
    case 32: return {1, nullptr, 0};   // ImageMap
    case 33: return {8, nullptr, 0};   // GraphicHotspot
    default: return {0, nullptr, 0};
  }
}

// The size test comes first so that text shorter than the prefix is refused instead of being
// compared over a truncated piece.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && nn::EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

// These stop the build when a list's length drifts from the literal in ElementProperties, which
// would otherwise cut the search short or run it past the array.
static_assert(sizeof kTableProperties / sizeof *kTableProperties == 29);
static_assert(sizeof kGraphicProperties / sizeof *kGraphicProperties == 17);
static_assert(sizeof kLayerProperties / sizeof *kLayerProperties == 17);

}  // namespace

const char* ChunkTypeName(WORD type, const char* dflt) {
  return type < kChunkTypeCount ? kChunkTypeNames[type] : dflt;
}

WORD ChunkTypeByName(const char* name) {
  if (name == nullptr) return 0;
  for (WORD type = 0; type < kChunkTypeCount; ++type) {
    if (nn::EqualsNoCase(name, kChunkTypeNames[type])) return type;
  }
  return 0;
}

// The first match in table order wins, not the longest: "GraphicHotspot" gives 15 for "Graphic",
// never 33. As in ChunkTypeByName, 0 means either "Everything" or no match.
WORD ChunkTypeByPrefix(const char* text) {
  if (text == nullptr) return 0;
  for (WORD type = 0; type < kChunkTypeCount; ++type) {
    if (StartsWithNoCase(text, kChunkTypeNames[type])) return type;
  }
  return 0;
}

// Returns the property's position in the list of its type, or the row's count when there is no
// match. For a table, "RowDisplay" gives 1 and an unknown name 29, one past the last valid
// position.
WORD PropertyIndexByName(WORD type, const char* name) {
  PropertyRow row = ElementProperties(type);
  // A type without a list leaves here before the loop can touch the null pointer, so for HR every
  // name gives 12.
  if (row.names == nullptr || name == nullptr || name[0] == '\0') return row.count;
  for (WORD i = 0; i < row.listLength; ++i) {
    if (row.names[i][0] != '\0' && nn::EqualsNoCase(name, row.names[i])) return i;
  }
  return row.count;
}
