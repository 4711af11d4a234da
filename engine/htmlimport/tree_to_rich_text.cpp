/*
 * Turns a parsed HTML tree into rich text in two passes over one context: ConvertHead collects
 * style rules and fills note items, then ConvertNodes walks the body and the queued output is
 * replayed through the pass's writer. Both entry points first lend the context an option string,
 * which the option lookups here read, and set the unit factors. A parse with counted errors skips
 * the passes but still reaches the cleanup and Result. PostProcessHTML puts the same frame around
 * RecurseAlter and leaves the tree standing.
 */
#include "htmlimport/tree_to_rich_text.h"

#include "NurvoRTItem.h"
#include "htmlimport/attachment_links.h"
#include "htmlimport/import_context.h"
#include "htmlimport/import_replay.h"
#include "htmlimport/style_lookups.h"
#include "htmlimport/style_sheet.h"
#include "htmlimport/text_runs.h"
#include "htmlimport/tree_search.h"
#include "htmlimport/tree_walk.h"
#include "htmlimport/walk_internal.h"
#include "htmlparse/cleanup_passes.h"
#include "htmlparse/html_tree.h"
#include "htmlparse/parser_reports.h"
#include "htmlparse/parser_settings.h"
#include "nnotes/log.h"
#include "nnotes/nsfdata.h"
#include "nnotes/nsfitem.h"
#include "nnotes/status.h"
#include "session/css_rule_store.h"
#include "session/lmbcs_output.h"
#include "session/option_string.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr DWORD kMaxTitleBytes = 1024;
constexpr std::size_t kMaxItemName = 255;
constexpr WORD kUtf8Charset = 171;
constexpr WORD kMaxMetaText = 0xFFF0;

const char* Options(const HtmlImportContext* context) { return context->parse.optionCopy; }

bool OptionIs(const HtmlImportContext* context, const char* key, const char* value) {
  std::vector<char> buffer(kOptionValueSize);
  return GetOptionValue(Options(context), key, buffer.data()) != 0 && strcasecmp(buffer.data(), value) == 0;
}

// Steps shared with PostProcessHTML: unit factors, black background, the
// source character set. That is UTF-8 whatever the page declares: the
// file entry decodes a page from the set its charset= option or its
// declaration names before the parse, and callers of the text entry
// convert into UTF-8 first.
void SetConversionOptions(HtmlImportContext* context) {
  // At 15 twips a pixel, 1440 twips to the inch make 96 pixels an inch, so a width of 20 pixels
  // becomes 300 twips. The factors below give inches instead: 72 points or 2.54 cm come to 1 inch.
  context->twipsPerPixel = 15.0f;
  context->inchesPerEm = 0.15f;
  context->inchesPerCm = 1.0f / 2.54f;
  context->inchesPerMm = 1.0f / 25.4f;
  context->inchesPerPoint = 1.0f / 72.0f;
  context->suppressBlackBackground = OptionIs(context, "SuppressBlackBackground=", "Yes") ? 1 : 0;
  context->sourceCharset = kUtf8Charset;
}


// A non-zero conversion status wins over warnings.
STATUS Result(const HtmlImportContext* context, STATUS status) {
  if (ParserState().errorTotal > 0) return 2;
  if (status != NOERROR) return status;
  return ParserState().warningTotal > 0 ? 1 : NOERROR;
}

// The pass's own handle is preferred over that of its item. NULLHANDLE, also the answer for a null
// pass, makes StoreTitle and StoreMeta return without storing.
NOTEHANDLE NoteOf(const ImportPass* pass) {
  if (pass == nullptr) return NULLHANDLE;
  if (pass->NoteHandle != NULLHANDLE) return pass->NoteHandle;
  return pass->Item != nullptr ? pass->Item->NoteHandle : NULLHANDLE;
}

// The text of the span in LMBCS (the lexer holds UTF-8 unless the input
// was raw), at most limit bytes, cut after a whole character.
std::string SpanText(const HtmlImportContext* context, const HtmlNode* node, DWORD limit) {
  const HtmlLexer* lexer = context->parse.lexer;
  // A span that is empty, reversed or ends past the lexer's text yields an empty string, so the
  // pointer below stays inside the buffer. A null node is allowed because StoreTitle passes the
  // first child of a title that may have none.
  if (node == nullptr || lexer == nullptr || lexer->textBuffer == nullptr || node->textEnd <= node->textStart ||
      node->textEnd > lexer->textLength) {
    return std::string();
  }
  const char* source = reinterpret_cast<const char*>(lexer->textBuffer) + node->textStart;
  // Eight source bytes a result byte is more than any translation needs.
  const std::size_t length = std::min<std::size_t>(node->textEnd - node->textStart, std::size_t{limit} * 8);
  // Raw input is copied untranslated, so here the limit counts source bytes. With a limit of 1024,
  // up to 8192 UTF-8 bytes are offered to the translation instead, which also fits its WORD
  // length.
  if (lexer->inputEncoding == 0) return std::string(source, std::min<std::size_t>(length, limit));
  std::vector<char> buffer(limit + 1);
  const WORD n = TranslateLmbcs(nullptr, source, static_cast<WORD>(length), buffer.data(),
                                static_cast<WORD>(buffer.size()), kUtf8Charset);
  return std::string(buffer.data(), n);
}

