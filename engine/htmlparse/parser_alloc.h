// The HTML parser's own allocator and byte-string routines.
//
// The parser takes its memory from the process heap, never from the session
// pool, so that every block one of its records holds is given back by
// ParserFree. A failed allocation writes "Fatal error: Out of memory!" to
// the standard error stream and returns null; it frees nothing that a parse
// may still be using, and never ends the process. Callers see the null, the
// lexer notices the failure through ParserAllocationFailures(), and the
// program through the engine's count of failed allocations
// (AllocationFailures).
//
// Texts are NUL-terminated single-byte texts; case folding touches only the
// ASCII letters 'A' to 'Z'.
#pragma once

#include <cstdint>

#include <strings.h>

void* ParserAlloc(std::uint32_t size);
// Resizes block (a new block when it is null); null on failure, the old
// block then left as it was.
void* ParserRealloc(void* block, std::uint32_t size);
// Frees a block of the parser allocator; null is ignored.
void ParserFree(void* block);
// Heap copy of text; null for null or on failure.
char* ParserStrDup(const char* text);
// Copy of at most n bytes of text, stopping after a NUL, always terminated;
// null when text is null, n is negative, or on failure.
char* ParserStrNDup(const char* text, int n);

// Byte comparisons with the bytes taken as signed values (0x80 and above
// sort before the ASCII letters); -1, 0 or 1.
int ParserStrCmp(const char* a, const char* b);
int ParserStrNCmp(const char* a, const char* b, int n);
// The same after lower-casing 'A' to 'Z'.
int ParserStrCaseCmp(const char* a, const char* b);
// Names equal without regard to ASCII case; the first letters are compared
// before the call, as most names that differ differ there.
inline bool ParserSameName(const char* a, const char* b) {
  return ((a[0] ^ b[0]) & ~0x20) == 0 && strcasecmp(a, b) == 0;
}
int ParserStrNCaseCmp(const char* a, const char* b, int n);
// 1 when part occurs in text ignoring the case of ASCII letters.
int ParserStrContainsNoCase(const char* text, const char* part);

std::uint32_t ParserStrLen(const char* text);
// Copies src with its NUL into dest and returns dest.
char* ParserStrCpy(char* dest, const char* src);
// Appends src to dest and returns dest.
char* ParserStrCat(char* dest, const char* src);
// Nothing when either is null; n < 0 copies the whole text with its NUL;
// else exactly n bytes are copied and no terminator is added.
void ParserStrNCpy(char* dest, const char* src, int n);

// 'A'-'Z' to 'a'-'z'; every other value unchanged.
inline int CharToLower(int c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

namespace parser_alloc_detail {
extern thread_local constinit std::uint32_t tFailures;
}  // namespace parser_alloc_detail

// Failed allocations of the calling thread so far; the lexer compares it
// with the value it saw at creation to stop a parse that lost memory (the
// lexer asks for every character, hence inline).
inline std::uint32_t ParserAllocationFailures() { return parser_alloc_detail::tFailures; }

// Test hook for the calling thread: after `skip` further allocations
// succeed, the next `count` fail (0 turns it off).
void FailNextParserAllocations(std::uint32_t count, std::uint32_t skip = 0);
