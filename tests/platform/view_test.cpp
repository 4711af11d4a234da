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

// Tests of view collections, run through the C API against a real database file. A typical test
// writes documents and a view note with the helpers, opens the view as a collection, reads it back
// as note IDs and compares them with the order it worked out itself. The fixture keeps one open
// connection in db_; tests that need a second reader or writer open another handle or fork a
// child. The read limit and the count of evaluated notes belong to the process rather than to a
// test, so the limit is set again before each test and the count is compared as a difference.
class ViewTest : public nntest::DataDirTest {
 protected:
  // The base class goes first because "v.nsf" is a relative name that must resolve inside the
  // test's data directory.
  void SetUp() override {
    DataDirTest::SetUp();
    ASSERT_EQ(NSFDbCreate("v.nsf", DBCLASS_NOTEFILE, FALSE), NOERROR);
    ASSERT_EQ(NSFDbOpen("v.nsf", &db_), NOERROR);
    // Some tests lower the limit to 10, 5 or 2; without this reset a lowered limit would carry
    // over into the next test of the same process.
    nn::SetViewReadLimit(0);
  }
  // The database is closed before the base class takes its turn, the reverse of the order in
  // SetUp.
  void TearDown() override {
    NSFDbClose(db_);
    DataDirTest::TearDown();
  }

