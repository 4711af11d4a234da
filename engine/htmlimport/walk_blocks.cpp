// Blocks and headings of the tree walk, and the paragraph operations the
// walk's parts share. Rich text has no nested blocks: each block either
// opens a paragraph of its own or lets its content run on in the one in
// force.
#include "LSXLsiSession.h"
#include "NurvoRTItem.h"
#include "compose/border_info.h"
#include "compose/import_output_list.h"
#include "compose/record_writer.h"
#include "htmlimport/css_borders.h"
#include "htmlimport/font_changes.h"
#include "htmlimport/pab_definitions.h"
#include "htmlimport/paragraph_style_css.h"
#include "htmlimport/style_lookups.h"
#include "htmlimport/walk_internal.h"
#include "htmlparse/html_tree.h"
#include "htmlparse/parser_alloc.h"
#include "htmlparse/tag_dictionary.h"
#include "item/item_state.h"
#include "nnotes/log.h"
#include "nnotes/status.h"
#include "records/record_list.h"
#include "records/signatures.h"
#include "session/font_change_text.h"
#include "session/paragraph_definition.h"
#include "session/session_globals.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace walk {

namespace {

constexpr WORD kInTableFlagsAdd = 134;
constexpr WORD kExtendedAddDefault = 4;
constexpr WORD kBlockFlagsKeep = 0xF801;  // bits 1 to 10 of a block's flags word cleared
constexpr WORD kTableMarginShift = 1440;
constexpr DWORD kStyleTextSize = 1024;
constexpr DWORD kTextHeaderSize = 8;  // signature, length, font id
constexpr DWORD kCellColumnByte = 3;

// Fallback fonts of h1 to h6 when their heading font has no usable size.
constexpr const char* kHeadingFallback[6] = {"+Bold 20pt", "+Bold 16pt", "+Bold 12pt",
                                             "+Bold 10pt", "+Bold 9pt",  "+Bold 7pt"};
constexpr WORD kHeadingFallbackSize[6] = {20, 16, 12, 10, 9, 7};

RecordPassState* SharedPass(ImportPass* pass) {
  LSXLsiSession* session = pass->Session;
  return session != nullptr && session->Globals != nullptr ? &session->Globals->Pass : nullptr;
}

bool FirstChildOfBody(const HtmlNode* node) {
  return node->prev == nullptr && node->parent != nullptr && Is(node->parent, "body");
}

// The attribute written first in the source (the list holds the newest first).
const HtmlAttribute* FirstSourceAttribute(const HtmlNode* node) {
  const HtmlAttribute* last = node->attributes;
  while (last != nullptr && last->next != nullptr) last = last->next;
  return last;
}

// Whether a div or p lets its children run on in the paragraph in force.
bool OpensNoParagraph(const HtmlImportContext* context, const HtmlNode* node) {
  static const char* const kOnlyChild[] = {"div", "p", "ol", "ul", nullptr};
  static const char* const kRunOnParents[] = {"div", "p", "center", nullptr};
  static const char* const kPlainParents[] = {"div", "p", nullptr};
  static const char* const kCells[] = {"td", "th", nullptr};
  const HtmlNode* parent = node->parent;
  const bool first = node->prev == nullptr;
  const bool bare = !HasAttributes(node);
  if (node->firstChild != nullptr && node->firstChild == node->lastChild && IsAny(node->firstChild, kOnlyChild)) {
    return true;
  }
  if (bare && first && node->next != nullptr && IsAny(parent, kRunOnParents)) return true;
  if (context->parse.officeMarkup != 0 && Is(node, "p") && first && Is(parent, "div")) return true;
  if (bare && first && IsAny(parent, kPlainParents) && !HasAttributes(parent)) return true;
  if (FirstChildOfBody(node)) {
    const HtmlAttribute* a = FirstSourceAttribute(node);
    if (a == nullptr) return true;
    if (a->name != nullptr && a->value != nullptr && std::strcmp(a->name, "dir") == 0 &&
        std::strcmp(a->value, "ltr") == 0) {
      return true;
    }
  }
  return bare && first && IsAny(parent, kCells);
}

// The right-to-left flag of the block's text.
void BlockDirection(HtmlImportContext* context, HtmlNode* node) {
  context->queue.RightToLeft = 0;
  const char* dir = NodeAttributeValue(node, "dir");
  if (dir != nullptr) {
    if (strcasecmp(dir, "rtl") == 0) context->queue.RightToLeft = 1;
    return;
  }
  int owned = 0;
  char* direction = NodeStyleProperty(node, "direction", &owned, context->styleRules, nullptr);
  if (direction != nullptr && strcasecmp(direction, "rtl") == 0) context->queue.RightToLeft = 1;
  if (owned != 0) ParserFree(direction);
}

// A paragraph record unless the cursor stands on one, or, for the first
// child of the body, the body-first-block flag.
void OpeningParagraph(ImportPass* pass, HtmlImportContext* context, const HtmlNode* node) {
  if (FirstChildOfBody(node)) {
    context->bodyBlockSeen = 1;
  } else if (CursorSignature(context) != cdsig::kParagraph) {
    WriteParagraph(pass, context);
  }
}

void RestoreAfterHeading(ImportPass* pass, HtmlImportContext* context) {
  if (context->headingNoSheet == 0) return;
  if (FONTID* font = CurrentFont(pass)) *font = context->headingSavedFont;
  if (RecordPassState* shared = SharedPass(pass)) shared->NewTextRgb = context->headingSavedColor;
  context->headingNoSheet = 0;
  context->headingFontSet = 0;
}

// -- blocks and headings at the start of a table cell --------------------------------

bool FirstInCell(const HtmlImportContext* context, const HtmlNode* node) {
  static const char* const kCells[] = {"td", "th", nullptr};
  return context->tableDepth > 0 && node->prev == nullptr && IsAny(node->parent, kCells);
}

bool IsEmptyText(const RecordNode* n) { return IsTextSignature(n->Signature) && n->Length <= kTextHeaderSize; }

// Back from start, the first cell record, text record or paragraph
// definition (empty text records passed over when asked); null at the
// start of the list.
RecordNode* CellSearch(RecordNode* start, bool passEmptyTexts) {
  for (RecordNode* n = start; n != nullptr; n = n->Prev) {
    if (cdsig::IsTableCell(n->Signature) || n->Signature == cdsig::kPabDefinition) return n;
    if (IsTextSignature(n->Signature) && !(passEmptyTexts && IsEmptyText(n))) return n;
  }
  return nullptr;
}

// The cell's own paragraph definition, met first back from the cursor,
// gives way to the block's or heading's: it goes, and with it the cell's
// references to it up to the cursor (they would name a definition no
// longer written). The cursor then stands on the record before it, the
// cell's paragraph record, which the new paragraph reuses.
void TakeCellDefinition(HtmlImportContext* context, RecordNode* definition) {
  RecordNode* before = definition->Prev;
  RecordNode* last = context->queue.Cursor;
  if (before == nullptr || last == nullptr || definition->Data == nullptr ||
      definition->Length < kPabDefinitionBaseLength) {
    return;
  }
  const WORD id = reinterpret_cast<const CDPABDEFEXT*>(definition->Data)->PABID;
  context->queue.Cursor = before;
  RecordNode* n = definition;
  const RecordNode* stop = last->Next;
  while (n != nullptr && n != stop) {
    RecordNode* next = n->Next;
    WORD named = 0;
    if (n->Signature == cdsig::kPabReference && n->Data != nullptr && n->Length >= sizeof(CDPABREFERENCE)) {
      std::memcpy(&named, n->Data + 2, sizeof named);
    }
    if (n == definition || (n->Signature == cdsig::kPabReference && named == id)) {
      if (context->cellDefinition == n) context->cellDefinition = nullptr;
      for (RecordNode*& entry : context->listDefinitions) {
        if (entry == n) entry = nullptr;
      }
      RemoveOutputRecord(&context->queue, n);
    }
    n = next;
  }
}

// Inside a table: the column of the cell the cursor stands in, from the
// nearest cell record of this table level back from the cursor (a table
// end met raises the level count, a table begin lowers it); false when
// none is found.
bool CursorColumn(const HtmlImportContext* context, BYTE* column) {
  LONG count = context->tableDepth;
  for (const RecordNode* n = context->queue.Cursor; n != nullptr; n = n->Prev) {
    if (cdsig::IsTableEnd(n->Signature)) {
      ++count;
    } else if (cdsig::IsTableBegin(n->Signature)) {
      --count;
    } else if (cdsig::IsTableCell(n->Signature) && count == context->tableDepth && n->Data != nullptr &&
               n->Length > kCellColumnByte) {
      *column = n->Data[kCellColumnByte];
      return true;
    }
  }
  return false;
}

// A new definition inside a table without a right margin of its own ends
// where its column ends.
void ColumnRightMargin(HtmlImportContext* context, CDPABDEFEXT* definition) {
  if (definition->Length <= kPabDefinitionBaseLength) return;
  if (definition->RightMargin != 0 || context->queue.Cursor == nullptr) return;
  BYTE column = 0;
  const ImportTableLevel* level = Level(context, context->tableDepth);
  if (level == nullptr || !CursorColumn(context, &column) || column >= std::size(level->columnWidths)) return;
  definition->RightMargin = level->columnWidths[column];
}

} // namespace

