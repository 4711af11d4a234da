#include "htmlimport/delimited_html.h"

#include "htmlparse/parse_entries.h"
#include "nnotes/log.h"
#include "nnotes/nls.h"
#include "records/record_list.h"
#include "records/signatures.h"

#include "LSXLsiSession.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr std::uint16_t kNoMarkers = 259;
constexpr std::uint16_t kNoMemory = 263;
constexpr DWORD kTextHead = 8;                          // header and font of a text record
constexpr DWORD kWorkLimit = kMaxReadRecord - kTextHead;  // text a rewritten record may hold
constexpr const char kCommentAfterBracket[] = "<!-- -->";

const char* Label(const HtmlParseTarget* target) {
  return target != nullptr && target->session != nullptr ? target->session->ProductLabel : "HTML parser";
}

// Where the marking stands between records.
struct MarkState {
  bool insideSegment = false;  // between an HTML begin and an HTML end record
  bool inRegion = false;       // between a start and an end marker
  bool interrupted = false;    // the open region cut an HTML segment short
};

// What rewriting one record's text found.
struct Rewrite {
  std::string text;
  bool touched = false;     // a region began, ran or ended in the record
  bool endBefore = false;   // a region cut the segment the record began in
  bool beginAfter = false;  // the segment resumes after the record
  bool cut = false;
};

class Writer {
 public:
  explicit Writer(Rewrite* out) : out_(out) {}
  // Appends the bytes whole, or nothing once they would pass the limit.
  void Put(const char* bytes, std::size_t n) {
    if (out_->cut || out_->text.size() + n > kWorkLimit) {
      out_->cut = true;
      return;
    }
    out_->text.append(bytes, n);
  }
  void Put(const char* text) { Put(text, std::strlen(text)); }

 private:
  Rewrite* out_;
};

bool MarkerAt(const unsigned char* at, const unsigned char* end, const std::string& marker) {
  return static_cast<std::size_t>(end - at) >= marker.size() && std::memcmp(at, marker.data(), marker.size()) == 0;
}

// Bytes of the character at p: one platform character, or in entity text
// (side text of the entity pass) a whole "&#N;" reference.
std::size_t CharacterBytes(const unsigned char* p, const unsigned char* end, bool entityText) {
  if (entityText && *p == '&' && end - p > 2 && p[1] == '#') {
    const unsigned char* q = p + 2;
    while (q < end && *q >= '0' && *q <= '9') ++q;
    if (q < end && *q == ';' && q > p + 2) return static_cast<std::size_t>(q + 1 - p);
  }
  std::size_t n = nn::LmbcsCharLength(p, static_cast<std::size_t>(end - p));
  return n == 0 ? 1 : n;
}

void RewriteText(const unsigned char* text, std::size_t length, bool entityText, const std::string& start,
                 const std::string& stop, MarkState* state, Rewrite* out) {
  Writer w(out);
  const bool segmentAtStart = state->insideSegment;
  out->touched = state->inRegion;
  const unsigned char* end = text + length;
  for (const unsigned char* p = text; p < end;) {
    if (!state->inRegion) {
      if (MarkerAt(p, end, start)) {
        out->touched = true;
        if (state->insideSegment) {
          state->insideSegment = false;
          state->interrupted = true;
          if (segmentAtStart && !out->beginAfter) out->endBefore = true;
          out->beginAfter = false;
        }
        state->inRegion = true;
        p += start.size();
        w.Put("[", 1);
        if (p == end || *p != '<') w.Put(kCommentAfterBracket);
        continue;
      }
      w.Put(reinterpret_cast<const char*>(p), 1);
      ++p;
      continue;
    }
    if (MarkerAt(p, end, stop)) {
      state->inRegion = false;
      p += stop.size();
      w.Put("]", 1);
      if (state->interrupted) {
        state->interrupted = false;
        state->insideSegment = true;
        out->beginAfter = true;
      }
      continue;
    }
    const std::size_t n = CharacterBytes(p, end, entityText);
    if (n > 1) {
      w.Put(reinterpret_cast<const char*>(p), n);
    } else if (*p == '&') {
      w.Put("&amp;");
    } else if (*p == '<') {
      w.Put("&lt;");
    } else if (*p == '>') {
      w.Put("&gt;");
    } else if (*p == '"') {
      w.Put("&quot;");
    } else {
      w.Put(reinterpret_cast<const char*>(p), 1);
    }
    p += n;
  }
}

void PutWord(BYTE* at, WORD value) { std::memcpy(at, &value, sizeof value); }

// A node of an 8-byte HTML begin or end record (signature and length only),
// not yet linked.
RecordNode* NewSegmentNode(WORD signature, DWORD number) {
  BYTE head[4];
  PutWord(head, signature);
  PutWord(head + 2, 8);
  RecordNode* node = NewRecordNode(nullptr, signature, 8, head, sizeof head, kTextHead + 1);
  if (node == nullptr) return nullptr;
  node->Number = number;  // stays in the range of the text record's piece
  return node;
}

