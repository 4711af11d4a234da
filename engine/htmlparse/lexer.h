// The lexer: turns the characters of an input stream into tokens (text,
// start, end and empty tags with their checked attributes, comments,
// doctypes, processing instructions, CDATA, marked sections and server
// sections), decoding references and collapsing white space by the reading
// mode the parser asks for.
//
// Rules of its own, for the rich-text import: a line break inside a quoted
// attribute value is dropped rather than made a space; a line break in
// mixed content becomes at most one space; a reference that stands for a
// space stays apart from the white space around it; raw input (text of
// rich-text records) stays in the platform character set, and references
// in it are translated into that set.
#pragma once

#include <cstdint>

struct HtmlLexer;
struct HtmlNode;

// Reading modes, chosen by the parser for the content it is in.
enum LexerMode : int {
  ModeSkipWhite = 0,     // white space before text dropped; then mixed
  ModeMixed = 1,         // white space collapsed to single spaces
  ModePreformatted = 2,  // white space and line breaks kept
  ModeRawText = 3,       // as preformatted; only an end tag is markup
};

// States of the token reader; a token interrupted by returning the text
// before it is finished by the next call.
enum LexerState : std::uint32_t {
  StateContent = 0,
  StateAfterLt = 1,
  StateEndTag = 2,
  StateStartTag = 3,
  StateComment = 4,
  StateDoctype = 5,
  StateProcessingInstruction = 6,
  StateCdata = 8,
  StateSection = 9,
  StateAsp = 10,
  StateJste = 11,
  StatePhp = 12,
};

// Character classes of the codes 0-127 (none above).
constexpr std::uint32_t ClassDigit = 1;
constexpr std::uint32_t ClassLetter = 2;
constexpr std::uint32_t ClassNameChar = 4;  // letters, digits, - . : _
constexpr std::uint32_t ClassWhite = 8;     // space, tab, CR, LF, FF
constexpr std::uint32_t ClassNewline = 16;  // CR, LF, FF
constexpr std::uint32_t ClassLower = 32;
constexpr std::uint32_t ClassUpper = 64;
std::uint32_t CharClassOf(std::int32_t c);
// For the printer: case of a tag character (unchanged in XML input and for
// values with bit 128).
std::int32_t FoldTagCase(std::int32_t c, bool toUpper);

// The next token, or null at the end of input (and once the parse ran out
// of memory). The caller owns the token.
HtmlNode* ReadToken(HtmlLexer* lexer, int mode);
// The next ReadToken returns the last token again.
void PushBackToken(HtmlLexer* lexer);
// The raw content of a script or style element up to its end tag, or null
// when it is empty.
HtmlNode* ReadScriptContent(HtmlLexer* lexer, HtmlNode* container);
// Called with the "&" just stored: replaces the reference by its character.
void ReadEntityReference(HtmlLexer* lexer, int mode);

// Tokens over the lexer's current span [textStart, textEnd).
HtmlNode* MakeTagToken(HtmlLexer* lexer, std::uint32_t type);
HtmlNode* MakeTextToken(HtmlLexer* lexer);
HtmlNode* MakeCommentToken(HtmlLexer* lexer);

// 1 when the keywords of a doctype's text are in upper case.
int DoctypeKeywordsUpperCase(HtmlLexer* lexer, const HtmlNode* doctype);

// The HTML versions a doctype can name, with the XHTML 1.0 flavour each
// is repaired to.
struct HtmlVersionRow {
  const char* htmlName;
  const char* xhtmlName;
  const char* systemId;
  std::uint32_t code;  // version bit
};
constexpr int kHtmlVersionRowCount = 8;
const HtmlVersionRow* HtmlVersionTable();

// The next token of a pending re-insertion of open inline elements.
HtmlNode* NextInsertedToken(HtmlLexer* lexer);
