// The journal memo's pieces: the directory lookup of the recipient, how the
// recipient is settled, the memo's heading and finishing items, its UNID,
// and the paths on which CreateJournalNote writes nothing.
#include "processor/job_context.h"
#include "processor/journal_note.h"
#include "processor/tracked_memory.h"

#include "nnotes/nnotes.h"
#include "support/datadir.h"
#include "support/directory_fixture.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Names of every item of a note, in stored order.
std::vector<std::string> ItemNames(NOTEHANDLE note) {
  std::vector<std::string> names;
  BLOCKID item{};
  // With a null name, the search takes items of whatever name, so repeated names such as two
  // SendTo items are listed separately.
  STATUS s = NSFItemInfo(note, nullptr, 0, &item, nullptr, nullptr, nullptr);
  while (s == NOERROR) {
    char name[256] = "";
    WORD nameLength = 0, flags = 0, type = 0;
    NSFItemQuery(note, item, name, sizeof name, &nameLength, &flags, &type);
    names.emplace_back(name, nameLength);
    BLOCKID next{};
    s = NSFItemInfoNext(note, item, nullptr, 0, &next, nullptr, nullptr, nullptr);
    item = next;
  }
  return names;
}

std::string Text(NOTEHANDLE note, const char* name) {
  // Larger than the longest text expected here, a Subject of 4095 characters, so a cut seen in a
  // test comes from the code under test and not from this helper.
  char buffer[8192] = "";
  WORD n = NSFItemConvertToText(note, name, buffer, sizeof buffer, ',');
  return std::string(buffer, n);
}

// The members are public because the makers in NothingWrittenTable reach them through a
// JournalNoteTest pointer, and C++ denies a derived test class protected access by that route.
// Notes made here exist only in memory until a test saves them.
class JournalNoteTest : public nntest::DataDirTest {
 public:
  void SetUp() override {
    DataDirTest::SetUp();
    ASSERT_EQ(NSFDbCreate("mail.box", DBCLASS_NOTEFILE, FALSE), NOERROR);
    ASSERT_EQ(NSFDbOpen("mail.box", &db_), NOERROR);
  }
  void TearDown() override {
    // Closes every note that NewNote handed out, before the database goes. A test must therefore
    // not close such a note itself, and closes only what it opened by other means.
    for (NOTEHANDLE n : notes_) NSFNoteClose(n);
    NurvoZKDeallocate(&job_);
    NSFDbClose(db_);
    DataDirTest::TearDown();
  }
  NOTEHANDLE NewNote() {
    NOTEHANDLE n = NULLHANDLE;
    EXPECT_EQ(NSFNoteCreate(db_, &n), NOERROR);
    notes_.push_back(n);
    return n;
  }
  NOTEHANDLE Message(const std::string& subject = "Quarterly report") {
    NOTEHANDLE m = NewNote();
    NSFItemSetText(m, "Form", "Memo", MAXWORD);
    // An empty subject leaves the item out altogether, instead of storing an empty one. The cast
    // keeps the low 16 bits of the length: 70000 characters are stored as 70000 - 65536 = 4464.
    if (!subject.empty()) NSFItemSetText(m, "Subject", subject.c_str(), static_cast<WORD>(subject.size()));
    NSFItemSetText(m, "From", "CN=Ann Lee/O=Acme", MAXWORD);
    NSFItemAppendTextList(m, "Recipients", "bob@example.com", MAXWORD, TRUE);
    return m;
  }
  // Counts stored notes of all classes. A note that was created but not saved doesn't appear, so a
  // test can build its message after taking the baseline.
  DWORD NoteCount() {
    DHANDLE table = NULLHANDLE;
    EXPECT_EQ(NSFDbGetModifiedNoteTable(db_, NOTE_CLASS_ALL, nullptr, nullptr, &table), NOERROR);
    const DWORD count = IDEntries(table);
    IDDestroyTable(table);
    return count;
  }
  void Ini(const std::string& key, const std::string& value) { SetIni(key, value); }
  DBHANDLE db_ = NULLHANDLE;
  ZelkJobContext job_;
  std::vector<NOTEHANDLE> notes_;
};

