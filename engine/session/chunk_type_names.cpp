// The chunk element-type names and their lookups by number, name and prefix.
#include "session/chunk_type_names.h"

#include <cstring>
#include <strings.h>

// The array size is fixed, so dropping a name without lowering kChunkTypeCount leaves a null
// pointer at the end, which the lookups would pass to the string functions.
const char* const ChunkTypeNames[kChunkTypeCount] = {
    "Everything",   "Table",         "Hotspot",       "Button",        "Section",
    "Row",          "Column",        "File",          "Doclink",       "Text",
    "StylizedText", "RawText",       "Record",        "OleObject",     "Anchor",
    "Graphic",      "Hyperlink",     "ActionHotspot", "Popup",         "Field",
    "Event",        "Paragraph",     "XML",           "Subform",       "ComputedText",
    "HTML",         "XHTML",         "HR",            "PassthruHTML",  "Layer",
    "LayoutRegion", "URLLink",       "ImageMap",      "GraphicHotspot", "Ignored",
    "NonBlankText", "ParagraphList", "DelimitedHTML", "PageBreak",     "TaggedText",
    "TextParagraph", "BulletList",   "NumberList",
};

const char* ChunkTypeName(WORD type, const char* defaultText) {
  return type < kChunkTypeCount ? ChunkTypeNames[type] : defaultText;
}

// A result of 0 is ambiguous: it stands for "Everything" as well as for a null or unknown name.
WORD ChunkTypeByName(const char* name) {
  if (name == nullptr) return 0;
  for (WORD type = 0; type < kChunkTypeCount; ++type)
    if (strcasecmp(name, ChunkTypeNames[type]) == 0) return type;
  return 0;
}

// Table order decides between names that begin alike: "TextParagraph" gives 9, because "Text" is
// met long before entry 40.
WORD ChunkTypeByPrefix(const char* text) {
  if (text == nullptr) return 0;
  for (WORD type = 0; type < kChunkTypeCount; ++type) {
    const char* name = ChunkTypeNames[type];
    // Comparing over the name's length lets text run on after it; text shorter than the name fails
    // at its terminator.
    if (strncasecmp(text, name, std::strlen(name)) == 0) return type;
  }
  return 0;
}
