// make demo from end to end, written into the test's own folder: a healthy
// run logs no failure, and every message it writes reads as mail.
#include "support/checkers.h"
#include "support/datadir.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace {

class DemoTest : public nntest::DataDirTest {};

// Per road and file: "ROAD FILE: N" with N the messages holding the file
// (the messages a road wrote, and those enclosed in them, whose Subject is
// the memo's; a journal report around one is not the message), or "ROAD
// FILE: wrong ..." when one holds it other than once or with other bytes.
constexpr const char* kRoadsCheck = R"PY(
import email, email.policy, glob, os, sys
demo, agenda = sys.argv[1], open(sys.argv[2], "rb").read()
roads = {"rtdump": "mime/memo-*.eml", "rtexport": "collection/eml/*.eml", "add-in": "eml/*.eml",
         "journal": "journal/*.eml"}
memos = {"agenda.txt": "Gr\u00fc\u00dfe from the K\u00f6ln office",
         "notes.txt": "Links, a pop-up and the meeting notes"}
def own_parts(entity):
    if entity.is_multipart() and entity.get_content_type() != "message/rfc822":
        for part in entity.get_payload():
            yield from own_parts(part)
    else:
        yield entity
def messages(entity):
    if entity.get_content_type() == "message/rfc822":
        for inner in entity.get_payload():
            yield inner
            yield from messages(inner)
    elif entity.is_multipart():
        for part in entity.get_payload():
            yield from messages(part)
for road, pattern in roads.items():
    found = {name: [] for name in memos}
    for path in sorted(glob.glob(os.path.join(demo, pattern))):
        top = email.message_from_binary_file(open(path, "rb"), policy=email.policy.default)
        for message in [top] + list(messages(top)):
            for name, subject in memos.items():
                parts = list(own_parts(message))
                # A journal report around the message has the message's Subject.
                if str(message["Subject"]) != subject or any(p.get_content_type() == "message/rfc822" for p in parts):
                    continue
                copies = [p.get_payload(decode=True) for p in parts if p.get_filename() == name]
                found[name].append("ok" if copies == [agenda] else "wrong: %d copies in %s" % (len(copies), path))
    for name, results in found.items():
        wrong = [r for r in results if r != "ok"]
        print("%s %s: %s" % (road, name, wrong[0] if wrong else len(results) if results else "wrong: no message"))
)PY";

