// The building methods of NurvoCollection: by formula, full-text query or
// view (through BuildCollection), by note ID or UNID, from an open note,
// from an ID table, and by following document links.
//
// Each registers the database in a slot (a fifth database adds nothing),
// keeps a handle it opened as the slot's when it added documents and the
// slot has none (AddDoc: when the document was already there), and closes
// it otherwise. Failures (an open, a build, bad input) land in StatusWord.
#include "NurvoCollection.h"

#include "collection/collection_documents.h"

#include "session/database_helpers.h"
#include "session/option_string.h"

#include "nnotes/idtable.h"
#include "nnotes/log.h"
#include "nnotes/nsfdb.h"
#include "nnotes/nsfitem.h"
#include "nnotes/nsfnote.h"
#include "nnotes/ods.h"
#include "nnotes/osmem.h"
#include "nnotes/status.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

bool Empty(const char* text) { return text == nullptr || text[0] == '\0'; }

// A hex number of 1 to 8 digits.
bool ParseHexId(const char* text, NOTEID* id) {
  std::size_t n = std::strlen(text);
  // The digits are checked before strtoul, which would also take leading blanks, a sign or "0x".
  // Eight hex digits are the most that a 32-bit note ID holds. On failure *id is not touched.
  if (n == 0 || n > 8 || IsHexString(text, static_cast<WORD>(n)) == 0) return false;
  *id = static_cast<NOTEID>(std::strtoul(text, nullptr, 16));
  return true;
}

// Keeps an opened handle as the current slot's when asked and the slot
// has none; closes it otherwise.
void KeepOrClose(NurvoCollection* c, WORD slot, DBHANDLE db, bool keep) {
  // Either way the caller gives up db and must not use or close it afterwards.
  if (keep && slot < NurvoCollection::kSlotCount && c->SlotHandles[slot] == NULLHANDLE) {
    c->SlotHandles[slot] = db;
  } else {
    NSFDbClose(db);
  }
}

// The common path of the three query methods: open, register, build, then keep or close the
// handle. Returns how far EntryCount rose, which for a view-bound entry is its row count.
DWORD Build(NurvoCollection* c, const char* server, const char* database, const char* selection,
                   const char* key, NOTEID* thread, int fullText, const char* options) {
  DBHANDLE db = NULLHANDLE;
  STATUS s = OpenDatabaseByName(c->Session, server, database, &db);
  if (s != NOERROR) {
    c->StatusWord = s;
    return 0;
  }
  // No slot is left, or the replica ID cannot be read; StatusWord is not set for this.
  if (c->RegisterDatabase(db) == 0) {
    NSFDbClose(db);
    return 0;
  }
  // The slot is noted before the build, so that the handle goes to the slot registered here
  // whatever CurrentSlot is afterwards.
  const WORD slot = c->CurrentSlot;
  const DWORD before = c->EntryCount;
  s = BuildCollection(c->Session, c, db, selection, key, thread, fullText, options);
  // A failed build may have added entries before it stopped; they stay and are counted below.
  if (s != NOERROR) c->StatusWord = s;
  const DWORD added = c->EntryCount - before;
  KeepOrClose(c, slot, db, added > 0);
  return added;
}

} // namespace

// Adds without looking for a duplicate; callers test ExistsInCollection first. False means that
// memory ran out and nothing was added.
bool AppendDocumentEntry(NurvoCollection* collection, const TIMEDATE& replicaId, const UNID& viewUnid,
                         const UNID& noteUnid, WORD indentLevel) {
  auto* entry = new (std::nothrow) nurvo_collection{};
  if (entry == nullptr) return false;
  entry->Flags = kEntryDocument;
  entry->ReplicaId = replicaId;
  entry->ViewUnid = viewUnid;
  entry->NoteUnid = noteUnid;
  entry->Count = 1;
  entry->IndentLevel = indentLevel;
  collection->AppendEntry(entry);
  return true;
}

DWORD NurvoCollection::AddByFormula(const char* server, const char* database, const char* formula,
                                    const char* options) {
  if (Empty(database)) return 0;
  // A missing formula selects the whole database.
  return Build(this, server, database, Empty(formula) ? "SELECT @All" : formula, nullptr, nullptr, 0, options);
}

DWORD NurvoCollection::AddByFTSearch(const char* server, const char* database, const char* query,
                                     const char* options) {
  if (Empty(database) || Empty(query)) return 0;
  return Build(this, server, database, query, nullptr, nullptr, 1, options);
}

