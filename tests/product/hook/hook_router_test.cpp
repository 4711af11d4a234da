// The hook library loaded for real: this program's name holds "router", so
// with KitType 2 the library takes the router's role. Events are raised
// through the Extension Manager as the router raises them; the roles of
// other processes run in copies of hook_host; the router itself runs with
// the library listed in notes.ini.
#include "nnotes/nnotes.h"
#include "support/background_program.h"
#include "support/datadir.h"
#include "support/directory_fixture.h"
#include "support/cd_builder.h"
#include "support/mime_probe.h"
#include "support/note_ids.h"
#include "support/run_program.h"
#include "support/sanitizer.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <thread>
#include <string>
#include <vector>

namespace {

using MainEntry = STATUS (*)();
using Handler = STATUS (*)(EMRECORD*);

// The result that leaves an event to the router's own handling. The tests tell it apart from 0
// (NOERROR), which a held message gives and which an event gives when the hook has made the memo
// itself. Setting ZELKForceRC to a number puts that number in its place; a bad number falls back
// to 725.
constexpr STATUS kContinue = 725;

// Counts the items of one name by walking from the first match to the next until a call returns
// something other than NOERROR. A note without such an item gives 0. MAXWORD as the name's length
// means that the name ends at its null byte.
int CountItems(NOTEHANDLE note, const char* name) {
  int count = 0;
  BLOCKID item{};
  STATUS s = NSFItemInfo(note, name, MAXWORD, &item, nullptr, nullptr, nullptr);
  while (s == NOERROR) {
    ++count;
    // The answer needs a block of its own, because the previous item is an input of the same call;
    // it replaces the previous item only after the call.
    BLOCKID next{};
    s = NSFItemInfoNext(note, item, name, MAXWORD, &next, nullptr, nullptr, nullptr);
    item = next;
  }
  return count;
}

// Calls the handler directly with a record of our own (for the cases the
// Extension Manager never produces).
STATUS CallHandler(Handler handler, WORD eid, WORD type, DWORD status, ...) {
  EMRECORD record{};
  record.EId = eid;
  record.NotificationType = type;
  // The status arrives as a DWORD because va_start needs a last named parameter that default
  // argument promotion leaves alone, and STATUS is a 16-bit type. It is narrowed here.
  record.Status = static_cast<STATUS>(status);
  va_list args;
  va_start(args, status);
  // The record carries the event's arguments as a va_list, which may be an array type and so
  // cannot be assigned. The copy needs its own va_end, and it must stay open until the handler has
  // returned.
  va_copy(record.Ap, args);
  STATUS result = handler(&record);
  va_end(record.Ap);
  va_end(args);
  return result;
}

// The memo's Body as MIME text: each stored part's boundary, headers and
// body in item order, behind the message's MIME-Version.
std::string MemoMime(NOTEHANDLE memo) {
  std::string text = "MIME-Version: 1.0\r\n";
  BLOCKID item{}, value{};
  WORD type = 0;
  DWORD length = 0;
  STATUS s = NSFItemInfo(memo, "Body", MAXWORD, &item, &type, &value, &length);
  while (s == NOERROR) {
    // A stored part is a 2-byte type word, a 20-byte fixed header, then boundary, headers and body
    // run together. With a length of 122, rest is 100; a boundary of 20 and headers of 40 leave a
    // body of 40. Items of another type, or too short for the fixed header, are passed over.
    if (type == TYPE_MIME_PART && length >= 2 + 20) {
      const BYTE* p = static_cast<const BYTE*>(OSLockBlock(value)) + 2;
      const std::size_t rest = length - 2 - 20;
      // The two lengths are little-endian words. Putting them together from single bytes makes the
      // result independent of alignment and of the machine's byte order.
      const std::size_t boundary = p[10] | (p[11] << 8);
      const std::size_t headers = p[12] | (p[13] << 8);
      // Lengths that claim more than the value holds mark a malformed part, which adds nothing to
      // the text. Otherwise everything behind the fixed header is taken at once, since boundary,
      // headers and body already stand in the right order.
      if (boundary + headers <= rest) text.append(reinterpret_cast<const char*>(p + 20), rest);
      OSUnlockBlock(value);
    }
    BLOCKID next{};
    s = NSFItemInfoNext(memo, item, "Body", MAXWORD, &next, &type, &value, &length);
    item = next;
  }
  return text;
}

// Memos of a database: Subject, whether finished, and all attachment bytes.
struct MemoRow {
  // The bytes as stored, in LMBCS. Compare them with UTF-8 text only after LmbcsToUtf8; for plain
  // ASCII subjects the two are the same.
  std::string subject;
  bool finished;
  // The contents of the note's $FILE items joined in item order, with nothing between them.
  std::string attachment;
  std::string mime;
};

// Collects the journal memos and passes over other notes, so it can be used on mail.box, where the
// memos lie beside the messages they were made from. A note that cannot be opened is left out, and
// shows up in the callers' counts as a missing memo.
std::vector<MemoRow> Memos(DBHANDLE db) {
  std::vector<MemoRow> rows;
  for (NOTEID id : nntest::NoteIds(db)) {
    NOTEHANDLE n = NULLHANDLE;
    if (NSFNoteOpen(db, id, 0, &n) != NOERROR) continue;
    // This item is what tells a memo from an ordinary message here.
    if (NSFItemIsPresent(n, "$ZELKOverride", MAXWORD)) {
      MemoRow row;
      char subject[512] = "";
      NSFItemGetText(n, "Subject", subject, sizeof subject);
      row.subject = subject;
      char version[16] = "", responsibility[16] = "";
      NSFItemGetText(n, "$ZELKJournalVersion", version, sizeof version);
      NSFItemGetText(n, "$JournalResponsibility", responsibility, sizeof responsibility);
      // Both marks must be there. The buffers start out empty, so a memo that lacks either item
      // compares unequal and counts as unfinished.
      row.finished = std::string(version) == "4.01" && std::string(responsibility) == "0";
      BLOCKID item{};
      STATUS s = NSFItemInfo(n, "$FILE", MAXWORD, &item, nullptr, nullptr, nullptr);
      while (s == NOERROR) {
        // The content arrives in pieces, so the callback appends. It has to be a plain function
        // pointer, which rules out captures; the row's string therefore travels through the
        // context argument.
        NSFNoteExtractWithCallback(
            n, item, nullptr, 0,
            [](const BYTE* data, DWORD length, void* context) -> STATUS {
              static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(data), length);
              return NOERROR;
            },
            &row.attachment);
        BLOCKID next{};
        s = NSFItemInfoNext(n, item, "$FILE", MAXWORD, &next, nullptr, nullptr, nullptr);
        item = next;
      }
      row.mime = MemoMime(n);
      rows.push_back(row);
    }
    NSFNoteClose(n);
  }
  return rows;
}

// Opens the database by path for the length of the call. One that cannot be opened gives an empty
// list, just like one without memos, so a journal database that was never created counts as empty.
std::vector<MemoRow> MemosOf(const char* path) {
  DBHANDLE db = NULLHANDLE;
  if (NSFDbOpen(path, &db) != NOERROR) return {};
  std::vector<MemoRow> rows = Memos(db);
  NSFDbClose(db);
  return rows;
}

// Runs the hook inside the test's own process. Settings go into notes.ini, Load brings in the
// library, Message stores a note in mail.box and Raise sends the event for it. The members are
// public because the check functions of the event rows are free functions that get a pointer to
// the fixture and call Open and Raise on it.
class HookTest : public nntest::DataDirTest {
 public:
  void SetUp() override {
    DataDirTest::SetUp();
    SetIni("KitType", "2");
    SetIni("ZELKJournalDebug", "1");
    ASSERT_EQ(NSFDbCreate("mail.box", DBCLASS_NOTEFILE, FALSE), NOERROR);
    ASSERT_EQ(NSFDbOpen("mail.box", &box_), NOERROR);
  }
  void TearDown() override {
    // The library goes first: closing it takes back its event registration while the mail box and
    // the data directory still exist. This also runs after a failed assertion, and does nothing if
    // the library was never loaded or is already closed.
    Unload();
    NSFDbClose(box_);
    DataDirTest::TearDown();
  }

