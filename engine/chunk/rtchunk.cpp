// NurvoRTChunk: construction and destruction, the definition and its
// printed text, sub-chunks and zooming, event return strings, and the
// methods kept for callers that do nothing.
#include "NurvoRTChunk.h"

#include "NurvoRTItem.h"
#include "chunk/chunk_definition.h"
#include "chunk/chunk_state.h"
#include "session/text_event.h"

#include "nnotes/ini.h"
#include "nnotes/log.h"
#include "nnotes/osmem.h"
#include "nnotes/status.h"

#include <cstring>

namespace {

// A copy of a clause's position, element and ranges, without its text
// condition.
chunkdef_info* CopyClauseWithoutText(const chunkdef_info& from) {
  // Value-initialised, so what is not copied below starts out empty; DefineSubChunk links the
  // copies itself.
  auto* copy = new chunkdef_info{};
  copy->Position = from.Position;
  copy->ElementType = from.ElementType;
  copy->RangeCount = from.RangeCount;
  std::memcpy(copy->From, from.From, sizeof copy->From);
  std::memcpy(copy->To, from.To, sizeof copy->To);
  return copy;
}

} // namespace

// The keys go before the array because the array holds the only pointers used to reach them.
// Clearing the pointer and the count makes a second call do nothing.
void FreeChunkRows(LSXLsiSession* session, ChunkState* state) {
  if (state->Rows != nullptr && session != nullptr) {
    for (WORD i = 0; i < state->RowCount; ++i) session->NurvoDeallocPtr(state->Rows[i].Key);
    session->NurvoDeallocPtr(state->Rows);
  }
  state->Rows = nullptr;
  state->RowCount = 0;
}

void ReleaseChunkState(LSXLsiSession* session, ChunkState* state) {
  state->Starts.reset();
  FreeChunkDefinition(state->Clauses);
  state->Clauses = nullptr;
  FreeChunkRows(session, state);
  for (int i = 0; i < ChunkState::kWorkHandleCount; ++i) {
    if (state->WorkHandles[i] == NULLHANDLE) continue;
    // A non-null data pointer marks a handle as locked, and the lock is given up before the memory
    // is freed.
    if (state->WorkData[i] != nullptr) OSUnlockObject(state->WorkHandles[i]);
    OSMemFree(state->WorkHandles[i]);
    state->WorkHandles[i] = NULLHANDLE;
    state->WorkData[i] = nullptr;
  }
  if (state->MimeParts != nullptr && state->FreeMimeParts != nullptr) state->FreeMimeParts(state->MimeParts);
  state->MimeParts = nullptr;
}

namespace {

// True when chunk is one of session's chunks: a chunk is listed from its
// construction to its destruction, so only the pointer is compared, never
// read through.
bool IsLiveChunk(const LSXLsiSession* session, const NurvoRTChunk* chunk) {
  if (session == nullptr || chunk == nullptr) return false;
  for (const SessionObject* o = session->FirstRTCHUNK(); o != nullptr; o = o->NextInSessionList()) {
    // The session's chunk list holds chunks only.
    if (static_cast<const NurvoRTChunk*>(o) == chunk) return true;
  }
  return false;
}

// Registered by the constructor as the text event's callback. The chunk may be gone by the time it
// runs, so a pointer not in the session's list gives false without being read.
bool RaiseChunkText(LSXLsiSession* session, NurvoRTChunk* chunk, const char* text, DWORD length) {
  if (!IsLiveChunk(session, chunk)) return false;
  chunk->RaiseActOnText(text, length);
  return true;
}

} // namespace

NurvoRTChunk::NurvoRTChunk(LSXLsiSession* session, NurvoRTItem* item) : Session(session), Item(item) {
  StoreChunkTextEvent(RaiseChunkText);
  if (OSGetEnvironmentLong("ZelkDebug") > 2)
    AddInLogMessageText("Inside new NurvoRTChunk at %d in %s", NOERROR, __LINE__, "rtchunki");
  State = std::make_unique<ChunkState>();
  // Listed last, so IsLiveChunk cannot find a chunk whose State is not yet built.
  if (Session != nullptr) Session->AddToRTCHUNKList(this);
}