DWORD NurvoCollection::AddByView(const char* server, const char* database, const char* view, const char* key,
                                 const char* options) {
  if (Empty(database) || Empty(view)) return 0;
  // A view name such as "FT:budget" is a full-text query for "budget", and key is then ignored.
  // The length test wants at least one character after the prefix.
  if (std::strlen(view) >= 4 && StartsNoCase(view, "FT:")) {
    return Build(this, server, database, view + 3, nullptr, nullptr, 1, options);
  }
  // The digits start at offset 3 in "ID:1A2" and at offset 5 in "ID:NT1A2"; both give note ID
  // 0x1A2.
  if (key != nullptr && std::strlen(key) >= 4 && StartsNoCase(key, "ID:")) {
    // ID:1A2 or ID:NT1A2: the thread of that note.
    const char* digits = (key[3] == 'N' || key[3] == 'n') ? key + 5 : key + 3;
    NOTEID thread = 0;
    // "ID:N" is 4 characters long, but its digits would start at offset 5, past the terminator.
    // The length is therefore compared before ParseHexId reads there.
    if (std::strlen(key) < static_cast<std::size_t>(digits - key) || !ParseHexId(digits, &thread)) {
      AddInLogMessageText("LARIM: '%s' names no note ID", nnstatus::kMissingArgument, key);
      StatusWord = nnstatus::kMissingArgument;
      return 0;
    }
    // "<Thread>" is the marker by which BuildFromView tells a thread from an ordinary key; it
    // counts only together with the note ID.
    return Build(this, server, database, view, "<Thread>", &thread, 0, options);
  }
  return Build(this, server, database, view, Empty(key) ? nullptr : key, nullptr, 0, options);
}

DWORD NurvoCollection::AddDoc(const char* server, const char* database, const char* note) {
  if (Empty(database) || Empty(note)) return 0;
  // The note: 32 hex digits are a UNID as it stands; else a hex note ID,
  // after a two-character prefix when it begins with N (NT1A2).
  UNID unid{};
  NOTEID noteId = 0;
  // The length alone decides the reading: ParseHexId takes at most 8 digits, so no text can be
  // both.
  const bool byUnid = std::strlen(note) == 32;
  bool valid;
  if (byUnid) {
    valid = IsHexString(note, 32) != 0 && TextToUnid(note, &unid);
  } else {
    // "NT1A2" is read as "1A2". "N1" is too short to have a prefix, is read whole and fails as
    // hex.
    const char* digits = (note[0] == 'N' || note[0] == 'n') && std::strlen(note) > 2 ? note + 2 : note;
    valid = ParseHexId(digits, &noteId);
  }
  if (!valid) {
    AddInLogMessageText("LARIM: '%s' is neither a UNID nor a note ID", nnstatus::kMissingArgument, note);
    StatusWord = nnstatus::kMissingArgument;
    return 0;
  }
  DBHANDLE db = NULLHANDLE;
  STATUS s = OpenDatabaseByName(Session, server, database, &db);
  if (s != NOERROR) {
    StatusWord = s;
    AddInLogMessageText("Failed to open database %s on %s", s, database, Empty(server) ? "Local" : server);
    return 0;
  }
  if (RegisterDatabase(db) == 0) {
    NSFDbClose(db);
    return 0;
  }
  const WORD slot = CurrentSlot;
  // The collection identifies documents by UNID, so a note ID is first turned into one through the
  // open database.
  if (!byUnid) {
    ORIGINATORID oid{};
    s = NSFDbGetNoteInfo(db, noteId, &oid, nullptr, nullptr);
    if (s != NOERROR) {
      StatusWord = s;
      NSFDbClose(db);
      return 0;
    }
    unid = UNID{oid.File, oid.Note};
  }
  const bool present = ExistsInCollection(&unid) != nullptr;
  if (!present && !AppendDocumentEntry(this, SlotReplicaIds[slot], UNID{}, unid, 0)) {
    StatusWord = nnstatus::kNoMemory;
    NSFDbClose(db);
    return 0;
  }
  KeepOrClose(this, slot, db, present);
  // 1 means that the document is in the collection now, whether it was added or already there.
  return 1;
}

// Returns 1 just for a document newly added; one already present gives 0, unlike AddDoc.
DWORD NurvoCollection::AddDocBackend(NOTEHANDLE note) {
  if (note == NULLHANDLE) {
    StatusWord = nnstatus::kEngineNullNote;
    ErrorNumber = kErrorNullNote;
    return 0;
  }
  DBHANDLE db = NULLHANDLE;
  NSFNoteGetInfo(note, _NOTE_DB, &db);
  // The handle belongs to the open note, so it is neither stored in the slot nor closed here on
  // any path.
  if (RegisterDatabase(db) == 0) return 0;
  ORIGINATORID oid{};
  NSFNoteGetInfo(note, _NOTE_OID, &oid);
  const UNID unid{oid.File, oid.Note};
  if (ExistsInCollection(&unid) != nullptr) return 0;
  if (!AppendDocumentEntry(this, SlotReplicaIds[CurrentSlot], UNID{}, unid, 0)) {
    StatusWord = nnstatus::kNoMemory;
    return 0;
  }
  return 1;
}