  // Loads the library (its constructor runs) and calls MainEntryPoint.
  STATUS Load() {
    // RTLD_NOW resolves the symbols at once, so a missing one fails here and not in the middle of
    // an event. RTLD_LOCAL keeps the library's names out of the global scope, so the tests reach
    // its entry points through dlsym.
    library_ = dlopen(ZK_HOOK_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(library_, nullptr) << dlerror();
    if (library_ == nullptr) return nnstatus::kGeneralFailure;
    main_ = reinterpret_cast<MainEntry>(dlsym(library_, "MainEntryPoint"));
    handler_ = reinterpret_cast<Handler>(dlsym(library_, "EMHandlerProc"));
    EXPECT_NE(main_, nullptr);
    EXPECT_NE(handler_, nullptr);
    // A failed initialisation is returned but leaves the library loaded, so a test can still call
    // handler_ and see how it behaves without a session.
    return main_ != nullptr ? main_() : nnstatus::kGeneralFailure;
  }
  void Unload() {
    if (library_ != nullptr) dlclose(library_);
    // Clearing the pointer makes a second call harmless, as when a test unloads and TearDown does
    // so again. main_ and handler_ keep their old addresses, which point into the closed library:
    // call neither before the next Load.
    library_ = nullptr;
  }

  // A stored message in the mail box; returns its note ID.
  NOTEID Message(const std::string& subject, const std::function<void(NOTEHANDLE)>& extra = nullptr) {
    NOTEHANDLE m = NULLHANDLE;
    EXPECT_EQ(NSFNoteCreate(box_, &m), NOERROR);
    NSFItemSetText(m, "Form", "Memo", MAXWORD);
    NSFItemSetText(m, "Subject", subject.c_str(), MAXWORD);
    NSFItemSetText(m, "From", "CN=Ann Lee/O=Acme", MAXWORD);
    NSFItemAppendTextList(m, "SendTo", "bob@example.com", MAXWORD, TRUE);
    NSFItemAppendTextList(m, "Recipients", "bob@example.com", MAXWORD, TRUE);
    // The caller's additions come before the update, so they are stored with the note. The event
    // passes a database and a note ID, not an open note, so whatever the hook should see has to be
    // on disk by then.
    if (extra) extra(m);
    EXPECT_EQ(NSFNoteUpdate(m, 0), NOERROR);
    NOTEID id = 0;
    // Read after the update, which is what gives a new note its ID.
    NSFNoteGetInfo(m, _NOTE_ID, &id);
    NSFNoteClose(m);
    return id;
  }
  // Raises the event through the Extension Manager, as opposed to CallHandler, which goes straight
  // to the handler. Any status but NOERROR plays the part of an operation that had already failed.
  STATUS Raise(NOTEID id, STATUS status = NOERROR) {
    return nn::RaiseExtensionEvent(EM_ROUTERJOURNALMESSAGE, status, static_cast<DWORD>(box_), static_cast<DWORD>(id));
  }
  // The caller closes the note. Opening it afresh shows what is stored, not what an earlier handle
  // held in memory.
  NOTEHANDLE Open(NOTEID id) {
    NOTEHANDLE n = NULLHANDLE;
    EXPECT_EQ(NSFNoteOpen(box_, id, 0, &n), NOERROR);
    return n;
  }
  // A rich-text Body of one paragraph.
  static void SetBody(NOTEHANDLE m, const std::string& text) {
    const std::string v = nntest::CdBuilder().PabDef(1).Paragraph().PabRef(1).Text(0x0A000001, text).ItemValue();
    // ItemValue starts with the 2-byte type word. NSFItemAppend takes the type as an argument of
    // its own, so the pointer skips those bytes and the length is 2 less.
    NSFItemAppend(m, 0, "Body", MAXWORD, TYPE_COMPOSITE, v.data() + 2, static_cast<DWORD>(v.size() - 2));
  }
  bool Logged(const std::string& text) const { return Log().find(text) != std::string::npos; }
  void Ini(const std::string& key, const std::string& value) { SetIni(key, value); }

  DBHANDLE box_ = NULLHANDLE;
  void* library_ = nullptr;
  MainEntry main_ = nullptr;
  Handler handler_ = nullptr;
};

TEST_F(HookTest, RegistersTheJournalEventOnceAndUnregistersOnUnload) {
  SetIni("ZELKJournalDebug", "3");
  ASSERT_EQ(Load(), NOERROR);
  EXPECT_EQ(nn::ExtensionRegistrationCount(), 1u);
  EXPECT_TRUE(Logged("Registering EM_ROUTERJOURNALMESSAGE in process test_hook_router")) << Log();
  EXPECT_TRUE(Logged("Plenthorn Journal: Extension-Manager Init for 'test_hook_router' successful")) << Log();
  // A second initialisation changes nothing.
  const std::string before = Log();
  EXPECT_EQ(main_(), NOERROR);
  EXPECT_EQ(nn::ExtensionRegistrationCount(), 1u);
  EXPECT_EQ(Log(), before);
  Unload();
  // A registration that outlived the library would leave the Extension Manager with a handler
  // address in unmapped memory.
  EXPECT_EQ(nn::ExtensionRegistrationCount(), 0u);
}

TEST_F(HookTest, FailedInitialisationIsReturnedAndEventsContinue) {
  struct Case {
    const char* name;
    void (*arrange)();
  } cases[] = {
      {"recursion id", [] { nn::FailNextRecursionIds(1); }},
      {"registration", [] { nn::FailNextEMRegistrations(1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The failure is armed before Load, because MainEntryPoint asks for the recursion ID and
    // registers the event while Load runs. The Unload at the end of each pass lets the next case
    // start with a newly loaded library.
    c.arrange();
    EXPECT_EQ(Load(), nnstatus::kGeneralFailure);
    EXPECT_TRUE(Logged("Plenthorn Journal: General Error Initializing Extension Manager")) << Log();
    EXPECT_EQ(nn::ExtensionRegistrationCount(), 0u);
    // No session was made: an event that still arrives is left to the router.
    SetIni("ZELKJournaling", "1");
    // No message was stored, so the note ID 4 is just a number: without a session the handler has
    // to return before it looks at the note.
    EXPECT_EQ(CallHandler(handler_, EM_ROUTERJOURNALMESSAGE, EM_BEFORE, NOERROR, static_cast<DWORD>(box_), 4u), kContinue);
    Unload();
  }
}

TEST_F(HookTest, EventsTheHookDoesNotHandle) {
  SetIni("ZELKJournaling", "1");
  // A forced result of 0 makes the two ways out distinguishable: where the setting applies the
  // event gives 0, and where it does not the event gives 725.
  SetIni("ZELKForceRC", "0");
  ASSERT_EQ(Load(), NOERROR);
  const NOTEID id = Message("held back", [](NOTEHANDLE m) { NSFItemSetText(m, "RoutingState", "HOLD", MAXWORD); });
  // After the operation, or with a failed operation: the forced result.
  EXPECT_EQ(CallHandler(handler_, EM_ROUTERJOURNALMESSAGE, EM_AFTER, NOERROR, static_cast<DWORD>(box_), id), 0);
  EXPECT_EQ(Raise(id, nnstatus::kGeneralFailure), 0);
  // An event the hook never registered.
  EXPECT_EQ(CallHandler(handler_, 999, EM_BEFORE, NOERROR, static_cast<DWORD>(box_), id), kContinue);
  EXPECT_TRUE(Logged("Plenthorn Journal: Event 999 is not handled")) << Log();
  EXPECT_EQ(CallHandler(handler_, EM_ROUTERJOURNALMESSAGE, EM_BEFORE, NOERROR, static_cast<DWORD>(box_), id), 0);
}

// One row of the journal event's results: settings, the message, the
// result and the line, and what the message looks like afterwards.
struct EventRow {
  const char* name;
  std::vector<std::pair<std::string, std::string>> ini;
  // Adds to the message before it is stored; null leaves the plain message.
  std::function<void(NOTEHANDLE)> message;
  // Deletes the note after its ID was taken, so the event names a message that is gone.
  bool deleteMessage;
  STATUS result;
  // Text that must appear in the log; an empty one checks nothing.
  const char* line;
  // Looks at the message once the event is over; null skips this.
  std::function<void(HookTest*, NOTEID)> check;
};

// GoogleTest finds this by argument lookup and prints the row's name when a test fails. Without it
// the parameter would be shown as raw bytes.
void PrintTo(const EventRow& row, std::ostream* os) { *os << row.name; }

class JournalEventTest : public HookTest, public ::testing::WithParamInterface<EventRow> {};

TEST_P(JournalEventTest, Row) {
  const EventRow& row = GetParam();
  // The settings are in place before Load, so the library's initialisation sees them as well as
  // the event.
  for (const auto& [key, value] : row.ini) SetIni(key, value);
  ASSERT_EQ(Load(), NOERROR);
  const NOTEID id = Message("Row: " + std::string(row.name), row.message);
  if (row.deleteMessage) {
    ASSERT_EQ(NSFNoteDelete(box_, id, 0), NOERROR);
  }
  EXPECT_EQ(Raise(id), row.result);
  if (row.line[0] != '\0') {
    EXPECT_TRUE(Logged(row.line)) << Log();
  }
  // The check comes after the result and the log line have been compared, since it may raise the
  // event again, as ExpectZelkRef does.
  if (row.check) {
    row.check(this, id);
  }
}

// The message carries a $ZELKRef naming itself: type 4, summary, 18 bytes.
void ExpectZelkRef(HookTest* t, NOTEID id) {
  NOTEHANDLE m = t->Open(id);
  BLOCKID item{}, value{};
  WORD type = 0;
  DWORD length = 0;
  ASSERT_EQ(NSFItemInfo(m, "$ZELKRef", MAXWORD, &item, &type, &value, &length), NOERROR);
  // NSFItemInfo does not give the item's flags, so a second call has to ask for them.
  WORD flags = 0;
  NSFItemQuery(m, item, nullptr, 0, nullptr, &flags, nullptr);
  EXPECT_EQ(type, TYPE_NOTEREF_LIST);
  EXPECT_NE(flags & ITEM_SUMMARY, 0);
  // The length counts the 2-byte type word too. The 18 bytes behind it are a count word, stored as
  // 1 and 0 for one entry, and a 16-byte note reference.
  ASSERT_EQ(length, 2u + 18u);
  const BYTE* bytes = static_cast<const BYTE*>(OSLockBlock(value)) + 2;
  ORIGINATORID oid{};
  NSFNoteGetInfo(m, _NOTE_OID, &oid);
  EXPECT_EQ(bytes[0], 1);
  EXPECT_EQ(bytes[1], 0);
  // The first 16 bytes of the originator ID are the note's universal ID. The rest, sequence number
  // and sequence time, changes when the note is updated and is no part of a reference.
  EXPECT_EQ(std::memcmp(bytes + 2, &oid, 16), 0);
  OSUnlockBlock(value);
  NSFNoteClose(m);
  // Raised again (the router died before marking it): nothing is added.
  EXPECT_EQ(t->Raise(id), kContinue);
  m = t->Open(id);
  EXPECT_EQ(CountItems(m, "$ZELKRef"), 1);
  NSFNoteClose(m);
}

void ExpectNoZelkRef(HookTest* t, NOTEID id) {
  NOTEHANDLE m = t->Open(id);
  EXPECT_FALSE(NSFItemIsPresent(m, "$ZELKRef", MAXWORD));
  NSFNoteClose(m);
}

// Makes the message that journaling mode 1 defers. The rows DeferAttachment and
// NoAttachmentNotDeferred have the same settings and differ in this attachment.
void WithAttachment(NOTEHANDLE m) { NSFNoteAttachMemory(m, "report.txt", "hello", 5); }

// The values stand in the order of EventRow's fields. A row's name becomes part of a test's name,
// so it must be unique and made of letters, digits or underscores. No row sets
// ZELKJournalingRecipient, so even the row that is handled directly ends with the journal left to
// the router.
const EventRow kEventRows[] = {
    {"JournalingAbsent", {}, nullptr, false, kContinue, "", ExpectNoZelkRef},
    {"JournalingAbsentForcedZero", {{"ZELKForceRC", "0"}}, nullptr, false, 0, "", nullptr},
    {"ForcedResultNotANumber", {{"ZELKForceRC", "abc"}}, nullptr, false, kContinue,
     "Plenthorn Journal: ZELKForceRC is not a number from 0 to 65535: 725 is used", nullptr},
    {"ForcedResultTooLarge", {{"ZELKForceRC", "70000"}}, nullptr, false, kContinue,
     "ZELKForceRC is not a number from 0 to 65535", nullptr},
    {"OwnFinishedMemo", {{"ZELKJournaling", "1"}},
     [](NOTEHANDLE m) { NSFItemSetText(m, "$ZELKJournalVersion", "4.01", MAXWORD); }, false, kContinue,
     "Plenthorn Journal: Skipped due to presence of $ZELKJournalVersion item", nullptr},
    {"HeldMessage", {{"ZELKJournaling", "1"}},
     [](NOTEHANDLE m) { NSFItemSetText(m, "RoutingState", "HOLD", MAXWORD); }, false, 0,
     "Plenthorn Journal: Skipped due to presence of RoutingState item", nullptr},
    {"DeferAll", {{"ZELKJournaling", "1"}, {"ZELKJournalingMode", "2"}}, nullptr, false, kContinue,
     "Plenthorn Journal: Defer journal for post processing", ExpectZelkRef},
    {"DeferAttachment", {{"ZELKJournaling", "1"}, {"ZELKJournalingMode", "1"}}, WithAttachment, false, kContinue,
     "Plenthorn Journal: Defer journal for post processing", ExpectZelkRef},
    {"NoAttachmentNotDeferred", {{"ZELKJournaling", "1"}, {"ZELKJournalingMode", "1"}}, nullptr, false, kContinue,
     "Plenthorn Journal: Handling journal directly", ExpectNoZelkRef},
    {"DeletedMessage", {{"ZELKJournaling", "1"}}, nullptr, true, kContinue,
     "not opened: journal left to the router", nullptr},
    {"NoRecipient", {{"ZELKJournaling", "1"}}, nullptr, false, kContinue,
     "Plenthorn Journal: No journaling recipient: journal left to the router", nullptr},
};

// The name function puts the row's name where a running number would stand, so a row can be picked
// with a filter such as Results/JournalEventTest.Row/HeldMessage.
INSTANTIATE_TEST_SUITE_P(Results, JournalEventTest, ::testing::ValuesIn(kEventRows),
                         [](const ::testing::TestParamInfo<EventRow>& info) { return std::string(info.param.name); });

TEST_F(HookTest, AFailedDeferralStillLeavesTheJournalToTheRouter) {
  SetIni("ZELKJournaling", "1");
  SetIni("ZELKJournalingMode", "2");
  ASSERT_EQ(Load(), NOERROR);
  const NOTEID id = Message("append fails");
  // Armed after the message was made, because Message appends items itself and would use up the
  // failure.
  nn::FailNextItemAppends(1);
  EXPECT_EQ(Raise(id), kContinue);
  EXPECT_TRUE(Logged("Plenthorn Journal: Failed to append $ZELKRef")) << Log();
  ExpectNoZelkRef(this, id);
}

TEST_F(HookTest, ChangeLinesAsJournalingGoesOneTwoZero) {
  ASSERT_EQ(Load(), NOERROR);
  // A held message ends the event early and without a memo, so the same note can be raised three
  // times while the settings change around it.
  const NOTEID id = Message("held", [](NOTEHANDLE m) { NSFItemSetText(m, "RoutingState", "HOLD", MAXWORD); });
  const char* expected[] = {"Plenthorn Journal: Journaling enabled", "Plenthorn Journal: Journaling mode switched to 2",
                            "Plenthorn Journal: Journaling disabled"};
  const char* values[] = {"1", "2", "0"};
  for (int i = 0; i < 3; ++i) {
    // The setting changes while the library stays loaded, so the hook has to read it again at the
    // event. From absent to 1 logs enabled, from 1 to 2 logs the switch, from 2 to 0 logs
    // disabled.
    SetIni("ZELKJournaling", values[i]);
    Raise(id);
    EXPECT_TRUE(Logged(expected[i])) << Log();
  }
}

// Journaling with memos: eight threads at once, and the router killed and
// run again.
TEST_F(HookTest, EightThreadsJournalEightMessagesAtOnce) {
  SetIni("ZELKJournaling", "1");
  SetIni("ZELKJournalingRecipient", "journal@acme.example");
  SetIni("ZELKJournalDebug", "0");
  ASSERT_EQ(Load(), NOERROR);
  constexpr int kThreads = 8;
  constexpr int kRounds = 20;
  // Indexed by round, then thread. All 160 messages are stored before the first event, so the
  // threads compete over journaling alone and not with this loop.
  std::vector<std::vector<NOTEID>> ids(kRounds);
  for (int r = 0; r < kRounds; ++r) {
    for (int t = 0; t < kThreads; ++t) {
      const std::string subject = "Thread " + std::to_string(t) + " round " + std::to_string(r);
      ids[r].push_back(Message(subject, [&](NOTEHANDLE m) { SetBody(m, "Body of " + subject); }));
    }
  }
  for (int r = 0; r < kRounds; ++r) {
    std::vector<std::thread> threads;
    // The results start at 1, so a thread that returns early because it could not open the mail
    // box fails the comparison with NOERROR below.
    std::vector<STATUS> results(kThreads, 1);
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        // Each thread opens mail.box for itself, so the events do not share box_ or one another's
        // handle.
        DBHANDLE db = NULLHANDLE;
        if (NSFDbOpen("mail.box", &db) != NOERROR) return;
        results[t] = nn::RaiseExtensionEvent(EM_ROUTERJOURNALMESSAGE, NOERROR, static_cast<DWORD>(db),
                                             static_cast<DWORD>(ids[r][t]));
        NSFDbClose(db);
      });
    }
    for (std::thread& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) ASSERT_EQ(results[t], NOERROR) << "round " << r << " thread " << t << Log();
  }
  // Each memo names its own message and carries that message attached.
  std::map<std::string, int> memos;
  for (const MemoRow& m : Memos(box_)) {
    ++memos[m.subject];
    // The subject is also part of the message's body, so an attachment taken from another thread's
    // message would show here.
    EXPECT_NE(m.attachment.find("Body of " + m.subject), std::string::npos) << m.subject;
  }
  // 8 threads times 20 rounds make 160 different subjects. Together with the count of 1 for each
  // subject this rules out lost memos as well as doubled ones.
  EXPECT_EQ(memos.size(), static_cast<std::size_t>(kThreads * kRounds));
  for (const auto& [subject, count] : memos) EXPECT_EQ(count, 1) << subject;
}

TEST(HookExportsTest, OnlyTheTwoEntryPoints) {
  nntest::TempDir dir;
  nntest::ProgramResult r = nntest::RunProgram({"nm", "-D", "--defined-only", ZK_HOOK_LIBRARY}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start < r.out.size()) {
    std::size_t end = r.out.find('\n', start);
    if (end == std::string::npos) end = r.out.size();
    const std::string line = r.out.substr(start, end - start);
    // A line of nm reads like "0000000000001139 T EMHandlerProc", so the name is what follows the
    // last space. nm sorts by name, which is why the result can be compared with a list in fixed
    // order. Any helper that slips into the dynamic symbol table fails the test.
    if (!line.empty()) names.push_back(line.substr(line.rfind(' ') + 1));
    start = end + 1;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"EMHandlerProc", "MainEntryPoint"})) << r.out;
}