// -- the paragraph operations -----------------------------------------------------------

CDPABDEFEXT* Current(ImportPass* pass) { return reinterpret_cast<CDPABDEFEXT*>(pass->ParagraphDefinition); }

FONTID* CurrentFont(ImportPass* pass) {
  if (pass->Item == nullptr || pass->Item->State == nullptr) return nullptr;
  return &pass->Item->State->DefaultText.FontID;
}

STATUS Write(ImportPass* pass, HtmlImportContext* context, const void* record, WORD signature, DWORD length) {
  const STATUS status = WriteCDRecord(record, signature, length, pass->Writer);
  context->conversionStatus = status;
  return status;
}

STATUS WriteParagraph(ImportPass* pass, HtmlImportContext* context) {
  return Write(pass, context, pass->ParagraphRecord, cdsig::kParagraph, sizeof(BSIG));
}

STATUS WriteReference(ImportPass* pass, HtmlImportContext* context) {
  return Write(pass, context, pass->ParagraphReference, cdsig::kPabReference, sizeof(CDPABREFERENCE));
}

STATUS WriteDefinition(ImportPass* pass, HtmlImportContext* context, const CDPABDEFEXT* definition) {
  DWORD length = definition->Length;
  if (length < kPabDefinitionBaseLength || length > kPabDefinitionFullLength) length = kPabDefinitionBaseLength;
  return Write(pass, context, definition, cdsig::kPabDefinition, length);
}

