#include "htmlimport/html_sections.h"

#include "htmlimport/css_cascade.h"
#include "htmlimport/import_context.h"
#include "htmlimport/style_lookups.h"
#include "htmlimport/tree_search.h"
#include "htmlparse/cleanup_passes.h"
#include "htmlparse/html_tree.h"
#include "htmlparse/parser_alloc.h"
#include "session/color_parsers.h"
#include "session/option_string.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The twisty of this system's section headers, U+25BC as the lexer keeps
// it (UTF-8).
constexpr char kTwisty[] = "\xE2\x96\xBC";
constexpr std::uint32_t kTwistyLength = 3;
constexpr std::size_t kHeaderPrefix = 6;  // "sctnh-"
constexpr std::size_t kColourDigits = 6;
constexpr int kZIndexNotALayer = 999;
constexpr const char* kNoSubject = "No subject";

bool Named(const HtmlNode* n, const char* name) {
  return n != nullptr && n->element != nullptr && (n->type == NodeStartTag || n->type == NodeEmptyTag) &&
         strcasecmp(n->element, name) == 0;
}

const char* ClassOf(const HtmlNode* n) { return NodeAttributeValue(n, "class"); }

bool ClassBegins(const HtmlNode* n, const char* prefix) {
  const char* cls = ClassOf(n);
  return cls != nullptr && std::strncmp(cls, prefix, std::strlen(prefix)) == 0;
}

bool IsText(const HtmlNode* n) { return n != nullptr && n->type == NodeText && n->textEnd > n->textStart; }

const HtmlLexer* LexerOf(const HtmlImportContext* context) {
  return context != nullptr ? context->parse.lexer : nullptr;
}

bool TextBegins(const HtmlImportContext* context, const HtmlNode* text, const char* prefix, std::uint32_t length) {
  const HtmlLexer* lexer = LexerOf(context);
  if (!IsText(text) || lexer == nullptr || lexer->textBuffer == nullptr || text->textEnd > lexer->textLength) {
    return false;
  }
  return text->textEnd - text->textStart >= length &&
         std::memcmp(lexer->textBuffer + text->textStart, prefix, length) == 0;
}

// The nearest ancestor of that name, or null.
const HtmlNode* Nearest(const HtmlNode* n, const char* name) {
  for (const HtmlNode* a = n->parent; a != nullptr; a = a->parent) {
    if (Named(a, name)) return a;
  }
  return nullptr;
}

// The first non-blank text in document order after `after` inside root.
HtmlNode* TextAfter(const HtmlImportContext* context, HtmlNode* root, const HtmlNode* after) {
  const HtmlLexer* lexer = LexerOf(context);
  bool passed = false;
  for (HtmlNode* n = root->firstChild; n != nullptr;) {
    if (n == after) {
      passed = true;
    } else if (passed && IsText(n) && FindNonBlankText(lexer, n, nullptr, 0) == n) {
      return n;
    }
    // Pre-order: down, else along, else up and along.
    if (n->firstChild != nullptr && n != after) {
      n = n->firstChild;
      continue;
    }
    while (n != nullptr && n != root && n->next == nullptr) n = n->parent;
    if (n == nullptr || n == root) break;
    n = n->next;
  }
  return nullptr;
}

void Copy(const HtmlImportContext* context, const HtmlNode* text, char* out, DWORD size, const char* fallback,
          DWORD skip = 0) {
  if (out != nullptr) CopyNodeText(context, text, out, size, fallback, 1, skip);
}

// The title of a header whose first text is the twisty: the rest of that
// text, or the text after it when the twisty stands alone in a font or
// span. False when neither applies.
bool HeaderTitle(HtmlImportContext* context, HtmlNode* scope, HtmlNode* marker, char* title) {
  if (marker->textEnd - marker->textStart > kTwistyLength) {
    Copy(context, marker, title, kSectionTitleSize, kNoSubject, kTwistyLength);
    return true;
  }
  if (Named(marker->parent, "font") || Named(marker->parent, "span")) {
    Copy(context, TextAfter(context, scope, marker), title, kSectionTitleSize, kNoSubject);
    return true;
  }
  return false;
}

bool IsTwisty(const HtmlNode* n, bool byAlt) {
  if (!Named(n, "img")) return false;
  if (!byAlt) return FindNoCase(NodeAttributeValue(n, "src"), "_a_collapse") != nullptr;
  const char* alt = NodeAttributeValue(n, "alt");
  return alt != nullptr && std::strcmp(alt, "Inactive - section collapsed") == 0;
}

