// Parses a text into a tree and keeps what a test compares: the tree dump,
// the report codes in order and the lexer's counts.
#pragma once

#include "support/html_tree_dump.h"
#include "token_dump.h"

#include "htmlparse/content_parsers.h"
#include "htmlparse/html_tree.h"
#include "htmlparse/parser_settings.h"
#include "htmlparse/tree_ops.h"

#include <string>
#include <vector>

namespace nntest {

struct ParsedTree {
  std::string dump;
  std::string body;  // the children of the first body element, from column 0
  std::vector<int> reports;
  bool intact = false;
  bool outOfMemory = false;
};

// Parses `input` (HTML, or XML with `xml`) and frees everything again.
inline ParsedTree ParseText(const std::string& input, bool xml = false) {
  ParsedTree result;
  LexerOver over(input, EncodingUtf8);
  HtmlLexer* lexer = over.lexer();
  RecordParserReports(true);
  HtmlNode* root = xml ? ParseXmlDocumentTree(lexer) : ParseDocumentTree(lexer);
  RecordParserReports(false);
  SetParserOption(OptInputXml, 0);  // an XML parse leaves it on for later parses
  int count = RecordedReportCount();
  result.reports.assign(RecordedReports(), RecordedReports() + count);
  result.intact = CheckTreeIntegrity(root) == 1;
  result.outOfMemory = lexer->outOfMemory != 0;
  result.dump = DumpHtmlTree(lexer, root);
  const HtmlNode* html = FindHtmlElement(root);
  const HtmlNode* body = nullptr;
  for (const HtmlNode* c = html != nullptr ? html->firstChild : nullptr; c != nullptr && body == nullptr; c = c->next)
    if (c->element != nullptr && std::string(c->element) == "body") body = c;
  for (const HtmlNode* c = body != nullptr ? body->firstChild : nullptr; c != nullptr; c = c->next) {
    std::string part = DumpHtmlTree(lexer, c);
    result.body += part;
  }
  ReleaseNodeList(root);
  return result;
}

}  // namespace nntest
