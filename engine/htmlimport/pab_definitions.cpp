// RaiseNextPabId and LoadPabDefinition over the records of the pass's item.
//
// A paragraph definition record (0xFF82, host form) holds its id at offset
// 4; records shorter than that name no id and never match.
#include "htmlimport/pab_definitions.h"

#include "NurvoRTItem.h"
#include "htmlimport/import_context.h"
#include "item/item_state.h"
#include "records/record_fields.h"
#include "records/record_list.h"
#include "records/signatures.h"
#include "session/paragraph_definition.h"

#include <algorithm>
#include <cstring>

namespace {

// Records searched back for a paragraph definition before giving up.
constexpr int kDefinitionSearchLimit = 4096;

// The definition's id, or nothing when the record is no definition.
bool DefinitionId(const RecordNode* node, WORD* id) {
  if (node == nullptr || node->Signature != cdsig::kPabDefinition) return false;
  // The id ends at byte 6, so a shorter record is refused before the read.
  if (node->Length < cdoff::kPabDefinitionId + 2) return false;
  *id = recfield::Word(node, cdoff::kPabDefinitionId);
  return true;
}

RecordNode* LastNode(ItemRecords* list) {
  RecordNode* node = list == nullptr ? nullptr : list->FirstNode;
  while (node != nullptr && node->Next != nullptr) node = node->Next;
  return node;
}

// The holder is plain bytes, so the struct is edited in a local copy and written back. Id 0
// matters to the search: no id is below it, so TakeMatch can accept its first candidate.
void ResetLoadedDefinition(BYTE* holder) {
  CDPABDEFEXT def;
  std::memcpy(&def, holder, sizeof def);
  def.Signature = kPabDefinitionSignature;
  def.Length = kPabDefinitionBaseLength;
  def.PABID = 0;
  def.JustifyMode = 0;
  def.LineSpacing = 0;
  def.ParagraphSpacingBefore = 0;
  def.ParagraphSpacingAfter = 0;
  def.LeftMargin = 1440;
  def.RightMargin = 0;
  def.FirstLineLeftMargin = 1440;
  def.Tabs = 0;
  def.Tab[0] = 720;
  def.Flags = 0;
  std::memcpy(holder, &def, sizeof def);
}

// Takes node when it matches; true when it was copied.
bool TakeMatch(const RecordNode* node, WORD wanted, BYTE* holder) {
  WORD id = 0;
  if (!DefinitionId(node, &id)) return false;
  if (wanted != kAnyPabId && id != wanted) return false;
  WORD loadedId = 0;
  std::memcpy(&loadedId, holder + cdoff::kPabDefinitionId, sizeof loadedId);
  // With kAnyPabId this lets the highest id win, and the later visited of two equals: ids 3, 7, 5
  // load 3, then 7, and refuse 5.
  if (id < loadedId) return false;
  // A longer record than the holder keeps its first 92 bytes.
  const DWORD copied = std::min<DWORD>(node->Length, kPabDefinitionFullLength);
  // This clears the reset defaults too, so fields past the end of a short record read as 0, not as
  // the default margins.
  std::memset(holder, 0, kPabDefinitionFullLength);
  std::memcpy(holder, node->Data, copied);
  const WORD length = static_cast<WORD>(copied);
  std::memcpy(holder + 2, &length, sizeof length);
  return true;
}

} // namespace

ItemRecords* PassItemRecords(const ImportPass* pass) {
  if (pass == nullptr) return nullptr;
  if (pass->Records != nullptr) return pass->Records;
  if (pass->Item == nullptr || pass->Item->State == nullptr) return nullptr;
  return pass->Item->State->PendingRecords;
}

// Scans incrementally: the pass remembers the last record looked at and the highest id up to it,
// so the next call on the same list reads on from there. This counts on new records joining at the
// end and on the remembered node staying in the list.
void RaiseNextPabId(ImportPass* pass) {
  if (pass == nullptr || pass->Writer == nullptr) return;
  ItemRecords* list = PassItemRecords(pass);
  if (list == nullptr) return;
  WORD& highest = pass->Writer->Book.LastPabId;
  const RecordNode* node = list->FirstNode;
  WORD found = 0;
  if (pass->PabIdList == list && pass->PabIdThrough != nullptr) {
    node = pass->PabIdThrough->Next;
    found = pass->PabIdHighest;
  }
  const RecordNode* last = nullptr;
  for (; node != nullptr; node = node->Next) {
    WORD id = 0;
    if (DefinitionId(node, &id) && id > found) found = id;
    last = node;
  }
  // With no new records the old mark stays; a null mark would make the next call start over.
  if (last != nullptr) {
    pass->PabIdList = list;
    pass->PabIdThrough = last;
    pass->PabIdHighest = found;
  }
  if (found > highest) highest = found;
}

// The status does not tell whether a definition was found; after a miss the holder keeps the
// defaults with id 0. When both directions are asked for, backward runs first, and forward may
// replace its match by one of an equal or higher id.
STATUS LoadPabDefinition(WORD wanted, WORD flags, ImportPass* pass) {
  if (pass == nullptr) return NOERROR;
  pass->RequestedPabId = wanted;
  BYTE* holder = pass->LoadedPabDefinition;
  ResetLoadedDefinition(holder);
  ItemRecords* list = PassItemRecords(pass);
  const bool fromCurrent = (flags & kPabSearchFromCurrent) != 0;
  const bool firstOnly = (flags & kPabSearchFirstMatch) != 0;
  bool found = false;
  if (flags & kPabSearchBackward) {
    for (RecordNode* node = fromCurrent ? pass->CurrentRecord : LastNode(list); node != nullptr; node = node->Prev) {
      if (!TakeMatch(node, wanted, holder)) continue;
      found = true;
      if (firstOnly) break;
    }
  }
  WORD loadedId = 0;
  std::memcpy(&loadedId, holder + cdoff::kPabDefinitionId, sizeof loadedId);
  // A first match found backward ends the search, unless its id is 0, which cannot be told from
  // the reset holder.
  if ((flags & kPabSearchForward) && !(firstOnly && found && loadedId != 0)) {
    RecordNode* node = fromCurrent ? pass->CurrentRecord : (list != nullptr ? list->FirstNode : nullptr);
    for (; node != nullptr; node = node->Next) {
      if (TakeMatch(node, wanted, holder) && firstOnly) break;
    }
  }
  return NOERROR;
}

// The result points into the record or the pass and is no copy, so it lasts only as long as that
// data.
const CDPABDEFEXT* DefinitionBefore(ImportPass* pass, const RecordNode* node, WORD id) {
  if (pass == nullptr) return nullptr;
  const auto* current = reinterpret_cast<const CDPABDEFEXT*>(pass->ParagraphDefinition);
  int steps = 0;
  for (const RecordNode* n = node; n != nullptr && steps < kDefinitionSearchLimit; n = n->Prev, ++steps) {
    // The whole base length is required here, not just the bytes up to the id, because the caller
    // reads the data as a CDPABDEFEXT.
    if (n->Signature == cdsig::kPabDefinition && n->Length >= kPabDefinitionBaseLength && n->Data != nullptr &&
        reinterpret_cast<const CDPABDEFEXT*>(n->Data)->PABID == id) {
      return reinterpret_cast<const CDPABDEFEXT*>(n->Data);
    }
  }
  return current != nullptr && current->PABID == id ? current : nullptr;
}
