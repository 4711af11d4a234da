// The parser's heap allocator, its failure report and test hook, and the
// byte-string routines every part of the parser compares and copies with.
#include "htmlparse/parser_alloc.h"

#include "session/run_failures.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace parser_alloc_detail {
// Each allocation request asks the test hook first and then goes to the process heap; a null from
// either ends in the same report, which raises this thread's failure count, informs the engine and
// writes to stderr. The duplicating routines allocate the same way, so their failures are counted
// too. The comparisons stop at the first differing byte or a shared NUL, while the copying
// routines leave the room in the destination to the caller.
thread_local constinit std::uint32_t tFailures = 0;
}  // namespace parser_alloc_detail

namespace {

// Per thread: several routers' threads may parse at once.
thread_local std::uint32_t tFailSkip = 0;
thread_local std::uint32_t tFailCount = 0;

// The skip is used up before the count: with count 2 and skip 1, the first request succeeds, the
// next two fail, and later ones reach the heap again.
bool HookSaysFail() {
  if (tFailCount == 0) return false;
  if (tFailSkip > 0) {
    --tFailSkip;
    return false;
  }
  --tFailCount;
  return true;
}

void ReportOutOfMemory() {
  ++parser_alloc_detail::tFailures;
  // A parse cut short reads as a page with less in it: the program must
  // learn that memory ran out, as for the pool's blocks.
  NoteAllocationFailure();
  std::fprintf(stderr, "Fatal error: %s\n", "Out of memory!");
}

int Sign(int d) { return d < 0 ? -1 : d > 0 ? 1 : 0; }

}  // namespace

void* ParserAlloc(std::uint32_t size) {
  // malloc(0) may return null, which would be reported as lost memory, so an empty request takes
  // one byte.
  void* block = HookSaysFail() ? nullptr : std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) ReportOutOfMemory();
  return block;
}

void* ParserRealloc(void* block, std::uint32_t size) {
  // A size of 0 could make realloc free the block and return null, which callers would read as a
  // failure that left the old block valid.
  void* moved = HookSaysFail() ? nullptr : std::realloc(block, size == 0 ? 1 : size);
  if (moved == nullptr) ReportOutOfMemory();
  return moved;
}

void ParserFree(void* block) { std::free(block); }

char* ParserStrDup(const char* text) {
  if (text == nullptr) return nullptr;
  std::size_t length = std::strlen(text);
  auto* copy = static_cast<char*>(ParserAlloc(static_cast<std::uint32_t>(length + 1)));
  if (copy != nullptr) std::memcpy(copy, text, length + 1);
  return copy;
}

char* ParserStrNDup(const char* text, int n) {
  if (text == nullptr || n < 0) return nullptr;
  // The bounded length lets text lack a NUL within its first n bytes.
  std::size_t length = strnlen(text, static_cast<std::size_t>(n));
  auto* copy = static_cast<char*>(ParserAlloc(static_cast<std::uint32_t>(length + 1)));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

int ParserStrCmp(const char* a, const char* b) {
  for (;; ++a, ++b) {
    auto ca = static_cast<signed char>(*a);
    auto cb = static_cast<signed char>(*b);
    // Equal bytes end the loop only at NUL; "ab" against "abc" gives 0 - 99, hence -1.
    if (ca != cb || ca == 0) return Sign(ca - cb);
  }
}

int ParserStrNCmp(const char* a, const char* b, int n) {
  for (int i = 0; i < n; ++i) {
    auto ca = static_cast<signed char>(a[i]);
    auto cb = static_cast<signed char>(b[i]);
    if (ca != cb || ca == 0) return Sign(ca - cb);
  }
  return 0;
}

int ParserStrCaseCmp(const char* a, const char* b) {
  for (;; ++a, ++b) {
    int ca = CharToLower(static_cast<signed char>(*a));
    int cb = CharToLower(static_cast<signed char>(*b));
    if (ca != cb || ca == 0) return Sign(ca - cb);
  }
}

int ParserStrNCaseCmp(const char* a, const char* b, int n) {
  for (int i = 0; i < n; ++i) {
    int ca = CharToLower(static_cast<signed char>(a[i]));
    int cb = CharToLower(static_cast<signed char>(b[i]));
    if (ca != cb || ca == 0) return Sign(ca - cb);
  }
  return 0;
}

int ParserStrContainsNoCase(const char* text, const char* part) {
  if (text == nullptr || part == nullptr) return 0;
  int n = static_cast<int>(std::strlen(part));
  // Near the end of text the comparison stops at the NUL, so it never reads beyond it.
  for (; *text != '\0'; ++text)
    if (ParserStrNCaseCmp(text, part, n) == 0) return 1;
  // Reached with an empty part only when text is empty too; otherwise the loop has already
  // matched.
  return n == 0 ? 1 : 0;
}

std::uint32_t ParserStrLen(const char* text) {
  return text == nullptr ? 0 : static_cast<std::uint32_t>(std::strlen(text));
}

char* ParserStrCpy(char* dest, const char* src) { return std::strcpy(dest, src); }

char* ParserStrCat(char* dest, const char* src) { return std::strcat(dest, src); }

void ParserStrNCpy(char* dest, const char* src, int n) {
  if (dest == nullptr || src == nullptr) return;
  if (n < 0) {
    std::strcpy(dest, src);
    return;
  }
  // strncpy writes exactly n bytes and never reads past src's terminator.
  std::strncpy(dest, src, static_cast<std::size_t>(n));
}

void FailNextParserAllocations(std::uint32_t count, std::uint32_t skip) {
  tFailCount = count;
  tFailSkip = count == 0 ? 0 : skip;
}
