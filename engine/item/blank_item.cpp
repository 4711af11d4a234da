// The blank rich-text item binding puts in place of a missing item.
//
// Value (canonical form: packed, little-endian; 96 bytes with the
// platform's structure sizes):
//   0   WORD  data type 1 (composite)
//   2   CDPABDEFINITION (70 bytes), its length counting the 12 bytes after it
//   72  six WORDs of the paragraph definition's extension:
//       1440, 0, 1440, 0, 0, 100
//   84  CDPABREFERENCE (4 bytes): paragraph id 1
//   88  CDTEXT (8 bytes): the item's default font, no text
#include "NurvoRTItem.h"

#include "item/item_state.h"

#include "nnotes/nsfitem.h"
#include "nnotes/ods.h"
#include "nnotes/osmem.h"
#include "nnotes/status.h"

namespace {

constexpr WORD kTwipsPerInch = 1440;
constexpr WORD kDefaultTab = 720;
constexpr WORD kBlankPabFlags = 0x0100;
constexpr WORD kBlankPabFlags2 = 0x0494;
constexpr WORD kPabExtension[6] = {1440, 0, 1440, 0, 0, 100};
constexpr WORD kBlankPabId = 1;

CDPABDEFINITION BlankParagraph(WORD recordLength) {
  CDPABDEFINITION pab{};
  pab.Header.Signature = SIG_CD_PABDEFINITION;
  pab.Header.Length = recordLength;
  pab.PABID = kBlankPabId;
  pab.LeftMargin = kTwipsPerInch;
  pab.FirstLineLeftMargin = kTwipsPerInch;
  pab.Tab[0] = kDefaultTab;
  pab.Flags = kBlankPabFlags;
  pab.Flags2 = kBlankPabFlags2;
  return pab;
}

} // namespace

STATUS NurvoRTItem::CreateBlankRichTextItem() {
  if (State == nullptr || ItemName.empty()) return nnstatus::kGeneralFailure;
  WORD pabLength = ODSLength(_CDPABDEFINITION);
  WORD refLength = ODSLength(_CDPABREFERENCE);
  WORD textLength = ODSLength(_CDTEXT);
  if (pabLength == 0 || refLength == 0 || textLength == 0) return nnstatus::kGeneralFailure;
  DWORD size = sizeof(WORD) + pabLength + sizeof kPabExtension + refLength + textLength;

  DHANDLE block = NULLHANDLE;
  STATUS s = OSMemAlloc(MEM_SHARE_POOL, size, &block);
  if (s != NOERROR) return s;
  void* at = OSLockObject(block);
  if (at == nullptr) {
    OSMemFree(block);
    return nnstatus::kNoMemory;
  }
  WORD type = TYPE_COMPOSITE;
  ODSWriteMemory(&at, _WORD, &type, 1);
  CDPABDEFINITION pab = BlankParagraph(static_cast<WORD>(pabLength + sizeof kPabExtension));
  ODSWriteMemory(&at, _CDPABDEFINITION, &pab, 1);
  ODSWriteMemory(&at, _WORD, kPabExtension, 6);
  CDPABREFERENCE ref{};
  ref.Header.Signature = static_cast<BYTE>(SIG_CD_PABREFERENCE);
  ref.Header.Length = static_cast<BYTE>(refLength);
  ref.PABID = kBlankPabId;
  ODSWriteMemory(&at, _CDPABREFERENCE, &ref, 1);
  CDTEXT text = State->DefaultText;
  text.Header.Length = textLength;
  ODSWriteMemory(&at, _CDTEXT, &text, 1);

  const char* name = ItemName.c_str();
  WORD nameLength = static_cast<WORD>(ItemName.size());
  if (NSFItemInfo(NoteHandle, name, nameLength, nullptr, nullptr, nullptr, nullptr) == NOERROR) {
    NSFItemDelete(NoteHandle, name, nameLength);
  }
  OSUnlockObject(block);
  s = NSFItemAppendObject(NoteHandle, 0, name, nameLength, BLOCKID{block, NULLBLOCK}, size, TRUE);
  // The block passes to the note only when the append succeeds.
  if (s != NOERROR) OSMemFree(block);
  return s;
}
