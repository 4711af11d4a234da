#include "chunk/form_field_operations.h"

#include "NurvoRTChunk.h"
#include "NurvoRTItem.h"
#include "chunk/chunk_state.h"
#include "chunk/pass_context.h"
#include "compose/compose_inputs.h"
#include "compose/form_field.h"
#include "compose/record_writer.h"
#include "records/record_fields.h"
#include "records/record_header.h"
#include "records/record_list.h"
#include "records/signatures.h"

#include "nnotes/status.h"

#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace {

using namespace cdsig;

enum Slot { kSlotField = 0, kSlotControl = 1, kSlotExt2 = 2, kSlotExt = 3, kSlotIdentity = 4 };

// The whole of the gathered scripts, as the session's text buffer holds at
// most.
constexpr std::size_t kScriptsMax = 65340;
// Records looked at after a field for its events.
constexpr int kEventLookahead = 64;

const char* EventName(WORD type) {
  static constexpr const char* kNames[] = {
      "OnClick", "OnDblClick", "OnMouseDown", "OnMouseUp", "OnMouseOver", "OnMouseMove", "OnMouseOut",
      "OnKeyPress", "OnKeyDown", "OnKeyUp", "OnFocus", "OnBlur", "OnLoad", "OnUnload",
      "Header", "OnSubmit", "OnReset", "OnChange", "OnError", "OnHelp", "OnSelect"};
  return type >= 1 && type <= 21 ? kNames[type - 1] : "UNDEFINED_EVENT";
}

STATUS Keep(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  return x->Rewrite ? WriteCDRecord(data, s, length, &x->Writer) : NOERROR;
}

bool IsFieldKind(WORD s) { return s == kField || s == kExtField || s == kEmbeddedControl || s == kExt2Field; }

int SlotOf(WORD s) {
  switch (s) {
    case kField:
      return kSlotField;
    case kEmbeddedControl:
      return kSlotControl;
    case kExt2Field:
      return kSlotExt2;
    case kExtField:
      return kSlotExt;
    case kIdName:
      return kSlotIdentity;
    default:
      return -1;
  }
}

// The name the pass asks for: the first sub-code bytes of the first text
// (0: to its NUL); empty for none.
std::string WantedName(const ChunkPassContext* x) {
  if (x->Text1 == nullptr) return {};
  const DWORD limit = x->SubCode != 0 ? x->SubCode : 0xFFFF;
  return std::string(x->Text1, strnlen(x->Text1, limit));
}

// What follows the name in the first text: the name the rewritten field
// takes. Empty (the field keeps its own name) when
// the name runs to the text's NUL: nothing after it is the caller's text.
std::string NewFieldName(const ChunkPassContext* x) {
  if (x->Text1 == nullptr || x->SubCode == 0 || strnlen(x->Text1, x->SubCode) < x->SubCode) return {};
  const char* after = x->Text1 + x->SubCode;
  return std::string(after, strnlen(after, kFieldNameMax + 1));
}

// The name a field record holds; false when its lengths pass its end.
bool FieldName(const BYTE* data, DWORD length, std::string* name) {
  if (length < cdoff::kFieldTexts) return false;
  const DWORD before = static_cast<DWORD>(recfield::Word(data, length, cdoff::kFieldDefaultLength)) +
                       recfield::Word(data, length, cdoff::kFieldTranslationLength) +
                       recfield::Word(data, length, cdoff::kFieldValidationLength);
  const DWORD n = recfield::Word(data, length, cdoff::kFieldNameLength);
  if (cdoff::kFieldTexts + before + n > length) return false;
  name->assign(reinterpret_cast<const char*>(data + cdoff::kFieldTexts + before), n);
  return true;
}

// What follows the field record up to the next field, text or paragraph:
// each event record of action type 4 with the script part after it gives a
// script; an identity record goes into the template (the composer writes it
// after the events). The records gathered are consumed.
std::vector<std::string> GatherFollowing(ChunkPassContext* x, std::vector<BYTE>* identity) {
  std::vector<std::string> scripts;
  std::size_t total = 0;
  DWORD number = x->RecordNumber;
  int looked = 0;
  for (const RecordNode* n = x->Cursor != nullptr ? x->Cursor->Next : nullptr; n != nullptr && looked < kEventLookahead;
       n = n->Next, ++looked) {
    ++number;
    if (n->Signature == kField || n->Signature == kText || n->Signature == kParagraph) break;
    if (n->Signature == kIdName) {
      identity->assign(n->Data, n->Data + n->Length);
      x->ConsumeMark = number;
      break;
    }
    if (n->Signature != kEvent || recfield::Word(n, cdoff::kEventActionType) != 4) continue;
    const RecordNode* blob = n->Next;
    if (blob == nullptr || blob->Signature != kBlobPart || blob->Length < cdoff::kBlobData) continue;
    const DWORD length = std::min<DWORD>(recfield::Word(blob, cdoff::kBlobLength), blob->Length - cdoff::kBlobData);
    const char* code = reinterpret_cast<const char*>(blob->Data + cdoff::kBlobData);
    std::string text = std::string("JavaScript:") + EventName(recfield::Word(n, cdoff::kEventType)) + ":" +
                       std::string(code, strnlen(code, length));
    if (total + text.size() > kScriptsMax) break;
    total += text.size();
    scripts.push_back(std::move(text));
    x->ConsumeMark = number + 1;  // the event and its script part
  }
  return scripts;
}

