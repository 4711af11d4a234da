// Counting of reports. Warnings are never shown (show-warnings stays off),
// so no report sets a flag or writes text; only the counts remain.
#include "htmlparse/parser_reports.h"

#include "htmlparse/html_tree.h"

namespace {

void CountError(HtmlLexer* lexer) {
  if (lexer->errorCount < kMaxCountedErrors) ++lexer->errorCount;
}

}  // namespace

void NoteEncodingProblem(HtmlLexer* lexer, int, std::int32_t) { ++lexer->warningCount; }

void NoteEntityProblem(HtmlLexer* lexer, int, const char*, std::int32_t) { ++lexer->warningCount; }

void NoteAttributeProblem(HtmlLexer* lexer, const HtmlNode*, const char*, int kind) {
  ++lexer->warningCount;
  if (kind == 5) CountError(lexer);
}

void NoteMarkupWarning(HtmlLexer* lexer, const HtmlNode*, const HtmlNode*, int) {
  ++lexer->warningCount;
}

void NoteMarkupError(HtmlLexer* lexer, const HtmlNode*, const HtmlNode*, int) {
  ++lexer->warningCount;
  CountError(lexer);
}

void ReportMarkupAdvice(HtmlLexer* lexer) {
  std::uint32_t frames = lexer->accessFlags & (kAccessFrameset | kAccessNoFrames);
  if (frames != 0 && frames != kAccessFrameset) lexer->accessFlags &= ~(kAccessFrameset | kAccessNoFrames);
}
