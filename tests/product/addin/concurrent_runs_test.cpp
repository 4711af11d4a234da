// The add-in's batch runs beside another writer of the same database: a
// -convert while another program edits a document, two -archive runs into
// one target, also from two data folders. Neither undoes the other's work
// or doubles it.
//
// The runs are real processes. They meet where the test wants them through
// the lock the add-in takes around each message (ZELKLockAddin), which the
// test holds: a run that reached it logs "Attached semephore, but not
// initial owner" and waits there, with the document it works on already
// read. The test waits for such lines, never for a time.
#include "addin_fixture.h"

#include "support/background_program.h"

#include <signal.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kMemos = 10;
constexpr int kEnd = 120000;  // longest wait for a state or an end, in ms
constexpr const char* kAtLock = "Attached semephore, but not initial owner";
const std::vector<std::string> kArchiveArgs = {"-scope:all", "-targetdb:arc.nsf", "-archive", "mail/jdoe.nsf"};

class ConcurrentRunsTest : public nntest::DataDirTest {
 protected:
  void SetUp() override {
    DataDirTest::SetUp();
    addintest::MakeMailFile(DataDir(), "mail/jdoe.nsf", addintest::PlainMemos(kMemos));
    SetIni("ZELKLockAddin", "1");
    SetIni("ZELKSemaphoreWait", "600");
    ASSERT_EQ(OSNamedMutexOpen("Plenthorn JrnProc", &lock_, nullptr), NOERROR);
  }
  void TearDown() override {
    Release();
    OSNamedMutexClose(lock_);
    DataDirTest::TearDown();
  }

  // The add-in's lock around each message, held by the test until Release.
  void Hold() {
    ASSERT_EQ(OSNamedMutexWait(lock_, 60000), OS_WAIT_ACQUIRED);
    held_ = true;
  }
  void Release() {
    if (held_) {
      EXPECT_EQ(OSNamedMutexRelease(lock_), NOERROR);
    }
    held_ = false;
  }

  // Starts the add-in with args, its output (the log lines) into out.
  void Start(nntest::BackgroundProgram& run, const std::string& out,
             std::vector<std::string> args) {
    args.insert(args.begin(), NZK_JRNPROC);
    ASSERT_TRUE(run.Start(args, DataFile(out)));
  }
  std::string Text(const std::string& file) { return nntest::ReadTextFile(DataFile(file)); }
  // True once the run's output holds line.
  bool Shows(const std::string& out, const std::string& line, nntest::BackgroundProgram& run) {
    return FirstShown(out, {line}, run) == line;
  }
  // The first of lines the run's output holds once it holds one; "" when
  // the run ended without.
  std::string FirstShown(const std::string& out, const std::vector<std::string>& lines,
                         nntest::BackgroundProgram& run) {
    std::string found;
    nntest::WaitUntil(
        [&] {
          const std::string text = Text(out);
          for (const std::string& line : lines) {
            if (found.empty() && text.find(line) != std::string::npos) found = line;
          }
          return !found.empty() || run.Wait(0);
        },
        kEnd);
    return found;
  }
  int End(nntest::BackgroundProgram& run, const std::string& out) {
    EXPECT_TRUE(run.Wait(kEnd)) << Text(out);
    return run.exitCode();
  }

  // Per memo of the mail file (its number, the last digits of its UNID):
  // the text of item, or "(none)" when it has none.
  static std::map<int, std::string> MemoTexts(const char* item) {
    std::map<int, std::string> texts;
    DBHANDLE db = NULLHANDLE;
    EXPECT_EQ(NSFDbOpen("mail/jdoe.nsf", &db), NOERROR);
    for (NOTEID id : nntest::NoteIds(db)) {
      NOTEHANDLE note = NULLHANDLE;
      if (NSFNoteOpen(db, id, 0, &note) != NOERROR) continue;
      ORIGINATORID oid{};
      NSFNoteGetInfo(note, _NOTE_OID, &oid);
      char text[128] = "";
      const bool present = NSFItemIsPresent(note, item, MAXWORD) != FALSE;
      NSFItemGetText(note, item, text, sizeof text);
      texts[static_cast<int>(oid.Note.Innards[0])] = present ? text : "(none)";
      NSFNoteClose(note);
    }
    NSFDbClose(db);
    return texts;
  }