STATUS EmptyText(ImportPass* pass, HtmlImportContext* context, const FONTID* font) {
  CDTEXT header{};
  const FONTID* current = CurrentFont(pass);
  header.FontID = font != nullptr ? *font : current != nullptr ? *current : context->fontStack[0];
  return AppendOutputText("", 0, &header, &context->queue);
}

STATUS LineBreak(ImportPass* pass, HtmlImportContext* context) {
  CDTEXT header{};
  const FONTID* current = CurrentFont(pass);
  header.FontID = current != nullptr ? *current : context->fontStack[0];
  return AppendOutputText("", 1, &header, &context->queue);
}

STATUS ParagraphBreak(ImportPass* pass, HtmlImportContext* context) {
  WriteParagraph(pass, context);
  WriteReference(pass, context);
  const STATUS status = EmptyText(pass, context);
  context->queue.TextCount = 0;
  return status;
}

bool HaveStyleParse(HtmlImportContext* context) {
  if (context->styleParse != nullptr) return true;
  context->styleParse = static_cast<ImportStyleParse*>(std::calloc(1, sizeof(ImportStyleParse)));
  if (context->styleParse != nullptr) return true;
  AddInLogMessageText("Out of memory at %d in %s", nnstatus::kNoMemory, __LINE__, "walk_blocks");
  context->conversionStatus = nnstatus::kNoMemory;
  return false;
}

