// The Extension Manager and the mail services, in-process: handler chains,
// recursion, registration failures, mail boxes, the local transfer and the
// attachment walk.
#include "nnotes/nnotes.h"
#include "support/datadir.h"
#include "support/note_ids.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Handlers are plain function pointers with no context argument, so they share this log. An entry
// reads "who type status db note": "pass 0 0 3 4" is PassOn called with type 0, status 0 and the
// arguments 3 and 4.
std::vector<std::string> gCalls;

// Logs the call and hands back `result`, so each handler below is one line that differs in its
// answer. The two reads must match the order and type of what the tests raise, two DWORDs.
STATUS Record(const char* who, EMRECORD* r, STATUS result) {
  va_list args;
  // Reading through a copy leaves r->Ap where it was, so a later reader of the same record still
  // starts at the first argument.
  va_copy(args, r->Ap);
  DWORD db = va_arg(args, DWORD);
  DWORD note = va_arg(args, DWORD);
  va_end(args);
  gCalls.push_back(std::string(who) + " " + std::to_string(r->NotificationType) + " " + std::to_string(r->Status) +
                   " " + std::to_string(db) + " " + std::to_string(note));
  return result;
}

STATUS PassOn(EMRECORD* r) { return Record("pass", r, nnstatus::kHookContinue); }
STATUS Zero(EMRECORD* r) { return Record("zero", r, NOERROR); }
STATUS Fail(EMRECORD* r) { return Record("fail", r, nnstatus::kGeneralFailure); }
// Answers a failure on purpose: if the result of an after handler counted, the raise would show
// it.
STATUS After(EMRECORD* r) { return Record("after", r, nnstatus::kGeneralFailure); }

// Logs itself first, then raises the same event from inside, then logs that raise's result, so the
// order in gCalls shows the nesting. The arguments 7 and 8 tell inner calls from outer ones. Its
// own NOERROR then ends the outer chain.
STATUS Reenter(EMRECORD* r) {
  Record("reenter", r, 0);
  STATUS inner = nn::RaiseExtensionEvent(EM_ROUTERJOURNALMESSAGE, NOERROR, DWORD{7}, DWORD{8});
  gCalls.push_back("inner " + std::to_string(inner));
  return NOERROR;
}

class ExtMgrTest : public nntest::DataDirTest {
 protected:
  // gCalls is a global and outlives each test object, so it is emptied before every test.
  void SetUp() override {
    DataDirTest::SetUp();
    gCalls.clear();
  }
  // A `rid` of 0 means "make a new one", which gives each handler its own recursion ID unless the
  // caller passes one to share. The checks are EXPECT because ASSERT cannot be used in a function
  // that returns a value.
  HEMREGISTRATION Register(EMHANDLER h, DWORD flags = EM_REG_BEFORE, RECURSIONID rid = 0) {
    if (rid == 0) {
      EXPECT_EQ(EMCreateRecursionID(&rid), NOERROR);
    }
    HEMREGISTRATION reg = 0;
    EXPECT_EQ(EMRegister(EM_ROUTERJOURNALMESSAGE, flags, h, rid, &reg), NOERROR);
    return reg;
  }
};

TEST_F(ExtMgrTest, BeforeHandlersRunInOrderUntilOneAnswersOtherThanContinue) {
  struct Case {
    std::vector<EMHANDLER> handlers;
    STATUS result;
    std::vector<std::string> calls;
  };
  // With no handler the raise answers kHookContinue, the same as when all pass. In the third case
  // Zero's NOERROR already counts as an answer, so Fail is not called.
  const Case cases[] = {
      {{}, nnstatus::kHookContinue, {}},
      {{PassOn, PassOn}, nnstatus::kHookContinue, {"pass 0 0 3 4", "pass 0 0 3 4"}},
      {{PassOn, Zero, Fail}, NOERROR, {"pass 0 0 3 4", "zero 0 0 3 4"}},
      {{Fail, Zero}, nnstatus::kGeneralFailure, {"fail 0 0 3 4"}},
  };
  for (const Case& c : cases) {
    gCalls.clear();
    std::vector<HEMREGISTRATION> regs;
    for (EMHANDLER h : c.handlers) regs.push_back(Register(h));
    EXPECT_EQ(nn::RaiseExtensionEvent(EM_ROUTERJOURNALMESSAGE, NOERROR, DWORD{3}, DWORD{4}), c.result);
    EXPECT_EQ(gCalls, c.calls);
    // Handlers left registered would also run in the next case and add to its calls.
    for (HEMREGISTRATION r : regs) EXPECT_EQ(EMDeregister(r), NOERROR);
  }
}

