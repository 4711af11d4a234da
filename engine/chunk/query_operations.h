// The record queries of the operation pass: navigation's neighbours that
// test, read, count, digest and rewrite plain text, and the render span.
// Their findings go to the session's result places:
//
//   op    method                         result place
//   2304  ContainsSomething              found counter (1 at the first hit)
//   2305  ContainsText                   found counter
//   2644  ComplexText                    found counter
//   2647  OnlyAttachments                found counter
//   9     GetText, Text                  result buffer and length
//   10    SetText                        the chunk's text (a rewriting pass)
//   77    GetRichTextStat (sub-code 1-4) found-first slot
//   80    TextMD5                        result buffer, 32 hex digits
//   81    RichTextMD5                    result buffer, 32 hex digits
//   82    TextLen                        found-first slot
//   83    Bytes, RichTextLen             found-first slot
//   2419  render span                    pass render start, chunk render end
//
// The caller clears a place before the pass; a place no record fills reads
// as empty text or 0.
#pragma once

#include "nnotes/global.h"

struct ChunkPassContext;

constexpr WORD kOpGetText = 9;
constexpr WORD kOpSetText = 10;
constexpr WORD kOpRichTextStat = 77;
constexpr WORD kOpTextMd5 = 80;
constexpr WORD kOpRichTextMd5 = 81;
constexpr WORD kOpTextLength = 82;
constexpr WORD kOpRichTextLength = 83;
constexpr WORD kOpContainsSomething = 2304;
constexpr WORD kOpContainsText = 2305;
constexpr WORD kOpRender = 2419;
constexpr WORD kOpComplexText = 2644;
constexpr WORD kOpOnlyAttachments = 2647;

// Statistics of op 77, by sub-code.
constexpr DWORD kStatBytesOfText = 1;
constexpr DWORD kStatChars = 2;
constexpr DWORD kStatWords = 3;
constexpr DWORD kStatForbiddenContent = 4;  // counted by no record: reads 0

// GetText's cap on a collected result (all texts and separators).
constexpr DWORD kGetTextCap = 65340;

bool IsQueryOperation(WORD op);

// Before the walk, for every pass: clears the session's colour of new text,
// parses the font of new text (ops 10 and 2361), sets up the MD5 context
// (ops 80, 81; 263 without memory) and the remembered font of op 2644.
STATUS PrepareQueryPass(ChunkPassContext* context);

// After the walk: ops 80 and 81 write the digest into the session's result
// buffer when the walk succeeded; the MD5 context is freed on every path.
// Returns the pass status.
STATUS FinishQueryPass(ChunkPassContext* context, STATUS status);

// The record step of a rendering: the first matched record starts the
// render span, every matched record (the one at the cursor) moves its end.
STATUS MarkRenderSpan(ChunkPassContext* context);
// The record step of a query for the record at the cursor. 546 ends the
// walk early (a content test's hit; a success).
STATUS ApplyQueryOperation(const BYTE* data, WORD signature, DWORD length, ChunkPassContext* context);
