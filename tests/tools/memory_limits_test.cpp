// Every program and add-in mode under a lowered memory limit (`ulimit -v`,
// set in the child only), on a database of 60 memos two of which carry a
// body made from a 1 MB page, and on routed mail: a message whose body is
// that page as one HTML part, and one with a 5 MB attachment that waits in
// the router's queue. One table, a row a road; the limits of each
// are found by search on the machine at hand (support/memory_search.h): the
// lowest at which the program loads, the lowest from which it does the
// whole job, dense bands at both and a few in between. At each limit the
// run either exits 0 with the very bytes of a run without a limit, or exits
// 1 with a line naming the failure and leaves nothing half made; it never
// ends on a signal.
#include "support/datadir.h"
#include "support/fault_kit.h"
#include "support/memory_search.h"
#include "support/run_program.h"
#include "support/sanitizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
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
  kEditedNote,     // a note of a database edited in place: a failed run leaves the database as it was
  kJournalPass,    // the server task's journal memos in mail.box: whole ones; a copy not journaled stays
  kNewDatabase,    // out/c.nsf and a picture beside it: both whole, or none at all
  kRouter,         // a message in mail.box: delivered whole with its journal copy, or left whole in mail.box
};

// A row of the table: the road and what it writes.
struct Road {
  const char* name;
  std::vector<std::string> args;  // the program, then its arguments ("@" + name: a file of the data directory)
  Output output;
  const char* database = "";        // kDatabase, kEditedNote: the database the road writes
  const char* marker = "";          // kDatabase: a line of `ndb dump` that each written note has once;
                                    // kEditedNote: the note edited
  bool resumes = false;             // kDatabase: the same command again completes the job
  std::vector<Mask> masks = {};        // bytes that differ from run to run
  std::vector<OwnLine> ownLines = {};  // lines of its own failure handling, each seen at one limit
};

// The router's copies the journal pass of the server task journals.
constexpr std::size_t kCopies = 60;

// A note's UNID and time of change in `ndb dump` are new with every note
// made; so is the time the MIME conversion stamps on a note ($MIMETrack).
const std::vector<Mask> kNoteMasks = {
    {"unid ", " "}, {"modified ", "\n"}, {"Itemized by Larim at ", "\""}, {"on Demo/Plenthorn at ", "\""}};

// The notes of a database's dump, each from its "note 0x..." line with
// its note ID left out (a job that failed part way and was run again wrote
// the same notes as a free run, under other IDs), after the lines before
// the first (the database's own).
std::vector<std::string> NoteTexts(const std::string& dump, std::string* head = nullptr) {
  std::vector<std::string> notes;
  std::istringstream lines(dump);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("note 0x", 0) == 0) {
      notes.push_back("note" + line.substr(std::min(line.find(' ', 5), line.size())) + "\n");
    } else if (notes.empty()) {
      if (head != nullptr) *head += line + "\n";
    } else {
      notes.back() += line + "\n";
    }
  }
  return notes;
}

// A database's dump with its notes in the order of their text.
std::string NotesInAnyOrder(const std::string& dump) {
  std::string head;
  std::vector<std::string> notes = NoteTexts(dump, &head);
  std::sort(notes.begin(), notes.end());
  for (const std::string& note : notes) head += note;
  return head;
}

// The head of the messages routed to Jane Doe.
const char* const kMailHead =
    "From: Dana Field <dana@partner.example>\nTo: Jane Doe <jane.doe@plenthorn.example>\n"
    "Date: Wed, 01 May 2024 09:15:00 +0200\nMIME-Version: 1.0\n";

