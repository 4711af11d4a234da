// Test helper: an HTML document parsed into an import context, with its
// style sheet read into the context's rule store, and small finders.
#pragma once

#include "htmlimport/import_context.h"
#include "htmlimport/style_sheet.h"
#include "htmlparse/html_tree.h"
#include "htmlparse/parser_alloc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace nntest {

// piece written times times over.
inline std::string Repeat(const std::string& piece, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += piece;
  return s;
}

class ImportDoc {
 public:
  explicit ImportDoc(const char* html, const char* sheet = nullptr) {
    InitHtmlImportContext(&context, nullptr);
    EXPECT_EQ(ParseHTMLFromBuffer(html, 0, "", &context.parse), 0);
    if (sheet != nullptr) {
      EXPECT_EQ(ParseStyleSheet(&context, nullptr, sheet, static_cast<DWORD>(std::strlen(sheet))), 0);
    }
  }
  ~ImportDoc() { ReleaseHtmlImportContext(&context); }
  ImportDoc(const ImportDoc&) = delete;
  ImportDoc& operator=(const ImportDoc&) = delete;

  // The first element (document order) whose id attribute is id.
  HtmlNode* Id(const char* id) const { return Find(context.parse.root, [&](const HtmlNode* n) {
      for (const HtmlAttribute* a = n->attributes; a != nullptr; a = a->next) {
        if (a->name != nullptr && std::strcmp(a->name, "id") == 0) return a->value && std::strcmp(a->value, id) == 0;
      }
      return false;
    });
  }
  // The first text node whose text is text.
  HtmlNode* Text(const char* text) const {
    return Find(context.parse.root, [&](const HtmlNode* n) { return n->type == NodeText && TextOf(n) == text; });
  }
  std::string TextOf(const HtmlNode* n) const {
    if (n == nullptr) return "<null>";
    return std::string(reinterpret_cast<const char*>(context.parse.lexer->textBuffer) + n->textStart,
                       n->textEnd - n->textStart);
  }

  HtmlImportContext context;

 private:
  template <class F>
  static HtmlNode* Find(HtmlNode* n, F f) {
    for (; n != nullptr; n = n->next) {
      if (f(n)) return n;
      if (HtmlNode* found = Find(n->firstChild, f)) return found;
    }
    return nullptr;
  }
};

// The text a lookup gave ("<null>" for none), released when owned. The flag
// is read by reference: a lookup called in the same argument list sets it,
// and arguments are evaluated in no fixed order.
inline std::string Take(char* value, const int& owned) {
  std::string text = value != nullptr ? value : "<null>";
  if (owned != 0) ParserFree(value);
  return text;
}

}  // namespace nntest