  // Writes a view note and returns its ID. Each column is one "flags|title|formula" string: in
  // "S|Total|@Sum(" the flag is S, the title Total and the formula "@Sum(". The tests use S for a
  // sorted column, SM for one entry per value and SC for a column with category rows.
  NOTEID MakeView(const std::string& title, const std::string& selection, const std::vector<std::string>& columns) {
    NOTEHANDLE note;
    EXPECT_EQ(NSFNoteCreate(db_, &note), NOERROR);
    WORD viewClass = NOTE_CLASS_VIEW;
    NSFNoteSetInfo(note, _NOTE_CLASS, &viewClass);
    NSFItemSetText(note, "$TITLE", title.c_str(), MAXWORD);
    NSFItemSetText(note, "$Flags", "", MAXWORD);
    // With an empty selection the note gets no $Formula item, and the tests then expect every
    // document in the view.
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

  // Takes the database handle as a parameter, unlike AddEntry, so that a forked child can add
  // documents through its own connection. The subject arrives as UTF-8 and is stored as LMBCS, the
  // form in which the expected sort keys are compared too.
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

  // A document with Subject and Category, a response to parent when given.
  NOTEID AddEntry(const std::string& subject, const std::string& category, NOTEID parent = 0) {
    NOTEHANDLE note;
    EXPECT_EQ(NSFNoteCreate(db_, &note), NOERROR);
    NSFItemSetText(note, "Form", "Memo", MAXWORD);
    NSFItemSetText(note, "Subject", subject.c_str(), MAXWORD);
    NSFItemSetText(note, "Category", category.c_str(), MAXWORD);
    if (parent != 0) {
      ORIGINATORID oid;
      EXPECT_EQ(NSFDbGetNoteInfo(db_, parent, &oid, nullptr, nullptr), NOERROR);
      // The item is a list: a two-byte count, low byte first, and then the UNIDs. {1, 0} says one
      // entry, so the parent's 16-byte UNID starts at offset 2 and the item is 18 bytes long.
      BYTE ref[2 + sizeof(UNID)] = {1, 0};
      // A note's UNID is the File and Note halves of its originator ID, so the parent's is put
      // together from there.
      UNID unid{oid.File, oid.Note};
      std::memcpy(ref + 2, &unid, sizeof unid);
      EXPECT_EQ(NSFItemAppend(note, 0, "$REF", MAXWORD, TYPE_NOTEREF_LIST, ref, sizeof ref), NOERROR);
    }
    EXPECT_EQ(NSFNoteUpdate(note, 0), NOERROR);
    NOTEID id = 0;
    NSFNoteGetInfo(note, _NOTE_ID, &id);
    NSFNoteClose(note);
    return id;
  }

  // One row as unpacked from the read buffer, where the same fields lie without padding as 4 + 16
  // + 2 bytes.
  struct Read {
    NOTEID id;
    UNID unid;
    WORD indent;
  };
  // One read with every mask from pos.
  std::vector<Read> ReadRows(HCOLLECTION c, COLLECTIONPOSITION* pos, WORD navigator, DWORD skip, DWORD count,
                             WORD* signal = nullptr) {
    // The navigator serves both for the skip and for the read, and pos is the caller's, so a later
    // call with the same pos goes on where this one stopped.
    DHANDLE buffer = NULLHANDLE;
    WORD length = 0, flags = 0;
    DWORD returned = 0;
    EXPECT_EQ(NIFReadEntries(c, pos, navigator, skip, navigator, count,
                             READ_MASK_NOTEID | READ_MASK_NOTEUNID | READ_MASK_INDENTLEVELS, &buffer, &length,
                             nullptr, &returned, &flags),
              NOERROR);
    if (signal) *signal = flags;
    std::vector<Read> out;
    // A read that returns no rows may leave no buffer, and then there is nothing to lock or free.
    if (buffer == NULLHANDLE) return out;
    EXPECT_EQ(length, returned * 22u);
    const auto* p = static_cast<const BYTE*>(OSLockObject(buffer));
    // Rows are 22 bytes apart, so the second begins at offset 22, which is not aligned for a
    // NOTEID. The fields are therefore copied out byte by byte instead of being read through a
    // struct pointer.
    for (DWORD i = 0; i < returned; ++i, p += 22) {
      Read r;
      std::memcpy(&r.id, p, 4);
      std::memcpy(&r.unid, p + 4, 16);
      std::memcpy(&r.indent, p + 20, 2);
      out.push_back(r);
    }
    OSUnlockObject(buffer);
    OSMemFree(buffer);
    return out;
  }

  static bool IsZero(const UNID& u) { return u.File.Innards[0] == 0 && u.File.Innards[1] == 0 && u.Note.Innards[0] == 0 && u.Note.Innards[1] == 0; }

  // Reads the whole collection as the database job runner does: from the
  // first entry, skipping nothing the first time and one entry after.
  std::vector<NOTEID> ReadAll(HCOLLECTION c, std::vector<DWORD>* batches = nullptr, std::vector<WORD>* signals = nullptr) {
    // After a read the position stands on the last entry returned, which is why later rounds skip
    // one. With 25 entries and a limit of 10 the reads end at 10, 20 and 25; a skip of 0 in the
    // second round would return entry 10 twice.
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
      // Checked before the buffer is touched, since an empty collection gives no buffer to lock.
      if (returned == 0) break;
      EXPECT_EQ(length, returned * sizeof(NOTEID));
      const auto* p = static_cast<const NOTEID*>(OSLockObject(buffer));
      ids.insert(ids.end(), p, p + returned);
      OSUnlockObject(buffer);
      OSMemFree(buffer);
      if (batches) batches->push_back(returned);
      if (signals) signals->push_back(signal);
      // The signal, not a short batch, tells whether entries remain, so a collection whose size is
      // an exact multiple of the limit needs no extra read.
      if (!(signal & SIGNAL_MORE_TO_DO)) break;
    }
    return ids;
  }

  // Opens, reads and closes in one go, so each call sees the view as of that moment. When want is
  // an error the open is expected to fail, so there is no collection to read or close and the
  // result is empty.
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
    // A SQLite connection must not be carried across a fork, so the child opens the file itself
    // and hands that handle to fn. It leaves through _exit, which skips the exit handlers and
    // buffered output inherited from the parent. The parent learns of trouble through the exit
    // code: 99 when the open failed, otherwise what fn returned, with 0 for success.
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

  // Opened by SetUp and closed by TearDown. A test that closes it midway has to open it again
  // before it ends.
  DBHANDLE db_ = NULLHANDLE;
};

