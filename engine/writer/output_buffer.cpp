// Output operations of the writers (see output_buffer.h).
#include "writer/output_buffer.h"

#include "session/conversion_context.h"
#include "session/memory_pool.h"
#include "session/text_format.h"

#include "nnotes/log.h"
#include "nnotes/status.h"

#include <cstdio>
#include <cstring>

namespace {

// One buffer chosen by a selector: its bytes and its write pointer.
struct Buffer {
  char* start = nullptr;
  DWORD capacity = 0;  // bytes, terminator included
  char** write = nullptr;
};

// Size of the side buffer: the pool's largest block, as the rendering
// entry points take it.
constexpr DWORD kSideBufferSize = kPoolLargestBlock;
constexpr WORD kSelectSide = 0xFFFF;  // internal: the side buffer

// The buffer a selector names, its write pointer within it. The helpers
// of every write are inlined into the operations: they run tens of
// thousands of times a rendering.
[[gnu::always_inline]] inline bool Resolve(ConversionContext* context, WORD selector, Buffer* out) {
  if (context == nullptr) return false;
  ConversionRenderState& r = context->Render;
  WriterState& w = context->Writer;
  switch (selector) {
    case kSelectScratch1:
      *out = {r.ScratchText1, kScratchTextSize, &w.Scratch1Write};
      break;
    case kSelectScratch2:
      *out = {r.ScratchText2, kScratchTextSize, &w.Scratch2Write};
      break;
    case kSelectOutput:
      *out = {r.OutputBuffer, r.OutputCapacity, &r.WritePosition};
      break;
    case kSelectSide:
      *out = {r.SideBuffer, kSideBufferSize, &r.SideWritePosition};
      break;
    default:
      return false;
  }
  if (out->start == nullptr || out->capacity == 0) return false;
  char*& at = *out->write;
  if (at == nullptr || at < out->start || at >= out->start + out->capacity) at = out->start;
  return true;
}

// Settle's work when text stands at the write pointer.
void SettleOverText(const Buffer& b) {
  char*& at = *b.write;
  DWORD left = static_cast<DWORD>(b.start + b.capacity - at);
  at += strnlen(at, left);
  if (at == b.start + b.capacity) {
    --at;
    *at = '\0';
  }
}

// Moves the write pointer over text put at it by other means; a text with
// no terminator before the buffer's end is cut there.
[[gnu::always_inline]] inline void Settle(const Buffer& b) {
  if (**b.write != '\0') SettleOverText(b);  // usually nothing was put there
}

[[gnu::always_inline]] inline DWORD Room(const Buffer& b) {
  return static_cast<DWORD>(b.start + b.capacity - *b.write) - 1;  // the terminator stays
}

void NoteOverflow(ConversionContext* context, DWORD need) {
  if (context->Writer.OverflowStatus == NOERROR) {
    AddInLogMessageText("rtproc5: %u bytes of output do not fit the writer's buffer", NOERROR, need);
  }
  context->Writer.OverflowStatus = nnstatus::kNoMemory;
}

[[gnu::always_inline]] inline void KeepLength(ConversionContext* context, WORD selector) {
  if (selector != kSelectOutput) return;
  ConversionRenderState& r = context->Render;
  DWORD length = static_cast<DWORD>(r.WritePosition - r.OutputBuffer);
  r.TextLength = length <= 0xFFFF ? static_cast<WORD>(length) : 0;
}

// MakeRoom's way when the buffer is full: the main buffer is drained once.
bool DrainForRoom(ConversionContext* context, WORD selector, DWORD n, Buffer* b) {
  if (selector == kSelectOutput) {
    DrainOutputBuffer(context);
    if (Resolve(context, selector, b)) {
      Settle(*b);
      if (Room(*b) >= n) return true;
    }
  }
  NoteOverflow(context, n);
  return false;
}

// Settles a resolved buffer and makes room for n more bytes (and the
// terminator); the main buffer is drained once when it has none.
[[gnu::always_inline]] inline bool MakeRoom(ConversionContext* context, WORD selector, DWORD n, Buffer* b) {
  Settle(*b);
  return Room(*b) >= n || DrainForRoom(context, selector, n, b);
}

// A settled buffer with room for n more bytes, as MakeRoom.
bool Reserve(ConversionContext* context, WORD selector, DWORD n, Buffer* b) {
  return Resolve(context, selector, b) && MakeRoom(context, selector, n, b);
}

// Appends n bytes at a resolved buffer's settled write pointer.
[[gnu::always_inline]] inline bool WriteAt(ConversionContext* context, WORD selector, Buffer* b, const char* text,
                                           DWORD n) {
  if (!MakeRoom(context, selector, n, b)) return false;
  if (n != 0) std::memcpy(*b->write, text, n);
  *b->write += n;
  **b->write = '\0';
  KeepLength(context, selector);
  return true;
}

bool Write(ConversionContext* context, WORD selector, const char* text, DWORD n) {
  Buffer b;
  return Resolve(context, selector, &b) && WriteAt(context, selector, &b, text, n);
}

// Formats into a buffer at its settled write pointer; the length, or -1
// when it did not fit (nothing then stands at the pointer).
int Format(ConversionContext* context, WORD selector, Buffer* b, const char* format, va_list args)
    __attribute__((format(printf, 4, 0)));
int Format(ConversionContext* context, WORD selector, Buffer* b, const char* format, va_list args) {
  va_list again;
  va_copy(again, args);
  // Written at once into the room there is; a longer text is taken back,
  // its room reserved (the main buffer may be drained) and written again.
  Settle(*b);
  const DWORD room = Room(*b);
  int n = FormatTextV(*b->write, static_cast<size_t>(room) + 1, format, args);
  if (n >= 0 && static_cast<DWORD>(n) <= room) {
    va_end(again);
    return n;
  }
  **b->write = '\0';
  if (n < 0 || !Reserve(context, selector, static_cast<DWORD>(n), b)) {
    va_end(again);
    return -1;
  }
  FormatTextV(*b->write, static_cast<size_t>(n) + 1, format, again);
  va_end(again);
  return n;
}

} // namespace

