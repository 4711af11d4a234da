// The open-tag stacks (see open_tags.h).
#include "writer/open_tags.h"

#include "session/conversion_context.h"
#include "writer/output_buffer.h"

#include "nnotes/status.h"
#include "records/signatures.h"

#include <bit>
#include <cstdint>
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

// The first eight bytes of a tag as one word: most tags differ there, so
// a search compares them first (the searched text's word is loaded once).
std::uint64_t HeadWord(const char* tag) {
  std::uint64_t word;
  std::memcpy(&word, tag, sizeof word);
  return word;
}

// Node tags are zero-filled to their end, as searched texts are: equal
// exactly when their arrays are.
bool Is(const OpenTagNode* node, const OpenTagText& text) {
  return HeadWord(node->Tag) == HeadWord(text.Bytes) &&
         std::memcmp(node->Tag + sizeof(std::uint64_t), text.Bytes + sizeof(std::uint64_t),
                     kOpenTagSize - sizeof(std::uint64_t)) == 0;
}

// A tag's first eight bytes as HeadWord gives them, ASCII letters folded
// to lower case (as strcasecmp folds them in the C locale): eight bytes at
// once, each byte's high bit telling whether it lies in 'A'..'Z'.
std::uint64_t FoldedHeadWord(const char* tag) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  const std::uint64_t w = HeadWord(tag);
  const std::uint64_t low = w & (0x7F * kOnes);  // adding below carries into no other byte
  const std::uint64_t fromA = low + (0x80 - 'A') * kOnes;
  const std::uint64_t pastZ = low + (0x7F - 'Z') * kOnes;
  const std::uint64_t upper = fromA & ~pastZ & ~w & (0x80 * kOnes);
  return w | (upper >> 2);  // 0x80 >> 2: the case bit
}

// A closer of the guards' lists: "</", lower-case letters, ">", at most
// eight characters, as the word HeadWord reads from its bytes, zero-filled.
// A tag (zero-filled to its end) equals it without regard to case when its
// folded head word is this word and, for a closer of eight characters, its
// ninth byte ends it; a shorter closer's zero bytes end the tag themselves.
struct Closer {
  std::uint64_t word;
  bool full;  // eight characters
  template <std::size_t N>
  constexpr Closer(const char (&literal)[N]) : word(0), full(N - 1 == sizeof(std::uint64_t)) {
    static_assert(N - 1 <= sizeof(std::uint64_t));
    for (std::size_t i = 0; i + 1 < N; ++i) word |= std::uint64_t{static_cast<unsigned char>(literal[i])} << (8 * i);
  }
};
static_assert(std::endian::native == std::endian::little, "closer words are built in the order HeadWord reads");

bool SameNoCase(std::uint64_t folded, const char* tag, const Closer& b) {
  return folded == b.word && (!b.full || tag[sizeof(std::uint64_t)] == '\0');
}

// The closer of the list the tag's text equals without regard to case; null
// when none does.
template <std::size_t N>
const Closer* OneOf(const OpenTagText& tag, const Closer (&list)[N]) {
  const std::uint64_t folded = FoldedHeadWord(tag.Bytes);
  for (const Closer& t : list) {
    if (SameNoCase(folded, tag.Bytes, t)) return &t;
  }
  return nullptr;
}

