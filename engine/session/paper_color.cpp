// GetFormPaperColor and GetDocPaperColor: the colour value of "$Info" or
// "$PaperColorEx" as "#rrggbb"; white where the note has none.
#include "session/paper_color.h"

#include "nnotes/log.h"
#include "nnotes/nsfdata.h"
#include "nnotes/nsfitem.h"
#include "nnotes/status.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr DWORD kTypeWord = 2;
// The design information's document record: signature byte 0x86 (0x80 in
// older forms), byte header; the paper colour's red, green and blue bytes
// sit at 16 to 18 (after the colour value's flags word at 14).
constexpr BYTE kDocumentRecord = 0x86;
constexpr BYTE kOldDocumentRecord = 0x80;
constexpr DWORD kInfoRedAt = 16;
// In "$PaperColorEx" the colour value follows the type word: flags, then
// red, green and blue.
constexpr DWORD kPaperRedAt = kTypeWord + 2;

void White(char* out) { std::snprintf(out, kPaperColorSize, "#ffffff"); }

void Rgb(const BYTE* at, char* out) {
  std::snprintf(out, kPaperColorSize, "#%.2x%.2x%.2x", at[0], at[1], at[2]);
}

// The item's value bytes while locked; callers unlock with OSUnlockBlock.
bool ItemValue(NOTEHANDLE note, const char* name, BLOCKID* block, const BYTE** bytes, DWORD* length) {
  if (NSFItemInfo(note, name, static_cast<WORD>(std::strlen(name)), nullptr, nullptr, block, length) !=
      NOERROR) {
    return false;
  }
  *bytes = static_cast<const BYTE*>(OSLockBlock(*block));
  return *bytes != nullptr;
}

} // namespace

STATUS GetFormPaperColor(NOTEHANDLE note, char* out) {
  if (out == nullptr) return nnstatus::kGeneralFailure;
  White(out);
  BLOCKID block{};
  const BYTE* value = nullptr;
  DWORD length = 0;
  if (!ItemValue(note, "$Info", &block, &value, &length)) return NOERROR;
  STATUS status = NOERROR;
  const BYTE kind = length > kTypeWord ? value[kTypeWord] : 0;
  if (kind != kDocumentRecord && kind != kOldDocumentRecord) {
    // A design-information item without its document record has no colour.
  } else if (length < kTypeWord + kInfoRedAt + 3 || value[kTypeWord + 1] < kInfoRedAt + 3) {
    AddInLogMessageText("rtproc5: the $Info item is too short for its paper colour (%u bytes)",
                        nnstatus::kGeneralFailure, static_cast<unsigned>(length));
    status = nnstatus::kGeneralFailure;
  } else {
    Rgb(value + kTypeWord + kInfoRedAt, out);
  }
  OSUnlockBlock(block);
  return status;
}

STATUS GetDocPaperColor(NOTEHANDLE note, char* out) {
  if (out == nullptr) return nnstatus::kGeneralFailure;
  White(out);
  BLOCKID block{};
  const BYTE* value = nullptr;
  DWORD length = 0;
  if (!ItemValue(note, "$PaperColorEx", &block, &value, &length)) return NOERROR;
  STATUS status = NOERROR;
  if (length < kPaperRedAt + 3) {
    AddInLogMessageText("rtproc5: the $PaperColorEx item is too short for a colour (%u bytes)",
                        nnstatus::kGeneralFailure, static_cast<unsigned>(length));
    status = nnstatus::kGeneralFailure;
  } else {
    Rgb(value + kPaperRedAt, out);
  }
  OSUnlockBlock(block);
  return status;
}