void ResetParse(HtmlImportContext* context, int heading) {
  ImportStyleParse& parse = *context->styleParse;
  parse.apply = 1;
  for (CDPABDEFEXT& pattern : parse.patterns) {
    pattern.Flags = 0;
    pattern.Flags2 = 0;
  }
  std::memset(parse.masks, 0, sizeof parse.masks);
  parse.masks[0] = heading == 0 && context->tableDepth > 0 ? kInTableFlagsAdd : 0;
  parse.masks[4] = kExtendedAddDefault;
}

STATUS StyleParse(ImportPass* pass, HtmlImportContext* context, const char* text, int heading) {
  ResetParse(context, heading);
  ImportStyleParse& p = *context->styleParse;
  std::memset(p.listSet, 0, sizeof p.listSet);
  std::memset(p.listRemoved, 0, sizeof p.listRemoved);
  std::memset(p.shifts, 0, sizeof p.shifts);
  std::memset(p.given, 0, sizeof p.given);
  if (pass->Item == nullptr) return nnstatus::kMissingArgument;
  return pass->Item->ParseParagraphString(text, "", p.patterns, &p.masks[0], &p.masks[1], &p.masks[2], &p.masks[3],
                                          &p.masks[4], &p.masks[5], p.listSet, p.listRemoved, &p.shifts[0],
                                          &p.shifts[1], &p.shifts[2], &p.shifts[3], p.given);
}

void ApplyParsed(HtmlImportContext* context, CDPABDEFEXT* definition) {
  ImportStyleParse& p = *context->styleParse;
  ApplyParagraphAttributes(definition, &p.patterns[0], p.masks[0], p.masks[1], p.masks[2], p.masks[3], p.masks[4],
                           p.masks[5], p.listSet[0], p.listRemoved[0], p.shifts[0], p.shifts[1], p.shifts[2],
                           p.shifts[3], &p.given[0], static_cast<int>(p.apply), 1);
  definition->Signature = kPabDefinitionSignature;
  if (definition->Length < kPabDefinitionBaseLength || definition->Length > kPabDefinitionFullLength) {
    definition->Length = kPabDefinitionBaseLength;
  }
}

void InstallDefinition(ImportPass* pass, HtmlImportContext* context, const CDPABDEFEXT& definition) {
  std::memcpy(pass->ParagraphDefinition, &definition, kImportPabDefinitionSize);
  pass->ParagraphReference->PABID = definition.PABID;
  WriteDefinition(pass, context, &definition);
  WriteReference(pass, context);
}

// A copy of the current definition with the next id, nothing applied.
static CDPABDEFEXT CopyWithNextId(ImportPass* pass) {
  CDPABDEFEXT definition;
  std::memcpy(&definition, pass->ParagraphDefinition, sizeof definition);
  RaiseNextPabId(pass);
  WORD& highest = pass->Writer->Book.LastPabId;
  ++highest;
  definition.PABID = highest;
  definition.Signature = kPabDefinitionSignature;
  if (definition.Length < kPabDefinitionBaseLength || definition.Length > kPabDefinitionFullLength) {
    definition.Length = kPabDefinitionBaseLength;
  }
  return definition;
}

CDPABDEFEXT NewDefinition(ImportPass* pass, HtmlImportContext* context) {
  CDPABDEFEXT definition = CopyWithNextId(pass);
  ApplyParsed(context, &definition);
  return definition;
}

// The current definition carries the page's margins, which lose the page's
// inch in a cell; a style applied to the copy afterwards is measured from
// the cell's edge already, so it must not lose that inch again.
CDPABDEFEXT CopyForCell(ImportPass* pass, HtmlImportContext* context) {
  CDPABDEFEXT definition = CopyWithNextId(pass);
  if (context->tableDepth > 0) TableAdjust(&definition);
  return definition;
}

void ApplyParsedInPlace(HtmlImportContext* context, RecordNode* node) {
  if (node == nullptr || node->Data == nullptr || node->Signature != cdsig::kPabDefinition ||
      node->Length < kPabDefinitionBaseLength) {
    return;
  }
  CDPABDEFEXT definition{};
  const std::size_t kept = std::min<std::size_t>(node->Length, sizeof definition);
  std::memcpy(&definition, node->Data, kept);
  const WORD length = definition.Length;
  ApplyParsed(context, &definition);
  // The record keeps its own length: fields past it are not written.
  definition.Length = length;
  std::memcpy(node->Data, &definition, kept);
}

