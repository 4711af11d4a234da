// The journal pass over the router's copies in the journaling database,
// with the real journal memo: which copies get a memo and which are
// deleted, the waits of a pass, and the copies that fail on the way
// (a delete, an open, the mail box).
#include "addin_fixture.h"

#include "LSXLsiSession.h"
#include "addin/deferred_journals.h"
#include "processor/journal_note.h"
#include "processor/processor_seams.h"
#include "support/md5_hex.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <utility>

namespace {

using addintest::AddInTest;
using addintest::MakeMailFile;
using addintest::Memo;
using Texts = std::vector<std::pair<std::string, std::string>>;

constexpr const char* kJournalDb = "mailjrn.nsf";

// A router copy: a memo with the given items.
Memo Copy(int n, Texts texts) {
  Memo m{"Copy " + std::to_string(n)};
  m.texts = std::move(texts);
  return m;
}

class DeferredJournalTest : public AddInTest {
 protected:
  void SetUp() override {
    AddInTest::SetUp();
    SetIni("ZELKJournalingRecipient", "journal@acme.example");
    SetIni("ZELKJournalingDB", kJournalDb);
    session_ = std::make_unique<LSXLsiSession>();
  }
  void TearDown() override {
    NurvoZKDeallocate(&job_);
    job_.Session = nullptr;
    session_.reset();
    AddInTest::TearDown();
  }
  void MakeJournalDb(const std::vector<Memo>& copies) { MakeMailFile(DataDir(), kJournalDb, copies); }
  // The job of a journal pass, with the journaling mode given.
  ZelkJobContext* JournalJob(WORD journalingMode = 2) {
    ZelkJobContext* job = Job(kJobModeJournal, kScopeNone);
    settings().JournalingMode = journalingMode;
    job->Session = session_.get();
    return job;
  }
  STATUS Pass(ZelkJobContext* job) { return ProcessDatabase(job, kJournalDb, nullptr); }
  // The delays asked for since the count given.
  static std::vector<DWORD> DelaysSince(std::size_t before) {
    std::vector<DWORD> all = nn::IdleDelays();
    return std::vector<DWORD>(all.begin() + static_cast<std::ptrdiff_t>(std::min(before, all.size())), all.end());
  }

  static UNID Unid(int n) {
    UNID unid{};
    TextToUnid(addintest::MemoUnid(n).c_str(), &unid);
    return unid;
  }
  // Whether copy n is still in the journaling database; its
  // $ZELKJournalStatus into *status when it is.
  bool CopyThere(int n, std::string* status = nullptr) {
    DBHANDLE db = NULLHANDLE;
    EXPECT_EQ(NSFDbOpen(kJournalDb, &db), NOERROR);
    const UNID unid = Unid(n);
    NOTEHANDLE note = NULLHANDLE;
    const bool there = NSFNoteOpenByUNID(db, &unid, 0, &note) == NOERROR;
    if (there) {
      char text[32] = "";
      NSFItemGetText(note, kZelkJournalStatusItem, text, sizeof text);
      if (status != nullptr) *status = text;
      NSFNoteClose(note);
    }
    NSFDbClose(db);
    return there;
  }
  NOTEID CopyId(int n) {
    DBHANDLE db = NULLHANDLE;
    EXPECT_EQ(NSFDbOpen(kJournalDb, &db), NOERROR);
    const UNID unid = Unid(n);
    NOTEID id = 0;
    EXPECT_EQ(NSFDbGetNoteInfoByUNID(db, &unid, &id, nullptr, nullptr, nullptr), NOERROR);
    NSFDbClose(db);
    return id;
  }
  // Whether mail.box holds the finished memo of copy n.
  bool MemoThere(int n) {
    DBHANDLE box = NULLHANDLE;
    if (NSFDbOpen("mail.box", &box) != NOERROR) return false;
    const UNID memoUnid = JournalMemoUnid(Unid(n));
    NOTEHANDLE memo = NULLHANDLE;
    bool finished = false;
    if (NSFNoteOpenByUNID(box, &memoUnid, 0, &memo) == NOERROR) {
      finished = IsFinishedJournalMemo(memo);
      NSFNoteClose(memo);
    }
    NSFDbClose(box);
    return finished;
  }
  DWORD Documents(const char* path) {
    DBHANDLE db = NULLHANDLE;
    if (NSFDbOpen(path, &db) != NOERROR) return 0;
    DHANDLE table = NULLHANDLE;
    EXPECT_EQ(NSFDbGetModifiedNoteTable(db, NOTE_CLASS_DOCUMENT, nullptr, nullptr, &table), NOERROR);
    const DWORD n = IDEntries(table);
    IDDestroyTable(table);
    NSFDbClose(db);
    return n;
  }
  std::size_t JournaledLines(int n) const {
    return LinesStarting("Plenthorn JrnProc: Journaled email " + addintest::MemoUnid(n)).size();
  }

