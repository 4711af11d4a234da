// tools/rtimport: an HTML file into records rtdump reads and checks, its
// exit statuses and where its messages go.
#include "engine/htmlimport/import_writer_fixture.h"

#include "engine/writer/page_checks.h"
#include "nnotes/nnotes.h"
#include "support/checkers.h"
#include "support/page_harness.h"
#include "support/mime_part_items.h"
#include "support/plane_characters.h"
#include "support/zip_probe.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace nntest {
namespace {

// Runs the built tools as separate processes: rtimport turns a page or a note's item into a record
// file, and rtdump checks that file and renders it back, so that text, styles and characters can
// be compared with what went in. Other tests look at exit statuses, messages and whether an output
// file exists. Tests that work on a note save it first, because the tool opens records.nsf itself
// and finds the note by its ID. Each test asks HaveRtdump before the first run, since the tool
// paths are built from NN_BUILD_DIR, which must be set.
class RtimportTest : public ImportWriterTest {
 protected:
  // Hands back the result without judging its status, as several tests expect a refusal. The
  // getenv result goes straight into a std::string, which must not be made from null.
  ProgramResult Rtimport(const std::vector<std::string>& args) {
    std::vector<std::string> argv{std::string(std::getenv("NN_BUILD_DIR")) + "/tools/rtimport"};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv, DataDir());
  }
  ProgramResult Dump(const std::vector<std::string>& args) {
    std::vector<std::string> argv{std::string(std::getenv("NN_BUILD_DIR")) + "/tools/rtdump"};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv, DataDir());
  }
};

TEST_F(RtimportTest, TheDemoLetterBecomesRecordsThatRenderBack) {
  if (!HaveRtdump()) GTEST_SKIP() << "NN_BUILD_DIR not set: run through ctest";
  const std::string out = DataFile("letter.cd");
  ProgramResult r = Rtimport({std::string(NN_SOURCE_DIR) + "/demo/import/letter.html", out});
  ASSERT_EQ(r.status, 0) << r.err;
  // A successful import keeps standard output empty; the records go to the named file.
  EXPECT_EQ(r.out, "");
  ProgramResult check = Dump({"--check", out});
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  ProgramResult page = Dump({"--html", out});
  ASSERT_EQ(page.status, 0) << page.err;
  const std::vector<std::string> words{"Autumn", "reader", "welcome", "Cox", "Pears", "Plums", "story", "orchard"};
  // Looks up the elements around each word in the rendered page. The result is empty when html5lib
  // is missing, and the test is then skipped, with the record check above already done.
  const auto found = Tags(page.out, words);
  if (!found) GTEST_SKIP() << "html5lib not installed";
  const auto& tags = *found;
  for (const std::string& word : words) EXPECT_NE(tags.at(word), "-") << word << "\n" << page.out;
  EXPECT_TRUE(Bold(tags.at("reader"))) << tags.at("reader");
  EXPECT_TRUE(Italic(tags.at("welcome"))) << tags.at("welcome");
  EXPECT_TRUE(HasElement(tags.at("Cox"), "li")) << tags.at("Cox");
  // A relative address resolves against the file's folder.
  const std::string relative = std::string(NN_SOURCE_DIR) + "/demo/import/prices.html";
  for (const std::string& href : {std::string("https://example.com/news/autumn"),
                                  std::string("mailto:orchard@example.com"), relative}) {
    EXPECT_NE(page.out.find(std::string("href=\"") + href + "\""), std::string::npos) << href << "\n" << page.out;
  }
}

