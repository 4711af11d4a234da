// Token descriptions for the lexer's tests.
#include "token_dump.h"

#include "htmlparse/parser_alloc.h"
#include "htmlparse/tag_dictionary.h"

#include <cstdio>
#include <vector>

namespace nntest {

// Reads a text through the lexer and turns what comes back into short strings that tests can
// compare. LexerOver keeps a copy of the input and sets up a stream and a lexer over it; Tokenise
// then reads, describes and releases one token at a time, and copies the warning and error counts
// last. Descriptions go through Escaped, which writes control bytes, bytes from 0x7F up and the
// backslash as \xHH, so a source backslash can't pass for an escape.
std::string Escaped(const unsigned char* bytes, std::uint32_t length) {
  std::string out;
  for (std::uint32_t i = 0; i < length; ++i) {
    unsigned char b = bytes[i];
    if (b >= 0x20 && b < 0x7F && b != '\\') {
      out += static_cast<char>(b);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      out += hex;
    }
  }
  return out;
}

namespace {

std::string Quoted(const char* text) {
  return Escaped(reinterpret_cast<const unsigned char*>(text), static_cast<std::uint32_t>(std::char_traits<char>::length(text)));
}

void AttributesInSourceOrder(const HtmlAttribute* list, std::string& out) {
  // The list runs newest first: source order is the list read backwards.
  std::vector<const HtmlAttribute*> attributes;
  for (const HtmlAttribute* a = list; a != nullptr; a = a->next) attributes.push_back(a);
  for (auto it = attributes.rbegin(); it != attributes.rend(); ++it) {
    const HtmlAttribute* a = *it;
    out += ' ';
    if (a->aspSection != nullptr) {
      out += "<%section%>";
    } else if (a->phpSection != nullptr) {
      out += "<?section?>";
    } else {
      out += Quoted(a->name);
      if (a->value != nullptr) out += "=\"" + Quoted(a->value) + "\"";
    }
  }
}

}  // namespace

// The text is the range from textStart up to, but not including, textEnd in the lexer's buffer: 3
// and 7 give four bytes. An end tag's attributes are left out of its description.
std::string DescribeToken(const HtmlLexer* lexer, const HtmlNode* token) {
  std::string text = Escaped(lexer->textBuffer + token->textStart, token->textEnd - token->textStart);
  std::string attributes;
  AttributesInSourceOrder(token->attributes, attributes);
  switch (token->type) {
    case NodeText: return "T\"" + text + "\"";
    case NodeStartTag: return "<" + Quoted(token->element) + attributes + ">";
    case NodeEmptyTag: return "<" + Quoted(token->element) + attributes + "/>";
    case NodeEndTag: return "</" + Quoted(token->element) + ">";
    case NodeComment: return "C\"" + text + "\"";
    case NodeDoctype: return "D\"" + text + "\"";
    case NodeProcessingInstruction: return "P\"" + text + "\"";
    case NodeCdata: return "X\"" + text + "\"";
    case NodeSection: return "S\"" + text + "\"";
    case NodeAsp: return "%\"" + text + "\"";
    case NodeJste: return "#\"" + text + "\"";
    case NodePhp: return "?\"" + text + "\"";
    default: return "?";
  }
}

std::string Tokens::Joined() const {
  std::string out;
  for (const std::string& t : tokens) out += (out.empty() ? "" : " ") + t;
  return out;
}

// The stream gets a pointer into text_, the object's own copy, so a caller may pass a temporary
// string.
LexerOver::LexerOver(const std::string& input, std::int32_t encoding) : text_(input) {
  LoadParserTables();
  InitMemoryStream(&stream_, text_.data(), static_cast<std::uint32_t>(text_.size()), encoding);
  lexer_ = CreateLexer(&stream_);
  if (lexer_ != nullptr) stream_.lexer = lexer_;
}

// The lexer is destroyed here, before the stream and text members it was built over.
LexerOver::~LexerOver() { DestroyLexer(lexer_); }

Tokens Tokenise(const std::string& input, int mode, std::int32_t encoding, bool scripts) {
  LexerOver over(input, encoding);
  Tokens result;
  HtmlLexer* lexer = over.lexer();
  if (lexer == nullptr) return result;
  // Looked up after LexerOver has loaded the parser tables; tokens are matched against these
  // definitions by pointer.
  const TagDefinition* script = KnownTagDef(TagScript);
  const TagDefinition* style = KnownTagDef(TagStyle);
  while (HtmlNode* token = ReadToken(lexer, mode)) {
    result.tokens.push_back(DescribeToken(lexer, token));
    bool raw = scripts && token->type == NodeStartTag && (token->tag == script || token->tag == style);
    if (raw) {
      if (HtmlNode* content = ReadScriptContent(lexer, token)) {
        result.tokens.push_back(DescribeToken(lexer, content));
        ReleaseNodeList(content);
      }
      // The closing entry is written by hand, whether or not any content came back, and needs the
      // start tag not yet released.
      result.tokens.push_back("</" + std::string(token->element) + ">");
    }
    ReleaseNodeList(token);
  }
  result.warnings = lexer->warningCount;
  result.errors = lexer->errorCount;
  return result;
}

}  // namespace nntest
