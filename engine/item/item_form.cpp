// The item's form: the note's form name (or the database's default form),
// removing a form stored in the note, and the checksum text of the item.
#include "NurvoRTItem.h"

#include "item/item_checksum.h"
#include "item/paragraph_style.h"
#include "session/stored_form.h"

#include "nnotes/nsfitem.h"
#include "nnotes/status.h"

// Answers form and checksum questions for a connected item, mostly by checking its handles and
// passing the work to helpers. GetFormName prefers the note's own Form text and asks the database
// for its default only when that is missing or empty; the buffer must hold kFormNameSize bytes.
STATUS NurvoRTItem::GetFormName(char* buffer, int* usedDefault) {
  if (IsConnected == 0) return nnstatus::kItemNotConnected;
  if (buffer == nullptr) return nnstatus::kEngineBadArgument;
  if (usedDefault != nullptr) *usedDefault = 0;
  if (NSFItemGetText(NoteHandle, "Form", buffer, kFormNameSize) > 0) return NOERROR;
  buffer[0] = '\0';
  STATUS status = GetDefaultFormName(DatabaseHandle, buffer);
  // Set only when the default was really obtained, so a failure leaves the flag at 0.
  if (status == NOERROR && usedDefault != nullptr) *usedDefault = 1;
  return status;
}

// Needs just a note handle, not a connected item.
STATUS NurvoRTItem::UnstoreForm(const char* options) {
  if (NoteHandle == NULLHANDLE) return nnstatus::kItemNotConnected;
  return RemoveStoredFormFields(Session, NoteHandle, options, 0);
}

STATUS NurvoRTItem::CalculateRTItemCRC(char* buffer, WORD firstWidth, WORD secondWidth) {
  if (buffer == nullptr) return NOERROR;
  if (IsConnected == 0 || NoteHandle == NULLHANDLE) {
    // An unconnected item gives an empty text, which differs from the row of zeros given for an
    // item that cannot be read.
    buffer[0] = '\0';
    return NOERROR;
  }
  return ItemChecksumString(NoteHandle, ItemName.c_str(), buffer, firstWidth, secondWidth);
}

STATUS NurvoRTItem::ParseParagraphString(const char* text, const char* secondText,
                                         CDPABDEFEXT definitions[2], WORD* flagsAdd, WORD* flagsRemove,
                                         WORD* flags2Add, WORD* flags2Remove, WORD* extendedAdd,
                                         WORD* extendedRemove, DWORD listSet[2], DWORD listRemoved[2],
                                         LONG* shiftLeftOffset, LONG* shiftRightOffset,
                                         LONG* shiftLeftPercent, LONG* shiftRightPercent,
                                         ParagraphGivenFlags given[2]) {
  // Passes everything through unchanged; no field of the item is read or set.
  return ParseParagraphStyle(text, secondText, definitions, flagsAdd, flagsRemove, flags2Add, flags2Remove,
                             extendedAdd, extendedRemove, listSet, listRemoved, shiftLeftOffset,
                             shiftRightOffset, shiftLeftPercent, shiftRightPercent, given);
}
