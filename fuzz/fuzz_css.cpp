// The import's CSS: the first two bytes give the length of a style sheet,
// the rest after it is an HTML document. Both go into an import context;
// every element is asked for a list of properties (shorthands included)
// through the rule store and StyleAttrElem, each value is measured, and
// its paragraph style and border texts are built; every table is scanned
// (dimensions, span grid, tab header, neighbour cells). The body's text
// nodes are walked with NextTextNode; every text node is queued as a text
// run, every div converted as a layer and every input and textarea as a
// control; the queue is written through the record writer into a scratch
// item that is saved, read back (it must read back whole) and rendered.
// The rules the sheet left in the store must keep the store's order and
// hold no chain twice, and parsing the same sheet again adds no rule.
#include "fuzz_support.h"

#include "LSXLsiSession.h"
#include "NurvoRTItem.h"
#include "compose/record_writer.h"
#include "htmlimport/css_borders.h"
#include "htmlimport/css_cascade.h"
#include "htmlimport/import_context.h"
#include "htmlimport/layers_controls.h"
#include "htmlimport/lengths_fonts.h"
#include "htmlimport/paragraph_style_css.h"
#include "htmlimport/style_lookups.h"
#include "htmlimport/style_sheet.h"
#include "htmlimport/table_scans.h"
#include "htmlimport/text_runs.h"
#include "htmlparse/cleanup_passes.h"
#include "htmlparse/html_tree.h"
#include "htmlparse/parser_alloc.h"
#include "item/item_state.h"
#include "nnotes/nnotes.h"
#include "records/record_list.h"
#include "session/css_rule_store.h"
#include "session/memory_pool.h"

#include <cctype>
#include <cstdlib>
#include <memory>
#include <string>
#include <strings.h>