void TableAdjust(CDPABDEFEXT* definition) {
  if (definition->Length <= kPabDefinitionBaseLength) return;
  if (definition->LeftMarginOffset >= kTableMarginShift) definition->LeftMarginOffset -= kTableMarginShift;
  if (definition->FirstLineLeftMarginOffset >= kTableMarginShift) {
    definition->FirstLineLeftMarginOffset -= kTableMarginShift;
  }
}

WORD CursorSignature(const HtmlImportContext* context) {
  return context->queue.Cursor != nullptr ? context->queue.Cursor->Signature : 0;
}

bool IsTextSignature(WORD signature) { return signature == cdsig::kText || signature == cdsig::kBidiText; }

void WriteBorders(ImportPass* pass, HtmlImportContext* context, HtmlNode* node) {
  char text[kStyleTextSize];
  CalcBorderSetFromHTML(context, node, text, sizeof text, 1);
  if (text[0] == '\0') return;
  BYTE record[kBorderInfoSize] = {};
  const WORD signature = cdsig::kBorderInfo;
  std::memcpy(record, &signature, sizeof signature);
  record[2] = static_cast<BYTE>(kBorderInfoSize);
  ComposeBorderInfo(signature, record, text, 1);
  Write(pass, context, record, signature, kBorderInfoSize);
}

// -- element tests ---------------------------------------------------------------------

bool Is(const HtmlNode* node, const char* name) {
  return node != nullptr && node->element != nullptr && ParserSameName(node->element, name);
}

bool IsAny(const HtmlNode* node, const char* const* names) {
  for (; *names != nullptr; ++names) {
    if (Is(node, *names)) return true;
  }
  return false;
}

bool IsBlock(const HtmlNode* node) {
  return node != nullptr && (node->type == NodeStartTag || node->type == NodeEmptyTag) && node->tag != nullptr &&
         (node->tag->model & kModelParagraphLike) != 0;
}

bool IsHeading(const HtmlNode* node) {
  const char* name = node != nullptr ? node->element : nullptr;
  return name != nullptr && (name[0] == 'h' || name[0] == 'H') && name[1] >= '1' && name[1] <= '6' && name[2] == '\0';
}

bool HasAttributes(const HtmlNode* node) { return node != nullptr && node->attributes != nullptr; }

bool IsFirstChild(const HtmlNode* node) { return node != nullptr && node->prev == nullptr; }

bool ClassBegins(const HtmlNode* node, const char* prefix) {
  const char* cls = NodeAttributeValue(node, "class");
  return cls != nullptr && std::strncmp(cls, prefix, std::strlen(prefix)) == 0;
}

bool IsCssStyle(const HtmlNode* node) {
  const HtmlAttribute* type = nullptr;
  for (const HtmlAttribute* a = node->attributes; a != nullptr; a = a->next) {
    if (a->name != nullptr && std::strcmp(a->name, "type") == 0) type = a;
  }
  return type == nullptr || type->value == nullptr || strcasecmp(type->value, "text/css") == 0;
}

// The definition of id for the paragraphs of a table: one the import wrote
// (or the current one), else one of the item's, else the import's base
// definition when it has that id.
static bool SavedDefinition(ImportPass* pass, HtmlImportContext* context, WORD id, CDPABDEFEXT* out) {
  std::memset(out, 0, sizeof *out);
  if (const CDPABDEFEXT* found = DefinitionBefore(pass, context->queue.Cursor != nullptr ? context->queue.Cursor
                                                                                         : context->queue.Tail,
                                                  id)) {
    std::memcpy(out, found, std::min<std::size_t>(found->Length, sizeof *out));
  } else {
    LoadPabDefinition(id, kPabSearchBackward, pass);
    const auto* loaded = reinterpret_cast<const CDPABDEFEXT*>(pass->LoadedPabDefinition);
    const auto* base = reinterpret_cast<const CDPABDEFEXT*>(pass->BasePabDefinition);
    const CDPABDEFEXT* taken = loaded->PABID == id ? loaded : base->PABID == id ? base : nullptr;
    if (taken == nullptr) return false;
    std::memcpy(out, taken, sizeof *out);
  }
  if (out->Length < kPabDefinitionBaseLength || out->Length > kPabDefinitionFullLength) {
    out->Length = kPabDefinitionBaseLength;
  }
  return true;
}