// Roles in real processes: hook_host copied under the platform's names.
class HookRoleTest : public nntest::DataDirTest {
 protected:
  std::string HostAs(const std::string& name) {
    const std::string path = DataFile("bin/" + name);
    std::filesystem::create_directories(DataFile("bin"));
    // The role depends on the name of the running program, so the same binary is copied under
    // another name. Overwriting is needed because a test may ask for the same name twice, as the
    // role table does with nrouter and lnotes.
    std::filesystem::copy_file(ZK_HOOK_HOST, path, std::filesystem::copy_options::overwrite_existing);
    return path;
  }
};

TEST_F(HookRoleTest, RolesFromKitAndProgramName) {
  SetIni("EXTMGR_ADDINS", ZK_HOOK_LIBRARY);
  SetIni("ZELKJournalDebug", "2");
  // Name and kit decide together: nrouter registers the event under kit 2 and is excluded under
  // kit 1, while lnotes is taken as a client under kit 1 and excluded under kit 2.
  struct Case {
    const char* program;
    const char* kit;
    int registrations;
    const char* line;
  } cases[] = {
      {"nrouter", "2", 1, "Plenthorn Journal: Extension-Manager Init for 'nrouter' successful"},
      {"nserver", "2", 1, "Plenthorn Journal: Extension-Manager Init for 'nserver' successful"},
      {"nserverst", "2", 0, "Plenthorn Journal: Extension-Manager for 'nserverst' excluded on server"},
      {"nhttp", "2", 0, "Plenthorn Journal: Extension-Manager for 'nhttp' excluded on server"},
      {"lnotes", "1", 0, "Plenthorn Journal: Outbound MIME rendering disabled on client"},
      {"lnotes", "2", 0, "Plenthorn Journal: Extension-Manager for 'lnotes' excluded on server"},
      {"nrouter", "1", 0, "Plenthorn Journal: Extension-Manager for 'nrouter' excluded on client"},
      {"other", "3", 0, "Plenthorn Journal: Extension-Manager for 'other' excluded on unrecognized"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " kit " + c.kit);
    SetIni("KitType", c.kit);
    nntest::ProgramResult r = nntest::RunProgram({HostAs(c.program)}, DataDir());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("registrations " + std::to_string(c.registrations) + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(c.line), std::string::npos) << r.err;  // a log line
    // The last count printed must be 0 again. The text is 16 characters long and the search starts
    // 20 before the end, so an earlier line of the same wording cannot satisfy it.
    EXPECT_NE(r.out.find("registrations 0\n", r.out.size() - 20), std::string::npos) << r.out;
  }
}

