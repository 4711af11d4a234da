// The corpus as an ePub book: a database of one note per Body item of the
// corpus (with a Subject and Categories) beside a default form whose body
// is the field Body, and kit notes with document links to each other, an
// attachment, a JPEG, a PNG and faulty pass-through HTML; exported by
// rtexport and read back by tests/support/epub_check.py, the ePub checker
// and unzip.
#include "collection_fixture.h"
#include "corpus_collection.h"
#include "pass_through_fixture.h"

#include "engine/writer/corpus_bodies.h"

#include "collection/epub_pictures.h"
#include "support/cd_builder.h"
#include "support/cd_corpus.h"
#include "support/cd_dump.h"
#include "support/directory_fixture.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include "nnotes/nnotes.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace nntest {
namespace {


// The text of every page, references decoded and blanks collapsed: one
// line "<page> <text>" each.
constexpr char kPageTexts[] = R"PY(
import html, re, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
for n in z.namelist():
    if n.endswith('.html') and not n.startswith('toc'):
        body = z.read(n).decode('utf-8').split('<body', 1)[-1]
        text = html.unescape(re.sub(r'<[^>]*>', ' ', body))
        print(n, ' '.join(text.split()))
)PY";

class EpubCorpusTest : public CollectionTest {};

TEST_F(EpubCorpusTest, TheCorpusBookPassesTheCheckers) {
  if (!HavePython()) GTEST_SKIP() << "python3 is not available";
  if (!std::filesystem::exists(CdCorpusDir() + "/index.tsv")) GTEST_SKIP() << "the corpus is absent";
  TearDownDatabases();
  BuildCorpusCollection(DataDir());
  if (HasFatalFailure()) return;
  // Beside the corpus's own items with HTML blocks, one whose HTML holds
  // the faults authors' markup brings.
  {
    DBHANDLE db = NULLHANDLE;
    ASSERT_EQ(NSFDbOpen("corpus.nsf", &db), NOERROR);
    CdBuilder faulty;
    FaultyPassThrough(faulty, 0x0A000001);
    CorpusKitNote(db, "Kit HTML", faulty);
    NSFDbClose(db);
  }

  const std::string book = DataFile("b.epub");
  ProgramResult r = RunProgram({NN_RTEXPORT, "corpus.nsf", "--formula", "SELECT @All", "--to", "epub", book,
                                "--options", "Title=Subject Category1=Categories"},
                               DataDir());
  ASSERT_EQ(r.status, 0) << r.err;

  ProgramResult check = RunProgram({"python3", NN_EPUB_CHECK, book}, DataDir());
  ASSERT_EQ(check.status, 0) << check.err;
  std::vector<std::string> spine, errors;
  std::istringstream lines(check.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("spine: ", 0) == 0) spine.push_back(line.substr(7));
    if (line.rfind("error: ", 0) == 0) errors.push_back(line.substr(7));
  }
  EXPECT_TRUE(errors.empty()) << check.out;
  // The contents first, a page per category (Kit, Mid, Zeta, alpha sorted
  // without case: alpha, Kit, Mid, Zeta), then every note's page.
  ASSERT_GT(spine.size(), 40u) << check.out;
  const std::vector<std::string> contents = {"toc.html", "toc1.html", "toc2.html", "toc3.html", "toc4.html"};
  EXPECT_TRUE(std::equal(contents.begin(), contents.end(), spine.begin())) << check.out;

  // Each page holds its document's longest text record, unless the
  // renderer leaves that text out of the document's own rendering too.
  {
    std::ofstream(DataFile("texts.py")) << kPageTexts;
    ProgramResult texts = RunProgram({"python3", DataFile("texts.py"), book}, DataDir());
    ASSERT_EQ(texts.status, 0) << texts.err;
    std::map<std::string, std::string> pageText;
    std::istringstream pages(texts.out);
    for (std::string line; std::getline(pages, line);) {
      const std::size_t blank = line.find(' ');
      pageText[line.substr(0, blank)] = blank == std::string::npos ? "" : line.substr(blank + 1);
    }
    struct Missing {
      std::string page, probe;
      NOTEID id;
    };
    std::vector<Missing> missing;
    DBHANDLE db = NULLHANDLE;
    ASSERT_EQ(NSFDbOpen("corpus.nsf", &db), NOERROR);
    int probed = 0;
    int passThrough = 0;  // pages of notes whose Body holds an HTML block
    for (const auto& [page, text] : pageText) {
      UNID unid{};
      ASSERT_TRUE(TextToUnid(page.substr(0, 32).c_str(), &unid)) << page;
      NOTEHANDLE note = NULLHANDLE;
      ASSERT_EQ(NSFNoteOpenByUNID(db, &unid, 0, &note), NOERROR) << page;
      bool fields = false;
      const std::vector<std::string> body = StoredItemValues(note, "Body");
      const std::string probe = Probe(LongestText(body, &fields));
      std::vector<std::string> pieces;
      for (const std::string& v : body) pieces.push_back(v.substr(2));
      if (HoldsPassThroughHtml(pieces)) ++passThrough;
      NOTEID id = 0;
      NSFNoteGetInfo(note, _NOTE_ID, &id);
      NSFNoteClose(note);
      if (probe.empty()) continue;
      ++probed;
      // A Body with fields of its own (a form's body stored in a document)
      // is laid into the form's field by the platform, which fills those
      // fields from the document: its text may differ from the Body's own
      // rendering.
      if (text.find(probe) == std::string::npos && !fields) missing.push_back({page, probe, id});
    }
    NSFDbClose(db);
    EXPECT_GT(probed, 20);
    // The corpus's two items with HTML blocks and the faulty one.
    EXPECT_GE(passThrough, 3);
    for (const Missing& m : missing) {
      ProgramResult own = RunProgram({NN_RTDUMP, "--html", "corpus.nsf", std::to_string(m.id), "Body"}, DataDir());
      std::ofstream(DataFile("own.html")) << own.out;
      std::ofstream(DataFile("own.py")) << "import html, re, sys\n"
                                           "t = html.unescape(re.sub(r'<[^>]*>', ' ', open(sys.argv[1]).read()))\n"
                                           "print(' '.join(t.split()))\n";
      const std::string ownText = RunProgram({"python3", DataFile("own.py"), DataFile("own.html")}, DataDir()).out;
      EXPECT_EQ(ownText.find(m.probe), std::string::npos) << m.page << ": '" << m.probe << "' is rendered, not paged";
    }
  }

  ProgramResult unzip = RunProgram({"unzip", "-tq", book}, DataDir());
  EXPECT_EQ(unzip.status, 0) << unzip.out << unzip.err;

  const char* jar = "/usr/share/java/epubcheck.jar";
  if (!std::ifstream(jar).good()) GTEST_SKIP() << "epubcheck is not installed";
  ProgramResult checker = RunProgram({"java", "-jar", jar, book}, DataDir());
  // The package, its fixed files, contents pages, navigation map, pictures,
  // resources and the documents' pages, those with pass-through HTML too:
  // no error and no warning.
  std::istringstream found(checker.out + checker.err);
  for (std::string line; std::getline(found, line);) {
    if (line.rfind("ERROR", 0) == 0 || line.rfind("FATAL", 0) == 0 || line.rfind("WARNING", 0) == 0) {
      ADD_FAILURE() << line;
    }
  }
  EXPECT_EQ(checker.status, 0) << checker.out << checker.err;
}

}  // namespace
}  // namespace nntest
