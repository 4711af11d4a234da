// The journaling road after a write failure, in real processes: messages
// routed through nrouter with the hook loaded, a fault while the router
// journals them (the mail box read-only, the data folder full while the
// journaling database has room) or a journal pass killed after it marked
// a copy done; then the fault is gone and the router, the add-in and the
// router again run. Every message ends with exactly one journal memo, and
// no router copy stays.
//
// The faults are real: the test runs in its own mount namespace (root
// only, which is what chmod cannot stop) with a small tmpfs as the data
// folder and another as the journaling database's folder.
#include "addin_fixture.h"
#include "road_fixture.h"

#include "processor/journal_note.h"
#include "support/background_program.h"
#include "support/fault_kit.h"
#include "support/note_ids.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <ostream>

namespace {

constexpr const char* kJournalFolder = "jrn";
constexpr const char* kJournalDb = "jrn/mailjrn.nsf";
constexpr int kMessages = 8;  // the odd ones carry an attachment

enum class Fault { MailBoxReadOnly, DataFolderFull, AddInKilledAfterDone };

struct Row {
  const char* name;
  Fault fault;
  const char* mode;  // ZELKJournalingMode: 0 direct, 1 attachments deferred, 2 all deferred
};

// Test names and messages show the row by its name.
void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

// Room of each of the two small file systems.
constexpr std::size_t kFolderRoom = 16 << 20;

// Writes path until the file system has no byte left.
void FillUp(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  static char block[64 * 1024];
  for (std::size_t size : {sizeof block, std::size_t{512}}) {
    while (::write(fd, block, size) == static_cast<ssize_t>(size)) {
    }
  }
  const int err = errno;
  ::close(fd);
  ASSERT_EQ(err, ENOSPC);
}

class JournalRecoveryTest : public nntest::DataDirTest, public ::testing::WithParamInterface<Row> {
 protected:
  void SetUp() override {
    data_.emplace(nntest::FaultMount::SmallFileSystem(DataDir(), kFolderRoom));
    NN_SKIP_UNLESS_MOUNTED(*data_);
    nntest::DataDirTest::SetUp();
    journal_.emplace(nntest::FaultMount::SmallFileSystem(DataFile(kJournalFolder), kFolderRoom));
    ASSERT_TRUE(journal_->ok()) << journal_->reason();
    for (const auto& [key, value] : addintest::RoadIni(GetParam().mode, {{"ZELKJournalDebug", "1"}})) {
      SetIni(key, value);
    }
    SetIni("RouterJournalDB", kJournalDb);
    SetIni("ZELKJournalingDB", kJournalDb);
  }
  void TearDown() override {
    if (!data_ || !data_->ok()) return;
    if (held_ != NULLHANDLE) NSFDbClose(held_);
    box_.reset();
    nntest::DataDirTest::TearDown();
    journal_.reset();
    data_.reset();
  }

  // Runs a program to its end; its output is kept outside the data folder,
  // which may be full.
  nntest::ProgramResult Run(const std::vector<std::string>& argv) { return nntest::RunProgram(argv, out_.path()); }

  void Submit() {
    nntest::WriteTextFile(DataFile("directory.json"), addintest::kRoadDirectory);
    nntest::ProgramResult r = Run({NN_NDB, "directory", "names.nsf", DataFile("directory.json"), "--create-mail-files"});
    ASSERT_EQ(r.status, 0) << r.err;
    using nlohmann::json;
    json notes = json::array();
    for (int i = 1; i <= kMessages; ++i) {
      json items = {{{"name", "From"}, {"type", "text"}, {"value", "CN=Jane Doe/O=Plenthorn"}},
                    {{"name", "SendTo"}, {"type", "textlist"}, {"value", {"CN=Jane Doe/O=Plenthorn"}}},
                    {{"name", "Subject"}, {"type", "text"}, {"value", "Message " + std::to_string(i)}},
                    {{"name", "MIME_Version"}, {"type", "text"}, {"value", "1.0"}},
                    {{"name", "Body"}, {"type", "mime"},
                     {"value", {{"headers", "Content-Type: text/plain; charset=US-ASCII\r\n\r\n"},
                                {"body", "Text of message " + std::to_string(i) + ".\r\n"}}}}};
      if (i % 2 == 1) {
        items.push_back({{"name", "$FILE"}, {"type", "attachment"},
                         {"value", {{"name", "note.txt"}, {"base64", "aGVsbG8="}}}});
      }
      notes.push_back({{"form", "Memo"}, {"items", items}});
    }
    nntest::WriteTextFile(DataFile("messages.json"), json{{"title", "Messages"}, {"notes", notes}}.dump());
    r = Run({NN_NROUTER, "submit", DataFile("messages.json")});
    ASSERT_EQ(r.status, 0) << r.err;
  }

