// The host's callbacks on a collection (act on text, act on result, query
// link data, query export names), the return strings through which the host
// answers, and the table of routines that lets the chunk and the writer
// raise them for a collection they render for. While the host's routine
// runs, the rendering's log write group is paused, as for a chunk.
#include "collection/collection_events.h"

#include "NurvoCollection.h"
#include "chunk/host_callbacks.h"
#include "session/collection_services.h"
#include "session/conversion_context.h"
#include "session/option_string.h"

#include "nnotes/log.h"

#include <cstring>

namespace {

// The callback's length is a WORD: longer texts go in pieces of this size.
constexpr DWORD kActOnTextPiece = 0xFFFF;

// Reads at most eight hex digits and stops at the end of the text or at the first other character.
// A short run is not padded: "1A:" gives 0x1A, and a text that starts with another character gives
// 0.
DWORD HexWord(const char* p, std::size_t available) {
  DWORD value = 0;
  for (std::size_t i = 0; i < 8 && i < available; ++i) {
    int v = HexDigitValue(p[i]);
    if (v < 0) break;
    value = value << 4 | static_cast<DWORD>(v);
  }
  return value;
}

// Null counts as length 0. A text beyond the WORD range is given as 65535, because a plain cast
// would wrap 65536 to 0.
WORD LengthOf(const char* text) {
  if (text == nullptr) return 0;
  std::size_t n = std::strlen(text);
  return static_cast<WORD>(n > 0xFFFF ? 0xFFFF : n);
}

int HasActOnText(NurvoCollection* collection) { return collection->ActOnText != nullptr ? 1 : 0; }

void DeliverText(NurvoCollection* collection, const char* text, DWORD length) {
  collection->RaiseActOnText(text, length);
}

// The routine passes through the services table as a plain pointer, so the cast here and the one
// in GetActOnText must name the same callback type.
void SetActOnText(NurvoCollection* collection, void* routine) {
  collection->ActOnText = reinterpret_cast<CollectionActOnText>(routine);
}

DWORD PositionOf(NurvoCollection* collection, const UNID* unid) { return collection->DocumentPosition(unid); }

WORD SlotsInUse(NurvoCollection* collection) { return collection->SlotCount; }

// Slot numbers are 1-based here. An unused number returns 0 and leaves the outputs untouched; an
// output the caller does not want may be null. Server and path come back as "" when unset,
// otherwise as pointers into the collection's own storage, which the caller must not free.
int SlotDatabase(NurvoCollection* collection, WORD number, DBHANDLE* handle, const char** server,
                 const char** path) {
  if (number < 1 || number > collection->SlotCount || number > NurvoCollection::kSlotCount) return 0;
  const int slot = number - 1;
  if (handle != nullptr) *handle = collection->SlotHandles[slot];
  if (server != nullptr) *server = collection->SlotServers[slot] != nullptr ? collection->SlotServers[slot].get() : "";
  if (path != nullptr) *path = collection->SlotPaths[slot] != nullptr ? collection->SlotPaths[slot].get() : "";
  return 1;
}

void MarkCsvCellCut(NurvoCollection* collection) { collection->ErrorNumber = NurvoCollection::kErrorCsvCellCut; }

void* GetActOnText(NurvoCollection* collection) { return reinterpret_cast<void*>(collection->ActOnText); }

// The entries are matched by position, so their order must follow the members of
// CollectionServices.
constexpr CollectionServices kRoutines = {
    RaiseLinkDataOn<NurvoCollection>, RaiseExportNamesOn<NurvoCollection>, HasActOnText, DeliverText, SetActOnText,
    PositionOf,             SlotsInUse,                SlotDatabase, MarkCsvCellCut, GetActOnText,
};

}  // namespace

// The table is handed over by address, which works because it has static storage and outlives the
// call.
void StoreCollectionRoutines() { StoreCollectionServices(&kRoutines); }