// The output begins as "seed" so that two outcomes with result 0 can be told apart: a lookup that
// ran and found nothing empties the area, while a missing address leaves it untouched.
TEST_F(JournalNoteTest, LookupDirectoryItemTable) {
  ASSERT_TRUE(nntest::MakeFixtureDirectory(DataDir()));
  struct Case {
    const char* address;
    const char* item;
    int result;
    const char* output;  // after the call, which starts with "seed"
  } cases[] = {
      {"Ann Lee", "InternetAddress", 1, "ann.lee@acme.example"},
      {"support@acme.example", "MailFile", 1, "mail/support.nsf"},
      {"alee", "MailFile", 1, "mail/alee.nsf"},  // two people: the first match counts
      {"Rene Roe/Acme", "MailFile", 0, ""},      // a match without the item
      {"nobody", "MailFile", 0, ""},             // no match empties the output
      {"", "MailFile", 0, "seed"},               // no address: nothing looked up
      {nullptr, "MailFile", 0, "seed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address ? c.address : "(null)");
    // Seeded anew in each round; otherwise a value left by the previous case could pass for this
    // one's result.
    char out[132] = "seed";
    EXPECT_EQ(LookupDirectoryItem(&job_, c.address, c.item, out, sizeof out), c.result);
    EXPECT_STREQ(out, c.output);
  }
  // A short output area is filled within its size.
  char small[8] = "";
  EXPECT_EQ(LookupDirectoryItem(&job_, "Ann Lee", "InternetAddress", small, sizeof small), 1);
  EXPECT_STREQ(small, "ann.lee");
}

// A directory that can't be searched differs from a search without a match: the result is 0 in
// both, but here the output keeps its old text and the log gets a line.
TEST_F(JournalNoteTest, AFailedLookupLeavesTheOutputAndIsLogged) {
  // No names.nsf in the data directory.
  job_.DebugLevel = 1;
  char out[132] = "seed";
  // The carriage return and the line feed each become a space in the log, hence the two spaces
  // expected below. An address can't start a log line of its own this way.
  EXPECT_EQ(LookupDirectoryItem(&job_, "Ann Lee\r\nforged", "MailFile", out, sizeof out), 0);
  EXPECT_STREQ(out, "seed");
  EXPECT_NE(Log().find("Plenthorn: Failed in lookup of email address 'Ann Lee  forged'"), std::string::npos) << Log();
}

// The cases fix the order of sources: the configured recipient first, then the message's
// IntendedRecipient, then its Recipients. In "intended looked up" both message items are there,
// and Ann Lee's mail file is the result, not Support's. The message's names are used only when an
// item to look up is configured, so the last case settles nothing.
TEST_F(JournalNoteTest, RecipientTable) {
  ASSERT_TRUE(nntest::MakeFixtureDirectory(DataDir()));
  struct Case {
    const char* name;
    const char* recipientSetting;  // null: absent
    const char* itemSetting;
    const char* intended;          // message's IntendedRecipient, null: none
    std::vector<std::string> recipients;
    const char* expected;
  } cases[] = {
      {"setting alone", "journal@acme.example", nullptr, "Ann Lee", {"x"}, "journal@acme.example"},
      {"setting looked up", "Support", "InternetAddress", nullptr, {}, "support@acme.example"},
      {"intended looked up", nullptr, "MailFile", "Ann Lee", {"Support"}, "mail/alee.nsf"},
      {"recipients looked up", nullptr, "InternetAddress", nullptr, {"Support"}, "support@acme.example"},
      {"lookup finds nothing", nullptr, "InternetAddress", "nobody", {}, ""},
      {"nothing configured", nullptr, nullptr, "Ann Lee", {"Support"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both entries are written in every round, so a setting from the previous case doesn't carry
    // over.
    SetIni("ZELKJournalingRecipient", c.recipientSetting ? c.recipientSetting : "");
    SetIni("ZELKJournalingItem", c.itemSetting ? c.itemSetting : "");
    // A new job per case keeps an earlier recipient from showing up in this one's result.
    ZelkJobContext job;
    NOTEHANDLE m = NewNote();
    if (c.intended) NSFItemSetText(m, "IntendedRecipient", c.intended, MAXWORD);
    for (const std::string& r : c.recipients) NSFItemAppendTextList(m, "Recipients", r.c_str(), MAXWORD, TRUE);
    // The return value is the length of the settled address, so zero means that no recipient was
    // found.
    EXPECT_EQ(SettleJournalRecipient(&job, m), std::strlen(c.expected));
    EXPECT_STREQ(job.JournalRecipient, c.expected);
  }
}

// This test makes no directory, so the lookup can't succeed and the result is zero. What matters
// is the address handed to the lookup, which is read back from the log.
TEST_F(JournalNoteTest, FiveHundredRecipientsGiveABoundedAddress) {
  SetIni("ZELKJournalingItem", "MailFile");
  NOTEHANDLE m = NewNote();
  for (int i = 0; i < 500; ++i) {
    std::string r = "user" + std::to_string(i) + "@example.com";
    NSFItemAppendTextList(m, "Recipients", r.c_str(), MAXWORD, TRUE);
  }
  job_.DebugLevel = 3;
  EXPECT_EQ(SettleJournalRecipient(&job_, m), 0u);
  // The address looked up is the list's text cut to 131 characters.
  const std::string log = Log();
  // The text up to and including the opening quote is 33 characters long, so the address starts at
  // at + 33. It holds no quote itself, so the next one ends it.
  const std::size_t at = log.find("Plenthorn: Lookup email address 'user0@example.com,user1@");
  ASSERT_NE(at, std::string::npos) << log;
  const std::size_t end = log.find('\'', at + 33);
  EXPECT_EQ(end - (at + 33), 131u);
  EXPECT_STREQ(job_.JournalingItem, "MailFile");
}

TEST_F(JournalNoteTest, HeadingItemsInOrderWithCopiedAddresses) {
  // Message stores 4464 of these characters, which is still more than the 4095 that the memo's
  // Subject keeps.
  NOTEHANDLE m = Message(std::string(70000, 's'));
  NSFItemAppendTextList(m, "SendTo", "Bob <bob@example.com>", MAXWORD, TRUE);
  NSFItemSetText(m, "CopyTo", "carol@example.com", MAXWORD);
  NSFItemAppendTextList(m, "INetSendTo", "bob@example.com", MAXWORD, TRUE);
  // A second SendTo item: every item of the name is copied.
  NSFItemAppend(m, ITEM_SUMMARY, "SendTo", MAXWORD, TYPE_TEXT, "dave@example.com", 16);
  NSFItemSetText(m, "From", "Ann\r\nBcc: evil@example.com", MAXWORD);
  // Set by hand because WriteJournalHeadingItems takes the recipient from the job and
  // SettleJournalRecipient isn't called here.
  std::strcpy(job_.JournalRecipient, "journal@acme.example");
  NOTEHANDLE memo = NewNote();
  WriteJournalHeadingItems(&job_, m, memo);

  // The whole list is compared, so an extra, missing or reordered item fails the test. SendTo
  // appears twice because the message has two items of that name.
  const std::vector<std::string> names = ItemNames(memo);
  const std::vector<std::string> expected = {"Form",       "Subject",           "SendTo",        "SendTo",
                                             "CopyTo",     "INetSendTo",        "Recipients",    "IntendedRecipient",
                                             "$ZELKOverride", "From",           "$JournalResponsibility"};
  EXPECT_EQ(names, expected);
  EXPECT_EQ(Text(memo, "Form"), "Memo");
  EXPECT_EQ(Text(memo, "Subject"), std::string(4095, 's'));
  // Text gives the first item of a name, so the second SendTo, with dave's address, doesn't show
  // here.
  EXPECT_EQ(Text(memo, "SendTo"), "Bob <bob@example.com>");
  EXPECT_EQ(Text(memo, "Recipients"), "journal@acme.example");
  EXPECT_EQ(Text(memo, "IntendedRecipient"), "journal@acme.example");
  EXPECT_EQ(Text(memo, "$ZELKOverride"), "Yes");
  // The sender's text stays an item value as it was written.
  EXPECT_EQ(Text(memo, "From"), "Ann\r\nBcc: evil@example.com");
  EXPECT_EQ(Text(memo, "$JournalResponsibility"), "0");
}

TEST_F(JournalNoteTest, NoSendToAndNoSubject) {
  NOTEHANDLE m = Message("");
  std::strcpy(job_.JournalRecipient, "journal@acme.example");
  NOTEHANDLE memo = NewNote();
  WriteJournalHeadingItems(&job_, m, memo);
  EXPECT_EQ(Text(memo, "Subject"), "No Subject");
  EXPECT_EQ(Text(memo, "SendTo"), "journal@acme.example");
  EXPECT_FALSE(NSFItemIsPresent(memo, "CopyTo", MAXWORD));
}

TEST_F(JournalNoteTest, AStampedMemoIsFinishedWithOneResponsibilityItem) {
  NOTEHANDLE m = Message();
  std::strcpy(job_.JournalRecipient, "journal@acme.example");
  NOTEHANDLE memo = NewNote();
  WriteJournalHeadingItems(&job_, m, memo);
  // The heading already wrote $ZELKOverride and a responsibility of "0", yet the memo doesn't
  // count as finished until it is stamped. A half-built memo is told apart from a complete one by
  // this.
  EXPECT_FALSE(IsFinishedJournalMemo(memo));
  StampJournalMemo(memo);
  EXPECT_TRUE(IsFinishedJournalMemo(memo));
  int responsibility = 0;
  // The heading and the stamp both deal with this item, so the stamp has to replace the first one;
  // adding another would give 2.
  for (const std::string& name : ItemNames(memo)) responsibility += name == "$JournalResponsibility";
  EXPECT_EQ(responsibility, 1);
  EXPECT_EQ(Text(memo, "MS-Journal-Report"), " ");
  EXPECT_EQ(Text(memo, "$ZELKJournalVersion"), "4.01");
  // A responsibility other than "0" is no finished memo.
  NSFItemSetText(memo, "$JournalResponsibility", "3", MAXWORD);
  EXPECT_FALSE(IsFinishedJournalMemo(memo));
}

// The digest's input is the prefix followed by File and then Note, each with Innards[1] before
// Innards[0]. File therefore gives 2222222211111111 and Note 4444444433333333. Changing the order
// would give each message a different memo UNID, and memos already stored would no longer be
// found.
TEST_F(JournalNoteTest, MemoUnidIsTheDigestOfTheMessage) {
  UNID message{};
  message.File.Innards[0] = 0x11111111;
  message.File.Innards[1] = 0x22222222;
  message.Note.Innards[0] = 0x33333333;
  message.Note.Innards[1] = 0x44444444;
  // MD5("ZKJournal22222222111111114444444433333333"), byte by byte.
  const BYTE expected[16] = {0xd3, 0xcf, 0x3e, 0xd1, 0x03, 0x8e, 0x79, 0x36,
                             0x4e, 0xe5, 0xbd, 0x6c, 0xa8, 0x91, 0x38, 0xe9};
  const UNID memo = JournalMemoUnid(message);
  // Compares raw memory, so the 16 digest bytes must lie in the UNID in digest order, without
  // swapping within its words.
  EXPECT_EQ(std::memcmp(&memo, expected, 16), 0);
  // Flips one bit, 0x33333333 to 0x33333332, which alters only the last digit of the digested
  // text.
  message.Note.Innards[0] ^= 1;
  const UNID other = JournalMemoUnid(message);
  EXPECT_NE(std::memcmp(&memo, &other, 16), 0);
}

// The paths on which no memo is written, each with its result and line.
TEST_F(JournalNoteTest, NothingWrittenTable) {
  SetIni("ZELKJournalingRecipient", "journal@acme.example");
  struct Case {
    const char* name;
    std::function<NOTEHANDLE(JournalNoteTest*)> make;
    STATUS result;
    const char* line;  // "" when none is required
  };
  const Case cases[] = {
      {"finished memo of ours", [](JournalNoteTest* t) {
         // The message is itself a finished journal memo, so the call succeeds without making a
         // journal of a journal.
         NOTEHANDLE m = t->Message();
         NSFItemSetText(m, "$ZELKOverride", "Yes", MAXWORD);
         StampJournalMemo(m);
         return m;
       }, NOERROR, ""},
      {"no journaling recipient", [](JournalNoteTest* t) {
         t->Ini("ZELKJournalingRecipient", "");
         return t->Message();
       }, nnstatus::kHookContinue, "Plenthorn Journal: No journaling recipient: journal left to the router"},
      {"no database or message", [](JournalNoteTest*) { return NOTEHANDLE{NULLHANDLE}; }, nnstatus::kHookContinue,
       "Plenthorn Journal: Journal not created: no job, database or message"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Restored in every round because the maker of the second case clears it.
    SetIni("ZELKJournalingRecipient", "journal@acme.example");
    // Taken before the message is made. That works because the makers don't save their notes, so
    // any increase would come from CreateJournalNote.
    const DWORD before = NoteCount();
    NOTEHANDLE m = c.make(this);
    EXPECT_EQ(CreateJournalNote(&job_, db_, m), c.result);
    EXPECT_EQ(NoteCount(), before);
    if (c.line[0] != '\0') {
      EXPECT_NE(Log().find(c.line), std::string::npos) << Log();
    }
  }
}

} // namespace

namespace {

TEST_F(JournalNoteTest, CreationAndOptionBlockFailures) {
  SetIni("ZELKJournalingRecipient", "journal@acme.example");
  NOTEHANDLE m = Message();
  // A database handle that names nothing: the memo cannot be created.
  EXPECT_EQ(CreateJournalNote(&job_, 0x7FFF, m), nnstatus::kNotFound);
  EXPECT_NE(HostMessages().find("Journal: "), std::string::npos) << HostMessages();

  // No memory for the option block: the memo is dropped unsaved.
  const DWORD before = NoteCount();
  // A new job holds no memory from the call above, so the failure armed next falls on an
  // allocation made for this call.
  ZelkJobContext fresh;
  nn::FailNextAllocations(1);
  EXPECT_EQ(CreateJournalNote(&fresh, db_, m), nnstatus::kNoMemory);
  // Clears a failure that may still be pending, so that it can't hit the checks that follow.
  nn::FailNextAllocations(0);
  EXPECT_EQ(NoteCount(), before);
  EXPECT_NE(Log().find("Plenthorn Journal: Failed to allocate space for properties"), std::string::npos) << Log();
  // TearDown deallocates only job_, so this local job has to be released here.
  NurvoZKDeallocate(&fresh);
}

TEST_F(JournalNoteTest, AnotherNoteUnderTheMemosIdentityIsNeverReplaced) {
  SetIni("ZELKJournalingRecipient", "journal@acme.example");
  NOTEHANDLE m = Message();
  // Saved first, so that the identity read next is that of a stored message.
  ASSERT_EQ(NSFNoteUpdate(m, 0), NOERROR);
  ORIGINATORID oid{};
  NSFNoteGetInfo(m, _NOTE_OID, &oid);
  const UNID memoUnid = JournalMemoUnid(UNID{oid.File, oid.Note});

  NOTEHANDLE squatter = NewNote();
  NSFItemSetText(squatter, "Subject", "someone else's", MAXWORD);
  ORIGINATORID other{};
  // The whole originator ID is read first and only File and Note are replaced, which keeps the
  // note's own sequence fields. It has to be set before the save, so that the note is stored under
  // the memo's UNID.
  NSFNoteGetInfo(squatter, _NOTE_OID, &other);
  other.File = memoUnid.File;
  other.Note = memoUnid.Note;
  NSFNoteSetInfo(squatter, _NOTE_OID, &other);
  ASSERT_EQ(NSFNoteUpdate(squatter, 0), NOERROR);

  CreateJournalNote(&job_, db_, m);
  EXPECT_NE(Log().find("Another note holds the journal's identity"), std::string::npos) << Log();
  NOTEHANDLE again = NULLHANDLE;
  // Opened again by UNID to see what the database holds; the squatter handle would show only the
  // copy in memory.
  ASSERT_EQ(NSFNoteOpenByUNID(db_, &memoUnid, 0, &again), NOERROR);
  EXPECT_EQ(Text(again, "Subject"), "someone else's");
  NSFNoteClose(again);
}

// The counterpart of the test above: the UNID is taken here too, but by a note that passes
// IsFinishedJournalMemo. The call therefore reports success, as it would after writing the memo
// itself.
TEST_F(JournalNoteTest, AFinishedMemoUnderTheMemosIdentityAnswersWithoutAWrite) {
  SetIni("ZELKJournalingRecipient", "journal@acme.example");
  NOTEHANDLE m = Message();
  ASSERT_EQ(NSFNoteUpdate(m, 0), NOERROR);
  ORIGINATORID oid{};
  NSFNoteGetInfo(m, _NOTE_OID, &oid);
  const UNID memoUnid = JournalMemoUnid(UNID{oid.File, oid.Note});

  NOTEHANDLE memo = NewNote();
  std::strcpy(job_.JournalRecipient, "journal@acme.example");
  // Both steps are needed, in this order: without the stamp, the note under this UNID wouldn't
  // count as a finished memo.
  WriteJournalHeadingItems(&job_, m, memo);
  StampJournalMemo(memo);
  ORIGINATORID memoOid{};
  NSFNoteGetInfo(memo, _NOTE_OID, &memoOid);
  memoOid.File = memoUnid.File;
  memoOid.Note = memoUnid.Note;
  NSFNoteSetInfo(memo, _NOTE_OID, &memoOid);
  ASSERT_EQ(NSFNoteUpdate(memo, 0), NOERROR);

  // Counted after both saves, so the message and the prepared memo are already included.
  const DWORD before = NoteCount();
  EXPECT_EQ(CreateJournalNote(&job_, db_, m), NOERROR);
  EXPECT_EQ(NoteCount(), before);
}

} // namespace
