// The item as an ePub book, read back by Python's zipfile and XML parser:
// mimetype first and stored, the manifest and the entries agree, every
// picture, icon and style sheet a page names is there, metadata escaped,
// one identifier per note.
#include "engine/chunk/pass_fixture.h"

#include "engine/collection/epub_check.h"
#include "support/run_program.h"

#include "nnotes/nnotes.h"

#include <fstream>
#include <string>

namespace nntest {
namespace {

constexpr DWORD kPlain = 0x0A000001;

class ItemEpubTest : public PassTest {
 protected:
  void StoreLinkless() {
    CdBuilder b;
    b.PabDef(1).PabRef(1).Text(kPlain, "plain");
    Store(b);
  }
  std::string Check(const std::string& path) {
    std::ofstream(DataFile("check.py")) << kEpubPackageCheck;
    ProgramResult r = RunProgram({"python3", DataFile("check.py"), path}, DataDir());
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }
};

TEST_F(ItemEpubTest, PackageHoldsTogetherWithEscapedMetadataAndItsIcons) {
  if (!HavePython()) GTEST_SKIP() << "python3 absent";
  CdBuilder b;
  b.PabDef(1).PabRef(1).Text(kPlain, "Book text & more");
  Store(b);
  NSFItemSetText(Item()->NoteHandle, "Subject", "Subject line", MAXWORD);
  const std::string path = DataFile("book.epub");
  Item()->ExportToEPub(path.c_str(), nullptr, "dc:title='R&D <Q3> \xC3\x9C" "berblick' dc:creator=Me", 0, nullptr);
  ASSERT_EQ(Item()->LastStatus, NOERROR);
  const std::string out = Check(path);
  EXPECT_EQ(out.substr(0, 3), "ok\n") << out;
  EXPECT_NE(out.find("R&D <Q3> \xC3\x9C" "berblick"), std::string::npos) << out;

  // Another note: another identifier; the same note again: the same one.
  const std::string first = out.substr(3, 36);
  Item()->ExportToEPub(path.c_str(), nullptr, "", 0, nullptr);
  EXPECT_EQ(Check(path).substr(3, 36), first);
  EXPECT_NE(Check(path).find("Subject line"), std::string::npos);
  Store(b);
  Item()->ExportToEPub(path.c_str(), nullptr, "", 0, nullptr);
  const std::string other = Check(path);
  EXPECT_EQ(other.substr(0, 3), "ok\n") << other;
  EXPECT_NE(other.substr(3, 36), first);
  EXPECT_NE(other.find("Document 1"), std::string::npos) << other;
}

// A title from the note's own Subject (stored in the platform's set) is
// UTF-8 in the package and its page; the checker finds no error.
TEST_F(ItemEpubTest, ANoteTitleIsUtf8AndTheCheckerAcceptsTheBook) {
  if (!HavePython()) GTEST_SKIP() << "python3 absent";
  CdBuilder b;
  b.PabDef(1).PabRef(1).Text(kPlain, "Book text");
  Store(b);
  const std::string subject = nn::Utf8ToLmbcs("R&D <Q3> \xC3\x9C" "berblick");
  NSFItemSetText(Item()->NoteHandle, "Subject", subject.c_str(), MAXWORD);
  const std::string path = DataFile("titled.epub");
  Item()->ExportToEPub(path.c_str(), nullptr, "", 0, nullptr);
  ASSERT_EQ(Item()->LastStatus, NOERROR);
  const std::string out = Check(path);
  EXPECT_EQ(out.substr(0, 3), "ok\n") << out;
  EXPECT_NE(out.find("R&D <Q3> \xC3\x9C" "berblick"), std::string::npos) << out;
  std::ofstream(DataFile("page.py"))
      << "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\n"
         "page = [n for n in z.namelist() if n.endswith('.html') and n != 'titlepage.xhtml'][0]\n"
         "print(z.read(page).decode('utf-8').split('<title>')[1].split('</title>')[0])\n";
  ProgramResult page = RunProgram({"python3", DataFile("page.py"), path}, DataDir());
  EXPECT_EQ(page.out, "R&amp;D &lt;Q3&gt; \xC3\x9C" "berblick\n") << page.err;
  const char* jar = "/usr/share/java/epubcheck.jar";
  if (!std::ifstream(jar).good()) GTEST_SKIP() << "epubcheck is not installed";
  ProgramResult checked = RunProgram({"java", "-jar", jar, path}, DataDir());
  EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
  EXPECT_NE((checked.out + checked.err).find("No errors or warnings detected"), std::string::npos)
      << checked.out << checked.err;
}

// A document link's icon is in the package under the name its page uses;
// no icon of a kind the page does not use.
TEST_F(ItemEpubTest, TheIconOfALinkIsPackagedUnderItsSource) {
  if (!HavePython()) GTEST_SKIP() << "python3 absent";
  NOTEHANDLE target = NewNote();
  ORIGINATORID oid{};
  NSFNoteGetInfo(target, _NOTE_OID, &oid);
  DBREPLICAINFO info{};
  NSFDbReplicaInfoGet(Db(), &info);
  const DWORD link[10] = {info.ID.Innards[0], info.ID.Innards[1], 0, 0, 0, 0,
                          oid.File.Innards[0], oid.File.Innards[1], oid.Note.Innards[0], oid.Note.Innards[1]};
  CdBuilder b;
  b.PabDef(1).PabRef(1).Text(kPlain, "see ").Link(link);
  Store(b);
  const std::string path = DataFile("linked.epub");
  Item()->ExportToEPub(path.c_str(), nullptr, "", 0, nullptr);
  ASSERT_EQ(Item()->LastStatus, NOERROR);
  std::ofstream(DataFile("names.py")) << "import sys, zipfile\nprint(sorted(zipfile.ZipFile(sys.argv[1]).namelist()))\n";
  ProgramResult names = RunProgram({"python3", DataFile("names.py"), path}, DataDir());
  EXPECT_NE(names.out.find("'icons/doclink.gif'"), std::string::npos) << names.out;
  EXPECT_EQ(names.out.find("viewlink"), std::string::npos) << names.out;
  const std::string checked = Check(path);
  EXPECT_EQ(checked.substr(0, 3), "ok\n") << checked;
}

TEST_F(ItemEpubTest, UnboundItemWritesNoFile) {
  std::unique_ptr<NurvoRTItem> unbound(NewItem());
  const std::string path = DataFile("none.epub");
  unbound->ExportToEPub(path.c_str(), nullptr, "", 0, nullptr);
  EXPECT_EQ(unbound->LastStatus, 551);
  EXPECT_FALSE(std::ifstream(path).good());
  // An EvalHandle= that names no open note: refused, no file either.
  StoreLinkless();
  Item()->ExportToEPub(path.c_str(), nullptr, "EvalHandle=424242", 0, nullptr);
  EXPECT_EQ(Item()->LastStatus, 257);
  EXPECT_FALSE(std::ifstream(path).good());
}

} // namespace
} // namespace nntest