// Inside a table, the end of a p: the definition in force when the table
// began becomes current again for the paragraph after it. One whose margins
// are a page's gets a cell-relative copy, written once and used for the
// rest of the level (the level's saved id stays the page's: the paragraph
// after the table takes it). The paragraph reference takes the id.
static void ReloadTableDefinition(ImportPass* pass, HtmlImportContext* context) {
  ImportTableLevel* level = Level(context, context->tableDepth);
  if (level == nullptr || level->savedPabId == 0) return;
  // A copy made before stands for the level's definition: adjusted once.
  const WORD id = level->cellPabId != 0 ? level->cellPabId : level->savedPabId;
  pass->ParagraphReference->PABID = id;
  CDPABDEFEXT loaded;
  if (!SavedDefinition(pass, context, id, &loaded)) return;
  std::memcpy(pass->ParagraphDefinition, &loaded, kImportPabDefinitionSize);
  if (level->cellPabId != 0 || loaded.Length <= kPabDefinitionBaseLength ||
      (loaded.LeftMarginOffset < kTableMarginShift && loaded.FirstLineLeftMarginOffset < kTableMarginShift)) {
    return;
  }
  RaiseNextPabId(pass);
  WORD& highest = pass->Writer->Book.LastPabId;
  CDPABDEFEXT copy = loaded;
  copy.PABID = static_cast<WORD>(highest + 1);
  highest = static_cast<WORD>(highest + 2);
  TableAdjust(&copy);
  std::memcpy(pass->ParagraphDefinition, &copy, kImportPabDefinitionSize);
  level->cellPabId = copy.PABID;
  pass->ParagraphReference->PABID = copy.PABID;
  WriteDefinition(pass, context, &copy);
}

// -- blocks ----------------------------------------------------------------------------

void BlockStart(ImportPass* pass, HtmlImportContext* context, HtmlNode* node) {
  if (ClassBegins(node, "sctnh-")) {
    context->skipChildren = 1;
    return;
  }
  if (ClassBegins(node, "sctnc")) return;
  if (context->debugLevel > 2) AddInLogMessageText("%s: Step 1", 0, node->element);
  BlockDirection(context, node);
  if (DivSectionOrLayer(pass, context, node)) return;
  if (node->firstChild == nullptr && FirstChildOfBody(node)) return;
  const bool always = Is(node, "blockquote") || Is(node, "center");
  if (!always && OpensNoParagraph(context, node)) return;

  char style[kStyleTextSize];
  ParagraphStyleFromCSS(context, node, style, sizeof style);
  StyleParse(pass, context, style);
  CDPABDEFEXT definition = CopyForCell(pass, context);
  definition.Flags &= kBlockFlagsKeep;
  if (FirstInCell(context, node) && context->queue.Cursor != nullptr) {
    RecordNode* met = CellSearch(context->queue.Cursor->Prev, false);
    if (met != nullptr && met->Signature == cdsig::kPabDefinition) TakeCellDefinition(context, met);
  }
  ApplyParsed(context, &definition);
  OpeningParagraph(pass, context, node);
  if (context->tableDepth > 0) ColumnRightMargin(context, &definition);
  InstallDefinition(pass, context, definition);
  WriteBorders(pass, context, node);
  EmptyText(pass, context);
  context->queue.TextCount = 0;
}

void ParagraphEnd(ImportPass* pass, HtmlImportContext* context, HtmlNode* node) {
  RestoreAfterHeading(pass, context);
  pass->ParagraphReference->PABID = context->paragraphStyleId;
  if (node->next == nullptr || Is(node->next, "table") || Is(node->prev, "table") || IsBlock(node->next)) return;
  OpeningParagraph(pass, context, node);
  if (context->tableDepth > 0) ReloadTableDefinition(pass, context);
  WriteReference(pass, context);
  EmptyText(pass, context);
  context->queue.TextCount = 0;
}

