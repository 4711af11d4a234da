// The open-tag stacks: for every element a writer opens, the closing tag it
// still owes. One place balances the output: writers push closing tags and
// later close through one of them, which pops and writes every tag above it
// in order.
//
// A ConversionContext holds two stacks (WriterState): the main stack
// (selector 0), whose closing tags go to the output buffer, and the second
// stack (any other selector), whose go to the side buffer. Tags are kept to
// 19 characters and compared exactly, case included; the table and list
// guards of the close compare without regard to case.
#pragma once

#include "nnotes/global.h"
#include "session/writer_state.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

struct ConversionContext;

constexpr WORD kMainStack = 0;
constexpr WORD kSecondStack = 1;

// A tag as a node keeps it: its text zero-filled to kOpenTagSize bytes, so
// that one compare of the whole array (a few words) tells whether two texts
// are equal. Made inline where a tag is named, so that a literal's bytes
// are worked out when compiling.
struct alignas(8) OpenTagText {
  char Bytes[kOpenTagSize];
};
// The text a search compares: a tag of kOpenTagSize characters or more
// keeps a non-zero last byte, which no node has (a node keeps at most
// kOpenTagSize - 1 characters), and a null tag gets one too: neither
// matches a node.
inline OpenTagText SearchTagText(const char* tag) {
  OpenTagText t{};
  if (tag == nullptr) {
    t.Bytes[kOpenTagSize - 1] = 1;
    return t;
  }
  const std::size_t n = std::strlen(tag);
  std::memcpy(t.Bytes, tag, n < sizeof t.Bytes ? n : sizeof t.Bytes);
  return t;
}

// One of 32 bits picked by a tag's first eight bytes. A node keeps the
// bits of its tag and of all tags under it (nodes under one never change
// while it is on the stack), so a search whose bit a node lacks knows at
// once that the tag is neither there nor below.
inline DWORD TagBit(const OpenTagText& text) {
  std::uint64_t word;
  std::memcpy(&word, text.Bytes, sizeof word);
  return DWORD{1} << ((word * 0x9E3779B97F4A7C15u) >> 59);
}

// Pushes a tag's text (length characters, below kOpenTagSize) with a value
// on the chosen stack; nothing when no node can be allocated (the tag is
// then no longer owed).
void PushOpenTagText(ConversionContext* context, WORD selector, const OpenTagText& text, BYTE length, int value);
// Pushes tag, cut to kOpenTagSize - 1 characters, with a value on the
// chosen stack.
inline void PushCloseTagValue(ConversionContext* context, WORD selector, const char* tag, int value) {
  if (context == nullptr || tag == nullptr) return;
  std::size_t n = std::strlen(tag);
  if (n > kOpenTagSize - 1) n = kOpenTagSize - 1;
  OpenTagText text{};
  std::memcpy(text.Bytes, tag, n);
  PushOpenTagText(context, selector, text, static_cast<BYTE>(n), value);
}
// Pushes tag with value 0 on the main stack.
inline void PushCloseTag(ConversionContext* context, const char* tag) {
  PushCloseTagValue(context, kMainStack, tag, 0);
}

// The chosen stack's top node as a mark (see OpenTagMark).
OpenTagMark MarkOpenTags(const ConversionContext* context, WORD selector);
// Whether node (null: the bottom of a stack) is the node the mark names.
inline bool IsMarkedNode(const OpenTagNode* node, const OpenTagMark& mark) {
  return node == mark.Node && (node == nullptr || node->Serial == mark.Serial);
}
// Keeps a node popped off a stack for a later push.
void RecycleOpenTag(ConversionContext* context, OpenTagNode* node);

