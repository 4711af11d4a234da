// Saving a record list back into the note: the records in canonical form,
// cut into items of the list's name of at most 49022 bytes (type word
// included; a single longer record goes alone), each odd record followed by
// a zero byte. Every record is converted before the first item is
// appended, so a record the conversion refuses leaves the note as it was.
//
// In MIME mode the list's pieces are MIME part values; they are appended as
// they were read, except the first HTML body part when the list holds an
// edited document: that part's body is printed again from it.
#include "records/record_list.h"

#include "LSXLsiSession.h"
#include "nnotes/fileobject.h"
#include "nnotes/log.h"
#include "nnotes/nsfitem.h"
#include "nnotes/ods.h"
#include "nnotes/osmem.h"
#include "nnotes/status.h"
#include "records/canonical_form.h"
#include "records/record_item.h"
#include "session/messages.h"
#include "session/option_string.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr DWORD kTypeWord = 2;

// The stored items of a save, each in one platform block. The save loop
// keeps the block being filled as a write position and an end in locals, so
// a record that fits costs one comparison; they come back here when a block
// is started and when the blocks are appended.
class SaveBlocks {
 public:
  ~SaveBlocks() {
    for (const Block& b : blocks_) {
      if (b.handle == NULLHANDLE) continue;
      if (b.data) OSUnlockObject(b.handle);
      OSMemFree(b.handle);
    }
  }

  // Where the records of a new block go: its first free byte and its end.
  struct Room {
    BYTE* at;  // null when no block could be had
    BYTE* end;
  };

  // A new block for a canonical record of padded bytes (its zero byte
  // included), the block being filled written up to at (null before the
  // first); status set when no block could be had.
  [[gnu::noinline]] Room StartAfter(BYTE* at, DWORD padded, STATUS* status) {
    Close(at);
    BYTE* end = nullptr;
    *status = Start(padded, &end);
    if (*status != NOERROR) return {nullptr, nullptr};
    return {blocks_.back().data + kTypeWord, end};
  }

  // Each block passes to the note as one item (its type word is already in
  // place), so its bytes are not copied again; a block the note did not
  // take stays here and is freed with the rest. at: where the last block's
  // records end.
  STATUS Append(BYTE* at, NOTEHANDLE note, const char* name) {
    Close(at);
    STATUS s = NOERROR;
    const WORD nameLength = static_cast<WORD>(std::strlen(name));
    for (Block& b : blocks_) {
      OSUnlockObject(b.handle);
      b.data = nullptr;
      s = NSFItemAppendObject(note, 0, name, nameLength, BLOCKID{b.handle, NULLBLOCK}, b.used, TRUE);
      if (s != NOERROR) return s;
      b.handle = NULLHANDLE;
    }
    return s;
  }

 private:
  struct Block {
    DHANDLE handle;
    BYTE* data;
    DWORD used;  // set when the block is closed
  };

  // The block being filled gets its used count: its records end at at.
  void Close(BYTE* at) {
    if (!blocks_.empty()) blocks_.back().used = static_cast<DWORD>(at - blocks_.back().data);
  }

  // A block for records up to an item's limit, or for the one record of
  // padded bytes that goes alone when it is longer.
  STATUS Start(DWORD padded, BYTE** end) {
    // A block still empty (none of its records was written) goes first.
    if (!blocks_.empty() && blocks_.back().used == kTypeWord) {
      OSUnlockObject(blocks_.back().handle);
      OSMemFree(blocks_.back().handle);
      blocks_.pop_back();
    }
    Block b{};
    const DWORD size = std::max<DWORD>(kStoredItemLimit, kTypeWord + padded);
    STATUS s = OSMemAlloc(0, size, &b.handle);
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
    // Up to the item's limit, or the one longer record.
    *end = b.data + size;
    return NOERROR;
  }

  std::vector<Block> blocks_;
};

// One block the re-printed part is composed in (type word, header,
// boundary, headers, body).
constexpr DWORD kMimeBlockSize = 63358;

bool NamesHtml(const BYTE* headers, WORD length) {
  std::string text(reinterpret_cast<const char*>(headers), length);
  return FindNoCase(text.c_str(), "text/html") != nullptr || FindNoCase(text.c_str(), "text/xhtml") != nullptr;
}

