// How the parser's fuzz targets print what they parsed: into a 4096-byte
// memory sink, ASCII or UTF-8 output, then the parse is released.
#pragma once

#include "htmlparse/html_tree.h"
#include "htmlparse/output_sink.h"
#include "htmlparse/parse_entries.h"
#include "htmlparse/tree_printer.h"

namespace nnfuzz {

// Prints first, and with siblings every node after it, then releases the
// parse target.
inline void PrintAndRelease(HtmlParseTarget* target, HtmlNode* first, bool siblings, bool ascii) {
  unsigned char buffer[4096];
  ParserOutputSink sink{};
  sink.encoding = ascii ? 1 : 3;
  InitMemoryOutput(&sink, buffer, sizeof buffer);
  for (HtmlNode* node = first; node != nullptr; node = siblings ? node->next : nullptr)
    PrintTreeAsXml(&sink, 0, 0, target->lexer, node);
  FlushLineIfPending(&sink, 0);
  ReleaseParseTarget(target);
}

} // namespace nnfuzz
