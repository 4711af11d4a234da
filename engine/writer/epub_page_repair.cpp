// The repair of an ePub page that holds pass-through HTML (see
// epub_page.h). Authors' markup is copied into the page as it stands, and
// it opens in one stretch what it closes in another, so the page is parsed
// whole by the engine's HTML parser with its presentation clean-up (the
// path of htmlclean) and printed back as well-formed XHTML. No-break spaces
// stay text, so the blank lines authors write as "<p>&#160;</p>" stay; the
// head keeps the page's own title only (the parser moves the authors'
// titles there), the style sheets only what the book's checker takes, and
// the authors' own XML declarations go.
#include "writer/epub_page.h"

#include "writer/epub_style_sheet.h"

#include "htmlparse/html_tree.h"
#include "htmlparse/lexer.h"
#include "htmlparse/output_sink.h"
#include "htmlparse/parse_entries.h"
#include "htmlparse/parser_settings.h"
#include "htmlparse/tag_dictionary.h"
#include "htmlparse/tree_ops.h"
#include "htmlparse/tree_printer.h"

#include "nnotes/log.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// The page is UTF-8, as its head says.
constexpr char kRepairOptions[] = "clean asxhtml CharEncoding=utf8";
// Print buffers grow by doubling from twice the page and stop short of
// this size (the sink counts in 32 bits).
constexpr std::uint64_t kLargestPrint = 0x40000000;
static_assert(kEpubLargestRepairedPage == kLargestPrint / 2, "the print of the largest page must fit");
constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

bool Names(const HtmlNode* node, KnownTag tag) {
  return node->type == NodeStartTag && node->tag == KnownTagDef(tag);
}

// One title per page: the page's own stands first in the head, the titles
// of the authors' HTML after it.
void KeepFirstTitle(HtmlNode* head) {
  bool seen = false;
  for (HtmlNode* n = head->firstChild; n != nullptr;) {
    if (Names(n, TagTitle)) {
      if (seen) {
        n = RemoveAndFreeNode(n);
        continue;
      }
      seen = true;
    }
    n = n->next;
  }
}

// The style element's sheet in the form the book's checker takes; its text
// is replaced only when that form differs.
void AcceptStyleSheet(HtmlLexer* lexer, HtmlNode* style) {
  std::string css;
  for (const HtmlNode* c = style->firstChild; c != nullptr; c = c->next) {
    if (c->type != NodeText) return;
    css.append(reinterpret_cast<const char*>(lexer->textBuffer) + c->textStart, c->textEnd - c->textStart);
  }
  const std::string accepted = EpubAcceptedStyleSheet(css);
  if (accepted == css) return;
  while (style->firstChild != nullptr) RemoveAndFreeNode(style->firstChild);
  lexer->textStart = lexer->textLength;
  AppendTextToBuffer(lexer, accepted.c_str());
  lexer->textEnd = lexer->textLength;
  if (HtmlNode* text = MakeTextToken(lexer); text != nullptr) AppendChildNode(style, text);
}

// What the authors' markup left under the html element, walked in document
// order without recursion: their processing instructions go (a reader does
// nothing with one, an XML declaration stands only at a document's start,
// and those pasted from HTML pages seldom hold an XML name and a blank),
// and so do server-side sections (a book has no server to run them, and
// "<%" or "<#" starts no XML markup); each style element keeps its sheet in
// the form the book's checker takes.
void TidyAuthorsMarkup(HtmlLexer* lexer, HtmlNode* html) {
  HtmlNode* node = html->firstChild;
  while (node != nullptr) {
    if (node->type == NodeProcessingInstruction || node->type == NodeAsp || node->type == NodeJste ||
        node->type == NodePhp) {
      HtmlNode* parent = node->parent;
      node = RemoveAndFreeNode(node);
      while (node == nullptr && parent != html) {
        node = parent->next;
        parent = parent->parent;
      }
      continue;
    }
    const bool style = Names(node, TagStyle);
    if (style) AcceptStyleSheet(lexer, node);
    if (!style && node->firstChild != nullptr) {
      node = node->firstChild;
      continue;
    }
    while (node != html && node->next == nullptr) node = node->parent;
    node = node == html ? nullptr : node->next;
  }
}

// The html element printed into a buffer large enough for it; false when
// it would pass the largest print or the printer ran out of memory.
bool PrintHtmlElement(HtmlLexer* lexer, HtmlNode* html, std::size_t pageSize, std::string* printed) {
  for (std::uint64_t capacity = 2 * static_cast<std::uint64_t>(pageSize) + 4096;
       capacity < kLargestPrint; capacity *= 2) {
    std::vector<unsigned char> text(capacity);
    ParserOutputSink sink{};
    sink.encoding = EncodingUtf8;
    InitMemoryOutput(&sink, text.data(), static_cast<std::uint32_t>(capacity));
    PrintTreeAsXml(&sink, kPrintTextLines, 0, lexer, html);
    // The last line is still pending: it belongs to this print (and a
    // print that did not fit leaves no line behind for the next).
    FlushLineIfPending(&sink, 0);
    if (sink.failed != 0) return false;
    if (sink.overflow != 0) continue;
    printed->assign(reinterpret_cast<const char*>(text.data()), sink.count);
    return true;
  }
  return false;
}

}  // namespace

bool EpubRepairedPage(const std::string& page, const std::string& pageName, std::string* repaired,
                      std::size_t largestPage) {
  repaired->clear();
  if (page.empty()) return false;
  if (page.size() >= std::min<std::size_t>(largestPage, kEpubLargestRepairedPage)) {
    AddInLogMessageText("rtproc5: ePub page %s: %zu bytes are too many to repair its pass-through HTML; "
                        "the page is written as it was rendered",
                        NOERROR, pageName.c_str(), page.size());
    return false;
  }
  HtmlParseTarget target{};
  target.keepNoBreakSpaces = 1;
  const std::uint16_t status =
      ParseHTMLPageFromBuffer(page.data(), static_cast<std::uint32_t>(page.size()), kRepairOptions, &target);
  HtmlNode* html = status == 0 && target.root != nullptr ? FindHtmlElement(target.root) : nullptr;
  if (html != nullptr) {
    if (HtmlNode* head = FindHeadElement(target.root); head != nullptr) KeepFirstTitle(head);
    TidyAuthorsMarkup(target.lexer, html);
    if (target.lexer->outOfMemory != 0) html = nullptr;
  }
  std::string printed;
  const bool done = html != nullptr && PrintHtmlElement(target.lexer, html, page.size(), &printed);
  ReleaseParseTarget(&target);
  if (!done) {
    AddInLogMessageText("rtproc5: ePub page %s: its pass-through HTML could not be repaired (parser status %u); "
                        "the page is written as it was rendered",
                        NOERROR, pageName.c_str(), static_cast<unsigned>(status));
    return false;
  }
  // The declaration leads; the doctype the printer would give a document
  // of another kind is left out, as in every page of the book.
  *repaired = kDeclaration + printed;
  return true;
}
