// The three raisers of the host callbacks, and the replica ID and UNID
// texts they turn into values for the link-data callback. While the host's
// routine runs, the rendering's log write group is paused: the host's own
// lines, and its moves of the log, are seen as outside a rendering.
#include "chunk/host_callbacks.h"

#include "NurvoRTChunk.h"
#include "chunk/chunk_state.h"
#include "session/collection_services.h"
#include "session/conversion_context.h"
#include "session/option_string.h"
#include "session/session_globals.h"

#include "nnotes/log.h"

#include <cstring>

namespace {

// Up to eight hex digits from p, stopping at the first other character.
DWORD HexWord(const char* p) {
  // A group with fewer digits is not shifted left afterwards: "1F" followed by another character
  // gives 0x1F, not 0x1F000000.
  DWORD value = 0;
  for (int i = 0; i < 8; ++i) {
    int v = HexDigitValue(p[i]);
    // The terminating NUL is no hex digit either, so a short text ends the loop before anything
    // past its end is read.
    if (v < 0) break;
    value = value << 4 | static_cast<DWORD>(v);
  }
  return value;
}

// The callbacks take lengths as WORDs. A longer text reports 0xFFFF instead of a wrapped value, so
// 65,537 characters don't come out as 1.
WORD LengthOf(const char* text) {
  if (text == nullptr) return 0;
  std::size_t n = std::strlen(text);
  return static_cast<WORD>(n > 0xFFFF ? 0xFFFF : n);
}

} // namespace

// The half printed first goes to Innards[1], the second to Innards[0]: "0000000A0000000B" gives
// Innards[1] = 0xA and Innards[0] = 0xB. The three forms differ only in where the halves start.
DBID ReplicaIdFromText(const char* text) {
  DBID id{};
  if (text == nullptr) return id;
  std::size_t n = std::strlen(text);
  if (n == 16) {
    id.Innards[0] = HexWord(text + 8);
    id.Innards[1] = HexWord(text);
  } else if (n == 17 && text[8] == ':') {
    id.Innards[0] = HexWord(text + 9);
    id.Innards[1] = HexWord(text);
  } else if (n >= 18 && text[0] == '_') {
    // The character after '_' is skipped unread. The halves start at 2 and 10, and the minimum of
    // 18 characters keeps both reads of eight inside the text.
    id.Innards[0] = HexWord(text + 10);
    id.Innards[1] = HexWord(text + 2);
  }
  return id;
}

UNID UnidFromText(const char* text) {
  UNID id{};
  // The exact length is what makes the fixed offsets 8, 16 and 24 below valid.
  if (text == nullptr || std::strlen(text) != 32) return id;
  id.File.Innards[1] = HexWord(text);
  id.File.Innards[0] = HexWord(text + 8);
  id.Note.Innards[1] = HexWord(text + 16);
  id.Note.Innards[0] = HexWord(text + 24);
  return id;
}

void AppendToActOnTextCache(NurvoRTChunk* chunk, const char* text, DWORD length) {
  if (chunk == nullptr || chunk->Session == nullptr || text == nullptr || length == 0) return;
  chunk->Session->CopyToCachedStuff(length, "ActOnText", text, 0);
}

void AppendToCollectionChunk(NurvoRTChunk* chunk, const char* text, DWORD length) {
  // AppendText takes a WORD length, so a text over 0xFFFF bytes is dropped whole, not cut.
  if (chunk == nullptr || chunk->Session == nullptr || chunk->Session->Globals == nullptr || text == nullptr ||
      length == 0 || length > 0xFFFF) {
    return;
  }
  NurvoRTChunk* target = chunk->Session->Globals->HtmlTargetChunk;
  if (target == nullptr) return;
  if (target->AppendText(text, static_cast<WORD>(length), nullptr) == NOERROR) target->AppendNewLines(0, 1);
}

void NurvoRTChunk::RaiseActOnText(const char* text, DWORD length) {
  if (State == nullptr || State->ActOnText == nullptr) return;
  // The pause is tied to this object's scope and so covers the whole call of the host's routine.
  // Declare it before the call, and keep it named.
  const nn::LogWriteGroupPause host;
  reinterpret_cast<ActOnTextRoutine>(State->ActOnText)(this, text, length);
}

void NurvoRTChunk::RaiseQueryExportNames(const char* a, const char* b, const char* c) {
  // The slots are emptied before the check for a callback, so a caller that reads them when no
  // routine is registered finds no answer left from an earlier event.
  for (int slot = 1; slot <= 2; ++slot) CleanupEventRetString(slot);
  if (State == nullptr || State->QueryExportNames == nullptr) return;
  const nn::LogWriteGroupPause host;
  reinterpret_cast<QueryExportNamesRoutine>(State->QueryExportNames)(this, a, b, c);
}

void NurvoRTChunk::RaiseQueryLinkData(const char*, WORD, WORD linkKind, const char* replica,
                                      const char* viewUnid, const char* noteUnid, const char* text1,
                                      const char* text2, const char* text3) {
  // Reset for the same reason as the slots: RaiseLinkDataOn reads LinkAnswer whether or not a
  // routine ran.
  LinkAnswer = 0;
  for (int slot = 1; slot <= kHostAnswerTexts; ++slot) CleanupEventRetString(slot);
  if (State == nullptr || State->QueryLinkData == nullptr) return;
  const nn::LogWriteGroupPause host;
  reinterpret_cast<QueryLinkDataRoutine>(State->QueryLinkData)(
      this, linkKind, replica, LengthOf(replica), ReplicaIdFromText(replica), UnidFromText(viewUnid),
      UnidFromText(noteUnid), text1, LengthOf(text1), text2, LengthOf(text2), text3, LengthOf(text3));
}

void StoreHostEvents(NurvoRTChunk* chunk, ConversionContext* context) {
  HostEventRoutines& e = context->Render.Events;
  // A rendering for a collection raises the collection's callbacks.
  const CollectionServices* collection = StoredCollectionServices();
  // Both conditions must hold. A context that names a collection while no services are stored
  // falls through to the chunk's own callbacks.
  if (context->Render.Collection != nullptr && collection != nullptr) {
    e.Owner = context->Render.Collection;
    e.QueryLinkData = collection->QueryLinkData;
    e.QueryExportNames = collection->QueryExportNames;
    return;
  }
  // Owner must be of the type the two templates are instantiated with, because they cast the
  // untyped pointer straight back to it.
  e.Owner = chunk;
  e.QueryLinkData = RaiseLinkDataOn<NurvoRTChunk>;
  e.QueryExportNames = RaiseExportNamesOn<NurvoRTChunk>;
}
