// Fixture of the Message Store tests: the message fixture plus three store
// databases, the job fields the add-in's monitor fills when it opens them,
// and readers of the copies and of the message's body as the writer got it.
#pragma once

#include "message_fixture.h"

#include "processor/message_store.h"
#include "processor/running_product.h"

#include "nnotes/idtable.h"
#include "support/note_ids.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace msgtest {

constexpr int kStoreDbs = 3;
constexpr char kStoreServer[] = "Mail/Acme";

// One record of a body: its signature, the font of a text run, its text,
// and for a document link its note-link words and texts.
struct BodyRecord {
  WORD Signature = 0;
  DWORD Font = 0;
  std::string Text;
  DWORD Link[10] = {};
  std::vector<std::string> LinkTexts;
};

class StoreTest : public MessageTest {
 protected:
  void SetUp() override {
    MessageTest::SetUp();
    for (int i = 0; i < kStoreDbs; ++i) {
      const std::string path = "store" + std::to_string(i + 1) + ".nsf";
      ASSERT_EQ(NSFDbCreate(DataFile(path).c_str(), DBCLASS_NOTEFILE, FALSE), NOERROR);
      ASSERT_EQ(NSFDbOpen(path.c_str(), &stores_[i]), NOERROR);
      DBREPLICAINFO info{};
      ASSERT_EQ(NSFDbReplicaInfoGet(stores_[i], &info), NOERROR);
      std::snprintf(replicas_[i], sizeof replicas_[i], "%.8X%.8X", info.ID.Innards[1], info.ID.Innards[0]);
    }
    // The body as the writer gets it, before it becomes MIME.
    SetWriterCallObserver([this](WriterCall& call) {
      if (call.Before) bodies_.push_back(ItemRecords(call.Note, call.ItemName.c_str()));
    });
  }
  // A new data directory, message and store databases for the next case of a table.
  void Fresh() {
    TearDown();
    for (const auto& entry : std::filesystem::directory_iterator(DataDir())) std::filesystem::remove_all(entry.path());
    SetUp();
  }
  void TearDown() override {
    bodies_.clear();
    for (DBHANDLE& db : stores_) {
      if (db != NULLHANDLE) NSFDbClose(db);
      db = NULLHANDLE;
    }
    MessageTest::TearDown();
  }

  // A monitor job with the first count store databases open and flags as
  // ZELKMessageStoreFlags: the last one is current, as the add-in leaves it.
  ZelkJobContext* StoreJob(const char* flags, int count = 1, const char* marks = "") {
    ZelkJobContext* job = Job(kJobModeMonitor);
    ZelkSettings& s = settings();
    std::snprintf(s.StoreFlags, sizeof s.StoreFlags, "%s", flags);
    s.StoreDbCount = static_cast<WORD>(count);
    std::snprintf(s.StoreServer, sizeof s.StoreServer, "%s", kStoreServer);
    for (int i = 0; i < count; ++i) {
      std::snprintf(s.StoreDbReplicaIds[i], sizeof s.StoreDbReplicaIds[i], "%s", replicas_[i]);
      s.StoreDbMarks[i] = i < static_cast<int>(std::strlen(marks)) ? marks[i] : '\0';
      job->StoreDbHandles[i] = s.StoreDbMarks[i] == 'B' ? NULLHANDLE : stores_[i];
    }
    job->StoreDbIndex = static_cast<SWORD>(count - 1);
    job->StoreDbHandle = stores_[count - 1];
    std::snprintf(job->StoreDbReplicaId, sizeof job->StoreDbReplicaId, "%s", replicas_[count - 1]);
    return job;
  }

  // Notes of a store database.
  std::vector<NOTEID> Copies(int store) const {
    return nntest::NoteIds(stores_[store]);
  }
  // The only copy of a store database, open (the caller closes it).
  NOTEHANDLE OnlyCopy(int store) const {
    const std::vector<NOTEID> ids = Copies(store);
    EXPECT_EQ(ids.size(), 1u);
    NOTEHANDLE note = NULLHANDLE;
    if (ids.size() == 1) {
      EXPECT_EQ(NSFNoteOpen(stores_[store], ids[0], 0, &note), NOERROR);
    }
    return note;
  }
  static std::string Text(NOTEHANDLE note, const char* item) {
    char text[512] = {};
    NSFItemGetText(note, item, text, sizeof text);
    return text;
  }
  // The copy's UNID as the trailer's link names it.
  static std::string UnidOf(NOTEHANDLE note) {
    ORIGINATORID oid{};
    NSFNoteGetInfo(note, _NOTE_OID, &oid);
    char text[33];
    std::snprintf(text, sizeof text, "%.8X%.8X%.8X%.8X", oid.File.Innards[1], oid.File.Innards[0],
                  oid.Note.Innards[1], oid.Note.Innards[0]);
    return text;
  }

