// Every program and add-in mode under a lowered memory limit (`ulimit -v`,
// set in the child only), on a database of 60 memos two of which carry a
// body made from a 1 MB page. One table: each road at limits from where
// the program barely starts to where it has room. At each limit the run
// either exits 0 with the whole output of a run without a limit, or exits
// non-zero with a line saying so, and leaves nothing half made;
// it never ends on a signal (an uncaught std::bad_alloc aborts).
#include "support/fault_kit.h"
#include "support/datadir.h"
#include "support/run_program.h"
#include "support/sanitizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace nntest {
namespace {

// What a road writes and how a failed run may leave it.
enum class Output {
  kStdout,         // standard output only
  kWholeOrNone,    // files in out/: all of them, or none at all
  kWholeMessages,  // a file per message in out/: those left are whole ones
  kMbox,           // out/work.mbox: the messages it holds are whole ones
  kDatabase,       // notes in a database: whole ones; a run without limit completes them
  kJournalPass,    // the server task's journal memos in mail.box: whole ones; a copy not journaled stays
};

struct Road {
  const char* name;
  std::vector<std::string> args;  // the program, then its arguments ("@" + name: a file of the data directory)
  Output output;
  std::vector<std::size_t> limits;  // KB
  const char* database = "";        // kDatabase: the database the road writes
  const char* marker = "";          // kDatabase: a line of `ndb dump` that each written note has once
  bool resumes = false;             // kDatabase: the same command again completes the job
};

// The router's copies the journal pass of the server task journals.
constexpr std::size_t kCopies = 60;

// The data directory of the table, made once: the memos, the page form,
// the 1 MB page and its records.
class MemoryLimitsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::make_unique<TempDir>();
    WriteTextFile(Path("notes.ini"), "[Notes]\nDirectory=" + dir_->path() + "\n");
    std::ostringstream page;
    page << "<html><head><title>A large page</title></head><body>\n";
    for (int i = 0; page.tellp() < (1 << 20); ++i) {
      page << "<h2>Section " << i << "</h2><p>Paragraph " << i << " with <b>bold</b>, <i>italic</i> and a <a href='"
           << "http://example.com/" << i << "'>link</a>. Lorem ipsum dolor sit amet, consectetur adipiscing elit.</p>\n";
      if (i % 20 == 0) page << "<table border=1><tr><td>a</td><td>b</td></tr><tr><td>c</td><td>d</td></tr></table>\n";
    }
    page << "</body></html>\n";
    WriteTextFile(Path("page.html"), page.str());
    ASSERT_EQ(Run({NN_RTIMPORT, Path("page.html"), Path("page.cd")}).exitCode, 0);
    // The demo's memos over and over, the 21st and 41st with the page.
    const std::string source = std::string(NN_SOURCE_DIR) + "/demo/";
    std::filesystem::copy(source + "memos", Path("memos"), std::filesystem::copy_options::recursive);
    const ProgramResult memos = RunProgram(
        {"python3", "-c",
         "import json,sys\n"
         "d=json.load(open(sys.argv[1]+'memos.json'))\n"
         "notes=[]\n"
         "while len(notes)<60:\n"
         "  n=json.loads(json.dumps(d['notes'][len(notes)%len(d['notes'])]))\n"
         "  n.pop('unid',None)\n"
         "  for it in n['items']:\n"
         "    if it['name']=='Subject': it['value']='Memo %d'%len(notes)\n"
         "    if it['name']=='Body' and len(notes) in (20,40): it['file']=sys.argv[2]\n"
         "  notes.append(n)\n"
         "d['notes']=notes\n"
         "json.dump(d,open(sys.argv[3],'w'))\n",
         source, Path("page.cd"), Path("memos.json")},
        dir_->path());
    ASSERT_EQ(memos.status, 0) << memos.err;
    ASSERT_EQ(Run({NN_NDB, "create", "m.nsf"}).exitCode, 0);
    const FaultResult imported = Run({NN_NDB, "import", "m.nsf", Path("memos.json")});
    ASSERT_EQ(imported.exitCode, 0) << imported.out << imported.err;
    ASSERT_EQ(RunProgram({"python3", source + "page_form.py", dir_->path()}, dir_->path()).status, 0);
    ASSERT_EQ(Run({NN_NDB, "import", "m.nsf", Path("page-form.json")}).exitCode, 0);
    // The demo's memos alone: a small export that runs out of memory in
    // its first steps.
    ASSERT_EQ(Run({NN_NDB, "create", "demo.nsf"}).exitCode, 0);
    ASSERT_EQ(Run({NN_NDB, "import", "demo.nsf", source + "memos.json"}).exitCode, 0);
    ASSERT_EQ(Run({NN_NDB, "import", "demo.nsf", Path("page-form.json")}).exitCode, 0);
    // The same memos as the router's copies in a journaling database, and
    // the notes.ini of the server task that journals them (its log names
    // each memo it journaled).
    const ProgramResult copies = RunProgram(
        {"python3", "-c",
         "import json,sys\n"
         "d=json.load(open(sys.argv[1]))\n"
         "for n in d['notes']: n['items'].append({'name':'$JournalResponsibility','type':'text','value':'3'})\n"
         "json.dump(d,open(sys.argv[2],'w'))\n",
         Path("memos.json"), Path("copies.json")},
        dir_->path());
    ASSERT_EQ(copies.status, 0) << copies.err;
    ASSERT_EQ(Run({NN_NDB, "create", "copies.nsf"}).exitCode, 0);
    ASSERT_EQ(Run({NN_NDB, "import", "copies.nsf", Path("copies.json")}).exitCode, 0);
    WriteTextFile(Path("journal.ini"), "[Notes]\nDirectory=" + dir_->path() +
                                           "\nZELKJournaling=1\nZELKJournalingDB=jrn.nsf\n"
                                           "ZELKJournalingRecipient=journal@example.com\nZELKJournalDebug=1\n");
  }
  static void TearDownTestSuite() { dir_.reset(); }

  void SetUp() override {
    if (kSanitized) GTEST_SKIP() << "the address sanitizer reserves more address space than any limit of the table";
    if (!HavePython()) GTEST_SKIP() << "python3 is not available";
  }

  static std::string Path(const std::string& name) { return dir_->File(name); }

  static FaultResult Run(std::vector<std::string> args, std::size_t kb = 0) {
    // "@name", alone or after a colon, names a file of the data directory.
    for (std::string& a : args) {
      const std::size_t at = a.find('@');
      if (at != std::string::npos && (at == 0 || a[at - 1] == ':')) a = a.substr(0, at) + Path(a.substr(at + 1));
    }
    return RunWithFault({.argv = args, .env = {"NOTESINI=" + Path("notes.ini")}, .workDir = dir_->path(),
                         .memoryLimitKb = kb});
  }

  // The server task, stopped (as an operator stops it) once its log says
  // that every copy was journaled or that memory ran out.
  static FaultResult RunServerTask(const std::vector<std::string>& args, std::size_t kb = 0) {
    const auto done = [] {
      const std::string log = ReadTextFile(Path("log.txt"));
      std::size_t journaled = 0;
      for (std::size_t at = log.find("Journaled email"); at != std::string::npos; at = log.find("Journaled email", at + 1)) {
        ++journaled;
      }
      return journaled == kCopies || log.find("emory") != std::string::npos;
    };
    return RunWithFault({.argv = args, .env = {"NOTESINI=" + Path("journal.ini")}, .workDir = dir_->path(),
                         .memoryLimitKb = kb, .killWhen = done, .killSignal = SIGTERM});
  }

  // A fresh start for one run: the output folder empty, the databases the
  // roads write as before any run.
  static void Reset() {
    std::filesystem::remove_all(Path("out"));
    std::filesystem::create_directories(Path("out"));
    std::filesystem::copy_file(Path("m.nsf"), Path("work.nsf"), std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(Path("copies.nsf"), Path("jrn.nsf"), std::filesystem::copy_options::overwrite_existing);
    for (const char* name : {"arc.nsf", "mail.box", "log.txt"}) std::filesystem::remove(Path(name));
    ASSERT_EQ(Run({NN_NDB, "create", "arc.nsf"}).exitCode, 0);
  }

  // The lines of a database's `ndb dump` that hold marker.
  static std::multiset<std::string> DumpLines(const char* database, const char* marker) {
    std::istringstream dump(Run({NN_NDB, "dump", database}).out);
    std::multiset<std::string> lines;
    for (std::string line; std::getline(dump, line);) {
      if (line.find(marker) != std::string::npos) lines.insert(line);
    }
    return lines;
  }
  // How many notes of the road's database carry its marker.
  static std::size_t Written(const Road& road) { return DumpLines(road.database, road.marker).size(); }

  static std::unique_ptr<TempDir> dir_;
};