  // A fresh empty arc.nsf, and a first -archive run into it from this data
  // folder that has read the target and waits (the test holds the add-in's
  // lock) before its first copy.
  void StartFirstArchive(nntest::BackgroundProgram& first) {
    std::filesystem::remove(DataFile("arc.nsf"));
    std::filesystem::remove(DataFile("first.out"));
    std::filesystem::remove(DataFile("second.out"));
    ASSERT_EQ(NSFDbCreate("arc.nsf", DBCLASS_NOTEFILE, FALSE), NOERROR);
    Hold();
    Start(first, "first.out", kArchiveArgs);
    ASSERT_TRUE(Shows("first.out", kAtLock, first)) << Text("first.out");
  }

 private:
  DHANDLE lock_ = NULLHANDLE;
  bool held_ = false;
};

// Another program's edit of every memo: an item of its own, saved as such
// a program saves (refused over a change it did not read).
void EditEveryMemo() {
  DBHANDLE db = NULLHANDLE;
  ASSERT_EQ(NSFDbOpen("mail/jdoe.nsf", &db), NOERROR);
  for (NOTEID id : nntest::NoteIds(db)) {
    NOTEHANDLE note = NULLHANDLE;
    ASSERT_EQ(NSFNoteOpen(db, id, 0, &note), NOERROR);
    EXPECT_EQ(NSFItemSetText(note, "EditedBy", "another program", MAXWORD), NOERROR);
    EXPECT_EQ(NSFNoteUpdate(note, 0), NOERROR) << id;
    NSFNoteClose(note);
  }
  NSFDbClose(db);
}

// A -convert that read a document before another program saved an edit of
// it does not save over the edit: its save is refused, the document counts
// as an error and the task fails. The next run converts the edited note;
// every edit is kept, every document converted.
TEST_F(ConcurrentRunsTest, ConvertKeepsAnEditSavedMeanwhile) {
  Hold();
  nntest::BackgroundProgram convert;
  Start(convert, "convert.out", {"-scope:all", "-convert", "mail/jdoe.nsf"});
  // The run has read its first document and waits before converting it.
  ASSERT_TRUE(Shows("convert.out", kAtLock, convert)) << Text("convert.out");
  EditEveryMemo();
  Release();
  EXPECT_EQ(End(convert, "convert.out"), 1) << Text("convert.out");
  const std::string out = Text("convert.out");
  EXPECT_NE(out.find("was changed by another writer since it was opened"), std::string::npos)
      << out;
  EXPECT_NE(out.find("Of 1 skipped, 1 was an error"), std::string::npos) << out;

  std::map<int, std::string> everyEdit;
  for (int n = 1; n <= kMemos; ++n) everyEdit[n] = "another program";
  EXPECT_EQ(MemoTexts("EditedBy"), everyEdit);
  int left = 0;
  for (const auto& [n, mime] : MemoTexts("$NoteHasNativeMIME")) left += mime == "(none)" ? 1 : 0;
  EXPECT_EQ(left, 1) << "the document read before the edit is left as the edit saved it";

  nntest::BackgroundProgram again;
  Start(again, "again.out", {"-scope:all", "-convert", "mail/jdoe.nsf"});
  EXPECT_EQ(End(again, "again.out"), 0) << Text("again.out");
  EXPECT_EQ(MemoTexts("EditedBy"), everyEdit);
  for (const auto& [n, mime] : MemoTexts("$NoteHasNativeMIME"))
    EXPECT_NE(mime, "(none)") << "memo " << n;
}