TEST_F(DemoTest, RunsWithoutAFailureLineAndItsMailParses) {
  if (!nntest::HavePython()) GTEST_SKIP() << "no python3";
  const char* build = std::getenv("NN_BUILD_DIR");
  ASSERT_NE(build, nullptr) << "NN_BUILD_DIR names the build folder";
  ASSERT_EQ(::setenv("NN_DEMO_OUT", DataFile("demo").c_str(), 1), 0);
  const nntest::ProgramResult r = nntest::RunProgram({"sh", NN_DEMO_SCRIPT, build}, DataDir());
  ::unsetenv("NN_DEMO_OUT");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  for (const std::string* text : {&r.out, &r.err}) {
    EXPECT_EQ(text->find("failed to open"), std::string::npos) << *text;
  }
  EXPECT_NE(r.out.find("parse without defects, address headers included; MIME-Version 1.0 in "), std::string::npos)
      << r.out << r.err;
  // The directory is there before anything resolves a name through it.
  for (const char* line : {"Directory: cannot open names.nsf", "The directory could not be searched"}) {
    EXPECT_EQ(r.err.find(line), std::string::npos) << line << "\n" << r.err;
  }
  // Every .eml and .mbox file the demo wrote is a whole message that reads
  // without a defect, its address headers included.
  std::vector<std::string> mail{"python3",
                                (std::filesystem::path(NN_DEMO_SCRIPT).parent_path() / "mail_check.py").string()};
  for (const auto& entry : std::filesystem::recursive_directory_iterator(DataFile("demo"))) {
    const std::string extension = entry.path().extension().string();
    if (entry.is_regular_file() && (extension == ".eml" || extension == ".mbox")) {
      mail.push_back(entry.path().string());
    }
  }
  const nntest::ProgramResult checked = nntest::RunProgram(mail, DataDir());
  EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
  // The add-in's console and log speak UTF-8: the subject with umlauts
  // reads as written.
  for (const char* file : {"demo/addin-journal.txt", "demo/data/log.txt"}) {
    const std::string text = nntest::ReadTextFile(DataFile(file));
    EXPECT_NE(text.find("Gr\u00fc\u00dfe from the K\u00f6ln office"), std::string::npos) << file;
    EXPECT_EQ(text.find("Gr\x81\xe1" "e"), std::string::npos) << file;
  }
  // The composed memo's records load and save back unchanged.
  const std::size_t composed = r.out.find("== composed records");
  ASSERT_NE(composed, std::string::npos) << r.out;
  EXPECT_NE(r.out.find("load and save agree", composed), std::string::npos) << r.out;
  // rtedit prints the getters' lines of the memo with tables.
  const std::size_t edited = r.out.find("== rtedit: the memo with tables");
  ASSERT_NE(edited, std::string::npos) << r.out;
  EXPECT_NE(r.out.find("GetTableProperties: TableWidth=", edited), std::string::npos) << r.out;
  // The font step shows the colour it asked for.
  EXPECT_NE(r.out.find("SetPropertyText: 1\nGetPropertyText: Bold Red 14pt ", edited), std::string::npos) << r.out;
  // The price list: its graphics sound, its records load and save back,
  // its rows in price order under the title row.
  const std::size_t prices = r.out.find("== rtedit: a price list");
  ASSERT_NE(prices, std::string::npos) << r.out;
  EXPECT_NE(r.out.find("VerifyGraphics: 0\ncheck: ", prices), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("load and save agree", prices), std::string::npos) << r.out;
  const std::string list = nntest::ReadTextFile(DataFile("demo/edit/pricelist.xhtml"));
  const std::size_t item = list.find(">Item<"), pears = list.find(">Pears<"), figs = list.find(">Figs<"),
                    apples = list.find(">Apples<");
  EXPECT_TRUE(item < pears && pears < figs && figs < apples && apples != std::string::npos) << list;
  // The memo as a book: its page names the anchor link's icon, which is an
  // entry; the ePub checker, where installed, finds nothing to report.
  const std::size_t book = r.out.find("== rtdump: a memo as an HTML file and an ePub book");
  ASSERT_NE(book, std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  icons/textlink.gif (", book), std::string::npos) << r.out;
  if (!nntest::EpubCheckJar().empty()) {
    EXPECT_NE(r.out.find("No errors or warnings detected.", book), std::string::npos) << r.out;
  } else {
    nntest::SkipForMissingChecker("the ePub checker (epubcheck) or java");
  }
  // Keyword and wiki matching: the keywords collected, the linked memo's
  // records load and save back unchanged.
  const std::size_t linked = r.out.find("== rtedit: keyword and wiki matching");
  ASSERT_NE(linked, std::string::npos) << r.out;
  EXPECT_NE(r.out.find("KeywordMatching: journal,mail box,Plenthorn,Release plan\n", linked), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("load and save agree", linked), std::string::npos) << r.out;
  // Every .xhtml file is well-formed XML: the script runs xmllint on each
  // and fails on one that is not.
  if (nntest::HaveXmllint()) {
    const std::size_t linted = r.out.find("xmllint: ");
    ASSERT_NE(linted, std::string::npos) << r.out;
    EXPECT_GT(std::atoi(r.out.c_str() + linted + 9), 0) << r.out.substr(linted, 80);
  } else {
    nntest::SkipForMissingChecker("xmllint");
  }
  // The memos' paragraphs carry the margins the client writes (one inch, a
  // cell's own): no page puts text to the left of its cell or the page.
  for (const auto& entry : std::filesystem::directory_iterator(DataFile("demo/html"))) {
    if (!entry.is_regular_file()) continue;
    const std::string page = nntest::ReadTextFile(entry.path().string());
    EXPECT_EQ(page.find("margin-left: -"), std::string::npos) << entry.path();
  }
  // The exported pages link the memo's attachment, written beside them:
  // the page of the memo and the capsule, the memo rendered through a form.
  const std::string pages = DataFile("demo/collection/html");
  EXPECT_EQ(r.err.find("the source note has no attachment"), std::string::npos) << r.err;
  EXPECT_FALSE(nntest::ReadTextFile(pages + "/notes.txt").empty());
  int linking = 0;
  for (const auto& entry : std::filesystem::directory_iterator(pages)) {
    const std::string page = nntest::ReadTextFile(entry.path().string());
    if (entry.path().extension() != ".htm" || page.find("Attached:") == std::string::npos) continue;
    // A second export into the folder keeps the first one's file and
    // writes its own beside it under a copy name.
    std::smatch link;
    ASSERT_TRUE(std::regex_search(page, link, std::regex("(notes(_[0-9]+)?\\.txt)\">"))) << entry.path();
    EXPECT_EQ(nntest::ReadTextFile(pages + "/" + link[1].str()), nntest::ReadTextFile(pages + "/notes.txt"));
    ++linking;
  }
  EXPECT_EQ(linking, 2) << "the memo's own page and the capsule";
  // Each road to MIME carries a memo's file once with its bytes: the memo
  // whose agenda.txt no hotspot shows, and the memo whose notes.txt a
  // hotspot shows; rtdump --mime, rtexport's mail archives, the add-in's
  // export and the journal (the enclosed messages of its memos).
  const nntest::ProgramResult roads = nntest::RunProgram(
      {"python3", "-c", kRoadsCheck, DataFile("demo"),
       (std::filesystem::path(NN_DEMO_SCRIPT).parent_path() / "memos" / "agenda.txt").string()},
      DataDir());
  ASSERT_EQ(roads.status, 0) << roads.out << roads.err;
  for (const char* road : {"rtdump", "rtexport", "add-in", "journal"}) {
    for (const char* file : {"agenda.txt", "notes.txt"}) {
      EXPECT_NE(roads.out.find(std::string(road) + " " + file + ":"), std::string::npos) << road << " " << file
                                                                                       << "\n" << roads.out;
    }
  }
  EXPECT_EQ(roads.out.find("wrong"), std::string::npos) << roads.out;
  // rtdesign copies the XPage with the image resource and custom control
  // its source names.
  const std::size_t design = r.out.find("== rtdesign: design elements of design.nsf");
  ASSERT_NE(design, std::string::npos) << r.out;
  for (const char* line : {"logo.gif image resource exists\n", "Successfully copied image resource 'logo.gif'.\n",
                           "Successfully copied Custom Control 'banner.xsp'.\n"}) {
    EXPECT_NE(r.out.find(line, design), std::string::npos) << line << r.out;
  }
}

} // namespace