NurvoRTChunk::~NurvoRTChunk() {
  // The item must not keep a pointer to a destroyed chunk; a default that is another chunk stays.
  if (Item != nullptr && Item->DefaultChunk == this) Item->DefaultChunk = nullptr;
  ReleaseChunkState(Session, State.get());
  State.reset();
  if (Session != nullptr) Session->RemoveFromRTCHUNKList(this);
}

STATUS NurvoRTChunk::CalculateDefinition(const chunkdef_info* first, char* buffer, std::size_t capacity) {
  return PrintChunkDefinition(first, buffer, capacity);
}

const char* NurvoRTChunk::Label() const { return Session != nullptr ? Session->ProductLabel : "Larim"; }

// Prints the clause list into Definition and takes TargetType from the last clause, 0 for an empty
// list. On failure both keep their old values, which is what lets SetDefinition and AppendClauses
// roll back by restoring the clauses alone.
STATUS NurvoRTChunk::Reprint() {
  char local[LSXLsiSession::kScratchBufferSize];
  // With a session, its scratch buffer is overwritten here.
  char* buffer = Session != nullptr ? Session->ScratchBuffer1 : local;
  STATUS status = CalculateDefinition(State->Clauses, buffer, LSXLsiSession::kScratchBufferSize);
  if (status != NOERROR) {
    AddInLogMessageText("%s: Chunk definition refused: its printed form does not fit %u bytes", status,
                        Label(), static_cast<unsigned>(LSXLsiSession::kScratchBufferSize));
    return status;
  }
  Definition.assign(buffer);
  const chunkdef_info* last = LastChunkClause(State->Clauses);
  TargetType = last != nullptr ? last->ElementType : 0;
  return NOERROR;
}

STATUS NurvoRTChunk::SetDefinition(const char* definition) {
  DWORD plain = 0;
  STATUS status = NOERROR;
  chunkdef_info* parsed = ParseChunkDefinition(Session, nullptr, nullptr, definition, &plain, &status);
  if (parsed == nullptr) return status;
  // The old clauses are held until the new ones have been printed, so a refused definition can be
  // put back unchanged.
  chunkdef_info* old = State->Clauses;
  State->Clauses = parsed;
  status = Reprint();
  if (status != NOERROR) {
    State->Clauses = old;
    FreeChunkDefinition(parsed);
    return status;
  }
  FreeChunkDefinition(old);
  // Reached only once the new definition holds, so a refusal leaves the starts and the parse flag
  // alone.
  DropTargetStarts();
  State->ParseFlag = plain;
  return NOERROR;
}

chunkdef_info* NurvoRTChunk::ParseRelative(const char* definition, DWORD* plain, STATUS* status) {
  return ParseChunkDefinition(Session, nullptr, LastChunkClause(State->Clauses), definition, plain, status);
}

// Links the parsed clauses behind the last one, or as the head of an empty list. On success the
// chunk owns them; on failure they are unlinked again and the caller must free them.
STATUS NurvoRTChunk::AppendClauses(chunkdef_info* parsed) {
  chunkdef_info* tail = LastChunkClause(State->Clauses);
  (tail != nullptr ? tail->Next : State->Clauses) = parsed;
  STATUS status = Reprint();
  if (status != NOERROR) (tail != nullptr ? tail->Next : State->Clauses) = nullptr;
  return status;
}

// The new chunk gets its own copies of this chunk's clauses, with the definition parsed relative
// to the last copy. The caller owns the result; null means the definition was refused.
NurvoRTChunk* NurvoRTChunk::DefineSubChunk(const char* definition) {
  auto* sub = new NurvoRTChunk(Session, Item);
  chunkdef_info* tail = nullptr;
  for (const chunkdef_info* c = State->Clauses; c != nullptr; c = c->Next) {
    chunkdef_info* copy = CopyClauseWithoutText(*c);
    (tail != nullptr ? tail->Next : sub->State->Clauses) = copy;
    tail = copy;
  }
  DWORD plain = 0;
  STATUS status = NOERROR;
  chunkdef_info* parsed = ParseChunkDefinition(Session, nullptr, tail, definition, &plain, &status);
  if (parsed == nullptr) {
    // The destructor frees the clauses copied so far and takes the chunk off the session's list.
    delete sub;
    return nullptr;
  }
  // Stays 1 only if both parts are flagged: 1 and 1 give 1, 1 and 0 give 0.
  sub->State->ParseFlag = plain != 0 && State->ParseFlag != 0 ? 1 : 0;
  if (sub->AppendClauses(parsed) != NOERROR) {
    // AppendClauses has already unlinked these, so deleting the sub-chunk does not free them a
    // second time.
    FreeChunkDefinition(parsed);
    delete sub;
    return nullptr;
  }
  return sub;
}