void BlockquoteEnd(ImportPass* pass, HtmlImportContext* context, HtmlNode* node) {
  RestoreAfterHeading(pass, context);
  StyleParse(pass, context, "ShiftLeftOffset='-0.25' ShiftRightOffset='0.25'");
  CDPABDEFEXT definition = NewDefinition(pass, context);
  OpeningParagraph(pass, context, node);
  if (context->tableDepth > 0) TableAdjust(&definition);
  InstallDefinition(pass, context, definition);
  EmptyText(pass, context);
  context->queue.TextCount = 0;
}

void DivEnd(ImportPass* pass, HtmlImportContext* context, HtmlNode* node) {
  if (SectionEnd(pass, context, node)) return;
  if (ClassBegins(node, "sctnh-") || ClassBegins(node, "sctnc") || ClassBegins(node, "RTSection")) return;
  ResetParse(context, 0);
  Current(pass)->JustifyMode = 0;
  const HtmlNode* next = node->next;
  if (next == nullptr || Is(next, "table") || Is(node->prev, "table") || IsBlock(next)) return;
  if (context->parse.officeMarkup != 0 && Is(node->firstChild, "p")) return;
  if (Is(next, "br") && IsBlock(next->next)) return;
  PlainParagraph(pass, context);
}

void PlainParagraph(ImportPass* pass, HtmlImportContext* context) {
  WriteParagraph(pass, context);
  const CDPABDEFEXT definition = CopyWithNextId(pass);
  InstallDefinition(pass, context, definition);
  const FONTID plain = MakeFontId(1, 0, 0, context->queue.BasePointSize);
  EmptyText(pass, context, &plain);
  context->queue.TextCount = 0;
  context->conversionStatus = NOERROR;
}

// -- headings --------------------------------------------------------------------------

// The heading's font put on the current text font: the fallback of the
// level when heading font N has no usable size; with withHeadingFont, else
// heading font N's size and attributes.
static void HeadingFontChange(ImportPass* pass, HtmlImportContext* context, int level, bool withHeadingFont) {
  FONTID* font = CurrentFont(pass);
  if (font == nullptr) return;
  const FONTID heading = context->headingFont[level - 1];
  const BYTE size = static_cast<BYTE>(heading >> (8 * kFontIdSize));
  if (size < 1 || size > 64) {
    FontChangeSpec specs[2];
    FontChangeFlags given[2];
    if (ParseFontSpec(kHeadingFallback[level - 1], nullptr, nullptr, specs, given) != NOERROR) return;
    DWORD colour = 0;
    WORD colourFlags = 0;
    ApplyFontChange(font, &colour, &colourFlags, specs[0], given[0]);
  } else if (withHeadingFont) {
    SetFontIdByte(font, kFontIdSize, size);
    SetFontIdByte(font, kFontIdAttributes, static_cast<BYTE>(heading >> (8 * kFontIdAttributes)));
  }
}

// The heading opens the cell's paragraph: paragraph record (unless the
// cursor stands on one) and reference, the heading's font, an empty text
// when the heading has no content.
static void HeadingCellParagraph(ImportPass* pass, HtmlImportContext* context, HtmlNode* node, int level) {
  if (CursorSignature(context) != cdsig::kParagraph) WriteParagraph(pass, context);
  WriteReference(pass, context);
  HeadingFontChange(pass, context, level, false);
  if (node->firstChild == nullptr) EmptyText(pass, context);
  context->queue.TextCount = 0;
}