  // The records of every value of an item, in order.
  static std::vector<BodyRecord> ItemRecords(NOTEHANDLE note, const char* name) {
    std::vector<BodyRecord> out;
    BLOCKID item{}, value{};
    WORD type = 0;
    DWORD length = 0;
    STATUS status = NSFItemInfo(note, name, MAXWORD, &item, &type, &value, &length);
    while (status == NOERROR) {
      if (type == TYPE_COMPOSITE) {
        std::string v(static_cast<const char*>(OSLockBlock(value)), length);
        OSUnlockBlock(value);
        nn::EnumCompositeRecords(
            v.data() + 2, static_cast<DWORD>(v.size() - 2),
            [](char* r, WORD sig, DWORD len, void* context) -> STATUS {
              BodyRecord rec;
              rec.Signature = sig;
              if (sig == 0xFF85 && len >= 8) {
                std::memcpy(&rec.Font, r + 4, 4);
                rec.Text.assign(r + 8, len - 8);
              } else if (sig == 0xFF92 && len >= 44) {
                std::memcpy(rec.Link, r + 4, sizeof rec.Link);
                for (DWORD at = 44; at < len;) {
                  const std::string t(r + at, strnlen(r + at, len - at));
                  rec.LinkTexts.push_back(t);
                  at += static_cast<DWORD>(t.size()) + 1;
                }
              }
              static_cast<std::vector<BodyRecord>*>(context)->push_back(rec);
              return NOERROR;
            },
            &out);
      }
      status = NSFItemInfoNext(note, item, name, MAXWORD, &item, &type, &value, &length);
    }
    return out;
  }
  // The texts of a body's text runs that hold text, joined by '|'.
  static std::string Texts(const std::vector<BodyRecord>& records) {
    std::string out;
    for (const BodyRecord& r : records) {
      if (r.Signature != 0xFF85 || r.Text.empty()) continue;
      std::string t = r.Text;
      for (char& c : t) c = c == '\0' ? '~' : c;
      out += (out.empty() ? "" : "|") + t;
    }
    return out;
  }
  // The first document link of a body, or null.
  static const BodyRecord* LinkOf(const std::vector<BodyRecord>& records) {
    for (const BodyRecord& r : records) {
      if (r.Signature == 0xFF92) return &r;
    }
    return nullptr;
  }
  // The body the conversion got (the last one); empty when none was converted.
  const std::vector<BodyRecord>& ConvertedBody() const {
    static const std::vector<BodyRecord> none;
    return bodies_.empty() ? none : bodies_.back();
  }
  size_t Conversions() const { return bodies_.size(); }
  void ForgetConversions() { bodies_.clear(); }

  // Marks the message as signed or sealed (opaque bytes, as ndb import writes them).
  void Sign() { ASSERT_EQ(NSFItemAppend(message(), 0, "$Signature", MAXWORD, TYPE_TEXT, "sig", 3), NOERROR); }
  void Seal() { ASSERT_EQ(NSFItemAppend(message(), 0, "$Seal", MAXWORD, TYPE_TEXT, "seal", 4), NOERROR); }
  // A body holding a button.
  void ButtonBody() {
    nntest::CdBuilder b;
    b.PabDef(1).Paragraph().PabRef(1).Text(kPlainFont, "Hello world");
    b.HotspotBegin(3, 0, "x").Text(kPlainFont, "Press").HotspotEnd();
    SetBody(b);
  }

  // Rows of the store database's object table, read by Python's sqlite3.
  int ObjectRows(int store) {
    if (!nntest::HavePython()) return -1;
    const std::string path = DataFile("store" + std::to_string(store + 1) + ".nsf");
    nntest::ProgramResult r = nntest::RunProgram(
        {"python3", "-c",
         "import sqlite3,sys; c=sqlite3.connect('file:'+sys.argv[1]+'?mode=ro', uri=True); "
         "print(c.execute('select count(*) from objects').fetchone()[0])",
         path},
        DataFile(""));
    EXPECT_EQ(r.status, 0) << r.err;
    return r.status == 0 ? std::stoi(r.out) : -1;
  }

  DBHANDLE store(int i) const { return stores_[i]; }
  const char* replica(int i) const { return replicas_[i]; }

 private:
  DBHANDLE stores_[kStoreDbs] = {};
  char replicas_[kStoreDbs][18] = {};
  std::vector<std::vector<BodyRecord>> bodies_;
};

}  // namespace msgtest