  std::unique_ptr<LSXLsiSession> session_;
};

// Each kind of copy in one journaling database, one pass: which get a memo,
// which are deleted, which stay, and what is counted as seen.
TEST_F(DeferredJournalTest, CopiesByTheirMarks) {
  SetIni("ZELKJournalDebug", "1");  // the rendering reads the level again
  HookDebugLevel.store(1);
  struct Case {
    const char* name;
    Texts texts;
    bool memo;
    bool stays;
    bool seen;                 // counted among the documents seen
    const char* reportMarker;  // the line of a deleted journal report
    bool leftover = false;     // marked done by an earlier pass: deleted, no memo
  };
  const std::vector<Case> cases = {
      {"plain", {{"$JournalResponsibility", "3"}}, true, false, true, nullptr},
      {"pending", {{"$JournalResponsibility", "3"}, {"$ZELKJournalStatus", "pending"}}, true, false, true, nullptr},
      {"done in capitals", {{"$JournalResponsibility", "3"}, {"$ZELKJournalStatus", "DONE"}}, false, false, true,
       nullptr, true},
      {"done with a blank", {{"$JournalResponsibility", "3"}, {"$ZELKJournalStatus", "done "}}, true, false, true,
       nullptr},
      {"trailing blank", {{"$JournalResponsibility", "3 "}}, false, true, false, nullptr},
      {"leading zero", {{"$JournalResponsibility", "03"}}, false, true, false, nullptr},
      {"no responsibility", {}, false, true, false, nullptr},
      {"journal report", {{"$JournalResponsibility", "3"}, {"MS-Journal-Report", ""}}, false, false, false,
       "MS-Journal-Report"},
      {"intended recipient", {{"$JournalResponsibility", "3"}, {"IntendedRecipient", "bob@example.com"}}, false,
       false, false, "IntendedRecipient"},
      {"override", {{"$JournalResponsibility", "3"}, {"$ZELKOverride", "1"}}, true, false, true, nullptr},
  };
  std::vector<Memo> copies;
  for (std::size_t i = 0; i < cases.size(); ++i) copies.push_back(Copy(static_cast<int>(i + 1), cases[i].texts));
  MakeJournalDb(copies);
  ZelkJobContext* job = JournalJob();
  const std::size_t delaysBefore = nn::IdleDelays().size();
  ASSERT_EQ(Pass(job), NOERROR) << Log();

  DWORD memos = 0;
  DWORD seen = 0;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const int n = static_cast<int>(i + 1);
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MemoThere(n), c.memo) << Log();
    EXPECT_EQ(CopyThere(n), c.stays);
    EXPECT_EQ(JournaledLines(n), c.memo ? 1u : 0u);
    if (c.memo) {
      ++memos;
      EXPECT_TRUE(Logged("Plenthorn JrnProc: Journaled email " + addintest::MemoUnid(n) + " 'Copy " +
                         std::to_string(n) + "'"));
    }
    if (c.seen) ++seen;
    EXPECT_EQ(LinesStarting("Plenthorn JrnProc: Deleted journaled stub " + addintest::MemoUnid(n) +
                            " left by an earlier pass").size(),
              c.leftover ? 1u : 0u);
    if (c.reportMarker != nullptr) {
      EXPECT_TRUE(Logged("Plenthorn JrnProc: Deleted journal report " + addintest::MemoUnid(n) + " (" +
                         c.reportMarker + "); no memo"));
    }
  }
  EXPECT_EQ(Documents("mail.box"), memos);
  EXPECT_EQ(job->Counters[kCounterDocuments], seen);
  EXPECT_EQ(job->JobMode, kJobModeJournal);
  EXPECT_EQ(job->SourceNote, NULLHANDLE);
  EXPECT_TRUE(DelaysSince(delaysBefore).empty()) << "copies were processed: no extra wait";

  // The next pass finds only the copies that stay, and journals nothing.
  ASSERT_EQ(Pass(job), NOERROR);
  EXPECT_EQ(Documents("mail.box"), memos);
  EXPECT_EQ(job->Counters[kCounterDocuments], 0u);
  EXPECT_EQ(DelaysSince(delaysBefore), (std::vector<DWORD>{1000}));
}

