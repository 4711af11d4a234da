// The open-tag stacks (see open_tags.h).
#include "writer/open_tags.h"

#include "session/conversion_context.h"
#include "writer/output_buffer.h"

#include "nnotes/status.h"
#include "records/signatures.h"

#include <strings.h>

#include <cstring>
#include <new>

using namespace cdsig;

namespace {

constexpr const char* kBlockClosers[] = {"</table>", "</tr>", "</body>", "</ul>", "</ol>", "</div>", "</p>"};
constexpr char kCrLf[] = "\r\n";

OpenTagNode* const& Head(const ConversionContext* context, WORD selector) {
  return selector == kMainStack ? context->Writer.MainStack : context->Writer.SecondStack;
}

OpenTagNode*& Head(ConversionContext* context, WORD selector) {
  return selector == kMainStack ? context->Writer.MainStack : context->Writer.SecondStack;
}

// The closers are short and mostly differ in their third character: compared
// here rather than through a call per node.
bool Is(const OpenTagNode* node, const char* tag) {
  if (tag == nullptr) return false;
  for (const char* a = node->Tag;; ++a, ++tag) {
    if (*a != *tag) return false;
    if (*a == '\0') return true;
  }
}

// The key word of a node's tag (zero-filled to its end), as KeyOfTag
// forms it.
std::uint32_t HeadOf(const OpenTagNode* node) {
  const char* t = node->Tag;
  return TagHeadByte(t, 0) | TagHeadByte(t, 1) | TagHeadByte(t, 2) | TagHeadByte(t, 3);
}

bool Matches(const OpenTagNode* node, std::uint32_t head, const OpenTagKey& key) {
  return head == key.Head && Is(node, key.Tag);
}

// A closer of the guards' lists: "</", letters, ">", with its length.
struct Closer {
  const char* text;
  std::size_t length;
  template <std::size_t N>
  constexpr Closer(const char (&literal)[N]) : text(literal), length(N - 1) {}
  constexpr Closer(const char* t, std::size_t n) : text(t), length(n) {}
};

// Whether a node's tag equals a closer without regard to case. A text does
// only with the closer's length and its "</" and ">" in place (no byte
// folds to those or to the terminator), which a node's tag, zero-filled to
// its end, shows without a count.
bool NodeIsNoCase(const OpenTagNode* node, const Closer& b) {
  const char* a = node->Tag;
  return a[b.length] == '\0' && a[b.length - 1] == '>' && a[0] == '<' && a[1] == '/' && strcasecmp(a, b.text) == 0;
}

// The closer of the list tag equals without regard to case; null when none
// does (or tag is null). Only closers of tag's length are compared.
template <std::size_t N>
const Closer* OneOf(const char* tag, const Closer (&list)[N]) {
  if (tag == nullptr) return nullptr;
  const std::size_t length = std::strlen(tag);
  for (const Closer& t : list) {
    if (t.length == length && strcasecmp(tag, t.text) == 0) return &t;
  }
  return nullptr;
}

template <std::size_t N>
bool NodeIsOneOf(const OpenTagNode* node, const Closer (&list)[N]) {
  for (const Closer& t : list) {
    if (NodeIsNoCase(node, t)) return true;
  }
  return false;
}

template <std::size_t N>
bool IsExactlyOneOf(const char* tag, const char* const (&list)[N]) {
  for (const char* t : list) {
    if (std::strcmp(tag, t) == 0) return true;
  }
  return false;
}

bool Contains(const OpenTagNode* top, const char* tag) {
  for (const OpenTagNode* n = top; n != nullptr; n = n->Next) {
    if (Is(n, tag)) return true;
  }
  return false;
}

template <std::size_t N>
bool ContainsAnyNoCase(const OpenTagNode* top, const Closer (&list)[N]) {
  for (const OpenTagNode* n = top; n != nullptr; n = n->Next) {
    if (NodeIsOneOf(n, list)) return true;
  }
  return false;
}

constexpr Closer kTableClosers[] = {"</td>", "</th>", "</tr>", "</table>"};

// A cell, row or block is closed only inside the table structure it
// belongs to.
bool TableGuardPasses(const OpenTagNode* top, const char* tag) {
  static constexpr Closer kRowOrTable[] = {"</tr>", "</table>"};
  static constexpr Closer kTable[] = {"</table>"};
  static constexpr Closer kCells[] = {"</td>", "</th>"};
  static constexpr Closer kRow[] = {"</tr>"};
  static constexpr Closer kBlocks[] = {"</li>", "</div>", "</p>"};
  if (OneOf(tag, kCells) != nullptr) return ContainsAnyNoCase(top, kRowOrTable);
  if (OneOf(tag, kRow) != nullptr) return ContainsAnyNoCase(top, kTable);
  if (OneOf(tag, kBlocks) != nullptr) return ContainsAnyNoCase(top, kTableClosers);
  return true;
}

// A list or block is not closed from inside a table cell opened within it.
bool ListGuardPasses(const OpenTagNode* top, const char* tag) {
  static constexpr Closer kListTags[] = {"</li>", "</ul>", "</ol>", "</div>", "</p>"};
  const Closer* closer = OneOf(tag, kListTags);
  if (closer == nullptr) return true;
  // tag equals closer but for case, so it has the closer's length.
  const Closer asked(tag, closer->length);
  for (const OpenTagNode* n = top; n != nullptr; n = n->Next) {
    if (NodeIsNoCase(n, asked)) return true;
    if (NodeIsOneOf(n, kTableClosers)) return false;
  }
  return true;
}

void AppendInto(ConversionContext* context, char* destination, DWORD capacity, const char* tag) {
  std::size_t used = strnlen(destination, capacity);
  std::size_t n = std::strlen(tag);
  if (used >= capacity || capacity - used <= n) {
    context->Writer.OverflowStatus = nnstatus::kNoMemory;
    return;
  }
  std::memcpy(destination + used, tag, n + 1);
}

void WritePopped(ConversionContext* context, WORD selector, const char* tag, char* destination,
                 DWORD capacity) {
  if (destination != nullptr) {
    AppendInto(context, destination, capacity, tag);
    return;
  }
  DWORD n = static_cast<DWORD>(std::strlen(tag));
  const ConversionOptions& o = context->Options;
  bool lineEnds = (o.MainFlags & (kMainCrLfLineEnds | kMainLfLineEnds)) != 0 && IsExactlyOneOf(tag, kBlockClosers);
  if (selector == kMainStack) {
    OutWrite(context, kSelectOutput, tag, n);
    if (lineEnds) OutWrite(context, kSelectOutput, kCrLf, 2);
    return;
  }
  SideWrite(context, tag, n);
  if (lineEnds && (o.EncodingFlags & kEncodeQuotedPrintable) == 0) SideWrite(context, kCrLf, 2);
}

OpenTagNode* Pop(OpenTagNode*& head) {
  OpenTagNode* node = head;
  head = node->Next;
  return node;
}

} // namespace