int NurvoRTChunk::ZoomIn(const char* definition) {
  // Only the first zoom saves the definition, so after two ZoomIn calls a single ZoomOut returns
  // to the state before the first.
  if (!UnzoomedDefinition) {
    char printed[LSXLsiSession::kScratchBufferSize];
    bool fits = CalculateDefinition(State->Clauses, printed, sizeof printed) == NOERROR;
    UnzoomedDefinition = fits ? std::string(printed) : Definition;
  }
  DWORD plain = 0;
  STATUS status = NOERROR;
  chunkdef_info* parsed = ParseRelative(definition, &plain, &status);
  if (parsed == nullptr) {
    // Other parse failures return 0 and leave StatusWord as it was.
    if (status == nnstatus::kEngineBadArgument) StatusWord = status;
    return 0;
  }
  status = AppendClauses(parsed);
  if (status != NOERROR) {
    FreeChunkDefinition(parsed);
    StatusWord = status;
    return 0;
  }
  State->ParseFlag = State->ParseFlag != 0 && plain != 0 ? 1 : 0;
  return 1;
}

void NurvoRTChunk::ZoomOut() {
  if (!UnzoomedDefinition) return;
  std::string unzoomed;
  unzoomed.swap(*UnzoomedDefinition);
  // Cleared before the definition is set, so the zoom counts as ended even if that fails, and the
  // next ZoomIn saves afresh.
  UnzoomedDefinition.reset();
  // Equal, for example, when the only ZoomIn was refused; nothing needs parsing then.
  if (unzoomed == Definition) return;
  STATUS status = SetDefinition(unzoomed.c_str());
  if (status == NOERROR) return;
  StatusWord = status;
  AddInLogMessageText("%s: ZoomOut kept the chunk definition '%s': the definition before the zoom, '%s', does not parse",
                      status, Label(), Definition.c_str(), unzoomed.c_str());
}

// Slots count from 1, so slot 1 is stored at index 0; numbers outside the range are ignored.
void NurvoRTChunk::SetEventRetString(WORD slot, const char* text, WORD length) {
  if (slot < 1 || slot > kEventRetStringCount) return;
  // A length of 5 takes 6 bytes, with the terminator at index 5. The array starts zeroed, so null
  // text gives an empty string.
  auto copy = std::make_unique<char[]>(static_cast<std::size_t>(length) + 1);
  if (text != nullptr && length > 0) std::memcpy(copy.get(), text, length);
  copy[length] = '\0';
  // Frees the slot's previous string, so pointers to it must not be kept across this call.
  EventRetStrings[slot - 1] = std::move(copy);
}

void NurvoRTChunk::CleanupEventRetString(int slot) {
  if (slot < 1 || slot > kEventRetStringCount) return;
  EventRetStrings[slot - 1].reset();
}

int NurvoRTChunk::RaiseReplaceHTMLScripting(const char*, const char*, const char*, const char*, const char*) {
  return 0;
}
// The Regex methods ignore their arguments and report NOERROR, so success does not mean that the
// text changed.
STATUS NurvoRTChunk::RegexHighlight(const char*, const char*, const char*) { return NOERROR; }
STATUS NurvoRTChunk::RegexKeywords(const char*, const char*, const char*) { return NOERROR; }
STATUS NurvoRTChunk::RegexPopup(const char*, const char*, const char*) { return NOERROR; }
STATUS NurvoRTChunk::RegexReplace(const char*, const char*, const char*) { return NOERROR; }
STATUS NurvoRTChunk::RegexLink(const char*, const char*, const char*, WORD) { return NOERROR; }