// The data directory of the table. Each input is made the first time a
// row reads it: under ctest every row runs in a process of its own, which
// then makes only what its road reads, not the whole directory again.
class MemoryLimitsTest : public ::testing::TestWithParam<Road> {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::make_unique<TempDir>();
    made_.clear();
    WriteTextFile(Path("notes.ini"), "[Notes]\nDirectory=" + dir_->path() + "\nServerName=CN=Demo/O=Plenthorn\n");
    std::ostringstream page;
    page << "<html><head><title>A large page</title></head><body>\n";
    for (int i = 0; page.tellp() < (1 << 20); ++i) {
      page << "<h2>Section " << i << "</h2><p>Paragraph " << i << " with <b>bold</b>, <i>italic</i> and a <a href='"
           << "http://example.com/" << i << "'>link</a>. Lorem ipsum dolor sit amet, consectetur adipiscing elit.</p>\n";
      if (i % 20 == 0) page << "<table border=1><tr><td>a</td><td>b</td></tr><tr><td>c</td><td>d</td></tr></table>\n";
    }
    page << "</body></html>\n";
    WriteTextFile(Path("page.html"), page.str());
    std::filesystem::copy(Source() + "memos", Path("memos"), std::filesystem::copy_options::recursive);
    WriteTextFile(Path("journal.ini"), "[Notes]\nDirectory=" + dir_->path() +
                                           "\nZELKJournaling=1\nZELKJournalingDB=jrn.nsf\n"
                                           "ZELKJournalingRecipient=journal@example.com\nZELKJournalDebug=1\n");
    WriteTextFile(Path("router.ini"), "[Notes]\nDirectory=" + dir_->path() +
                                          "\nServerName=CN=Demo/O=Plenthorn\nRouterJournaling=1\nRouterJournalDB=mailjrn.nsf\n");
  }

  static std::string Source() { return std::string(NN_SOURCE_DIR) + "/demo/"; }

  // Whether input was made before; marks it made.
  static bool Made(const char* input) { return !made_.insert(input).second; }

  // The inputs the road reads, each made once.
  static void MakeInputsOf(const Road& road) {
    std::string line;
    for (const std::string& a : road.args) line += a + "\n";
    const auto reads = [&](const char* name) { return line.find(name) != std::string::npos; };
    if (reads("m.nsf") || reads("work.nsf")) MakeMemos();
    if (reads("demo.nsf")) MakeDemo();
    if (reads("@page.cd")) MakePageRecords();
    if (reads("thousand.json")) MakeThousand();
    if (reads("arc.nsf") && !Made("empty")) {
      ASSERT_EQ(Run({NN_NDB, "create", "empty.nsf"}).exitCode, 0);
    }
    if (reads("attached.nsf")) MakeAttached();
    if (reads("mail/jdoe.nsf") || road.args.front() == NN_NROUTER) MailFile();
    if (road.args.front() == NN_NROUTER) QueuedBlob();
    if (road.output == Output::kJournalPass) MakeCopies();
  }

  // The 1 MB page's records.
  static void MakePageRecords() {
    if (Made("page.cd")) return;
    ASSERT_EQ(Run({NN_RTIMPORT, Path("page.html"), Path("page.cd")}).exitCode, 0);
  }

  // The form that shows a page.
  static void MakePageForm() {
    if (Made("page-form")) return;
    ASSERT_EQ(RunProgram({"python3", Source() + "page_form.py", dir_->path()}, dir_->path()).status, 0);
  }

  // The demo's memos over and over, the 21st and 41st with the page
  // (memos.json), in m.nsf with the page form.
  static void MakeMemos() {
    if (Made("memos")) return;
    ASSERT_NO_FATAL_FAILURE(MakePageRecords());
    ASSERT_NO_FATAL_FAILURE(MakePageForm());
    ASSERT_NO_FATAL_FAILURE(Python(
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
         {Source(), Path("page.cd"), Path("memos.json")}));
    ASSERT_EQ(Run({NN_NDB, "create", "m.nsf"}).exitCode, 0);
    const FaultResult imported = Run({NN_NDB, "import", "m.nsf", Path("memos.json")});
    ASSERT_EQ(imported.exitCode, 0) << imported.out << imported.err;
    ASSERT_EQ(Run({NN_NDB, "import", "m.nsf", Path("page-form.json")}).exitCode, 0);
  }

  // The demo's memos alone: a small export that runs out of memory in its
  // first steps.
  static void MakeDemo() {
    if (Made("demo")) return;
    ASSERT_NO_FATAL_FAILURE(MakePageForm());
    ASSERT_EQ(Run({NN_NDB, "create", "demo.nsf"}).exitCode, 0);
    ASSERT_EQ(Run({NN_NDB, "import", "demo.nsf", Source() + "memos.json"}).exitCode, 0);
    ASSERT_EQ(Run({NN_NDB, "import", "demo.nsf", Path("page-form.json")}).exitCode, 0);
  }

  // The same memos as the router's copies in a journaling database, for
  // the server task of journal.ini that journals them (its log names each
  // memo it journaled).
  static void MakeCopies() {
    if (Made("copies")) return;
    ASSERT_NO_FATAL_FAILURE(MakeMemos());
    ASSERT_NO_FATAL_FAILURE(Python(
         "import json,sys\n"
         "d=json.load(open(sys.argv[1]))\n"
         "for n in d['notes']: n['items'].append({'name':'$JournalResponsibility','type':'text','value':'3'})\n"
         "json.dump(d,open(sys.argv[2],'w'))\n",
         {Path("memos.json"), Path("copies.json")}));
    ASSERT_EQ(Run({NN_NDB, "create", "copies.nsf"}).exitCode, 0);
    ASSERT_EQ(Run({NN_NDB, "import", "copies.nsf", Path("copies.json")}).exitCode, 0);
  }

  // A thousand of the demo's memos, for ndb to import in one go.
  static void MakeThousand() {
    if (Made("thousand")) return;
    ASSERT_NO_FATAL_FAILURE(MakeMemos());
    ASSERT_NO_FATAL_FAILURE(Python(
         "import json,sys\n"
         "d=json.load(open(sys.argv[1]))\n"
         "n=[m for m in d['notes'] if not any(it.get('file','').endswith('page.cd') for it in m['items'])]\n"
         "d['notes']=[json.loads(json.dumps(n[i%len(n)])) for i in range(1000)]\n"
         "json.dump(d,open(sys.argv[2],'w'))\n",
         {Path("memos.json"), Path("thousand.json")}));
  }

  // A 5 MB file (blob.bin).
  static void MakeBlob() {
    if (Made("blob")) return;
    ASSERT_NO_FATAL_FAILURE(Python(
         "import sys\n"
         "blob=bytes((i*7+i//251)%256 for i in range(5<<20))\n"
         "open(sys.argv[1],'wb').write(blob)\n",
         {Path("blob.bin")}));
  }

  // The demo's memos, the first with the 5 MB file attached.
  static void MakeAttached() {
    if (Made("attached")) return;
    ASSERT_NO_FATAL_FAILURE(MakeBlob());
    ASSERT_EQ(Run({NN_NDB, "create", "attached.nsf"}).exitCode, 0);
    ASSERT_EQ(Run({NN_NDB, "import", "attached.nsf", Source() + "memos.json"}).exitCode, 0);
    ASSERT_EQ(Run({NN_NDB, "attach", "attached.nsf", "0x8", Path("blob.bin")}).exitCode, 0);
  }

  // Jane Doe's mail file as the router delivered it (mail/jdoe0.nsf): the
  // page form, a message whose body is the 1 MB page as one text/html part
  // (note 0x8), then the demo's invoice.
  static void MailFile() {
    if (Made("mail")) return;
    ASSERT_NO_FATAL_FAILURE(MakePageForm());
    ASSERT_EQ(Run({NN_NDB, "directory", "names.nsf", Source() + "directory.json", "--create-mail-files"}).exitCode, 0);
    ASSERT_EQ(Run({NN_NDB, "import", "mail/jdoe.nsf", Path("page-form.json")}).exitCode, 0);
    ASSERT_NO_FATAL_FAILURE(Python(
         "import sys\n"
         "page=open(sys.argv[1]).read()\n"
         "open(sys.argv[2],'w').write(sys.argv[5]+'Subject: A large page\\nMessage-ID: <page@partner.example>\\n'\n"
         "  'Content-Type: text/html; charset=utf-8\\n\\n'+page)\n"
         "inv=open(sys.argv[3]).read().replace('finance@plenthorn.example','jane.doe@plenthorn.example')\n"
         "open(sys.argv[4],'w').write(inv)\n",
         {Path("page.html"), Path("page.eml"), Source() + "invoice.eml", Path("invoice.eml"), kMailHead}));
    ASSERT_EQ(Run({NN_NROUTER, "submit", "@page.eml"}).exitCode, 0);
    ASSERT_EQ(Run({NN_NROUTER, "submit", "@invoice.eml"}).exitCode, 0);
    ASSERT_EQ(Run({NN_NROUTER, "run", "--once", "--interval", "0"}).exitCode, 0);
    ASSERT_NE(Run({NN_NDB, "dump", "mail/jdoe.nsf", "0x8"}).out.find("\"A large page\""), std::string::npos);
    std::filesystem::copy_file(Path("mail/jdoe.nsf"), Path("mail/jdoe0.nsf"));
  }

  // A message with the 5 MB file attached that waits in the router's
  // queue (box0.nsf); router.ini journals what the router delivers.
  static void QueuedBlob() {
    if (Made("queued")) return;
    ASSERT_NO_FATAL_FAILURE(MakeBlob());
    ASSERT_NO_FATAL_FAILURE(Python(
         "import base64,sys\n"
         "blob=open(sys.argv[1],'rb').read()\n"
         "open(sys.argv[2],'w').write(sys.argv[3]+'Subject: A large file\\nMessage-ID: <blob@partner.example>\\n'\n"
         "  'Content-Type: multipart/mixed; boundary=\"b1\"\\n\\n--b1\\nContent-Type: text/plain\\n\\nThe file.\\n'\n"
         "  '--b1\\nContent-Type: application/octet-stream; name=\"blob.bin\"\\n'\n"
         "  'Content-Disposition: attachment; filename=\"blob.bin\"\\nContent-Transfer-Encoding: base64\\n\\n'\n"
         "  +base64.encodebytes(blob).decode()+'--b1--\\n')\n",
         {Path("blob.bin"), Path("blob.eml"), kMailHead}));
    ASSERT_EQ(Run({NN_NROUTER, "submit", "@blob.eml"}).exitCode, 0);
    std::filesystem::rename(Path("mail.box"), Path("box0.nsf"));
  }

  static void TearDownTestSuite() { dir_.reset(); }

  void SetUp() override {
    if (kSanitized) GTEST_SKIP() << "the address sanitizer reserves more address space than any limit of the table";
    if (!HavePython()) GTEST_SKIP() << "python3 is not available";
  }

  static std::string Path(const std::string& name) { return dir_->File(name); }

  // Runs a script of the set-up in the data directory: python3 -c SCRIPT ARGS.
  static void Python(const char* script, std::vector<std::string> args) {
    args.insert(args.begin(), {"python3", "-c", script});
    const ProgramResult r = RunProgram(args, dir_->path());
    ASSERT_EQ(r.status, 0) << r.err;
  }

  static std::vector<std::string> Resolved(const std::vector<std::string>& args) { return ResolvedIn(dir_->path(), args); }

  static FaultResult Run(const std::vector<std::string>& args) {
    return RunWithFault({.argv = Resolved(args), .env = {"NOTESINI=" + Path("notes.ini")}, .workDir = dir_->path()});
  }

  // A fresh start for one run: the output folder empty, the databases the
  // roads write as before any run.
  static void Reset() {
    std::filesystem::remove_all(Path("out"));
    std::filesystem::create_directories(Path("out"));
    // Those the row reads (the others were not made).
    const std::pair<const char*, const char*> copies[] = {
        {"m.nsf", "work.nsf"}, {"copies.nsf", "jrn.nsf"}, {"empty.nsf", "arc.nsf"}, {"mail/jdoe0.nsf", "mail/jdoe.nsf"}};
    for (const auto& [made, copy] : copies) {
      if (std::filesystem::exists(Path(made))) {
        std::filesystem::copy_file(Path(made), Path(copy), std::filesystem::copy_options::overwrite_existing);
      }
    }
    for (const char* name : {"mail.box", "log.txt", "mailjrn.nsf"}) std::filesystem::remove(Path(name));
  }

  // The notes of the mail file and of the journaling database, in any
  // order, each with the bytes of the files its attachments hold, and the
  // router's queue.
  static std::string RoutedMessages() {
    std::string result = Run({NN_NROUTER, "status"}).out;
    for (const char* database : {"mail/jdoe.nsf", "mailjrn.nsf"}) {
      const std::string dump = Run({NN_NDB, "dump", database}).out;
      result += NotesInAnyOrder(dump);
      std::istringstream lines(dump);
      std::string note;
      for (std::string line; std::getline(lines, line);) {
        if (line.rfind("note 0x", 0) == 0) note = line.substr(5, line.find(' ', 5) - 5);
        const std::size_t file = line.find("file \"blob.bin\"");
        if (file == std::string::npos) continue;
        std::filesystem::remove(Path("out/blob.bin"));
        const FaultResult extracted = Run({NN_NDB, "extract", database, note, "blob.bin", Path("out/blob.bin")});
        result += std::string(database) + " " + note + " blob.bin: " +
                  (extracted.exitCode == 0 ? ReadTextFile(Path("out/blob.bin")) : extracted.err) + "\n";
      }
    }
    return result;
  }

  static std::unique_ptr<TempDir> dir_;
  static std::set<std::string> made_;  // the inputs made so far
};

