// The writers' output operations on a ConversionContext: formatted and
// plain appends to the main output buffer or to one of the two scratch
// texts, open and close tags, and two small helpers of the text and font
// writers.
//
// Buffer selector: 1 = scratch text 1, 2 = scratch text 2 (kScratchTextSize
// bytes each), 3 = the main output buffer (Render.OutputCapacity bytes).
// Any other selector changes nothing. A null text makes an operation do
// nothing.
//
// Each buffer holds one NUL-terminated text from its start to its write
// pointer. An operation that advances first moves the pointer over any text
// a writer put at it by other means, then writes. Every write is bounded:
// when the main buffer has no room, the output pipeline drains it first
// (DrainOutputBuffer); a text that still does not fit is not written, the
// writer state's OverflowStatus becomes 263 and a line is logged.
#pragma once

#include "session/conversion_context.h"

#include "nnotes/global.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>

struct ConversionContext;

constexpr WORD kSelectScratch1 = 1;
constexpr WORD kSelectScratch2 = 2;
constexpr WORD kSelectOutput = 3;

// Formats at the selector's write pointer and advances over the new text.
// The new write position; null for an unknown selector.
char* OutPrintf(ConversionContext* context, WORD selector, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// Formats at the write pointer without advancing: the characters written,
// or the selector for an unknown one.
int OutVPrintf(ConversionContext* context, WORD selector, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// Copies at most n bytes of text to the write pointer, padding with NULs up
// to n (no terminator when text has n bytes or more); does not advance.
// Bytes past the buffer's end are not written; its last byte stays NUL.
void OutCopyN(ConversionContext* context, WORD selector, const char* text, WORD n);
// The write pointer's offset in the main buffer: at least its capacity
// (a huge number then) when the pointer is null or lies before the buffer.
inline std::size_t WriteOffset(const ConversionRenderState& r) {
  return reinterpret_cast<std::uintptr_t>(r.WritePosition) - reinterpret_cast<std::uintptr_t>(r.OutputBuffer);
}
// The usual case of an append to the main buffer, inline where it is
// called: the write pointer stands on its text's terminator with room for
// n more bytes. Appends the n bytes there, advances and keeps the length,
// as every append does; false, and nothing done, otherwise.
inline bool AppendToSettledOutput(ConversionContext* context, const char* text, DWORD n) {
  ConversionRenderState& r = context->Render;
  const std::size_t offset = WriteOffset(r);
  if (r.OutputBuffer == nullptr || offset >= r.OutputCapacity || *r.WritePosition != '\0' ||
      n >= r.OutputCapacity - offset) {
    return false;
  }
  char* at = r.WritePosition;
  std::memcpy(at, text, n);
  at[n] = '\0';
  r.WritePosition = at + n;
  const std::size_t length = offset + n;
  r.TextLength = length <= 0xFFFF ? static_cast<WORD>(length) : 0;
  return true;
}
// The length of the main buffer's text when the write pointer stands on
// its terminator (so that no append would move it first); false otherwise.
inline bool SettledOutputLength(const ConversionContext* context, DWORD* length) {
  const ConversionRenderState& r = context->Render;
  const std::size_t offset = WriteOffset(r);
  if (r.OutputBuffer == nullptr || offset >= r.OutputCapacity || *r.WritePosition != '\0') return false;
  *length = static_cast<DWORD>(offset);
  return true;
}
// Moves the main buffer's write pointer over text put at it by other means,
// as every append does first: the length of its text then. 0 without a
// buffer.
DWORD OutSettledLengthOf(ConversionContext* context);
inline DWORD OutSettledLength(ConversionContext* context) {
  DWORD length = 0;
  if (context == nullptr || !SettledOutputLength(context, &length)) return OutSettledLengthOf(context);
  context->Render.TextLength = length <= 0xFFFF ? static_cast<WORD>(length) : 0;
  return length;
}
// Appends the n bytes of text (which holds no NUL) at the write pointer
// and advances: the new write position.
char* OutAppendLengthTo(ConversionContext* context, WORD selector, const char* text, DWORD n);
inline char* OutAppendLength(ConversionContext* context, WORD selector, const char* text, DWORD n) {
  if (selector == kSelectOutput && context != nullptr && text != nullptr && AppendToSettledOutput(context, text, n)) {
    return context->Render.WritePosition;
  }
  return OutAppendLengthTo(context, selector, text, n);
}
// Appends text at the write pointer and advances: the new write position.
// Inline, so that a literal's length is known where it is appended.
inline char* OutAppend(ConversionContext* context, WORD selector, const char* text) {
  return OutAppendLength(context, selector, text, text != nullptr ? static_cast<DWORD>(std::strlen(text)) : 0);
}
// Appends text after whatever already stands at the write pointer.
char* OutAppendAtEnd(ConversionContext* context, WORD selector, const char* text);
// Moves the write pointer to the buffer's start, zero-filling the first n
// bytes when 1 <= n <= the buffer's size; the start.
char* OutResetOf(ConversionContext* context, WORD selector, DWORD n);
// Inline for the usual case, a scratch text emptied again (each nested
// render call and each field does it): one already empty, its pointer at
// its start, stays as it is.
inline char* OutReset(ConversionContext* context, WORD selector, DWORD n) {
  if (n == 0 && context != nullptr && (selector == kSelectScratch1 || selector == kSelectScratch2)) {
    char* const start = selector == kSelectScratch1 ? context->Render.ScratchText1 : context->Render.ScratchText2;
    const char* const at = selector == kSelectScratch1 ? context->Writer.Scratch1Write : context->Writer.Scratch2Write;
    if (start != nullptr && at == start && *start == '\0') return start;
  }
  return OutResetOf(context, selector, n);
}
// Cuts the main buffer's text to its first length bytes (nothing when it
// is not longer) and moves the write pointer there.
void OutTruncate(ConversionContext* context, DWORD length);
// The buffer's current write position (null for an unknown selector).
char* OutWritePosition(ConversionContext* context, WORD selector);
// The length of the main buffer's text: up to the first NUL at or after
// the write pointer, which is not moved. 0 without a buffer.
DWORD OutTextLength(ConversionContext* context);

// Writes "<name attributes style="...">" to the main output ("/" before ">"
// when selfClosing and the output is not HTML 4.01). Empty attributes or
// style count as absent; an empty name writes nothing.
void OutOpenTag(ConversionContext* context, const char* name, const char* attributes, const char* style,
                int selfClosing);
// Writes "</name>" to the main output when name is not empty.
void OutCloseTag(ConversionContext* context, const char* name);

// 1 when each of the first n characters of text is a blank or a TAB.
int IsBlankRun(const char* text, WORD n);
// HTML font size 1 to 7 of a point size, by the context's Font1= to Font6=
// thresholds (defaults 8, 10, 12, 14, 18, 24 points).
int HtmlFontSizeForPoints(const ConversionContext* context, BYTE points);

// Runs the output pipeline on the main buffer: translation and encoding
// when the context asks for them, then a partial flush. 0 or the
// pipeline's status; the write position stays at the end of what the
// pipeline left.
STATUS DrainOutputBuffer(ConversionContext* context);

// Appends n bytes of text (no NUL among them) at the write pointer of a
// buffer, advancing; false (nothing written, OverflowStatus 263) when it
// does not fit even after a drain of the main buffer.
bool OutWriteTo(ConversionContext* context, WORD selector, const char* text, DWORD n);
inline bool OutWrite(ConversionContext* context, WORD selector, const char* text, DWORD n) {
  if (selector == kSelectOutput && context != nullptr && text != nullptr && AppendToSettledOutput(context, text, n)) {
    return true;
  }
  return OutWriteTo(context, selector, text, n);
}
// The same into the side buffer (the second open-tag stack's target).
bool SideWrite(ConversionContext* context, const char* text, DWORD n);

// The free space at the end of the main buffer's text, for a writer that
// writes there itself: the settled write position, with *room the bytes
// that fit before the terminator's place (no drain). Null without a buffer.
char* OutFreeSpaceOf(ConversionContext* context, DWORD* room);
inline char* OutFreeSpace(ConversionContext* context, DWORD* room) {
  DWORD length = 0;
  if (context == nullptr || !SettledOutputLength(context, &length)) return OutFreeSpaceOf(context, room);
  *room = context->Render.OutputCapacity - length - 1;
  return context->Render.WritePosition;
}
// Advances the main buffer's write pointer over n bytes written at it (at
// most the room OutFreeSpace gave) and terminates the text.
void OutAdvanceOf(ConversionContext* context, DWORD n);
inline void OutAdvance(ConversionContext* context, DWORD n) {
  if (context != nullptr) {
    ConversionRenderState& r = context->Render;
    const std::size_t used = WriteOffset(r);
    if (r.OutputBuffer != nullptr && used < r.OutputCapacity) {
      if (n > r.OutputCapacity - used - 1) return;
      r.WritePosition += n;
      *r.WritePosition = '\0';
      const std::size_t length = used + n;
      r.TextLength = length <= 0xFFFF ? static_cast<WORD>(length) : 0;
      return;
    }
  }
  OutAdvanceOf(context, n);
}
