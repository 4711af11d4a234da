// NurvoRTItem::RenderNoteBackend: another note rendered through a form into
// the bound item, with the platform's compound text, and the link tables the
// rendering refers to.
#include "NurvoRTItem.h"

#include "nnotes/compound.h"
#include "nnotes/log.h"
#include "nnotes/nsfitem.h"
#include "nnotes/nsfdata.h"
#include "nnotes/status.h"

namespace {

const char* Label(const NurvoRTItem& item) {
  return item.Session != nullptr ? item.Session->ProductLabel : "Larim";
}

// Appends every item of the name in source to target, type and value as
// they stand; stops at the first append that fails.
void CopyItems(NOTEHANDLE source, NOTEHANDLE target, const char* name) {
  BLOCKID item{};
  BLOCKID value{};
  WORD type = 0;
  DWORD length = 0;
  STATUS s = NSFItemInfo(source, name, MAXWORD, &item, &type, &value, &length);
  while (s == NOERROR) {
    const BYTE* bytes = static_cast<const BYTE*>(OSLockBlock(value));
    // The value starts with its type word; the append takes the rest.
    const bool appended = bytes != nullptr && length >= sizeof(WORD) &&
                          NSFItemAppend(target, 0, name, MAXWORD, type, bytes + sizeof(WORD),
                                        length - sizeof(WORD)) == NOERROR;
    OSUnlockBlock(value);
    if (!appended) return;
    const BLOCKID previous = item;
    s = NSFItemInfoNext(source, previous, name, MAXWORD, &item, &type, &value, &length);
  }
}

} // namespace

STATUS NurvoRTItem::RenderNoteBackend(NOTEHANDLE noteToRender, NOTEHANDLE formNote, const char*) {
  LastStatus = NOERROR;
  if (State == nullptr || NoteHandle == NULLHANDLE || ItemName.empty()) {
    LastStatus = nnstatus::kItemNotConnected;
    return LastStatus;
  }
  NSFItemDelete(NoteHandle, ItemName.c_str(), MAXWORD);

  bool rendered = false;
  DHANDLE compound = NULLHANDLE;
  STATUS s = CompoundTextCreate(NoteHandle, ItemName.c_str(), &compound);
  if (s != NOERROR) {
    AddInLogMessageText("%s: Failed to create context to render note.", s, Label(*this));
    LastStatus = s;
    ErrorNumber = nnstatus::kEngineMimeFailed;
  } else {
    s = CompoundTextAddRenderedNote(compound, noteToRender, formNote, 0);
    if (s != NOERROR) {
      LastStatus = s;
      AddInLogMessageText("%s: Failed to render note.", s, Label(*this));
    } else {
      rendered = true;
    }
    if (CompoundTextClose(compound, nullptr, nullptr, nullptr, 0) != NOERROR) CompoundTextDiscard(compound);
  }
  if (!rendered) CreateBlankRichTextItem();

  DestroyDefaultChunk();
  IsConnected = 0;
  if (ItemPresent() || CreateBlankRichTextItem() == NOERROR) {
    IsConnected = 1;
    InitialFontTable();
    AttachDefaultChunk();
  }
  if (IsConnected == 0 || LastStatus != NOERROR) return LastStatus;

  // The rendering's links resolve through the link tables of the note it
  // came from; a table this note already has is never replaced.
  if (NSFItemIsPresent(NoteHandle, "$Links", MAXWORD) != FALSE) return LastStatus;
  if (noteToRender != NULLHANDLE) CopyItems(noteToRender, NoteHandle, "$Links");
  if (formNote != NULLHANDLE) CopyItems(formNote, NoteHandle, "$FormLinks");
  return LastStatus;
}