template <std::size_t N>
bool NodeIsOneOf(const OpenTagNode* node, std::uint64_t folded, const Closer (&list)[N]) {
  for (const Closer& t : list) {
    if (SameNoCase(folded, node->Tag, t)) return true;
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

bool Contains(const OpenTagNode* top, const OpenTagText& key) {
  const DWORD bit = TagBit(key);
  for (const OpenTagNode* n = top; n != nullptr && (n->Below & bit) != 0; n = n->Next) {
    if (Is(n, key)) return true;
  }
  return false;
}

template <std::size_t N>
bool ContainsAnyNoCase(const OpenTagNode* top, const Closer (&list)[N]) {
  for (const OpenTagNode* n = top; n != nullptr; n = n->Next) {
    if (NodeIsOneOf(n, FoldedHeadWord(n->Tag), list)) return true;
  }
  return false;
}

constexpr Closer kTableClosers[] = {"</td>", "</th>", "</tr>", "</table>"};

// A cell, row or block is closed only inside the table structure it
// belongs to.
bool TableGuardPasses(const OpenTagNode* top, const OpenTagText& tag) {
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
bool ListGuardPasses(const OpenTagNode* top, const OpenTagText& tag) {
  static constexpr Closer kListTags[] = {"</li>", "</ul>", "</ol>", "</div>", "</p>"};
  const Closer* closer = OneOf(tag, kListTags);
  if (closer == nullptr) return true;
  // tag equals closer but for case: a node equals one as it equals the other.
  for (const OpenTagNode* n = top; n != nullptr; n = n->Next) {
    const std::uint64_t folded = FoldedHeadWord(n->Tag);
    if (SameNoCase(folded, n->Tag, *closer)) return true;
    if (NodeIsOneOf(n, folded, kTableClosers)) return false;
  }
  return true;
}

void AppendInto(ConversionContext* context, char* destination, DWORD capacity, const char* tag, std::size_t n) {
  std::size_t used = strnlen(destination, capacity);
  if (used >= capacity || capacity - used <= n) {
    context->Writer.OverflowStatus = nnstatus::kNoMemory;
    return;
  }
  std::memcpy(destination + used, tag, n + 1);
}

void WritePopped(ConversionContext* context, WORD selector, const OpenTagNode* node, char* destination,
                 DWORD capacity) {
  const char* tag = node->Tag;
  if (destination != nullptr) {
    AppendInto(context, destination, capacity, tag, node->Length);
    return;
  }
  const DWORD n = node->Length;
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

// RecycleOpenTag, inline where the close pops.
void Recycle(ConversionContext* context, OpenTagNode* node) {
  node->Next = context->Writer.FreeTags;
  context->Writer.FreeTags = node;
}

OpenTagNode* Pop(OpenTagNode*& head) {
  OpenTagNode* node = head;
  head = node->Next;
  return node;
}

} // namespace

void PushOpenTagText(ConversionContext* context, WORD selector, const OpenTagText& text, BYTE length, int value) {
  WriterState& w = context->Writer;
  OpenTagNode* node = w.FreeTags;
  if (node != nullptr) {
    w.FreeTags = node->Next;
  } else {
    node = new (std::nothrow) OpenTagNode;
    if (node == nullptr) return;
  }
  // The tag is zero-filled to its end: its copy stays terminated and padded.
  std::memcpy(node->Tag, text.Bytes, sizeof node->Tag);
  node->Length = length;
  node->Value = static_cast<SWORD>(value);
  node->Serial = ++w.TagPushes;
  OpenTagNode*& head = Head(context, selector);
  node->Below = TagBit(text) | (head != nullptr ? head->Below : 0);
  node->Next = head;
  head = node;
}

OpenTagMark MarkOpenTags(const ConversionContext* context, WORD selector) {
  const OpenTagNode* top = context != nullptr ? Head(context, selector) : nullptr;
  return {top, top != nullptr ? top->Serial : 0};
}

void RecycleOpenTag(ConversionContext* context, OpenTagNode* node) {
  if (node != nullptr) Recycle(context, node);
}

int IsTagTextOpen(const ConversionContext* context, WORD selector, const OpenTagText& tag, int topOnly) {
  const OpenTagNode* top = Head(context, selector);
  if (top == nullptr) return 0;
  if (topOnly) return Is(top, tag) ? 1 : 0;
  return Contains(top, tag) ? 1 : 0;
}

int IsTagOpenWithin(const ConversionContext* context, WORD selector, const char* tag, const char* barrier1,
                    const char* barrier2) {
  if (context == nullptr || tag == nullptr) return 0;
  const OpenTagText text = SearchTagText(tag), first = SearchTagText(barrier1), second = SearchTagText(barrier2);
  const DWORD bit = TagBit(text);
  for (const OpenTagNode* n = Head(context, selector); n != nullptr && (n->Below & bit) != 0; n = n->Next) {
    if (Is(n, text)) return 1;
    if (Is(n, first) || Is(n, second)) return 0;
  }
  return 0;
}

int IsTagTextOpenBefore(const ConversionContext* context, const OpenTagText (&texts)[4]) {
  const DWORD bit = TagBit(texts[0]);
  for (const OpenTagNode* n = context->Writer.MainStack; n != nullptr && (n->Below & bit) != 0; n = n->Next) {
    if (Is(n, texts[0])) return 1;
    if (Is(n, texts[1]) || Is(n, texts[2]) || Is(n, texts[3])) return 0;
  }
  return 0;
}

int FindOpenTagTextValue(const ConversionContext* context, const OpenTagText& tag, int topOnly) {
  const OpenTagNode* top = context->Writer.MainStack;
  if (topOnly) return top != nullptr && Is(top, tag) ? top->Value : 0;
  const DWORD bit = TagBit(tag);
  for (const OpenTagNode* n = top; n != nullptr && (n->Below & bit) != 0; n = n->Next) {
    if (n->Value != 0 && Is(n, tag)) return n->Value;
  }
  return 0;
}

int IsMatchingEnd(WORD stopSignature, WORD signature) {
  if (stopSignature == signature) return 1;
  return stopSignature == kV4HotspotBegin && signature == kV4HotspotEnd ? 1 : 0;
}

int CloseTagTextThrough(ConversionContext* context, WORD selector, const OpenTagText* tag, int write, int mustExist,
                        char* destination, DWORD capacity, int stopBefore, int tableGuard, int listGuard) {
  if (context == nullptr) return 0;
  OpenTagNode*& head = Head(context, selector);
  if (head == nullptr) return 0;
  // A null tag pops one node; as a text it matches none.
  const OpenTagText none = SearchTagText(nullptr);
  const OpenTagText& text = tag != nullptr ? *tag : none;
  if (mustExist && !Contains(head, text)) return 0;
  if (tableGuard && !TableGuardPasses(head, text)) return 0;
  if (listGuard && !ListGuardPasses(head, text)) return 0;
  bool popped = false;
  while (head != nullptr) {
    if (stopBefore && Is(head, text)) return popped ? 1 : 0;
    OpenTagNode* node = Pop(head);
    popped = true;
    if (write) WritePopped(context, selector, node, destination, capacity);
    bool through = tag == nullptr || Is(node, text);
    Recycle(context, node);
    if (through) return 1;
  }
  return 1;
}

void DiscardOpenTags(OpenTagNode** stack) {
  if (stack == nullptr) return;
  while (*stack != nullptr) delete Pop(*stack);
}
