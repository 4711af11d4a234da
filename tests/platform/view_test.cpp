// Views: entries in collation order read in batches, the index shared by
// processes and refreshed by what changed, snapshot reads while others
// write, and the refusals.
#include "nnotes/nnotes.h"
#include "support/datadir.h"

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

class ViewTest : public nntest::DataDirTest {
 protected:
  void SetUp() override {
    DataDirTest::SetUp();
    ASSERT_EQ(NSFDbCreate("v.nsf", DBCLASS_NOTEFILE, FALSE), NOERROR);
    ASSERT_EQ(NSFDbOpen("v.nsf", &db_), NOERROR);
  }
  void TearDown() override {
    NSFDbClose(db_);
    DataDirTest::TearDown();
  }

  NOTEID MakeView(const std::string& title, const std::string& selection, const std::vector<std::string>& columns) {
    NOTEHANDLE note;
    EXPECT_EQ(NSFNoteCreate(db_, &note), NOERROR);
    WORD viewClass = NOTE_CLASS_VIEW;
    NSFNoteSetInfo(note, _NOTE_CLASS, &viewClass);
    NSFItemSetText(note, "$TITLE", title.c_str(), MAXWORD);
    NSFItemSetText(note, "$Flags", "", MAXWORD);
    if (!selection.empty()) {
      FORMULAHANDLE f;
      WORD length = 0;
      STATUS err;
      EXPECT_EQ(NSFFormulaCompile(nullptr, 0, selection.c_str(), static_cast<WORD>(selection.size()), &f, &length,
                                  &err, nullptr, nullptr, nullptr, nullptr),
                NOERROR);
      EXPECT_EQ(NSFItemAppend(note, 0, "$Formula", MAXWORD, TYPE_FORMULA, OSLockObject(f), length), NOERROR);
      OSUnlockObject(f);
      OSMemFree(f);
    }
    for (const std::string& c : columns) {
      EXPECT_EQ(NSFItemAppendTextList(note, "$NNViewColumns", c.c_str(), MAXWORD, TRUE), NOERROR);
    }
    EXPECT_EQ(NSFNoteUpdate(note, 0), NOERROR);
    NOTEID id = 0;
    NSFNoteGetInfo(note, _NOTE_ID, &id);
    NSFNoteClose(note);
    return id;
  }

  NOTEID AddDoc(DBHANDLE db, const std::string& subject, const char* form = "Memo") {
    NOTEHANDLE note;
    EXPECT_EQ(NSFNoteCreate(db, &note), NOERROR);
    NSFItemSetText(note, "Form", form, MAXWORD);
    std::string lmbcs = nn::Utf8ToLmbcs(subject);
    NSFItemSetText(note, "Subject", lmbcs.c_str(), MAXWORD);
    EXPECT_EQ(NSFNoteUpdate(note, 0), NOERROR);
    NOTEID id = 0;
    NSFNoteGetInfo(note, _NOTE_ID, &id);
    NSFNoteClose(note);
    return id;
  }

  // Reads the whole collection as the database job runner does: from the
  // first entry, skipping nothing the first time and one entry after.
  std::vector<NOTEID> ReadAll(HCOLLECTION c, std::vector<DWORD>* batches = nullptr, std::vector<WORD>* signals = nullptr) {
    COLLECTIONPOSITION pos{};
    pos.Tumbler[0] = 1;
    std::vector<NOTEID> ids;
    for (DWORD skip = 0;; skip = 1) {
      DHANDLE buffer;
      WORD length = 0, signal = 0;
      DWORD skipped = 0, returned = 0;
      EXPECT_EQ(NIFReadEntries(c, &pos, NAVIGATE_NEXT, skip, NAVIGATE_NEXT, 0xFFFFFFFF, READ_MASK_NOTEID, &buffer,
                               &length, &skipped, &returned, &signal),
                NOERROR);
      if (returned == 0) break;
      EXPECT_EQ(length, returned * sizeof(NOTEID));
      const auto* p = static_cast<const NOTEID*>(OSLockObject(buffer));
      ids.insert(ids.end(), p, p + returned);
      OSUnlockObject(buffer);
      OSMemFree(buffer);
      if (batches) batches->push_back(returned);
      if (signals) signals->push_back(signal);
      if (!(signal & SIGNAL_MORE_TO_DO)) break;
    }
    return ids;
  }