TEST_F(ExtMgrTest, AfterHandlersGetTheStatusAndTheirResultsAreIgnored) {
  // Registered first yet logged last: the flag decides the phase, not the order of registration.
  Register(After, EM_REG_AFTER);
  Register(Zero);
  EXPECT_EQ(nn::RaiseExtensionEvent(EM_ROUTERJOURNALMESSAGE, STATUS{12}, DWORD{1}, DWORD{2}), NOERROR);
  // The second field is 0 for the before call and 1 for the after call; both see the raised status
  // 12. The raise returns Zero's NOERROR, not After's failure.
  EXPECT_EQ(gCalls, (std::vector<std::string>{"zero 0 12 1 2", "after 1 12 1 2"}));
}

TEST_F(ExtMgrTest, AHandlerIsNotReenteredByTheEventItRaises) {
  Register(Reenter);
  Register(PassOn);  // another recursion ID: still called from inside
  EXPECT_EQ(nn::RaiseExtensionEvent(EM_ROUTERJOURNALMESSAGE, NOERROR, DWORD{1}, DWORD{2}), NOERROR);
  // The inner raise skips Reenter and reaches PassOn with 7 and 8, so it ends as kHookContinue,
  // 725. There is no "pass 0 0 1 2" because Reenter's NOERROR stops the outer chain before PassOn.
  EXPECT_EQ(gCalls, (std::vector<std::string>{"reenter 0 0 1 2", "pass 0 0 7 8", "inner 725"}));
}

TEST_F(ExtMgrTest, RegistrationErrorsAndSpentHandles) {
  RECURSIONID rid = 0;
  // The hook covers one call: the next creation fails and the one after it succeeds.
  nn::FailNextRecursionIds(1);
  EXPECT_EQ(EMCreateRecursionID(&rid), nnstatus::kGeneralFailure);
  ASSERT_EQ(EMCreateRecursionID(&rid), NOERROR);
  HEMREGISTRATION reg = 0;
  nn::FailNextEMRegistrations(1);
  EXPECT_EQ(EMRegister(EM_ROUTERJOURNALMESSAGE, EM_REG_BEFORE, PassOn, rid, &reg), nnstatus::kGeneralFailure);
  EXPECT_EQ(nn::ExtensionRegistrationCount(), 0u);
  // Flags of 0 name neither the before nor the after phase.
  EXPECT_EQ(EMRegister(EM_ROUTERJOURNALMESSAGE, 0, PassOn, rid, &reg), nnstatus::kBadArgument);
  EXPECT_EQ(EMRegister(EM_ROUTERJOURNALMESSAGE, EM_REG_BEFORE, nullptr, rid, &reg), nnstatus::kBadArgument);
  ASSERT_EQ(EMRegister(EM_ROUTERJOURNALMESSAGE, EM_REG_BEFORE, PassOn, rid, &reg), NOERROR);
  EXPECT_EQ(EMDeregister(reg), NOERROR);
  EXPECT_EQ(EMDeregister(reg), nnstatus::kInvalidHandle);
}