void LinkBefore(ItemRecords* list, RecordNode* at, RecordNode* node) {
  node->Prev = at->Prev;
  node->Next = at;
  if (at->Prev != nullptr) at->Prev->Next = node;
  at->Prev = node;
  if (list->FirstNode == at) list->FirstNode = node;
}

void LinkAfter(ItemRecords* list, RecordNode* at, RecordNode* node) {
  node->Next = at->Next;
  node->Prev = at;
  if (at->Next != nullptr) at->Next->Prev = node;
  at->Next = node;
  if (list->LastNode == at) list->LastNode = node;
}

// Puts the rewritten text in place of the node's: into its side text when
// the entity pass gave it one (that is what the parser reads), else into a
// new data block of header and text that the node owns.
bool ReplaceText(RecordNode* node, const std::string& text) {
  if (node->SideData != nullptr) {
    auto* side = static_cast<EntityTextSide*>(node->SideData);
    auto* copy = static_cast<char*>(NewRecordSide(nullptr, node, text.size() + 1));
    if (copy == nullptr) return false;
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    if (node->Flags & kNodeOwnsSideText) FreeRecordSide(node, side->Text);
    side->Text = copy;
    side->Length = static_cast<WORD>(text.size());
    node->Flags |= kNodeOwnsSideText;
    return true;
  }
  const DWORD length = kTextHead + static_cast<DWORD>(text.size());
  BYTE* data = RenewRecordData(nullptr, node, length + (length & 1) + 1, kTextHead);
  if (data == nullptr) return false;
  std::memcpy(data + kTextHead, text.data(), text.size());
  PutWord(data + 2, static_cast<WORD>(length));
  node->Length = length;
  return true;
}

}  // namespace

std::uint16_t MarkDelimitedHtml(ItemRecords* records, HtmlParseTarget* target) {
  if (target == nullptr || target->passthruStart == nullptr || target->passthruEnd == nullptr ||
      target->passthruStart[0] == '\0' || target->passthruEnd[0] == '\0') {
    AddInLogMessageText("%s: pass-through HTML is not marked: a start or end marker is missing or empty", 0,
                        Label(target));
    return kNoMarkers;
  }
  if (records == nullptr) return 0;
  const std::string start = target->passthruStart;
  const std::string stop = target->passthruEnd;
  MarkState state;
  for (RecordNode* node = records->FirstNode; node != nullptr; node = node->Next) {
    if (node->Signature == cdsig::kHtmlBegin) {
      state.insideSegment = true;
      continue;
    }
    if (node->Signature == cdsig::kHtmlEnd) {
      state.insideSegment = false;
      continue;
    }
    if (!cdsig::IsTextRecord(node->Signature) || node->Length <= kTextHead || node->Data == nullptr) continue;
    const unsigned char* text = node->Data + kTextHead;
    std::size_t length = node->Length - kTextHead;
    const bool entityText = node->SideData != nullptr;
    if (entityText) {
      const auto* side = static_cast<const EntityTextSide*>(node->SideData);
      if (side->Text == nullptr) continue;
      text = reinterpret_cast<const unsigned char*>(side->Text);
      length = side->Length;
    }
    if (!state.inRegion && length < start.size()) continue;
    const MarkState before = state;
    Rewrite rewrite;
    RewriteText(text, length, entityText, start, stop, &state, &rewrite);
    if (!rewrite.touched) continue;
    RecordNode* endNode = rewrite.endBefore ? NewSegmentNode(cdsig::kHtmlEnd, node->Number) : nullptr;
    RecordNode* beginNode = rewrite.beginAfter ? NewSegmentNode(cdsig::kHtmlBegin, node->Number) : nullptr;
    if ((rewrite.endBefore && endNode == nullptr) || (rewrite.beginAfter && beginNode == nullptr) ||
        !ReplaceText(node, rewrite.text)) {
      FreeRecordNode(endNode);
      FreeRecordNode(beginNode);
      state = before;
      AddInLogMessageText("%s: out of memory marking pass-through HTML in record %ld", 0, Label(target),
                          static_cast<long>(node->Number));
      return kNoMemory;
    }
    if (rewrite.cut)
      AddInLogMessageText("%s: marked pass-through HTML in record %ld cut at %ld bytes", 0, Label(target),
                          static_cast<long>(node->Number), static_cast<long>(kMaxReadRecord));
    if (endNode != nullptr) LinkBefore(records, node, endNode);
    if (beginNode != nullptr) {
      LinkAfter(records, node, beginNode);
      node = beginNode;  // its state is already taken
    }
  }
  return 0;
}