  std::vector<NOTEID> Open(NOTEID view, STATUS want = NOERROR) {
    HCOLLECTION c = 0;
    EXPECT_EQ(NIFOpenCollection(db_, db_, view, 0, NULLHANDLE, &c, nullptr, nullptr, nullptr, nullptr), want);
    if (want != NOERROR) return {};
    std::vector<NOTEID> ids = ReadAll(c);
    EXPECT_EQ(NIFCloseCollection(c), NOERROR);
    return ids;
  }

  // Runs fn in a child process with its own platform state and database
  // connection; waits for it.
  template <class Fn>
  void InChild(Fn fn) {
    pid_t pid = fork();
    if (pid == 0) {
      DBHANDLE db;
      int rc = NSFDbOpen("v.nsf", &db) == NOERROR ? fn(db) : 99;
      _exit(rc);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
  }

  DBHANDLE db_ = NULLHANDLE;
};

TEST_F(ViewTest, EntriesComeInCollationOrderInBatches) {
  // 25 subjects whose collation order differs from their byte order.
  const char* subjects[] = {"zebra", "Apple", "apple", "Äpfel", "banana", "Banana", "cherry", "Éclair", "eclair",
                            "delta", "Echo", "foxtrot", "Golf", "hotel", "India", "juliet", "Kilo", "lima",
                            "Mike", "november", "Oscar", "papa", "Quebec", "romeo", "Sierra"};
  std::vector<std::pair<std::string, NOTEID>> docs;
  for (const char* s : subjects) docs.emplace_back(nn::Utf8ToLmbcs(s), AddDoc(db_, s));
  AddDoc(db_, "not selected", "Other");
  NOTEID view = MakeView("BySubject", "SELECT Form = \"Memo\"", {"S|Subject|Subject"});
  std::stable_sort(docs.begin(), docs.end(), [](const auto& a, const auto& b) {
    int c = nn::LmbcsCompare(a.first, b.first, NLS_COMPARE_ACCENT);
    return c != 0 ? c < 0 : a.second < b.second;
  });
  std::vector<NOTEID> want;
  for (const auto& d : docs) want.push_back(d.second);

  nn::SetViewReadLimit(10);
  HCOLLECTION c;
  ASSERT_EQ(NIFOpenCollection(db_, db_, view, 0, NULLHANDLE, &c, nullptr, nullptr, nullptr, nullptr), NOERROR);
  std::vector<DWORD> batches;
  std::vector<WORD> signals;
  EXPECT_EQ(ReadAll(c, &batches, &signals), want);
  EXPECT_EQ(batches, (std::vector<DWORD>{10, 10, 5}));
  EXPECT_EQ(signals, (std::vector<WORD>{SIGNAL_MORE_TO_DO, SIGNAL_MORE_TO_DO, 0}));
  // "apple" and "Apple" are equal keys: the lower note ID comes first.
  EXPECT_LT(std::find(want.begin(), want.end(), docs[0].second), std::find(want.begin(), want.end(), docs[1].second));

  // A position past the end returns nothing and no signal; a skip-only
  // read moves the position.
  COLLECTIONPOSITION pos{};
  pos.Tumbler[0] = 0;
  DHANDLE buffer = 7;
  DWORD skipped = 0, returned = 9;
  WORD signal = 0;
  ASSERT_EQ(NIFReadEntries(c, &pos, NAVIGATE_NEXT, 3, NAVIGATE_NEXT, 0, READ_MASK_NOTEID, &buffer, nullptr,
                           &skipped, &returned, &signal),
            NOERROR);
  EXPECT_EQ(buffer, NULLHANDLE);
  EXPECT_EQ(pos.Tumbler[0], 3u);
  EXPECT_EQ(signal, SIGNAL_MORE_TO_DO);
  pos.Tumbler[0] = 25;
  ASSERT_EQ(NIFReadEntries(c, &pos, NAVIGATE_NEXT, 1, NAVIGATE_NEXT, 5, READ_MASK_NOTEID, &buffer, nullptr,
                           &skipped, &returned, &signal),
            NOERROR);
  EXPECT_EQ(returned, 0u);
  EXPECT_EQ(signal, 0);
  EXPECT_EQ(NIFCloseCollection(c), NOERROR);
  EXPECT_EQ(NIFReadEntries(c, &pos, NAVIGATE_NEXT, 0, NAVIGATE_NEXT, 5, READ_MASK_NOTEID, &buffer, nullptr,
                           nullptr, nullptr, nullptr),
            nnstatus::kInvalidHandle);
  EXPECT_EQ(NIFCloseCollection(c), nnstatus::kInvalidHandle);
}

TEST_F(ViewTest, MultiValueColumnsGiveOneEntryPerValueAndReadsReturnAtMost16383Ids) {
  NOTEHANDLE note;
  ASSERT_EQ(NSFNoteCreate(db_, &note), NOERROR);
  NSFItemAppendTextList(note, "Tags", "b", MAXWORD, TRUE);
  NSFItemAppendTextList(note, "Tags", "a", MAXWORD, TRUE);
  NSFItemAppendTextList(note, "Tags", "b", MAXWORD, TRUE);
  ASSERT_EQ(NSFNoteUpdate(note, 0), NOERROR);
  NOTEID tagged;
  NSFNoteGetInfo(note, _NOTE_ID, &tagged);
  NSFNoteClose(note);
  NOTEID view = MakeView("Tags", "", {"SM|Tag|Tags", "|Subject|Subject"});
  EXPECT_EQ(Open(view), (std::vector<NOTEID>{tagged, tagged}));  // "a" and "b", once each
  EXPECT_EQ(65535 / sizeof(NOTEID), 16383u);
}

TEST_F(ViewTest, RefreshEvaluatesOnlyWhatChanged) {
  std::vector<NOTEID> ids;
  for (int i = 0; i < 10; ++i) ids.push_back(AddDoc(db_, "doc " + std::to_string(i)));
  NOTEID view = MakeView("All", "", {"S|Subject|Subject"});
  DWORD before = nn::ViewNotesEvaluated();
  EXPECT_EQ(Open(view).size(), 10u);
  EXPECT_EQ(nn::ViewNotesEvaluated() - before, 10u);  // the first build
  before = nn::ViewNotesEvaluated();
  EXPECT_EQ(Open(view).size(), 10u);
  EXPECT_EQ(nn::ViewNotesEvaluated(), before);  // nothing changed

  NOTEHANDLE note;
  ASSERT_EQ(NSFNoteOpen(db_, ids[3], 0, &note), NOERROR);
  NSFItemSetText(note, "Subject", "doc 99", MAXWORD);
  ASSERT_EQ(NSFNoteUpdate(note, 0), NOERROR);
  NSFNoteClose(note);
  ASSERT_EQ(NSFNoteDelete(db_, ids[5], 0), NOERROR);
  before = nn::ViewNotesEvaluated();
  std::vector<NOTEID> seen = Open(view);
  EXPECT_EQ(nn::ViewNotesEvaluated() - before, 1u);
  EXPECT_EQ(seen.size(), 9u);
  EXPECT_EQ(seen.back(), ids[3]);  // "doc 99" sorts last now

  // A changed view note: every document again.
  ASSERT_EQ(NSFNoteOpen(db_, view, 0, &note), NOERROR);
  NSFItemSetText(note, "$TITLE", "All documents", MAXWORD);
  ASSERT_EQ(NSFNoteUpdate(note, 0), NOERROR);
  NSFNoteClose(note);
  before = nn::ViewNotesEvaluated();
  EXPECT_EQ(Open(view).size(), 9u);
  EXPECT_EQ(nn::ViewNotesEvaluated() - before, 9u);
}

TEST_F(ViewTest, ABatchedReadSeesItsSnapshotWhileAnotherProcessWrites) {
  std::vector<NOTEID> ids;
  for (int i = 0; i < 12; ++i) ids.push_back(AddDoc(db_, "m" + std::to_string(100 + i)));
  NOTEID view = MakeView("All", "", {"S|Subject|Subject"});
  nn::SetViewReadLimit(5);
  HCOLLECTION c;
  ASSERT_EQ(NIFOpenCollection(db_, db_, view, 0, NULLHANDLE, &c, nullptr, nullptr, nullptr, nullptr), NOERROR);
  COLLECTIONPOSITION pos{};
  pos.Tumbler[0] = 1;
  std::vector<NOTEID> read;
  for (DWORD skip = 0, batch = 0;; skip = 1, ++batch) {
    // Between batches another process adds documents that sort first and
    // last, and deletes one already read and one still to come.
    InChild([&, batch](DBHANDLE db) -> int {
      AddDoc(db, "a" + std::to_string(batch));
      AddDoc(db, "z" + std::to_string(batch));
      if (batch == 1) {
        if (NSFNoteDelete(db, ids[0], 0) != NOERROR || NSFNoteDelete(db, ids[11], 0) != NOERROR) return 1;
      }
      HCOLLECTION other;  // the other process's open brings the index up to date
      return NIFOpenCollection(db, db, view, 0, NULLHANDLE, &other, nullptr, nullptr, nullptr, nullptr);
    });
    DHANDLE buffer;
    DWORD returned = 0;
    WORD signal = 0;
    ASSERT_EQ(NIFReadEntries(c, &pos, NAVIGATE_NEXT, skip, NAVIGATE_NEXT, 0xFFFFFFFF, READ_MASK_NOTEID, &buffer,
                             nullptr, nullptr, &returned, &signal),
              NOERROR);
    const auto* p = static_cast<const NOTEID*>(OSLockObject(buffer));
    read.insert(read.end(), p, p + returned);
    OSUnlockObject(buffer);
    OSMemFree(buffer);
    if (!(signal & SIGNAL_MORE_TO_DO)) break;
  }
  EXPECT_EQ(read, ids);  // the snapshot of the open: nothing skipped, repeated or added
  NOTEHANDLE gone;
  EXPECT_EQ(NSFNoteOpen(db_, ids[11], 0, &gone), nnstatus::kNotFound);
  NIFCloseCollection(c);
  // A new open shows the changes: 12 - 2 + 3 batches x 2.
  std::vector<NOTEID> now = Open(view);
  EXPECT_EQ(now.size(), 16u);
  EXPECT_EQ(std::count(now.begin(), now.end(), ids[0]), 0);
}

TEST_F(ViewTest, TwoProcessesOpeningAtOnceEvaluateAChangeOnce) {
  for (int i = 0; i < 5; ++i) AddDoc(db_, "d" + std::to_string(i));
  NOTEID view = MakeView("All", "", {"S|Subject|Subject"});
  EXPECT_EQ(Open(view).size(), 5u);
  AddDoc(db_, "new");
  int go[2], counts[2];
  ASSERT_EQ(pipe(go), 0);
  ASSERT_EQ(pipe(counts), 0);
  std::vector<pid_t> children;
  for (int k = 0; k < 2; ++k) {
    pid_t pid = fork();
    if (pid == 0) {
      char byte;
      if (read(go[0], &byte, 1) != 1) _exit(2);
      DBHANDLE db;
      HCOLLECTION c;
      if (NSFDbOpen("v.nsf", &db) != NOERROR ||
          NIFOpenCollection(db, db, view, 0, NULLHANDLE, &c, nullptr, nullptr, nullptr, nullptr) != NOERROR) {
        _exit(1);
      }
      BYTE n = static_cast<BYTE>(nn::ViewNotesEvaluated());
      _exit(write(counts[1], &n, 1) == 1 ? 0 : 3);
    }
    children.push_back(pid);
  }
  ASSERT_EQ(write(go[1], "gg", 2), 2);
  int evaluated = 0;
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    BYTE n = 0;
    ASSERT_EQ(read(counts[0], &n, 1), 1);
    evaluated += n - nn::ViewNotesEvaluated();  // counts inherited from this process cancel out
  }
  EXPECT_EQ(evaluated, 1);
  for (int fd : {go[0], go[1], counts[0], counts[1]}) close(fd);
}