std::unique_ptr<TempDir> MemoryLimitsTest::dir_;

// The messages of an mbox file, each from its "From " line.
std::vector<std::string> MboxMessages(const std::string& path) {
  const std::string text = ReadTextFile(path);
  std::vector<std::string> messages;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t next = text.find("\nFrom ", start);
    next = next == std::string::npos ? text.size() : next + 1;
    messages.push_back(text.substr(start, next - start));
    start = next;
  }
  return messages;
}

// The length of each message: its "From " line carries the time of the
// run, the rest is the message's own.
std::multiset<std::size_t> MessageSizes(const std::vector<std::string>& messages) {
  std::multiset<std::size_t> sizes;
  for (const std::string& m : messages) sizes.insert(m.size() - m.find('\n'));
  return sizes;
}

// Limits from low to high in steps: where a program starts up, the first
// allocations of every kind fail one after another.
std::vector<std::size_t> Sweep(std::size_t low, std::size_t high, std::size_t step) {
  std::vector<std::size_t> limits;
  for (std::size_t kb = low; kb <= high; kb += step) limits.push_back(kb);
  return limits;
}

// A failed run says so: a line on standard error, or in the log the
// add-in writes to standard output.
bool SaysItFailed(const FaultResult& r) { return !r.err.empty() || !r.out.empty(); }

