// The collection as an ePub book, read back by tests/support/epub_check.py
// (Python's zipfile and XML parser): the package holds together, lists
// only the pages written, in order, with their contents pages and
// navigation map; names and titles are safe; failures give their status.
#include "collection_fixture.h"

#include "support/cd_builder.h"
#include "support/run_program.h"

#include "nnotes/nnotes.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace nntest {
namespace {

constexpr DWORD kPlain = 0x0A000001;
constexpr char kNoForm[] = "RenderWithForm=No ";

struct Book {
  std::vector<std::string> errors, spine, nav, manifest, entries;
  std::string title, identifier, raw;
  bool Has(const std::vector<std::string>& lines, const std::string& text) const {
    for (const std::string& l : lines) {
      if (l.find(text) != std::string::npos) return true;
    }
    return false;
  }
};

class CollectionEpubTest : public CollectionTest {
 protected:
  void SetUp() override {
    CollectionTest::SetUp();
    db_ = MakeDb("book.nsf");
  }

  // A document with a Subject and a Body of one text run (or the records
  // given), appended to the collection; its UNID.
  UNID Doc(const std::string& subject, const std::string& text, const Items& more = {}) {
    CdBuilder b;
    b.PabDef(1).PabRef(1).Text(kPlain, text);
    return DocWith(subject, b, more);
  }
  UNID DocWith(const std::string& subject, const CdBuilder& body, const Items& more = {}) {
    NOTEHANDLE note = NULLHANDLE;
    EXPECT_EQ(NSFNoteCreate(db_, &note), NOERROR);
    NSFItemSetText(note, "Subject", subject.c_str(), MAXWORD);
    for (const auto& [name, value] : more) NSFItemSetText(note, name.c_str(), value.c_str(), MAXWORD);
    const std::string v = body.ItemValue();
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

  Book Read(const std::string& path) {
    Book book;
    ProgramResult r = RunProgram({"python3", NN_EPUB_CHECK, path}, DataDir());
    EXPECT_EQ(r.status, 0) << r.err;
    book.raw = r.out;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
      const std::size_t colon = line.find(": ");
      if (colon == std::string::npos) continue;
      const std::string key = line.substr(0, colon), value = line.substr(colon + 2);
      if (key == "error") book.errors.push_back(value);
      if (key == "spine") book.spine.push_back(value);
      if (key == "nav") book.nav.push_back(value);
      if (key == "manifest") book.manifest.push_back(value);
      if (key == "entry") book.entries.push_back(value);
      if (key == "title") book.title = value;
      if (key == "identifier") book.identifier = value;
    }
    return book;
  }

  std::string Entry(const std::string& path, const std::string& name) {
    std::ofstream(DataFile("entry.py")) << "import sys, zipfile\n"
                                           "sys.stdout.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]).decode('utf-8'))\n";
    ProgramResult r = RunProgram({"python3", DataFile("entry.py"), path, name}, DataDir());
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }

  // epubcheck's verdict, "" when it finds no error or is not installed.
  std::string Checker(const std::string& path) {
    const char* jar = "/usr/share/java/epubcheck.jar";
    if (!std::ifstream(jar).good()) return "";
    ProgramResult r = RunProgram({"java", "-jar", jar, path}, DataDir());
    return r.status == 0 ? "" : r.out + r.err;
  }

  void Export(const std::string& path, const std::string& options) {
    Collection()->ExportToEPub(path.c_str(), nullptr, options.c_str(), 0, nullptr, nullptr, nullptr);
  }

