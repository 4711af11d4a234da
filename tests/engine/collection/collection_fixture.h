// Fixture of the collection tests: a session (SessionTest), databases made
// on demand and kept open until the test ends, documents with text items,
// and entries appended to a collection as the building methods append them.
#pragma once

#include "NurvoCollection.h"
#include "engine/session/session_fixture.h"
#include "support/view_kit.h"

#include "nnotes/nnotes.h"

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace nntest {

class CollectionTest : public SessionTest {
 protected:
  using Items = std::vector<std::pair<std::string, std::string>>;

  void TearDown() override {
    collection_.reset();
    for (DBHANDLE db : dbs_) NSFDbClose(db);
    SessionTest::TearDown();
  }

  // Closes the databases made so far (a program started next opens them).
  void TearDownDatabases() {
    collection_.reset();
    for (DBHANDLE db : dbs_) NSFDbClose(db);
    dbs_.clear();
  }

  NurvoCollection* Collection() {
    if (!collection_) collection_ = std::make_unique<NurvoCollection>(Session());
    return collection_.get();
  }
  void DropCollection() { collection_.reset(); }

  // A new database at path (relative to the data directory), open.
  DBHANDLE MakeDb(const std::string& path) {
    EXPECT_EQ(NSFDbCreate(path.c_str(), DBCLASS_NOTEFILE, FALSE), NOERROR);
    DBHANDLE db = NULLHANDLE;
    EXPECT_EQ(NSFDbOpen(path.c_str(), &db), NOERROR);
    dbs_.push_back(db);
    return db;
  }
  static TIMEDATE ReplicaOf(DBHANDLE db) {
    DBREPLICAINFO info{};
    NSFDbReplicaInfoGet(db, &info);
    TIMEDATE t{};
    std::memcpy(&t, &info.ID, sizeof t);
    return t;
  }
  // A stored document with text items; its UNID.
  static UNID MakeDoc(DBHANDLE db, const Items& items) {
    NOTEHANDLE note = NULLHANDLE;
    EXPECT_EQ(NSFNoteCreate(db, &note), NOERROR);
    for (const auto& [name, value] : items) NSFItemSetText(note, name.c_str(), value.c_str(), MAXWORD);
    return StoreNote(note);
  }
  // Stores and closes a new note; its UNID.
  static UNID StoreNote(NOTEHANDLE note) {
    EXPECT_EQ(NSFNoteUpdate(note, 0), NOERROR);
    ORIGINATORID oid{};
    NSFNoteGetInfo(note, _NOTE_OID, &oid);
    NSFNoteClose(note);
    UNID unid{};
    unid.File = oid.File;
    unid.Note = oid.Note;
    return unid;
  }
  // A document entry of db's document, registered and appended as building
  // does it.
  nurvo_collection* Append(DBHANDLE db, const UNID& unid) {
    NurvoCollection* c = Collection();
    if (c->RegisterDatabase(db) == 0) return nullptr;
    auto* entry = new nurvo_collection{};
    entry->Flags = kEntryDocument;
    entry->ReplicaId = ReplicaOf(db);
    entry->NoteUnid = unid;
    entry->Count = 1;
    c->AppendEntry(entry);
    return entry;
  }
  nurvo_collection* AppendDoc(DBHANDLE db, const Items& items) { return Append(db, MakeDoc(db, items)); }

  // The entries in list order.
  std::vector<nurvo_collection*> Entries() {
    std::vector<nurvo_collection*> all;
    for (nurvo_collection* e = Collection()->FirstEntry; e != nullptr; e = e->Next) all.push_back(e);
    return all;
  }

 private:
  std::unique_ptr<NurvoCollection> collection_;
  std::vector<DBHANDLE> dbs_;
};

} // namespace nntest