  void FaultOn(Fault fault) {
    if (fault == Fault::MailBoxReadOnly) {
      box_.emplace(nntest::FaultMount::ReadOnly(DataFile("mail.box")));
      ASSERT_TRUE(box_->ok()) << box_->reason();
    } else if (fault == Fault::DataFolderFull) {
      // A running server holds its mail box open; so does the test, so that
      // the full folder fails the writes, not the opening.
      ASSERT_EQ(NSFDbOpen("mail.box", &held_), NOERROR);
      ASSERT_EQ(nntest::NoteIds(held_).size(), static_cast<std::size_t>(kMessages));
      FillUp(DataFile("filler"));
    }
  }
  void FaultOff(Fault fault) {
    if (fault == Fault::MailBoxReadOnly) {
      box_.reset();
    } else if (fault == Fault::DataFolderFull) {
      ASSERT_EQ(::unlink(DataFile("filler").c_str()), 0);
      NSFDbClose(held_);
      held_ = NULLHANDLE;
    }
  }

  // Documents of a database (0 when it does not open).
  static std::size_t Count(const char* path) { return nntest::NoteIds(path).size(); }
  // Per Subject, the documents of db, and how many are finished memos.
  static std::map<std::string, std::pair<int, int>> BySubject(const char* path) {
    std::map<std::string, std::pair<int, int>> subjects;
    DBHANDLE db = NULLHANDLE;
    if (NSFDbOpen(path, &db) != NOERROR) return subjects;
    for (NOTEID id : nntest::NoteIds(db)) {
      NOTEHANDLE note = NULLHANDLE;
      if (NSFNoteOpen(db, id, 0, &note) != NOERROR) continue;
      char subject[128] = "";
      NSFItemGetText(note, "Subject", subject, sizeof subject);
      auto& [documents, memos] = subjects[subject];
      ++documents;
      if (IsFinishedJournalMemo(note)) ++memos;
      NSFNoteClose(note);
    }
    NSFDbClose(db);
    return subjects;
  }
  static int CopiesMarkedDone() {
    int done = 0;
    DBHANDLE db = NULLHANDLE;
    if (NSFDbOpen(kJournalDb, &db) != NOERROR) return -1;
    for (NOTEID id : nntest::NoteIds(db)) {
      NOTEHANDLE note = NULLHANDLE;
      if (NSFNoteOpen(db, id, 0, &note) != NOERROR) continue;
      char status[16] = "";
      NSFItemGetText(note, "$ZELKJournalStatus", status, sizeof status);
      if (std::strcmp(status, "done") == 0) ++done;
      NSFNoteClose(note);
    }
    NSFDbClose(db);
    return done;
  }
  static std::size_t Occurrences(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }
  static std::size_t Lines(const std::string& text, const std::string& prefix) {
    std::size_t n = 0;
    for (std::size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + 1)) {
      if (at == 0 || text[at - 1] == '\n') ++n;
    }
    return n;
  }

  // One router run to its end: the exit status expected (0 unless a
  // lasting fault moves nothing); what it logged.
  std::string Route(int expected = 0) {
    nntest::ProgramResult r = Run({NN_NROUTER, "run", "--once"});
    EXPECT_EQ(r.status, expected) << r.out << r.err;
    return r.err;
  }
  // The add-in as the server task until the journaling database is empty;
  // then told to quit: exit 0. What it logged.
  std::string CompleteJournals() {
    nntest::BackgroundProgram task;
    const std::string out = out_.File("task.out");
    EXPECT_TRUE(task.Start({NZK_JRNPROC}, out, {"NN_CLOCK_SCALE=50"}));
    EXPECT_TRUE(nntest::WaitUntil([] { return Count(kJournalDb) == 0; }, 60000))
        << "router copies stay\n" << nntest::ReadTextFile(out);
    DWORD told = 0;
    EXPECT_EQ(nn::TellTasks("nZKJrnProc64", "quit", &told), NOERROR);
    EXPECT_EQ(told, 1u);
    EXPECT_TRUE(task.Wait(20000));
    EXPECT_EQ(task.exitCode(), 0);
    const std::string log = nntest::ReadTextFile(out);
    EXPECT_EQ(Lines(log, "ZKJrnProc: Shutdown"), 1u) << log;
    return log;
  }