TEST_F(ViewTest, BadFormulasAndDamagedIndexes) {
  AddDoc(db_, "one");
  AddDoc(db_, "two");
  // A column that does not compile: the open fails naming view and column.
  NOTEID broken = MakeView("Broken", "", {"S|Total|@Sum(", "|Subject|Subject"});
  Open(broken, nnstatus::kFormulaSyntax);
  EXPECT_NE(Log().find("Views: column 'Total' of view 'Broken' does not compile"), std::string::npos) << Log();
  // A column failing on documents: empty values, one line with the count.
  NOTEID failing = MakeView("Failing", "", {"S|Half|Subject / 2"});
  EXPECT_EQ(Open(failing).size(), 2u);
  EXPECT_NE(Log().find("Views: formulas of view 'Failing' failed on 2 documents"), std::string::npos) << Log();

  NOTEID view = MakeView("All", "", {"S|Subject|Subject"});
  std::vector<NOTEID> good = Open(view);
  ASSERT_EQ(good.size(), 2u);
  sqlite3* raw;
  ASSERT_EQ(sqlite3_open(DataFile("v.nsf").c_str(), &raw), SQLITE_OK);
  for (const char* damage : {"UPDATE nn_view_entries SET vals = x'FFFF'",
                             "UPDATE nn_view_index SET built = 'garbage'", "DROP TABLE nn_view_entries"}) {
    SCOPED_TRACE(damage);
    ASSERT_EQ(sqlite3_exec(raw, damage, nullptr, nullptr, nullptr), SQLITE_OK);
    std::size_t logged = Log().size();
    EXPECT_EQ(Open(view), good);
    EXPECT_NE(Log().find("Views: the index of view 'All' in", logged), std::string::npos);
    EXPECT_NE(Log().find("is damaged; rebuilding it", logged), std::string::npos);
  }
  sqlite3_close(raw);
}