void StoreTitle(ImportPass* pass, HtmlImportContext* context, HtmlNode* title) {
  std::vector<char> name(kOptionValueSize);
  if (GetOptionValue(Options(context), "TitleField=", name.data()) == 0 || name[0] == '\0') return;
  const NOTEHANDLE note = NoteOf(pass);
  if (note == NULLHANDLE) return;
  // Only the title's first child is read. A title with no text still reaches NSFItemSetText, with
  // length 0.
  const std::string text = SpanText(context, title->firstChild, kMaxTitleBytes);
  context->conversionStatus = NSFItemSetText(note, name.data(), text.data(), static_cast<WORD>(text.size()));
}

// Meta data goes only into text items the document may name: never one
// beginning "$", never the form, never an item of another type.
void StoreMeta(ImportPass* pass, HtmlImportContext* context, HtmlNode* meta) {
  if (!OptionIs(context, "StoreMetaData=", "Yes")) return;
  const HtmlAttribute* name = FindAttributeNoCase(meta, "name");
  const HtmlAttribute* content = FindAttributeNoCase(meta, "content");
  if (name == nullptr || name->value == nullptr || name->value[0] == '\0' || content == nullptr ||
      content->value == nullptr) {
    return;
  }
  const NOTEHANDLE note = NoteOf(pass);
  if (note == NULLHANDLE) return;
  const char* item = name->value;
  if (item[0] == '$' || strcasecmp(item, "Form") == 0 || std::strlen(item) > kMaxItemName) {
    AddInLogMessageText("HTML import: meta data not stored in the item %.64s", 0, item);
    return;
  }
  WORD type = 0;
  const bool exists = NSFItemInfo(note, item, static_cast<WORD>(std::strlen(item)), nullptr, &type, nullptr,
                                  nullptr) == NOERROR;
  if (exists && type != TYPE_TEXT && type != TYPE_TEXT_LIST) {
    AddInLogMessageText("HTML import: meta data not stored in the item %.64s", 0, item);
    return;
  }
  const std::string raw(content->value);
  // Three result bytes are allowed for each source byte, plus one: 10 bytes get a buffer of 31,
  // while 30000 would need 90001 and are held to 65520. The cap keeps the size within the WORD the
  // translation takes.
  std::vector<char> text(std::min<std::size_t>(raw.size() * 3 + 1, kMaxMetaText));
  const WORD length = TranslateLmbcs(nullptr, raw.data(), static_cast<WORD>(std::min<std::size_t>(raw.size(), 0xFFFE)),
                                     text.data(), static_cast<WORD>(text.size()), kUtf8Charset);
  // When the item does not exist yet, two meta elements of the same name build one text list: the
  // first sets the item, the second appends. FALSE refuses duplicates, so a repeated value is
  // stored once.
  context->conversionStatus = exists ? NSFItemAppendTextList(note, item, text.data(), length, FALSE)
                                     : NSFItemSetText(note, item, text.data(), length);
}

bool Named(const HtmlNode* node, const char* name) {
  return node != nullptr && node->element != nullptr && strcasecmp(node->element, name) == 0;
}

} // namespace

// Works on siblings in a loop and on children by recursion. A head or body ends only the level it
// stands on; the calls above go on with their own siblings.
void ConvertHead(ImportPass* pass, HtmlImportContext* context, HtmlNode* start, WORD depth) {
  if (context == nullptr) return;
  if (depth == 1 && pass != nullptr && pass->StyleSheetText != nullptr && pass->StyleSheetLength != 0) {
    ParseStyleSheet(context, nullptr, pass->StyleSheetText, pass->StyleSheetLength);
    // Whatever status the style sheet left is dropped, so a bad sheet does not fail the import.
    context->conversionStatus = NOERROR;
  }
  const HtmlLexer* lexer = context->parse.lexer;
  for (HtmlNode* node = start; node != nullptr;) {
    context->skipChildren = 0;
    switch (node->type) {
      case NodeComment:
      case NodeProcessingInstruction:
        context->skipChildren = 1;
        break;
      case NodeText:
        if (node->textEnd == 0) break;
        if (context->inStyleElement != 0) {
          if (lexer != nullptr && node->textStart < node->textEnd && node->textEnd <= lexer->textLength) {
            ParseStyleSheet(context, nullptr, reinterpret_cast<const char*>(lexer->textBuffer) + node->textStart,
                            node->textEnd - node->textStart);
          }
          context->conversionStatus = NOERROR;
        }
        // Other text of the head is dropped; text outside it is the body's.
        break;
      case NodeStartTag:
      case NodeEmptyTag:
        if (node->element == nullptr || node->tag == nullptr) break;
        // Each known element ends the CSS state, so style raises it only for the nodes met before
        // the next element.
        context->inStyleElement = 0;
        if (Named(node, "style")) {
          if (walk::IsCssStyle(node)) context->inStyleElement = 1;
        } else if (Named(node, "head")) {
          if (node->firstChild != nullptr) context->inHead = 1;
        } else if (Named(node, "script")) {
          context->skipChildren = 1;
        } else if (Named(node, "title")) {
          StoreTitle(pass, context, node);
        } else if (Named(node, "meta")) {
          StoreMeta(pass, context, node);
        }
        break;
      default:
        break;
    }
    if (node->firstChild != nullptr && context->skipChildren == 0) {
      ConvertHead(pass, context, node->firstChild, static_cast<WORD>(depth + 1));
    }
    if (Named(node, "head") || Named(node, "body")) {
      context->inHead = 0;
      return;
    }
    node = node->next;
    // Tested before the loop turns, so a body that follows a sibling is not entered and its style
    // and meta elements are left alone.
    if (Named(node, "body")) {
      context->inHead = 0;
      return;
    }
  }
}