namespace {

const char* const kProperties[] = {
    "color", "background-color", "background-image", "background-position", "background-repeat",
    "font-size", "font-family", "font-weight", "margin-left", "margin-top", "padding-right", "border-left-width",
    "border-left-style", "border-left-color", "border-width", "border-style", "border-color", "border-top",
    "width", "text-align", "direction", "line-height",
};

void Use(const HtmlImportContext* context, char* value, int owned) {
  if (value == nullptr) return;
  // Every byte is read (an overrun or a freed text shows here) and the
  // value measured as the converters measure it.
  volatile float inches = LengthToInches(context, value, -1.0f);
  volatile BYTE points = FontSizeKeyword(context, value, 10);
  (void)inches;
  (void)points;
  if (owned != 0) ParserFree(value);
}

bool Named(const HtmlNode* node, const char* name) {
  return node->element != nullptr && strcasecmp(node->element, name) == 0;
}

// The texts the converters build of one element, and the table scans.
void Texts(HtmlImportContext* context, HtmlNode* node, int depth) {
  char text[1024];
  ParagraphStyleFromCSS(context, node, text, sizeof text);
  CalcBorderSetFromHTML(context, node, text, sizeof text, depth & 1);
  if (Named(node, "table") || Named(node, "tr") || Named(node, "td") || Named(node, "th")) {
    text[0] = '\0';
    CellBorderFromCSS(context, node, text, sizeof text);
  }
  if (Named(node, "table")) {
    DWORD rows = 0;
    DWORD columns = 0;
    ScanTableDimensions(context, node->firstChild, &rows, &columns);
    const LONG level = context->tableDepth;
    context->tableDepth = 1 + depth % (kSpanGridLevels + 1);
    BuildSpanGrid(context, node->firstChild);
    context->tableDepth = level;
    char label[128];
    HtmlNode* labelNode = nullptr;
    FindTabbedTableHeader(context, node, label, &labelNode);
  }
  if (Named(node, "td")) {
    CellToRight(node);
    CellToLeft(node);
    CellBelow(node);
    CellAbove(node);
  }
}

void Visit(HtmlImportContext* context, HtmlNode* node, int depth) {
  for (; node != nullptr; node = node->next) {
    if (node->type == NodeStartTag || node->type == NodeEmptyTag) Texts(context, node, depth);
    if (node->type == NodeStartTag || node->type == NodeEmptyTag || node->type == NodeText) {
      for (const char* property : kProperties) {
        int owned = 0;
        Use(context, MatchStyleRules(node, property, &owned, context->styleRules), owned);
        WORD kind = 0;
        owned = 0;
        Use(context,
            StyleAttrElem(node, property, "align", "b", "strong", nullptr, nullptr, &kind, 1, &owned,
                          context->styleRules, nullptr),
            owned);
        owned = 0;
        Use(context, NodeStyleProperty(node, property, &owned, context->styleRules, nullptr), owned);
      }
    }
    // The parser bounds nesting; this bound only keeps the stack small.
    if (depth < 400) Visit(context, node->firstChild, depth + 1);
  }
}

// Every text node of the tree as a run on the context's queue, every div
// as a layer, every input and textarea as a control.
void Runs(ImportPass* pass, HtmlImportContext* context, HtmlNode* node, int depth) {
  for (; node != nullptr; node = node->next) {
    if (node->type == NodeText) ConvertTextRun(pass, context, node);
    if (node->type == NodeStartTag || node->type == NodeEmptyTag) {
      if (Named(node, "div")) ConvertLayer(pass, context, node);
      if (Named(node, "input") || Named(node, "textarea")) ConvertFormControl(pass, context, node);
    }
    if (depth < 400) Runs(pass, context, node->firstChild, depth + 1);
  }
}

// The queue through the record writer into a scratch item, saved and read
// back by the record list (it must read back whole) and rendered.
void Replay(HtmlImportContext* context) {
  nnfuzz::ScratchWriter scratch;
  if (!scratch.ok()) return;
  ImportPass* pass = scratch.pass();
  HtmlNode* body = FindBodyElement(context->parse.root);
  SetActiveImport(pass, context);
  Runs(pass, context, body != nullptr ? body : context->parse.root, 0);
  SetActiveImport(pass, nullptr);
  for (RecordNode* n = context->queue.First; n != nullptr; n = n->Next) {
    WriteCDRecord(n->Data, n->Signature, n->Length, scratch.writer());
  }
  if (!scratch.SaveLoadRender(false)) std::abort();
}

std::size_t RuleCount(const CssRuleStore* store) {
  if (store == nullptr) return 0;
  return store->ById.size() + store->ByClass.size() + store->ByElement.size();
}

// What the parser promises of the rules it stored: each list sorted by its
// key (ids and classes with case, element names in lower case; rules
// without one stand anywhere), and no chain stored twice, so that every
// rule is the one found for its own chain.
bool StoreHolds(CssRuleStore* store) {
  if (store == nullptr) return true;
  for (const CssRuleStore::Rules* rules : {&store->ById, &store->ByClass, &store->ByElement}) {
    const bool elements = rules == &store->ByElement;
    std::string last;
    for (const CssRule& rule : *rules) {
      if (FindStyleRule(store, rule.Steps, 0) != &rule) return false;
      std::string key = elements ? rule.Steps.front().Element : rule.Steps.front().Conditions.front().Value;
      if (key.empty()) continue;
      if (elements) {
        for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      }
      if (key < last) return false;
      last = std::move(key);
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  nnfuzz::Setup();
  if (size < 2) return 0;
  const size_t sheetLength = std::min<size_t>((data[0] << 8 | data[1]), size - 2);
  const std::string sheet(reinterpret_cast<const char*>(data + 2), sheetLength);
  const std::string html(reinterpret_cast<const char*>(data + 2 + sheetLength), size - 2 - sheetLength);

  HtmlImportContext context;
  InitHtmlImportContext(&context, nnfuzz::Session());
  ParseHTMLFromBuffer(html.c_str(), 0, "", &context, nullptr);
  ParseStyleSheet(&context, nullptr, sheet.data(), static_cast<DWORD>(sheet.size()));
  Visit(&context, context.parse.root, 0);

  HtmlNode* body = FindBodyElement(context.parse.root);
  for (HtmlNode* text = NextTextNode(body, nullptr, 0); text != nullptr;
       text = NextTextNode(body, text, text->textEnd)) {
  }
  Replay(&context);

  if (!StoreHolds(context.styleRules)) std::abort();
  // The same sheet again finds every chain stored: it adds no rule.
  const std::size_t rules = RuleCount(context.styleRules);
  ParseStyleSheet(&context, nullptr, sheet.data(), static_cast<DWORD>(sheet.size()));
  if (RuleCount(context.styleRules) != rules || !StoreHolds(context.styleRules)) std::abort();
  ReleaseHtmlImportContext(&context);
  return 0;
}