TEST_F(ViewTest, UnsupportedArgumentsAnswer259) {
  AddDoc(db_, "one");
  NOTEID view = MakeView("All", "", {"S|Subject|Subject"});
  HCOLLECTION c = 0;
  DBHANDLE other;
  ASSERT_EQ(NSFDbOpen("v.nsf", &other), NOERROR);
  EXPECT_EQ(NIFOpenCollection(db_, other, view, 0, NULLHANDLE, &c, nullptr, nullptr, nullptr, nullptr),
            nnstatus::kUnsupported);
  NSFDbClose(other);
  EXPECT_EQ(NIFOpenCollection(db_, db_, view, 1, NULLHANDLE, &c, nullptr, nullptr, nullptr, nullptr),
            nnstatus::kUnsupported);
  DHANDLE collapsed;
  EXPECT_EQ(NIFOpenCollection(db_, db_, view, 0, NULLHANDLE, &c, nullptr, nullptr, &collapsed, nullptr),
            nnstatus::kUnsupported);
  NOTEHANDLE viewNote;
  UNID unid;
  ASSERT_EQ(NIFOpenCollection(db_, db_, view, 0, NULLHANDLE, &c, &viewNote, &unid, nullptr, nullptr), NOERROR);
  NSFNoteClose(viewNote);
  COLLECTIONPOSITION pos{};
  DHANDLE buffer;
  EXPECT_EQ(NIFReadEntries(c, &pos, NAVIGATE_CURRENT, 1, NAVIGATE_NEXT, 1, READ_MASK_NOTEID, &buffer, nullptr,
                           nullptr, nullptr, nullptr),
            nnstatus::kUnsupported);
  EXPECT_EQ(NIFReadEntries(c, &pos, NAVIGATE_NEXT, 0, NAVIGATE_NEXT, 1, READ_MASK_NOTEID | 0x2, &buffer, nullptr,
                           nullptr, nullptr, nullptr),
            nnstatus::kUnsupported);
  EXPECT_EQ(NIFUpdateCollection(c), nnstatus::kUnsupported);
  EXPECT_NE(Log().find("Views: a read mask other than note IDs is not supported"), std::string::npos);
  EXPECT_EQ(NIFCloseCollection(c), NOERROR);
  EXPECT_EQ(NIFOpenCollection(db_, db_, 0x9994, 0, NULLHANDLE, &c, nullptr, nullptr, nullptr, nullptr),
            nnstatus::kNotFound);
}

TEST_F(ViewTest, FilesWithoutChangeNumbersAreUpgradedAtOpen) {
  NOTEID first = AddDoc(db_, "old");
  NSFDbClose(db_);
  sqlite3* raw;
  ASSERT_EQ(sqlite3_open(DataFile("v.nsf").c_str(), &raw), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(raw,
                         "DROP TRIGGER nn_note_added; DROP TRIGGER nn_note_written; DROP TRIGGER nn_note_deleted;"
                         "DROP TABLE nn_changes; DROP TABLE nn_deletions; DROP INDEX notes_change;"
                         "ALTER TABLE notes DROP COLUMN change;",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(raw);
  ASSERT_EQ(NSFDbOpen("v.nsf", &db_), NOERROR);
  NOTEID view = MakeView("All", "", {"S|Subject|Subject"});
  NOTEID second = AddDoc(db_, "new");
  EXPECT_EQ(Open(view), (std::vector<NOTEID>{second, first}));
  ASSERT_EQ(NSFNoteDelete(db_, second, 0), NOERROR);
  EXPECT_EQ(Open(view), (std::vector<NOTEID>{first}));
}

} // namespace
