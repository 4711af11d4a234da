// Where pictures come from: the local database of a replica ID and the
// paper colours of forms and documents.
#include "engine/session/note_store_fixture.h"

#include "session/paper_color.h"
#include "session/replica_path.h"

#include <string>

namespace {

using nntest::Bytes;
using nntest::NoteStoreTest;

class ImageSourcesTest : public NoteStoreTest {};

TEST_F(ImageSourcesTest, ReplicaIdFindsTheLocalDatabaseElseNamesItByReplica) {
  const DBID replica{{0x11223344u, 0x0A0B0C0Du}};
  ASSERT_EQ(NSFDbCreateExtended("pics/library.nsf", "Pictures", &replica, FALSE), NOERROR);
  char path[kReplicaPathSize] = "";
  const DWORD words[2] = {replica.Innards[0], replica.Innards[1]};
  EXPECT_EQ(GetDbPathByReplicaID(Session(), words, path), NOERROR);
  EXPECT_EQ(std::string(path), "pics/library.nsf");

  const DWORD missing[2] = {0x1u, 0xABCDEFu};
  EXPECT_NE(GetDbPathByReplicaID(Session(), missing, path), NOERROR);
  EXPECT_EQ(std::string(path), "__00ABCDEF00000001.nsf");

  EXPECT_EQ(GetDbPathByReplicaID(nullptr, words, path), 257);
  EXPECT_EQ(GetDbPathByReplicaID(Session(), nullptr, path), 257);
  EXPECT_EQ(GetDbPathByReplicaID(Session(), words, nullptr), 257);
}

// A "$Info" value as forms store it: the document record (signature byte
// 0x86, 24 bytes) whose colour value sits at 14.
Bytes InfoRecord(BYTE red, BYTE green, BYTE blue, BYTE length = 24) {
  Bytes b = {0x86, length, 0x01, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00,
             0x01, 0x00, 0x01, 0x00, red, green, blue, 0x00, 0x50, 0x00, 0x00, 0x00};
  b.resize(length);
  return b;
}

TEST_F(ImageSourcesTest, PaperColoursComeFromTheirItemsElseWhite) {
  struct Case {
    const char* what;
    const char* item;  // null: the note has neither item
    Bytes value;       // without the type word
    WORD type;
    const char* form;  // GetFormPaperColor's text
    const char* doc;   // GetDocPaperColor's text
    STATUS status;     // of the getter whose item the note has
  };
  const Case cases[] = {
      {"no item", nullptr, {}, 0, "#ffffff", "#ffffff", NOERROR},
      {"form colour", "$Info", InfoRecord(0x12, 0xAB, 0x0F), TYPE_COMPOSITE, "#12ab0f", "#ffffff", NOERROR},
      {"short $Info", "$Info", InfoRecord(0x12, 0xAB, 0x0F, 16), TYPE_COMPOSITE, "#ffffff", "#ffffff", 257},
      {"document colour", "$PaperColorEx", {0x01, 0x00, 0xC0, 0xFF, 0xEE, 0x00}, 0x0A00, "#ffffff",
       "#c0ffee", NOERROR},
      {"short $PaperColorEx", "$PaperColorEx", {0x01, 0x00, 0xC0}, 0x0A00, "#ffffff", "#ffffff", 257},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NOTEHANDLE note = NewNote(false);
    if (c.item != nullptr) {
      ASSERT_EQ(NSFItemAppend(note, 0, c.item, MAXWORD, c.type, c.value.data(),
                              static_cast<DWORD>(c.value.size())),
                NOERROR);
    }
    char form[kPaperColorSize] = "x";
    char doc[kPaperColorSize] = "x";
    const STATUS formStatus = GetFormPaperColor(note, form);
    const STATUS docStatus = GetDocPaperColor(note, doc);
    EXPECT_EQ(std::string(form), c.form);
    EXPECT_EQ(std::string(doc), c.doc);
    const bool info = c.item != nullptr && std::string(c.item) == "$Info";
    EXPECT_EQ(info ? formStatus : docStatus, c.status);
  }
  EXPECT_EQ(GetFormPaperColor(NewNote(false), nullptr), 257);
}

} // namespace