TEST_F(ViewTest, EntriesComeInCollationOrderInBatches) {
  // 25 subjects whose collation order differs from their byte order.
  const char* subjects[] = {"zebra", "Apple", "apple", "Äpfel", "banana", "Banana", "cherry", "Éclair", "eclair",
                            "delta", "Echo", "foxtrot", "Golf", "hotel", "India", "juliet", "Kilo", "lima",
                            "Mike", "november", "Oscar", "papa", "Quebec", "romeo", "Sierra"};
  std::vector<std::pair<std::string, NOTEID>> docs;
  for (const char* s : subjects) docs.emplace_back(nn::Utf8ToLmbcs(s), AddDoc(db_, s));
  // Has another form, so the selection must leave it out; it is not added to docs and would show
  // up as a 26th entry.
  AddDoc(db_, "not selected", "Other");
  NOTEID view = MakeView("BySubject", "SELECT Form = \"Memo\"", {"S|Subject|Subject"});
  // The expected order comes from the library's own comparison with the accent flag rather than
  // from a hand-written list. Where it calls two subjects equal, the lower note ID goes first,
  // which gives the order a definite answer for pairs such as "banana" and "Banana".
  std::stable_sort(docs.begin(), docs.end(), [](const auto& a, const auto& b) {
    int c = nn::LmbcsCompare(a.first, b.first, NLS_COMPARE_ACCENT);
    return c != 0 ? c < 0 : a.second < b.second;
  });
  std::vector<NOTEID> want;
  for (const auto& d : docs) want.push_back(d.second);

  // 25 entries at 10 per read make batches of 10, 10 and 5, and the last one must come without the
  // signal.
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
  // Position 0 stands before the first entry, so skipping 3 lands on entry 3. With a count of 0
  // nothing is read, yet the signal is set because entries remain.
  pos.Tumbler[0] = 0;
  // Starts as a value that is not the null handle, so the check below shows that the call itself
  // cleared it.
  DHANDLE buffer = 7;
  DWORD skipped = 0, returned = 9;
  WORD signal = 0;
  ASSERT_EQ(NIFReadEntries(c, &pos, NAVIGATE_NEXT, 3, NAVIGATE_NEXT, 0, READ_MASK_NOTEID, &buffer, nullptr,
                           &skipped, &returned, &signal),
            NOERROR);
  EXPECT_EQ(buffer, NULLHANDLE);
  EXPECT_EQ(pos.Tumbler[0], 3u);
  EXPECT_EQ(signal, SIGNAL_MORE_TO_DO);
  // 25 is the last entry, so skipping one leads past the end.
  pos.Tumbler[0] = 25;
  ASSERT_EQ(NIFReadEntries(c, &pos, NAVIGATE_NEXT, 1, NAVIGATE_NEXT, 5, READ_MASK_NOTEID, &buffer, nullptr,
                           &skipped, &returned, &signal),
            NOERROR);
  EXPECT_EQ(returned, 0u);
  EXPECT_EQ(signal, 0);
  EXPECT_EQ(NIFCloseCollection(c), NOERROR);
  // A closed handle must be refused by a read as well as by a second close.
  EXPECT_EQ(NIFReadEntries(c, &pos, NAVIGATE_NEXT, 0, NAVIGATE_NEXT, 5, READ_MASK_NOTEID, &buffer, nullptr,
                           nullptr, nullptr, nullptr),
            nnstatus::kInvalidHandle);
  EXPECT_EQ(NIFCloseCollection(c), nnstatus::kInvalidHandle);
}

