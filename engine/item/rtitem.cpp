// NurvoRTItem: construction, destruction, detaching (CleanupTraces), the
// ownership of the note and database of a binding, and the style texts.
#include "NurvoRTItem.h"

#include "item/item_chunks.h"
#include "item/item_state.h"
#include "item/record_conversion.h"
#include "session/memory_pool.h"
#include "session/messages.h"
#include "records/record_list.h"

#include "nnotes/nsfdb.h"
#include "nnotes/nsfitem.h"
#include "nnotes/nsfnote.h"
#include "nnotes/status.h"

#include <cstring>

// These arrays count by address as well as by content: SetStyleText compares a field with its
// array's address to tell a shared default from a heap copy. A field must therefore start at the
// same array it is later reset with.
const char NurvoRTItem::kDefaultActionHotspotFont[] = "DARKGREEN +UNDERLINE";
const char NurvoRTItem::kDefaultURLFont[] = "BLUE +UNDERLINE";
const char NurvoRTItem::kDefaultHyperlinkFont[] = "BLUE +UNDERLINE";
const char NurvoRTItem::kDefaultHighlightFont[] = "RED +BOLD";
const char NurvoRTItem::kDefaultPermanentPenFont[] = "BLUE +BOLD";
const char NurvoRTItem::kDefaultPopUpFont[] = "Highlight";
const char NurvoRTItem::kDefaultImportExportFile[] = "default.cd";

NurvoRTItem::NurvoRTItem(LSXLsiSession* session)
    : Session(session),
      ActionHotspotFont(kDefaultActionHotspotFont),
      URLFont(kDefaultURLFont),
      HyperlinkFont(kDefaultHyperlinkFont),
      HighlightFont(kDefaultHighlightFont),
      PermanentPenFont(kDefaultPermanentPenFont),
      PopUpFont(kDefaultPopUpFont),
      ImportExportFile(kDefaultImportExportFile) {
  StoreItemRecordCalls();
  State = new RTItemState;
  // An empty text record: the 8 bytes are the 4-byte record header and the 4-byte font id, with no
  // characters after them.
  State->DefaultText.Header.Signature = SIG_CD_TEXT;
  State->DefaultText.Header.Length = 8;
  State->DefaultText.FontID = DefaultFont;
  State->CurrentText = State->DefaultText;
  State->ClientPreference = 0;
  MessageSuppressionFlag = SuppressMessages;
  ClientColorFlag = static_cast<int>(State->ClientPreference);
  ResetFaceTable(State);
  if (Session != nullptr) Session->AddToRTITEMList(this);
}

// ReleaseOwnedHandles reads State->BorrowedNote and, through DetachBorrowers, walks the session's
// item list, and FreeWorkState works on State as well. Both have to run before State is deleted.
NurvoRTItem::~NurvoRTItem() {
  Server.clear();
  DatabasePath.clear();
  ItemName.clear();
  FreeWorkState();
  FreeFontState();
  FreeStyleTexts();
  ReleaseOwnedHandles();
  DestroyDefaultChunk();
  DestroyChunksOfItem(Session, this);
  delete State;
  State = nullptr;
  EvalNoteHandle = NULLHANDLE;
  if (Session != nullptr) Session->RemoveFromRTITEMList(this);
}

// Unbinds the item but keeps State and the style texts, so it can be bound again. DetachBorrowers
// calls this on other items whose note is about to close.
void NurvoRTItem::CleanupTraces() {
  IsConnected = 0;
  Server.clear();
  DatabasePath.clear();
  FreeWorkState();
  ItemName.clear();
  ReleaseOwnedHandles();
  // ReleaseOwnedHandles leaves borrowed handles as they are, so they are dropped here without
  // being closed.
  NoteHandle = NULLHANDLE;
  DatabaseHandle = NULLHANDLE;
  // The default chunk is detached rather than destroyed, and DefaultChunk keeps pointing at it so
  // that AttachDefaultChunk can use it again.
  if (DefaultChunk != nullptr) DetachChunk(DefaultChunk);
  DestroyChunksOfItem(Session, this);
}

void NurvoRTItem::CleanupArgBuffer(WORD) {}

const char* NurvoRTItem::AddFileImageToMime(const char*) const { return "/icons/fileatt.gif"; }

WORD NurvoRTItem::GetContainerType() const { return State != nullptr ? State->ContainerType : 0; }

// The work buffers of the record conversions; the face table stays.
void NurvoRTItem::FreeWorkState() {
  if (State == nullptr) return;
  // The loop runs over the addresses of the two fields, so that the field itself becomes null once
  // its list is freed and a second call finds nothing to free.
  for (ItemRecords** list : {&State->PendingRecords, &State->OutputRecords}) {
    if (*list == nullptr || Session == nullptr) continue;
    FreeItemRecords(Session, *list);
    NurvoDealloc(Session, *list);
    *list = nullptr;
  }
  for (int i = 0; i < 2; ++i) {
    if (State->WorkBlock[i] != nullptr && Session != nullptr) NurvoDeallocBlock(Session, State->WorkBlock[i]);
    // Null pointers make WorkBuffers take new blocks from the pool at the next conversion.
    State->WorkBlock[i] = nullptr;
    State->WorkData[i] = nullptr;
  }
  State->FaceCount = kFixedFaceCount;
}