TEST_F(HookRoleTest, TheClientGetsSessionAndSettingsButNoEvent) {
  SetIni("EXTMGR_ADDINS", ZK_HOOK_LIBRARY);
  SetIni("ZELKJournalDebug", "2");
  SetIni("KitType", "1");
  nntest::ProgramResult r = nntest::RunProgram({HostAs("lnotes")}, DataDir());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("registrations 0\n"), std::string::npos) << r.out;
  // Log lines: on standard error.
  EXPECT_NE(r.err.find("Extension-Manager Init for 'lnotes' successful"), std::string::npos) << r.err;
  // This line and the one above show that the client went through initialisation, although it has
  // no event registered.
  EXPECT_NE(r.err.find("Plenthorn Journal: Recursion id is"), std::string::npos) << r.err;
}

using nntest::kSanitized;

TEST_F(HookRoleTest, AFaultStillEndsTheProcessUnderSignalHandling) {
  SetIni("EXTMGR_ADDINS", ZK_HOOK_LIBRARY);
  SetIni("KitType", "2");
  SetIni("ZELKSignalHandling", "2");
  nntest::BackgroundProgram host;
  ASSERT_TRUE(host.Start({HostAs("nrouter"), "fault"}, DataFile("host.out")));
  ASSERT_TRUE(host.Wait(20000));
  if (kSanitized) {
    EXPECT_NE(host.exitCode(), 0);  // the sanitizer's report ends it
  } else {
    // The process must still die of the signal itself. A handler that logged the fault and then
    // exited would show up here as an ordinary exit code.
    EXPECT_EQ(host.termSignal(), SIGSEGV);
  }
}

