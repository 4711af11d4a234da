// The journal memo written whole: its items in order, its MIME body, and
// exactly one memo per message however often it is asked for.
#include "LSXLsiSession.h"
#include "processor/job_context.h"
#include "processor/journal_note.h"
#include "processor/tracked_memory.h"
#include "processor/zelk_settings.h"

#include "nnotes/nnotes.h"
#include "support/cd_builder.h"
#include "support/datadir.h"

#include <csignal>
#include <memory>
#include <string>
#include <vector>

namespace {

// Drives CreateJournalNote from end to end against a mail.box made afresh for each test. The
// fixture ties a session, loaded settings and a job context together; a test then calls
// MakeMessage, which stores a message, and passes box, message and job to CreateJournalNote. The
// memo's UNID is derived from the message's, so tests find the memo by recomputing that UNID, or
// compare document counts taken before and after. Failures and a kill are injected through the nn
// hooks, which have to be armed after the message has been saved.
constexpr DWORD kPlainFont = 0x0A000001;

std::vector<std::string> ItemNames(NOTEHANDLE note) {
  std::vector<std::string> names;
  BLOCKID item{};
  // A null name of length zero matches an item of whatever name, so the walk starts at the note's
  // first item.
  STATUS s = NSFItemInfo(note, nullptr, 0, &item, nullptr, nullptr, nullptr);
  while (s == NOERROR) {
    char name[256] = "";
    WORD nameLength = 0, flags = 0, type = 0;
    NSFItemQuery(note, item, name, sizeof name, &nameLength, &flags, &type);
    names.emplace_back(name, nameLength);
    BLOCKID next{};
    s = NSFItemInfoNext(note, item, nullptr, 0, &next, nullptr, nullptr, nullptr);
    // Moves on only after the call, which needs the current block as its starting point; when the
    // call fails, the loop ends before next is used.
    item = next;
  }
  return names;
}

std::string Text(NOTEHANDLE note, const char* name) {
  char buffer[4096] = "";
  WORD n = NSFItemConvertToText(note, name, buffer, sizeof buffer, ',');
  return std::string(buffer, n);
}

class JournalMemoTest : public nntest::DataDirTest {
 protected:
  // The ini entry is written before LoadZelkSettings runs. The job only borrows session_ and
  // settings_ by pointer, so both have to outlive its use.
  void SetUp() override {
    DataDirTest::SetUp();
    SetIni("ZELKJournalingRecipient", "journal@acme.example");
    ASSERT_EQ(NSFDbCreate("mail.box", DBCLASS_NOTEFILE, FALSE), NOERROR);
    ASSERT_EQ(NSFDbOpen("mail.box", &box_), NOERROR);
    session_ = std::make_unique<LSXLsiSession>();
    LoadZelkSettings(&settings_, false);
    job_.Session = session_.get();
    job_.Settings = &settings_;
  }
  void TearDown() override {
    // Deallocate the job while the session it points to still exists; after session_.reset() that
    // pointer would dangle.
    NurvoZKDeallocate(&job_);
    // The handle is still null if a test ended before MakeMessage. An open note has to be closed
    // before its database.
    if (message_ != NULLHANDLE) NSFNoteClose(message_);
    NSFDbClose(box_);
    session_.reset();
    DataDirTest::TearDown();
  }
  // A stored message with a rich-text body, left open.
  void MakeMessage(const std::string& subject) {
    ASSERT_EQ(NSFNoteCreate(box_, &message_), NOERROR);
    NSFItemSetText(message_, "Form", "Memo", MAXWORD);
    NSFItemSetText(message_, "Subject", subject.c_str(), MAXWORD);
    NSFItemSetText(message_, "From", "CN=Jane Doe/O=Acme", MAXWORD);
    NSFItemAppendTextList(message_, "SendTo", "CN=Bob Roe/O=Acme", MAXWORD, TRUE);
    NSFItemAppendTextList(message_, "CopyTo", "carol@example.com", MAXWORD, TRUE);
    NSFItemAppendTextList(message_, "Recipients", "CN=Bob Roe/O=Acme", MAXWORD, TRUE);
    const std::string v = nntest::CdBuilder().PabDef(1).Paragraph().PabRef(1).Text(kPlainFont, "Hello world").ItemValue();
    // The item type is passed as an argument, so the two bytes that ItemValue puts before the
    // records are skipped. Pointer and length have to be adjusted together.
    ASSERT_EQ(NSFItemAppend(message_, 0, "Body", MAXWORD, TYPE_COMPOSITE, v.data() + 2, static_cast<DWORD>(v.size() - 2)),
              NOERROR);
    ASSERT_EQ(NSFNoteUpdate(message_, 0), NOERROR);
  }
  // A UNID is the File and Note parts of the originator ID. The sequence fields are left out
  // because they change with each save, while the memo's identity must not.
  UNID MemoUnid() {
    ORIGINATORID oid{};
    NSFNoteGetInfo(message_, _NOTE_OID, &oid);
    return JournalMemoUnid(UNID{oid.File, oid.Note});
  }
  // No start time is given, so the table isn't limited to recent changes. The stored message
  // counts too, which is why tests compare with an earlier count and not with a fixed number. The
  // caller owns the table and destroys it after reading its size.
  DWORD Count(DBHANDLE db) {
    DHANDLE table = NULLHANDLE;
    EXPECT_EQ(NSFDbGetModifiedNoteTable(db, NOTE_CLASS_DOCUMENT, nullptr, nullptr, &table), NOERROR);
    const DWORD n = IDEntries(table);
    IDDestroyTable(table);
    return n;
  }