// The part printed again from the list's document into a block and
// appended; 0, or why it was not (the caller then keeps the stored part).
// *done is false when nothing was appended.
STATUS AppendReprintedPart(ItemRecords* list, NurvoRTItem* itemObject, const RecordItemCalls* calls,
                           const ItemPiece* piece, const MIME_PART& header, bool* done) {
  *done = false;
  DHANDLE handle = NULLHANDLE;
  STATUS s = OSMemAlloc(0, kMimeBlockSize, &handle);
  if (s != NOERROR) return s;
  auto* block = static_cast<BYTE*>(OSLockObject(handle));
  if (!block) {
    OSMemFree(handle);
    return nnstatus::kNoMemory;
  }
  const BYTE* stored = piece->Buffer + kTypeWord + ODS_MIME_PART_SIZE;
  DWORD prefix = kTypeWord + ODS_MIME_PART_SIZE + header.wBoundaryLen + header.wHeadersLen;
  std::memcpy(block + kTypeWord + ODS_MIME_PART_SIZE, stored, header.wBoundaryLen + header.wHeadersLen);
  DWORD written = 0;
  bool printed = false;
  // The byte count is 16 bits: the body gets what that and the block leave.
  DWORD room = kMimeBlockSize - prefix;
  DWORD countRoom = 0xFFFFu - header.wBoundaryLen - header.wHeadersLen;
  if (countRoom < room) room = countRoom;
  s = calls->PrintHtmlBody(itemObject, list->HtmlLexer, list->HtmlRoot,
                           reinterpret_cast<const char*>(stored + header.wBoundaryLen), header.wHeadersLen,
                           block + prefix, room, &written, &printed);
  if (s == NOERROR && printed) {
    MIME_PART updated = header;
    updated.wByteCount = static_cast<WORD>(header.wBoundaryLen + header.wHeadersLen + written);
    block[0] = static_cast<BYTE>(TYPE_MIME_PART & 0xFF);
    block[1] = static_cast<BYTE>(TYPE_MIME_PART >> 8);
    void* at = block + kTypeWord;
    ODSWriteMemory(&at, _MIME_PART, &updated, 1);
    DWORD length = prefix + written;
    if ((length & 1) != 0 && length < kMimeBlockSize) block[length++] = 0;
    s = NSFItemAppend(list->NoteHandle, 0, list->ItemName, static_cast<WORD>(std::strlen(list->ItemName)),
                      TYPE_MIME_PART, block + kTypeWord, length - kTypeWord);
    *done = true;
  }
  OSUnlockObject(handle);
  OSMemFree(handle);
  return s;
}

STATUS SaveMimePieces(ItemRecords* list, NurvoRTItem* itemObject, const RecordItemFacts& item) {
  const RecordItemCalls* calls = StoredRecordItemCalls();
  bool reprint = list->HtmlRoot != nullptr && list->HtmlLexer != nullptr && calls != nullptr &&
                 calls->PrintHtmlBody != nullptr;
  STATUS s = NOERROR;
  STATUS kept = NOERROR;  // why an edited body went back as stored
  for (ItemPiece* piece = list->FirstPiece; piece; piece = piece->Next) {
    if (piece->Length < kTypeWord) continue;
    // Only the first body part naming HTML gets the edited document; an
    // attached page or a forwarded part further on is written as read.
    if (reprint && piece->Length >= kTypeWord + ODS_MIME_PART_SIZE) {
      MIME_PART header{};
      void* at = piece->Buffer + kTypeWord;
      ODSReadMemory(&at, _MIME_PART, &header, 1);
      DWORD fixed = kTypeWord + ODS_MIME_PART_SIZE;
      bool fits = DWORD{header.wBoundaryLen} + header.wHeadersLen <= piece->Length - fixed;
      if (fits && header.cPartType == MIME_PART_BODY &&
          NamesHtml(piece->Buffer + fixed + header.wBoundaryLen, header.wHeadersLen)) {
        reprint = false;
        bool done = false;
        STATUS r = AppendReprintedPart(list, itemObject, calls, piece, header, &done);
        if (done) {
          s = r;
          if (s != NOERROR) break;
          continue;
        }
        if (r != NOERROR) {
          kept = r;
          AddInLogMessageText("%s: HTML body of item %s could not be written again (status %d); part kept as stored",
                              r, item.Session->ProductLabel, list->ItemName, static_cast<int>(r));
        }
      }
    }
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
  return s != NOERROR ? s : kept;
}

// How far ahead of the node being saved the next nodes are asked for.
constexpr std::size_t kNodesAhead = 1024;

// A record the conversion refuses (or one too long for it) ends the save
// before anything is appended.
[[gnu::noinline, gnu::cold]] STATUS RefuseRecord(const RecordItemFacts& facts, const ItemRecords* list,
                                               const RecordNode* node) {
  AddInLogMessageText(
      "%s: Rich text record #%ld (signature 0x%04X, length %ld) cannot be saved; "
      "item %s left unchanged",
      nnstatus::kGeneralFailure, facts.Session->ProductLabel, static_cast<long>(node->Number),
      node->Signature, static_cast<long>(node->Length), list->ItemName);
  return nnstatus::kGeneralFailure;
}

// A record written by its runs at at; the bytes it takes with its zero
// byte, or 0 when its header cannot hold its new length. Out of the save's
// loop, which keeps only its own values in registers.
[[gnu::noinline]] DWORD WriteBySpans(const RecordWriteStep& step, const BYTE* from, DWORD length, BYTE* at) {
  const DWORD canonical = WriteWholeBySpans(step, from, length, at);
  return canonical + (canonical & 1);
}

// Where a save's records go next: the first free byte of the block being
// filled (null before the first block, and after a record that could not
// be written) and its end.
struct SavePlace {
  BYTE* at;
  BYTE* end;
  STATUS status;  // when at is null: why no block could be had, or 0 for a refused record
};

// A record that takes the full conversion (shorter than its fixed part, of
// a row without a shortcut, or one the conversion refuses), written at at
// or at the start of a new block; the place after it.
[[gnu::noinline]] SavePlace WriteInFull(SaveBlocks& blocks, const RecordNode* node, BYTE* at, BYTE* end) {
  const RecordConversionRow* row = ConversionRowIn(ConversionRows(), node->Signature);
  DWORD length = node->Length;
  BYTE* to = nullptr;
  if (length <= kMaxConvertedRecord) {
    const DWORD canonical = CanonicalLengthOfRow(row, length);
    const DWORD padded = canonical + (canonical & 1);
    if (!at || padded > static_cast<std::size_t>(end - at)) {
      STATUS s = NOERROR;
      const SaveBlocks::Room room = blocks.StartAfter(at, padded, &s);
      if (!room.at) return {nullptr, nullptr, s};
      at = room.at;
      end = room.end;
    }
    to = at;
  }
  // Every node holds its whole host fixed part (a short record's fields
  // can sit past its length there).
  const DWORD readable = row ? row->host : 0;
  if (!to || !ConvertRowToCanonical(row, node->Data, node->Signature, &length, to, readable))
    return {nullptr, nullptr, NOERROR};
  // The record, with its zero byte when odd.
  if (length & 1) at[length] = 0;
  return {at + length + (length & 1), end, NOERROR};
}

}  // namespace

