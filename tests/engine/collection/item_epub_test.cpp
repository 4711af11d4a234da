// The item as an ePub book, read back by Python's zipfile and XML parser:
// mimetype first and stored, the manifest and the entries agree, every
// picture, icon and style sheet a page names is there, metadata escaped,
// one identifier per note.
#include "engine/chunk/pass_fixture.h"

#include "engine/collection/epub_check.h"
#include "engine/collection/pass_through_fixture.h"
#include "support/run_program.h"

#include "nnotes/nnotes.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace nntest {
namespace {

constexpr DWORD kPlain = 0x0A000001;
constexpr char kEpubCheckerJar[] = "/usr/share/java/epubcheck.jar";

class ItemEpubTest : public PassTest {
 protected:
  void StoreLinkless() {
    CdBuilder b;
    b.PabDef(1).PabRef(1).Text(kPlain, "plain");
    Store(b);
  }
  static bool HaveEpubChecker() { return std::ifstream(kEpubCheckerJar).good(); }
  // The ePub checker reports neither an error nor a warning in the book.
  void ExpectCheckerSilence(const std::string& path) {
    ProgramResult checked = RunProgram({"java", "-jar", kEpubCheckerJar, path}, DataDir());
    EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
    EXPECT_NE((checked.out + checked.err).find("No errors or warnings detected"), std::string::npos)
        << checked.out << checked.err;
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
  // Greek, CJK, the numero and euro signs and a character stored with the
  // bytes of CR and LF: their LMBCS forms start with a byte below the blank.
  const char* more = " \xCE\xA9\xCE\xBB \xE4\xB8\xAD\xE6\x96\x87 \xE2\x84\x96 \xE2\x82\xAC \xE0\xB4\x8A";
  const std::string subject = nn::Utf8ToLmbcs(std::string("R&D <Q3> \xC3\x9C" "berblick") + more);
  NSFItemSetText(Item()->NoteHandle, "Subject", subject.c_str(), MAXWORD);
  const std::string path = DataFile("titled.epub");
  Item()->ExportToEPub(path.c_str(), nullptr, "", 0, nullptr);
  ASSERT_EQ(Item()->LastStatus, NOERROR);
  const std::string out = Check(path);
  EXPECT_EQ(out.substr(0, 3), "ok\n") << out;
  EXPECT_NE(out.find(std::string("R&D <Q3> \xC3\x9C" "berblick") + more), std::string::npos) << out;
  std::ofstream(DataFile("page.py"))
      << "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\n"
         "page = [n for n in z.namelist() if n.endswith('.html') and n != 'titlepage.xhtml'][0]\n"
         "print(z.read(page).decode('utf-8').split('<title>')[1].split('</title>')[0])\n";
  ProgramResult page = RunProgram({"python3", DataFile("page.py"), path}, DataDir());
  EXPECT_EQ(page.out, std::string("R&amp;D &lt;Q3&gt; \xC3\x9C" "berblick") + more + "\n") << page.err;
  if (!HaveEpubChecker()) GTEST_SKIP() << "epubcheck is not installed";
  ExpectCheckerSilence(path);
}

// Each link's icon is in the package under the name its page uses, and no
// icon of another kind; a link the book cannot follow is written without
// its address.
TEST_F(ItemEpubTest, TheIconsOfLinksAreInThePackageUnderTheirSources) {
  if (!HavePython()) GTEST_SKIP() << "python3 absent";
  DBREPLICAINFO info{};
  NSFDbReplicaInfoGet(Db(), &info);
  ORIGINATORID other{};
  NSFNoteGetInfo(NewNote(), _NOTE_OID, &other);
  auto link = [&](const ORIGINATORID& to, const std::string& anchor) {
    NOTELINK l{};
    std::memcpy(&l.File, &info.ID, sizeof l.File);
    l.View.File.Innards[0] = 0x33330000;
    l.Note = UNID{to.File, to.Note};
    return std::string(reinterpret_cast<const char*>(&l), sizeof l) + "comment" + std::string(1, '\0') +
           std::string(1, '\0') + anchor + std::string(1, '\0');
  };
  struct Case {
    const char* what;
    bool self;           // the link names the book's own note
    const char* anchor;  // null: a record that cannot be read
    const char* icon;
    bool linked;  // the page keeps an address
  } cases[] = {
      {"the book's own note", true, "", "icons/doclink.gif", true},
      {"an anchor of the note", true, "a b", "icons/textlink.gif", false},
      {"a note outside the book", false, "", "icons/doclink.gif", false},
      {"a link that cannot be read", false, nullptr, "icons/brokenlink.gif", false},
  };
  std::ofstream(DataFile("names.py"))
      << "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\n"
         "print(' '.join(sorted(n for n in z.namelist() if n.startswith('icons/'))))\n"
         "page = [n for n in z.namelist() if n.endswith('.html')][0]\n"
         "print(page)\nprint(z.read(page).decode('utf-8'))\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NOTEHANDLE note = NewNote(false);
    ORIGINATORID self{};
    NSFNoteGetInfo(note, _NOTE_OID, &self);
    CdBuilder b;
    b.PabDef(1).PabRef(1).Text(kPlain, "see ");
    b.Opaque(0xFF92, c.anchor != nullptr ? link(c.self ? self : other, c.anchor) : std::string("short"));
    const std::string v = b.ItemValue();
    ASSERT_EQ(NSFItemAppend(note, 0, "Body", MAXWORD, TYPE_COMPOSITE, v.data() + 2, static_cast<DWORD>(v.size() - 2)),
              NOERROR);
    std::unique_ptr<NurvoRTItem> item(NewItem());
    ASSERT_EQ(item->ConnectBackend(note, "Body", 0), NOERROR);
    const std::string path = DataFile("linked.epub");
    item->ExportToEPub(path.c_str(), nullptr, "", 0, nullptr);
    ASSERT_EQ(item->LastStatus, NOERROR);
    ProgramResult names = RunProgram({"python3", DataFile("names.py"), path}, DataDir());
    std::stringstream lines(names.out);
    std::string icons, page;
    std::getline(lines, icons);
    std::getline(lines, page);
    EXPECT_EQ(icons, c.icon) << names.out << names.err;
    const std::string text = lines.str();
    EXPECT_NE(text.find(std::string("<img src=\"") + c.icon + "\""), std::string::npos) << text;
    EXPECT_EQ(text.find("<a href=\"" + page + "\"") != std::string::npos, c.linked) << text;
    EXPECT_EQ(text.find("<a href="), text.find("<a href=\"" + page + "\"")) << text;
    const std::string checked = Check(path);
    EXPECT_EQ(checked.substr(0, 3), "ok\n") << checked;
  }
}

// The page's colour, given by the caller, is the body's background; a text
// that is no colour is left out.
TEST_F(ItemEpubTest, ThePageColourIsTheBodysBackground) {
  if (!HavePython()) GTEST_SKIP() << "python3 absent";
  StoreLinkless();
  std::ofstream(DataFile("body.py")) << "import sys, re, zipfile\nz = zipfile.ZipFile(sys.argv[1])\n"
                                        "page = [n for n in z.namelist() if n.endswith('.html')][0]\n"
                                        "print(re.search(r'<body[^>]*>', z.read(page).decode('utf-8')).group(0))\n";
  const struct {
    const char* options;
    const char* body;
  } cases[] = {
      {"bgcolor='#E0e0e0'", "<body style=\"background-color:#E0e0e0\">"},
      {"", "<body>"},
      {"bgcolor='red;x:y'", "<body>"},
      {"bgcolor='#12345'", "<body>"},
  };
  for (const auto& c : cases) {
    const std::string path = DataFile("coloured.epub");
    Item()->ExportToEPub(path.c_str(), nullptr, c.options, 0, nullptr);
    ASSERT_EQ(Item()->LastStatus, NOERROR);
    ProgramResult r = RunProgram({"python3", DataFile("body.py"), path}, DataDir());
    EXPECT_EQ(r.out, std::string(c.body) + "\n") << c.options << r.err;
  }
}

// A page holding faulty pass-through HTML is one well-formed page of the book's
// vocabulary, its texts and blank lines kept, with one title and the style
// declarations the checker takes; the checker finds nothing in the book.
TEST_F(ItemEpubTest, APageWithPassThroughHtmlIsRepairedWhole) {
  if (!HavePython()) GTEST_SKIP() << "python3 absent";
  CdBuilder b;
  FaultyPassThrough(b, kPlain);
  Store(b);
  const std::string path = DataFile("passed.epub");
  Item()->ExportToEPub(path.c_str(), nullptr, "", 0, nullptr);
  ASSERT_EQ(Item()->LastStatus, NOERROR);
  const std::string out = Check(path);
  EXPECT_EQ(out.substr(0, 3), "ok\n") << out;
  std::ofstream(DataFile("texts.py"))
      << "import sys, zipfile, xml.dom.minidom as md\nz = zipfile.ZipFile(sys.argv[1])\n"
         "page = [n for n in z.namelist() if n.endswith('.html')][0]\n"
         "doc = md.parseString(z.read(page))\n"
         "def text(n):\n"
         "    return n.data if n.nodeType == n.TEXT_NODE else ' '.join(text(c) for c in n.childNodes)\n"
         "print(' '.join(text(doc.getElementsByTagName('body')[0]).split()))\n"
         "print(' '.join(sorted({e.tagName for e in doc.getElementsByTagName('*')})))\n"
         "print(len(doc.getElementsByTagName('title')))\n"
         "print(' '.join(' '.join(text(s) for s in doc.getElementsByTagName('style')).split()))\n"
         "blank = [e for e in doc.getElementsByTagName('*') if e.tagName in ('p', 'div') and text(e) == '\\xa0']\n"
         "print(' '.join(e.tagName for e in blank))\n"
         "print(' '.join(c.getAttribute('align') + '/' + c.getAttribute('valign') for c in doc.getElementsByTagName('td')))\n";
  ProgramResult texts = RunProgram({"python3", DataFile("texts.py"), path}, DataDir());
  ASSERT_EQ(texts.status, 0) << texts.err;
  std::istringstream lines(texts.out);
  std::string text, elements, titles, styles, blankLines, cells;
  for (std::string* line : {&text, &elements, &titles, &styles, &blankLines, &cells}) std::getline(lines, *line);
  EXPECT_EQ(text, kFaultyPassThroughText) << texts.out;
  EXPECT_EQ(elements.find("font"), std::string::npos) << elements;
  EXPECT_NE(elements.find("table"), std::string::npos) << elements;
  EXPECT_EQ(titles, "1") << texts.out;
  EXPECT_NE(styles.find("p.note { color: red } .lead { font-weight: bold }"), std::string::npos) << styles;
  for (const char* gone : {"9 pt", "<", ">"}) EXPECT_EQ(styles.find(gone), std::string::npos) << gone << " in " << styles;
  EXPECT_EQ(blankLines, "p div") << texts.out;
  // The row without cells gets an empty one.
  EXPECT_EQ(cells, "/ / left/top") << texts.out;
  // Outside the book the author's HTML is copied as it stands.
  for (const char* format : {"HTML", "XHTML"}) {
    const std::string file = DataFile("passed.htm");
    Item()->ExportToHTML(file.c_str(), format, "", 0, nullptr);
    ASSERT_EQ(Item()->LastStatus, NOERROR) << format;
    std::ifstream in(file, std::ios::binary);
    std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The writer cuts its long lines between tags.
    html.erase(std::remove(html.begin(), html.end(), '\n'), html.end());
    EXPECT_NE(html.find(kFaultyStretch1), std::string::npos) << format << "\n" << html;
    EXPECT_NE(html.find(kFaultyStretch2), std::string::npos) << format << "\n" << html;
  }
  if (!HaveEpubChecker()) GTEST_SKIP() << "epubcheck is not installed";
  ExpectCheckerSilence(path);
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