bool OutWriteTo(ConversionContext* context, WORD selector, const char* text, DWORD n) {
  if (text == nullptr || selector == kSelectSide) return false;
  return Write(context, selector, text, n);
}

bool SideWrite(ConversionContext* context, const char* text, DWORD n) {
  if (text == nullptr) return false;
  return Write(context, kSelectSide, text, n);
}

char* OutPrintf(ConversionContext* context, WORD selector, const char* format, ...) {
  Buffer b;
  if (selector == kSelectSide || !Resolve(context, selector, &b)) return nullptr;
  if (format == nullptr) return *b.write;
  va_list args;
  va_start(args, format);
  int n = Format(context, selector, &b, format, args);
  va_end(args);
  if (n > 0) *b.write += n;
  KeepLength(context, selector);
  return *b.write;
}

int OutVPrintf(ConversionContext* context, WORD selector, const char* format, ...) {
  Buffer b;
  if (selector == kSelectSide || !Resolve(context, selector, &b)) return selector;
  if (format == nullptr) return 0;
  va_list args;
  va_start(args, format);
  int n = Format(context, selector, &b, format, args);
  va_end(args);
  return n < 0 ? 0 : n;
}

void OutCopyN(ConversionContext* context, WORD selector, const char* text, WORD n) {
  Buffer b;
  if (text == nullptr || selector == kSelectSide || !Resolve(context, selector, &b)) return;
  // The buffer's last byte stays a terminator.
  DWORD room = static_cast<DWORD>(b.start + b.capacity - *b.write) - 1;
  DWORD count = n < room ? n : room;
  if (count < n) NoteOverflow(context, n);
  std::strncpy(*b.write, text, count);
}

char* OutAppendLengthTo(ConversionContext* context, WORD selector, const char* text, DWORD n) {
  Buffer b;
  if (selector == kSelectSide || !Resolve(context, selector, &b)) return nullptr;
  if (text != nullptr) WriteAt(context, selector, &b, text, n);
  return *b.write;
}

