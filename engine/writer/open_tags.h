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

#include <cstdint>

struct ConversionContext;

constexpr WORD kMainStack = 0;
constexpr WORD kSecondStack = 1;

// Pushes tag with a value on the chosen stack; nothing when no node can be
// allocated (the tag is then no longer owed).
void PushCloseTagValue(ConversionContext* context, WORD selector, const char* tag, int value);
// Pushes tag with value 0 on the main stack.
void PushCloseTag(ConversionContext* context, const char* tag);

// The chosen stack's top node as a mark (see OpenTagMark).
OpenTagMark MarkOpenTags(const ConversionContext* context, WORD selector);
// Whether node (null: the bottom of a stack) is the node the mark names.
inline bool IsMarkedNode(const OpenTagNode* node, const OpenTagMark& mark) {
  return node == mark.Node && (node == nullptr || node->Serial == mark.Serial);
}
// Keeps a node popped off a stack for a later push.
void RecycleOpenTag(ConversionContext* context, OpenTagNode* node);

// 1 when tag is on the chosen stack (with topOnly, when it is the top), else 0.
int IsTagOpen(const ConversionContext* context, WORD selector, const char* tag, int topOnly);
// 1 when tag is met walking from the top before barrier1 or barrier2 (may
// be null), else 0.
int IsTagOpenWithin(const ConversionContext* context, WORD selector, const char* tag, const char* barrier1,
                    const char* barrier2);
// A tag searched for on a stack with its first four bytes as one word
// (zeros after the terminator), compared with a node's before its text.
// Inline so that the word of a literal tag is worked out when compiling.
struct OpenTagKey {
  const char* Tag;  // null: matches no node
  std::uint32_t Head;
};
// Byte i of a tag at its place in a key's word.
inline std::uint32_t TagHeadByte(const char* tag, int i) {
  return std::uint32_t{static_cast<unsigned char>(tag[i])} << (8 * i);
}
// The tag's key; written out byte by byte so that a literal's folds.
inline OpenTagKey KeyOfTag(const char* tag) {
  if (tag == nullptr || tag[0] == '\0') return {tag, 0};
  if (tag[1] == '\0') return {tag, TagHeadByte(tag, 0)};
  if (tag[2] == '\0') return {tag, TagHeadByte(tag, 0) | TagHeadByte(tag, 1)};
  if (tag[3] == '\0') return {tag, TagHeadByte(tag, 0) | TagHeadByte(tag, 1) | TagHeadByte(tag, 2)};
  return {tag, TagHeadByte(tag, 0) | TagHeadByte(tag, 1) | TagHeadByte(tag, 2) | TagHeadByte(tag, 3)};
}

// IsTagOpenBefore's search: keys[0] the tag, keys[1..3] the barriers.
int IsKeyOpenBefore(const ConversionContext* context, const OpenTagKey (&keys)[4]);
// The same on the main stack with up to three barriers (each may be null).
inline int IsTagOpenBefore(const ConversionContext* context, const char* tag, const char* barrier1,
                           const char* barrier2, const char* barrier3) {
  if (context == nullptr || tag == nullptr) return 0;
  const OpenTagKey keys[4] = {KeyOfTag(tag), KeyOfTag(barrier1), KeyOfTag(barrier2), KeyOfTag(barrier3)};
  return IsKeyOpenBefore(context, keys);
}
// The value of tag on the main stack: with topOnly, the top node's when it
// is tag; else the first non-zero value of a node that is tag. 0 otherwise.
int FindOpenTagValue(const ConversionContext* context, const char* tag, int topOnly);

// 1 when a nested rendering that stops at stopSignature ends at a record of
// signature: the same signature, or a version-4 hotspot (0xFFAD) ended by
// its end record (174).
int IsMatchingEnd(WORD stopSignature, WORD signature);

// Pops through tag (through everything when tag is not on the stack, e.g.
// "*"; one pop when tag is null), writing each popped tag when write is
// set. mustExist: refuse (0) when tag is not on the stack. stopBefore: stop
// under tag instead of popping it. tableGuard, listGuard: refuse to close
// a cell, row, list or block that is not inside (or is behind) the table
// structure the stack says. 1 when something was popped, else 0.
int CloseTagsThrough(ConversionContext* context, WORD selector, const char* tag, int write, int mustExist,
                     int stopBefore, int tableGuard, int listGuard);
// The same; with write set and a destination, the tags are appended to the
// text at destination (capacity bytes, terminator included; a tag that does
// not fit is left out and OverflowStatus set) with no line ends.
int CloseTagsThroughInto(ConversionContext* context, WORD selector, const char* tag, int write, int mustExist,
                         char* destination, DWORD capacity, int stopBefore, int tableGuard, int listGuard);

// Pops every node of a stack (or of the free list) without writing, and
// frees them.
void DiscardOpenTags(OpenTagNode** stack);