STATUS SaveItemRecords(ItemRecords* list, NurvoRTItem* item) {
  if (!list || !item) return nnstatus::kBadArgument;
  RecordItemFacts facts;
  if (!ReadRecordItemFacts(item, &facts)) return nnstatus::kGeneralFailure;
  if (facts.MimeContainer) return SaveMimePieces(list, item, facts);
  SaveBlocks blocks;
  const RecordWriteStep* const steps = RecordWriteSteps();
  // The loop keeps only these in registers; the rarer ways are calls.
  BYTE* at = nullptr;   // where the next record goes
  BYTE* end = nullptr;  // end of the block being filled
  const RecordNode* node = list->FirstNode;
  while (node) {
    // A loaded list's nodes lie in list order: the next ones are asked for
    // while this one is written.
    __builtin_prefetch(reinterpret_cast<const BYTE*>(node) + kNodesAhead);
    const RecordWriteStep& step = steps[ConversionPlace(node->Signature)];
    const DWORD length = node->Length;
    const BYTE* from = node->Data;
    if (step.kind != kWriteInFull && length >= step.host && length <= kMaxConvertedRecord &&
        HeaderIsWhole(from, length)) {
      // Each record is written straight into its place in the block.
      const DWORD padded = (length - step.shrink + 1) & ~DWORD{1};
      if (padded > static_cast<std::size_t>(end - at)) {
        // A new block; then the same node again.
        STATUS s = NOERROR;
        const SaveBlocks::Room room = blocks.StartAfter(at, padded, &s);
        if (!room.at) return s;
        at = room.at;
        end = room.end;
        continue;
      }
      // The zero byte after an odd record; an even one writes over it.
      at[padded - 1] = 0;
      if (step.kind == kWriteAsItStands) {
        MoveRecordBytes(at, from, length);
        at += padded;
      } else {
        const DWORD written = WriteBySpans(step, from, length, at);
        if (!written) return RefuseRecord(facts, list, node);
        at += written;
      }
    } else {
      const SavePlace next = WriteInFull(blocks, node, at, end);
      if (!next.at) return next.status != NOERROR ? next.status : RefuseRecord(facts, list, node);
      at = next.at;
      end = next.end;
    }
    node = node->Next;
  }
  return blocks.Append(at, list->NoteHandle, list->ItemName);
}