// A pass that processed nothing waits for the time JournalingMode selects;
// an empty database neither waits nor opens a mail box; a mail box that
// does not open gives its line and a wait of 2 s.
TEST_F(DeferredJournalTest, WaitsOfAPass) {
  struct Case {
    const char* name;
    int copies;           // without "3"; -1: the journaling database is empty
    WORD mode;
    bool mailBoxIsAFile;
    std::vector<DWORD> delays;
  };
  const Case cases[] = {
      {"empty", -1, 1, false, {}},
      {"mode 1", 10, 1, false, {15000}},
      {"mode 0", 10, 0, false, {60000}},
      {"mode 2", 10, 2, false, {1000}},
      {"mode 7", 10, 7, false, {1000}},
      {"mail box is a file", 10, 1, true, {2000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove((DataDir() + "/" + kJournalDb).c_str());
    std::remove((DataDir() + "/mail.box").c_str());
    if (c.copies < 0) {
      ASSERT_EQ(NSFDbCreate(kJournalDb, DBCLASS_NOTEFILE, FALSE), NOERROR);
    } else {
      MakeJournalDb(addintest::PlainMemos(c.copies));
    }
    if (c.mailBoxIsAFile) nntest::WriteTextFile(DataDir() + "/mail.box", "not a database\n");
    ZelkJobContext* job = JournalJob(c.mode);
    const std::size_t before = nn::IdleDelays().size();
    const STATUS s = Pass(job);
    EXPECT_EQ(DelaysSince(before), c.delays);
    if (c.mailBoxIsAFile) {
      EXPECT_NE(s, NOERROR);
    } else {
      EXPECT_EQ(s, NOERROR);
      EXPECT_EQ(std::filesystem::exists(DataDir() + "/mail.box"), c.copies > 0)
          << "the mail box is opened only for copies";
    }
    EXPECT_EQ(Documents(kJournalDb), static_cast<DWORD>(std::max(c.copies, 0)));
  }
  EXPECT_EQ(LinesStarting("ZKJrnProc: Attempt to open system mail.box for journal processing failed").size(), 1u);
}

// A memo that is not written is never called journaled: its copy stays.
// A message that cannot be rendered is passed over (the next copies get
// their memos); memory that ran out stops the pass and the task, since
// the next copies would fail alike.
TEST_F(DeferredJournalTest, AMemoNotWrittenIsNotCalledJournaledAndMemoryStopsThePass) {
  SetIni("ZELKJournalDebug", "1");
  HookDebugLevel.store(1);
  // The writer's status, or (thrown) a std::bad_alloc out of the writer.
  for (const auto& [failure, thrown] : {std::pair{nnstatus::kGeneralFailure, false},
                                        std::pair{nnstatus::kNoMemory, false}, std::pair{nnstatus::kNoMemory, true}}) {
    SCOPED_TRACE(std::to_string(failure) + (thrown ? " thrown" : ""));
    std::remove((DataDir() + "/" + kJournalDb).c_str());
    std::remove((DataDir() + "/mail.box").c_str());
    nn::StartLogCapture();
    MakeJournalDb({Copy(1, {{"$JournalResponsibility", "3"}}), Copy(2, {{"$JournalResponsibility", "3"}}),
                   Copy(3, {{"$JournalResponsibility", "3"}})});
    // The writer fails on the second copy's message.
    SetWriterCallObserver([failure, thrown](WriterCall& call) {
      char subject[32] = "";
      if (!call.Before && NSFItemGetText(call.Note, "Subject", subject, sizeof subject) != 0 &&
          std::string(subject) == "Copy 2") {
        if (thrown) throw std::bad_alloc();
        call.Result = failure;
      }
    });
    ZelkJobContext* job = JournalJob();
    job->StopCode = 0;
    EXPECT_EQ(Pass(job), NOERROR) << Log();
    SetWriterCallObserver({});
    const bool memory = failure == nnstatus::kNoMemory;
    EXPECT_TRUE(MemoThere(1));
    EXPECT_FALSE(MemoThere(2));
    EXPECT_TRUE(CopyThere(2)) << "the copy without its memo stays";
    EXPECT_EQ(JournaledLines(2), 0u) << Log();
    EXPECT_EQ(MemoThere(3), !memory) << Log();
    EXPECT_EQ(job->StopCode, memory ? kStopRenderingFailed : 0);
    EXPECT_EQ(LinesStarting("Plenthorn JrnProc: Memory ran out while journaling email " + addintest::MemoUnid(2))
                  .size(),
              memory ? 1u : 0u)
        << Log();
  }
}

// The task without arguments: the pass's wait, then the loop's own.
TEST_F(DeferredJournalTest, TheTaskWaitsAfterAPassThatProcessedNothing) {
  MakeJournalDb(addintest::PlainMemos(10));
  SetIni("ZELKJournalingMode", "1");
  // Stops at the task's second idle delay, counted from its first.
  const std::size_t before = nn::IdleDelays().size();
  DWORD first = 0;
  EXPECT_EQ(RunTaskWithHook({}, [&first](DWORD count) {
    if (first == 0) first = count;
    if (count == first + 1) nn::RequestTaskStop();
  }), NOERROR);
  EXPECT_EQ(DelaysSince(before), (std::vector<DWORD>{15000, 1000}));
  EXPECT_EQ(LastLine(), "ZKJrnProc: Shutdown");
}

// A copy whose delete fails keeps its mark and gets no second memo; a later
// pass deletes it (a failure there is said once), and no copy stays.
TEST_F(DeferredJournalTest, AFailedDeleteLeavesTheCopyMarkedDoneForTheNextPass) {
  MakeJournalDb({Copy(1, {{"$JournalResponsibility", "3"}})});
  ZelkJobContext* job = JournalJob();
  nn::FailNextNoteDeletes(3);
  ASSERT_EQ(Pass(job), NOERROR);
  EXPECT_TRUE(MemoThere(1)) << Log();
  std::string status;
  ASSERT_TRUE(CopyThere(1, &status));
  EXPECT_EQ(status, "done");
  EXPECT_EQ(LinesStarting("Plenthorn JrnProc: Failed to delete journaled stub.").size(), 1u);
  for (int pass = 0; pass < 2; ++pass) ASSERT_EQ(Pass(job), NOERROR);
  EXPECT_TRUE(CopyThere(1));
  EXPECT_EQ(LinesStarting("Plenthorn JrnProc: Failed to delete journaled stub.").size(), 2u);
  ASSERT_EQ(Pass(job), NOERROR);
  EXPECT_FALSE(CopyThere(1));
  EXPECT_EQ(LinesStarting("Plenthorn JrnProc: Deleted journaled stub " + addintest::MemoUnid(1) +
                          " left by an earlier pass").size(),
            1u)
      << Log();
  EXPECT_EQ(Documents("mail.box"), 1u);
  EXPECT_EQ(JournaledLines(1), 0u) << "debug level 0: no line for a memo written";
}

// The memo of a copy has the identity the hook gives the memo of the
// copy's message: the MD5 of "ZKJournal" and the UNID's 32 digits. A memo
// the hook wrote before its message's copy reached the add-in (its own
// memo had failed once) is recognised, and no second one is written.
TEST_F(DeferredJournalTest, TheCopysMemoHasTheIdentityOfTheHooksMemo) {
  const std::string digest = nntest::Md5Hex("ZKJournal" + addintest::MemoUnid(1));
  BYTE bytes[16] = {};
  for (int i = 0; i < 16; ++i) bytes[i] = static_cast<BYTE>(std::stoi(digest.substr(2 * i, 2), nullptr, 16));
  UNID expected{};
  std::memcpy(&expected, bytes, sizeof expected);
  const UNID memo = JournalMemoUnid(Unid(1));
  EXPECT_EQ(std::memcmp(&memo, bytes, sizeof bytes), 0) << "the add-in's memo identity";

  // The hook's finished memo is in the mail box; the copy is completed
  // without a second memo, and deleted.
  ASSERT_EQ(NSFDbCreate("mail.box", DBCLASS_NOTEFILE, FALSE), NOERROR);
  DBHANDLE box = NULLHANDLE;
  ASSERT_EQ(NSFDbOpen("mail.box", &box), NOERROR);
  NOTEHANDLE note = NULLHANDLE;
  ASSERT_EQ(NSFNoteCreate(box, &note), NOERROR);
  ORIGINATORID oid{};
  NSFNoteGetInfo(note, _NOTE_OID, &oid);
  oid.File = expected.File;
  oid.Note = expected.Note;
  NSFNoteSetInfo(note, _NOTE_OID, &oid);
  NSFItemSetText(note, "Subject", "Copy 1", MAXWORD);
  StampJournalMemo(note);
  ASSERT_EQ(NSFNoteUpdate(note, UPDATE_FORCE), NOERROR);
  NSFNoteClose(note);
  NSFDbClose(box);

  MakeJournalDb({Copy(1, {{"$JournalResponsibility", "3"}})});
  ASSERT_EQ(Pass(JournalJob()), NOERROR);
  EXPECT_FALSE(CopyThere(1));
  EXPECT_EQ(Documents("mail.box"), 1u) << Log();
}

// A copy that does not open is passed over, logged once per task; the
// copies after it are journaled in the same pass.
TEST_F(DeferredJournalTest, ACopyThatDoesNotOpenIsPassedOver) {
  MakeJournalDb({Copy(1, {{"$JournalResponsibility", "3"}}), Copy(2, {{"$JournalResponsibility", "3"}}),
                 Copy(3, {{"$JournalResponsibility", "3"}})});
  const NOTEID second = CopyId(2);
  ZelkJobContext* job = JournalJob();
  nn::FailNoteOpen(second, nnstatus::kFileIo);
  ASSERT_EQ(Pass(job), NOERROR);
  ASSERT_EQ(Pass(job), NOERROR);
  nn::FailNoteOpen(second, NOERROR);
  EXPECT_TRUE(MemoThere(1));
  EXPECT_FALSE(MemoThere(2));
  EXPECT_TRUE(MemoThere(3));
  EXPECT_FALSE(CopyThere(1));
  EXPECT_TRUE(CopyThere(2));
  EXPECT_FALSE(CopyThere(3));
  char line[160];
  std::snprintf(line, sizeof line, "ZKJrnProc: Unable to open note 0x%x in '%s'; passed over",
                static_cast<unsigned>(second), kJournalDb);
  EXPECT_EQ(LinesStarting(line).size(), 1u) << Log();
  // Opened again, it is journaled.
  ASSERT_EQ(Pass(job), NOERROR);
  EXPECT_TRUE(MemoThere(2));
  EXPECT_FALSE(CopyThere(2));
  EXPECT_EQ(Documents("mail.box"), 3u);
}

// A memo that cannot be made leaves its copy for the next pass; the failure
// is logged at debug level 0 too, once for the task.
TEST_F(DeferredJournalTest, AMemoThatFailsIsLoggedOnceAndTriedAgain) {
  SetIni("ZELKJournalDebug", "0");
  HookDebugLevel.store(0);
  SetIni("ZELKJournalingRecipient", "");
  MakeJournalDb({Copy(1, {{"$JournalResponsibility", "3"}})});
  ZelkJobContext* job = JournalJob();
  ASSERT_EQ(Pass(job), NOERROR);
  ASSERT_EQ(Pass(job), NOERROR);
  EXPECT_TRUE(CopyThere(1));
  EXPECT_EQ(Documents("mail.box"), 0u);
  // Logged once as not written, never as journaled.
  EXPECT_EQ(LinesStarting("Plenthorn JrnProc: Journal not written for email " + addintest::MemoUnid(1)).size(), 1u)
      << Log();
  EXPECT_EQ(JournaledLines(1), 0u) << Log();
  SetIni("ZELKJournalingRecipient", "journal@acme.example");
  ASSERT_EQ(Pass(job), NOERROR);
  EXPECT_TRUE(MemoThere(1)) << Log();
  EXPECT_FALSE(CopyThere(1));
}

} // namespace