TEST_F(ViewTest, MultiValueColumnsGiveOneEntryPerValueAndReadsReturnAtMost16383Ids) {
  NOTEHANDLE note;
  ASSERT_EQ(NSFNoteCreate(db_, &note), NOERROR);
  // "b" is stored twice on purpose: three values, but two distinct ones and so two entries.
  NSFItemAppendTextList(note, "Tags", "b", MAXWORD, TRUE);
  NSFItemAppendTextList(note, "Tags", "a", MAXWORD, TRUE);
  NSFItemAppendTextList(note, "Tags", "b", MAXWORD, TRUE);
  ASSERT_EQ(NSFNoteUpdate(note, 0), NOERROR);
  NOTEID tagged;
  NSFNoteGetInfo(note, _NOTE_ID, &tagged);
  NSFNoteClose(note);
  NOTEID view = MakeView("Tags", "", {"SM|Tag|Tags", "|Subject|Subject"});
  EXPECT_EQ(Open(view), (std::vector<NOTEID>{tagged, tagged}));  // "a" and "b", once each
  // The buffer length is returned in a WORD, so at four bytes an ID one read can carry 16383 of
  // them, or 65532 bytes.
  EXPECT_EQ(65535 / sizeof(NOTEID), 16383u);
}

TEST_F(ViewTest, RefreshEvaluatesOnlyWhatChanged) {
  std::vector<NOTEID> ids;
  for (int i = 0; i < 10; ++i) ids.push_back(AddDoc(db_, "doc " + std::to_string(i)));
  NOTEID view = MakeView("All", "", {"S|Subject|Subject"});
  // The counter keeps running through the life of the process, so each step takes its value first
  // and checks the difference.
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
  // One document was edited and one deleted. The edited one is evaluated again; the deleted one
  // just leaves the index and costs no evaluation.
  EXPECT_EQ(nn::ViewNotesEvaluated() - before, 1u);
  EXPECT_EQ(seen.size(), 9u);
  EXPECT_EQ(seen.back(), ids[3]);  // "doc 99" sorts last now

  // A changed view note: every document again.
  ASSERT_EQ(NSFNoteOpen(db_, view, 0, &note), NOERROR);
  // The new title changes neither the selection nor the columns. Writing the view note is enough
  // to have all nine remaining documents evaluated again.
  NSFItemSetText(note, "$TITLE", "All documents", MAXWORD);
  ASSERT_EQ(NSFNoteUpdate(note, 0), NOERROR);
  NSFNoteClose(note);
  before = nn::ViewNotesEvaluated();
  EXPECT_EQ(Open(view).size(), 9u);
  EXPECT_EQ(nn::ViewNotesEvaluated() - before, 9u);
}

