// The collection as an ePub book, read back by tests/support/epub_check.py
// (Python's zipfile and XML parser): the package holds together, lists
// only the pages written, in order, with their contents pages and
// navigation map; names and titles are safe; failures give their status.
#include "collection_export_fixture.h"

#include "support/cd_builder.h"
#include "support/image_resource_kit.h"
#include "session/link_icons.h"
#include "session/temp_directory.h"
#include "support/checkers.h"
#include "support/run_program.h"

#include "nnotes/nnotes.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <utility>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace nntest {
namespace {

// Ends in a space so that further options can be appended directly. The forms test leaves it out.
constexpr char kNoForm[] = "RenderWithForm=No ";

// The checker's report sorted by kind of line, in the order printed; raw keeps the whole text for
// failure messages.
struct Book {
  std::vector<std::string> errors, spine, nav, manifest, entries;
  std::string title, identifier, raw;
  // A line matches when it contains the text anywhere, so a caller may give only the start of a
  // navigation point and leave out its label.
  bool Has(const std::vector<std::string>& lines, const std::string& text) const {
    for (const std::string& l : lines) {
      if (l.find(text) != std::string::npos) return true;
    }
    return false;
  }
};

// Exports the fixture's collection to a file and reads the result back through external programs,
// so what is compared is the written package and not the exporter's own state.
class CollectionEpubTest : public CollectionDocumentsTest {
 protected:
  void SetUp() override {
    // The base set-up has to run before MakeDb can be used.
    CollectionDocumentsTest::SetUp();
    db_ = MakeDb("book.nsf");
  }