  nntest::TempDir out_;
  // The data folder and the journaling database's folder, each a small
  // file system; the mail box read-only while that fault is on.
  std::optional<nntest::FaultMount> data_;
  std::optional<nntest::FaultMount> journal_;
  std::optional<nntest::FaultMount> box_;
  DBHANDLE held_ = NULLHANDLE;
};

TEST_P(JournalRecoveryTest, EveryMessageGetsOneMemoAndNoCopyStays) {
  const Row& row = GetParam();
  Submit();
  ASSERT_EQ(Count("mail.box"), static_cast<std::size_t>(kMessages));

  FaultOn(row.fault);
  const bool lasting = row.fault != Fault::AddInKilledAfterDone;
  const std::string faulty = Route(lasting ? 1 : 0);
  if (row.fault == Fault::AddInKilledAfterDone) {
    // Delivered and left to the add-in; its pass dies in its first delete,
    // after the copy got its memo and its mark.
    ASSERT_EQ(Count(kJournalDb), static_cast<std::size_t>(kMessages)) << faulty;
    nntest::ProgramResult killed = Run({ZK_JOURNAL_PASS_KILLED, "--in-first-delete"});
    EXPECT_EQ(killed.status, -1) << killed.out << killed.err;
    EXPECT_EQ(Count(kJournalDb), static_cast<std::size_t>(kMessages));
    EXPECT_EQ(CopiesMarkedDone(), 1);
    EXPECT_EQ(Count("mail.box"), 1u) << "the memo of the marked copy";
  } else {
    // Nothing journaled by the hook, nothing delivered: every message
    // waits, and the router's copy of each is in the journaling database.
    // The run tried twice and ended.
    for (NOTEID id : nntest::NoteIds("mail.box")) {
      char line[96];
      std::snprintf(line, sizeof line, "Router: message 0x%X not marked as journaled", static_cast<unsigned>(id));
      EXPECT_EQ(Lines(faulty, line), 2u) << faulty;
    }
    // Not marked, so neither delivered nor dead: the run says so in one
    // line and fails.
    EXPECT_EQ(Lines(faulty, "Router: message 0x"), Occurrences(faulty, " not marked as journaled")) << faulty;
    EXPECT_EQ(Lines(faulty, "nrouter: " + std::to_string(kMessages) +
                                " message(s) could not be routed and wait, 0 moved"),
              1u)
        << faulty;
    EXPECT_EQ(Count(kJournalDb), static_cast<std::size_t>(kMessages));
    EXPECT_EQ(Count("mail/journal.nsf"), 0u);
    EXPECT_EQ(Count("mail/jdoe.nsf"), 0u);
  }
  FaultOff(row.fault);

  // The roads again: the router (the hook journals what it journals
  // directly), the add-in (the router's copies), the router (delivery).
  Route();
  const std::string completed = CompleteJournals();
  Route();

  const auto memos = BySubject("mail/journal.nsf");
  EXPECT_EQ(memos.size(), static_cast<std::size_t>(kMessages));
  for (const auto& [subject, counts] : memos) {
    EXPECT_EQ(counts.first, 1) << subject << " has " << counts.first << " memos\n" << completed;
    EXPECT_EQ(counts.second, 1) << subject;
  }
  const auto delivered = BySubject("mail/jdoe.nsf");
  EXPECT_EQ(delivered.size(), static_cast<std::size_t>(kMessages));
  for (const auto& [subject, counts] : delivered) EXPECT_EQ(counts.first, 1) << subject;
  EXPECT_EQ(Count(kJournalDb), 0u);
  EXPECT_EQ(Count("mail.box"), 0u);
  if (row.fault == Fault::AddInKilledAfterDone) {
    EXPECT_EQ(Lines(completed, "Plenthorn JrnProc: Deleted journaled stub "), 1u) << completed;
  }
}

const Row kRows[] = {
    {"MailBoxReadOnlyDirect", Fault::MailBoxReadOnly, "0"},
    {"MailBoxReadOnlyMixed", Fault::MailBoxReadOnly, "1"},
    {"DataFolderFullDirect", Fault::DataFolderFull, "0"},
    {"DataFolderFullMixed", Fault::DataFolderFull, "1"},
    {"AddInKilledAfterDoneDeferred", Fault::AddInKilledAfterDone, "2"},
};

INSTANTIATE_TEST_SUITE_P(Faults, JournalRecoveryTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

} // namespace
