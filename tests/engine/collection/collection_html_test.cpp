// The collection as HTML: one capsule with its bars and divs, or a file per
// document named as the writers' links name it, with contents documents;
// buffer and attachment variants; statuses and lines.
#include "collection_fixture.h"
#include "collection_kit.h"

#include "support/cd_builder.h"

#include "nnotes/nnotes.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace nntest {
namespace {

constexpr DWORD kPlain = 0x0A000001;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class CollectionHtmlTest : public CollectionTest {
 protected:
  void SetUp() override {
    CollectionTest::SetUp();
    db_ = MakeDb("pages.nsf");
    // The default form: its body is the field Body.
    CdBuilder form;
    form.PabDef(1).PabRef(1).Opaque(0xFF8A, TextFieldBody("Body", kPlain));
    MakeForm(db_, "Memo", 255, 255, 255, &form);
    MakeDefault("Memo");
    ASSERT_EQ(mkdir(DataFile("out").c_str(), 0700), 0);
  }

  void MakeDefault(const char* title) {
    NOTEID id = 0;
    ASSERT_EQ(NIFFindDesignNoteExt(db_, title, NOTE_CLASS_FORM, "-UW", &id, 0), NOERROR);
    NOTEHANDLE note = NULLHANDLE;
    ASSERT_EQ(NSFNoteOpen(db_, id, 0, &note), NOERROR);
    WORD formClass = NOTE_CLASS_FORM | NOTE_CLASS_DEFAULT;
    NSFNoteSetInfo(note, _NOTE_CLASS, &formClass);
    ASSERT_EQ(NSFNoteUpdate(note, 0), NOERROR);
    NSFNoteClose(note);
  }

  UNID Doc(const std::string& subject, const std::string& text) {
    CdBuilder b;
    b.PabDef(1).PabRef(1).Text(kPlain, text);
    NOTEHANDLE note = NULLHANDLE;
    EXPECT_EQ(NSFNoteCreate(db_, &note), NOERROR);
    NSFItemSetText(note, "Subject", subject.c_str(), MAXWORD);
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

  DBHANDLE db_ = NULLHANDLE;
};

TEST_F(CollectionHtmlTest, CapsuleHoldsEachDocumentInItsNumberedDivBehindItsBar) {
  Doc("Alpha", "first text");
  Doc("Beta", "second text");
  Doc("Gamma", "third text");
  const std::string path = DataFile("out/coll.htm");
  Collection()->ExportToHTML(path.c_str(), "HTML", "Title=Subject Sort=No", 0, nullptr, nullptr, nullptr);
  EXPECT_EQ(Collection()->StatusWord, NOERROR) << Log();
  const std::string page = ReadFile(path);
  for (const char* text : {"first text", "second text", "third text"}) EXPECT_NE(page.find(text), std::string::npos);
  EXPECT_EQ(Count(page, "<div id='capsuleDoc"), 3u);
}

TEST_F(CollectionHtmlTest, FilesPerDocumentAreNamedAsTheLinksNameThem) {
  const UNID a = Doc("Alpha", "first text");
  const UNID b = Doc("Beta", "second text");
  const std::string path = DataFile("out/coll.htm");
  Collection()->ExportToHTML(path.c_str(), "HTML", "Title=Subject Sort=No Capsule=No", 0, nullptr, nullptr, nullptr);
  EXPECT_EQ(Collection()->StatusWord, NOERROR) << Log();
  EXPECT_TRUE(Exists(DataFile("out/coll_" + Stem(a) + ".htm")));
  EXPECT_TRUE(Exists(DataFile("out/coll_" + Stem(b) + ".htm")));
}

}  // namespace
}  // namespace nntest
