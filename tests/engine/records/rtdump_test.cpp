// rtdump --check over every item of the corpus, and on a corrupt file; its
// renderings: the result alone on standard output, pictures never in the
// folder it runs in.
#include "support/cd_builder.h"
#include "support/cd_corpus.h"
#include "support/datadir.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include "nnotes/nnotes.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace nntest {
namespace {

// Runs the tool; its exit status and what it printed.
ProgramResult RunRtdump(const std::vector<std::string>& args, const std::string& workDir) {
  std::vector<std::string> argv{std::string(std::getenv("NN_BUILD_DIR")) + "/tools/rtdump"};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(argv, workDir);
}

bool ToolPresent() { return std::getenv("NN_BUILD_DIR") != nullptr; }

// Every item runs in-process in the corpus round-trip test; the tool runs
// on the items of several pieces and a sample of the others.
TEST(RtdumpTest, CheckAgreesOnCorpusItems) {
  if (!ToolPresent()) GTEST_SKIP() << "NN_BUILD_DIR not set: run through ctest";
  std::vector<std::vector<std::string>> items = CdCorpusItems();
  if (items.empty()) GTEST_SKIP() << "corpus folder absent: " << CdCorpusDir();
  TempDir tmp;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::vector<std::string>& files = items[i];
    if (files.size() == 1 && i % 8 != 0) continue;
    std::vector<std::string> args{"--check"};
    args.insert(args.end(), files.begin(), files.end());
    ProgramResult r = RunRtdump(args, tmp.path());
    ASSERT_NE(r.status, -1) << "rtdump did not run";
    EXPECT_EQ(r.status, 0) << files[0] << "\n" << r.err
                           << r.out.substr(r.out.size() > 2000 ? r.out.size() - 2000 : 0);
    EXPECT_NE(r.out.find("load and save agree"), std::string::npos) << files[0];
  }
}

TEST(RtdumpTest, CorruptRecordAndTypeWordFlag) {
  if (!ToolPresent()) GTEST_SKIP() << "NN_BUILD_DIR not set: run through ctest";
  TempDir tmp;
  CdBuilder b;
  b.Paragraph().Text(1, "fine").Raw(LeBytes().W(0xFF85).W(40).W(0).str());
  WriteTextFile(tmp.File("bad.cd"), b.Stream());
  ProgramResult r = RunRtdump({"--check", tmp.File("bad.cd")}, tmp.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("CORRUPT record 0xff85 of length 40"), std::string::npos) << r.out;

  CdBuilder good;
  good.Paragraph().Text(0x0A000001, "typed");
  WriteTextFile(tmp.File("typed.cd"), good.ItemValue());
  r = RunRtdump({"--typeword", "--check", tmp.File("typed.cd")}, tmp.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("0xFF85 CDTEXT len=13 Font=0xa000001 \"typed\""), std::string::npos);
}