STATUS ConvertHTMLTreeToRichText(const char* options, ImportPass* pass, HtmlImportContext* context) {
  if (context == nullptr || pass == nullptr) return nnstatus::kMissingArgument;
  // The options every lookup of the conversion reads.
  const bool ownCopy = context->parse.optionCopy == nullptr;
  // The context only borrows the characters of this local string, which is why the pointer is
  // taken back before the return. Options without "=" count as none, and a context that brings its
  // own optionCopy leaves the argument unused.
  const std::string copy = options != nullptr && std::strchr(options, '=') != nullptr ? options : "";
  if (ownCopy) context->parse.optionCopy = copy.c_str();
  SetConversionOptions(context);

  STATUS status = NOERROR;
  if (!ParseHadErrors(context)) {
    context->conversionStatus = NOERROR;
    HtmlNode* root = context->parse.root;
    HtmlNode* head = FindDocumentHead(root);
    context->ignoreText = 1;
    SetActiveImport(pass, context);
    // Runs before the body walk so that rules from the head's style elements are there when the
    // body is converted. Without a head the search starts at the root.
    ConvertHead(pass, context, head != nullptr ? head : root, 1);
    context->ignoreText = 0;
    HtmlNode* body = FindBodyElement(root);
    ConvertNodes(pass, context, body != nullptr ? body : root, 1);
    SetActiveImport(pass, nullptr);
    // Saved before the replay, which runs even after a failed walk; the walk's status wins over
    // the replay's.
    status = context->conversionStatus;
    const STATUS replay = ReplayImportOutputList(&context->queue, pass->Writer, context->bodyBlockSeen);
    if (status == NOERROR) status = replay;
    FreeImportOutputList(&context->queue);
    delete context->styleRules;
    context->styleRules = nullptr;
  }
  // Needs the lexer, so it comes before the parse is released.
  if (context->parse.lexer != nullptr) ReportMarkupAdvice(context->parse.lexer);
  ReleaseParseTarget(&context->parse);
  // The context outlives the parse, so its pointers are cleared rather than left dangling.
  context->parse.lexer = nullptr;
  context->parse.root = nullptr;
  context->parse.doclinkText = nullptr;
  if (ownCopy) context->parse.optionCopy = nullptr;
  ReleaseParserTables();
  // The warning and error totals are read after ReleaseParserTables, so they have to survive that
  // call.
  return Result(context, status);
}

DWORD ParseErrorCount(const HtmlImportContext* context) {
  const DWORD lexed = context != nullptr && context->parse.lexer != nullptr ? context->parse.lexer->errorCount : 0;
  return std::max<DWORD>(ParserState().errorTotal, lexed);
}

bool ParseHadErrors(const HtmlImportContext* context) { return ParseErrorCount(context) > 0; }

STATUS PostProcessHTML(const char* options, ImportPass* pass, HtmlImportContext* context) {
  if (context == nullptr) return nnstatus::kMissingArgument;
  const bool ownCopy = context->parse.optionCopy == nullptr;
  const std::string copy = options != nullptr && std::strchr(options, '=') != nullptr ? options : "";
  if (ownCopy) context->parse.optionCopy = copy.c_str();
  SetConversionOptions(context);
  if (!ParseHadErrors(context)) {
    context->conversionStatus = NOERROR;
    RecurseAlter(pass, context, context->parse.root, 1);
    delete context->styleRules;
    context->styleRules = nullptr;
  }
  if (ownCopy) context->parse.optionCopy = nullptr;
  ReleaseParserTables();
  return Result(context, context->conversionStatus);
}
