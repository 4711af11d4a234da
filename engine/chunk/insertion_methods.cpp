// The chunk methods that insert rich text of elsewhere at the chunk's
// target: another item (InsertRTItem, AppendRTItem), a chunk of another
// item (AppendRTChunk), the body of a subform, page or form, and SetText,
// which sets the text of what an extra definition selects. Each readies the
// session's slots and runs the walks; the pass does the copying
// (source_insertion.h).
#include "NurvoRTChunk.h"

#include "NurvoRTItem.h"
#include "chunk/chunk_pass.h"
#include "chunk/insertion_operations.h"
#include "chunk/query_operations.h"
#include "chunk/source_insertion.h"
#include "session/database_helpers.h"
#include "session/session_globals.h"

#include "nnotes/nls.h"
#include "nnotes/status.h"

#include <cstring>
#include <memory>

namespace {

// The chunk property the text walk sets.
constexpr WORD kPropertyText = 2332;
// What a failed insertion of the server form of AppendRTItem leaves in the
// extra status word.
constexpr STATUS kInsertionFailed = 20014;
// Sub-codes of the priming walk by method (they change nothing).
constexpr WORD kPrimeForItem = 2;
constexpr WORD kPrimeForChunk = 3;
constexpr WORD kPrimeForServerItem = 5;

}  // namespace

STATUS NurvoRTChunk::SetText(const char* extraDefinition, const char* text, WORD length, const char* fontSpec) {
  if (extraDefinition == nullptr || extraDefinition[0] == '\0') return NOERROR;
  if (text == nullptr) text = "";
  WORD bytes = static_cast<WORD>(strnlen(text, 0xFFFF));
  if (length != 0) {
    WORD counted = 0;
    if (NLS_string_bytes(reinterpret_cast<const BYTE*>(text), length, &counted, Session->Globals->CharsetInfo) == 0)
      bytes = counted;
  }
  RunWalkWithExtra(kOpSetText, kPropertyText, bytes, 0, 0, text, fontSpec, extraDefinition);
  return StatusWord;
}

STATUS NurvoRTChunk::AppendRTChunk(const char* server, const char* database, NOTEID noteId, const char* itemName,
                                   const char* definition, int insertionFlag) {
  std::unique_ptr<NurvoRTItem> source(new (std::nothrow) NurvoRTItem(Session));
  if (source == nullptr) return nnstatus::kNoMemory;
  const STATUS connected = source->Connect(server, database, noteId, itemName, 0, nullptr);
  if (connected != NOERROR) return connected;
  std::unique_ptr<NurvoRTChunk> sourceChunk(source->DefineChunk(definition));
  if (sourceChunk == nullptr) return nnstatus::kNoMemory;
  LinkKind = 0;
  RecordPassState& found = Session->Globals->Pass;
  found.FirstTarget = found.SecondTarget = 0;
  if (insertionFlag == 0) RunWalk(kOpPriming, kPrimeForChunk, 0, 0, 0, nullptr, nullptr);
  sourceChunk->RunWalk(kOperationLocate, 0, 0, 0, 0, nullptr, nullptr);
  StatusWord = NOERROR;
  if (found.FirstTarget != 0) {
    RunWalk(kOpInsertChunk, Session->Globals->PabIdBase, insertionFlag != 0 ? 1 : 0, 0, 0, nullptr, nullptr,
            nullptr, sourceChunk.get());
  } else {
    StatusWord = nnstatus::kNotFound;
  }
  return StatusWord;
}

STATUS NurvoRTChunk::InsertRTItem(NurvoRTItem* source) { return AppendRTItemInternal(source, 0); }

STATUS NurvoRTChunk::AppendRTItem(NurvoRTItem* source) { return AppendRTItemInternal(source, 1); }

STATUS NurvoRTChunk::AppendRTItemInternal(NurvoRTItem* source, int position) {
  if (source == nullptr || source->IsConnected == 0 || source->DatabaseHandle == NULLHANDLE ||
      source->NoteHandle == NULLHANDLE) {
    return nnstatus::kEngineBadArgument;
  }
  SessionGlobals* g = Session->Globals;
  g->SourceDbHandle = source->DatabaseHandle;
  g->SourceNoteHandle = source->NoteHandle;
  g->SourceItemName = source->ItemName;
  PositionFlag = position;
  // Primed as the server form is, so that inserted paragraph ids never
  // take the ids of the target's own definitions.
  RunWalk(kOpPriming, kPrimeForItem, 0, 0, 0, nullptr, nullptr);
  g->SourceOriginNote = source->EvalNoteHandle;
  RunWalk(kOpInsertItem, g->PabIdBase, 0, 0, 0, g->SourceItemName.c_str(), nullptr);
  g->SourceOriginNote = NULLHANDLE;
  return StatusWord;
}

STATUS NurvoRTChunk::AppendRTItem(const char* server, const char* database, NOTEID noteId, const char* itemName) {
  if (database == nullptr || itemName == nullptr || Item == nullptr) return nnstatus::kEngineBadArgument;
  SessionGlobals* g = Session->Globals;
  g->SourceItemName = itemName;
  DBHANDLE db = NULLHANDLE;
  NOTEHANDLE note = NULLHANDLE;
  STATUS status = OpenDatabaseAndDesignNote(Session, server, database, noteId, nullptr, "", nullptr, &db, &note, 0,
                                            Item->AutoDecrypt, Item->DecryptionKey);
  if (status != NOERROR) return status;
  g->SourceDbHandle = db;
  g->SourceNoteHandle = note;
  if (GetItemDataType(note, itemName) == 0) {
    status = nnstatus::kMissingArgument;
  } else {
    RunWalk(kOpPriming, kPrimeForServerItem, 0, 0, 0, nullptr, nullptr);
    status = RunWalk(kOpInsertItem, g->PabIdBase, 0, 0, 0, itemName, nullptr);
    if (status != NOERROR && ExtraStatus == NOERROR) ExtraStatus = kInsertionFailed;
  }
  CloseNoteAndDatabase(db, note);
  // Closed: no later insertion may use them.
  g->SourceDbHandle = NULLHANDLE;
  g->SourceNoteHandle = NULLHANDLE;
  return status;
}

STATUS NurvoRTChunk::InsertDesignBody(WORD operation, const char* name) {
  if (name == nullptr) return NOERROR;
  RunWalk(kOpPriming, kPrimeForChunk, 0, 0, 0, nullptr, nullptr);
  RunWalk(operation, Session->Globals->PabIdBase, 0, 0, 0, name, nullptr, nullptr, this);
  return StatusWord;
}

STATUS NurvoRTChunk::AppendSubformBody(const char* name) { return InsertDesignBody(kOpSubformBody, name); }

STATUS NurvoRTChunk::AppendPageBody(const char* name) { return InsertDesignBody(kOpPageBody, name); }

STATUS NurvoRTChunk::AppendFormBody(const char* name) { return InsertDesignBody(kOpFormBody, name); }