TEST(RtdumpTest, RendersAsHtmlAndXhtml) {
  if (!ToolPresent()) GTEST_SKIP() << "NN_BUILD_DIR not set: run through ctest";
  TempDir tmp;
  CdBuilder b;
  b.Text(0x0A000001, "one <1>").Paragraph().Paragraph().Paragraph().Text(0x0A000001, "two");
  WriteTextFile(tmp.File("body.cd"), b.Stream());
  ProgramResult r = RunRtdump({"--html", tmp.File("body.cd")}, tmp.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("<html><body>", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("one &lt;1&gt;</span><br>"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("</body></html>"), std::string::npos) << r.out;
  r = RunRtdump({"--xhtml", tmp.File("body.cd")}, tmp.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("<br />"), std::string::npos) << r.out;
}

// Log lines are diagnostics: a MIME rendering in a data directory without
// names.nsf logs that the directory cannot be read, on standard error; the
// message on standard output holds none of it.
class RtdumpDataTest : public DataDirTest {
 protected:
  // A new note saved in the database (made when missing) after fill set
  // its items; its note ID as text, "" when it could not be saved.
  std::string SaveNote(const char* database, const std::function<void(NOTEHANDLE)>& fill) {
    DBHANDLE db = NULLHANDLE;
    if (NSFDbOpen(database, &db) != NOERROR &&
        (NSFDbCreate(database, DBCLASS_NOTEFILE, FALSE) != NOERROR || NSFDbOpen(database, &db) != NOERROR)) {
      return "";
    }
    NOTEHANDLE note = NULLHANDLE;
    NOTEID id = 0;
    if (NSFNoteCreate(db, &note) == NOERROR) {
      fill(note);
      if (NSFNoteUpdate(note, 0) == NOERROR) NSFNoteGetInfo(note, _NOTE_ID, &id);
      NSFNoteClose(note);
    }
    NSFDbClose(db);
    return id != 0 ? std::to_string(id) : "";
  }
  // A fill that appends a Body of the records.
  static std::function<void(NOTEHANDLE)> Body(const std::string& records) {
    return [records](NOTEHANDLE note) {
      NSFItemAppend(note, 0, "Body", 4, TYPE_COMPOSITE, records.data(), static_cast<DWORD>(records.size()));
    };
  }
};

TEST_F(RtdumpDataTest, LogLinesGoToStandardError) {
  if (!ToolPresent()) GTEST_SKIP() << "NN_BUILD_DIR not set: run through ctest";
  CdBuilder b;
  b.Paragraph().Text(0x0A000001, "Body text");
  const std::string id = SaveNote("mail.nsf", [&](NOTEHANDLE note) {
    NSFItemSetText(note, "Subject", "Hello", 5);
    NSFItemSetText(note, "From", "CN=Jane Doe/O=Plenthorn", 23);
    NSFItemAppendTextList(note, "SendTo", "CN=Bob Ray/O=Plenthorn", 22, TRUE);
    Body(b.Stream())(note);
  });
  ASSERT_NE(id, "");
  ProgramResult r = RunRtdump({"--mime", "mail.nsf", id, "Body"}, DataDir());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("Directory: cannot open names.nsf"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("Directory:"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Subject: Hello"), std::string::npos) << r.out;
}

// A record longer than any read is skipped, and the rest rendered, on
// either road: a .cd file says so on standard error as a note's item does,
// and both end alike (the line, the page without the record, exit 0); the
// check of either fails.
TEST_F(RtdumpDataTest, AnOversizedRecordIsSaidOnEveryRoad) {
  if (!ToolPresent()) GTEST_SKIP() << "NN_BUILD_DIR not set: run through ctest";
  const std::string records = CdBuilder().Text(0x0A000001, "before").Record(0) +
                              CdBuilder().Opaque(0x00C1, std::string(65407 - 6, 's')).Record(0) + '\0' +
                              CdBuilder().Text(0x0A000001, "after").Record(0);
  WriteTextFile(DataFile("big.cd"), records);
  const std::string noteId = SaveNote("big.nsf", Body(records));
  ASSERT_NE(noteId, "");
  const std::vector<std::string> roads[] = {{DataFile("big.cd")}, {"big.nsf", noteId, "Body"}};
  for (const std::vector<std::string>& road : roads) {
    for (const char* form : {"--html", "--xhtml", "--check"}) {
      SCOPED_TRACE(std::string(form) + " " + road[0]);
      std::vector<std::string> args{form};
      args.insert(args.end(), road.begin(), road.end());
      ProgramResult r = RunRtdump(args, DataDir());
      EXPECT_NE(r.err.find("Skipping oversized rich text record #1 of length 65407"), std::string::npos) << r.err;
      if (std::string(form) == "--check") {
        EXPECT_EQ(r.status, 1) << r.err;
        continue;
      }
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_NE(r.out.find("beforeafter"), std::string::npos) << r.out;
    }
  }
}

// --html-file and --epub: the item's own HTML export and ePub book; exits.
TEST_F(RtdumpDataTest, HtmlFileExportAndItsExits) {
  if (!ToolPresent()) GTEST_SKIP() << "NN_BUILD_DIR not set: run through ctest";
  CdBuilder b;
  b.Paragraph().Text(0x0A000001, "Exported <text>").Paragraph().Text(0x0A000001, "second");
  const std::string noteId = SaveNote("page.nsf", Body(b.Stream()));
  ASSERT_NE(noteId, "");
  for (bool xhtml : {false, true}) {
    std::vector<std::string> args{"--html-file", DataFile("out.htm")};
    if (xhtml) args.push_back("--xhtml");
    args.insert(args.end(), {"page.nsf", noteId, "Body"});
    ProgramResult r = RunRtdump(args, DataDir());
    EXPECT_EQ(r.status, 0) << r.err;
    std::ifstream in(DataFile("out.htm"));
    const std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(html.find("Exported &lt;text&gt;"), std::string::npos) << html;
    EXPECT_NE(html.find(xhtml ? "<br />" : "<br>"), std::string::npos) << html;
  }
  ProgramResult failed = RunRtdump({"--html-file", DataFile("no/such/folder/out.htm"), "page.nsf", noteId, "Body"}, DataDir());
  EXPECT_EQ(failed.status, 1);
  EXPECT_NE(failed.err.find("546"), std::string::npos) << failed.err;
  ProgramResult book = RunRtdump({"--epub", DataFile("book.epub"), "page.nsf", noteId, "Body"}, DataDir());
  EXPECT_EQ(book.status, 0) << book.err;
  std::ifstream epub(DataFile("book.epub"), std::ios::binary);
  std::string head(38, '\0');
  epub.read(head.data(), 38);
  EXPECT_EQ(head.substr(0, 2), "PK");
  EXPECT_EQ(head.substr(30, 8), "mimetype");
  EXPECT_EQ(RunRtdump({"--epub", DataFile("no/such/book.epub"), "page.nsf", noteId, "Body"}, DataDir()).status, 1);
  EXPECT_EQ(RunRtdump({"--epub"}, DataDir()).status, 2);
  EXPECT_EQ(RunRtdump({"--html-file"}, DataDir()).status, 2);
  EXPECT_EQ(RunRtdump({"--html-file", "x.htm", "a.cd"}, DataDir()).status, 2);
}

// Translation into a set the platform cannot load: the file holds the
// rendering untranslated, as without Translation=, the exit is 0 and one
// line says so; a MIME rendering (always translated) keeps its body.
TEST_F(RtdumpDataTest, AnUnloadableSetLeavesTheRenderingUntranslated) {
  if (!ToolPresent()) GTEST_SKIP() << "NN_BUILD_DIR not set: run through ctest";
  CdBuilder b;
  b.Paragraph().Text(0x0A000001, "Exported <text>").Paragraph().Text(0x0A000001, nn::Utf8ToLmbcs("Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC"));
  const std::string noteId = SaveNote("page.nsf", Body(b.Stream()));
  ASSERT_NE(noteId, "");
  auto file = [&](const char* options, ProgramResult* r) {
    *r = RunRtdump({"--html-file", DataFile("out.htm"), "--options", options, "page.nsf", noteId, "Body"}, DataDir());
    return ReadTextFile(DataFile("out.htm"));
  };
  ProgramResult plain, translated;
  const std::string expected = file("Charset=VISCII", &plain);
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_NE(expected.find("Exported &lt;text&gt;"), std::string::npos) << expected;
  EXPECT_EQ(file("Translation=Yes Charset=VISCII", &translated), expected);
  EXPECT_EQ(translated.status, 0) << translated.err;
  std::size_t lines = 0;
  for (std::size_t at = translated.err.find("delivered untranslated"); at != std::string::npos;
       at = translated.err.find("delivered untranslated", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 1u) << translated.err;

  ProgramResult mime = RunRtdump({"--mime", "--options", "Charset=VISCII", "page.nsf", noteId, "Body"}, DataDir());
  EXPECT_EQ(mime.status, 0) << mime.err;
  EXPECT_NE(mime.out.find("Exported &lt;text&gt;"), std::string::npos) << mime.out;
}

// A .cd file with or without the type word dumps and renders alike;
// records that do not walk to their end are refused by a rendering (exit
// 1, the corrupt record named, nothing on standard output) and named on
// standard error by the dump; a file that holds no record, a folder or an
// unknown option is refused with its reason.
TEST(RtdumpTest, CdFormsAndRefusals) {
  if (!ToolPresent()) GTEST_SKIP() << "NN_BUILD_DIR not set: run through ctest";
  TempDir tmp;
  CdBuilder b;
  b.Paragraph().Text(0x0A000001, "both forms");
  WriteTextFile(tmp.File("bare.cd"), b.Stream());
  WriteTextFile(tmp.File("typed.cd"), b.ItemValue());
  WriteTextFile(tmp.File("cut.cd"), b.Stream().substr(0, b.Stream().size() - 4));
  WriteTextFile(tmp.File("noise.cd"), std::string("\x85\xFF\x40\x00noise", 9));
  WriteTextFile(tmp.File("empty.cd"), "");
  WriteTextFile(tmp.File("byte.cd"), "\x85");
  WriteTextFile(tmp.File("word.cd"), std::string("\x01\x00", 2));
  std::filesystem::create_directories(tmp.File("folder.cd"));
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* out;  // held by standard output ("" for none at all)
    std::string err;  // held by standard error
  };
  const Case cases[] = {
      {{tmp.File("bare.cd")}, 0, "CDTEXT len=18 Font=0xa000001 \"both forms\"", ""},
      {{tmp.File("typed.cd")}, 0, "CDTEXT len=18 Font=0xa000001 \"both forms\"", ""},
      {{"--check", tmp.File("typed.cd")}, 0, "load and save agree", ""},
      {{"--html", tmp.File("typed.cd")}, 0, "both forms", ""},
      {{"--html", tmp.File("cut.cd")}, 1, "", "CORRUPT record"},
      {{"--xhtml", tmp.File("noise.cd")}, 1, "", "CORRUPT record 0xff85 of length 64"},
      // The dump prints the records up to the corrupt one; its reason goes
      // to standard error too.
      {{tmp.File("cut.cd")}, 1, "CORRUPT record",
       "rtdump: " + tmp.File("cut.cd") + ": CORRUPT record 0xff85 of length 18"},
      {{tmp.File("empty.cd")}, 1, "", "rtdump: " + tmp.File("empty.cd") + ": no record in 0 bytes"},
      {{tmp.File("byte.cd")}, 1, "", "rtdump: " + tmp.File("byte.cd") + ": no record in 1 bytes"},
      {{"--check", tmp.File("word.cd")}, 1, "", "rtdump: " + tmp.File("word.cd") + ": no record in 2 bytes"},
      {{tmp.File("folder.cd")}, 2, "", "cannot read " + tmp.File("folder.cd") + ": it is a folder"},
      {{"--bogus", tmp.File("bare.cd")}, 2, "", "rtdump: unknown option '--bogus'"},
      {{"--export", tmp.File("x.cd"), tmp.File("bare.cd")}, 2, "", "take a DATABASE NOTEID ITEM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    ProgramResult r = RunRtdump(c.args, tmp.path());
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.out[0] == '\0') {
      EXPECT_EQ(r.out, "");
    } else {
      EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    }
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
  EXPECT_FALSE(std::filesystem::exists(tmp.File("x.cd")));
}

// An item the note lacks, or a note ID that does not read, is refused by
// every form with the reason (exit 2) and no file is written; a rich-text
// item whose records are corrupt is rendered or exported by none (exit 1)
// and dumped up to the corrupt record, which standard error names.
TEST_F(RtdumpDataTest, AbsentOrCorruptItemIsRefusedAndNothingWritten) {
  if (!ToolPresent()) GTEST_SKIP() << "NN_BUILD_DIR not set: run through ctest";
  const std::string noteId = SaveNote("items.nsf", [](NOTEHANDLE note) { NSFItemSetText(note, "Subject", "no body", MAXWORD); });
  ASSERT_NE(noteId, "");
  const std::string absent = "items.nsf note " + noteId + " has no item NoSuchItem";
  struct Case {
    std::vector<std::string> args;
    const char* err;
  };
  const Case cases[] = {
      {{"items.nsf", noteId, "NoSuchItem"}, absent.c_str()},
      {{"--export", DataFile("out.cd"), "items.nsf", noteId, "NoSuchItem"}, absent.c_str()},
      {{"--html-file", DataFile("out.htm"), "items.nsf", noteId, "NoSuchItem"}, absent.c_str()},
      {{"--html", "items.nsf", noteId, "NoSuchItem"}, absent.c_str()},
      {{"--mime", "items.nsf", noteId, "NoSuchItem"}, absent.c_str()},
      {{"items.nsf", "Body", "NoSuchItem"}, "'Body' is no note ID"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    ProgramResult r = RunRtdump(c.args, DataDir());
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_FALSE(std::filesystem::exists(DataFile("out.cd")));
  EXPECT_FALSE(std::filesystem::exists(DataFile("out.htm")));

  CdBuilder b;
  b.Paragraph().Text(0x0A000001, "kept");
  const std::string corrupt = SaveNote("items.nsf", Body(b.Stream() + std::string("\x85\xFF\x40\x00", 4)));
  ASSERT_NE(corrupt, "");
  for (const std::vector<std::string>& form :
       {std::vector<std::string>{"--html"}, {"--mime"}, {"--html-file", DataFile("out.htm")}}) {
    SCOPED_TRACE(form[0]);
    std::vector<std::string> args = form;
    args.insert(args.end(), {"items.nsf", corrupt, "Body"});
    ProgramResult r = RunRtdump(args, DataDir());
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("CORRUPT record 0xff85 of length 64"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_FALSE(std::filesystem::exists(DataFile("out.htm")));
  // The dump prints the records up to the corrupt one and names it on
  // standard error too.
  ProgramResult dumped = RunRtdump({"items.nsf", corrupt, "Body"}, DataDir());
  EXPECT_EQ(dumped.status, 1);
  EXPECT_NE(dumped.out.find("\"kept\""), std::string::npos) << dumped.out;
  EXPECT_NE(dumped.err.find("rtdump: items.nsf note " + corrupt + " item Body: CORRUPT record 0xff85 of length 64"),
            std::string::npos)
      << dumped.err;
}

// The names in a folder other than the output files RunProgram leaves.
std::string Listing(const std::string& dir) {
  std::string names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name != "program.out" && name != "program.err") names += name + " ";
  }
  return names;
}

// A rendering whose options name no image directory writes nothing where
// it runs: a picture with GIF data of its own goes inside the page as a
// data: address; the others (legacy bitmaps of the corpus) go into a new
// folder under TMPDIR that standard error names.
TEST(RtdumpTest, PicturesNeverLandInTheWorkingFolder) {
  if (!ToolPresent()) GTEST_SKIP() << "NN_BUILD_DIR not set: run through ctest";
  TempDir tmp;
  const std::string work = tmp.File("work"), scratch = tmp.File("tmp");
  std::filesystem::create_directories(work);
  std::filesystem::create_directories(scratch);
  std::string gif = "GIF89a";
  gif.resize(100, '\x01');
  CdBuilder b;
  b.Paragraph().Graphic(1440, 720).ImageHeader(1, 0, 0, 100, 1).ImageSegment(gif);
  WriteTextFile(tmp.File("gif.cd"), b.Stream());
  const char* old = std::getenv("TMPDIR");
  const std::string saved = old != nullptr ? old : "";
  ::setenv("TMPDIR", scratch.c_str(), 1);
  ProgramResult inside = RunRtdump({"--xhtml", tmp.File("gif.cd")}, work);
  const std::string bitmaps = CdCorpusDir() + "/jnx-008-Body-1.cd";
  const bool corpus = std::filesystem::exists(bitmaps);
  ProgramResult folder = corpus ? RunRtdump({"--xhtml", bitmaps}, work) : ProgramResult{};
  if (old != nullptr) {
    ::setenv("TMPDIR", saved.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
  EXPECT_EQ(inside.status, 0) << inside.err;
  EXPECT_NE(inside.out.find("src=\"data:image/gif;base64,"), std::string::npos) << inside.out;
  EXPECT_EQ(inside.err.find("pictures written"), std::string::npos) << inside.err;
  EXPECT_EQ(Listing(work), "");
  if (!corpus) GTEST_SKIP() << "corpus folder absent: " << CdCorpusDir();
  EXPECT_EQ(folder.status, 0) << folder.err;
  const std::string named = "rtdump: pictures written to " + scratch + "/rtdump-";
  const std::size_t at = folder.err.find(named);
  ASSERT_NE(at, std::string::npos) << folder.err;
  const std::string dir = folder.err.substr(at + 28, folder.err.find('\n', at) - at - 28);
  EXPECT_FALSE(std::filesystem::is_empty(dir)) << dir;
  EXPECT_NE(folder.out.find("src=\"" + dir + "/Body_"), std::string::npos);
  EXPECT_EQ(Listing(work), "");
  // Only the one folder: the rendering with data: addresses removed its own.
  int folders = 0;
  for (const auto& e : std::filesystem::directory_iterator(scratch)) folders += e.is_directory() ? 1 : 0;
  EXPECT_EQ(folders, 1);
}

} // namespace
} // namespace nntest