std::unique_ptr<TempDir> MemoryLimitsTest::dir_;
std::set<std::string> MemoryLimitsTest::made_;

// The messages of an mbox file, each from its "From " line.
std::vector<std::string> MboxMessages(const std::string& text) {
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

// The mbox file the add-in wrote in folder, named after the database.
std::string MboxIn(const std::string& folder) {
  for (const std::string& name : FileNames(folder)) {
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".mbox") == 0) return folder + "/" + name;
  }
  return folder + "/none.mbox";
}

// The mbox "From " line carries the time of the run.
const Mask kMboxTime{"\nFrom ", "\n"};
// What a message made now carries of the time: its MIME boundaries ("=_KIND
// TIME_"), its date and its Message-ID; a mail archive is made in a note
// of its own, new in every run, whose UNID it names.
const std::vector<Mask> kMessageMasks = {{"=_", "_"},
                                         {"Date: ", "\n"},
                                         {"Message-ID: <", ">"},
                                         {"X-Notes-Item: ", ";"},
                                         {"Export of Body from ", "\n"}};

std::string TestName(const ::testing::TestParamInfo<Road>& info) { return RowName(info.param.name); }

std::vector<std::string> RtExport(const char* format, const std::string& options, const char* database = "m.nsf") {
  return {NN_RTEXPORT, database, "--formula", "SELECT @All", "--to", format, std::string("@out/c.") + format,
          "--options", "Title=Subject " + options};
}

