// Test helper: writes a parse tree one line per node, indented two spaces
// per level: the kind, the element name with its attributes in source
// order, the implicit and closed flags, and the text. It reads the records
// directly, independently of the tree printer.
#pragma once

#include "htmlparse/html_tree.h"

#include <cstdio>
#include <string>
#include <vector>

namespace nntest {

inline std::string DumpBytes(const HtmlLexer* lexer, std::uint32_t start, std::uint32_t end) {
  std::string out;
  for (std::uint32_t i = start; i < end && lexer != nullptr && i < lexer->textLength; ++i) {
    unsigned char c = lexer->textBuffer[i];
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 32 && c < 127) {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

inline std::string DumpNodeLine(const HtmlLexer* lexer, const HtmlNode* node) {
  auto text = [&](const char* kind) {
    return std::string(kind) + "\"" + DumpBytes(lexer, node->textStart, node->textEnd) + "\"";
  };
  switch (node->type) {
    case NodeRoot: return "root";
    case NodeDoctype: return text("D");
    case NodeComment: return text("C");
    case NodeProcessingInstruction: return text("P");
    case NodeText: return text("T");
    case NodeCdata: return text("X");
    case NodeSection: return text("S");
    case NodeAsp: return text("%");
    case NodeJste: return text("#");
    case NodePhp: return text("?");
    default: break;
  }
  std::vector<const HtmlAttribute*> attributes;
  for (const HtmlAttribute* a = node->attributes; a != nullptr; a = a->next) attributes.push_back(a);
  std::string line = node->type == NodeEndTag ? "</" : "<";
  line += node->element != nullptr ? node->element : "?";
  for (auto it = attributes.rbegin(); it != attributes.rend(); ++it) {
    line += ' ';
    line += (*it)->name != nullptr ? (*it)->name : "?";
    if ((*it)->value != nullptr) line += std::string("=\"") + (*it)->value + "\"";
  }
  line += node->type == NodeEmptyTag ? "/>" : ">";
  if (node->implicit) line += " implicit";
  if (node->closed) line += " closed";
  return line;
}

// The whole subtree of `node`, one line per node, each ending in '\n'.
inline std::string DumpHtmlTree(const HtmlLexer* lexer, const HtmlNode* node) {
  std::string out;
  if (node == nullptr) return out;
  int depth = 0;
  const HtmlNode* n = node;
  for (;;) {
    out += std::string(2 * depth, ' ') + DumpNodeLine(lexer, n) + "\n";
    if (n->firstChild != nullptr) {
      n = n->firstChild;
      ++depth;
      continue;
    }
    while (n != node && n->next == nullptr) {
      n = n->parent;
      --depth;
    }
    if (n == node) return out;
    n = n->next;
  }
}

}  // namespace nntest