DWORD NurvoCollection::AddIDTable(DBHANDLE database, DHANDLE idTable) {
  DBHANDLE db = NULLHANDLE;
  // Works on a second handle of its own, which can be kept in the slot or closed without touching
  // the caller's.
  STATUS s = NSFDbReopen(database, &db);
  if (s != NOERROR) {
    StatusWord = s;
    return 0;
  }
  // The database is registered before the table is tested, so a null table adds no document but
  // still leaves the database with a slot.
  if (RegisterDatabase(db) == 0 || idTable == NULLHANDLE) {
    NSFDbClose(db);
    return 0;
  }
  const WORD slot = CurrentSlot;
  const DWORD before = EntryCount;
  NOTEID id;
  for (BOOL first = TRUE; IDScan(idTable, first, &id); first = FALSE) {
    ORIGINATORID oid{};
    s = NSFDbGetNoteInfo(db, id, &oid, nullptr, nullptr);
    // An ID whose note information cannot be read ends the scan; the documents added before it
    // stay.
    if (s != NOERROR) {
      StatusWord = s;
      break;
    }
    const UNID unid{oid.File, oid.Note};
    if (ExistsInCollection(&unid) != nullptr) continue;
    if (!AppendDocumentEntry(this, SlotReplicaIds[slot], UNID{}, unid, 0)) {
      StatusWord = nnstatus::kNoMemory;
      break;
    }
  }
  const DWORD added = EntryCount - before;
  KeepOrClose(this, slot, db, added > 0);
  return added;
}

// Walks the chain while appending to its end, so links are followed through several levels. The
// walk ends because a document already present is not appended again, even when two documents link
// to each other.
DWORD NurvoCollection::AddLinked(const char*) {
  const DWORD before = EntryCount;
  // Entries appended during the walk are walked too.
  for (nurvo_collection* walked = FirstEntry; walked != nullptr; walked = walked->Next) {
    if ((walked->Flags & kEntryDocument) == 0) continue;
    if (GetAvailableDatabase(&walked->ReplicaId, 1) == 0) continue;
    // Taken now because the link loop below moves CurrentSlot to the databases of the links.
    const DBHANDLE db = SlotHandles[CurrentSlot];
    if (db == NULLHANDLE) continue;
    NOTEHANDLE note = NULLHANDLE;
    if (NSFNoteOpenByUNID(db, &walked->NoteUnid, 0, &note) != NOERROR) continue;
    BLOCKID item{}, value{};
    WORD type = 0;
    DWORD length = 0;
    // The first 4 bytes hold the type and the count; a shorter item has no count to read.
    if (NSFItemInfo(note, "$Links", 6, &item, &type, &value, &length) == NOERROR && length >= 4) {
      // The type word, a WORD count, then 40-byte links: whole links only.
      const auto* bytes = static_cast<const BYTE*>(OSLockBlock(value));
      // The count is put together from its two bytes, low byte first: bytes 2 and 1 give 258.
      WORD count = static_cast<WORD>(bytes[2] | bytes[3] << 8);
      // For an item of 100 bytes this is (100 - 4) / 40 = 2, so a count of 5 would be cut to 2 and
      // the 16 bytes left over are not read.
      const DWORD room = (length - 4) / 40;
      if (count > room) {
        AddInLogMessageText("LARIM: $Links holds %u links but room for %u; the whole ones are followed",
                            nnstatus::kGeneralFailure, static_cast<unsigned>(count), static_cast<unsigned>(room));
        count = static_cast<WORD>(room);
      }
      std::vector<NOTELINK> links(count);
      for (WORD i = 0; i < count; ++i) {
        // ODSReadMemory moves the pointer it is given, so the address is worked out afresh for
        // each link: link 0 at byte 4, link 1 at byte 44.
        void* from = const_cast<BYTE*>(bytes + 4 + i * 40);
        ODSReadMemory(&from, _NOTELINK, &links[i], 1);
      }
      // The links are copies by now, so the item need not stay locked while other databases are
      // opened.
      OSUnlockBlock(value);
      for (const NOTELINK& link : links) {
        if (MakeDatabaseAvailable(&link.File) == 0) continue;  // a fifth database
        // MakeDatabaseAvailable may leave CurrentSlot on another slot; this call selects the
        // link's slot and opens it. A link whose database does not open is passed over.
        if (GetAvailableDatabase(&link.File, 1) == 0 || SlotHandles[CurrentSlot] == NULLHANDLE) continue;
        // Looks up replica ID and UNID together, as links may lead to several databases that hold
        // documents with the same UNID.
        if (ExistsInCollection(&link.File, &link.Note) != nullptr) continue;
        auto* title = new (std::nothrow) CollectionTitleBlock{};
        auto* entry = title != nullptr ? new (std::nothrow) nurvo_collection{} : nullptr;
        if (entry == nullptr) {
          delete title;
          StatusWord = nnstatus::kNoMemory;
          break;
        }
        // Remembers the entry whose document holds the link. It is a plain pointer into the
        // collection, so it holds only as long as that entry does.
        title->LinkingEntry = walked;
        entry->Data = title;
        entry->Flags = kEntryDocument | kEntryTitled;
        entry->ReplicaId = link.File;
        entry->ViewUnid = link.View;
        entry->NoteUnid = link.Note;
        entry->Count = 1;
        AppendEntry(entry);
      }
    }
    NSFNoteClose(note);
  }
  return EntryCount - before;
}