// A row is shown by its name (its fields hold pointers).
void PrintTo(const Road& road, std::ostream* os) { *os << road.name; }

std::vector<Road> Roads() {
  return {
      {"rtdump", {NN_RTDUMP, "m.nsf", "0x54", "Body"}, Output::kStdout},
      {"rtdump --html", {NN_RTDUMP, "--html", "m.nsf", "0x54", "Body"}, Output::kStdout},
      {"rtdump --xhtml", {NN_RTDUMP, "--xhtml", "m.nsf", "0x54", "Body"}, Output::kStdout},
      {"rtdump --mime", {NN_RTDUMP, "--mime", "m.nsf", "0x54", "Body"}, Output::kStdout},
      // rtdump checks the MIME writer's status: "... gave status N". The
      // writer is the step that needs the most memory where it encodes a
      // large attachment.
      {"rtdump --mime, a 5 MB attachment", {NN_RTDUMP, "--mime", "attached.nsf", "0x8", "Body"}, Output::kStdout, "",
       "", false, {}, {{"gave status"}}},
      // rtdump checks the writer's status at every step of the journal
      // memo: "... gave status N".
      {"rtdump --journal", {NN_RTDUMP, "--journal", "m.nsf", "0x54", "Body"}, Output::kStdout, "", "", false,
       kMessageMasks, {{"gave status"}}},
      {"rtdump --html-file", {NN_RTDUMP, "--html-file", "@out/item.html", "m.nsf", "0x54", "Body"},
       Output::kWholeOrNone},
      {"rtexport html", RtExport("html", ""), Output::kWholeOrNone},
      {"rtexport html Capsule=No", RtExport("html", "Capsule=No"), Output::kWholeOrNone},
      {"rtexport mht", RtExport("mht", ""), Output::kWholeOrNone, "", "", false, kMessageMasks},
      {"rtexport eml Capsule=No", RtExport("eml", "Capsule=No"), Output::kWholeOrNone, "", "", false, kMessageMasks},
      {"rtexport json", RtExport("json", ""), Output::kWholeOrNone},
      {"rtexport csv", RtExport("csv", ""), Output::kWholeOrNone},
      {"rtexport eml", RtExport("eml", ""), Output::kWholeOrNone, "", "", false, kMessageMasks},
      {"rtexport epub", RtExport("epub", ""), Output::kWholeOrNone},
      {"rtexport epub, few memos", RtExport("epub", "", "demo.nsf"), Output::kWholeOrNone},
      {"rtimport", {NN_RTIMPORT, "@page.html", "@out/page.cd"}, Output::kWholeOrNone},
      // The routed message whose body is the 1 MB page as one MIME part,
      // and the invoice after it.
      {"rtimport --mime", {NN_RTIMPORT, "--mime", "mail/jdoe.nsf", "0x8", "Body", "@out/page.cd"},
       Output::kWholeOrNone},
      {"rtexport json, routed mail", RtExport("json", "", "mail/jdoe.nsf"), Output::kWholeOrNone},
      {"rtexport csv, routed mail", RtExport("csv", "", "mail/jdoe.nsf"), Output::kWholeOrNone},
      {"rtexport html, routed mail", RtExport("html", "", "mail/jdoe.nsf"), Output::kWholeOrNone},
      {"rtexport mht, routed mail", RtExport("mht", "", "mail/jdoe.nsf"), Output::kWholeOrNone, "", "", false,
       kMessageMasks},
      {"rtexport eml, routed mail", RtExport("eml", "", "mail/jdoe.nsf"), Output::kWholeOrNone, "", "", false,
       kMessageMasks},
      // Each message in a journal envelope of its own: a message left out
      // gives nothing of its report to the next.
      {"add-in -export eml, envelope",
       {NZK_JRNPROC, "-scope:all", "-fmt:eml", "-dir:@out", "-jrn:2", "-export", "mail/jdoe.nsf"},
       Output::kWholeMessages, "", "", false, kMessageMasks},
      {"add-in -export mbox, envelope",
       {NZK_JRNPROC, "-scope:all", "-fmt:mbox", "-dir:@out", "-jrn:2", "-export", "mail/jdoe.nsf"},
       Output::kMbox, "", "", false, kMessageMasks},
      {"nrouter run, a 5 MB attachment", {NN_NROUTER, "run", "--once", "--interval", "0"}, Output::kRouter},
      // Its standard output is empty: the result is the note it edits.
      {"rtedit", {NN_RTEDIT, "work.nsf", "0x8", "Body", "AppendImportFile:@page.cd"}, Output::kEditedNote, "work.nsf",
       "0x8"},
      {"htmlclean", {NN_HTMLCLEAN, "@page.html"}, Output::kStdout},
      // A message during which an allocation failed is left out.
      {"add-in -export eml", {NZK_JRNPROC, "-scope:all", "-fmt:eml", "-dir:@out", "-export", "work.nsf"},
       Output::kWholeMessages, "", "", false, {}, {{"it is left out of the export"}}},
      {"add-in -export mbox", {NZK_JRNPROC, "-scope:all", "-fmt:mbox", "-dir:@out", "-export", "work.nsf"},
       Output::kMbox, "", "", false, {}, {{"it is left out of the export"}}},
      {"add-in -archive", {NZK_JRNPROC, "-scope:all", "-targetdb:arc.nsf", "-archive", "work.nsf"},
       Output::kDatabase, "arc.nsf", "$ZELKArchiveSource", true},
      {"add-in -convert", {NZK_JRNPROC, "-scope:all", "-convert", "work.nsf"}, Output::kDatabase, "work.nsf",
       "MIME_Version", true},
      {"add-in -forward", {NZK_JRNPROC, "-scope:all", "-sendto:x@example.com", "-max100", "-forward", "work.nsf"},
       Output::kDatabase, "mail.box", "note unid", false},
      {"add-in journal pass", {NZK_JRNPROC}, Output::kJournalPass, "mail.box", "file \""},
      {"ndb import", {NN_NDB, "import", "arc.nsf", "@thousand.json"}, Output::kDatabase, "arc.nsf", "note unid",
       true},
      {"compose_memo", {NN_COMPOSE_MEMO, "@out/c.nsf", "@memos/agenda.txt", "@out/picture.gif"},
       Output::kNewDatabase, "out/c.nsf"},
  };
}

