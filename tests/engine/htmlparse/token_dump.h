// Test helpers: tokenise a text with the lexer and write the tokens as one
// line each (kind, name, attributes in source order, text bytes), so token
// tables compare whole results.
#pragma once

#include "htmlparse/html_tree.h"
#include "htmlparse/input_stream.h"
#include "htmlparse/lexer.h"
#include "htmlparse/parser_settings.h"

#include <cstdint>
#include <string>
#include <vector>

namespace nntest {

// Bytes as text: printable ASCII as is, others as \xHH.
std::string Escaped(const unsigned char* bytes, std::uint32_t length);
// One token: T"text", <name a="v" b>, <name/> for empty tags, </name>,
// C"comment", D"doctype", P"instruction", X"cdata", S"section",
// %"asp", #"jste", ?"php".
std::string DescribeToken(const HtmlLexer* lexer, const HtmlNode* token);

struct Tokens {
  std::vector<std::string> tokens;
  std::uint32_t warnings = 0;
  std::uint32_t errors = 0;
  std::string Joined() const;
};

// Reads every token of `input` in one mode; script and style content is
// read with ReadScriptContent after their start tags when `scripts` is set.
Tokens Tokenise(const std::string& input, int mode, std::int32_t encoding, bool scripts = false);

// A stream and lexer over memory, freed together.
class LexerOver {
 public:
  LexerOver(const std::string& input, std::int32_t encoding);
  ~LexerOver();
  LexerOver(const LexerOver&) = delete;
  LexerOver& operator=(const LexerOver&) = delete;
  HtmlLexer* lexer() { return lexer_; }
  HtmlInputStream* stream() { return &stream_; }

 private:
  std::string text_;
  HtmlInputStream stream_;
  HtmlLexer* lexer_;
};

}  // namespace nntest
