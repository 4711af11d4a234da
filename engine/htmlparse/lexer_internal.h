// Helpers the pieces of the lexer share: reading with the carriage-return
// rule, buffer edits and the out-of-memory stop.
#pragma once

#include "htmlparse/html_tree.h"
#include "htmlparse/input_stream.h"
#include "htmlparse/parser_alloc.h"

#include <cstdint>

namespace lexer_detail {

constexpr std::int32_t kEnd = -1;

inline std::int32_t Read(HtmlLexer* lx) { return StreamReadChar(lx->input); }
inline void Unread(HtmlLexer* lx, std::int32_t c) { StreamUngetChar(c, lx->input); }

// Drops the last `count` bytes of the buffer.
inline void DropBytes(HtmlLexer* lx, std::uint32_t count) {
  lx->textLength = count > lx->textLength ? 0 : lx->textLength - count;
  if (lx->textBuffer != nullptr) lx->textBuffer[lx->textLength] = 0;
}

// Cuts the buffer back to `length` bytes.
inline void CutBuffer(HtmlLexer* lx, std::uint32_t length) {
  if (length < lx->textLength) DropBytes(lx, lx->textLength - length);
}

inline unsigned char LastByte(const HtmlLexer* lx) {
  return lx->textLength > 0 ? lx->textBuffer[lx->textLength - 1] : 0;
}

// True once an allocation of this parse failed; every reader stops then.
// Asked for every character, hence inline.
inline bool Stopped(HtmlLexer* lx) {
  if (lx->outOfMemory) return true;
  if (ParserAllocationFailures() == lx->failuresAtStart) return false;
  lx->outOfMemory = 1;
  return true;
}

// A node of `type` over the lexer's span [textStart, textEnd).
HtmlNode* MakeSpanNode(HtmlLexer* lx, std::uint32_t type);

// Pieces of a start tag.
std::int32_t ReadTagName(HtmlLexer* lx);
HtmlAttribute* ReadTagAttributes(HtmlLexer* lx, bool* emptyTag);

// Sets doctypeVersion from the doctype text in [textStart, textEnd).
void SetDoctypeVersion(HtmlLexer* lx, const HtmlNode* doctype);

}  // namespace lexer_detail
