// The mail-box monitor in this process: a mail box made by `ndb import`
// with held and other messages, passes run through ProcessDatabase and
// through the task, and the renderer in place of the message processor
// saving the message as the processor does.
#include "addin_fixture.h"

#include "addin/held_mail.h"

#include <optional>

namespace {

using addintest::AddInTest;
using addintest::RecordingRenderer;
using Delays = std::vector<DWORD>;

constexpr const char* kHeld = "Plenthorn Fidelity - Held for processing";

// One message of the test mail box.
struct BoxMessage {
  std::string subject;
  std::optional<std::string> savedState;   // ZELKRoutingState
  std::optional<std::string> savedReason;  // ZELKFailureReason
  std::string failureReason = kHeld;       // FailureReason ("" for none)
  bool journalStatus = false;              // carries $ZELKJournalStatus
  std::optional<std::string> deadReason;   // DeadFailureReason before the pass
  bool mime = false;                       // Body is MIME, not rich text
  std::vector<nlohmann::json> extraItems;  // further items, as `ndb import` reads them
};

// A message in the box that is not held for the add-in.
BoxMessage Message(const std::string& subject) {
  BoxMessage m;
  m.subject = subject;
  return m;
}

BoxMessage Held(const std::string& subject, const std::string& state, const std::string& reason) {
  BoxMessage m = Message(subject);
  m.savedState = state;
  m.savedReason = reason;
  return m;
}

std::string BoxUnid(int n) {
  char unid[33];
  std::snprintf(unid, sizeof unid, "B0B0B0B0B0B0B0B0B0B0B0B0%08X", n);
  return unid;
}

// Writes the messages into mail.box, each with the UNID BoxUnid(position),
// routing state "HOLD" and a one-line body.
void MakeMailBox(const std::string& dataDir, const std::vector<BoxMessage>& messages) {
  using nlohmann::json;
  json notes = json::array();
  int n = 0;
  for (const BoxMessage& m : messages) {
    ++n;
    json items = json::array();
    items.push_back({{"name", "Subject"}, {"type", "text"}, {"value", m.subject}});
    items.push_back({{"name", "From"}, {"type", "text"}, {"value", "CN=Jane Doe/O=Plenthorn"}});
    items.push_back({{"name", "SendTo"}, {"type", "textlist"}, {"value", {"bob@example.com"}}});
    items.push_back({{"name", "RoutingState"}, {"type", "text"}, {"value", "HOLD"}});
    if (!m.failureReason.empty()) {
      items.push_back({{"name", "FailureReason"}, {"type", "text"}, {"value", m.failureReason}});
    }
    if (m.savedState) items.push_back({{"name", "ZELKRoutingState"}, {"type", "text"}, {"value", *m.savedState}});
    if (m.savedReason) items.push_back({{"name", "ZELKFailureReason"}, {"type", "text"}, {"value", *m.savedReason}});
    if (m.journalStatus) items.push_back({{"name", "$ZELKJournalStatus"}, {"type", "text"}, {"value", "pending"}});
    if (m.deadReason) items.push_back({{"name", "DeadFailureReason"}, {"type", "text"}, {"value", *m.deadReason}});
    for (const nlohmann::json& item : m.extraItems) items.push_back(item);
    if (m.mime) {
      items.push_back({{"name", "Body"}, {"type", "mime"},
                       {"value", {{"headers", "Content-Type: text/plain\r\n\r\n"}, {"body", "Hello.\r\n"}}}});
    } else {
      nntest::CdBuilder b;
      b.PabDef(1).Paragraph().PabRef(1).Text(0x0A000001, "Hello from the office.");
      const std::string file = dataDir + "/box" + std::to_string(n) + ".cd";
      nntest::WriteTextFile(file, b.Stream());
      items.push_back({{"name", "Body"}, {"type", "richtext"}, {"file", file}});
    }
    notes.push_back({{"unid", BoxUnid(n)}, {"form", "Memo"}, {"items", items}});
  }
  const std::string path = dataDir + "/box.json";
  nntest::WriteTextFile(path, json{{"title", "Mail box"}, {"notes", notes}}.dump());
  nntest::ProgramResult r = nntest::RunProgram({NN_NDB, "import", "mail.box", path}, dataDir);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
}

// A stored message's routing items as the mail box holds them; absent
// items read as nullopt.
struct Stored {
  bool present = false;
  std::optional<std::string> routingState, failureReason, deadReason, savedState, savedReason;
};

std::optional<std::string> Text(NOTEHANDLE note, const char* item) {
  if (!NSFItemIsPresent(note, item, static_cast<WORD>(std::strlen(item)))) return std::nullopt;
  char text[1024] = "";
  NSFItemGetText(note, item, text, sizeof text);
  return std::string(text);
}

Stored ReadStored(int n) {
  Stored out;
  DBHANDLE db = NULLHANDLE;
  if (NSFDbOpen("mail.box", &db) != NOERROR) return out;
  UNID unid{};
  const std::string text = BoxUnid(n);
  unid.File.Innards[1] = std::stoul(text.substr(0, 8), nullptr, 16);
  unid.File.Innards[0] = std::stoul(text.substr(8, 8), nullptr, 16);
  unid.Note.Innards[1] = std::stoul(text.substr(16, 8), nullptr, 16);
  unid.Note.Innards[0] = std::stoul(text.substr(24, 8), nullptr, 16);
  NOTEHANDLE note = NULLHANDLE;
  if (NSFNoteOpenByUNID(db, &unid, 0, &note) == NOERROR) {
    out.present = true;
    out.routingState = Text(note, "RoutingState");
    out.failureReason = Text(note, "FailureReason");
    out.deadReason = Text(note, "DeadFailureReason");
    out.savedState = Text(note, "ZELKRoutingState");
    out.savedReason = Text(note, "ZELKFailureReason");
    NSFNoteClose(note);
  }
  NSFDbClose(db);
  return out;
}

NOTEID StoredNoteId(int n) {
  DBHANDLE db = NULLHANDLE;
  NOTEID id = 0;
  if (NSFDbOpen("mail.box", &db) != NOERROR) return 0;
  const std::string text = BoxUnid(n);
  UNID unid{};
  unid.File.Innards[1] = std::stoul(text.substr(0, 8), nullptr, 16);
  unid.File.Innards[0] = std::stoul(text.substr(8, 8), nullptr, 16);
  unid.Note.Innards[1] = std::stoul(text.substr(16, 8), nullptr, 16);
  unid.Note.Innards[0] = std::stoul(text.substr(24, 8), nullptr, 16);
  NSFDbGetNoteInfoByUNID(db, &unid, &id, nullptr, nullptr, nullptr);
  NSFDbClose(db);
  return id;
}

class HeldMailTest : public AddInTest {
 protected:
  void SetUp() override {
    AddInTest::SetUp();
    // The processor saves what it converted in monitor mode (unless told
    // not to); the renderer here does the same.
    RecordingRenderer::Answer() = [](ZelkJobContext* job) {
      if (job->Settings->JournalingOverride == 0 && job->Settings->SendToBitBucket != 1) {
        return NSFNoteUpdate(job->SourceNote, UPDATE_FORCE);
      }
      return NOERROR;
    };
  }
  // One monitor pass over mail.box as the task runs it.
  STATUS Pass() {
    ZelkJobContext* job = Job(kJobModeMonitor, kScopeNone);
    return ProcessDatabase(job, "mail.box", nullptr);
  }
  std::vector<std::string> RenderedSubjects() const {
    std::vector<std::string> out;
    for (const addintest::Rendering& r : RecordingRenderer::Calls()) out.push_back(r.subject);
    return out;
  }
};

using Opt = std::optional<std::string>;

// Which messages a pass releases and what their routing items become: the
// saved state and reason restored, the saved items gone; "DEAD" in any
// case also fills DeadFailureReason, any other state removes it. Messages
// not held for the add-in keep every item and are not rendered.
TEST_F(HeldMailTest, ReleaseRestoresTheRoutingItems) {
  // A saved state cut at 100 bytes and a reason at 255 must not split the
  // three-byte character that straddles the limit.
  const std::string longState = std::string(99, 's') + "\xE4\xB8\xAD" + "tail";
  const std::string longReason = std::string(254, 'r') + "\xE4\xB8\xAD" + "tail";
  BoxMessage differentCase = Held("Other case", "", "R");
  differentCase.failureReason = "Plenthorn Fidelity - held for processing";
  BoxMessage journaled = Held("Journal status", "", "R");
  journaled.journalStatus = true;
  BoxMessage noReason = Held("No saved reason", "Transfer", "");
  noReason.savedReason.reset();
  BoxMessage oldDead = Held("Was dead", "Waiting", "R3");
  oldDead.deadReason = "old reason";
  BoxMessage notHeld = Message("Not held");
  BoxMessage otherReason = Held("Other reason", "", "R");
  otherReason.failureReason = "Router: no route";
  // Saved items of another type are read as text: a number gives nothing.
  BoxMessage numbers = Message("Number state");
  numbers.extraItems = {{{"name", "ZELKRoutingState"}, {"type", "number"}, {"value", 3}},
                        {{"name", "ZELKFailureReason"}, {"type", "number"}, {"value", 4}}};
  MakeMailBox(DataDir(), {Held("Plain", "", "R1"), Held("Dead", "dead", "R2"), oldDead, differentCase, journaled,
                          noReason, notHeld, otherReason, Held("Long", longState, longReason), numbers});
  EXPECT_EQ(Pass(), NOERROR);

  struct Case {
    int n;
    bool released;
    Opt state, reason, dead;
  };
  const Case cases[] = {
      {1, true, "", "R1", std::nullopt},
      {2, true, "dead", "R2", "R2"},
      {3, true, "Waiting", "R3", std::nullopt},
      {4, false, "HOLD", "Plenthorn Fidelity - held for processing", std::nullopt},
      {5, false, "HOLD", kHeld, std::nullopt},
      {6, true, "Transfer", "", std::nullopt},
      {7, false, "HOLD", kHeld, std::nullopt},
      {8, false, "HOLD", "Router: no route", std::nullopt},
      {9, true, std::string(99, 's'), std::string(254, 'r'), std::nullopt},
      {10, true, "", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("message " + std::to_string(c.n));
    Stored s = ReadStored(c.n);
    ASSERT_TRUE(s.present);
    EXPECT_EQ(s.routingState, c.state);
    EXPECT_EQ(s.failureReason, c.reason);
    EXPECT_EQ(s.deadReason, c.dead);
    if (c.released) {
      EXPECT_EQ(s.savedState, std::nullopt);
      EXPECT_EQ(s.savedReason, std::nullopt);
    }
  }
  EXPECT_EQ(ReadStored(4).savedState, Opt(""));
  EXPECT_EQ(ReadStored(5).savedState, Opt(""));
  EXPECT_EQ(RenderedSubjects(),
            (std::vector<std::string>{"Plain", "Dead", "Was dead", "No saved reason", "Long", "Number state"}));
  for (const addintest::Rendering& r : RecordingRenderer::Calls()) {
    EXPECT_EQ(r.mode, kJobModeMonitor);
    EXPECT_EQ(r.byProcessor, 1);
    EXPECT_EQ(r.secondOrigin, 0);
    EXPECT_TRUE(r.database);
    EXPECT_TRUE(r.optionsCleared);
  }
  // Released and saved, nothing is held any more: a second pass renders
  // nothing and waits.
  RecordingRenderer::Calls().clear();
  EXPECT_EQ(Pass(), NOERROR);
  EXPECT_TRUE(RecordingRenderer::Calls().empty());
  EXPECT_EQ(nn::IdleDelays(), (Delays{1000}));
}

// The two functions on an open note: what they answer and change in
// memory, with ZELKConflictMethod 0 and 1.
TEST_F(HeldMailTest, RestoreInMemory) {
  BoxMessage dead = Held("Dead", "DEAD", "R");
  dead.deadReason = "older";
  MakeMailBox(DataDir(), {dead, Message("Not held")});
  DBHANDLE db = NULLHANDLE;
  ASSERT_EQ(NSFDbOpen("mail.box", &db), NOERROR);
  ZelkJobContext* job = Job(kJobModeMonitor, kScopeNone);
  for (WORD method : {0, 1}) {
    SCOPED_TRACE("ZELKConflictMethod " + std::to_string(method));
    settings().ConflictMethod = method;
    NOTEHANDLE note = NULLHANDLE;
    ASSERT_EQ(NSFNoteOpen(db, StoredNoteId(1), 0, &note), NOERROR);
    EXPECT_EQ(ReleaseHeldMessage(job, note), 1);
    if (method == 0) {
      EXPECT_EQ(Text(note, "RoutingState"), Opt("DEAD"));
      EXPECT_EQ(Text(note, "FailureReason"), Opt("R"));
      EXPECT_EQ(Text(note, "DeadFailureReason"), Opt("R"));
    } else {
      EXPECT_EQ(Text(note, "RoutingState"), std::nullopt);
      EXPECT_EQ(Text(note, "FailureReason"), std::nullopt);
      EXPECT_EQ(Text(note, "DeadFailureReason"), std::nullopt);
    }
    EXPECT_EQ(Text(note, "ZELKRoutingState"), std::nullopt);
    EXPECT_EQ(Text(note, "ZELKFailureReason"), std::nullopt);
    // Released once, it is no held message any more.
    EXPECT_EQ(ReleaseHeldMessage(job, note), 0);
    EXPECT_EQ(RestoreRoutingState(job, note), nnstatus::kNotFound);
    NSFNoteClose(note);
  }
  NOTEHANDLE other = NULLHANDLE;
  ASSERT_EQ(NSFNoteOpen(db, StoredNoteId(2), 0, &other), NOERROR);
  EXPECT_EQ(ReleaseHeldMessage(job, other), 0);
  EXPECT_EQ(RestoreRoutingState(job, other), nnstatus::kNotFound);
  EXPECT_EQ(Text(other, "RoutingState"), Opt("HOLD"));
  NSFNoteClose(other);
  EXPECT_EQ(ReleaseHeldMessage(job, NULLHANDLE), 0);
  NSFDbClose(db);
}

// The bit bucket deletes the messages the pass released and nothing else:
// other mail in the box is not the monitor's to drop.
TEST_F(HeldMailTest, BitBucketDeletesOnlyReleasedMessages) {
  SetIni("ZELKSendToBitBucket", "1");
  HookDebugLevel.store(1);
  BoxMessage notHeld = Message("In transit");
  notHeld.failureReason = "";
  MakeMailBox(DataDir(), {Held("First", "", "R"), notHeld, Held("Third", "DEAD", "R")});
  EXPECT_EQ(Pass(), NOERROR);
  EXPECT_FALSE(ReadStored(1).present);
  EXPECT_TRUE(ReadStored(2).present);
  EXPECT_FALSE(ReadStored(3).present);
  EXPECT_EQ(LinesStarting("Plenthorn JrnProc: Sending email to bit bucket in Message Processor").size(), 2u);
}

// A rendering that fails: with ZELKJournalingOverride 0 the released items
// are saved anyway (the line is left out when the rendering asked to skip
// the message); with it set, nothing is saved and the message stays held.
TEST_F(HeldMailTest, FailedRenderingIsSavedAnyway) {
  MakeMailBox(DataDir(), {Held("Broken", "", "R"), Held("Skipped", "DEAD", "R2")});
  RecordingRenderer::Answer() = [](ZelkJobContext* job) -> STATUS {
    char subject[32] = "";
    NSFItemGetText(job->SourceNote, "Subject", subject, sizeof subject);
    if (std::string(subject) == "Skipped") job->SkipNote = 1;
    return nnstatus::kGeneralFailure;
  };
  SetIni("ZELKJournalingOverride", "1");
  EXPECT_EQ(Pass(), NOERROR);
  EXPECT_EQ(ReadStored(1).savedState, Opt(""));
  EXPECT_EQ(ReadStored(1).routingState, Opt("HOLD"));
  EXPECT_TRUE(LinesStarting("ZKJrnProc: Failed to process for Note").empty());

  SetIni("ZELKJournalingOverride", "0");
  EXPECT_EQ(Pass(), NOERROR);
  const std::vector<std::string> lines = LinesStarting("ZKJrnProc: Failed to process for Note 0x");
  ASSERT_EQ(lines.size(), 1u) << Log();
  char expected[96];
  std::snprintf(expected, sizeof expected, "ZKJrnProc: Failed to process for Note 0x%x 'Broken', but saved anyway: ",
                static_cast<unsigned>(StoredNoteId(1)));
  EXPECT_EQ(lines[0].rfind(expected, 0), 0u) << lines[0];
  for (int n : {1, 2}) {
    Stored s = ReadStored(n);
    EXPECT_EQ(s.savedState, std::nullopt);
    EXPECT_EQ(s.routingState, Opt(n == 1 ? "" : "DEAD"));
    EXPECT_EQ(s.deadReason, n == 1 ? Opt() : Opt("R2"));
  }
}

// A message that does not open is passed over, logged once per task; one
// that is gone (delivered meanwhile) is passed over without a line.
TEST_F(HeldMailTest, UnopenedMessageIsPassedOver) {
  MakeMailBox(DataDir(), {Held("One", "", "R"), Held("Two", "", "R"), Held("Three", "", "R"), Held("Four", "", "R")});
  nn::FailNoteOpen(StoredNoteId(2), nnstatus::kGeneralFailure);
  nn::FailNoteOpen(StoredNoteId(4), nnstatus::kNotFound);
  EXPECT_EQ(Pass(), NOERROR);
  EXPECT_EQ(RenderedSubjects(), (std::vector<std::string>{"One", "Three"}));
  // The next pass meets the two again; the one line stays one.
  EXPECT_EQ(Pass(), NOERROR);
  const std::vector<std::string> lines = LinesStarting("ZKJrnProc: Unable to open note 0x");
  ASSERT_EQ(lines.size(), 1u) << Log();
  char expected[64];
  std::snprintf(expected, sizeof expected, "ZKJrnProc: Unable to open note 0x%x in 'mail.box'; passed over: ",
                static_cast<unsigned>(StoredNoteId(2)));
  EXPECT_EQ(lines[0].rfind(expected, 0), 0u) << lines[0];
  nn::FailNoteOpen(StoredNoteId(2), NOERROR);
  nn::FailNoteOpen(StoredNoteId(4), NOERROR);
  EXPECT_EQ(Pass(), NOERROR);
  EXPECT_EQ(RenderedSubjects(), (std::vector<std::string>{"One", "Three", "Two", "Four"}));
}

// The delays of the task as a monitor: a pass that processed nothing adds
// a second before the loop's own; an empty mail box adds none.
TEST_F(HeldMailTest, DelaysOfMonitorPasses) {
  struct Case {
    const char* name;
    std::vector<BoxMessage> messages;
    Delays delays;
  };
  const Case cases[] = {
      {"none held", {Message("Not held"), Message("Not held either")}, {1000, 1000}},
      {"one held", {Held("Held", "", "R"), Message("Not held")}, {1000}},
      {"empty", {}, {1000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NSFDbDelete("mail.box");
    if (c.messages.empty()) {
      ASSERT_EQ(NSFDbCreate("mail.box", DBCLASS_NOTEFILE, FALSE), NOERROR);
    } else {
      MakeMailBox(DataDir(), c.messages);
    }
    ZelkJobContext* job = Job(kJobModeMonitor, kScopeNone);
    DWORD before = static_cast<DWORD>(nn::IdleDelays().size());
    EXPECT_EQ(ProcessDatabase(job, "mail.box", nullptr), NOERROR);
    AddInIdleDelay(1000);  // the loop's own
    Delays delays = nn::IdleDelays();
    EXPECT_EQ(Delays(delays.begin() + before, delays.end()), c.delays);
  }
}

// The progress lines of a pass by debug level, and the task's monitor
// status line and shutdown line.
TEST_F(HeldMailTest, MonitorTaskLines) {
  BoxMessage mime = Held("MIME one", "", "R");
  mime.mime = true;
  MakeMailBox(DataDir(), {Held("Rich one", "", "R"), mime});
  SetIni("ZELKJournalDebug", "2");
  std::string status;
  EXPECT_EQ(RunTaskWithHook({"-mbox", "mail.box"}, [&status](DWORD) {
    for (const nn::TaskStatusLine& line : nn::TaskStatusLines()) {
      if (line.name == "Plenthorn") status = line.text;
    }
    nn::RequestTaskStop();
  }), NOERROR);
  EXPECT_EQ(status, "ZKJrnProc: Monitoring");
  EXPECT_TRUE(Logged("Plenthorn JrnProc: Processing rich text email " + BoxUnid(1) + " 'Rich one'...")) << Log();
  EXPECT_TRUE(Logged("Plenthorn JrnProc: Processing MIME email " + BoxUnid(2) + " 'MIME one'..."));
  EXPECT_EQ(LinesStarting("ZKJrnProc: Processed and saved Note 0x").size(), 2u);
  EXPECT_EQ(LastLine(), "ZKJrnProc: Monitor process mail.box shutdown");
  EXPECT_EQ(ReadStored(1).routingState, Opt(""));
}

} // namespace

namespace {

// The Message Store databases as the job held them while a released
// message was rendered.
struct StoreView {
  bool rendered = false;
  WORD count = 0;
  std::string marks;  // one character per listed database, '-' for none
  DHANDLE current = NULLHANDLE;
  SWORD index = 0;
  std::string replicaId;
  std::vector<DHANDLE> handles;
  WORD envelope = 0;
};

struct StoreCase {
  const char* name;
  const char* setting;      // ZELKMessageStoreDB
  bool failSecondStore;     // store2.nsf opens for the settings, then no more
  WORD count;
  const char* marks;
  int currentSlot;          // -1: none
  const char* replicaId;
  bool disabledLine;
};

void PrintTo(const StoreCase& c, std::ostream* os) { *os << c.name; }

class MessageStoreTest : public addintest::AddInTest, public ::testing::WithParamInterface<StoreCase> {};

// A monitor loads the settings again with their Message Store part (the
// envelope level of "-jrn:" kept), opens the store databases, marks one
// that does not open 'B' and makes the last one opened current; with none
// open the feature is off. Shutdown closes every handle it opened.
TEST_P(MessageStoreTest, StoresOpenedForTheMonitor) {
  const StoreCase& c = GetParam();
  const DBID first{{0x11111111, 0x0000AAAA}};
  const DBID second{{0x22222222, 0x0000BBBB}};
  ASSERT_EQ(NSFDbCreateExtended("store1.nsf", "Store 1", &first, FALSE), NOERROR);
  ASSERT_EQ(NSFDbCreateExtended("store2.nsf", "Store 2", &second, FALSE), NOERROR);
  MakeMailBox(DataDir(), {Held("Held", "", "R")});
  SetIni("ZELKMessageStoreDB", c.setting);
  SetIni("ZELKJournalingWithEnvelope", "1");
  if (c.failSecondStore) nn::FailDbOpen("store2.nsf", nnstatus::kGeneralFailure, 1);
  StoreView view;
  RecordingRenderer::Answer() = [&view](ZelkJobContext* job) {
    view.rendered = true;
    view.count = job->Settings->StoreDbCount;
    for (int i = 0; i < kStoreDbSlots; ++i) {
      view.handles.push_back(job->StoreDbHandles[i]);
      if (job->Settings->StoreDbPaths[i][0] != '\0') {
        view.marks += job->Settings->StoreDbMarks[i] != '\0' ? job->Settings->StoreDbMarks[i] : '-';
      }
    }
    view.current = job->StoreDbHandle;
    view.index = job->StoreDbIndex;
    view.replicaId = job->StoreDbReplicaId;
    view.envelope = job->Settings->JournalingWithEnvelope;
    return NOERROR;
  };
  RunTask({"-jrn:2", "-mbox", "mail.box"}, 1);
  nn::FailDbOpen("store2.nsf", NOERROR, 0);

  ASSERT_TRUE(view.rendered) << Log();
  EXPECT_EQ(view.envelope, 2);
  EXPECT_EQ(view.count, c.count);
  EXPECT_EQ(view.marks, c.marks);
  if (c.currentSlot < 0) {
    EXPECT_EQ(view.current, NULLHANDLE);
  } else {
    EXPECT_NE(view.current, NULLHANDLE);
    EXPECT_EQ(view.current, view.handles[c.currentSlot]);
    EXPECT_EQ(view.index, c.currentSlot);
    EXPECT_EQ(view.replicaId, c.replicaId);
  }
  EXPECT_EQ(Logged("ZKJrnProc: No valid Message Store databases available. Feature disabled."), c.disabledLine)
      << Log();
  int opened = 0;
  for (DHANDLE h : view.handles) {
    if (h == NULLHANDLE) continue;
    ++opened;
    char path[MAXPATH];
    EXPECT_EQ(NSFDbPathGet(h, path, nullptr), nnstatus::kInvalidHandle);
  }
  EXPECT_EQ(opened, c.currentSlot < 0 ? 0 : c.currentSlot + 1);
  EXPECT_EQ(LastLine(), "ZKJrnProc: Monitor process mail.box shutdown");
}

INSTANTIATE_TEST_SUITE_P(
    Settings, MessageStoreTest,
    ::testing::Values(
        StoreCase{"BothOpen", "store1.nsf, store2.nsf", false, 2, "--", 1, "0000BBBB22222222", false},
        // The settings keep only what opens: a missing entry is dropped
        // there with its line, the existing one is current.
        StoreCase{"ExistingAndMissing", "store1.nsf,missing.nsf", false, 1, "-", 0, "0000AAAA11111111", false},
        // One that opened for the settings and no longer opens is marked.
        StoreCase{"SecondStopsOpening", "store1.nsf,store2.nsf", true, 2, "-B", 0, "0000AAAA11111111", false},
        StoreCase{"OnlyMissing", "missing.nsf", false, 0, "", -1, "", true},
        StoreCase{"OnlyOneThatStopsOpening", "store2.nsf", true, 0, "B", -1, "", true},
        StoreCase{"NoneNamed", "", false, 0, "", -1, "", false}),
    [](const ::testing::TestParamInfo<StoreCase>& info) { return std::string(info.param.name); });

} // namespace