  DBHANDLE box_ = NULLHANDLE;
  NOTEHANDLE message_ = NULLHANDLE;
  std::unique_ptr<LSXLsiSession> session_;
  ZelkSettings settings_{};
  ZelkJobContext job_;
};

TEST_F(JournalMemoTest, TheMemoIsFinishedWithItsItemsInOrder) {
  MakeMessage("Quarterly report");
  const STATUS first = CreateJournalNote(&job_, box_, message_);
  ASSERT_EQ(first, NOERROR) << Log();
  EXPECT_EQ(job_.Counters[kCounterConverted], 1u);
  const UNID unid = MemoUnid();
  NOTEHANDLE memo = NULLHANDLE;
  ASSERT_EQ(NSFNoteOpenByUNID(box_, &unid, 0, &memo), NOERROR);
  EXPECT_TRUE(IsFinishedJournalMemo(memo));
  const std::vector<std::string> names = ItemNames(memo);
  // The heading items first, in the memo's order; the finishing items last.
  const std::vector<std::string> heading = {"Form", "Subject", "SendTo", "CopyTo", "Recipients",
                                            "IntendedRecipient", "$ZELKOverride", "From"};
  // Guards the iterator arithmetic below: with fewer than 8 + 3 = 11 names, the two slices could
  // overlap or run outside the vector.
  ASSERT_GE(names.size(), heading.size() + 3);
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + heading.size()), heading);
  EXPECT_EQ(std::vector<std::string>(names.end() - 3, names.end()),
            (std::vector<std::string>{"$ZELKJournalVersion", "MS-Journal-Report", "$JournalResponsibility"}));
  // Adds one per match. A copy left behind by the heading step would make the sum 2.
  int responsibility = 0;
  for (const std::string& n : names) responsibility += n == "$JournalResponsibility";
  EXPECT_EQ(responsibility, 1);
  EXPECT_EQ(Text(memo, "Subject"), "Quarterly report");
  // The memo is addressed to the journal, not to Bob, whom the message's own Recipients item
  // names.
  EXPECT_EQ(Text(memo, "Recipients"), "journal@acme.example");
  EXPECT_TRUE(NSFItemIsPresent(memo, "Body", MAXWORD));
  EXPECT_TRUE(NSFItemIsPresent(memo, "$FILE", MAXWORD));
  // The job is as it was before the call.
  EXPECT_EQ(job_.JobMode, 0);
  EXPECT_EQ(job_.JournalNote, NULLHANDLE);
  EXPECT_EQ(job_.OptionBuffer, nullptr);
  NSFNoteClose(memo);
}

