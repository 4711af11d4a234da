// What the three parts of the tree walk (the walk and its leaf elements,
// blocks and headings, lists) share: element tests, the paragraph
// operations and the style parse block. Internal to engine/htmlimport.
#pragma once

#include "htmlimport/import_context.h"
#include "nnotes/cdrecords.h"
#include "nnotes/global.h"
#include "session/paragraph_definition.h"

#include <cstddef>
#include <string>

struct HtmlNode;
struct RecordNode;

// The paragraph-style parse block of the walk: what ParseParagraphString
// gave for the last style text, applied to the definitions the walk makes.
struct ImportStyleParse {
  CDPABDEFEXT patterns[2];
  WORD masks[6];  // flags add/remove, second flags add/remove, extended add/remove
  DWORD listSet[2];
  DWORD listRemoved[2];
  LONG shifts[4];
  ParagraphGivenFlags given[2];
  DWORD apply;
};

namespace walk {

// Conditions logged once per import (bits of HtmlImportContext::onceLogged).
enum OnceLogged : DWORD {
  kSectionsTooDeep = 0x20,  // the deeper sections stay blocks
};

// Element tests (names without regard to case).
bool Is(const HtmlNode* node, const char* name);
bool IsAny(const HtmlNode* node, const char* const* names);
bool IsBlock(const HtmlNode* node);  // the tag's block-break flag
bool IsHeading(const HtmlNode* node);
bool HasAttributes(const HtmlNode* node);
bool IsFirstChild(const HtmlNode* node);
bool ClassBegins(const HtmlNode* node, const char* prefix);
// A style element whose text is CSS: no type attribute, one without a
// value, or "text/css".
bool IsCssStyle(const HtmlNode* node);

// The pass's current paragraph definition and text font.
CDPABDEFEXT* Current(ImportPass* pass);
FONTID* CurrentFont(ImportPass* pass);

// Writes through the pass's writer; the status goes to the context too.
STATUS Write(ImportPass* pass, HtmlImportContext* context, const void* record, WORD signature, DWORD length);
STATUS WriteParagraph(ImportPass* pass, HtmlImportContext* context);
STATUS WriteReference(ImportPass* pass, HtmlImportContext* context);
STATUS WriteDefinition(ImportPass* pass, HtmlImportContext* context, const CDPABDEFEXT* definition);
// The definition becomes the current one and is written with its reference.
void InstallDefinition(ImportPass* pass, HtmlImportContext* context, const CDPABDEFEXT& definition);
// An empty text record in the current font (or font, when given).
STATUS EmptyText(ImportPass* pass, HtmlImportContext* context, const FONTID* font = nullptr);
// A text record of one NUL: a line break inside the paragraph.
STATUS LineBreak(ImportPass* pass, HtmlImportContext* context);
// Paragraph record, reference, empty text; the text count becomes 0.
STATUS ParagraphBreak(ImportPass* pass, HtmlImportContext* context);

// Makes the context's parse block when it has none; false (263 in the
// status word, logged) when memory runs out.
bool HaveStyleParse(HtmlImportContext* context);
// The parse block reset: kind 0 blocks and lists, 1 headings.
void ResetParse(HtmlImportContext* context, int heading);
// Reset, then the style text parsed into the block.
STATUS StyleParse(ImportPass* pass, HtmlImportContext* context, const char* text, int heading = 0);
// A copy of the current definition with the next id, the parsed style
// applied (the next id is raised to it).
CDPABDEFEXT NewDefinition(ImportPass* pass, HtmlImportContext* context);
// Applies the parsed style to a definition in place.
void ApplyParsed(HtmlImportContext* context, CDPABDEFEXT* definition);
// Applies the parsed style to a paragraph definition record of the import
// list; the record keeps its own length (fields past it are not written).
// Nothing for a record that is no definition.
void ApplyParsedInPlace(HtmlImportContext* context, RecordNode* node);
// A copy of the current definition with the next id (the next id is raised
// to it), nothing applied; inside a table its extension margins lose the
// page's inch (TableAdjust), so that a style applied next keeps the
// cell-relative margins it sets.
CDPABDEFEXT CopyForCell(ImportPass* pass, HtmlImportContext* context);
// Inside a table: extension margins of 1440 or more lose 1440.
void TableAdjust(CDPABDEFEXT* definition);
// The signature of the record at the import list's cursor (0 for none).
WORD CursorSignature(const HtmlImportContext* context);
bool IsTextSignature(WORD signature);

// The border record of an element, written when its CSS gives borders.
void WriteBorders(ImportPass* pass, HtmlImportContext* context, HtmlNode* node);

// Blocks and headings.
void BlockStart(ImportPass* pass, HtmlImportContext* context, HtmlNode* node);
void ParagraphEnd(ImportPass* pass, HtmlImportContext* context, HtmlNode* node);
void BlockquoteEnd(ImportPass* pass, HtmlImportContext* context, HtmlNode* node);
void DivEnd(ImportPass* pass, HtmlImportContext* context, HtmlNode* node);
void HeadingStart(ImportPass* pass, HtmlImportContext* context, HtmlNode* node);
void HeadingEnd(ImportPass* pass, HtmlImportContext* context, HtmlNode* node);

// The paragraph after a block: a paragraph record, a plain copy of the
// current definition with a new id, its reference, an empty text in the
// default font; the text count becomes 0.
void PlainParagraph(ImportPass* pass, HtmlImportContext* context);

// Tables, cells and preformatted text.
// A table level's fields, or null past the levels the import converts.
ImportTableLevel* Level(HtmlImportContext* context, LONG level);
void TableStart(ImportPass* pass, HtmlImportContext* context, HtmlNode* node, WORD depth);
void RowStart(HtmlImportContext* context, HtmlNode* node);
void CellStart(ImportPass* pass, HtmlImportContext* context, HtmlNode* node);
void TableEnd(ImportPass* pass, HtmlImportContext* context, HtmlNode* node);
void PreStart(ImportPass* pass, HtmlImportContext* context, HtmlNode* node, WORD depth);
void PreEnd(ImportPass* pass, HtmlImportContext* context, HtmlNode* node);

// Sections and layers of div elements: true when the div became a layer or
// opened a section (its children are then converted into it, not as a
// block).
bool DivSectionOrLayer(ImportPass* pass, HtmlImportContext* context, HtmlNode* node);
// The end of a div that opened a section closes it: true then.
bool SectionEnd(ImportPass* pass, HtmlImportContext* context, HtmlNode* node);
// The property text of a section div (BorderStyle=, BorderColor=, each value
// quoted so that it reads back as it stands) into options (size bytes) and
// its title ("label---title", "label---second---title" or the title);
// false when a pair was left out.
bool SectionProperties(HtmlImportContext* context, HtmlNode* div, const char* label, const char* title,
                       const char* secondLabel, char* options, std::size_t size, std::string* sectionTitle);

// Lists.
void ListStart(ImportPass* pass, HtmlImportContext* context, HtmlNode* node);
void ListItem(ImportPass* pass, HtmlImportContext* context, HtmlNode* node);
void ListEnd(ImportPass* pass, HtmlImportContext* context, HtmlNode* node);

} // namespace walk