// The router with the library: it still stops on SIGTERM and SIGINT.
TEST_F(HookRoleTest, TheRouterStopsOnSignalsWithTheLibraryLoaded) {
  SetIni("EXTMGR_ADDINS", ZK_HOOK_LIBRARY);
  SetIni("KitType", "2");
  SetIni("ZELKSignalHandling", "1");
  SetIni("ZELKJournalDebug", "2");
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    nntest::BackgroundProgram run;
    const std::string out = DataFile("router.out");
    // Both signals use the same output file. If the first run's text were still there, the wait
    // below could find the old line and send the signal before the new router is ready.
    std::remove(out.c_str());
    ASSERT_TRUE(run.Start({NN_NROUTER, "run", "--interval", "100"}, out));
    // The library is loaded and its handlers are in place once it has
    // logged its initialisation.
    const std::string done = "Extension-Manager Init for 'nrouter' successful";
    ASSERT_TRUE(nntest::WaitUntil([&] { return nntest::ReadTextFile(out).find(done) != std::string::npos; }, 20000))
        << nntest::ReadTextFile(out);
    run.Signal(sig);
    ASSERT_TRUE(run.Wait(20000));
    // Exit code 0 means that the router came to its own orderly end; the signal's default action
    // would have killed it.
    EXPECT_EQ(run.exitCode(), 0) << nntest::ReadTextFile(out);
  }
}

// The router with the library: deferred messages reach the journal
// database through the router, each carrying one $ZELKRef.
class RouterRunTest : public HookRoleTest {
 protected:
  void SetUp() override {
    HookRoleTest::SetUp();
    nntest::WriteTextFile(DataFile("directory.json"), nntest::kFixtureDirectory);
    nntest::ProgramResult r =
        nntest::RunNdb({"directory", "names.nsf", DataFile("directory.json"), "--create-mail-files"}, DataDir());
    // A fatal failure in SetUp keeps the test body from running, so no test starts on a missing
    // directory or without mail files.
    ASSERT_EQ(r.status, 0) << r.err;
    for (const auto& [key, value] : std::vector<std::pair<const char*, const char*>>{
             {"KitType", "2"}, {"ServerName", "CN=Mail1/O=Acme"}, {"RouterJournaling", "1"}, {"RouterJournalDB", "mailjrn.nsf"},
             {"EXTMGR_ADDINS", ZK_HOOK_LIBRARY}, {"ZELKJournaling", "1"}}) {
      SetIni(key, value);
    }
  }
  void Submit(int count) {
    std::string json = R"({"notes": [)";
    for (int i = 0; i < count; ++i) {
      // The comma goes in front of every note but the first, which keeps the JSON list valid for
      // any count, 0 included.
      json += std::string(i ? "," : "") + R"({"form": "Memo", "items": [)" +
              R"({"name": "Subject", "type": "text", "value": "Message )" + std::to_string(i) + R"("},)" +
              R"({"name": "From", "type": "text", "value": "CN=Rene Roe/O=Acme"},)" +
              R"({"name": "SendTo", "type": "textlist", "value": ["Ann Lee"]}]})";
    }
    json += "]}";
    nntest::WriteTextFile(DataFile("messages.json"), json);
    nntest::ProgramResult r = nntest::RunProgram({NN_NROUTER, "submit", DataFile("messages.json")}, DataDir());
    ASSERT_EQ(r.status, 0) << r.err;
  }
  // Per note of a database: its Subject and how many $ZELKRef items it has.
  std::vector<std::pair<std::string, int>> Notes(const char* path) {
    std::vector<std::pair<std::string, int>> rows;
    DBHANDLE db = NULLHANDLE;
    // A database that cannot be opened gives no rows, the same as an empty one. Checks that a
    // database is empty therefore also pass when it was never created.
    if (NSFDbOpen(path, &db) != NOERROR) return rows;
    for (NOTEID id : nntest::NoteIds(db)) {
      NOTEHANDLE n = NULLHANDLE;
      if (NSFNoteOpen(db, id, 0, &n) != NOERROR) continue;
      char subject[256] = "";
      NSFItemGetText(n, "Subject", subject, sizeof subject);
      rows.emplace_back(subject, CountItems(n, "$ZELKRef"));
      NSFNoteClose(n);
    }
    NSFDbClose(db);
    return rows;
  }
};

TEST_F(RouterRunTest, DeferredMessagesReachTheJournalDatabaseMarkedOnce) {
  SetIni("ZELKJournalingMode", "2");
  Submit(3);
  nntest::ProgramResult r = nntest::RunProgram({NN_NROUTER, "run", "--once"}, DataDir());
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  const auto journal = Notes("mailjrn.nsf");
  ASSERT_EQ(journal.size(), 3u) << r.out;
  // The hook marks the message in mail.box and the router then copies it, so the mark arrives with
  // the copy. A second mark would mean that the deferral had been repeated on the same message.
  for (const auto& [subject, refs] : journal) EXPECT_EQ(refs, 1) << subject;
  EXPECT_EQ(Notes("mail/alee.nsf").size(), 3u);
  EXPECT_TRUE(Notes("mail.box").empty());
}