void PushCloseTagValue(ConversionContext* context, WORD selector, const char* tag, int value) {
  if (context == nullptr || tag == nullptr) return;
  WriterState& w = context->Writer;
  OpenTagNode* node = w.FreeTags;
  if (node != nullptr) {
    w.FreeTags = node->Next;
  } else {
    node = new (std::nothrow) OpenTagNode;
    if (node == nullptr) return;
  }
  // The tag is zero-filled to its end: its copy stays terminated and padded.
  std::memset(node->Tag, 0, sizeof node->Tag);
  std::memcpy(node->Tag, tag, strnlen(tag, kOpenTagSize - 1));
  node->Value = static_cast<SWORD>(value);
  node->Serial = ++w.TagPushes;
  OpenTagNode*& head = Head(context, selector);
  node->Next = head;
  head = node;
}

OpenTagMark MarkOpenTags(const ConversionContext* context, WORD selector) {
  const OpenTagNode* top = context != nullptr ? Head(context, selector) : nullptr;
  return {top, top != nullptr ? top->Serial : 0};
}

void RecycleOpenTag(ConversionContext* context, OpenTagNode* node) {
  if (node == nullptr) return;
  node->Next = context->Writer.FreeTags;
  context->Writer.FreeTags = node;
}

void PushCloseTag(ConversionContext* context, const char* tag) { PushCloseTagValue(context, kMainStack, tag, 0); }

