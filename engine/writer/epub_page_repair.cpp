// The repair of an ePub page that holds pass-through HTML (see
// epub_page.h). Authors' markup is copied into the page as it stands, and
// it opens in one stretch what it closes in another, so the page is parsed
// whole by the engine's HTML parser with its presentation clean-up (the
// path of htmlclean) and printed back as well-formed XHTML.
#include "writer/epub_page.h"

#include "htmlparse/html_tree.h"
#include "htmlparse/output_sink.h"
#include "htmlparse/parse_entries.h"
#include "htmlparse/parser_settings.h"
#include "htmlparse/tree_ops.h"
#include "htmlparse/tree_printer.h"

#include "nnotes/log.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

// The page is UTF-8, as its head says.
constexpr char kRepairOptions[] = "clean asxhtml CharEncoding=utf8";
// Print buffers grow by doubling from twice the page and stop short of
// this size (the sink counts in 32 bits).
constexpr std::uint64_t kLargestPrint = 0x40000000;
constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// Whether a processing instruction is an XML declaration: "xml" (any case)
// and then a blank or its end. One stands only at the very start of a
// document, which the page's own declaration holds, so an author's copied
// into the page anywhere else would leave it no XML document.
bool IsXmlDeclaration(const HtmlLexer* lexer, const HtmlNode* node) {
  if (node->type != NodeProcessingInstruction || node->textEnd > lexer->textLength ||
      node->textEnd - node->textStart < 3) {
    return false;
  }
  const unsigned char* text = lexer->textBuffer + node->textStart;
  const bool named = (text[0] | 0x20) == 'x' && (text[1] | 0x20) == 'm' && (text[2] | 0x20) == 'l';
  const std::uint32_t rest = node->textEnd - node->textStart - 3;
  return named && (rest == 0 || text[3] == ' ' || text[3] == '\t' || text[3] == '\r' || text[3] == '\n' ||
                   text[3] == '?');
}

// Removes the XML declarations inside the element, walking its subtree in
// document order without recursion.
void DropXmlDeclarations(const HtmlLexer* lexer, HtmlNode* element) {
  HtmlNode* node = element->firstChild;
  while (node != nullptr) {
    if (IsXmlDeclaration(lexer, node)) {
      HtmlNode* parent = node->parent;
      node = RemoveAndFreeNode(node);
      while (node == nullptr && parent != element) {
        node = parent->next;
        parent = parent->parent;
      }
      continue;
    }
    if (node->firstChild != nullptr) {
      node = node->firstChild;
      continue;
    }
    while (node != element && node->next == nullptr) node = node->parent;
    node = node == element ? nullptr : node->next;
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

bool EpubRepairedPage(const std::string& page, const std::string& pageName, std::string* repaired) {
  repaired->clear();
  if (page.empty()) return false;
  if (page.size() >= kLargestPrint / 2) {
    AddInLogMessageText("rtproc5: ePub page %s: %zu bytes are too many to repair its pass-through HTML; "
                        "the page is written as it was rendered",
                        NOERROR, pageName.c_str(), page.size());
    return false;
  }
  HtmlParseTarget target{};
  const std::uint16_t status =
      ParseHTMLPageFromBuffer(page.data(), static_cast<std::uint32_t>(page.size()), kRepairOptions, &target);
  HtmlNode* html = status == 0 && target.root != nullptr ? FindHtmlElement(target.root) : nullptr;
  if (html != nullptr) DropXmlDeclarations(target.lexer, html);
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