class MailTest : public nntest::DataDirTest {
 protected:
  // Builds a note with both routing items set, so that a transfer has something to strip. It is
  // not saved here, and the caller closes it.
  NOTEHANDLE NewNote(DBHANDLE db, bool recipients) {
    NOTEHANDLE note = NULLHANDLE;
    EXPECT_EQ(NSFNoteCreate(db, &note), NOERROR);
    NSFItemSetText(note, "Subject", "hello", 5);
    NSFItemSetText(note, "$JournalResponsibility", "0", 1);
    NSFItemSetText(note, "RoutingState", "HOLD", 4);
    if (recipients) NSFItemAppendTextList(note, "Recipients", "Ann Lee", 7, TRUE);
    return note;
  }
  DWORD Count(const char* box) {
    DBHANDLE db = NULLHANDLE;
    EXPECT_EQ(NSFDbOpen(box, &db), NOERROR);
    const auto n = static_cast<DWORD>(nntest::NoteIds(db).size());
    NSFDbClose(db);
    return n;
  }
};

TEST_F(MailTest, MailBoxNamesFollowRouterMailBoxes) {
  EXPECT_EQ(nn::MailBoxNames(), std::vector<std::string>{"mail.box"});
  SetIni("RouterMailBoxes", "3");
  EXPECT_EQ(nn::MailBoxNames(), (std::vector<std::string>{"mail1.box", "mail2.box", "mail3.box"}));
  SetIni("RouterMailBoxes", "40");
  // A setting above the limit is cut to 10 boxes, not refused.
  EXPECT_EQ(nn::MailBoxNames().size(), 10u);
}

TEST_F(MailTest, TransferStoresANewMessageWithoutRoutingItemsInTheEmptiestBox) {
  SetIni("RouterMailBoxes", "2");
  ASSERT_EQ(nn::EnsureMailBoxes(), NOERROR);
  ASSERT_EQ(NSFDbCreate("scratch.nsf", DBCLASS_NOTEFILE, FALSE), NOERROR);
  DBHANDLE db = NULLHANDLE;
  ASSERT_EQ(NSFDbOpen("scratch.nsf", &db), NOERROR);
  NOTEHANDLE note = NewNote(db, true);
  ASSERT_EQ(MailTransferMessageLocal(note), NOERROR);
  // The first copy makes one box fuller, so the second must go to the other: one message each.
  ASSERT_EQ(MailTransferMessageLocal(note), NOERROR);
  EXPECT_EQ(Count("mail1.box"), 1u);
  EXPECT_EQ(Count("mail2.box"), 1u);
  DBHANDLE box = NULLHANDLE;
  ASSERT_EQ(NSFDbOpen("mail1.box", &box), NOERROR);
  const std::vector<NOTEID> ids = nntest::NoteIds(box);
  ASSERT_FALSE(ids.empty());
  NOTEHANDLE stored = NULLHANDLE;
  ASSERT_EQ(NSFNoteOpen(box, ids[0], 0, &stored), NOERROR);
  // Name lengths leave out the terminating null: 12 here, 22 below.
  EXPECT_FALSE(NSFItemIsPresent(stored, "RoutingState", 12));
  EXPECT_FALSE(NSFItemIsPresent(stored, "$JournalResponsibility", 22));
  ORIGINATORID a{}, b{};
  NSFNoteGetInfo(stored, _NOTE_OID, &a);
  NSFNoteGetInfo(note, _NOTE_OID, &b);
  EXPECT_NE(std::memcmp(&a.Note, &b.Note, sizeof a.Note), 0);  // a new message
  NSFNoteClose(stored);
  NSFDbClose(box);
  NSFNoteClose(note);
  NSFDbClose(db);
}

TEST_F(MailTest, TransferRefusesAMessageWithoutRecipientsAndFailsUnderItsHook) {
  ASSERT_EQ(NSFDbCreate("scratch.nsf", DBCLASS_NOTEFILE, FALSE), NOERROR);
  DBHANDLE db = NULLHANDLE;
  ASSERT_EQ(NSFDbOpen("scratch.nsf", &db), NOERROR);
  ASSERT_EQ(nn::EnsureMailBoxes(), NOERROR);
  NOTEHANDLE bare = NewNote(db, false);
  EXPECT_EQ(MailTransferMessageLocal(bare), nnstatus::kNoRecipients);
  NOTEHANDLE note = NewNote(db, true);
  nn::FailNextMailTransfers(1);
  EXPECT_EQ(MailTransferMessageLocal(note), nnstatus::kGeneralFailure);
  // Neither the refused note nor the failed transfer left anything behind, and the same note can
  // be sent again.
  EXPECT_EQ(Count("mail.box"), 0u);
  EXPECT_EQ(MailTransferMessageLocal(note), NOERROR);
  EXPECT_EQ(Count("mail.box"), 1u);
  NSFNoteClose(bare);
  NSFNoteClose(note);
  NSFDbClose(db);
}

