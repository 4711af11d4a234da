// The property names of the element types that have their own: the
// position of a name is the property's index within its element type.
#include "session/lookup_tables.h"

#include "session/chunk_type_names.h"

#include "nnotes/textutil.h"

namespace {

// Element types with property lists besides those chunk_type_names.h names.
constexpr WORD kChunkGraphic = 15;
constexpr WORD kChunkField = 19;
constexpr WORD kChunkLayer = 29;
constexpr WORD kChunkImageMap = 32;
constexpr WORD kChunkGraphicHotspot = 33;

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

// A name's place here is the number callers get, so inserting or reordering entries changes
// results: "Top" is 0, "ZIndex" is 9 and "Height" is 16.
constexpr const char* kLayerProperties[] = {
    "Top", "Left", "LayerHTMLId", "LayerHTMLClass", "LayerHTMLStyle", "LayerHTMLTitle",
    "LayerHTMLOther", "LayerHTMLName", "Scheme", "ZIndex", "BrowserLeftOffset",
    "BrowserRightOffset", "BackgroundImage", "BackgroundRepeat", "BackgroundColor",
    "Width", "Height",
};

constexpr const char* kFieldProperties[] = {"Fieldname"};

// count is what a lookup returns when it finds no name, while listLength bounds the scan of names.
// The two differ for types that have a count but no list.
struct PropertyRow {
  WORD count;
  const char* const* names;  // null for rows without a list
  WORD listLength;
};

// An element type without a case gets count 0 and no names, so every lookup on it returns 0.
constexpr PropertyRow ElementProperties(WORD type) {
  switch (type) {
    case kChunkTable: return {29, kTableProperties, 29};
    case kChunkGraphic: return {17, kGraphicProperties, 17};
    case kChunkLayer: return {17, kLayerProperties, 17};
    case kChunkField: return {0, kFieldProperties, 1};
    // With no list to scan, any name looked up for this type returns 12.
    case kChunkHorizontalRule: return {12, nullptr, 0};
    case kChunkImageMap: return {1, nullptr, 0};
    case kChunkGraphicHotspot: return {8, nullptr, 0};
    default: return {0, nullptr, 0};
  }
}

// These tie the array sizes to the literal lengths in the rows above, so a changed list stops the
// build instead of being scanned short or past its end.
static_assert(sizeof kTableProperties / sizeof *kTableProperties == 29);
static_assert(sizeof kGraphicProperties / sizeof *kGraphicProperties == 17);
static_assert(sizeof kLayerProperties / sizeof *kLayerProperties == 17);

}  // namespace

// Scans the type's list in order, ignoring case, and returns the first match's position. For a
// table, "rowdisplay" gives 1 and an unknown name gives 29, one past the last index.
WORD PropertyIndexByName(WORD type, const char* name) {
  PropertyRow row = ElementProperties(type);
  if (row.names == nullptr || name == nullptr || name[0] == '\0') return row.count;
  for (WORD i = 0; i < row.listLength; ++i) {
    // Empty slots keep their positions but are never compared.
    if (row.names[i][0] != '\0' && nn::EqualsNoCase(name, row.names[i])) return i;
  }
  return row.count;
}
