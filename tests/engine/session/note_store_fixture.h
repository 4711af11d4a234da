// Fixture of the engine tests that work on notes: a session (SessionTest)
// and one open database, "test.nsf", with helpers that make documents and
// design elements and build the canonical records the tests store in them.
#pragma once

#include "engine/session/session_fixture.h"

#include "nnotes/nnotes.h"

#include <string>
#include <vector>

namespace nntest {

using Bytes = std::vector<BYTE>;

// Canonical little-endian pieces of stored values, built by hand so that the
// tests do not lean on the conversions they check.
inline void PutWord(Bytes* b, WORD w) {
  b->push_back(static_cast<BYTE>(w));
  b->push_back(static_cast<BYTE>(w >> 8));
}
inline void PutDword(Bytes* b, DWORD d) {
  PutWord(b, static_cast<WORD>(d));
  PutWord(b, static_cast<WORD>(d >> 16));
}

// A file-header record (signature 97) for a file of size bytes.
inline Bytes FileHeaderRecord(DWORD size, DWORD segments) {
  Bytes b;
  PutWord(&b, 97);
  PutDword(&b, 24);
  PutWord(&b, 0);
  PutDword(&b, size);
  PutDword(&b, segments);
  PutDword(&b, 0);
  PutDword(&b, 0);
  return b;
}

// A file-segment record (signature 96) carrying data, padded to even.
inline Bytes FileSegmentRecord(const std::string& data) {
  Bytes b;
  WORD size = static_cast<WORD>(data.size());
  PutWord(&b, 96);
  PutDword(&b, 18 + size);
  PutWord(&b, size);
  PutWord(&b, static_cast<WORD>(size + (size & 1)));
  PutDword(&b, 0);
  PutDword(&b, 0);
  b.insert(b.end(), data.begin(), data.end());
  if (size & 1) b.push_back(0);
  return b;
}

inline Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

class NoteStoreTest : public SessionTest {
 protected:
  static constexpr const char* kDbPath = "test.nsf";

  void SetUp() override {
    SessionTest::SetUp();
    ASSERT_EQ(NSFDbCreate(kDbPath, DBCLASS_NOTEFILE, FALSE), NOERROR);
    ASSERT_EQ(NSFDbOpen(kDbPath, &db_), NOERROR);
  }
  void TearDown() override {
    for (NOTEHANDLE n : notes_) NSFNoteClose(n);
    NSFDbClose(db_);
    SessionTest::TearDown();
  }

  DBHANDLE Db() const { return db_; }

  // A new document, open (closed by the fixture); stored when store is set.
  NOTEHANDLE NewNote(bool store = true) {
    NOTEHANDLE note = NULLHANDLE;
    EXPECT_EQ(NSFNoteCreate(db_, &note), NOERROR);
    if (store) {
      EXPECT_EQ(NSFNoteUpdate(note, 0), NOERROR);
    }
    notes_.push_back(note);
    return note;
  }
  static NOTEID IdOf(NOTEHANDLE note) {
    NOTEID id = 0;
    NSFNoteGetInfo(note, _NOTE_ID, &id);
    return id;
  }
  // Appends a rich-text item whose records are the bytes given.
  static void AppendComposite(NOTEHANDLE note, const char* name, const Bytes& records) {
    ASSERT_EQ(NSFItemAppend(note, 0, name, MAXWORD, TYPE_COMPOSITE, records.data(),
                            static_cast<DWORD>(records.size())),
              NOERROR);
  }
  // The value of the first item of the name, type word first; empty when absent.
  static Bytes ItemValue(NOTEHANDLE note, const char* name) {
    BLOCKID value{};
    DWORD length = 0;
    if (NSFItemInfo(note, name, MAXWORD, nullptr, nullptr, &value, &length) != NOERROR) return {};
    const BYTE* p = static_cast<const BYTE*>(OSLockBlock(value));
    Bytes b(p, p + length);
    OSUnlockBlock(value);
    return b;
  }
  // A stored design note made as the engine makes one: class, $TITLE, $Flags.
  NOTEID MakeDesign(WORD noteClass, const char* title, const char* flags, const char* item = nullptr,
                    const Bytes& records = {}) {
    NOTEHANDLE note = NULLHANDLE;
    EXPECT_EQ(NSFNoteCreate(db_, &note), NOERROR);
    NSFNoteSetInfo(note, _NOTE_CLASS, &noteClass);
    NSFItemSetText(note, "$TITLE", title, MAXWORD);
    NSFItemSetText(note, "$Flags", flags, MAXWORD);
    if (item != nullptr) AppendComposite(note, item, records);
    EXPECT_EQ(NSFNoteUpdate(note, 0), NOERROR);
    NOTEID id = IdOf(note);
    NSFNoteClose(note);
    return id;
  }

 private:
  DBHANDLE db_ = NULLHANDLE;
  std::vector<NOTEHANDLE> notes_;
};

} // namespace nntest
