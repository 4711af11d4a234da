// What the parser finds wrong in a document. Reports are never printed:
// each one counts in its lexer as a warning, some also as an error, and the
// parse entries add the counts to the thread's totals.
#pragma once

#include <cstdint>

struct HtmlLexer;
struct HtmlNode;

// Most errors a lexer counts; warnings count every report.
constexpr std::uint32_t kMaxCountedErrors = 7;

// Kind 1: a character code 128-159 in the input.
void NoteEncodingProblem(HtmlLexer* lexer, int kind, std::int32_t c);
// Kinds: 1 reference not ended by ";", 2 unknown entity, 3 lone "&".
void NoteEntityProblem(HtmlLexer* lexer, int kind, const char* entity, std::int32_t c);
// Kinds: 1 unknown attribute, 2 missing, 3 no value, 4 bad value, 5 missing
// ">" (also an error), 6 proprietary value, 7 repeated, 8 server-side map,
// 9 XML attribute in HTML, 10 stray quote, 11 id and name differ, 31 end of
// input inside a tag.
void NoteAttributeProblem(HtmlLexer* lexer, const HtmlNode* node, const char* text, int kind);
// The element report (missing end tag, discarded token, bad comment, ...).
void NoteMarkupWarning(HtmlLexer* lexer, const HtmlNode* element, const HtmlNode* node, int kind);
// Also counts as an error (unexpected end tag, missing quote, repeated
// frameset, unrecognised element).
void NoteMarkupError(HtmlLexer* lexer, const HtmlNode* element, const HtmlNode* node, int kind);

// Frame bits of accessFlags.
constexpr std::uint32_t kAccessFrameset = 0x10;
constexpr std::uint32_t kAccessNoFrames = 0x20;
// End-of-document advice: a frameset without noframes keeps its bit; any
// other combination of the two frame bits is cleared.
void ReportMarkupAdvice(HtmlLexer* lexer);