int IsTagOpen(const ConversionContext* context, WORD selector, const char* tag, int topOnly) {
  if (context == nullptr || tag == nullptr) return 0;
  const OpenTagNode* top = Head(context, selector);
  if (top == nullptr) return 0;
  if (topOnly) return Is(top, tag) ? 1 : 0;
  return Contains(top, tag) ? 1 : 0;
}

int IsTagOpenWithin(const ConversionContext* context, WORD selector, const char* tag, const char* barrier1,
                    const char* barrier2) {
  if (context == nullptr || tag == nullptr) return 0;
  for (const OpenTagNode* n = Head(context, selector); n != nullptr; n = n->Next) {
    if (Is(n, tag)) return 1;
    if (Is(n, barrier1) || Is(n, barrier2)) return 0;
  }
  return 0;
}

int IsKeyOpenBefore(const ConversionContext* context, const OpenTagKey (&keys)[4]) {
  for (const OpenTagNode* n = context->Writer.MainStack; n != nullptr; n = n->Next) {
    const std::uint32_t head = HeadOf(n);
    if (Matches(n, head, keys[0])) return 1;
    if (Matches(n, head, keys[1]) || Matches(n, head, keys[2]) || Matches(n, head, keys[3])) return 0;
  }
  return 0;
}

int FindOpenTagValue(const ConversionContext* context, const char* tag, int topOnly) {
  if (context == nullptr || tag == nullptr) return 0;
  const OpenTagNode* top = context->Writer.MainStack;
  if (topOnly) return top != nullptr && Is(top, tag) ? top->Value : 0;
  for (const OpenTagNode* n = top; n != nullptr; n = n->Next) {
    if (Is(n, tag) && n->Value != 0) return n->Value;
  }
  return 0;
}

int IsMatchingEnd(WORD stopSignature, WORD signature) {
  if (stopSignature == signature) return 1;
  return stopSignature == kV4HotspotBegin && signature == kV4HotspotEnd ? 1 : 0;
}

int CloseTagsThroughInto(ConversionContext* context, WORD selector, const char* tag, int write, int mustExist,
                         char* destination, DWORD capacity, int stopBefore, int tableGuard, int listGuard) {
  if (context == nullptr) return 0;
  OpenTagNode*& head = Head(context, selector);
  if (head == nullptr) return 0;
  if (mustExist && !Contains(head, tag)) return 0;
  if (tableGuard && !TableGuardPasses(head, tag)) return 0;
  if (listGuard && !ListGuardPasses(head, tag)) return 0;
  bool popped = false;
  while (head != nullptr) {
    if (stopBefore && Is(head, tag)) return popped ? 1 : 0;
    OpenTagNode* node = Pop(head);
    popped = true;
    if (write) WritePopped(context, selector, node->Tag, destination, capacity);
    bool through = tag == nullptr || Is(node, tag);
    RecycleOpenTag(context, node);
    if (through) return 1;
  }
  return 1;
}

int CloseTagsThrough(ConversionContext* context, WORD selector, const char* tag, int write, int mustExist,
                     int stopBefore, int tableGuard, int listGuard) {
  return CloseTagsThroughInto(context, selector, tag, write, mustExist, nullptr, 0, stopBefore, tableGuard,
                              listGuard);
}

void DiscardOpenTags(OpenTagNode** stack) {
  if (stack == nullptr) return;
  while (*stack != nullptr) delete Pop(*stack);
}