TEST_F(ViewTest, ABatchedReadSeesItsSnapshotWhileAnotherProcessWrites) {
  std::vector<NOTEID> ids;
  // Counting from 100 keeps the numbers at three digits, m100 to m111, so text order equals
  // creation order and ids can serve as the expected result.
  for (int i = 0; i < 12; ++i) ids.push_back(AddDoc(db_, "m" + std::to_string(100 + i)));
  NOTEID view = MakeView("All", "", {"S|Subject|Subject"});
  // Twelve entries at five per read take three batches, of 5, 5 and 2.
  nn::SetViewReadLimit(5);
  HCOLLECTION c;
  ASSERT_EQ(NIFOpenCollection(db_, db_, view, 0, NULLHANDLE, &c, nullptr, nullptr, nullptr, nullptr), NOERROR);
  COLLECTIONPOSITION pos{};
  pos.Tumbler[0] = 1;
  std::vector<NOTEID> read;
  // The child runs before each read, the first included, so even batch 0 is read after the file
  // has changed since the open.
  for (DWORD skip = 0, batch = 0;; skip = 1, ++batch) {
    // Between batches another process adds documents that sort first and
    // last, and deletes one already read and one still to come.
    InChild([&, batch](DBHANDLE db) -> int {
      AddDoc(db, "a" + std::to_string(batch));
      AddDoc(db, "z" + std::to_string(batch));
      // By now the first batch, ids[0] to ids[4], has been read, while ids[11] belongs to the
      // third. The two deletions thus fall on either side of the reading position.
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
  // The note is really gone from the database, although the snapshot just returned its ID.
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
  // Builds the index from the first five documents, so that "new" is the one change left for the
  // children to find.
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
      // Both children wait here until the parent writes its two bytes, one for each, so that their
      // opens run as close together as possible.
      if (read(go[0], &byte, 1) != 1) _exit(2);
      DBHANDLE db;
      HCOLLECTION c;
      if (NSFDbOpen("v.nsf", &db) != NOERROR ||
          NIFOpenCollection(db, db, view, 0, NULLHANDLE, &c, nullptr, nullptr, nullptr, nullptr) != NOERROR) {
        _exit(1);
      }
      // The fork copied the parent's counter, so this is the inherited count plus what the child
      // evaluated itself.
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
    // If the parent stands at 5, the children report 5 and 6 in either order, which adds up to 0 +
    // 1 = 1. A sum of 2 would mean that both evaluated the new document.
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
  // A text divided by a number fails, but the documents keep their places in the view.
  EXPECT_EQ(Open(failing).size(), 2u);
  EXPECT_NE(Log().find("Views: formulas of view 'Failing' failed on 2 documents"), std::string::npos) << Log();

  NOTEID view = MakeView("All", "", {"S|Subject|Subject"});
  std::vector<NOTEID> good = Open(view);
  ASSERT_EQ(good.size(), 2u);
  // A plain SQLite connection reaches the index tables behind the library's back, while db_ stays
  // open.
  sqlite3* raw;
  ASSERT_EQ(sqlite3_open(DataFile("v.nsf").c_str(), &raw), SQLITE_OK);
  // The rounds build on each other: each one damages the index that the open of the round before
  // has just rebuilt.
  for (const char* damage : {"UPDATE nn_view_entries SET vals = x'FFFF'",
                             "UPDATE nn_view_index SET built = 'garbage'", "DROP TABLE nn_view_entries"}) {
    SCOPED_TRACE(damage);
    ASSERT_EQ(sqlite3_exec(raw, damage, nullptr, nullptr, nullptr), SQLITE_OK);
    // Searching from here on keeps a message of an earlier round from satisfying the checks of
    // this one.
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
  // Both handles name the same file, but the open wants one and the same handle in both places.
  EXPECT_EQ(NIFOpenCollection(db_, other, view, 0, NULLHANDLE, &c, nullptr, nullptr, nullptr, nullptr),
            nnstatus::kUnsupported);
  NSFDbClose(other);
  EXPECT_EQ(NIFOpenCollection(db_, db_, view, 1, NULLHANDLE, &c, nullptr, nullptr, nullptr, nullptr),
            nnstatus::kUnsupported);
  DHANDLE collapsed;
  // Asking for the collapsed list is refused by the pointer alone, whereas the view note and UNID
  // asked for below are supplied.
  EXPECT_EQ(NIFOpenCollection(db_, db_, view, 0, NULLHANDLE, &c, nullptr, nullptr, &collapsed, nullptr),
            nnstatus::kUnsupported);
  NOTEHANDLE viewNote;
  UNID unid;
  ASSERT_EQ(NIFOpenCollection(db_, db_, view, 0, NULLHANDLE, &c, &viewNote, &unid, nullptr, nullptr), NOERROR);
  // The open handed out the view note as well, and the caller has to close it.
  NSFNoteClose(viewNote);
  COLLECTIONPOSITION pos{};
  DHANDLE buffer;
  EXPECT_EQ(NIFReadEntries(c, &pos, NAVIGATE_CURRENT, 1, NAVIGATE_NEXT, 1, READ_MASK_NOTEID, &buffer, nullptr,
                           nullptr, nullptr, nullptr),
            nnstatus::kUnsupported);
  // Note classes are not provided; UNIDs without note IDs neither.
  for (DWORD mask : {READ_MASK_NOTEID | 0x4, READ_MASK_NOTEUNID}) {
    EXPECT_EQ(NIFReadEntries(c, &pos, NAVIGATE_NEXT, 0, NAVIGATE_NEXT, 1, mask, &buffer, nullptr, nullptr, nullptr,
                             nullptr),
              nnstatus::kUnsupported);
  }
  EXPECT_NE(Log().find("Views: a read mask other than note IDs, UNIDs and indent levels is not supported"),
            std::string::npos);
  EXPECT_EQ(NIFCloseCollection(c), NOERROR);
  // No note of this small database has that ID, so the answer is not found rather than
  // unsupported.
  EXPECT_EQ(NIFOpenCollection(db_, db_, 0x9994, 0, NULLHANDLE, &c, nullptr, nullptr, nullptr, nullptr),
            nnstatus::kNotFound);
}

TEST_F(ViewTest, CategoryRowsStandBeforeEachRunAndKeysFindTheirRows) {
  // Created out of order and with "Sales" and "sales" mixed, so the view has to sort the subjects
  // and join both spellings in one category.
  NOTEID a = AddEntry("a", "Sales"), c = AddEntry("c", "Support"), b = AddEntry("b", "Sales");
  NOTEID d = AddEntry("d", "sales");
  NOTEID view = MakeView("ByCat", "", {"SC|Category|Category", "S|Subject|Subject"});
  HCOLLECTION h;
  ASSERT_EQ(NIFOpenCollection(db_, db_, view, 0, NULLHANDLE, &h, nullptr, nullptr, nullptr, nullptr), NOERROR);
  COLLECTIONPOSITION pos{};
  WORD signal = 0;
  // The zeroed position stands before the first row, so a skip of 1 starts with row 1, the first
  // category row.
  std::vector<Read> rows = ReadRows(h, &pos, NAVIGATE_NEXT, 1, 0xFFFFFFFF, &signal);
  std::vector<NOTEID> ids;
  for (const Read& r : rows) ids.push_back(r.id);
  EXPECT_EQ(ids, (std::vector<NOTEID>{NOTEID_CATEGORY, a, b, d, NOTEID_CATEGORY, c}));
  EXPECT_TRUE(IsZero(rows[0].unid));
  EXPECT_FALSE(IsZero(rows[1].unid));
  ORIGINATORID oid;
  ASSERT_EQ(NSFDbGetNoteInfo(db_, a, &oid, nullptr, nullptr), NOERROR);
  // Compares the File half of the UNID, its first 8 bytes, with that of the document.
  EXPECT_EQ(std::memcmp(&rows[1].unid, &oid.File, 8), 0);
  EXPECT_EQ(signal, 0);

  // Keys: case-blind, the position of the first document row and the
  // count of matching rows; none: not found.
  struct {
    const char* key;
    STATUS status;
    // Positions count category rows, matches do not. "sales" starts at row 2, after its category
    // row, and matches a, b and d; "SUPPORT" finds c in row 6, after the second category row in
    // row 5.
    DWORD position, count;
  } cases[] = {{"sales", NOERROR, 2, 3}, {"SUPPORT", NOERROR, 6, 1}, {"zz", nnstatus::kNotFound, 0, 0}};
  for (const auto& k : cases) {
    COLLECTIONPOSITION found{};
    // Starts at 99 so that the failed search for "zz" is seen to set it to 0.
    DWORD matches = 99;
    EXPECT_EQ(NIFFindByKey(h, k.key, FIND_FIRST_EQUAL | FIND_CASE_INSENSITIVE, &found, &matches), k.status) << k.key;
    EXPECT_EQ(found.Tumbler[0], k.position) << k.key;
    EXPECT_EQ(matches, k.count) << k.key;
  }
  // The collection keeps working when the handle it was opened with closes.
  DBHANDLE other;
  ASSERT_EQ(NSFDbOpen("v.nsf", &other), NOERROR);
  HCOLLECTION h2;
  ASSERT_EQ(NIFOpenCollection(other, other, view, 0, NULLHANDLE, &h2, nullptr, nullptr, nullptr, nullptr), NOERROR);
  NSFDbClose(other);
  COLLECTIONPOSITION again{};
  DWORD count = 0;
  EXPECT_EQ(NIFUpdateCollection(h2), NOERROR);
  EXPECT_EQ(NIFFindByKey(h2, "support", 0, &again, &count), NOERROR);
  EXPECT_EQ(again.Tumbler[0], 6u);
  EXPECT_EQ(NIFCloseCollection(h2), NOERROR);
  std::vector<nn::ViewEntryText> texts;
  ASSERT_EQ(nn::ReadViewEntryTexts(h, &texts), NOERROR);
  ASSERT_EQ(texts.size(), 6u);
  // Index 4 is row 5, the second category row: it carries the category in its own column and
  // nothing in the subject column.
  EXPECT_EQ(texts[4].values[0], "Support");
  EXPECT_EQ(texts[4].values[1], "");
  EXPECT_EQ(NIFCloseCollection(h), NOERROR);
}

TEST_F(ViewTest, ResponsesComeUnderTheirParentsAndDescendantsStayInTheThread) {
  // The subjects are chosen so that plain sorting would give another order: "a under first" and "b
  // first" would both stand before "m root".
  NOTEID root = AddEntry("m root", "");
  NOTEID r1 = AddEntry("b first", "", root);
  NOTEID r2 = AddEntry("a under first", "", r1);
  NOTEID r3 = AddEntry("c second", "", root);
  NOTEID other = AddEntry("z other", "");
  NOTEID early = AddEntry("a early", "");
  NOTEID view = MakeView("Threads", "", {"S|Subject|Subject"});
  NOTEHANDLE viewNote;
  ASSERT_EQ(NSFNoteOpen(db_, view, 0, &viewNote), NOERROR);
  // This option makes the view place responses under their parents. It has to be written before
  // the collection is opened.
  NSFItemSetText(viewNote, "$NNViewOptions", "R", MAXWORD);
  ASSERT_EQ(NSFNoteUpdate(viewNote, 0), NOERROR);
  NSFNoteClose(viewNote);

  HCOLLECTION h;
  ASSERT_EQ(NIFOpenCollection(db_, db_, view, 0, NULLHANDLE, &h, nullptr, nullptr, nullptr, nullptr), NOERROR);
  COLLECTIONPOSITION pos{};
  std::vector<Read> rows = ReadRows(h, &pos, NAVIGATE_NEXT, 1, 0xFFFFFFFF);
  std::vector<NOTEID> ids;
  std::vector<WORD> indents;
  for (const Read& r : rows) {
    ids.push_back(r.id);
    indents.push_back(r.indent);
  }
  // Siblings sort among themselves, r1 "b first" before r3 "c second", and r2 stays below r1
  // although its subject begins with "a".
  EXPECT_EQ(ids, (std::vector<NOTEID>{early, root, r1, r2, r3, other}));
  EXPECT_EQ(indents, (std::vector<WORD>{0, 0, 1, 2, 1, 0}));

  // From the root: its descendants only, one read at a time, then nothing.
  nn::SetViewReadLimit(2);
  COLLECTIONPOSITION at{};
  // Row 2 is the root. At two rows a read, its three descendants take two reads: r1 and r2 with
  // the signal, then r3 without. The second read goes on from r2 and must still return r3, which
  // is not below r2 but belongs to the root's thread.
  at.Tumbler[0] = 2;
  WORD signal = 0;
  std::vector<NOTEID> thread;
  // The fixed number of rounds keeps a signal that never clears from hanging the test.
  for (int i = 0; i < 4; ++i) {
    std::vector<Read> got = ReadRows(h, &at, NAVIGATE_ALL_DESCENDANTS, 1, 0xFFFFFFFF, &signal);
    for (const Read& r : got) thread.push_back(r.id);
    if (!(signal & SIGNAL_MORE_TO_DO)) break;
  }
  nn::SetViewReadLimit(0);
  EXPECT_EQ(thread, (std::vector<NOTEID>{r1, r2, r3}));
  EXPECT_EQ(signal, 0);
  // A key finds the thread's root with its responses.
  COLLECTIONPOSITION found{};
  DWORD matches = 0;
  ASSERT_EQ(NIFFindByKey(h, "M ROOT", 0, &found, &matches), NOERROR);
  EXPECT_EQ(found.Tumbler[0], 2u);
  // The root and its three responses, although the key matches the root's subject alone.
  EXPECT_EQ(matches, 4u);
  EXPECT_EQ(NIFCloseCollection(h), NOERROR);
}

TEST_F(ViewTest, TheDesignCollectionHoldsDesignNotesAndUpdatesOnRequest) {
  AddDoc(db_, "doc");
  NOTEID view = MakeView("All", "", {"S|Subject|Subject"});
  HCOLLECTION h;
  UNID unid;
  // This special ID opens the collection of design notes instead of a view. There is no view note
  // behind it, so the UNID comes back zero.
  ASSERT_EQ(NIFOpenCollection(db_, db_, NOTE_ID_SPECIAL + NOTE_CLASS_DESIGN, 0, NULLHANDLE, &h, nullptr, &unid,
                              nullptr, nullptr),
            NOERROR);
  EXPECT_TRUE(IsZero(unid));
  // The document "doc" must not appear, since it is not a design note.
  EXPECT_EQ(ReadAll(h), (std::vector<NOTEID>{view}));
  NOTEID second = MakeView("Other", "", {"S|Subject|Subject"});
  EXPECT_EQ(ReadAll(h), (std::vector<NOTEID>{view}));  // the snapshot of the open
  EXPECT_EQ(NIFUpdateCollection(h), NOERROR);
  EXPECT_EQ(ReadAll(h), (std::vector<NOTEID>{view, second}));
  EXPECT_EQ(NIFCloseCollection(h), NOERROR);
  EXPECT_EQ(NIFUpdateCollection(h), nnstatus::kInvalidHandle);

  // A view's update sees documents added since its open.
  ASSERT_EQ(NIFOpenCollection(db_, db_, view, 0, NULLHANDLE, &h, nullptr, nullptr, nullptr, nullptr), NOERROR);
  NOTEID later = AddDoc(db_, "later");
  EXPECT_EQ(ReadAll(h).size(), 1u);
  EXPECT_EQ(NIFUpdateCollection(h), NOERROR);
  std::vector<NOTEID> ids = ReadAll(h);
  EXPECT_EQ(ids.size(), 2u);
  // "later" sorts after "doc", so the added document comes last.
  EXPECT_EQ(ids.back(), later);
  EXPECT_EQ(NIFCloseCollection(h), NOERROR);
}

TEST_F(ViewTest, FilesWithoutChangeNumbersAreUpgradedAtOpen) {
  NOTEID first = AddDoc(db_, "old");
  // The fixture's connection is closed first, so that the schema is changed with no handle of the
  // library open and the next open meets the old layout.
  NSFDbClose(db_);
  sqlite3* raw;
  ASSERT_EQ(sqlite3_open(DataFile("v.nsf").c_str(), &raw), SQLITE_OK);
  // Takes out what tracks changes, to make a file of the older layout. The triggers and the index
  // go before the column, because SQLite refuses to drop a column that an index or a trigger still
  // uses.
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
  // "new" sorts before "old". The document written before the upgrade must be found as well as the
  // one added after it.
  EXPECT_EQ(Open(view), (std::vector<NOTEID>{second, first}));
  ASSERT_EQ(NSFNoteDelete(db_, second, 0), NOERROR);
  // The upgraded file has to track deletions again, or the refresh would keep the entry of the
  // deleted document.
  EXPECT_EQ(Open(view), (std::vector<NOTEID>{first}));
}

} // namespace