TEST_F(JournalMemoTest, OneMemoPerMessageEvenWhenDeliveredAndAskedAgain) {
  MakeMessage("Once only");
  const STATUS first = CreateJournalNote(&job_, box_, message_);
  ASSERT_EQ(first, NOERROR) << Log();
  const DWORD afterFirst = Count(box_);
  ASSERT_EQ(CreateJournalNote(&job_, box_, message_), NOERROR);
  EXPECT_EQ(Count(box_), afterFirst);  // the second call writes nothing

  // The memo leaves the mail box (as delivery does); asked again, the same
  // memo is made under the same UNID, which delivery will not repeat.
  const UNID unid = MemoUnid();
  NOTEID memoId = 0;
  // NSFNoteDelete takes a note ID, so the memo's UNID is resolved first.
  ASSERT_EQ(NSFDbGetNoteInfoByUNID(box_, &unid, &memoId, nullptr, nullptr, nullptr), NOERROR);
  ASSERT_EQ(NSFNoteDelete(box_, memoId, 0), NOERROR);
  ASSERT_EQ(CreateJournalNote(&job_, box_, message_), NOERROR);
  EXPECT_EQ(Count(box_), afterFirst);
  EXPECT_EQ(NSFDbGetNoteInfoByUNID(box_, &unid, &memoId, nullptr, nullptr, nullptr), NOERROR);
}

TEST_F(JournalMemoTest, AFailedSaveIsReturnedAndLeavesNoMemo) {
  MakeMessage("Save fails");
  const DWORD before = Count(box_);
  // Armed after MakeMessage, whose own NSFNoteUpdate would otherwise use up the one failure.
  nn::FailNextNoteUpdates(1);
  const STATUS first = CreateJournalNote(&job_, box_, message_);
  EXPECT_EQ(first, nnstatus::kGeneralFailure);
  EXPECT_EQ(Count(box_), before);
  // The next attempt succeeds.
  EXPECT_EQ(CreateJournalNote(&job_, box_, message_), NOERROR);
  EXPECT_EQ(Count(box_), before + 1);
}

TEST_F(JournalMemoTest, AMessageThatIsNotRenderedGetsNoMemo) {
  MakeMessage("Not rendered");
  // Changed after SetUp loaded settings_, so the result expected below depends on the call seeing
  // the current ini value.
  SetIni("ZELKOutboundRendering", "0");
  const DWORD before = Count(box_);
  EXPECT_EQ(CreateJournalNote(&job_, box_, message_), nnstatus::kHookContinue);
  EXPECT_EQ(Count(box_), before);
  EXPECT_NE(Log().find("Plenthorn Journal: Journal not created: message not rendered"), std::string::npos) << Log();
}

// The process killed inside the memo's save: nothing of the memo is
// stored, and the next attempt writes exactly one.
TEST_F(JournalMemoTest, KilledInsideTheSaveLeavesNoMemoAndTheRetryWritesOne) {
  MakeMessage("Killed while saving");
  const DWORD before = Count(box_);
  // A first attempt whose save fails writes nothing.
  nn::FailNextNoteUpdates(1);
  CreateJournalNote(&job_, box_, message_);
  ASSERT_EQ(Count(box_), before);
  // The fast style forks without running the test again from its start, so the child inherits the
  // open box, the message and the job.
  GTEST_FLAG_SET(death_test_style, "fast");
  // The hook is set only in the child and dies with it, so the parent's retry isn't killed. If the
  // save never reached the hook, the child would leave through _Exit(0) and the signal check would
  // fail.
  EXPECT_EXIT(
      {
        nn::SetNoteUpdateInterruptHook([] { raise(SIGKILL); });
        CreateJournalNote(&job_, box_, message_);
        std::_Exit(0);
      },
      ::testing::KilledBySignal(SIGKILL), "");
  EXPECT_EQ(Count(box_), before);
  ASSERT_EQ(CreateJournalNote(&job_, box_, message_), NOERROR) << Log();
  ASSERT_EQ(CreateJournalNote(&job_, box_, message_), NOERROR);
  // Two calls but one more document: the first writes the memo, the second finds it.
  EXPECT_EQ(Count(box_), before + 1);
}

} // namespace