// A journaling run: the message of each note JSON given to the router,
// routed with the library; the journal recipient is the mail-in database
// Support.
class JournalRunTest : public RouterRunTest {
 protected:
  void SetUp() override {
    RouterRunTest::SetUp();
    SetIni("ZELKJournalingRecipient", "support@acme.example");
  }
  // n rich-text messages to Ann Lee; subject i is prefix + i.
  void SubmitRichText(int n, const std::string& prefix, int withAttachments = 0) {
    std::string json = R"({"notes": [)";
    for (int i = 0; i < n; ++i) {
      const std::string body =
          nntest::CdBuilder()
              .PabDef(1)
              .Paragraph()
              .PabRef(1)
              .Text(0x0A000001, nn::Utf8ToLmbcs("Hello from " + prefix + std::to_string(i)))  // rich text holds LMBCS
              .ItemValue();
      json += std::string(i ? "," : "") + R"({"form": "Memo", "items": [)" +
              R"({"name": "Subject", "type": "text", "value": ")" + prefix + std::to_string(i) + R"("},)" +
              R"({"name": "From", "type": "text", "value": "CN=Rene Roe/O=Acme"},)" +
              R"({"name": "SendTo", "type": "textlist", "value": ["Ann Lee"]},)" +
              R"({"name": "Body", "type": "richtext", "value": ")" + Base64(body.substr(2)) + R"("})";
      // The first withAttachments messages get the file: with 6 messages and 2 attachments these
      // are numbers 0 and 1.
      if (i < withAttachments) {
        json += R"(,{"name": "$FILE", "type": "attachment", "value": {"name": "note.txt", "base64": "aGVsbG8="}})";
      }
      json += "]}";
    }
    json += "]}";
    nntest::WriteTextFile(DataFile("rich.json"), json);
    nntest::ProgramResult r = nntest::RunProgram({NN_NROUTER, "submit", DataFile("rich.json")}, DataDir());
    ASSERT_EQ(r.status, 0) << r.err;
  }
  static std::string Base64(const std::string& bytes) {
    static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Three bytes become 24 bits and then four digits, taken from the top by shifts of 18, 12, 6
    // and 0: "Man" gives "TWFu". Comparing i + 2 with the size avoids subtracting from an unsigned
    // size that may be 0. The casts to BYTE keep bytes above 127 from being sign-extended into the
    // other bits.
    for (; i + 2 < bytes.size(); i += 3) {
      const unsigned v = (static_cast<BYTE>(bytes[i]) << 16) | (static_cast<BYTE>(bytes[i + 1]) << 8) | static_cast<BYTE>(bytes[i + 2]);
      for (int k = 3; k >= 0; --k) out.push_back(kAlphabet[(v >> (6 * k)) & 63]);
    }
    // One or two bytes may be left over. One gives two digits and two equals signs, "M" becoming
    // "TQ=="; two give three digits and one equals sign.
    if (i < bytes.size()) {
      unsigned v = static_cast<BYTE>(bytes[i]) << 16;
      if (i + 1 < bytes.size()) v |= static_cast<BYTE>(bytes[i + 1]) << 8;
      out.push_back(kAlphabet[(v >> 18) & 63]);
      out.push_back(kAlphabet[(v >> 12) & 63]);
      out.push_back(i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=');
      out.push_back('=');
    }
    return out;
  }
  int Run(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> argv = {NN_NROUTER, "run", "--once"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    nntest::BackgroundProgram run;
    EXPECT_TRUE(run.Start(argv, DataFile("run.out")));
    EXPECT_TRUE(run.Wait(120000));
    // A router that was killed has no exit code and gives -1 here, which the test with
    // --kill-after-event relies on.
    return run.exitCode();
  }
  // Memos by subject in the journal recipient's mail file, each finished.
  std::map<std::string, int> JournalSubjects() {
    // Counted by subject so that callers can tell the two failures apart: a missing memo makes the
    // map smaller, a doubled one raises a count above 1. The keys stay in LMBCS.
    std::map<std::string, int> subjects;
    for (const MemoRow& m : MemosOf("mail/support.nsf")) {
      EXPECT_TRUE(m.finished) << m.subject;
      ++subjects[m.subject];
    }
    return subjects;
  }
};

TEST_F(JournalRunTest, EveryMessageJournaledOnceAsAMimeMemo) {
  SetIni("ZELKJournalingWithEnvelope", "0");
  SubmitRichText(6, "Rich message ", 2);
  SubmitRichText(2, "Gr\u00fc\u00dfe Nr. ");
  nntest::WriteTextFile(DataFile("a.eml"),
                        "From: Rene Roe <rene@acme.example>\r\nTo: Ann Lee <ann.lee@acme.example>\r\n"
                        "Subject: =?utf-8?q?Caf=C3=A9_order?=\r\nMessage-ID: <a1@acme.example>\r\n"
                        "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nTwo coffees.\r\n");
  ASSERT_EQ(nntest::RunProgram({NN_NROUTER, "submit", DataFile("a.eml")}, DataDir()).status, 0);
  ASSERT_EQ(Run(), 0) << nntest::ReadTextFile(DataFile("run.out"));

  const std::vector<MemoRow> memos = MemosOf("mail/support.nsf");
  std::map<std::string, int> subjects;
  for (const MemoRow& m : memos) ++subjects[m.subject];
  // 6 rich messages, 2 with subjects outside ASCII and 1 from the .eml file make 9. As many
  // different subjects as memos means that none was journaled twice.
  EXPECT_EQ(memos.size(), 9u) << nntest::ReadTextFile(DataFile("run.out"));
  EXPECT_EQ(subjects.size(), 9u);
  // The router wrote no journal copy of its own.
  EXPECT_TRUE(MemosOf("mailjrn.nsf").empty());
  EXPECT_EQ(Notes("mailjrn.nsf").size(), 0u);
  EXPECT_EQ(Notes("mail/alee.nsf").size(), 9u);

  // The memo's body holds the attached message; the attachment is the
  // message as MIME, which Python's email package reads without defects.
  std::vector<std::string> texts;
  for (const MemoRow& m : memos) {
    // Two texts per memo, body first, so memo i has its results at 2 * i and 2 * i + 1. Collecting
    // them lets one call check them all.
    texts.push_back(m.mime);
    texts.push_back(m.attachment);
  }
  const std::vector<nntest::MimeProbeResult> probes = nntest::RunMimeProbes(texts);
  ASSERT_EQ(probes.size(), 2 * memos.size());
  for (std::size_t i = 0; i < memos.size(); ++i) {
    SCOPED_TRACE(memos[i].subject);
    const nntest::MimeProbeResult& body = probes[2 * i];
    const nntest::MimeProbeResult& message = probes[2 * i + 1];
    // A status of -1 stands for a missing Python, which skips the test; any other status but 0 is
    // a failure.
    if (body.status == -1) GTEST_SKIP() << "no Python";
    ASSERT_EQ(body.status, 0) << body.error;
    EXPECT_TRUE(body.data["defects"].empty()) << body.data["defects"].dump();
    bool attached = false;
    for (const auto& node : body.data["tree"]) attached = attached || node[1] == "message/rfc822";
    EXPECT_TRUE(attached) << body.data["tree"].dump();

    ASSERT_EQ(message.status, 0) << message.error;
    EXPECT_TRUE(message.data["defects"].empty()) << message.data["defects"].dump();
    EXPECT_EQ(message.Header("Subject"), nn::LmbcsToUtf8(memos[i].subject));
    // Only the messages with this prefix have their text looked up. SubmitRichText wrote "Hello
    // from " and the subject into the body, so the expected text can be formed from the memo's own
    // subject.
    if (memos[i].subject.rfind("Rich message ", 0) == 0) {
      const std::string hello = "Hello from " + memos[i].subject;
      bool found = false;
      for (const auto& part : message.data["parts"]) {
        found = found || (part["text"].is_string() && part["text"].get<std::string>().find(hello) != std::string::npos);
      }
      EXPECT_TRUE(found) << message.data["parts"].dump();
    }
  }
}

// Fifty messages routed with the library, the journal in an envelope of
// level 2: the journal recipient's mail file holds one finished memo per
// message, and each memo's Body, written out by the MIME writer, is a
// journal header beside the message.
class FiftyMessagesTest : public JournalRunTest {
 protected:
  void SetUp() override {
    JournalRunTest::SetUp();
    SetIni("ZELKJournalingWithEnvelope", "2");
    SetIni("ZELKJournalingDB", "mailjrn.nsf");
    SetIni("ZELKDocLinkType", "6");
  }
  // 44 rich-text messages (the first ten with an attachment), one whose
  // body holds a document link, five .eml files; every subject its own
  // and not ASCII. The subjects in UTF-8.
  std::set<std::string> SubmitFifty() {
    std::set<std::string> subjects;
    SubmitRichText(44, "Gr\u00fc\u00dfe Nr. ", 10);
    // Must repeat the prefix and the numbering of SubmitRichText, because the journaled subjects
    // are compared with this set.
    for (int i = 0; i < 44; ++i) subjects.insert("Gr\u00fc\u00dfe Nr. " + std::to_string(i));

    // The link: replica 3333444411112222, a view and a document, on Mail1.
    nntest::LeBytes target;
    // Ten little-endian DWORDs: two for the replica ID, four for the view and four for the
    // document, 40 bytes in all. The low half of the replica ID is stored first, so 0x11112222
    // followed by 0x33334444 reads as 3333444411112222.
    for (DWORD w : {0x11112222u, 0x33334444u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) target.D(w);
    // The length is given because the text holds null bytes, and without it the string would end
    // after "Plan". It is 5 bytes for "Plan", 16 for the server name, each with its null, and 1
    // for an empty third string.
    const std::string link = target.str() + std::string("Plan\0CN=Mail1/O=Acme\0\0", 22);
    const std::string body = nntest::CdBuilder()
                                 .PabDef(1)
                                 .Paragraph()
                                 .PabRef(1)
                                 .Text(0x0A000001, "See the plan ")
                                 .Opaque(0xFF92, link)
                                 .Text(0x0A000001, " today")
                                 .ItemValue();
    nntest::WriteTextFile(DataFile("link.json"),
                          R"({"notes": [{"form": "Memo", "items": [)"
                          R"({"name": "Subject", "type": "text", "value": "Verkn\u00fcpfung zum Plan"},)"
                          R"({"name": "From", "type": "text", "value": "CN=Rene Roe/O=Acme"},)"
                          R"({"name": "SendTo", "type": "textlist", "value": ["Ann Lee"]},)"
                          R"({"name": "Body", "type": "richtext", "value": ")" +
                              Base64(body.substr(2)) + R"("}]}]})");
    EXPECT_EQ(nntest::RunProgram({NN_NROUTER, "submit", DataFile("link.json")}, DataDir()).status, 0);
    subjects.insert("Verkn\u00fcpfung zum Plan");

    for (int i = 0; i < 5; ++i) {
      const std::string n = std::to_string(i);
      nntest::WriteTextFile(DataFile("m" + n + ".eml"),
                            "From: Rene Roe <rene@acme.example>\r\nTo: Ann Lee <ann.lee@acme.example>\r\n"
                            "Subject: =?utf-8?q?Caf=C3=A9_order_" + n + "?=\r\nMessage-ID: <m" + n +
                                "@acme.example>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
                                "Coffees: " + n + ".\r\n");
      EXPECT_EQ(nntest::RunProgram({NN_NROUTER, "submit", DataFile("m" + n + ".eml")}, DataDir()).status, 0);
      // The encoded header written above decodes to this subject: =C3=A9 is the UTF-8 form of the
      // accented letter, and an underscore stands for a space.
      subjects.insert("Caf\u00e9 order " + n);
    }
    return subjects;
  }
  // Memos of the journal recipient's mail file: subject (UTF-8) by note ID.
  std::map<NOTEID, std::string> MemoIds() {
    // Takes in all notes that open, not just those marked as memos, so a stray note in the
    // recipient's mail file would change the count the test expects.
    std::map<NOTEID, std::string> ids;
    DBHANDLE db = NULLHANDLE;
    if (NSFDbOpen("mail/support.nsf", &db) != NOERROR) return ids;
    for (NOTEID id : nntest::NoteIds(db)) {
      NOTEHANDLE n = NULLHANDLE;
      if (NSFNoteOpen(db, id, 0, &n) != NOERROR) continue;
      char subject[512] = "";
      NSFItemGetText(n, "Subject", subject, sizeof subject);
      ids[id] = nn::LmbcsToUtf8(subject);
      NSFNoteClose(n);
    }
    NSFDbClose(db);
    return ids;
  }
  // The memo's Body as the MIME writer writes a note's stored parts out.
  std::string WrittenBody(NOTEID id) {
    char hex[16];
    // The dump program is given the note ID in hexadecimal: 2302 becomes 0x8FE. The buffer has
    // room for the prefix, eight digits and the null.
    std::snprintf(hex, sizeof hex, "0x%X", static_cast<unsigned>(id));
    nntest::ProgramResult r = nntest::RunProgram({NN_RTDUMP, "--mime", "mail/support.nsf", hex, "Body"}, DataDir());
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }
};