// The lines of text that hold marker.
std::multiset<std::string> LinesWith(const std::string& text, const char* marker) {
  std::istringstream lines(text);
  std::multiset<std::string> found;
  for (std::string line; std::getline(lines, line);) {
    if (line.find(marker) != std::string::npos) found.insert(line);
  }
  return found;
}

// How often marker stands in text.
std::size_t Count(const std::string& text, const std::string& marker) {
  std::size_t n = 0;
  for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1)) ++n;
  return n;
}

TEST_P(MemoryLimitsTest, WholeOrFailsWithALineAndLeavesNothingHalfMade) {
  const Road& road = GetParam();
  ASSERT_NO_FATAL_FAILURE(MakeInputsOf(road));
  const std::string out = Path("out");
  MemoryRoad m;
  m.name = road.name;
  m.argv = Resolved(road.args);
  m.env = {"NOTESINI=" + Path("notes.ini")};
  m.workDir = dir_->path();
  m.reset = [] { Reset(); };
  m.ownLines = road.ownLines;
  m.masks = road.masks;
  const auto dump = [&] { return Run({NN_NDB, "dump", road.database}).out; };
  std::string initial;  // kDatabase, kEditedNote: the database before any run
  switch (road.output) {
    case Output::kStdout:
      break;
    case Output::kWholeOrNone:
      m.result = [&] { return FolderBytes(out); };
      m.checkFailed = [&](const std::string&) { EXPECT_EQ(FilesLeft(out), std::vector<std::string>{}); };
      break;
    case Output::kWholeMessages:
      // The add-in's standard output is its log, with the time of each line.
      m.stdoutIsResult = false;
      m.result = [&] { return FolderBytes(out); };
      m.checkFailed = [&](const std::string& whole) {
        for (const std::string& name : FileNames(out)) {
          // The log of the export's errors is no message.
          if (name.size() > 4 && name.compare(name.size() - 4, 4, ".log") == 0) continue;
          EXPECT_NE(whole.find(Masked(FileBytes(out, name), m.masks)), std::string::npos) << name << " is no whole message";
        }
      };
      break;
    case Output::kMbox:
      m.stdoutIsResult = false;
      m.masks.push_back(kMboxTime);
      m.result = [&] { return "\n" + ReadTextFile(MboxIn(out)); };
      m.checkFailed = [&](const std::string& whole) {
        // Each message left is whole: it ends where a message of the
        // whole run ends.
        for (const std::string& message : MboxMessages(ReadTextFile(MboxIn(out)))) {
          const std::string masked = Masked("\n" + message, m.masks);
          const bool ends = whole.find(masked + "From ") != std::string::npos ||
                            (whole.size() >= masked.size() && whole.compare(whole.size() - masked.size(), masked.size(), masked) == 0);
          EXPECT_TRUE(ends) << "a message of " << message.size() << " bytes is no whole one";
        }
      };
      break;
    case Output::kDatabase:
      m.stdoutIsResult = false;
      m.masks.insert(m.masks.end(), kNoteMasks.begin(), kNoteMasks.end());
      Reset();
      initial = NotesInAnyOrder(Masked(dump(), m.masks));
      m.result = [&] { return NotesInAnyOrder(Masked(dump(), m.masks)); };
      m.checkFailed = [&](const std::string& whole) {
        const std::string left = NotesInAnyOrder(Masked(dump(), m.masks));
        EXPECT_LE(Count(left, road.marker), Count(whole, road.marker));
        // Each note left is whole: one the free run left, or one as it was
        // before the run (a message forwarded, a document archived or
        // converted, never one cut short).
        const std::vector<std::string> wholeNotes = NoteTexts(whole), initialNotes = NoteTexts(initial);
        const std::set<std::string> known(wholeNotes.begin(), wholeNotes.end());
        for (const std::string& note : NoteTexts(left)) {
          EXPECT_TRUE(known.count(note) != 0 ||
                      std::find(initialNotes.begin(), initialNotes.end(), note) != initialNotes.end())
              << "a note that is neither the free run's nor one from before the run:\n" << note;
        }
        // Left as before the run: nothing half made, and the same job
        // from there is the free run.
        if (!road.resumes || left == initial) return;
        // What was written is whole: the same job without a limit
        // completes it, each document once.
        const FaultResult again = Run(road.args);
        EXPECT_EQ(again.exitCode, 0) << again.out << again.err;
        const std::string completed = NotesInAnyOrder(Masked(dump(), m.masks));
        EXPECT_TRUE(completed == whole) << "the job run again does not complete it: " << Difference(completed, whole);
      };
      break;
    case Output::kEditedNote: {
      // The note's every item byte for byte (`ndb export`), and the notes
      // of the whole database; standard output stays part of the result.
      m.masks.insert(m.masks.end(), kNoteMasks.begin(), kNoteMasks.end());
      const auto state = [&] {
        return Run({NN_NDB, "export", road.database, road.marker}).out + NotesInAnyOrder(Masked(dump(), m.masks));
      };
      Reset();
      initial = Masked(state(), m.masks);
      m.result = state;
      m.checkFailed = [&](const std::string& whole) {
        EXPECT_NE(whole, initial) << "the edit does not show in what is compared";
        const std::string left = Masked(state(), m.masks);
        EXPECT_TRUE(left == initial) << "the database is not as before the run: " << Difference(left, initial);
      };
      break;
    }
    case Output::kJournalPass: {
      // The server task, stopped (as an operator stops it) once its log
      // says that every copy was journaled or that memory ran out.
      m.env = {"NOTESINI=" + Path("journal.ini")};
      m.stdoutIsResult = false;
      m.stopWhen = [&] {
        const std::string log = ReadTextFile(Path("log.txt"));
        return Count(log, "Journaled email") == kCopies || log.find("emory") != std::string::npos;
      };
      // Stopped when memory ran out: the log says so.
      m.stoppedShort = [&](const FaultResult&) {
        const std::string log = ReadTextFile(Path("log.txt"));
        return Count(log, "Journaled email") != kCopies;
      };
      m.result = [&] {
        std::string memos;
        for (const std::string& line : LinesWith(dump(), road.marker)) memos += line + "\n";
        return memos;
      };
      // The journal memos of a pass that memory stopped: each whole, one
      // per message, and the copies without one still in the journaling
      // database.
      m.checkFailed = [&](const std::string& whole) {
        const std::multiset<std::string> made = LinesWith(dump(), road.marker);
        for (const std::string& memo : made) EXPECT_NE(whole.find(memo + "\n"), std::string::npos) << "no whole memo: " << memo;
        EXPECT_EQ(std::set<std::string>(made.begin(), made.end()).size(), made.size());
        EXPECT_GE(made.size() + LinesWith(Run({NN_NDB, "dump", "jrn.nsf"}).out, "note 0x").size(), kCopies);
      };
      break;
    }
    case Output::kRouter:
      // The delivered message in Jane Doe's mail file and the router's
      // journal copy: their notes and the bytes of each attachment, which
      // `ndb extract` gives back.
      m.env = {"NOTESINI=" + Path("router.ini")};
      m.stdoutIsResult = false;
      m.masks.insert(m.masks.end(), kNoteMasks.begin(), kNoteMasks.end());
      m.masks.push_back({"DeliveredDate ", "\n"});
      m.reset = [] {
        Reset();
        std::filesystem::copy_file(Path("box0.nsf"), Path("mail.box"), std::filesystem::copy_options::overwrite_existing);
      };
      m.result = [&] { return RoutedMessages(); };
      // Nothing lost: a run without a limit delivers from there what the
      // free run delivered.
      m.checkFailed = [&](const std::string& whole) {
        const FaultResult again = RunWithFault(
            {.argv = m.argv, .env = {"NOTESINI=" + Path("router.ini")}, .workDir = dir_->path()});
        EXPECT_EQ(again.exitCode, 0) << again.out << again.err;
        const std::string mended = Masked(RoutedMessages(), m.masks);
        EXPECT_TRUE(mended == whole) << "a run without a limit does not mend it: " << Difference(mended, whole);
      };
      break;
    case Output::kNewDatabase:
      m.masks.insert(m.masks.end(), kNoteMasks.begin(), kNoteMasks.end());
      m.result = [&] { return dump() + FileBytes(out, "picture.gif"); };
      m.checkFailed = [&](const std::string&) { EXPECT_EQ(FilesLeft(out), std::vector<std::string>{}); };
      break;
  }
  const MemoryEdges edges = CheckMemoryRoad(m);
  std::printf("%s: loads from %zu KB, whole from %zu KB\n", road.name, edges.loads, edges.whole);
}

INSTANTIATE_TEST_SUITE_P(Roads, MemoryLimitsTest, ::testing::ValuesIn(Roads()), TestName);

} // namespace
} // namespace nntest