TEST_F(RtimportTest, PicturesMapsSectionsAndLayersRoundTrip) {
  if (!HaveRtdump()) GTEST_SKIP() << "NN_BUILD_DIR not set: run through ctest";
  const std::string input = DataFile("parts.html");
  // The stream is a temporary, so the file is closed at the end of this statement and complete
  // before rtimport reads it. Binary mode keeps the bytes as written.
  std::ofstream(input, std::ios::binary)
      << "<html><body><p>Pictures: <img src=\"data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAABgAAAAQCAIAAACDRijC"
         "AAAAHElEQVR4nGM8ISfHQA3ARBVTRg0aNWjUoBFsEADurgEkli4RWAAAAABJRU5ErkJggg==\" usemap=\"#m\" alt=\"logo\"> and "
         "<img src=\"data:image/gif;base64,R0lGODdhBwAFAIEAAMgeHgAAAAAAAAAAACwAAAAABwAFAAAIDAABCBxIsKDBgwcDAgA7\" "
         "hspace=4> and <img src=\"http://pictures.example/far.png\" width=30 height=20></p>"
         "<map name=m><area shape=rect coords=\"0,0,12,16\" href=\"http://a.example/\"> "
         "<area shape=circle coords=\"12,8,4\" href=\"http://b.example/\"><area coords=\"1,1,2,2\"></map>"
         "<div class=RTSection1 id=sctn1><div id=sctn1h class='sctnh-ff00001'><font color=red>&#x25BC;</font>Outer"
         "</div><div class=sctnc1><p>outer text</p><div class=RTSection2><div class='sctnh-00ff001'>"
         "<span>&#x25BC;</span>Inner</div><div class=sctnc2><p>inner text</p></div></div></div></div>"
         "<div><p><img src=\"/icons/_a_collapse.gif\"> Platform section</p><p>platform text</p></div>"
         "<div style=\"position:absolute; left:10px; top:20px\" class=box><p>layer text</p></div>"
         "<div style=\"z-index:999\"><p>no layer</p></div>"
         "<div style=\"position:absolute; visibility:hidden\"><p>hidden layer's text</p></div>"
         "<p>Name: <input name=n value=\"typed\"></p></body></html>";
  const std::string out = DataFile("parts.cd");
  ProgramResult r = Rtimport({input, out});
  ASSERT_EQ(r.status, 0) << r.err;
  ProgramResult check = Dump({"--check", out});
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  ProgramResult page = Dump({"--xhtml", "--options",
                             "PlenthornTabs=No RespectHiddenFormulas=No UseXMLEntities=Yes AddNewlines=No DataImages=Yes",
                             out});
  ASSERT_EQ(page.status, 0) << page.err;
  const std::string rendered = DataFile("parts.xhtml");
  std::ofstream(rendered, std::ios::binary) << page.out;
  // The script gets the original page and the rendering, so it compares what went in with what
  // came back after the trip through records.
  ProgramResult compared = RunProgram({"/usr/bin/python3", std::string(NN_SOURCE_DIR) +
                                       "/tests/engine/htmlimport/picture_round_trip.py", input, rendered},
                                      DataDir());
  // A missing Python module has its own status, which keeps it apart from a real difference
  // between the pages. Neither branch returns, so the text checks below still run.
  if (compared.status == kModuleMissing) {
    SkipForMissingChecker("html5lib or Pillow");
  } else {
    EXPECT_EQ(compared.status, 0) << compared.out << compared.err << "\n" << page.out;
  }
  // The layer with visibility:hidden must keep its text too, and so must the div that has a
  // z-index but no position.
  for (const char* text : {"outer text", "inner text", "platform text", "layer text", "no layer", "hidden layer"}) {
    EXPECT_NE(page.out.find(text), std::string::npos) << text;
  }
  // The XHTML is valid and the HTML passes the checker, as far as the
  // stored records allow.
  if (HaveXmllint()) {
    const std::string path = DataFile("parts-page.xhtml");
    std::ofstream(path, std::ios::binary) << XhtmlPage(page.out);
    // With --nonet the DTD has to be found on this machine. The verdict comes from the validity
    // errors filtered out of the messages, not from the exit status.
    ProgramResult checked = RunProgram({"xmllint", "--noout", "--nonet", "--loaddtd", "--valid", path}, DataDir());
    EXPECT_EQ(ValidityErrors(checked.err), "") << checked.err;
  } else {
    SkipForMissingChecker("xmllint");
  }
  const std::string jar = VnuJar();
  // The empty jar name is tested first, so java is not started when there is no checker to run.
  if (jar.empty() || RunProgram({"java", "-version"}, DataDir()).status != 0) {
    GTEST_SKIP() << "the HTML checker (vnu) or java is not installed";
  }
  // The HTML checker needs its own rendering, since the one above is XHTML.
  ProgramResult html = Dump({"--html", "--options", "AddNewlines=No DataImages=Yes", out});
  ASSERT_EQ(html.status, 0) << html.err;
  const std::string path = DataFile("parts-page.html");
  std::ofstream(path, std::ios::binary) << HtmlPage(html.out);
  ProgramResult checked = RunProgram({"java", "-jar", jar, "--errors-only", path}, DataDir());
  // Messages are judged line by line, because some errors are allowed; the checker's exit status
  // is therefore not tested.
  std::stringstream messages(checked.err);
  for (std::string line; std::getline(messages, line);) {
    if (!line.empty()) {
      EXPECT_TRUE(AllowedHtmlError(line)) << line << "\n" << html.out;
    }
  }
}