  DBHANDLE db_ = NULLHANDLE;
};

TEST_F(CollectionEpubTest, BookListsItsPagesInOrderWithTitlesAndTheCheckerAcceptsIt) {
  if (!HavePython()) GTEST_SKIP() << "python3 absent";
  const UNID a = Doc("Alpha", "first page");
  const UNID b = Doc("Q&A <b>", "second page");
  const std::string path = DataFile("out/x.epub");
  ASSERT_EQ(mkdir(DataFile("out").c_str(), 0700), 0);
  Collection()->StatusWord = 1028;  // an earlier failure stays
  Collection()->ErrorNumber = 20017;
  Export(path, std::string(kNoForm) + "Title=Subject Sort=No");
  EXPECT_EQ(Collection()->StatusWord, 1028);
  EXPECT_EQ(Collection()->ErrorNumber, 20017);
  const Book book = Read(path);
  EXPECT_TRUE(book.errors.empty()) << book.raw;
  EXPECT_EQ(book.title, "EPub File: " + path);
  const std::vector<std::string> spine = {"toc.html", Stem(a) + ".html", Stem(b) + ".html"};
  EXPECT_EQ(book.spine, spine) << book.raw;
  EXPECT_TRUE(book.Has(book.nav, "0 2 " + Stem(a) + ".html Alpha")) << book.raw;
  EXPECT_TRUE(book.Has(book.nav, "0 3 " + Stem(b) + ".html Q&A <b>")) << book.raw;
  EXPECT_TRUE(book.Has(book.manifest, "icons/brokenlink.gif")) << book.raw;
  // Escaped where it is written as text.
  EXPECT_NE(Entry(path, "content.opf").find("EPub File: "), std::string::npos);
  EXPECT_NE(Entry(path, "toc.html").find("Q&amp;A &lt;b&gt;"), std::string::npos);
  EXPECT_EQ(Checker(path), "");

  // The same documents in another file: another book.
  Export(DataFile("y.epub"), std::string(kNoForm) + "Title=Subject Sort=No");
  EXPECT_NE(Read(DataFile("y.epub")).identifier, book.identifier);
}

TEST_F(CollectionEpubTest, RefusedNamesEmptyCollectionsAndFailedWrites) {
  if (!HavePython()) GTEST_SKIP() << "python3 absent";
  // Nothing to write: 1028, no file.
  Export(DataFile("empty.epub"), kNoForm);
  EXPECT_EQ(Collection()->StatusWord, 1028);
  EXPECT_FALSE(std::ifstream(DataFile("empty.epub")).good());
  EXPECT_NE(Log().find("The collection holds no documents"), std::string::npos);

  Doc("One", "text");
  Doc("Two", "text");
  ASSERT_EQ(mkdir(DataFile("d.html").c_str(), 0700), 0);
  struct Case {
    const char* name;
    bool refused;
  };
  for (const Case& c : {Case{"x.HTML", true}, Case{"x.Json", true}, Case{"d.html/x.txt", false},
                        Case{"x.txt", false}, Case{"noext", false}}) {
    Collection()->StatusWord = 0;
    Collection()->ErrorNumber = 0;
    Export(DataFile(c.name), kNoForm);
    EXPECT_EQ(Collection()->StatusWord, c.refused ? 1028 : 0) << c.name;
    EXPECT_EQ(Collection()->ErrorNumber, c.refused ? 20017 : 0) << c.name;
    if (!c.refused && std::string(c.name).find('/') == std::string::npos) {
      EXPECT_TRUE(Read(DataFile(c.name)).errors.empty()) << c.name;
    }
  }
  EXPECT_NE(Log().find("Invalid extension '.HTML' for EPUB file. Should be '.epub'"), std::string::npos);

  // A write that fails midway: the partial file is removed, 257.
  Collection()->StatusWord = 0;
  struct rlimit old {};
  getrlimit(RLIMIT_FSIZE, &old);
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 600;
  setrlimit(RLIMIT_FSIZE, &small);
  Export(DataFile("cut.epub"), kNoForm);
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, previous);
  EXPECT_EQ(Collection()->StatusWord, 257);
  EXPECT_FALSE(std::ifstream(DataFile("cut.epub")).good());
  EXPECT_NE(Log().find("the file was removed"), std::string::npos);
}

}  // namespace
}  // namespace nntest