// The twisty image in the chain from first: the chain itself, then below
// each of its nodes in turn.
HtmlNode* TwistyIn(HtmlNode* first, bool byAlt) {
  for (HtmlNode* n = first; n != nullptr; n = n->next) {
    if (IsTwisty(n, byAlt)) return n;
  }
  for (HtmlNode* n = first; n != nullptr; n = n->next) {
    if (HtmlNode* found = TwistyIn(n->firstChild, byAlt)) return found;
  }
  return nullptr;
}

HtmlNode* FindTwisty(HtmlNode* first) {
  HtmlNode* found = TwistyIn(first, false);
  return found != nullptr ? found : TwistyIn(first, true);
}

HtmlNode* NextCell(HtmlNode* cell) {
  return cell != nullptr && cell->next != nullptr && Named(cell->next, "td") ? cell->next : nullptr;
}

HtmlNode* FirstText(HtmlImportContext* context, HtmlNode* n) {
  return n != nullptr ? FindNonBlankText(LexerOf(context), n, nullptr, 0) : nullptr;
}

// A table of the platform's web rendering: the twisty in the first cell,
// then the label, the title and a second label in the cells after it.
int TwistyTable(HtmlImportContext* context, HtmlNode* table, char* label, char* title, char* secondLabel) {
  HtmlNode* twisty = FindTwisty(table->firstChild);
  if (twisty == nullptr) return 0;
  HtmlNode* cell = twisty->parent;
  if (!(Named(cell, "td") || Named(cell, "th"))) cell = cell != nullptr ? cell->parent : nullptr;
  if (!(Named(cell, "td") || Named(cell, "th"))) return 0;
  HtmlNode* labelCell = NextCell(cell);
  if (labelCell != nullptr) {
    Copy(context, FirstText(context, labelCell), label, kSectionLabelSize, "Unknown");
    cell = labelCell;
  }
  HtmlNode* titleCell = NextCell(cell);
  // A single text cell is the title; it is not repeated as the label.
  if (titleCell == nullptr && label != nullptr) label[0] = '\0';
  if (titleCell == nullptr) titleCell = cell;
  Copy(context, FirstText(context, titleCell), title, kSectionTitleSize, kNoSubject);
  HtmlNode* secondCell = titleCell != cell ? NextCell(titleCell) : nullptr;
  Copy(context, FirstText(context, secondCell), secondLabel, kSectionLabelSize, "");
  return 1;
}

// The first table among the div's element children, then one level into
// each of them.
const HtmlNode* FirstTableOf(const HtmlNode* div) {
  for (const HtmlNode* c = div->firstChild; c != nullptr; c = c->next) {
    if (Named(c, "table")) return c;
  }
  for (const HtmlNode* c = div->firstChild; c != nullptr; c = c->next) {
    if (c->type == NodeText) continue;
    for (const HtmlNode* g = c->firstChild; g != nullptr; g = g->next) {
      if (Named(g, "table")) return g;
    }
  }
  return nullptr;
}

// The first td of the chain from first, or up to three levels below it.
HtmlNode* FirstCell(HtmlNode* first, int levels) {
  for (HtmlNode* n = first; n != nullptr; n = n->next) {
    if (Named(n, "td")) return n;
  }
  if (levels == 0) return nullptr;
  for (HtmlNode* n = first; n != nullptr; n = n->next) {
    if (HtmlNode* found = FirstCell(n->firstChild, levels - 1)) return found;
  }
  return nullptr;
}

void Clear(char* text) {
  if (text != nullptr) text[0] = '\0';
}

// The node's inline declarations, parsed on first use and kept on it.
const StyleProperty* InlineStyle(HtmlNode* n) {
  if (n->styleProperties == nullptr) {
    const char* style = NodeAttributeValue(n, "style");
    if (style != nullptr && style[0] != '\0') n->styleProperties = ParseStyleDeclarations(nullptr, style);
  }
  return n->styleProperties;
}

// Whether the element gives the property: inline, or with rules from the
// style sheets too. The value goes to *value when asked.
bool Gives(HtmlImportContext* context, HtmlNode* n, const char* property, int useRules, std::string* value) {
  int owned = 0;
  char* v = GetStyleProperty(InlineStyle(n), property, &owned);
  if (v == nullptr && useRules != 0 && context != nullptr && context->styleRules != nullptr) {
    v = MatchStyleRules(n, property, &owned, context->styleRules);
  }
  if (v == nullptr) return false;
  if (value != nullptr) *value = v;
  if (owned != 0) ParserFree(v);
  return true;
}

}  // namespace