TEST_F(FiftyMessagesTest, EachMessageJournaledOnceInAnEnvelope) {
  if (!nntest::HavePython()) GTEST_SKIP() << "no Python";
  const std::set<std::string> sent = SubmitFifty();
  // The set drops repeats, so a size of 50 proves that 44 rich messages, 1 link message and 5 .eml
  // messages have subjects of their own. The later comparison by subject depends on that.
  ASSERT_EQ(sent.size(), 50u);
  ASSERT_EQ(Run(), 0) << nntest::ReadTextFile(DataFile("run.out"));

  std::map<std::string, int> subjects;
  for (const MemoRow& m : MemosOf("mail/support.nsf")) {
    EXPECT_TRUE(m.finished) << m.subject;
    ++subjects[nn::LmbcsToUtf8(m.subject)];
  }
  EXPECT_EQ(subjects.size(), 50u) << nntest::ReadTextFile(DataFile("run.out"));
  for (const auto& [subject, count] : subjects) {
    EXPECT_EQ(count, 1) << subject;
    // Fifty different subjects, each one among the fifty sent, means that the two sets are equal
    // and no message is missing.
    EXPECT_EQ(sent.count(subject), 1u) << subject;
  }
  EXPECT_TRUE(Notes("mailjrn.nsf").empty());
  EXPECT_EQ(Notes("mail/alee.nsf").size(), 50u);

  const std::map<NOTEID, std::string> memos = MemoIds();
  ASSERT_EQ(memos.size(), 50u);
  std::vector<std::string> bodies, names;
  for (const auto& [id, subject] : memos) {
    // bodies and names grow together, so index i means the same memo in both and in the probe
    // results.
    bodies.push_back(WrittenBody(id));
    names.push_back(subject);
  }
  const std::vector<nntest::MimeProbeResult> probes = nntest::RunMimeProbes(bodies);
  ASSERT_EQ(probes.size(), bodies.size());
  for (std::size_t i = 0; i < probes.size(); ++i) {
    const std::string& subject = names[i];
    const std::string& text = bodies[i];
    const nntest::MimeProbeResult& p = probes[i];
    SCOPED_TRACE(subject);
    ASSERT_EQ(p.status, 0) << p.error << text;
    EXPECT_TRUE(p.data["defects"].empty()) << p.data["defects"].dump();
    // The outer part must be multipart/mixed with the journal header first and the message second.
    // The comma at the end of the expected text demands at least one more part, the content of the
    // enclosed message.
    EXPECT_EQ(p.Tree().rfind("1 multipart/mixed, 1.1 text/plain, 1.2 message/rfc822, ", 0), 0u) << p.Tree();

    // The journal header: who sent what to whom.
    const nlohmann::json* header = p.Part("text/plain", "1.1");
    ASSERT_NE(header, nullptr);
    // A part without text gives an empty string, so the line checks below fail with a message
    // instead of the JSON library throwing.
    const std::string lines = (*header)["text"].is_string() ? (*header)["text"].get<std::string>() : "";
    for (const std::string& line : {std::string("Sender: "), "Subject: " + subject, std::string("Message-ID: <"),
                                    std::string("To: ")}) {
      EXPECT_NE(lines.find(line), std::string::npos) << line << " in " << lines;
    }

    // The message: its Subject, From and text.
    ASSERT_EQ(p.data["enclosed"].size(), 1u) << p.data["enclosed"].dump();
    EXPECT_EQ(p.data["enclosed"][0][1], subject);
    // The searches for From and the address start here. Otherwise text in the journal header,
    // which comes earlier, could satisfy them.
    const std::size_t message = text.find("message/rfc822");
    ASSERT_NE(message, std::string::npos);
    EXPECT_NE(text.find("\nFrom: ", message), std::string::npos) << text;
    EXPECT_NE(text.find("rene@acme.example", message), std::string::npos) << text;
    std::string inner;
    for (const auto& part : p.data["parts"]) {
      // Paths that begin with "1.2." lie inside the enclosed message. Leaving out 1.1 means that
      // the texts looked for below cannot come from the journal header.
      if (part["path"].get<std::string>().rfind("1.2.", 0) == 0 && part["text"].is_string()) {
        inner += part["text"].get<std::string>();
      }
      // A link file stays on the message: the memo carries none.
      const std::string name = part["filename"].is_string() ? part["filename"].get<std::string>() : "";
      EXPECT_EQ(name.find(".ndl"), std::string::npos) << name;
    }
    if (subject.rfind("Gr", 0) == 0) {
      EXPECT_NE(inner.find("Hello from " + subject), std::string::npos) << inner;
    } else if (subject.rfind("Caf", 0) == 0) {
      // The last character of the subject is the message's number: "order 3" goes with "Coffees:
      // 3.". This works because there are just five such messages, numbered with one digit.
      EXPECT_NE(inner.find("Coffees: " + subject.substr(subject.size() - 1) + "."), std::string::npos) << inner;
    } else {
      EXPECT_NE(inner.find("notes://"), std::string::npos) << inner;
      EXPECT_NE(inner.find("[Link1]"), std::string::npos) << inner;
    }
  }
}