void NurvoRTItem::SetStyleText(const char** field, const char* sharedConstant, const char* value) {
  if (field == nullptr) return;
  // Only a heap copy is deleted; the shared constant is recognised by its address.
  if (*field != sharedConstant) delete[] *field;
  // A null value or one equal to the default goes back to the shared array. Setting URLFont to
  // "BLUE +UNDERLINE", for example, allocates nothing.
  if (value == nullptr || std::strcmp(value, sharedConstant) == 0) {
    *field = sharedConstant;
    return;
  }
  std::size_t n = std::strlen(value);
  char* copy = new char[n + 1];
  std::memcpy(copy, value, n + 1);
  *field = copy;
}

// A null value resets a field to its shared default, so the fields stay readable afterwards and a
// second call frees nothing.
void NurvoRTItem::FreeStyleTexts() {
  SetStyleText(&ActionHotspotFont, kDefaultActionHotspotFont, nullptr);
  SetStyleText(&URLFont, kDefaultURLFont, nullptr);
  SetStyleText(&HyperlinkFont, kDefaultHyperlinkFont, nullptr);
  SetStyleText(&HighlightFont, kDefaultHighlightFont, nullptr);
  SetStyleText(&PermanentPenFont, kDefaultPermanentPenFont, nullptr);
  SetStyleText(&PopUpFont, kDefaultPopUpFont, nullptr);
  SetStyleText(&ImportExportFile, kDefaultImportExportFile, nullptr);
}

// Items that borrowed this item's note lose their binding before the note
// closes under them.
void NurvoRTItem::DetachBorrowers() {
  if (Session == nullptr || NoteHandle == NULLHANDLE) return;
  SessionObject* o = Session->FirstRTITEM();
  while (o != nullptr) {
    // The next item is read first, since CleanupTraces changes the current one.
    SessionObject* next = o->NextInSessionList();
    auto* other = dynamic_cast<NurvoRTItem*>(o);
    // Only borrowers of this same note and database qualify. Because their BorrowedNote is set,
    // CleanupTraces closes nothing for them and does not come back into this method.
    if (other != nullptr && other != this && other->State != nullptr && other->State->BorrowedNote != 0 &&
        other->NoteHandle == NoteHandle && other->DatabaseHandle == DatabaseHandle) {
      other->CleanupTraces();
    }
    o = next;
  }
}

// Closes the note and database this item opened itself.
void NurvoRTItem::ReleaseOwnedHandles() {
  bool owned = State == nullptr || State->BorrowedNote == 0;
  if (NoteHandle != NULLHANDLE && owned) {
    // Borrowers are matched by NoteHandle and DatabaseHandle, so this must come before either
    // handle is closed or cleared.
    DetachBorrowers();
    NSFNoteClose(NoteHandle);
    NoteHandle = NULLHANDLE;
  }
  // The database goes after the note that was opened in it.
  if (DatabaseHandle != NULLHANDLE && owned) {
    NSFDbClose(DatabaseHandle);
    DatabaseHandle = NULLHANDLE;
  }
}

// A binding to the note the item already holds keeps it as it was held
// (owned or borrowed); any other binding first lets go of the owned one.
void NurvoRTItem::TakeHandles(DBHANDLE db, NOTEHANDLE note, bool borrowed) {
  if (note != NULLHANDLE && note == NoteHandle && db == DatabaseHandle) return;
  ReleaseOwnedHandles();
  DatabaseHandle = db;
  NoteHandle = note;
  // Set after the release, because ReleaseOwnedHandles decides by the flag of the old binding.
  if (State != nullptr) State->BorrowedNote = borrowed ? 1 : 0;
}

// Copies text into field; with limited, 1 to 256 characters are taken and
// anything else is refused (the field is emptied, error number 20012).
bool NurvoRTItem::TakeText(std::string* field, const char* text, bool limited) {
  std::size_t n = text != nullptr ? std::strlen(text) : 0;
  if (limited && (n == 0 || n > kMaxNameLength)) {
    field->clear();
    ErrorNumber = nnstatus::kEngineOpenFailed;
    return false;
  }
  field->assign(text != nullptr ? text : "", n);
  return true;
}

bool NurvoRTItem::ItemPresent() const {
  if (NoteHandle == NULLHANDLE || ItemName.empty()) return false;
  // The output pointers are null because only the status matters here: whether an item of that
  // name exists.
  return NSFItemInfo(NoteHandle, ItemName.c_str(), static_cast<WORD>(ItemName.size()), nullptr, nullptr,
                     nullptr, nullptr) == NOERROR;
}

// A recorded last status, else 257 when an error number is recorded, else 0.
STATUS NurvoRTItem::BindingResult() const {
  if (LastStatus != NOERROR) return LastStatus;
  return ErrorNumber != NOERROR ? nnstatus::kGeneralFailure : NOERROR;
}

void NurvoRTItem::EnsureDefaultChunk() {
  if (DefaultChunk == nullptr) DefaultChunk = DefineDefaultChunk(this);
}

void NurvoRTItem::AttachDefaultChunk() {
  // DefineDefaultChunk may return null, which is why the pointer is tested again before the
  // attach.
  EnsureDefaultChunk();
  if (DefaultChunk != nullptr) AttachChunkToItem(DefaultChunk, this);
}

void NurvoRTItem::DestroyDefaultChunk() {
  if (DefaultChunk == nullptr) return;
  DestroyChunk(DefaultChunk);
  // Cleared so that the next EnsureDefaultChunk defines a new chunk; RenderNoteBackend relies on
  // this when it replaces the item's contents.
  DefaultChunk = nullptr;
}
