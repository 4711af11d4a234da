#include "writer/style_mappings.h"

#include "NurvoRTItem.h"
#include "item/item_state.h"
#include "session/conversion_context.h"
#include "writer/open_tags.h"
#include "writer/output_buffer.h"

#include <cstring>
#include <string>

namespace {

// Flags of a user mapping: it applies to text; it does not.
constexpr WORD kMappingText = 0x04;
constexpr WORD kMappingNotText = 0x02;

bool IsActive(const TextRunState& t, const void* node) {
  for (WORD i = 0; i < t.ActiveMappingCount; ++i)
    if (t.ActiveMappings[i].Node == node) return true;
  return false;
}

void DropActive(TextRunState& t, WORD i) {
  for (WORD k = i; k + 1 < t.ActiveMappingCount; ++k) t.ActiveMappings[k] = t.ActiveMappings[k + 1];
  --t.ActiveMappingCount;
}

// The open-tag node a mapping's end markup is owed by.
OpenTagMark OwedMark(const ActiveMapping& m) { return {static_cast<const OpenTagNode*>(m.Owed), m.OwedSerial}; }

// Whether an open-tag node is still on the main stack, and whether the
// caller's "</button>" lies above it.
bool OnStack(const ConversionContext* c, const OpenTagMark& owed, bool* buttonAbove = nullptr) {
  bool button = false;
  for (const OpenTagNode* t = c->Writer.MainStack; t != nullptr; t = t->Next) {
    if (IsMarkedNode(t, owed)) {
      if (buttonAbove != nullptr) *buttonAbove = button;
      return true;
    }
    button = button || std::strcmp(t->Tag, "</button>") == 0;
  }
  return false;
}

}  // namespace

void PruneMappings(ConversionContext* c) {
  TextRunState& t = c->Writer.Text;
  for (WORD i = t.ActiveMappingCount; i > 0; --i)
    if (!OnStack(c, OwedMark(t.ActiveMappings[i - 1]))) DropActive(t, static_cast<WORD>(i - 1));
}

namespace {

// Ends a mapping: closes (writing) down to and including its end markup.
void EndMapping(ConversionContext* c, const OpenTagMark& owed) {
  if (!OnStack(c, owed)) return;
  while (c->Writer.MainStack != nullptr) {
    const bool last = IsMarkedNode(c->Writer.MainStack, owed);
    CloseTagsThrough(c, kMainStack, nullptr, 1, 0, 0, 0, 0);
    if (last) return;
  }
}

// Pushes the end markup tag by tag, its last tag first, so that each is
// closed whole and in order; the first node pushed (the mapping is owed
// down to it) in *owed. False when nothing could be pushed.
bool PushEndMarkup(ConversionContext* c, const char* end, const OpenTagNode** owed) {
  const char* tags[kMappingEndSize];
  int count = 0;
  for (const char* p = end; *p != '\0' && count < kMappingEndSize; ++count) {
    tags[count] = p;
    p = std::strchr(p + 1, '<');
    if (p == nullptr) p = end + std::strlen(end);
  }
  *owed = nullptr;
  for (int i = count; i > 0; --i) {
    const char* from = tags[i - 1];
    const char* to = i < count ? tags[i] : end + std::strlen(end);
    std::string tag(from, static_cast<std::size_t>(to - from));
    const OpenTagNode* before = c->Writer.MainStack;
    PushCloseTag(c, tag.c_str());
    if (c->Writer.MainStack == before) return *owed != nullptr;
    if (*owed == nullptr) *owed = c->Writer.MainStack;
  }
  return *owed != nullptr;
}

}  // namespace

void ApplyStyleMappings(ConversionContext* c, DWORD font) {
  TextRunState& t = c->Writer.Text;
  PruneMappings(c);
  for (WORD i = t.ActiveMappingCount; i > 0; --i) {
    const ActiveMapping& m = t.ActiveMappings[i - 1];
    bool buttonAbove = false;
    const OpenTagMark owed = OwedMark(m);
    if (m.Font == font || (OnStack(c, owed, &buttonAbove) && buttonAbove)) continue;
    EndMapping(c, owed);
    DropActive(t, static_cast<WORD>(i - 1));
  }
  PruneMappings(c);
  NurvoRTItem* item = c->Writer.Frame.Item;
  if (item == nullptr || item->State == nullptr) return;
  for (const _StyleMapping_Info* m = item->State->UserStyleMappings; m != nullptr; m = m->Next) {
    if ((m->Flags & kMappingText) == 0 || (m->Flags & kMappingNotText) != 0 || m->FontKey != font) continue;
    if (IsActive(t, m)) continue;
    if (t.ActiveMappingCount >= kMaxActiveMappings) break;
    ActiveMapping& a = t.ActiveMappings[t.ActiveMappingCount];
    a.Node = m;
    a.Font = font;
    std::memcpy(a.End, m->ClassName, sizeof a.End);
    a.End[sizeof a.End - 1] = '\0';
    OutAppendLength(c, kSelectOutput, m->StyleText, static_cast<DWORD>(strnlen(m->StyleText, sizeof m->StyleText)));
    const OpenTagNode* owed = nullptr;
    if (!PushEndMarkup(c, a.End, &owed)) continue;  // no node: nothing owed
    a.Owed = owed;
    a.OwedSerial = owed->Serial;
    ++t.ActiveMappingCount;
  }
}