int RecognizeCollapsibleSection(HtmlImportContext* context, HtmlNode* element, char* label, char* title,
                                char* secondLabel, DWORD* flags, DWORD* colour) {
  Clear(label);
  Clear(title);
  Clear(secondLabel);
  if (flags != nullptr) *flags = 0;
  if (colour != nullptr) *colour = 0;
  HtmlNode* e = element;
  if (e == nullptr || e->firstChild == nullptr) return 0;
  if (Named(e, "table")) {
    HtmlNode* div = e->parent;
    if (!Named(div, "div") || FirstTableOf(div) != e) return 0;
    e = div;
  } else if (Named(e, "div") && Named(e->firstChild, "span") && e->firstChild->firstChild == nullptr &&
             Named(e->firstChild->next, "div")) {
    e = e->firstChild->next;
  }
  HtmlNode* a = e->firstChild;
  if (a == nullptr) return 0;

  // A header this system wrote: "sctnh-" with the bar colour and font.
  if (Named(a, "div") && ClassBegins(a, "sctnh-")) {
    HtmlNode* marker = FindNonBlankText(LexerOf(context), a, nullptr, 0);
    if (marker != nullptr && TextBegins(context, marker, kTwisty, kTwistyLength) && Nearest(marker, "div") == a) {
      const std::string cls = ClassOf(a);
      if (colour != nullptr && cls.size() > kHeaderPrefix + kColourDigits - 1) {
        *colour = ParseCssColor(("#" + cls.substr(kHeaderPrefix, kColourDigits)).c_str());
      }
      if (flags != nullptr && cls.size() > kHeaderPrefix + kColourDigits) {
        *flags = static_cast<DWORD>(std::strtoul(cls.c_str() + kHeaderPrefix + kColourDigits, nullptr, 10));
      }
      if (title != nullptr && HeaderTitle(context, a, marker, title)) return 1;
    }
  }

  // A header table: its first cell begins with the twisty.
  if (Named(a, "table") && title != nullptr) {
    HtmlNode* cell = FirstCell(a, 3);
    HtmlNode* marker = cell != nullptr ? FirstText(context, cell) : nullptr;
    if (marker != nullptr && TextBegins(context, marker, kTwisty, kTwistyLength) && Nearest(marker, "table") == a &&
        HeaderTitle(context, cell, marker, title)) {
      return 1;
    }
  }

  if (Named(a, "table")) return TwistyTable(context, a, label, title, secondLabel);

  // A twisty elsewhere: the title is the text after it.
  const bool block = Named(a, "p") || Named(a, "div");
  HtmlNode* twisty = FindTwisty(block ? a->firstChild : a);
  if (twisty == nullptr || twisty->parent == nullptr) return 0;
  HtmlNode* text = TextAfter(context, twisty->parent, twisty);
  if (text == nullptr) return 0;
  Copy(context, text, title, kSectionTitleSize, kNoSubject);
  return 1;
}

int IsPositionedElement(HtmlImportContext* context, HtmlNode* element, int useRules) {
  if (element == nullptr) return 0;
  std::string z;
  if (Gives(context, element, "z-index", useRules, &z) && std::atoi(z.c_str()) != kZIndexNotALayer) return 1;
  if (useRules == 0 && Named(element, "div") && ClassBegins(element, "sctnc")) return 0;
  for (const char* property : {"position", "left", "top", "bottom", "right"}) {
    if (Gives(context, element, property, useRules, nullptr)) return 1;
  }
  return 0;
}

char* SectionContentStyle(HtmlNode* element, const char* property, int* owned) {
  int own = 0;
  if (owned == nullptr) owned = &own;
  *owned = 0;
  if (element == nullptr || property == nullptr) return nullptr;
  HtmlNode* content = nullptr;
  if (ClassBegins(element, "sctnc")) {
    content = element;
  } else if (ClassBegins(element, "RTSection")) {
    for (HtmlNode* c = element->lastChild; c != nullptr; c = c->prev) {
      if (!Named(c, "div") || ClassOf(c) == nullptr) continue;
      if (ClassBegins(c, "sctnc")) content = c;
      break;
    }
  }
  return content != nullptr ? GetStyleProperty(InlineStyle(content), property, owned) : nullptr;
}
