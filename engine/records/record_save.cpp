// Saving a record list back into the note: the records in canonical form,
// cut into items of the list's name of at most 49022 bytes (type word
// included; a single longer record goes alone), each odd record followed by
// a zero byte. Every record is converted before the first item is
// appended, so a record the conversion refuses leaves the note as it was.
//
// In MIME mode the list's pieces are MIME part values; they are appended as
// they were read.
#include "records/record_list.h"

#include "LSXLsiSession.h"
#include "nnotes/log.h"
#include "nnotes/nsfitem.h"
#include "nnotes/osmem.h"
#include "nnotes/status.h"
#include "records/record_item.h"
#include "session/messages.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr DWORD kTypeWord = 2;

// The stored items of a save, each in one platform block.
class SaveBlocks {
 public:
  ~SaveBlocks() {
    for (const Block& b : blocks_) {
      OSUnlockObject(b.handle);
      OSMemFree(b.handle);
    }
  }

  STATUS Start() {
    Block b{};
    STATUS s = OSMemAlloc(0, kSaveBlockSize, &b.handle);
    if (s != NOERROR) return s;
    b.data = static_cast<BYTE*>(OSLockObject(b.handle));
    if (!b.data) {
      OSMemFree(b.handle);
      return nnstatus::kNoMemory;
    }
    b.data[0] = static_cast<BYTE>(TYPE_COMPOSITE);
    b.data[1] = 0;
    b.used = kTypeWord;
    blocks_.push_back(b);
    return NOERROR;
  }

  // Adds a canonical record, starting a new block first when it would take
  // the current one past the limit.
  STATUS Add(const BYTE* record, DWORD length) {
    DWORD padded = length + (length & 1);
    if (blocks_.empty() || (blocks_.back().used > kTypeWord &&
                            std::uint64_t{blocks_.back().used} + padded > kStoredItemLimit)) {
      STATUS s = Start();
      if (s != NOERROR) return s;
    }
    Block& b = blocks_.back();
    std::memcpy(b.data + b.used, record, length);
    if (length & 1) b.data[b.used + length] = 0;
    b.used += padded;
    return NOERROR;
  }

  STATUS Append(NOTEHANDLE note, const char* name) const {
    STATUS s = NOERROR;
    for (const Block& b : blocks_) {
      s = NSFItemAppend(note, 0, name, static_cast<WORD>(std::strlen(name)), TYPE_COMPOSITE,
                        b.data + kTypeWord, b.used - kTypeWord);
      if (s != NOERROR) return s;
    }
    return s;
  }

 private:
  struct Block {
    DHANDLE handle;
    BYTE* data;
    DWORD used;
  };
  std::vector<Block> blocks_;
};

STATUS SaveMimePieces(ItemRecords* list, const RecordItemFacts& item) {
  // Re-printing an edited HTML body needs the HTML printer; until then
  // every part goes back as it was read, so nothing is lost.
  if (list->HtmlRoot)
    AddInLogMessageText("%s: MIME body kept as stored (HTML re-print not available)",
                        nnstatus::kUnsupported, item.Session->ProductLabel);
  STATUS s = NOERROR;
  for (ItemPiece* piece = list->FirstPiece; piece; piece = piece->Next) {
    if (piece->Length < kTypeWord) continue;
    s = NSFItemAppend(list->NoteHandle, 0, list->ItemName,
                      static_cast<WORD>(std::strlen(list->ItemName)), TYPE_MIME_PART,
                      piece->Buffer + kTypeWord, piece->Length - kTypeWord);
    if (s != NOERROR) break;
  }
  if (s != NOERROR) {
    char text[1025] = {};
    OSLoadString(NULLHANDLE, s, text, sizeof text);
    ReportMessage(text);
  }
  FreeItemRecordList(item.Session, list);
  return s;
}

}  // namespace

STATUS SaveItemRecords(ItemRecords* list, NurvoRTItem* item) {
  if (!list || !item) return nnstatus::kBadArgument;
  RecordItemFacts facts;
  if (!ReadRecordItemFacts(item, &facts)) return nnstatus::kGeneralFailure;
  if (facts.MimeContainer) return SaveMimePieces(list, facts);
  const RecordItemCalls* calls = StoredRecordItemCalls();
  SaveBlocks blocks;
  for (RecordNode* node = list->FirstNode; node; node = node->Next) {
    DWORD length = node->Length;
    const BYTE* canonical = calls->ToCanonical(item, node->Data, node->Signature, &length);
    if (!canonical) {
      AddInLogMessageText(
          "%s: Rich text record #%ld (signature 0x%04X, length %ld) cannot be saved; "
          "item %s left unchanged",
          nnstatus::kGeneralFailure, facts.Session->ProductLabel, static_cast<long>(node->Number),
          node->Signature, static_cast<long>(node->Length), list->ItemName);
      return nnstatus::kGeneralFailure;
    }
    STATUS s = blocks.Add(canonical, length);
    if (s != NOERROR) return s;
  }
  return blocks.Append(list->NoteHandle, list->ItemName);
}