// Status 2 stands for a command line or input file that cannot be used, and status 1 for an import
// or a write that failed after the input was read.
TEST_F(RtimportTest, ExitStatusesAndMessages) {
  if (!HaveRtdump()) GTEST_SKIP() << "NN_BUILD_DIR not set: run through ctest";
  ProgramResult help = Rtimport({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage: rtimport"), std::string::npos);
  EXPECT_EQ(help.err, "");

  EXPECT_EQ(Rtimport({}).status, 2);
  EXPECT_EQ(Rtimport({"--bogus", "a.html", "b.cd"}).status, 2);
  ProgramResult missing = Rtimport({DataFile("none.html"), DataFile("out.cd")});
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("cannot read"), std::string::npos) << missing.err;

  const std::string bad = DataFile("bad.html");
  // The p tag is still open when the next tag begins, which the parser refuses with status 257;
  // the message must carry that number.
  WriteTextFile(bad, "<p <b>x</b>");
  ProgramResult failed = Rtimport({bad, DataFile("bad.cd")});
  EXPECT_EQ(failed.status, 1);
  EXPECT_NE(failed.err.find("status 257"), std::string::npos) << failed.err;
  EXPECT_EQ(failed.out, "");

  const std::string good = DataFile("good.html");
  WriteTextFile(good, "<p>fine</p>");
  // The folder is not created, so the import itself succeeds and the write is what fails.
  ProgramResult unwritable = Rtimport({good, DataFile("no/such/folder/out.cd")});
  EXPECT_EQ(unwritable.status, 1);
  EXPECT_NE(unwritable.err.find("cannot write"), std::string::npos) << unwritable.err;
}

// A command line or an input that cannot be imported: exit 2 with the
// reason on standard error, and no OUT.cd.
TEST_F(RtimportTest, RefusalsNameTheReasonAndWriteNothing) {
  if (!HaveRtdump()) GTEST_SKIP() << "NN_BUILD_DIR not set: run through ctest";
  const std::string folder = DataFile("pages");
  std::filesystem::create_directories(folder);
  const std::string html = DataFile("page.html");
  WriteTextFile(html, "<p>fine</p>");
  // All cases share this output name. It must not exist after any of them, so a file written by
  // one case would also fail those that follow.
  const std::string out = DataFile("refused.cd");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // The last case has one operand too few: with --text the tool wants four, and here the item name
  // is missing. Where a.nsf is named, the expected message is about the command line and not about
  // the database.
  const Case cases[] = {
      {{folder, out}, "cannot read " + folder + ": it is a folder"},
      {{DataFile("none.html"), out}, "cannot read " + DataFile("none.html")},
      {{"--bogus", html, out}, "unknown option '--bogus'"},
      {{html}, "as FILE.html OUT.cd"},
      {{"--options"}, "--options needs a value"},
      {{"--mime", "--text", "a.nsf", "1", "Body", out}, "--mime and --text exclude each other"},
      {{"--text", "a.nsf", "1", out}, "as DATABASE NOTEID ITEM OUT.cd"},
  };
  for (const Case& c : cases) {
    // The first argument alone labels the case, so the two that begin differently but share a
    // message part can still be told apart.
    SCOPED_TRACE(c.args[0]);
    ProgramResult r = Rtimport(c.args);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

// Writes one page in every Unicode encoding an editor saves (Python's codecs:
// an encoder apart from the engine), as page-KIND.html, and the bodies of
// mail parts that name their charset, as part-KIND.bin.
constexpr const char* kWritePages = R"PY(
import os, sys
folder, page = sys.argv[1], "<p>\ud55c\uad6d\uc5b4 K\u00f6ln \u20ac \u4e2d\u6587 \U0001d11e</p>\n"
files = {
    "page-utf8.html": page.encode("utf-8"),
    "page-utf8-mark.html": page.encode("utf-8-sig"),
    "page-utf16le.html": b"\xff\xfe" + page.encode("utf-16-le"),
    "page-utf16be.html": b"\xfe\xff" + page.encode("utf-16-be"),
    "page-utf32le.html": b"\xff\xfe\x00\x00" + page.encode("utf-32-le"),
    "page-utf32be.html": b"\x00\x00\xfe\xff" + page.encode("utf-32-be"),
    "part-utf-8.bin": page.encode("utf-8"),
    "part-utf-16.bin": b"\xff\xfe" + page.encode("utf-16-le"),
    "part-utf-16be.bin": page.encode("utf-16-be"),
    "part-utf-32.bin": b"\x00\x00\xfe\xff" + page.encode("utf-32-be"),
    "part-utf-16le.bin": page.encode("utf-16-le") + b"<",
}
os.makedirs(folder, exist_ok=True)
for name, data in files.items():
    open(os.path.join(folder, name), "wb").write(data)
)PY";

// A page saved in UTF-8 (with or without a byte-order mark), UTF-16 or
// UTF-32 (with the mark that names the byte order) reads as the text its
// author wrote: rtimport's records render the same page from each, and
// htmlclean prints the same page. A file that is not valid in the encoding
// its mark names is refused with a line naming it, exit 1 and no OUT.cd.
TEST_F(RtimportTest, APageInAnyUnicodeEncodingReadsAsItsAuthorWroteIt) {
  if (!HaveRtdump()) GTEST_SKIP() << "NN_BUILD_DIR not set: run through ctest";
  if (!HavePython()) GTEST_SKIP() << "no python3";
  const std::string folder = DataFile("pages");
  // With -c, Python puts the first argument after the program text into sys.argv[1], which is
  // where the script looks for the folder.
  ProgramResult written = RunProgram({"python3", "-c", kWritePages, folder}, DataDir());
  ASSERT_EQ(written.status, 0) << written.err;
  const std::string htmlclean = std::string(std::getenv("NN_BUILD_DIR")) + "/tools/htmlclean";
  // The page as each tool gives it back: the rendering of its records, and
  // htmlclean's print.
  auto read = [&](const std::string& page, ProgramResult* imported, ProgramResult* rendered, ProgramResult* cleaned) {
    const std::string out = DataFile("page.cd");
    // The output name is reused for each page, so the old file goes first; otherwise a leftover
    // would count as written.
    std::filesystem::remove(out);
    *imported = Rtimport({page, out});
    *rendered = imported->status == 0 ? Dump({"--html", out}) : ProgramResult{};
    *cleaned = RunProgram({htmlclean, page}, DataDir());
    // Tells whether the import left an output file. The three results go out through the pointers,
    // and rendered stays at its default when the import failed.
    return std::filesystem::exists(out);
  };
  ProgramResult imported, expected, expectedClean;
  // The UTF-8 page without a mark sets the standard that the other encodings are compared with, so
  // it is read first and must succeed.
  ASSERT_TRUE(read(folder + "/page-utf8.html", &imported, &expected, &expectedClean)) << imported.err;
  ASSERT_EQ(expected.status, 0) << expected.err;
  // The rendering writes references: U+D55C is 54620, and U+1D11E, beyond the first plane, is the
  // single number 119070 and not two surrogates. The letters that have HTML names use them.
  EXPECT_NE(expected.out.find("&#54620;&#44397;&#50612; K&ouml;ln &euro; &#20013;&#25991; &#119070;"),
            std::string::npos)
      << expected.out;
  // htmlclean prints the characters themselves in UTF-8, where the rendering above has references.
  EXPECT_NE(expectedClean.out.find("<p>\ud55c\uad6d\uc5b4 K\u00f6ln \u20ac \u4e2d\u6587 \U0001d11e</p>"),
            std::string::npos)
      << expectedClean.out;
  for (const char* kind : {"utf8-mark", "utf16le", "utf16be", "utf32le", "utf32be"}) {
    SCOPED_TRACE(kind);
    ProgramResult rendered, cleaned;
    EXPECT_TRUE(read(folder + "/page-" + kind + ".html", &imported, &rendered, &cleaned));
    EXPECT_EQ(imported.status, 0) << imported.err;
    // Whole outputs are compared, so a byte-order mark left in the text would show as a
    // difference.
    EXPECT_EQ(rendered.out, expected.out);
    EXPECT_EQ(cleaned.status, expectedClean.status) << cleaned.err;
    EXPECT_EQ(cleaned.out, expectedClean.out);
  }

  // Files whose bytes break the encoding their mark names.
  const struct {
    const char* name;
    // A std::string with an explicit length, because the UTF-16 and UTF-32 samples contain zero
    // bytes that would end a plain literal early. The first has 9 bytes, half a unit too many; the
    // second follows D800 with 0078, which is no low surrogate; the third holds 0x110000, one past
    // the last code point, 0x10FFFF. In the UTF-8 sample, C3 is followed by a parenthesis instead
    // of a continuation byte.
    std::string bytes;
    const char* encoding;
  } invalid[] = {
      {"cut-utf16le", std::string("\xFF\xFE<\0p\0>\0x", 9), "UTF-16LE"},
      {"lone-surrogate-utf16be", std::string("\xFE\xFF\0<\0p\0>\xD8\x00\0x", 12), "UTF-16BE"},
      {"beyond-unicode-utf32le", std::string("\xFF\xFE\0\0<\0\0\0\0\0\x11\0", 12), "UTF-32LE"},
      {"bad-byte-utf8", "\xEF\xBB\xBF<p>\xC3(</p>", "UTF-8"},
  };
  for (const auto& c : invalid) {
    SCOPED_TRACE(c.name);
    const std::string page = DataFile(std::string(c.name) + ".html");
    std::ofstream(page, std::ios::binary) << c.bytes;
    ProgramResult rendered, cleaned;
    EXPECT_FALSE(read(page, &imported, &rendered, &cleaned)) << "OUT.cd written";
    // Both tools must refuse the page with the same wording, and print no partial page.
    for (const ProgramResult* r : {&imported, &cleaned}) {
      EXPECT_EQ(r->status, 1) << r->err;
      EXPECT_EQ(r->out, "");
      EXPECT_NE(r->err.find(page + " is not valid " + c.encoding + ", the encoding its byte-order mark names"),
                std::string::npos)
          << r->err;
    }
    // One line break means one message: the failure is reported once and not again by a later
    // step.
    EXPECT_EQ(std::count(imported.err.begin(), imported.err.end(), '\n'), 1) << imported.err;
  }

  // A mail part declares its charset: UTF-16 and UTF-32 (a leading mark
  // tells the byte order, else big-endian) read as the UTF-8 part does.
  struct Part {
    // Put into the Content-Type header as spelled here, so upper and lower case names are both
    // tried.
    const char* charset;
    const char* item;
    const char* file;  // written by kWritePages
    // False for the part whose text must be refused.
    bool valid;
  };
  // The UTF-8 part has to stay first, because the loop below takes its rendering as the one to
  // match. The utf-16 part begins with a little-endian mark and the utf-32 part with a big-endian
  // one; UTF-16BE has none and relies on its name.
  const Part parts[] = {{"utf-8", "Mail8", "part-utf-8.bin", true},
                        {"utf-16", "Mail16", "part-utf-16.bin", true},
                        {"UTF-16BE", "Mail16BE", "part-utf-16be.bin", true},
                        {"utf-32", "Mail32", "part-utf-32.bin", true},
                        // Its last byte is half a character.
                        {"utf-16le", "Mail16LE", "part-utf-16le.bin", false}};
  for (const Part& p : parts) {
    // Base64 keeps the zero bytes of UTF-16 and UTF-32 out of the part's own text. The parts
    // become separate items of one note, so a single save below covers them.
    ASSERT_EQ(AppendMimePart(Note(), p.item,
                             BodyPart(std::string("Content-Type: text/html; charset=") + p.charset +
                                          "\r\nContent-Transfer-Encoding: base64\r\n\r\n",
                                      ToBase64(ReadTextFile(folder + "/" + p.file)))),
              NOERROR);
  }
  // Saving comes before asking for the ID, which the tool needs to find the note in the database
  // file.
  ASSERT_EQ(NSFNoteUpdate(Note(), 0), NOERROR);
  NOTEID id = 0;
  NSFNoteGetInfo(Note(), _NOTE_ID, &id);
  // The leading = marks the argument as the path of the notes.ini to use.
  const std::string ini = "=" + DataFile("notes.ini");
  std::string utf8Page;
  for (const Part& p : parts) {
    SCOPED_TRACE(p.charset);
    const std::string out = DataFile(std::string(p.item) + ".cd");
    ProgramResult r = Rtimport({ini, "--mime", "records.nsf", std::to_string(id), p.item, out});
    if (!p.valid) {
      EXPECT_EQ(r.status, 1) << r.err;
      // The extra "<" byte leaves an odd count, so the last unit is incomplete; the message names
      // the charset as the part declares it.
      EXPECT_NE(r.err.find("MIME part charset utf-16le: the text is not valid utf-16le"), std::string::npos) << r.err;
      EXPECT_FALSE(std::filesystem::exists(out));
      continue;
    }
    ASSERT_EQ(r.status, 0) << r.err;
    ProgramResult page = Dump({"--html", out});
    ASSERT_EQ(page.status, 0) << page.err;
    // Empty just on the first pass, which stores the rendering of the UTF-8 part after checking
    // that its characters are right.
    if (utf8Page.empty()) {
      utf8Page = page.out;
      EXPECT_NE(utf8Page.find("&#54620;&#44397;&#50612; K&ouml;ln &euro; &#20013;&#25991; &#119070;"),
                std::string::npos)
          << utf8Page;
    }
    EXPECT_EQ(page.out, utf8Page);
  }
}

TEST_F(RtimportTest, ATextItemOfANoteIsWrittenAsRichTextTheNoteUnchanged) {
  if (!HaveRtdump()) GTEST_SKIP() << "NN_BUILD_DIR not set: run through ctest";
  // The second call adds to the same item, giving one list with two entries; the import joins them
  // as "hello,world".
  ASSERT_EQ(NSFItemAppendTextList(Note(), "Notes", "hello", 5, TRUE), NOERROR);
  ASSERT_EQ(NSFItemAppendTextList(Note(), "Notes", "world", 5, TRUE), NOERROR);
  // A MIME body whose HTML does not parse stays MIME.
  ASSERT_EQ(AppendMimePart(Note(), "Mail", BodyPart("Content-Type: text/html\r\n\r\n", "<p <b>x</b>")), NOERROR);
  ASSERT_EQ(NSFNoteUpdate(Note(), 0), NOERROR);
  NOTEID id = 0;
  NSFNoteGetInfo(Note(), _NOTE_ID, &id);
  const std::string ini = "=" + DataFile("notes.ini");
  const std::string note = std::to_string(id);
  const std::string out = DataFile("notes.cd");
  ProgramResult r = Rtimport({ini, "--text", "records.nsf", note, "Notes", out});
  ASSERT_EQ(r.status, 0) << r.err;
  ProgramResult dump = Dump({"--check", out});
  EXPECT_EQ(dump.status, 0) << dump.out << dump.err;
  EXPECT_NE(dump.out.find("hello,world"), std::string::npos) << dump.out;

  // The stored note still holds the text list.
  NOTEHANDLE again = NULLHANDLE;
  DBHANDLE db = NULLHANDLE;
  // Borrows the database handle of the fixture's note, so it is not closed here.
  NSFNoteGetInfo(Note(), _NOTE_DB, &db);
  // Opens the note by its ID through a second handle, to look at what is stored and not at the
  // handle the test has been filling.
  ASSERT_EQ(NSFNoteOpen(db, id, 0, &again), NOERROR);
  WORD type = 0;
  EXPECT_EQ(NSFItemInfo(again, "Notes", 5, nullptr, &type, nullptr, nullptr), NOERROR);
  EXPECT_EQ(type, TYPE_TEXT_LIST);
  NSFNoteClose(again);

  // Asking for MIME from a text list is a wrong request and gives 2, while the MIME item below
  // exists but fails to convert and gives 1. The output file is left from the first import, so its
  // absence cannot be tested here.
  EXPECT_EQ(Rtimport({ini, "--mime", "records.nsf", note, "Notes", out}).status, 2) << "not a MIME item";
  ProgramResult unconverted = Rtimport({ini, "--mime", "records.nsf", note, "Mail", out});
  EXPECT_EQ(unconverted.status, 1);
  EXPECT_NE(unconverted.err.find("MIME item Mail could not be made rich text"), std::string::npos) << unconverted.err;
  // An item that is not on the note, and then a note ID that does not fit, are input errors as
  // well.
  EXPECT_EQ(Rtimport({ini, "--text", "records.nsf", note, "Missing", out}).status, 2);
  EXPECT_EQ(Rtimport({ini, "--text", "records.nsf", "0x7777", "Notes", out}).status, 2);
}

// A character of every plane in use, given in HTML and in a text item, comes
// out whole from every writer: one reference of its code point where the
// writer uses references (the HTML and XHTML renderings, the MIME message's
// HTML part, the ePub page, the JSON and CSV exports, a text item made rich
// text), its UTF-8 bytes where the output is UTF-8 (the MIME Subject, the
// ePub book's title, the log).
TEST_F(RtimportTest, EveryPlaneInUseComesOutWholeFromEveryWriter) {
  if (!HaveRtdump()) GTEST_SKIP() << "NN_BUILD_DIR not set: run through ctest";
  std::string utf8;
  std::string lmbcs;
  std::string html;
  std::string numeric;
  // Builds four spellings of the same characters in the same order: UTF-8, LMBCS, the HTML form
  // and numeric references. A space follows each character, so the expected texts end in a space
  // before the closing bracket.
  for (const PlaneCharacter& c : kPlaneCharacters) {
    utf8 += c.utf8 + " ";
    lmbcs += c.lmbcs + " ";
    html += c.html + " ";
    numeric += c.numeric + " ";
  }
  const std::string input = DataFile("planes.html");
  // The brackets are searched for together with the characters, so one that is dropped, doubled or
  // split breaks the match. The Subject uses parentheses, which keeps it apart from the body.
  std::ofstream(input, std::ios::binary) << "<p>[" << utf8 << "]</p>";
  const std::string body = DataFile("planes.cd");
  ProgramResult imported = Rtimport({input, body});
  ASSERT_EQ(imported.status, 0) << imported.err;
  auto expectIn = [](const std::string& output, const std::string& text, const char* writer) {
    EXPECT_NE(output.find(text), std::string::npos) << writer << ": " << text << "\n" << output;
  };
  ProgramResult page = Dump({"--html", body});
  ASSERT_EQ(page.status, 0) << page.err;
  expectIn(page.out, "[" + html + "]", "HTML");
  page = Dump({"--xhtml", "--options", "UseXMLEntities=Yes", body});
  ASSERT_EQ(page.status, 0) << page.err;
  // With UseXMLEntities=Yes the references are numeric, so the other spelling is expected here.
  expectIn(page.out, "[" + numeric + "]", "XHTML");

  // A note with the imported body and the characters in its Subject.
  const std::string records = ReadTextFile(body);
  // The record file is used as the item's value unchanged, which shows that rtimport writes plain
  // composite records with nothing around them.
  ASSERT_EQ(NSFItemAppend(Note(), 0, "Body", 4, TYPE_COMPOSITE, records.data(), static_cast<DWORD>(records.size())),
            NOERROR);
  // The item API takes its text in LMBCS, hence not the UTF-8 spelling.
  const std::string subject = "(" + lmbcs + ")";
  ASSERT_EQ(NSFItemSetText(Note(), "Subject", subject.data(), static_cast<WORD>(subject.size())), NOERROR);
  ASSERT_EQ(NSFNoteUpdate(Note(), 0), NOERROR);
  NOTEID id = 0;
  NSFNoteGetInfo(Note(), _NOTE_ID, &id);
  const std::string ini = "=" + DataFile("notes.ini");
  const std::string note = std::to_string(id);

  ProgramResult mime = Dump({ini, "--mime", "records.nsf", note, "Body"});
  ASSERT_EQ(mime.status, 0) << mime.err;
  expectIn(mime.out, "[" + html + "]", "MIME HTML part");
  // python3 is a dependency of the tests: its absence is a failure.
  const std::string message = DataFile("planes.eml");
  std::ofstream(message, std::ios::binary) << mime.out;
  // Python's mail parser undoes the header encoding of the Subject. Writing bytes to stdout.buffer
  // makes the result independent of the locale.
  ProgramResult decoded = RunProgram(
      {"python3", "-c",
       "import sys, email, email.policy\n"
       "m = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=email.policy.default)\n"
       "sys.stdout.buffer.write(str(m['Subject']).encode('utf-8'))\n",
       message},
      DataDir());
  ASSERT_EQ(decoded.status, 0) << decoded.err;
  // Compared as a whole, so stray characters around the subject fail too.
  EXPECT_EQ(decoded.out, "(" + utf8 + ")") << "MIME Subject";

  const std::string book = DataFile("planes.epub");
  ProgramResult epub = Dump({ini, "--epub", book, "records.nsf", note, "Body"});
  ASSERT_EQ(epub.status, 0) << epub.err;
  // A book that does not read is a failure, not a reason to check less.
  const ZipProbeResult zip = ProbeZip(book, DataDir());
  ASSERT_TRUE(zip.ok) << zip.error;
  bool sawPage = false;
  for (const ZipProbeEntry& e : zip.entries) {
    // The size is tested first: for a shorter name, size() - 5 would wrap round to a huge position
    // and substr would throw.
    if (e.name.size() < 5 || e.name.substr(e.name.size() - 5) != ".html") continue;
    sawPage = true;
    expectIn(e.bytes, "[" + numeric + "]", "ePub page");
    expectIn(e.bytes, "<title>(" + utf8 + ")</title>", "ePub page title");
  }
  // Without this, a book that has no page would pass, as the loop would have checked nothing.
  EXPECT_TRUE(sawPage);
  const ZipProbeEntry* opf = zip.Find("content.opf");
  ASSERT_NE(opf, nullptr);
  expectIn(opf->bytes, "<dc:title>(" + utf8 + ")</dc:title>", "ePub title");

  // The format name is element 6 of this list (the tool's path is 0), and the CSV run below
  // replaces it by that index; adding an argument before it would shift the index.
  std::vector<std::string> rtexport{std::string(std::getenv("NN_BUILD_DIR")) + "/tools/rtexport", ini,
                                    "records.nsf", "--notes", note, "--to", "json", "-", "--fields", "Subject,Body"};
  ProgramResult json = RunProgram(rtexport, DataDir());
  ASSERT_EQ(json.status, 0) << json.err;
  // The last argument turns exceptions off, so bad JSON comes back as a discarded value and fails
  // the assertion below with the output shown.
  const auto tree = nlohmann::json::parse(json.out, nullptr, false);
  ASSERT_FALSE(tree.is_discarded()) << json.out;
  // The tree is const, so operator[] cannot add a missing key; the names have to be there.
  const auto& document = tree["larim-results"]["documents"][0];
  // get returns the string with JSON escapes already resolved. The plain text item has numeric
  // references, the rich text the HTML ones.
  expectIn(document["Subject"].get<std::string>(), "(" + numeric + ")", "JSON text item");
  expectIn(document["Body"].get<std::string>(), "[" + html + "]", "JSON rich text");
  rtexport[6] = "csv";
  ProgramResult csv = RunProgram(rtexport, DataDir());
  ASSERT_EQ(csv.status, 0) << csv.err;
  expectIn(csv.out, "(" + numeric + ")", "CSV text item");
  expectIn(csv.out, "[" + html + "]", "CSV rich text");

  const std::string text = DataFile("subject.cd");
  // The Subject takes the text item road here: LMBCS from the note into records, then out as HTML.
  ProgramResult fromText = Rtimport({ini, "--text", "records.nsf", note, "Subject", text});
  ASSERT_EQ(fromText.status, 0) << fromText.err;
  page = Dump({"--html", text});
  ASSERT_EQ(page.status, 0) << page.err;
  expectIn(page.out, "(" + html + ")", "text item as rich text");

  // The log: a line naming the subject is written in UTF-8.
  nn::StartLogCapture();
  // This runs inside the test process and not in a tool, which is why the log is captured. The
  // subject goes in as an argument of "%s", so its own characters are not read as a format.
  AddInLogMessageText("%s", 0, subject.c_str());
  expectIn(nn::CapturedLog(), "(" + utf8 + ")", "log");
}

}  // namespace
}  // namespace nntest