// Whether the field the record at the cursor belongs to (the next field
// record before any text or paragraph) is the one the pass asks for.
bool FieldAheadMatches(const ChunkPassContext* x) {
  const std::string wanted = WantedName(x);
  int looked = 0;
  for (const RecordNode* n = x->Cursor; n != nullptr && looked < kEventLookahead; n = n->Next, ++looked) {
    if (n->Signature == kText || n->Signature == kParagraph) return false;
    if (n->Signature != kField) continue;
    std::string name;
    if (!FieldName(n->Data, n->Length, &name)) return false;
    return wanted.empty() || strcasecmp(name.c_str(), wanted.c_str()) == 0;
  }
  return false;
}

STATUS ComposeFromTemplate(ChunkPassContext* x, const char* name, const char* mode,
                           const std::vector<std::string>& scripts) {
  std::vector<BYTE>* slots = x->Chunk->State->FieldSlots;
  FieldTemplate field;
  auto part = [](const std::vector<BYTE>& v, const BYTE** data, DWORD* length) {
    *data = v.empty() ? nullptr : v.data();
    *length = static_cast<DWORD>(v.size());
  };
  part(slots[kSlotField], &field.Field, &field.FieldLength);
  part(slots[kSlotControl], &field.Control, &field.ControlLength);
  part(slots[kSlotExt2], &field.Ext2, &field.Ext2Length);
  part(slots[kSlotExt], &field.Ext, &field.ExtLength);
  part(slots[kSlotIdentity], &field.Identity, &field.IdentityLength);
  std::vector<const char*> events;
  for (const std::string& s : scripts) events.push_back(s.c_str());
  ComposeInputs in;
  in.Item = x->Item;
  in.Field = &field;
  in.Events = events.empty() ? nullptr : events.data();
  in.EventCount = static_cast<WORD>(events.size());
  const STATUS status = ComposeFormField(name, x->Text2, 1, mode, in, &x->Writer);
  if (status == NOERROR && x->Item != nullptr) x->Item->Modified = 1;
  return status;
}

STATUS AddField(ChunkPassContext* x) {
  if (x->Chunk == nullptr || x->Chunk->State == nullptr) return nnstatus::kMissingArgument;
  return ComposeFromTemplate(x, x->Text1, "Add", {});
}

}  // namespace

bool IsFormFieldOperation(WORD op) { return op == kOpModifyField || op == kOpAddField; }

STATUS InsertFormFieldBefore(ChunkPassContext* x) {
  if (x->Op != kOpAddField || x->Chunk == nullptr || x->Chunk->PositionFlag != 0) return NOERROR;
  if (x->RecordNumber == 1) {
    const BYTE paragraph[2] = {static_cast<BYTE>(kParagraph), 2};
    STATUS status = WriteCDRecord(paragraph, kParagraph, 2, &x->Writer);
    if (status == NOERROR) status = WriteTextRecord("", 0, nullptr, &x->Writer);
    if (status != NOERROR) return status;
  }
  return AddField(x);
}

STATUS AppendFormFieldAfter(ChunkPassContext* x) {
  if (x->Op != kOpAddField || x->Chunk == nullptr || x->Chunk->PositionFlag == 0) return NOERROR;
  return AddField(x);
}

STATUS ApplyFormFieldOperation(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  if (x->Op != kOpModifyField || x->Chunk == nullptr || x->Chunk->State == nullptr) return Keep(data, s, length, x);
  std::vector<BYTE>* slots = x->Chunk->State->FieldSlots;
  if (IsBeginOrEnd(s) && length >= cdoff::kBeginWrapped + 2 && IsFieldKind(recfield::Wrapped(data, length))) {
    if (s == kEnd) {
      // Only the wrapper of a field composed anew goes.
      if (x->OnceFlag == 0) return Keep(data, s, length, x);
      x->OnceFlag = 0;
      return NOERROR;
    }
    if (!FieldAheadMatches(x)) return Keep(data, s, length, x);
    // A field begins: the template takes its records alone.
    for (int i = 0; i < 5; ++i) slots[i].clear();
    return NOERROR;
  }
  if (s == kField) {
    std::string name;
    if (!FieldName(data, length, &name)) {
      NN_CORRUPT_RECORD(s, cdoff::kFieldNameLength, "field name past the record's end");
      return Keep(data, s, length, x);
    }
    const std::string wanted = WantedName(x);
    if (!wanted.empty() && strcasecmp(name.c_str(), wanted.c_str()) != 0) return Keep(data, s, length, x);
    slots[kSlotField].assign(data, data + length);
    x->OnceFlag = 1;
    const std::vector<std::string> scripts = GatherFollowing(x, &slots[kSlotIdentity]);
    // Without a new name the composer keeps the field's own name (the
    // name asked for matched it without regard to case only).
    const std::string newName = NewFieldName(x);
    return ComposeFromTemplate(x, newName.empty() ? nullptr : newName.c_str(), "Modify", scripts);
  }
  const int slot = SlotOf(s);
  if (slot > 0 && FieldAheadMatches(x)) {
    slots[slot].assign(data, data + length);
    return NOERROR;
  }
  return Keep(data, s, length, x);
}
