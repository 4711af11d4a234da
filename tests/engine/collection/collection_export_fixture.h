// Fixture of the tests of the collection's HTML, MHT and EML exports: a
// database with a default form whose body is the field Body, documents
// with a Subject and a Body appended to the collection, an entry whose
// document is missing, and an "out" folder in the data directory.
#pragma once

#include "collection_fixture.h"
#include "collection_kit.h"

#include "support/cd_builder.h"

#include "nnotes/nnotes.h"

#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace nntest {

inline constexpr DWORD kPlainFont = 0x0A000001;

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline bool Exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

inline std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Documents of the collection's database (db_, made by the derived
// fixture): a Subject and a Body, appended to the collection.
class CollectionDocumentsTest : public CollectionTest {
 protected:
  UNID Doc(const std::string& subject, const std::string& text, const Items& more = {}) {
    CdBuilder b;
    b.PabDef(1).PabRef(1).Text(kPlainFont, text);
    return DocWith(subject, b, more);
  }
  // `before` sees the note before its items are set.
  UNID DocWith(const std::string& subject, const CdBuilder& b, const Items& more = {},
               const std::function<void(NOTEHANDLE)>& before = nullptr) {
    NOTEHANDLE note = NULLHANDLE;
    EXPECT_EQ(NSFNoteCreate(db_, &note), NOERROR);
    if (before) before(note);
    NSFItemSetText(note, "Subject", subject.c_str(), MAXWORD);
    for (const auto& [name, value] : more) NSFItemSetText(note, name.c_str(), value.c_str(), MAXWORD);
    const std::string v = b.ItemValue();
    EXPECT_EQ(NSFItemAppend(note, 0, "Body", MAXWORD, TYPE_COMPOSITE, v.data() + 2, static_cast<DWORD>(v.size() - 2)),
              NOERROR);
    const UNID unid = StoreNote(note);
    Append(db_, unid);
    return unid;
  }

  static std::string Stem(const UNID& unid) {
    char text[UNID_TEXT_SIZE];
    UnidToText(&unid, text);
    return text;
  }

  // An entry whose document is not in the database.
  UNID Missing() {
    UNID unid{};
    unid.File.Innards[0] = 0x1234;
    unid.File.Innards[1] = 0x5678;
    unid.Note.Innards[0] = 0x9ABC;
    unid.Note.Innards[1] = 0xDEF0;
    Append(db_, unid);
    return unid;
  }

  DBHANDLE db_ = NULLHANDLE;
};

class CollectionExportTest : public CollectionDocumentsTest {
 protected:
  void SetUp() override {
    CollectionDocumentsTest::SetUp();
    db_ = MakeDb("pages.nsf");
    // The default form: its body is the field Body.
    CdBuilder form;
    form.PabDef(1).PabRef(1).Opaque(0xFF8A, TextFieldBody("Body", kPlainFont));
    MakeForm(db_, "Memo", 255, 255, 255, &form, true);
    ASSERT_EQ(mkdir(DataFile("out").c_str(), 0700), 0);
  }
};

}  // namespace nntest