TIMEDATE CollectionReplicaFromText(const char* text) {
  TIMEDATE id{};
  if (text == nullptr) return id;
  const std::size_t n = std::strlen(text);
  const bool colon = std::memchr(text, ':', n) != nullptr;
  // Sixteen characters are read with or without a colon: the writer hands
  // the host a link's replica ID as 16 hex digits.
  if (n == 16) {
    // "0123456789ABCDEF" gives Innards[1] = 0x01234567 and Innards[0] = 0x89ABCDEF: the high word
    // comes first in the text.
    id.Innards[1] = HexWord(text, n);
    id.Innards[0] = HexWord(text + 8, n - 8);
  } else if (n >= 18 && text[0] == '_' && colon) {
    id.Innards[1] = HexWord(text + 2, n - 2);
    id.Innards[0] = HexWord(text + 10, n - 10);
  }
  return id;
}

// -- the raisers ---------------------------------------------------------------------

void NurvoCollection::RaiseActOnText(const char* text, DWORD length) {
  if (ActOnText == nullptr) return;
  // Declared after the null check, so nothing is paused when no routine is set; it then lasts
  // until the return and spans all the pieces.
  const nn::LogWriteGroupPause host;
  DWORD done = 0;
  // The test comes last so that an empty text still reaches the host, as one call with length 0.
  do {
    // A text of 70000 bytes goes out as 65535 and then 4465. Pieces are cut by byte count, so the
    // host must not take one call for a whole text.
    const DWORD piece = length - done > kActOnTextPiece ? kActOnTextPiece : length - done;
    ActOnText(this, text == nullptr ? nullptr : text + done, static_cast<WORD>(piece));
    done += piece;
  } while (done < length);
}

void NurvoCollection::RaiseActOnResult(NurvoRTItem* item) {
  if (ActOnResult == nullptr || item == nullptr) return;
  const nn::LogWriteGroupPause host;
  ActOnResult(this, item);
}

void NurvoCollection::RaiseQueryExportNames(const char* a, const char* b, const char* c) {
  // Cleared before the null check, so that answers left from an earlier event are not taken for
  // this one when no routine is set.
  for (int slot = 1; slot <= 2; ++slot) CleanupEventRetString(slot);
  if (QueryExportNames == nullptr) return;
  const nn::LogWriteGroupPause host;
  QueryExportNames(this, a, b, c);
}

void NurvoCollection::RaiseQueryLinkData(const char*, WORD, WORD linkKind, const char* replica,
                                         const char* viewUnid, const char* noteUnid, const char* text1,
                                         const char* text2, const char* text3) {
  LinkAnswer = 0;
  for (int slot = 1; slot <= kHostAnswerTexts; ++slot) CleanupEventRetString(slot);
  if (QueryLinkData == nullptr) return;
  // The host gets the replica ID both as text and parsed. The parsed IDs are locals, so their
  // addresses hold just for the duration of the call.
  TIMEDATE replicaId = CollectionReplicaFromText(replica);
  UNID view = UnidFromText(viewUnid);
  UNID note = UnidFromText(noteUnid);
  const nn::LogWriteGroupPause host;
  QueryLinkData(this, linkKind, replica, LengthOf(replica), &replicaId, &view, &note, text1, LengthOf(text1), text2,
                LengthOf(text2), text3, LengthOf(text3));
}

// Stores a terminated copy of length bytes, so text need not be terminated itself. The copy is
// made before the slot's old string is freed, which lets text point into that old string. Null
// text with a length gives zero bytes.
void NurvoCollection::SetEventRetString(WORD slot, const char* text, WORD length) {
  if (slot < 1 || slot > kEventRetStringCount) return;
  auto copy = std::make_unique<char[]>(static_cast<std::size_t>(length) + 1);
  if (text != nullptr && length > 0) std::memcpy(copy.get(), text, length);
  copy[length] = '\0';
  EventRetStrings[slot - 1] = std::move(copy);
}

// Leaves the slot null rather than empty, so an unanswered slot differs from one answered with "".
void NurvoCollection::CleanupEventRetString(int slot) {
  if (slot < 1 || slot > kEventRetStringCount) return;
  EventRetStrings[slot - 1].reset();
}