TEST_F(FiftyMessagesTest, JournalingTwoGivesMemosAndRouterCopies) {
  // Replaces the 1 from RouterRunTest::SetUp. With 1 the memo takes the place of the router's
  // copy; with 2 both are made, so both databases end up with 50 entries.
  SetIni("ZELKJournaling", "2");
  ASSERT_EQ(SubmitFifty().size(), 50u);
  ASSERT_EQ(Run(), 0) << nntest::ReadTextFile(DataFile("run.out"));
  EXPECT_EQ(JournalSubjects().size(), 50u);
  EXPECT_EQ(Notes("mailjrn.nsf").size(), 50u);
}

TEST_F(FiftyMessagesTest, DeferringAllGivesRouterCopiesMarkedOnce) {
  SetIni("ZELKJournalingMode", "2");
  ASSERT_EQ(SubmitFifty().size(), 50u);
  ASSERT_EQ(Run(), 0) << nntest::ReadTextFile(DataFile("run.out"));
  // A deferred message gets no memo from the hook. All that is left of journaling in this run is
  // the router's copy, with the mark on it.
  EXPECT_TRUE(MemosOf("mail/support.nsf").empty());
  const auto copies = Notes("mailjrn.nsf");
  EXPECT_EQ(copies.size(), 50u);
  for (const auto& [subject, refs] : copies) EXPECT_EQ(refs, 1) << subject;
}

// The router killed after its Nth journal event and run again: each
// message still has exactly one memo and no router copy.
TEST_F(JournalRunTest, KilledAfterAnEventAndRunAgainJournalsOnce) {
  int expected = 0;
  // With five messages per round, the kill moves from the first journal event to the last.
  for (int n = 1; n <= 5; ++n) {
    SCOPED_TRACE(n);
    SubmitRichText(5, "Round " + std::to_string(n) + " message ");
    // The mail files are not emptied between rounds, so the expected totals grow: 15 after the
    // third round, 25 at the end.
    expected += 5;
    EXPECT_EQ(Run({"--kill-after-event", std::to_string(n)}), -1);
    // The second run meets messages whose memo may already have been made before the kill. It must
    // finish them without making another.
    ASSERT_EQ(Run(), 0) << nntest::ReadTextFile(DataFile("run.out"));
    const std::map<std::string, int> subjects = JournalSubjects();
    EXPECT_EQ(subjects.size(), static_cast<std::size_t>(expected));
    for (const auto& [subject, count] : subjects) EXPECT_EQ(count, 1) << subject;
  }
  EXPECT_EQ(Notes("mailjrn.nsf").size(), 0u);
  EXPECT_EQ(Notes("mail/alee.nsf").size(), static_cast<std::size_t>(expected));
}

// Soak: 200 messages for two people, the router (four threads) killed 30
// times at points drawn from a printed seed (NN_SOAK_SEED repeats a run),
// then run until the mail box is empty: each person has every message
// once, the journal recipient one finished memo per message, and the
// router wrote no journal copy.
TEST_F(JournalRunTest, SoakWithThirtyKills) {
  constexpr int kMessages = 200;
  constexpr int kKills = 30;
  const std::string body =
      Base64(nntest::CdBuilder().PabDef(1).Paragraph().PabRef(1).Text(0x0A000001, "Soak text").ItemValue().substr(2));
  std::string json = R"({"notes": [)";
  for (int i = 0; i < kMessages; ++i) {
    json += std::string(i ? "," : "") + R"({"form": "Memo", "items": [)" +
            R"({"name": "Subject", "type": "text", "value": "Soak )" + std::to_string(i) + R"("},)" +
            R"({"name": "From", "type": "text", "value": "CN=Rene Roe/O=Acme"},)" +
            R"({"name": "SendTo", "type": "textlist", "value": ["Ann Lee", "Al Eeks/Acme"]},)" +
            R"({"name": "Body", "type": "richtext", "value": ")" + body + R"("}]})";
  }
  json += "]}";
  nntest::WriteTextFile(DataFile("soak.json"), json);
  ASSERT_EQ(nntest::RunProgram({NN_NROUTER, "submit", DataFile("soak.json")}, DataDir()).status, 0);

  const char* given = std::getenv("NN_SOAK_SEED");
  const unsigned seed = given != nullptr ? static_cast<unsigned>(std::strtoul(given, nullptr, 10)) : std::random_device()();
  std::printf("soak seed %u (NN_SOAK_SEED=%u repeats it)\n", seed, seed);
  SCOPED_TRACE("NN_SOAK_SEED=" + std::to_string(seed));
  // The standard fixes the output of mt19937, and the draws use plain remainders instead of a
  // distribution, whose results differ between libraries. One seed therefore gives the same kill
  // points anywhere, though the router's four threads may still interleave differently.
  std::mt19937 draw(seed);
  // Waits the platform scales (lock and process waits) pass quickly.
  const std::vector<std::string> env = {"NN_CLOCK_SCALE=100"};
  // One router run; its exit code, or minus the signal that ended it.
  auto run = [&](std::vector<std::string> extra) {
    std::vector<std::string> argv = {NN_NROUTER, "run", "--once", "--threads", "4"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    nntest::BackgroundProgram router;
    EXPECT_TRUE(router.Start(argv, DataFile("run.out"), env));
    EXPECT_TRUE(router.Wait(120000));
    // Unlike Run, this keeps the signal, so a run that was killed on purpose (-SIGKILL) can be
    // told from one that failed in some other way.
    return router.termSignal() != 0 ? -router.termSignal() : router.exitCode();
  };
  int kills = 0;
  // A run that finishes before it reaches its kill point does not count as a kill. The limit of 90
  // attempts keeps the loop from going on without end when that happens often.
  for (int attempt = 0; kills < kKills && attempt < 3 * kKills; ++attempt) {
    const bool events = draw() % 2 == 0;
    // The kill comes after 1 to 6 journal events or after 1 to 10 deliveries. An attempt takes two
    // draws whichever kind it is, so the sequence stays in step with the seed.
    const std::string n = std::to_string(events ? 1 + draw() % 6 : 1 + draw() % 10);
    if (run({events ? "--kill-after-event" : "--kill-after-deliveries", n}) == -SIGKILL) ++kills;
    // With nothing left to route, no later run could reach a kill point.
    if (Notes("mail.box").empty()) break;
  }
  EXPECT_EQ(kills, kKills) << "the mail box emptied before the last kill";
  // Plain runs finish what the kills left behind, at most five of them, ending as soon as the mail
  // box is empty.
  for (int pass = 0; pass < 5 && !Notes("mail.box").empty(); ++pass) {
    EXPECT_EQ(run({}), 0) << nntest::ReadTextFile(DataFile("run.out"));
  }
  EXPECT_TRUE(Notes("mail.box").empty());

  for (const char* mailFile : {"mail/alee.nsf", "mail/aeeks.nsf"}) {
    SCOPED_TRACE(mailFile);
    std::map<std::string, int> copies;
    for (const auto& [subject, refs] : Notes(mailFile)) ++copies[subject];
    // Both people were named in every message, so each mail file must hold all 200 by itself,
    // however often the deliveries were interrupted.
    EXPECT_EQ(copies.size(), static_cast<std::size_t>(kMessages));
    for (const auto& [subject, count] : copies) EXPECT_EQ(count, 1) << subject;
  }
  const std::map<std::string, int> memos = JournalSubjects();
  // Memos go by message, not by recipient: 200 messages to two people give 400 deliveries but 200
  // memos.
  EXPECT_EQ(memos.size(), static_cast<std::size_t>(kMessages));
  for (const auto& [subject, count] : memos) EXPECT_EQ(count, 1) << subject;
  EXPECT_TRUE(Notes("mailjrn.nsf").empty());
}

TEST_F(JournalRunTest, JournalingTwoMakesMemosAndCopies) {
  // The small counterpart of the test with fifty messages: three messages without the envelope
  // settings, giving three memos and three router copies.
  SetIni("ZELKJournaling", "2");
  SubmitRichText(3, "Both ");
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(JournalSubjects().size(), 3u);
  EXPECT_EQ(Notes("mailjrn.nsf").size(), 3u);
}

} // namespace
