// Formula items: SetFormulaItem and GetFormulaItem, and the compile-and-store
// step the formula properties share with them.
#include "item/formula_items.h"

#include "NurvoRTItem.h"
#include "item/item_backup.h"
#include "session/messages.h"

#include "nnotes/formula.h"
#include "nnotes/log.h"
#include "nnotes/nsfdata.h"
#include "nnotes/nsfitem.h"
#include "nnotes/osmem.h"
#include "nnotes/status.h"
#include "nnotes/textutil.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The platform's text of a compile error, at most this long.
constexpr WORD kCompileErrorTextSize = 1000;

// Logs each failure it is given; report only decides whether the session's user sees the text too,
// which also needs a session, since the message is built in the session's own buffer.
void ReportCompileError(NurvoRTItem* item, STATUS status, bool report) {
  const char* label = item->Session != nullptr ? item->Session->ProductLabel : "Larim";
  char text[kCompileErrorTextSize];
  OSLoadString(NULLHANDLE, status, text, sizeof text);
  if (report && item->Session != nullptr) {
    std::string line = std::string(label) + ": " + text;
    nn::CopyBounded(item->Session->MessageBuffer, LSXLsiSession::kMessageBufferSize, line);
    ReportMessage(item->Session->MessageBuffer);
  }
  AddInLogMessageText("%s: %s", status, label, text);
}

}  // namespace

// Compiles before it touches the note, so a formula that does not compile leaves the existing item
// as it was.
STATUS StoreFormulaItem(NurvoRTItem* item, const char* name, const char* formula, WORD length,
                        bool report) {
  FORMULAHANDLE compiled = NULLHANDLE;
  WORD compiledLength = 0;
  STATUS compileError = NOERROR;
  STATUS status = NSFFormulaCompile(nullptr, 0, formula, length, &compiled, &compiledLength, &compileError,
                                    nullptr, nullptr, nullptr, nullptr);
  if (status != NOERROR) {
    ReportCompileError(item, status, report);
    item->ErrorNumber = nnstatus::kEngineBadArgument;
    return nnstatus::kGeneralFailure;
  }
  const BYTE* bytes = static_cast<const BYTE*>(OSLockObject(compiled));
  if (bytes == nullptr) {
    OSMemFree(compiled);
    return nnstatus::kNoMemory;
  }
  // Stored formulas are padded to an even length with a zero byte.
  std::vector<BYTE> value(bytes, bytes + compiledLength);
  // A compiled length of 13 is stored as 14 bytes. The vector is a copy, so the compiled handle
  // can be freed before the note is changed.
  if (value.size() % 2 != 0) value.push_back(0);
  OSUnlockObject(compiled);
  OSMemFree(compiled);

  // The backup has to be taken before the delete, or there would be nothing to restore when the
  // append fails. The delete comes first because appending does not replace an item of the same
  // name.
  ItemBackup backup(item->NoteHandle, name);
  NSFItemDelete(item->NoteHandle, name, MAXWORD);
  status = NSFItemAppend(item->NoteHandle, 0, name, MAXWORD, TYPE_FORMULA, value.data(),
                         static_cast<DWORD>(value.size()));
  if (status != NOERROR) backup.Restore();
  return status;
}

WORD ReadFormulaItem(NOTEHANDLE note, const char* name, char* buffer, DWORD size) {
  if (buffer == nullptr || size == 0) return 0;
  buffer[0] = '\0';
  BLOCKID value{};
  WORD dataType = 0;
  DWORD valueLength = 0;
  if (NSFItemInfo(note, name, MAXWORD, nullptr, &dataType, &value, &valueLength) != NOERROR) return 0;
  // The value starts with its type word, counted in valueLength, so a length of 2 or less holds no
  // formula.
  if (dataType != TYPE_FORMULA || valueLength <= sizeof(WORD)) return 0;
  const BYTE* bytes = static_cast<const BYTE*>(OSLockBlock(value));
  if (bytes == nullptr) return 0;
  DHANDLE text = NULLHANDLE;
  WORD textLength = 0;
  STATUS status = NSFFormulaDecompile(bytes + sizeof(WORD), FALSE, &text, &textLength);
  OSUnlockBlock(value);
  if (status != NOERROR) return 0;
  const char* source = static_cast<const char*>(OSLockObject(text));
  WORD copied = 0;
  if (source != nullptr) {
    // One byte is kept for the terminator: with size 10 and a text of 25, 9 bytes are copied and 9
    // is returned.
    copied = static_cast<WORD>(std::min<DWORD>(textLength, size - 1));
    std::memcpy(buffer, source, copied);
    buffer[copied] = '\0';
    OSUnlockObject(text);
  }
  OSMemFree(text);
  return copied;
}

STATUS NurvoRTItem::SetFormulaItem(const char* name, const char* formula, WORD length) {
  if (NoteHandle == NULLHANDLE) return nnstatus::kItemNotConnected;
  if (name == nullptr) return nnstatus::kEngineBadArgument;
  // Length 0 removes the item, and is tested before formula, which may therefore be null here. A
  // missing item still gives NOERROR.
  if (length == 0) {
    NSFItemDelete(NoteHandle, name, MAXWORD);
    return NOERROR;
  }
  if (formula == nullptr) return nnstatus::kEngineBadArgument;
  return StoreFormulaItem(this, name, formula, length, true);
}

// No size is passed, so the caller's buffer must hold MAXFORMULATEXT + 1 bytes.
WORD NurvoRTItem::GetFormulaItem(const char* name, char* buffer) {
  if (buffer == nullptr) return 0;
  // Cleared before the other checks, so an unconnected item or null name also leaves an empty
  // string.
  buffer[0] = '\0';
  if (NoteHandle == NULLHANDLE || name == nullptr) return 0;
  return ReadFormulaItem(NoteHandle, name, buffer, static_cast<DWORD>(MAXFORMULATEXT) + 1);
}