// A heading first in a table cell goes into the cell's paragraph where it
// can: true when it did (nothing more to open). A cell definition met first
// is taken away and the heading opens its own paragraph (false).
static bool HeadingInCell(ImportPass* pass, HtmlImportContext* context, HtmlNode* node, int level) {
  RecordNode* cursor = context->queue.Cursor;
  if (cursor == nullptr || cursor->Prev == nullptr) return false;
  RecordNode* met = CellSearch(cursor->Prev, true);
  if (met == nullptr) return false;
  if (met->Signature == cdsig::kPabDefinition) {
    TakeCellDefinition(context, met);
    return false;
  }
  if (cdsig::IsTableCell(met->Signature)) {
    HeadingCellParagraph(pass, context, node, level);
    return true;
  }
  // Text of the cell before the heading: the heading runs on in its paragraph.
  HeadingFontChange(pass, context, level, true);
  if (const FONTID* font = CurrentFont(pass)) context->headingPointSize = static_cast<BYTE>(*font >> (8 * kFontIdSize));
  for (RecordNode* n = met->Prev; n != nullptr; n = n->Prev) {
    if (cdsig::IsTableCell(n->Signature)) {
      HeadingCellParagraph(pass, context, node, level);
      return true;
    }
    if (n->Signature != cdsig::kPabDefinition || n->Data == nullptr || n->Length < kPabDefinitionBaseLength) continue;
    // The paragraph takes the heading's style in place.
    char style[kStyleTextSize];
    ParagraphStyleFromCSS(context, node, style, sizeof style);
    if (style[0] != '\0') {
      StyleParse(pass, context, style, 1);
      ApplyParsedInPlace(context, n);
    }
    return true;
  }
  return false;
}

void HeadingStart(ImportPass* pass, HtmlImportContext* context, HtmlNode* node) {
  const int level = node->element[1] - '0';
  FONTID* font = CurrentFont(pass);
  const FONTID current = font != nullptr ? *font : context->fontStack[0];
  context->headingNoSheet = context->styleRules == nullptr ? 1 : 0;
  if (RecordPassState* shared = SharedPass(pass)) context->headingSavedColor = shared->NewTextRgb;
  context->headingSavedFont = current;
  if (!IsHeading(node->prev)) context->headingSavedPabId = pass->ParagraphReference->PABID;
  const BYTE size = static_cast<BYTE>(context->headingFont[level - 1] >> 24);
  // The marker is the heading's own size: the text runs take it as the run
  // size, so the base size here would set every heading at body size.
  context->headingPointSize = size >= 1 && size <= 64 ? size : kHeadingFallbackSize[level - 1];

  if (FirstInCell(context, node) && HeadingInCell(pass, context, node, level)) return;

  ResetParse(context, 1);
  CDPABDEFEXT definition = CopyForCell(pass, context);
  pass->ParagraphReference->PABID = definition.PABID;
  char style[kStyleTextSize];
  ParagraphStyleFromCSS(context, node, style, sizeof style);
  if (style[0] != '\0') {
    StyleParse(pass, context, style, 1);
    ApplyParsed(context, &definition);
  }
  // At a cell's start the cell's paragraph record is reused.
  if (CursorSignature(context) != cdsig::kParagraph) WriteParagraph(pass, context);
  std::memcpy(pass->ParagraphDefinition, &definition, kImportPabDefinitionSize);
  WriteDefinition(pass, context, &definition);
  WriteReference(pass, context);
  WriteBorders(pass, context, node);
}

void HeadingEnd(ImportPass* pass, HtmlImportContext* context, HtmlNode* node) {
  if (context->headingNoSheet != 0) {
    RestoreAfterHeading(pass, context);
    pass->ParagraphReference->PABID = context->headingSavedPabId;
  } else if (FONTID* font = CurrentFont(pass)) {
    // Back to the size and weight in force before the heading.
    char restore[32];
    std::snprintf(restore, sizeof restore, "%dpt %s", static_cast<int>(context->headingSavedFont >> 24),
                  (context->headingSavedFont >> 8 & 0x01) != 0 ? "" : "-BOLD");
    FontChangeSpec specs[2];
    FontChangeFlags given[2];
    if (ParseFontSpec(restore, nullptr, nullptr, specs, given) == NOERROR) {
      DWORD colour = 0;
      WORD colourFlags = 0;
      ApplyFontChange(font, &colour, &colourFlags, specs[0], given[0]);
    }
  }
  // The marker would keep the text after the heading in the heading's font.
  context->headingPointSize = 0;
  static const char* const kNoBreak[] = {"div", "p", "blockquote", "table", "center", nullptr};
  if (node->next == nullptr || IsAny(node->next, kNoBreak) || IsHeading(node->next)) return;
  ParagraphBreak(pass, context);
  context->headingSavedPabId = 0;
}

} // namespace walk