char* OutAppendAtEnd(ConversionContext* context, WORD selector, const char* text) {
  // Write settles over what stands at the pointer before it appends.
  return OutAppend(context, selector, text);
}

char* OutResetOf(ConversionContext* context, WORD selector, DWORD n) {
  Buffer b;
  if (selector == kSelectSide || !Resolve(context, selector, &b)) return nullptr;
  *b.write = b.start;
  if (n >= 1 && n <= b.capacity) {
    std::memset(b.start, 0, n);
  } else {
    *b.start = '\0';
  }
  KeepLength(context, selector);
  return b.start;
}

void OutTruncate(ConversionContext* context, DWORD length) {
  Buffer b;
  if (!Resolve(context, kSelectOutput, &b)) return;
  Settle(b);
  if (length >= static_cast<DWORD>(*b.write - b.start)) return;
  *b.write = b.start + length;
  **b.write = '\0';
  KeepLength(context, kSelectOutput);
}

char* OutWritePosition(ConversionContext* context, WORD selector) {
  Buffer b;
  if (!Resolve(context, selector, &b)) return nullptr;
  return *b.write;
}

DWORD OutTextLength(ConversionContext* context) {
  Buffer b;
  if (!Resolve(context, kSelectOutput, &b)) return 0;
  const char* at = *b.write;
  if (*at != '\0') at += strnlen(at, static_cast<size_t>(b.start + b.capacity - at));
  return static_cast<DWORD>(at - b.start);
}

DWORD OutSettledLengthOf(ConversionContext* context) {
  Buffer b;
  if (!Resolve(context, kSelectOutput, &b)) return 0;
  Settle(b);
  KeepLength(context, kSelectOutput);
  return static_cast<DWORD>(*b.write - b.start);
}

void OutOpenTag(ConversionContext* context, const char* name, const char* attributes, const char* style,
                int selfClosing) {
  if (name == nullptr || *name == '\0') {
    Buffer b;
    if (Resolve(context, kSelectOutput, &b)) Settle(b);
    return;
  }
  bool hasAttributes = attributes != nullptr && *attributes != '\0';
  bool hasStyle = style != nullptr && *style != '\0';
  bool slash = selfClosing != 0 && context->Options.OutputLanguage != kLanguageHtml;
  OutPrintf(context, kSelectOutput, "<%s%s%s%s%s%s%s>", name, hasAttributes ? " " : "",
            hasAttributes ? attributes : "", hasStyle ? " style=\"" : "", hasStyle ? style : "",
            hasStyle ? "\"" : "", slash ? "/" : "");
}

void OutCloseTag(ConversionContext* context, const char* name) {
  if (name == nullptr || *name == '\0') return;
  OutPrintf(context, kSelectOutput, "</%s>", name);
}

int IsBlankRun(const char* text, WORD n) {
  if (text == nullptr) return n == 0 ? 1 : 0;
  for (WORD i = 0; i < n; ++i) {
    if (text[i] != ' ' && text[i] != '\t') return 0;
  }
  return 1;
}

int HtmlFontSizeForPoints(const ConversionContext* context, BYTE points) {
  const WORD* steps = context->Options.FontSizeSteps;
  for (int i = 0; i < kFontSizeSteps; ++i) {
    if (points <= steps[i]) return i + 1;
  }
  return 7;
}

char* OutFreeSpaceOf(ConversionContext* context, DWORD* room) {
  Buffer b;
  *room = 0;
  if (!Resolve(context, kSelectOutput, &b)) return nullptr;
  Settle(b);
  *room = Room(b);
  return *b.write;
}

void OutAdvanceOf(ConversionContext* context, DWORD n) {
  Buffer b;
  if (!Resolve(context, kSelectOutput, &b) || n > Room(b)) return;
  *b.write += n;
  **b.write = '\0';
  KeepLength(context, kSelectOutput);
}