// IsTagOpen with the tag's text.
int IsTagTextOpen(const ConversionContext* context, WORD selector, const OpenTagText& tag, int topOnly);
// 1 when tag is on the chosen stack (with topOnly, when it is the top), else 0.
inline int IsTagOpen(const ConversionContext* context, WORD selector, const char* tag, int topOnly) {
  if (context == nullptr || tag == nullptr) return 0;
  return IsTagTextOpen(context, selector, SearchTagText(tag), topOnly);
}
// 1 when tag is met walking from the top before barrier1 or barrier2 (may
// be null), else 0.
int IsTagOpenWithin(const ConversionContext* context, WORD selector, const char* tag, const char* barrier1,
                    const char* barrier2);
// IsTagOpenBefore's search: texts[0] the tag, texts[1..3] the barriers.
int IsTagTextOpenBefore(const ConversionContext* context, const OpenTagText (&texts)[4]);
// 1 when tag is met walking the main stack from the top before any of up
// to three barriers (each may be null), else 0.
inline int IsTagOpenBefore(const ConversionContext* context, const char* tag, const char* barrier1,
                           const char* barrier2, const char* barrier3) {
  if (context == nullptr || tag == nullptr) return 0;
  const OpenTagText texts[4] = {SearchTagText(tag), SearchTagText(barrier1), SearchTagText(barrier2),
                                SearchTagText(barrier3)};
  return IsTagTextOpenBefore(context, texts);
}
// FindOpenTagValue with the tag's text.
int FindOpenTagTextValue(const ConversionContext* context, const OpenTagText& tag, int topOnly);
// The value of tag on the main stack: with topOnly, the top node's when it
// is tag; else the first non-zero value of a node that is tag. 0 otherwise.
inline int FindOpenTagValue(const ConversionContext* context, const char* tag, int topOnly) {
  if (context == nullptr || tag == nullptr) return 0;
  return FindOpenTagTextValue(context, SearchTagText(tag), topOnly);
}

// 1 when a nested rendering that stops at stopSignature ends at a record of
// signature: the same signature, or a version-4 hotspot (0xFFAD) ended by
// its end record (174).
int IsMatchingEnd(WORD stopSignature, WORD signature);

// CloseTagsThroughInto with the tag's text; a null text pops one node.
int CloseTagTextThrough(ConversionContext* context, WORD selector, const OpenTagText* tag, int write, int mustExist,
                        char* destination, DWORD capacity, int stopBefore, int tableGuard, int listGuard);
// Pops through tag (through everything when tag is not on the stack, e.g.
// "*"; one pop when tag is null), writing each popped tag when write is
// set. mustExist: refuse (0) when tag is not on the stack. stopBefore: stop
// under tag instead of popping it. tableGuard, listGuard: refuse to close
// a cell, row, list or block that is not inside (or is behind) the table
// structure the stack says. 1 when something was popped, else 0.
inline int CloseTagsThrough(ConversionContext* context, WORD selector, const char* tag, int write, int mustExist,
                            int stopBefore, int tableGuard, int listGuard) {
  if (tag == nullptr) {
    return CloseTagTextThrough(context, selector, nullptr, write, mustExist, nullptr, 0, stopBefore, tableGuard,
                               listGuard);
  }
  const OpenTagText text = SearchTagText(tag);
  return CloseTagTextThrough(context, selector, &text, write, mustExist, nullptr, 0, stopBefore, tableGuard,
                             listGuard);
}
// The same; with write set and a destination, the tags are appended to the
// text at destination (capacity bytes, terminator included; a tag that does
// not fit is left out and OverflowStatus set) with no line ends.
inline int CloseTagsThroughInto(ConversionContext* context, WORD selector, const char* tag, int write,
                                int mustExist, char* destination, DWORD capacity, int stopBefore, int tableGuard,
                                int listGuard) {
  if (tag == nullptr) {
    return CloseTagTextThrough(context, selector, nullptr, write, mustExist, destination, capacity, stopBefore,
                               tableGuard, listGuard);
  }
  const OpenTagText text = SearchTagText(tag);
  return CloseTagTextThrough(context, selector, &text, write, mustExist, destination, capacity, stopBefore,
                             tableGuard, listGuard);
}

// Pops every node of a stack (or of the free list) without writing, and
// frees them.
void DiscardOpenTags(OpenTagNode** stack);