bool NamesMemory(const FaultResult& r) {
  std::string text = r.out + r.err;
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text.find("memory") != std::string::npos;
}

TEST_F(MemoryLimitsTest, EveryRoadIsWholeOrFailsWithALineAndLeavesNothingHalfMade) {
  const std::string all = "SELECT @All";
  const auto rtexport = [&](const char* format, const std::string& options, const char* database = "m.nsf") {
    return std::vector<std::string>{NN_RTEXPORT, database, "--formula", all, "--to", format,
                                    std::string("@out/c.") + format, "--options", "Title=Subject " + options};
  };
  const std::vector<std::size_t> startUp = Sweep(48000, 53000, 250);
  const std::vector<Road> roads = {
      {"rtdump", {NN_RTDUMP, "m.nsf", "0x54", "Body"}, Output::kStdout, {56000, 64000, 90000}},
      {"rtdump --html", {NN_RTDUMP, "--html", "m.nsf", "0x54", "Body"}, Output::kStdout, {56000, 64000, 90000}},
      {"rtdump --xhtml", {NN_RTDUMP, "--xhtml", "m.nsf", "0x54", "Body"}, Output::kStdout, {56000, 90000}},
      {"rtdump --mime", {NN_RTDUMP, "--mime", "m.nsf", "0x54", "Body"}, Output::kStdout, {56000, 90000}},
      {"rtdump --journal", {NN_RTDUMP, "--journal", "m.nsf", "0x54", "Body"}, Output::kStdout,
       {56000, 73000, 75000, 100000}},
      {"rtdump --html-file", {NN_RTDUMP, "--html-file", "@out/item.html", "m.nsf", "0x54", "Body"},
       Output::kWholeOrNone, {56000, 90000}},
      {"rtexport html", rtexport("html", ""), Output::kWholeOrNone, {64000, 80000, 96000, 130000}},
      {"rtexport html Capsule=No", rtexport("html", "Capsule=No"), Output::kWholeOrNone, {64000, 82000, 130000}},
      {"rtexport mht", rtexport("mht", ""), Output::kWholeOrNone, {64000, 80000, 96000, 130000}},
      {"rtexport eml Capsule=No", rtexport("eml", "Capsule=No"), Output::kWholeOrNone, {64000, 82000, 130000}},
      {"rtexport json", rtexport("json", ""), Output::kWholeOrNone, {64000, 80000, 110000}},
      {"rtexport csv", rtexport("csv", ""), Output::kWholeOrNone, {64000, 110000}},
      {"rtexport epub", rtexport("epub", ""), Output::kWholeOrNone, {72000, 80000, 110000}},
      {"rtexport html, few memos", rtexport("html", "", "demo.nsf"), Output::kWholeOrNone, startUp},
      {"rtexport mht, few memos", rtexport("mht", "", "demo.nsf"), Output::kWholeOrNone, startUp},
      {"rtexport json, few memos", rtexport("json", "", "demo.nsf"), Output::kWholeOrNone, startUp},
      {"rtexport epub, few memos", rtexport("epub", "", "demo.nsf"), Output::kWholeOrNone, startUp},
      {"rtimport", {NN_RTIMPORT, "@page.html", "@out/page.cd"}, Output::kWholeOrNone, {48000, 56000, 64000, 90000}},
      {"rtedit", {NN_RTEDIT, "work.nsf", "0x8", "Body", "AppendImportFile:@page.cd"}, Output::kStdout,
       {48000, 56000, 64000, 100000}},
      {"htmlclean", {NN_HTMLCLEAN, "@page.html"}, Output::kStdout, {48000, 56000, 90000}},
      {"add-in -export eml", {NZK_JRNPROC, "-scope:all", "-fmt:eml", "-dir:@out", "-export", "work.nsf"},
       Output::kWholeMessages, {48000, 50000, 56000, 64000, 90000}},
      {"add-in -export mbox", {NZK_JRNPROC, "-scope:all", "-fmt:mbox", "-dir:@out", "-export", "work.nsf"},
       Output::kMbox, {48000, 56000, 60000, 64000, 90000}},
      {"add-in -archive", {NZK_JRNPROC, "-scope:all", "-targetdb:arc.nsf", "-archive", "work.nsf"},
       Output::kDatabase, {52000, 56000, 60000, 72000, 110000}, "arc.nsf", "$ZELKArchiveSource", true},
      {"add-in -convert", {NZK_JRNPROC, "-scope:all", "-convert", "work.nsf"}, Output::kDatabase,
       {52000, 56000, 64000, 72000, 110000}, "work.nsf", "MIME_Version", true},
      {"add-in -forward", {NZK_JRNPROC, "-scope:all", "-sendto:x@example.com", "-max100", "-forward", "work.nsf"},
       Output::kDatabase, {52000, 56000, 64000, 110000}, "mail.box", "note 0x", false},
      {"add-in journal pass", {NZK_JRNPROC}, Output::kJournalPass, {56000, 64000, 72000, 110000}, "mail.box",
       "file \""},
  };
  // The journal memos of a pass that memory stopped: each whole, one per
  // message, and the copies without one still in the journaling database.
  const auto journalWhole = [&](const std::multiset<std::string>& memos, const std::multiset<std::string>& whole) {
    for (const std::string& memo : memos) EXPECT_NE(whole.count(memo), 0u) << "no whole memo: " << memo;
    EXPECT_EQ(std::set<std::string>(memos.begin(), memos.end()).size(), memos.size());
    EXPECT_GE(memos.size() + DumpLines("jrn.nsf", "note 0x").size(), kCopies);
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    const bool serverTask = road.output == Output::kJournalPass;
    Reset();
    const FaultResult whole = serverTask ? RunServerTask(road.args) : Run(road.args);
    ASSERT_EQ(whole.exitCode, 0) << whole.out << whole.err;
    const std::vector<std::string> files = FilesLeft(Path("out"));
    const std::multiset<std::size_t> messages =
        road.output == Output::kMbox ? MessageSizes(MboxMessages(Path("out/work.mbox"))) : std::multiset<std::size_t>{};
    const std::size_t written = road.output == Output::kDatabase ? Written(road) : 0;
    const std::multiset<std::string> memos = serverTask ? DumpLines(road.database, road.marker)
                                                        : std::multiset<std::string>{};
    if (serverTask) {
      ASSERT_EQ(memos.size(), kCopies);
    } else if (road.output == Output::kDatabase) {
      ASSERT_GT(written, 0u);
    } else if (road.output != Output::kStdout) {
      ASSERT_FALSE(files.empty());
    }

    bool failed = false;
    for (const std::size_t kb : road.limits) {
      Reset();
      const FaultResult r = serverTask ? RunServerTask(road.args, kb) : Run(road.args, kb);
      // The add-in logs to standard output: its end is the part that tells.
      const std::string tail = r.out.substr(r.out.size() - std::min<std::size_t>(r.out.size(), 2000));
      SCOPED_TRACE("limit " + std::to_string(kb) + " KB, exit " + std::to_string(r.exitCode) + ", signal " +
                   std::to_string(r.signal) + "\n" + r.err.substr(0, 2000) + tail);
      EXPECT_EQ(r.signal, 0);
      EXPECT_FALSE(r.timedOut);
      if (r.signal != 0 || r.timedOut) continue;
      // 127: the loader could not map the program's libraries.
      if (r.exitCode == 127) continue;
      const std::vector<std::string> left = FilesLeft(Path("out"));
      if (r.exitCode == 0) {
        switch (road.output) {
          // A journal envelope's boundary is new in every run: the length tells a cut output.
          case Output::kStdout: EXPECT_EQ(r.out.size(), whole.out.size()); break;
          case Output::kWholeOrNone:
          case Output::kWholeMessages: EXPECT_EQ(left, files); break;
          case Output::kMbox: EXPECT_EQ(MessageSizes(MboxMessages(Path("out/work.mbox"))), messages); break;
          case Output::kDatabase: EXPECT_EQ(Written(road), written); break;
          case Output::kJournalPass: {
            // Stopped by its operator: every memo made, or memory ran out
            // and the log says so. A task that ends by itself has failed.
            EXPECT_TRUE(r.killed) << "the server task ended by itself, with exit 0";
            const std::multiset<std::string> made = DumpLines(road.database, road.marker);
            if (made == memos) break;
            failed = true;
            EXPECT_TRUE(NamesMemory(r));
            journalWhole(made, memos);
            break;
          }
        }
        continue;
      }
      failed = true;
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_TRUE(SaysItFailed(r));
      switch (road.output) {
        case Output::kStdout: break;
        case Output::kWholeOrNone: EXPECT_EQ(left, std::vector<std::string>{}); break;
        case Output::kWholeMessages:
          // The log of the export's errors is no message.
          for (const std::string& f : left) {
            if (f.find(".log:") != std::string::npos) continue;
            EXPECT_NE(std::find(files.begin(), files.end(), f), files.end()) << f;
          }
          break;
        case Output::kMbox:
          for (const std::size_t size : MessageSizes(MboxMessages(Path("out/work.mbox")))) {
            EXPECT_NE(messages.count(size), 0u) << "a message of " << size << " bytes is no whole one";
          }
          break;
        case Output::kDatabase: {
          EXPECT_LE(Written(road), written);
          if (!road.resumes) break;
          // What was written is whole: the same job without a limit
          // completes it, each document once.
          const FaultResult again = Run(road.args);
          EXPECT_EQ(again.exitCode, 0) << again.out << again.err;
          EXPECT_EQ(Written(road), written);
          break;
        }
        case Output::kJournalPass: journalWhole(DumpLines(road.database, road.marker), memos); break;
      }
    }
    // At least one limit reaches the road's failure, or the table shows
    // nothing of it.
    EXPECT_TRUE(failed) << "no limit made " << road.name << " fail";
  }
}

} // namespace
} // namespace nntest