TEST_F(MailTest, AttachmentInfoWalksTheFileItemsThenAnswersFalse) {
  ASSERT_EQ(NSFDbCreate("scratch.nsf", DBCLASS_NOTEFILE, FALSE), NOERROR);
  DBHANDLE db = NULLHANDLE;
  ASSERT_EQ(NSFDbOpen("scratch.nsf", &db), NOERROR);
  NOTEHANDLE note = NewNote(db, true);
  const std::string names[] = {"a.txt", "Link1.ndl", "photo.jpg"};
  for (std::size_t i = 0; i < 3; ++i) {
    // Sizes 1, 11 and 21 differ, so a size reported for the wrong index shows.
    std::string data(i * 10 + 1, 'x');
    ASSERT_EQ(NSFNoteAttachMemory(note, names[i].c_str(), data.data(), static_cast<DWORD>(data.size())), NOERROR);
  }
  for (WORD i = 0; i < 3; ++i) {
    char name[MAXPATH] = "";
    DWORD size = 0;
    ASSERT_TRUE(MailGetMessageAttachmentInfo(note, i, nullptr, &size, nullptr, nullptr, name));
    EXPECT_EQ(name, names[i]);
    EXPECT_EQ(size, i * 10u + 1);
  }
  // Index 3 is one past the last file, which is how a caller's loop learns to stop.
  EXPECT_FALSE(MailGetMessageAttachmentInfo(note, 3, nullptr, nullptr, nullptr, nullptr, nullptr));
  NSFNoteClose(note);
  NSFDbClose(db);
}

TEST_F(MailTest, AFileThatIsNoDatabaseIsNeverReplaced) {
  nntest::WriteTextFile(DataFile("mail.box"), "not a database");
  DBHANDLE box = NULLHANDLE;
  EXPECT_NE(MailOpenServerMailBox(&box), NOERROR);
  // The open must fail without touching the file; creating a new mail box over it would lose its
  // content.
  EXPECT_EQ(nntest::ReadTextFile(DataFile("mail.box")), "not a database");
}

TEST_F(MailTest, ConditionalDeleteOnlyRemovesTheVersionDelivered) {
  ASSERT_EQ(NSFDbCreate("scratch.nsf", DBCLASS_NOTEFILE, FALSE), NOERROR);
  DBHANDLE db = NULLHANDLE;
  ASSERT_EQ(NSFDbOpen("scratch.nsf", &db), NOERROR);
  NOTEHANDLE note = NewNote(db, true);
  ASSERT_EQ(NSFNoteUpdate(note, 0), NOERROR);
  ORIGINATORID oid{};
  NSFNoteGetInfo(note, _NOTE_OID, &oid);
  NOTEID id = 0;
  NSFNoteGetInfo(note, _NOTE_ID, &id);
  ASSERT_EQ(NSFNoteUpdate(note, 0), NOERROR);  // changed since
  // Starts as true so that the false below proves the call wrote it.
  bool deleted = true;
  EXPECT_EQ(nn::DeleteNoteIfSequence(db, id, oid.Sequence, &deleted), NOERROR);
  EXPECT_FALSE(deleted);
  // Fetches the sequence after the second update; with the current one the delete goes through.
  NSFNoteGetInfo(note, _NOTE_OID, &oid);
  EXPECT_EQ(nn::DeleteNoteIfSequence(db, id, oid.Sequence, &deleted), NOERROR);
  EXPECT_TRUE(deleted);
  // The note is gone by now, which is reported as kNotFound rather than as a changed version.
  EXPECT_EQ(nn::DeleteNoteIfSequence(db, id, oid.Sequence, &deleted), nnstatus::kNotFound);
  NSFNoteClose(note);
  NSFDbClose(db);
}

} // namespace