// Two -archive runs into one target at once give what one after the other
// gives: the second waits for the first and copies only what is missing.
// A first run killed meanwhile leaves its lock to the waiting run, which
// copies the rest; a waiting run that is stopped copies nothing. The lock
// is the target file's: a second run whose notes.ini names another data
// folder (with its own named locks) waits for it too, however it spells
// the target. The lock file goes with the last run.
TEST_F(ConcurrentRunsTest, TwoArchiveRunsIntoOneTarget) {
  nntest::TempDir otherFolder;
  const std::string otherIni = "=" + otherFolder.File("notes.ini");
  nntest::WriteTextFile(otherFolder.File("notes.ini"), "[Notes]\nDirectory=" + otherFolder.path() + "\n");
  std::filesystem::create_symlink(DataFile("arc.nsf"), otherFolder.File("linked.nsf"));
  const std::string upAndOver = "../" + std::filesystem::path(DataDir()).filename().string() + "/arc.nsf";
  const std::string source = DataFile("mail/jdoe.nsf");
  enum class First { Ends, Killed };
  struct Row {
    const char* name;
    First first;
    bool secondStopped;
    int secondExit;
    std::vector<std::string> secondArgs;  // the target as the second run names it, from its data folder
    std::string target;
  };
  const Row rows[] = {
      {"side by side", First::Ends, false, 0, kArchiveArgs, "arc.nsf"},
      {"first killed", First::Killed, false, 0, kArchiveArgs, "arc.nsf"},
      {"second stopped while it waits", First::Ends, true, 1, kArchiveArgs, "arc.nsf"},
      {"other data folder, absolute", First::Ends, false, 0,
       {otherIni, "-scope:all", "-targetdb:" + DataFile("arc.nsf"), "-archive", source}, DataFile("arc.nsf")},
      {"other data folder, relative to it", First::Ends, false, 0,
       {otherIni, "-scope:all", "-targetdb:" + upAndOver, "-archive", source}, upAndOver},
      {"other data folder, through a link there", First::Ends, false, 0,
       {otherIni, "-scope:all", "-targetdb:linked.nsf", "-archive", source}, "linked.nsf"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    nntest::BackgroundProgram first;
    StartFirstArchive(first);
    if (HasFatalFailure()) return;
    nntest::BackgroundProgram second;
    Start(second, "second.out", row.secondArgs);
    // The second run waits for the first: for the target, or (without that
    // lock) before its own first copy, with the empty target read; from
    // another data folder it would not wait at all.
    const std::string waits =
        "ZKJrnProc: Another run is archiving into '" + row.target + "'; waiting for it to end";
    EXPECT_EQ(FirstShown("second.out", {waits, kAtLock}, second), waits) << Text("second.out");
    if (row.first == First::Killed) {
      first.Kill();
      EXPECT_EQ(first.termSignal(), SIGKILL);
    }
    if (row.secondStopped) {
      // It ends while the first still holds the target.
      second.Signal(SIGTERM);
      EXPECT_EQ(End(second, "second.out"), row.secondExit) << Text("second.out");
    }
    Release();
    if (row.first == First::Ends) {
      EXPECT_EQ(End(first, "first.out"), 0) << Text("first.out");
    }
    EXPECT_EQ(End(second, "second.out"), row.secondExit) << Text("second.out");
    const std::string out = Text("second.out");
    if (row.secondStopped) {
      EXPECT_NE(out.find("ZKJrnProc: Stopped on request after 0 documents of 'mail/jdoe.nsf'"),
                std::string::npos)
          << out;
    } else if (row.first == First::Ends) {
      EXPECT_NE(out.find("Of " + std::to_string(kMemos) + " skipped, " + std::to_string(kMemos) +
                         " were archived before"),
                std::string::npos)
          << out;
    }
    // A killed first run may leave a copy or none; the second copies the rest.
    EXPECT_EQ(addintest::ArchivedSources("arc.nsf"), addintest::EachMemoOnce(kMemos));
    EXPECT_FALSE(std::filesystem::exists(DataFile("arc.nsf-archive.lock")));
  }
}

}  // namespace
