// A text item bound as rich text: its text appended to a new rich-text
// item of the same name, the text item's value kept until the rich text
// holds the text.
#include "item/item_chunks.h"

#include "NurvoRTChunk.h"
#include "NurvoRTItem.h"
#include "nnotes/nsfitem.h"
#include "nnotes/nsfdata.h"
#include "nnotes/status.h"

#include <cstring>
#include <memory>
#include <string>

namespace {

// A one-shot switch: the next conversion that reaches its append step clears it and fails there,
// which exercises the way back through Restore. A conversion of an empty text leaves it set.
bool failNextAppend = false;

// An item's value (type word first) and flags, to be put back.
struct SavedItem {
  std::string value;
  WORD flags = 0;
  // True only when the value held at least its two-byte type word. Restore does nothing without
  // it, so an item that did not exist is not invented.
  bool present = false;
};

SavedItem Save(NOTEHANDLE note, const std::string& name) {
  SavedItem saved;
  BLOCKID item{};
  BLOCKID value{};
  DWORD length = 0;
  if (NSFItemInfo(note, name.c_str(), static_cast<WORD>(name.size()), &item, nullptr, &value, &length) != NOERROR) {
    return saved;
  }
  const char* p = static_cast<const char*>(OSLockBlock(value));
  saved.value.assign(p, length);
  OSUnlockBlock(value);
  NSFItemQuery(note, item, nullptr, 0, nullptr, &saved.flags, nullptr);
  saved.present = length >= 2;
  return saved;
}

// Whatever stands under the name is deleted first, so the saved value does not end up beside a
// half-made item. The type goes in as its own argument, so the data starts two bytes into the
// saved value.
void Restore(NOTEHANDLE note, const std::string& name, const SavedItem& saved) {
  if (!saved.present) return;
  NSFItemDelete(note, name.c_str(), static_cast<WORD>(name.size()));
  WORD type = 0;
  std::memcpy(&type, saved.value.data(), 2);
  NSFItemAppend(note, saved.flags, name.c_str(), static_cast<WORD>(name.size()), type, saved.value.data() + 2,
                static_cast<DWORD>(saved.value.size() - 2));
}

}  // namespace

void FailNextTextItemAppendForTests() { failNextAppend = true; }

STATUS ConvertTextItemToRichText(NurvoRTItem* item, const char* text, DWORD length) {
  if (item == nullptr || item->State == nullptr || item->NoteHandle == NULLHANDLE) return nnstatus::kMissingArgument;
  // AppendText takes its length as a WORD, so a longer text is refused before the note is touched.
  if (length > 0xFFFF) return nnstatus::kBufferTooSmall;
  const std::string copy(text != nullptr ? text : "", text != nullptr ? length : 0);
  const std::string name = item->ItemName;
  const SavedItem saved = Save(item->NoteHandle, name);
  STATUS status = item->CreateBlankRichTextItem();
  if (status == NOERROR && !copy.empty()) {
    item->IsConnected = 1;
    std::unique_ptr<NurvoRTChunk> chunk(item->DefineChunk("Everything"));
    if (failNextAppend) {
      failNextAppend = false;
      status = nnstatus::kGeneralFailure;
    } else if (chunk == nullptr) {
      status = nnstatus::kGeneralFailure;
    } else {
      status = chunk->AppendText(copy.data(), static_cast<WORD>(copy.size()), nullptr);
      // This status is no failure here and must not trigger Restore.
      if (status == nnstatus::kNothingRewritten) status = NOERROR;
    }
    item->IsConnected = 0;
  }
  if (status != NOERROR) Restore(item->NoteHandle, name, saved);
  return status;
}