  // Turns the script's "key: value" lines into a Book. Only the exit status is checked here;
  // faults found in the package arrive as "error" lines, which the calling test has to check
  // itself.
  Book Read(const std::string& path) {
    Book book;
    ProgramResult r = RunProgram({"python3", NN_EPUB_CHECK, path}, DataDir());
    EXPECT_EQ(r.status, 0) << r.err;
    book.raw = r.out;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
      // Split at the first ": " only, because a value may hold another: "title: EPub File: x"
      // gives the key "title" and the value "EPub File: x".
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

  // One package entry as text. A name that is not in the archive makes the Python script fail,
  // which shows up as a failed status check and an empty result.
  std::string Entry(const std::string& path, const std::string& name) {
    // The stream is a temporary, so the script is flushed and closed at the end of this statement,
    // before Python is started on it.
    std::ofstream(DataFile("entry.py")) << "import sys, zipfile\n"
                                           "sys.stdout.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]).decode('utf-8'))\n";
    ProgramResult r = RunProgram({"python3", DataFile("entry.py"), path, name}, DataDir());
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }

  // epubcheck's verdict, "" when it finds no error; where it is not
  // installed the test reports a skip (and this answers "").
  std::string Checker(const std::string& path) {
    const std::string jar = EpubCheckJar();
    if (jar.empty()) {
      SkipForMissingChecker("the ePub checker (epubcheck) or java");
      return "";
    }
    ProgramResult r = RunProgram({"java", "-jar", jar, path}, DataDir());
    // The report itself is returned, so that comparing it with "" prints the checker's complaints
    // when a test fails.
    return r.status == 0 ? "" : r.out + r.err;
  }

  // Titles and categories computed anew by the options, then the book.
  void Export(const std::string& path, const std::string& options) {
    // The sort has to come first, as the export uses the titles and categories it leaves. With
    // Sort=No in the options the documents keep the order in which they were added, and the
    // expected spines rely on that.
    Collection()->SortCollection(nullptr, nullptr, nullptr, options.c_str());
    Collection()->ExportToEPub(path.c_str(), nullptr, options.c_str(), 0, nullptr, nullptr, nullptr);
  }

  // Set and read only by the pictures test, to find the first page again.
  UNID first_{};
};

TEST_F(CollectionEpubTest, BookListsItsPagesInOrderWithTitlesAndTheCheckerAcceptsIt) {
  if (!HavePython()) GTEST_SKIP() << "python3 absent";
  // In this fixture Doc also puts the document into the collection; no Add call follows.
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
  // Without a title option the book is named after the full path of its file.
  EXPECT_EQ(book.title, "EPub File: " + path);
  const std::vector<std::string> spine = {"toc.html", Stem(a) + ".html", Stem(b) + ".html"};
  EXPECT_EQ(book.spine, spine) << book.raw;
  // A navigation line is depth, play order, target and label. The contents page has play order 1,
  // so the first document is 2. The label comes back from an XML parser, hence unescaped; the raw
  // text is checked further down.
  EXPECT_TRUE(book.Has(book.nav, "0 2 " + Stem(a) + ".html Alpha")) << book.raw;
  EXPECT_TRUE(book.Has(book.nav, "0 3 " + Stem(b) + ".html Q&A <b>")) << book.raw;
  // The broken-link icon is packaged even though neither page holds a link.
  EXPECT_TRUE(book.Has(book.manifest, "icons/brokenlink.gif")) << book.raw;
  // Escaped where it is written as text.
  EXPECT_NE(Entry(path, "content.opf").find("EPub File: "), std::string::npos);
  EXPECT_NE(Entry(path, "toc.html").find("Q&amp;A &lt;b&gt;"), std::string::npos);
  EXPECT_EQ(Checker(path), "");

  // The same documents in another file: another book.
  Export(DataFile("y.epub"), std::string(kNoForm) + "Title=Subject Sort=No");
  EXPECT_NE(Read(DataFile("y.epub")).identifier, book.identifier);
}

// The contents pages and the navigation map read titles and categories
// out of the Charset= set they were made in.
TEST_F(CollectionEpubTest, TitlesAreReadInTheSetTheyWereMadeIn) {
  if (!HavePython()) GTEST_SKIP() << "python3 absent";
  // The literal is split before "e" because a hex escape takes every hex digit that follows:
  // "\x9Fe" would be read as one escape.
  const UNID a = Doc(nn::Utf8ToLmbcs("Gr\xC3\xBC\xC3\x9F" "e & \xCE\xA9"), "a",
                     {{"Categories", nn::Utf8ToLmbcs("K\xC3\xB6ln")}});
  ASSERT_EQ(mkdir(DataFile("out").c_str(), 0700), 0);
  // Latin-1 has the u-umlaut and the sharp s but no Omega, so only the Omega turns into "?" in the
  // third case.
  const struct {
    const char* charset;
    const char* title;  // UTF-8
  } cases[] = {
      {"", "Gr\xC3\xBC\xC3\x9F" "e & \xCE\xA9"},
      {"Charset=UTF-8", "Gr\xC3\xBC\xC3\x9F" "e & \xCE\xA9"},
      {"Charset=ISO-8859-1", "Gr\xC3\xBC\xC3\x9F" "e & ?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.charset);
    // Skips the 8 characters of "Charset=" to name a file for each case: out/html.epub,
    // out/UTF-8.epub and out/ISO-8859-1.epub.
    const std::string path = DataFile(std::string("out/") + (c.charset[0] != '\0' ? c.charset + 8 : "html") + ".epub");
    Export(path, std::string(kNoForm) + "Title=Subject Category1=Categories Sort=No " + c.charset);
    const Book book = Read(path);
    EXPECT_TRUE(book.errors.empty()) << book.raw;
    // The category must read the same in all three cases, since its o-umlaut exists in Latin-1
    // too.
    EXPECT_TRUE(book.Has(book.nav, "0 2 toc1.html K\xC3\xB6ln")) << book.raw;
    const std::string page = Entry(path, "toc1.html");
    // The expected title is UTF-8 for the ISO-8859-1 case as well: the book's pages are UTF-8
    // whatever set the titles were made in. Its one ampersand is escaped here to match the page
    // source.
    EXPECT_NE(page.find(std::string(c.title).replace(std::string(c.title).find('&'), 1, "&amp;")),
              std::string::npos) << page;
    EXPECT_NE(page.find(Stem(a)), std::string::npos) << page;
  }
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
  // A folder with a refused extension: "d.html/x.txt" shows that the extension is taken from the
  // file name and not from the rest of the path.
  ASSERT_EQ(mkdir(DataFile("d.html").c_str(), 0700), 0);
  struct Case {
    const char* name;
    bool refused;
  };
  // .HTML and .Json are refused whatever their case; another extension, or none, is accepted.
  for (const Case& c : {Case{"x.HTML", true}, Case{"x.Json", true}, Case{"d.html/x.txt", false},
                        Case{"x.txt", false}, Case{"noext", false}}) {
    // An earlier failure stays in these fields, and the empty export above left 1028, so both are
    // cleared for each case.
    Collection()->StatusWord = 0;
    Collection()->ErrorNumber = 0;
    Export(DataFile(c.name), kNoForm);
    EXPECT_EQ(Collection()->StatusWord, c.refused ? 1028 : 0) << c.name;
    EXPECT_EQ(Collection()->ErrorNumber, c.refused ? 20017 : 0) << c.name;
    // Refused names left no book to read, and the name with a folder is checked by its status
    // alone.
    if (!c.refused && std::string(c.name).find('/') == std::string::npos) {
      EXPECT_TRUE(Read(DataFile(c.name)).errors.empty()) << c.name;
    }
  }
  EXPECT_NE(Log().find("Invalid extension '.HTML' for EPUB file. Should be '.epub'"), std::string::npos);
  // No name: export.epub in the engine's temporary folder (here the
  // test's own).
  const std::string saved(EngineTempDirectory, EngineTempDirectoryLength);
  // The trailing slash belongs to the stored folder, as the file name is expected directly after
  // it.
  const std::string folder = DataDir() + "/";
  std::snprintf(EngineTempDirectory, sizeof EngineTempDirectory, "%s", folder.c_str());
  EngineTempDirectoryLength = static_cast<WORD>(folder.size());
  Collection()->ExportToEPub(nullptr, nullptr, kNoForm, 0, nullptr, nullptr, nullptr);
  std::snprintf(EngineTempDirectory, sizeof EngineTempDirectory, "%s", saved.c_str());
  EngineTempDirectoryLength = static_cast<WORD>(saved.size());
  EXPECT_TRUE(Read(folder + "export.epub").errors.empty());

  // A write that fails midway: the partial file is removed, 257.
  Collection()->StatusWord = 0;
  struct rlimit old {};
  getrlimit(RLIMIT_FSIZE, &old);
  // Writing past the limit raises SIGXFSZ, which ends the process by default. Ignored, the write
  // fails with an error instead, and that is the failure the exporter must handle. The signal is
  // therefore ignored before the limit drops and restored after it is lifted.
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // Only the soft limit is lowered; a process may raise that again up to its hard limit without
  // privileges. It applies to every file the process writes, so it stays in force for this one
  // export only.
  small.rlim_cur = 600;
  setrlimit(RLIMIT_FSIZE, &small);
  Export(DataFile("cut.epub"), kNoForm);
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, previous);
  EXPECT_EQ(Collection()->StatusWord, 257);
  EXPECT_FALSE(std::ifstream(DataFile("cut.epub")).good());
  EXPECT_NE(Log().find("the file was removed"), std::string::npos);
}

// Where the contents go and what the navigation map holds, by the options
// and the documents' categories and levels.
TEST_F(CollectionEpubTest, ContentsPagesAndNavigationFollowTheOptions) {
  if (!HavePython()) GTEST_SKIP() << "python3 absent";
  // Three documents with three different category pairs, so the two-level cases get a contents
  // page for each: A / x, A / y and B without a subcategory.
  const UNID a = Doc("A1", "a", {{"Categories", "A"}, {"Sub", "x"}});
  const UNID b = Doc("A2", "b", {{"Categories", "A"}, {"Sub", "y"}});
  const UNID c = Doc("B1", "c", {{"Categories", "B"}, {"Sub", ""}});
  const std::string pa = Stem(a) + ".html", pb = Stem(b) + ".html", pc = Stem(c) + ".html";
  // The spine must match exactly; the navigation lines need only be present, so a case lists just
  // the points that matter to it.
  struct Case {
    const char* options;
    std::vector<std::string> spine;
    std::vector<std::string> nav;  // depth, play order, target, label
  };
  // IncludeTOC=4 is expected to act like No. TOCPositionAfter=2 moves the contents behind the
  // second page in the spine, yet its navigation point stays first; 9 is more than the three pages
  // and puts it at the end. A category and its subcategory share page and play order: "0 2
  // toc1.html A" and "1 2 toc1.html x".
  const Case cases[] = {
      {"IncludeTOC=No", {pa, pb, pc}, {"0 1 " + pa + " A1", "0 2 " + pb + " A2", "0 3 " + pc + " B1"}},
      {"IncludeTOC=4", {pa, pb, pc}, {"0 1 " + pa + " A1", "0 2 " + pb + " A2", "0 3 " + pc + " B1"}},
      {"TOCPositionAfter=2", {pa, pb, "toc.html", pc}, {"0 1 toc.html Table of Contents", "0 2 " + pa + " A1"}},
      {"TOCPositionAfter=9 TOCTitle='<Inhalt>'", {pa, pb, pc, "toc.html"}, {"0 1 toc.html <Inhalt>"}},
      {"Category1=Categories Category2=Sub",
       {"toc.html", "toc1.html", "toc2.html", "toc3.html", pa, pb, pc},
       {"0 1 toc.html", "0 2 toc1.html A", "1 2 toc1.html x", "0 3 toc2.html A", "1 3 toc2.html y",
        "0 4 toc3.html B"}},
      {"Category1=Categories Category2=Sub UseTheme=Blue",
       {"toc.html", "toc1.html", "toc2.html", "toc3.html", pa, pb, pc},
       {"0 2 toc1.html A", "1 3 toc2.html y"}},
  };
  for (const Case& cs : cases) {
    const std::string path = DataFile("toc.epub");
    Export(path, std::string(kNoForm) + "Title=Subject Sort=No " + cs.options);
    const Book book = Read(path);
    EXPECT_TRUE(book.errors.empty()) << cs.options << book.raw;
    EXPECT_EQ(book.spine, cs.spine) << cs.options << book.raw;
    for (const std::string& point : cs.nav) EXPECT_TRUE(book.Has(book.nav, point)) << cs.options << ": " << point << book.raw;
  }
  // The checker on the categorised books, plain and themed.
  for (const char* options : {"Category1=Categories Category2=Sub", "Category1=Categories Category2=Sub UseTheme=Blue"}) {
    Export(DataFile("toc.epub"), std::string(kNoForm) + "Title=Subject Sort=No " + options);
    EXPECT_EQ(Checker(DataFile("toc.epub")), "") << options;
  }
  // The themed pages carry their title-bar pictures; the plain ones none.
  const Book themed = Read(DataFile("toc.epub"));
  EXPECT_TRUE(themed.Has(themed.entries, "icons/GradientTitleBar.jpg")) << themed.raw;
  EXPECT_NE(Entry(DataFile("toc.epub"), "toc1.html").find("Contents - A / x"), std::string::npos);
}

// Depth in the navigation map comes from the entries' indent levels, and Expand= decides how many
// levels are listed.
TEST_F(CollectionEpubTest, LevelsNestInTheNavigationMapAndLongLabelsAreCut) {
  if (!HavePython()) GTEST_SKIP() << "python3 absent";
  // Long enough to be cut when indentation is added, but short enough to stay whole without it.
  const std::string title62(62, 't');
  std::vector<UNID> docs;
  for (int i = 0; i < 4; ++i) {
    docs.push_back(Doc(i == 1 ? title62 : "D" + std::to_string(i), "x", {{"Categories", "C"}}));
  }
  const WORD levels[] = {0, 1, 2, 0};
  std::vector<nurvo_collection*> entries = Entries();
  // The levels are set directly on the collection's own entries, in the order of adding, so no
  // response documents are needed. They must be in place before the export.
  for (int i = 0; i < 4; ++i) entries[i]->IndentLevel = levels[i];
  const std::string path = DataFile("levels.epub");
  Export(path, std::string(kNoForm) + "Title=Subject Sort=No IncludeTOC=No Expand=3");
  const Book book = Read(path);
  EXPECT_TRUE(book.errors.empty()) << book.raw;
  // Expand=3 lists levels 0 to 2. The title of 62 characters appears in full here.
  const std::vector<std::string> nav = {"0 1 " + Stem(docs[0]) + ".html D0", "1 2 " + Stem(docs[1]) + ".html " + title62,
                                        "2 3 " + Stem(docs[2]) + ".html D2", "0 4 " + Stem(docs[3]) + ".html D3"};
  EXPECT_EQ(book.nav, nav) << book.raw;
  // Without Expand= only the first level is listed.
  Export(path, std::string(kNoForm) + "Title=Subject Sort=No IncludeTOC=No");
  // The two points left are D0 and D3, the documents at level 0.
  EXPECT_EQ(Read(path).nav.size(), 2u);
  // On its category page the response's indentation makes its label long:
  // 18 characters of it and 52 of the title, then an ellipsis.
  Export(path, std::string(kNoForm) + "Title=Subject Sort=No Expand=3 Category1=Categories");
  const std::string toc = Entry(path, "toc1.html");
  // Three references of six characters make the 18, and 18 + 52 = 70. The title alone has 62 and
  // would fit, so it is the indentation that causes the cut.
  EXPECT_NE(toc.find(">&#160;&#160;&#160;" + std::string(52, 't') + "&#8230;</a>"), std::string::npos) << toc;
  EXPECT_EQ(Checker(path), "");
}

// Stored names and titles cannot place anything outside the package or
// break its files.
TEST_F(CollectionEpubTest, NamesAndTitlesStayInsideThePackage) {
  if (!HavePython()) GTEST_SKIP() << "python3 absent";
  using namespace std::string_literals;
  CdBuilder b;
  b.PabDef(1).PabRef(1).Text(kPlainFont, "files");
  // Each hotspot carries two names, both ended by a zero byte. The s suffix keeps those bytes; a
  // plain literal converted to a string would stop at the first one.
  b.HotspotBegin(4, 0, "..\\..\\evil.txt\0..\\..\\evil.txt\0"s).Text(kPlainFont, "evil").HotspotEnd();
  b.HotspotBegin(4, 0, "/etc/passwd\0/etc/passwd\0"s).Text(kPlainFont, "passwd").HotspotEnd();
  b.HotspotBegin(4, 0, "a b.txt\0a b.txt\0"s).Text(kPlainFont, "ab").HotspotEnd();
  // This name and "a b.txt" both come to a_b.txt once the space is replaced, so one of them has to
  // become a_b_2.txt.
  b.HotspotBegin(4, 0, "a_b.txt\0a_b.txt\0"s).Text(kPlainFont, "ab2").HotspotEnd();
  const UNID unid = DocWith("../../../up/pwn <script>", b, {}, [&](NOTEHANDLE note) {
    // Stored names as a hostile document may hold them.
    for (const char* name : {"..\\..\\evil.txt", "/etc/passwd", "a b.txt", "a_b.txt"}) {
      // Attached under the same raw names the hotspots use, so that the page's references and the
      // files have to be renamed alike.
      ASSERT_EQ(NSFNoteAttachMemory(note, name, "bytes", 5), NOERROR) << name;
    }
  });
  Doc("Second", "x");
  const std::string path = DataFile("names.epub");
  Export(path, std::string(kNoForm) + "Title=Subject Sort=No");
  const Book book = Read(path);
  EXPECT_TRUE(book.errors.empty()) << book.raw;
  for (const std::string& name : {Stem(unid) + ".html", Stem(unid) + "/evil.txt", Stem(unid) + "/passwd",
                                  Stem(unid) + "/a_b.txt", Stem(unid) + "/a_b_2.txt"}) {
    EXPECT_TRUE(book.Has(book.entries, name)) << name << book.raw;
  }
  // Checks every entry of the archive, not only the attachments: no ".." anywhere in a name and no
  // leading slash.
  for (const std::string& entry : book.entries) {
    EXPECT_EQ(entry.find(".."), std::string::npos) << entry;
    EXPECT_NE(entry.front(), '/') << entry;
  }
  EXPECT_TRUE(book.Has(book.manifest, Stem(unid) + "/evil.txt att")) << book.raw;
  // In the contents page the title is plain text, so its dots and slashes stay as they are and
  // only the markup characters are escaped.
  EXPECT_NE(Entry(path, "toc.html").find("../../../up/pwn &lt;script&gt;"), std::string::npos);
}

// Pictures stored in a page and image resources enter the package under
// the names the page gives them; a resource of two pages enters once.
TEST_F(CollectionEpubTest, PicturesAndResourcesAreEntriesUnderTheirSources) {
  if (!HavePython()) GTEST_SKIP() << "python3 absent";
  // Only the leading bytes are those of a JPEG; the rest is filler and cannot be decoded, as with
  // the GIF below. The external checker is therefore not run on this book.
  std::string jpeg = "\xFF\xD8\xFF\xE0";
  jpeg.resize(300, 'j');
  std::string gif = "GIF89a";
  gif.resize(200, 'g');
  // The resource name climbs out of its folder; the package entry expected below keeps only its
  // last part, as imageres/db1/up.gif.
  MakeImageResource(db_, "../../up.gif", gif);
  CdBuilder first;
  first.PabDef(1).PabRef(1).Text(kPlainFont, "pictures");
  first.Graphic(10, 10).Image(2, 10, 10, jpeg);
  // The same bytes a second time: stored pictures are not merged, so two manifest items are
  // expected. The shared resource, by contrast, gives one.
  first.Paragraph().Graphic(10, 10).Image(2, 10, 10, jpeg);
  ResourcePicture(first.Paragraph(), "../../up.gif");
  ResourcePicture(first.Paragraph(), "missing.gif");
  first_ = DocWith("One", first);
  CdBuilder second;
  second.PabDef(1).PabRef(1).Text(kPlainFont, "again");
  // Differs from the first page's reference only in case and must lead to the same single entry.
  ResourcePicture(second, "../../UP.gif");
  DocWith("Two", second);
  const std::string path = DataFile("pictures.epub");
  Export(path, std::string(kNoForm) + "Title=Subject Sort=No");
  const Book book = Read(path);
  int stored = 0, resources = 0;
  for (const std::string& m : book.manifest) {
    stored += m.find(" imgemb") != std::string::npos ? 1 : 0;
    resources += m.find(" imgres") != std::string::npos ? 1 : 0;
  }
  EXPECT_EQ(stored, 2) << book.raw;
  EXPECT_EQ(resources, 1) << book.raw;
  EXPECT_TRUE(book.Has(book.entries, "imageres/db1/up.gif")) << book.raw;
  EXPECT_NE(Log().find("The image resource 'missing.gif' was not found"), std::string::npos);
  // Every source resolves: the page names no resource the package lacks.
  EXPECT_TRUE(book.errors.empty()) << book.raw;
  // The picture that was not found must leave no reference behind, or the page would name a file
  // the book does not hold.
  EXPECT_EQ(Entry(path, Stem(first_) + ".html").find("missing.gif"), std::string::npos);
}

// A document that does not open is left out everywhere with 257 and a
// line; the same document from a second database is written once.
TEST_F(CollectionEpubTest, MissingAndRepeatedDocumentsAreNotListed) {
  if (!HavePython()) GTEST_SKIP() << "python3 absent";
  const UNID kept = Doc("Kept", "x");
  // Deleted after it was added, so the collection still has an entry whose document can no longer
  // be opened.
  UNID gone = Doc("Gone", "y");
  NOTEID id = 0;
  // NSFNoteDelete takes a note ID, so the UNID has to be resolved first.
  ASSERT_EQ(NSFDbGetNoteInfoByUNID(db_, &gone, &id, nullptr, nullptr, nullptr), NOERROR);
  ASSERT_EQ(NSFNoteDelete(db_, id, 0), NOERROR);
  DBHANDLE other = MakeDb("other.nsf");
  Append(other, kept);  // its UNID again, from another database
  const std::string path = DataFile("missing.epub");
  Export(path, std::string(kNoForm) + "Title=Subject Sort=No");
  // The logged count of 1 stands for the deleted document only; the repeated UNID has a line of
  // its own and is not counted as a failure.
  EXPECT_EQ(Collection()->StatusWord, 257);
  EXPECT_NE(Log().find("1 document(s) of the collection could not be written"), std::string::npos);
  EXPECT_NE(Log().find("is in the collection again"), std::string::npos);
  const Book book = Read(path);
  EXPECT_TRUE(book.errors.empty()) << book.raw;
  EXPECT_EQ(book.spine, (std::vector<std::string>{"toc.html", Stem(kept) + ".html"})) << book.raw;
  EXPECT_FALSE(book.Has(book.manifest, Stem(gone))) << book.raw;
  EXPECT_FALSE(book.Has(book.nav, Stem(gone))) << book.raw;
}

TEST_F(CollectionEpubTest, CoversAreTakenByTheirBytesFromRegularFilesOnly) {
  if (!HavePython()) GTEST_SKIP() << "python3 absent";
  Doc("One", "x");
  Doc("Two", "y");
  // A real PNG under a JPEG's name (the checker decodes pictures).
  std::ofstream(DataFile("png.py")) << "import struct, sys, zlib\n"
                                       "def c(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d))\n"
                                       "open(sys.argv[1], 'wb').write(b'\\x89PNG\\r\\n\\x1a\\n' + c(b'IHDR', struct.pack('>IIBBBBB', 1, 1, 8, 0, 0, 0, 0))"
                                       " + c(b'IDAT', zlib.compress(b'\\x00\\x80')) + c(b'IEND', b''))\n";
  // The file's bytes are PNG while its name says .jpg. The expected entry cover.png shows that the
  // bytes decide.
  ASSERT_EQ(RunProgram({"python3", DataFile("png.py"), DataFile("png.jpg")}, DataDir()).status, 0);
  // Opening a FIFO to read blocks until a writer appears, so the exporter has to look at the kind
  // of file first; otherwise this test would hang.
  ASSERT_EQ(mkfifo(DataFile("fifo.png").c_str(), 0600), 0);
  // A built-in icon serves as a real GIF, because the cover goes through the checker, which
  // decodes pictures.
  const LinkIcon& icon = GetLinkIcon(LinkIconKind::kBroken);
  MakeImageResource(db_, "cover.gif", std::string(reinterpret_cast<const char*>(icon.Gif), icon.GifSize));
  // An empty cover means that the book must still be written without faults but hold no cover
  // item; line is the log text expected, or null for no check.
  struct Case {
    std::string options;
    const char* cover;  // "" for none
    const char* line;
  };
  const Case cases[] = {
      {"CoverImg=" + DataFile("png.jpg"), "cover.png", nullptr},
      {"CoverImg=" + DataFile("fifo.png"), "", "is no JPEG, PNG or GIF file"},
      {"CoverImg=" + DataFile("."), "", "is no JPEG, PNG or GIF file"},
      {"CoverImgRes=cover.gif", "cover.gif", nullptr},
      {"CoverImgRes=absent.gif", "", "CoverImgRes= 'absent.gif' was not found"},
  };
  for (const Case& c : cases) {
    const std::string path = DataFile("cover.epub");
    Export(path, std::string(kNoForm) + "TitlePage=Book " + c.options);
    const Book book = Read(path);
    EXPECT_TRUE(book.errors.empty()) << c.options << book.raw;
    // The spaces make this match the manifest item's id and not a file name that happens to
    // contain "cover".
    EXPECT_EQ(book.Has(book.manifest, " cover "), c.cover[0] != '\0') << c.options << book.raw;
    if (c.cover[0] != '\0') {
      EXPECT_TRUE(book.Has(book.entries, c.cover)) << c.options << book.raw;
    }
    if (c.line != nullptr) {
      EXPECT_NE(Log().find(c.line), std::string::npos) << c.options;
    }
    if (c.cover[0] != '\0') {
      EXPECT_EQ(Checker(path), "") << c.options;
    }
  }
}

// Through their forms: each page's body takes its form's colour, a white
// form none, and the text of the field Body.
TEST_F(CollectionEpubTest, PagesRenderThroughTheirFormsWithTheFormsColour) {
  if (!HavePython()) GTEST_SKIP() << "python3 absent";
  CdBuilder body;
  // Both forms share this body, a fixed text followed by the field Body, so the two pages differ
  // only in colour and in their documents' text.
  body.PabDef(1).PabRef(1).Text(kPlainFont, "Form: ").Opaque(0xFF8A, TextFieldBody("Body", kPlainFont));
  // The documents name the form "Grey", while the stored form is "Grey-EPUB": the export has to
  // pick the variant with that suffix.
  MakeForm(db_, "Grey-EPUB", 0xC0, 0xC0, 0xC0, &body);
  MakeForm(db_, "White-EPUB", 0xFF, 0xFF, 0xFF, &body);
  const UNID grey = Doc("Grey", "grey text", {{"Form", "Grey"}});
  const UNID white = Doc("White", "white text", {{"Form", "White"}});
  const std::string path = DataFile("forms.epub");
  // kNoForm is left out here, so the pages are rendered through the forms.
  Export(path, "Title=Subject Sort=No");
  EXPECT_EQ(Collection()->StatusWord, NOERROR);
  const std::string first = Entry(path, Stem(grey) + ".html");
  const std::string second = Entry(path, Stem(white) + ".html");
  // The form's three components 0xC0 become #c0c0c0; the white form must leave a bare body tag.
  EXPECT_NE(first.find("<body style=\"background-color:#c0c0c0\">"), std::string::npos) << first;
  EXPECT_NE(first.find("grey text"), std::string::npos) << first;
  EXPECT_NE(first.find("<title>Grey</title>"), std::string::npos) << first;
  EXPECT_NE(second.find("<body>"), std::string::npos) << second;
  EXPECT_NE(second.find("white text"), std::string::npos) << second;
  EXPECT_TRUE(Read(path).errors.empty());
}

// The icons the pages name are entries and manifest items under those
// names, the broken-link icon always.
TEST_F(CollectionEpubTest, IconsThePagesNameArePackaged) {
  if (!HavePython()) GTEST_SKIP() << "python3 absent";
  // The target is in the collection too, so the link leads to a page of the same book.
  const UNID target = Doc("Target", "linked to");
  CdBuilder b;
  b.PabDef(1).PabRef(1).Text(kPlainFont, "see ");
  LinkTo(b, db_, target);
  DocWith("Linking", b);
  const std::string path = DataFile("icons.epub");
  Export(path, std::string(kNoForm) + "Title=Subject Sort=No");
  const Book book = Read(path);
  EXPECT_TRUE(book.errors.empty()) << book.raw;
  // The link on the page calls for the doclink icon; no link here is broken, yet that icon is
  // expected as well.
  for (const char* icon : {"icons/doclink.gif", "icons/brokenlink.gif"}) {
    EXPECT_TRUE(book.Has(book.entries, icon)) << icon << book.raw;
    EXPECT_TRUE(book.Has(book.manifest, std::string(icon) + " icon_")) << icon << book.raw;
  }
}

}  // namespace
}  // namespace nntest
