// The import's CSS: the first two bytes give the length of a style sheet,
// the rest after it is an HTML document. Both go into an import context;
// every element is asked for a list of properties (shorthands included)
// through the rule store and StyleAttrElem, each value is measured, and the
// body's text nodes are walked with NextTextNode.
#include "fuzz_support.h"

#include "htmlimport/css_cascade.h"
#include "htmlimport/import_context.h"
#include "htmlimport/style_lookups.h"
#include "htmlimport/style_sheet.h"
#include "htmlparse/cleanup_passes.h"
#include "htmlparse/html_tree.h"
#include "htmlparse/parser_alloc.h"
#include "htmlparse/parser_settings.h"

#include <string>

namespace {

const char* const kProperties[] = {
    "color", "background-color", "background-image", "background-position", "background-repeat",
    "font-size", "font-family", "font-weight", "margin-left", "margin-top", "padding-right", "border-left-width",
    "border-left-style", "border-left-color", "border-width", "border-style", "border-color", "border-top",
    "width", "text-align", "direction", "line-height",
};

void Use(char* value, int owned) {
  if (value == nullptr) return;
  // Touch every byte: an overrun or a freed text shows here.
  volatile std::size_t n = std::string(value).size();
  (void)n;
  if (owned != 0) ParserFree(value);
}

void Visit(HtmlImportContext* context, HtmlNode* node, int depth) {
  for (; node != nullptr; node = node->next) {
    if (node->type == NodeStartTag || node->type == NodeEmptyTag || node->type == NodeText) {
      for (const char* property : kProperties) {
        int owned = 0;
        Use(MatchStyleRules(node, property, &owned, context->styleRules), owned);
        WORD kind = 0;
        owned = 0;
        Use(StyleAttrElem(node, property, "align", "b", "strong", nullptr, nullptr, &kind, 1, &owned,
                          context->styleRules, nullptr),
            owned);
        owned = 0;
        Use(NodeStyleProperty(node, property, &owned, context->styleRules, nullptr), owned);
      }
    }
    // The parser bounds nesting; this bound only keeps the stack small.
    if (depth < 400) Visit(context, node->firstChild, depth + 1);
  }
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
  ReleaseHtmlImportContext(&context);
  return 0;
}
