// Message Store recipients and readers against a small directory: the
// recipient test by mix sensitivity, the copy's $Readers (sender,
// departments, recipients, groups by name, by members and nested), the
// group walk's bounds, and the failures that must leave the copy
// restricted or unsaved.
#include "processor/job_context.h"
#include "processor/message_store_recipients.h"
#include "processor/zelk_settings.h"

#include "nnotes/nnotes.h"
#include "support/datadir.h"
#include "support/directory_fixture.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// People, a group of a person and an outside address, nested groups, two
// groups that contain each other, a group that contains itself, two
// people under one short name, and two whose names cannot be readers.
constexpr const char* kStoreDirectory = R"({
  "people": [
    {"FullName": ["Ann Lee/Acme", "Ann Lee"], "ShortName": "alee", "InternetAddress": "ann.lee@acme.example",
     "JobTitle": "Manager", "Department": ["Sales ", "", " Field Support"]},
    {"FullName": "Bob Ray/Acme", "ShortName": "bray", "InternetAddress": "bob@acme.example", "JobTitle": "Clerk",
     "Department": "Stores"},
    {"FullName": "Carl Cole/Acme", "ShortName": "ccole"},
    {"FullName": "Dana Dee/Acme", "ShortName": "ddee"},
    {"FullName": "John Doe/Acme", "ShortName": "jdoe"},
    {"FullName": "Jane Doe/Acme", "ShortName": "jdoe"},
    {"FullName": "Odd \"Q\" Name/Acme", "ShortName": "odd"},
    {"FullName": "eve@partner.example", "ShortName": "eve"}
  ],
  "groups": [
    {"ListName": "Sales", "Members": ["CN=Ann Lee/O=Acme", "partner@other.example"]},
    {"ListName": "Outer", "Members": ["Sales", "bray", "ccole@Acme"]},
    {"ListName": "Mixed", "Members": ["CN=Dana Dee/O=Acme@Acme", "bob@acme.example", "bray", "Sales",
                                      "nobody@other.example"]},
    {"ListName": "LoopA", "Members": ["CN=Carl Cole/O=Acme", "LoopB"]},
    {"ListName": "LoopB", "Members": ["CN=Dana Dee/O=Acme", "loopa"]},
    {"ListName": "Self", "Members": ["Self", "jdoe"]},
    {"ListName": "Outside", "Members": ["far@other.example", "LoopA"]}
  ]
})";

// Canonical forms of names the directory JSON holds abbreviated: "Ann Lee/Acme" there is "CN=Ann
// Lee/O=Acme" here. Readers are compared as exact strings, so a person found by short name or
// address is expected in this form.
constexpr const char* kAnn = "CN=Ann Lee/O=Acme";
constexpr const char* kBob = "CN=Bob Ray/O=Acme";
constexpr const char* kCarl = "CN=Carl Cole/O=Acme";
constexpr const char* kDana = "CN=Dana Dee/O=Acme";
constexpr const char* kJohn = "CN=John Doe/O=Acme";
constexpr const char* kJane = "CN=Jane Doe/O=Acme";

using Items = std::vector<std::pair<const char*, std::vector<std::string>>>;
using Texts = std::vector<std::string>;

// Each test gets its own data directory, mail.box and settings. The helpers register the notes
// they make in notes_, so a test may drop or reassign a handle without closing it.
class StoreRecipientsTest : public nntest::DataDirTest {
 protected:
  // The settings are zeroed here, so a test starts with no store domains, UseGroupMembers 0,
  // AllowNestedGroups 0 and mix sensitivity 0. Several tests rely on those zeros and set only what
  // differs.
  void SetUp() override {
    DataDirTest::SetUp();
    ASSERT_TRUE(nntest::MakeDirectory(DataDir(), kStoreDirectory));
    ASSERT_EQ(NSFDbCreate("mail.box", DBCLASS_NOTEFILE, FALSE), NOERROR);
    ASSERT_EQ(NSFDbOpen("mail.box", &db_), NOERROR);
    settings_ = {};
    // The job holds a pointer to settings_, not a copy, so a change a test makes to settings_
    // later is seen by the next call with job_.
    job_.Settings = &settings_;
    job_.DebugLevel = 3;
  }
  void TearDown() override {
    // Notes go before the database that holds them, and the database before the base class
    // finishes with the data directory.
    for (NOTEHANDLE n : notes_) NSFNoteClose(n);
    NSFDbClose(db_);
    DataDirTest::TearDown();
  }

  void Domains(std::initializer_list<const char*> domains) {
    // Starting again from zero makes a call replace the earlier list; Domains({}) therefore means
    // no store domains at all, whatever the slots still hold.
    settings_.StoreDomainCount = 0;
    for (const char* d : domains) std::strcpy(settings_.StoreDomains[settings_.StoreDomainCount++], d);
  }

  // Items are appended in the order given, and a null from leaves the message without a From item.
  // Empty strings are stored as real entries, which the cases on ignored empty entries need.
  NOTEHANDLE Message(const Items& items, const char* from = nullptr) {
    NOTEHANDLE m = NULLHANDLE;
    EXPECT_EQ(NSFNoteCreate(db_, &m), NOERROR);
    notes_.push_back(m);
    NSFItemSetText(m, "Form", "Memo", MAXWORD);
    if (from != nullptr) NSFItemSetText(m, "From", from, MAXWORD);
    for (const auto& [name, entries] : items) {
      for (const std::string& e : entries) {
        // TRUE permits duplicates, so a case that lists one address twice really stores two
        // entries.
        EXPECT_EQ(NSFItemAppendTextList(m, name, e.c_str(), static_cast<WORD>(e.size()), TRUE), NOERROR);
      }
    }
    return m;
  }

  // The copy is separate from the message: what a test puts on the copy afterwards, such as an old
  // $Readers, is not on the message that is read for recipients.
  NOTEHANDLE CopyOf(NOTEHANDLE message) {
    NOTEHANDLE copy = NULLHANDLE;
    EXPECT_EQ(NSFNoteCopy(message, &copy), NOERROR);
    notes_.push_back(copy);
    return copy;
  }

  // The entries of the copy's $Readers, read from its value in one pass.
  static Texts Readers(NOTEHANDLE copy) {
    Texts out;
    WORD type = 0;
    BLOCKID value{};
    DWORD length = 0;
    // A missing item and an empty list both come back as an empty vector. A test that must tell
    // them apart asks NSFItemIsPresent as well.
    if (NSFItemInfo(copy, "$Readers", MAXWORD, nullptr, &type, &value, &length) != NOERROR) return out;
    const auto* p = static_cast<const BYTE*>(OSLockBlock(value));
    EXPECT_EQ(type, TYPE_TEXT_LIST);
    if (type == TYPE_TEXT_LIST && length >= 4) {
      const WORD count = static_cast<WORD>(p[2] | p[3] << 8);
      // The value is a type word, a count word, one length word per entry, then the texts end to
      // end. For kCarl (19 bytes) and kDana (18), count is 2, so the texts start at 4 + 4 = 8, the
      // second begins at 27 and the value ends at 45.
      std::size_t pos = 4 + 2u * count;
      // The test of pos comes before the length word is read: if the count claims a table longer
      // than the value, pos is already past length and nothing is read. It also keeps length - pos
      // below from wrapping, as both are unsigned.
      for (WORD i = 0; i < count && pos <= length; ++i) {
        const WORD n = static_cast<WORD>(p[4 + 2 * i] | p[5 + 2 * i] << 8);
        if (n > length - pos) break;
        out.emplace_back(reinterpret_cast<const char*>(p + pos), n);
        pos += n;
      }
    }
    // Unlocking can wait until here and no longer matters to the caller, because out holds its own
    // copies of the bytes.
    OSUnlockBlock(value);
    return out;
  }

  // Yields 0 when the item is missing or is not a text list, so one comparison with
  // kReadersItemFlags checks presence, type and flags together.
  static WORD ReadersFlags(NOTEHANDLE copy) {
    BLOCKID item{};
    WORD type = 0, flags = 0;
    if (NSFItemInfo(copy, "$Readers", MAXWORD, &item, &type, nullptr, nullptr) != NOERROR) return 0;
    NSFItemQuery(copy, item, nullptr, 0, nullptr, &flags, nullptr);
    return type == TYPE_TEXT_LIST ? flags : 0;
  }

  DBHANDLE db_ = NULLHANDLE;
  ZelkSettings settings_{};
  ZelkJobContext job_;
  // Handles of messages and copies alike, closed in TearDown.
  std::vector<NOTEHANDLE> notes_;
};

// Neither address belongs to a person in the directory, so with acme.example as the store domain
// they are told apart by domain alone.
const std::string kIn = "kim@acme.example";
const std::string kOut = "olaf@other.example";

// One row: the settings to apply, the message's recipient items, and the expected return value and
// class. In the table a class of 0 goes with a message that is not copied, and 77 stands for a
// class the call left alone.
struct MatchCase {
  const char* what;
  bool domains;
  WORD sensitivity;
  WORD useGroupMembers;
  WORD nested;
  Items items;
  int copied;
  WORD mix;
};

// Rows that differ in one respect show the rule for a sensitivity. With 1, an outside address in
// CopyTo still lets the message be copied but one in SendTo does not; with 2, one in a copy item
// stops it but one in a blind copy does not; with 6, a single inside recipient in any tested
// position is enough.
TEST_F(StoreRecipientsTest, RecipientTestDecidesByTheMixSensitivity) {
  // The group rows depend on both group settings. Outer holds Sales, bray and ccole@Acme: with
  // nested 1 the walk enters Sales and finds Ann inside and the partner address outside, giving
  // class 1. With nested 2 the same group contributes nothing and the message is not copied.
  const MatchCase cases[] = {
      {"no domains: copied, class untouched", false, 3, 0, 0, {{"SendTo", {kOut}}}, 1, 77},
      {"6: inside then outside", true, 6, 0, 0, {{"SendTo", {kIn, kOut}}}, 1, 1},
      {"6: outside then inside", true, 6, 0, 0, {{"SendTo", {kOut}}, {"BlindCopyTo", {kIn}}}, 1, 1},
      {"6: inside alone", true, 6, 0, 0, {{"SendTo", {kIn}}}, 1, 2},
      {"6: outside alone", true, 6, 0, 0, {{"SendTo", {kOut}}}, 0, 0},
      {"6: no recipients", true, 6, 0, 0, {}, 0, 0},
      {"6: sub-domain and case", true, 6, 0, 0, {{"SendTo", {"x@Mail.ACME.Example"}}}, 1, 2},
      {"3: one outside blind copy", true, 3, 0, 0,
       {{"SendTo", {kIn}}, {"CopyTo", {kIn}}, {"EnterBlindCopyTo", {kIn, kOut}}}, 0, 0},
      {"1: outside in CopyTo", true, 1, 0, 0, {{"SendTo", {kIn}}, {"CopyTo", {kOut}}}, 1, 1},
      {"1: outside in SendTo", true, 1, 0, 0, {{"SendTo", {kIn, kOut}}, {"CopyTo", {kIn}}}, 0, 0},
      {"0: only outside SendTo", true, 0, 0, 0, {{"SendTo", {kOut, kOut}}, {"CopyTo", {kIn}}}, 0, 0},
      {"0: mixed SendTo", true, 0, 0, 0, {{"SendTo", {kOut, kIn}}}, 1, 1},
      {"2: outside in copy item", true, 2, 0, 0, {{"SendTo", {kIn}}, {"EnterCopyTo", {kOut}}}, 0, 0},
      {"2: outside in blind copy", true, 2, 0, 0, {{"SendTo", {kIn}}, {"BlindCopyTo", {kOut}}}, 1, 1},
      {"4: outside and unresolved", true, 4, 0, 0, {{"SendTo", {"someone", kOut}}}, 1, 1},
      {"5: CN= name", true, 5, 0, 0, {{"SendTo", {kOut}}, {"CopyTo", {kAnn, kOut}}}, 1, 2},
      {"5: cn= is no platform name", true, 5, 0, 0, {{"SendTo", {"cn=ann lee/o=acme"}}}, 0, 0},
      {"platform domain is inside", true, 6, 0, 0, {{"SendTo", {"jdoe@Acme"}}}, 1, 2},
      {"short name unresolved", true, 6, 0, 0, {{"SendTo", {"bray"}}}, 0, 0},
      {"short name looked up", true, 6, 1, 0, {{"SendTo", {"bray"}}}, 1, 2},
      {"unknown short name looked up", true, 6, 1, 0, {{"SendTo", {"nobody"}}}, 0, 0},
      {"group raises both", true, 6, 1, 0, {{"SendTo", {"Sales"}}}, 1, 1},
      {"person named by an outside address", true, 6, 1, 0, {{"SendTo", {"eve", kIn}}}, 1, 1},
      {"nested group", true, 6, 1, 1, {{"SendTo", {"Outer"}}}, 1, 1},
      {"short names of a group not followed", true, 6, 1, 2, {{"CopyTo", {"Outer"}}}, 0, 0},
      {"empty entries ignored", true, 6, 0, 0, {{"SendTo", {"", kIn, ""}}}, 1, 2},
      {"at sign at the start", true, 6, 0, 0, {{"SendTo", {"@acme.example"}}}, 0, 0},
      {"other sensitivity decides at the end", true, 9, 0, 0, {{"SendTo", {kOut}}, {"CopyTo", {kIn}}}, 1, 1},
  };
  for (const MatchCase& c : cases) {
    // The three settings are written for each row, since settings_ is shared and a value left from
    // the row before would change the result.
    settings_.MessageStoreMixSensitivity = c.sensitivity;
    settings_.UseGroupMembers = c.useGroupMembers;
    settings_.AllowNestedGroups = c.nested;
    if (c.domains) {
      Domains({"acme.example"});
    } else {
      Domains({});
    }
    // 77 is none of the classes the function is expected to store, so it shows whether the call
    // wrote to mix. It is set anew for each row.
    WORD mix = 77;
    EXPECT_EQ(MatchMessageStoreRecipients(&job_, Message(c.items), &mix), c.copied) << c.what;
    EXPECT_EQ(mix, c.mix) << c.what;
  }
}

// UseGroupMembers stays 0 here, yet Sales raises both flags: LookupUsersEntry walks the members of
// a group it is asked about regardless of that setting, and AllowNestedGroups decides on the
// groups below.
TEST_F(StoreRecipientsTest, LookupRaisesFlagsFromPersonsAndMembers) {
  Domains({"acme.example", "partner.example"});
  settings_.AllowNestedGroups = 1;
  struct Case {
    const char* name;
    WORD internalSeen;
    WORD externalSeen;
  } cases[] = {
      {"bray", 1, 0},     // a person by short name
      {"Sales", 1, 1},    // a platform name and an outside address
      {"Outer", 1, 1},    // through a nested group
      {"jdoe", 1, 0},     // several matches
      {"nobody", 0, 0},   // not in the directory
      {"LoopA", 1, 0},    // two groups that contain each other end
      {"Outside", 1, 1},  // an outside address, then a cycle below
  };
  for (const Case& c : cases) {
    // Both start at 0 because a lookup only raises them: a name that is not in the directory
    // returns NOERROR and leaves them as they were.
    WORD internalSeen = 0, externalSeen = 0;
    EXPECT_EQ(LookupUsersEntry(&job_, c.name, &internalSeen, &externalSeen), NOERROR) << c.name;
    EXPECT_EQ(internalSeen, c.internalSeen) << c.name;
    EXPECT_EQ(externalSeen, c.externalSeen) << c.name;
  }
  // The message shows the name as LoopB's member list spells it, while the group is called LoopA,
  // so the check for groups already expanded must ignore case. Without that the two groups would
  // keep expanding each other.
  EXPECT_NE(Log().find("Plenthorn Fidelity: Group 'loopa' already expanded: passed over"), std::string::npos)
      << Log();

  // A failed lookup returns its status and changes nothing.
  ASSERT_EQ(NSFDbDelete("names.nsf"), NOERROR);
  // 5 and 6 are values the lookup does not store, so a write of either 0 or 1 on the failure path
  // would show.
  WORD internalSeen = 5, externalSeen = 6;
  EXPECT_NE(LookupUsersEntry(&job_, "bray", &internalSeen, &externalSeen), NOERROR);
  EXPECT_EQ(internalSeen, 5);
  EXPECT_EQ(externalSeen, 6);
  // A recipient test whose lookups fail counts those names for nothing.
  settings_.UseGroupMembers = 1;
  WORD mix = 0;
  // With bray not resolved only the outside address is left to decide, and at sensitivity 0 a
  // SendTo with nothing inside is not copied.
  EXPECT_EQ(MatchMessageStoreRecipients(&job_, Message({{"SendTo", {"bray", kOut}}}), &mix), 0);
  EXPECT_EQ(mix, 0);
}

struct ReadersCase {
  const char* what;
  const char* from;
  Items items;
  WORD useGroupMembers;
  WORD nested;
  // The job title whose holders have their departments added as readers when they are the sender.
  // An empty string adds none, and the match ignores case: "manager" here finds Ann's "Manager".
  const char* specialTitle;
  // The full expected list in order, the sender first; a name that is reached again keeps its
  // first place.
  Texts readers;
};

// The cases run the whole path of BuildReadersField: the sender, then SendTo, CopyTo, BlindCopyTo,
// the Enter items in the same order and Principal last, whatever order the message stores them in.
TEST_F(StoreRecipientsTest, ReadersNameTheSenderAndEveryRecipient) {
  Domains({"acme.example"});
  const ReadersCase cases[] = {
      {"sender as written", kCarl, {{"SendTo", {kDana}}}, 0, 0, "", {kCarl, kDana}},
      {"sender resolved", "bob@acme.example", {{"SendTo", {kDana}}}, 0, 0, "", {kBob, kDana}},
      {"sender unknown", "who@other.example", {{"SendTo", {kDana}}}, 0, 0, "", {"who@other.example", kDana}},
      {"sender cut at its domain", "CN=Carl Cole/O=Acme@Acme", {}, 0, 0, "", {kCarl}},
      {"sender's departments", "CN=Ann Lee/O=Acme@Acme", {{"SendTo", {kDana}}}, 0, 0, "manager",
       {kAnn, "Sales", "Field Support", kDana}},
      {"sender by address with departments", "ann.lee@acme.example", {}, 0, 0, "Manager",
       {kAnn, "Sales", "Field Support"}},
      {"another title: no departments", "bob@acme.example", {}, 0, 0, "Manager", {kBob}},
      {"angle brackets", kCarl, {{"SendTo", {"Bob Ray <bob@acme.example>"}}}, 0, 0, "", {kCarl, kBob}},
      {"malformed pair cut at the comma", kCarl, {{"CopyTo", {"Two <x@other.example, y@other.example>"}}}, 0, 0,
       "", {kCarl, "x@other.example"}},
      {"malformed pair cut at the semicolon", kCarl, {{"CopyTo", {"Two < x@other.example ;y@other.example>"}}}, 0,
       0, "", {kCarl, "x@other.example"}},
      {"brackets without an address", kCarl, {{"SendTo", {"Dana <ddee>"}}}, 0, 0, "", {kCarl, "Dana <ddee>"}},
      {"unknown address added", kCarl, {{"SendTo", {"far@other.example"}}}, 0, 0, "", {kCarl, "far@other.example"}},
      {"unknown address with a star left out", kCarl, {{"SendTo", {"*@other.example"}}}, 0, 0, "", {kCarl}},
      {"platform domain address", kCarl, {{"SendTo", {"bray@Acme"}}}, 0, 0, "", {kCarl, kBob}},
      {"CN= name cut at its at sign", kCarl, {{"BlindCopyTo", {"CN=Bob Ray/O=Acme@Acme"}}}, 0, 0, "", {kCarl, kBob}},
      {"group by name", kCarl, {{"SendTo", {"Sales"}}}, 0, 0, "", {kCarl, "Sales"}},
      {"group by members", kCarl, {{"SendTo", {"Sales"}}}, 1, 0, "", {kCarl, kAnn, "partner@other.example"}},
      {"nested 1", kCarl, {{"SendTo", {"Outer"}}}, 1, 1, "", {kCarl, kAnn, kBob}},
      {"nested 2", kCarl, {{"SendTo", {"Mixed"}}}, 1, 2, "", {kCarl, kDana, kBob}},
      {"several matches", kCarl, {{"SendTo", {"jdoe"}}}, 0, 0, "", {kCarl, kJohn, kJane}},
      {"unsuitable names kept as written", kCarl, {{"SendTo", {"odd", "eve"}}}, 0, 0, "",
       {kCarl, "odd", "eve"}},
      {"no duplicates", "bob@acme.example",
       {{"SendTo", {kBob, "bob@acme.example"}}, {"CopyTo", {"Bob <bob@acme.example>", "bray"}}}, 0, 0, "", {kBob}},
      {"group cycle", kCarl, {{"SendTo", {"LoopA"}}}, 1, 1, "", {kCarl, kDana}},
      {"group that holds itself", kCarl, {{"SendTo", {"Self"}}}, 1, 1, "", {kCarl, kJohn, kJane}},
      {"every item in order", kCarl,
       {{"Principal", {"p@other.example"}},
        {"EnterBlindCopyTo", {"eb@other.example"}},
        {"EnterCopyTo", {"ec@other.example"}},
        {"EnterSendTo", {"es@other.example"}},
        {"BlindCopyTo", {"b@other.example"}},
        {"CopyTo", {"c@other.example"}},
        {"SendTo", {"s@other.example", ""}}},
       0, 0, "",
       {kCarl, "s@other.example", "c@other.example", "b@other.example", "es@other.example", "ec@other.example",
        "eb@other.example", "p@other.example"}},
  };
  for (const ReadersCase& c : cases) {
    settings_.UseGroupMembers = c.useGroupMembers;
    settings_.AllowNestedGroups = c.nested;
    // Copied even when empty, so that a title from an earlier case does not add departments to a
    // later one.
    std::strcpy(settings_.SpecialJobTitle, c.specialTitle);
    NOTEHANDLE message = Message(c.items, c.from);
    NOTEHANDLE copy = CopyOf(message);
    // An old reader and an old $ZelkServer are planted on the copy. The expected lists hold no
    // "[Old]", so the build has to replace $Readers; appending to it would let the old reader keep
    // access.
    NSFItemAppendTextList(copy, "$Readers", "[Old]", 5, FALSE);
    NSFItemSetText(copy, "$ZelkServer", "Old/Acme", MAXWORD);
    EXPECT_EQ(BuildReadersField(&job_, message, copy), NOERROR) << c.what;
    EXPECT_EQ(Readers(copy), c.readers) << c.what;
    EXPECT_EQ(ReadersFlags(copy), kReadersItemFlags) << c.what;
    // Starts empty so that a missing $ZELKVersion fails the comparison.
    char version[16] = "";
    NSFItemGetText(copy, "$ZELKVersion", version, sizeof version);
    EXPECT_STREQ(version, "4.01") << c.what;
    EXPECT_FALSE(NSFItemIsPresent(copy, "$ZelkServer", MAXWORD)) << c.what;
  }
  // Read once after the loop, as the lines below come from different cases: the unknown sender,
  // the malformed pair, the two group loops and the two people whose names cannot be readers.
  const std::string log = Log();
  for (const char* line : {"Plenthorn Fidelity: Error looking up 'who@other.example' for $Readers field",
                           "Plenthorn: Malformed address 'x@other.example, y@other.example'",
                           "Plenthorn: Address corrected to 'x@other.example'",
                           "Plenthorn Fidelity: Group 'loopa' already expanded: passed over",
                           "Plenthorn Fidelity: Group 'Self' already expanded: passed over",
                           "Plenthorn: First element of FullName unsuitable for $Readers: "
                           "'CN=Odd \"Q\" Name/O=Acme'",
                           "Plenthorn: First element of FullName unsuitable for $Readers: "
                           "'eve@partner.example'"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line;
  }
}

// Checks the item as stored rather than in memory, by saving the copy and having the ndb program
// dump it from mail.box.
TEST_F(StoreRecipientsTest, SavedReadersAreATextListWithReadersFlags) {
  Domains({"acme.example"});
  settings_.UseGroupMembers = 1;
  NOTEHANDLE message = Message({{"SendTo", {"Sales", "bray"}}}, "bob@acme.example");
  NOTEHANDLE copy = CopyOf(message);
  ASSERT_EQ(BuildReadersField(&job_, message, copy), NOERROR);
  ASSERT_EQ(NSFNoteUpdate(copy, 0), NOERROR);
  NOTEID id = 0;
  // The id is read only after NSFNoteUpdate, because a note gets its id when it is first saved.
  NSFNoteGetInfo(copy, _NOTE_ID, &id);
  char idText[16];
  std::snprintf(idText, sizeof idText, "0x%X", static_cast<unsigned>(id));
  nntest::ProgramResult r = nntest::RunNdb({"dump", "mail.box", idText}, DataDir());
  ASSERT_EQ(r.status, 0) << r.err;
  const std::size_t at = r.out.find("$Readers");
  ASSERT_NE(at, std::string::npos) << r.out;
  // Narrows the output to the $Readers line, so the checks below cannot be met by SendTo or From.
  // If no newline follows, the length is still large enough to take the rest.
  const std::string line = r.out.substr(at, r.out.find('\n', at) - at);
  // 0x0404 is the readers flag 0x0400 with the summary flag 0x0004. The readers flag is what makes
  // the list restrict access instead of being plain text.
  EXPECT_NE(line.find("flags 0x0404 summary,readers"), std::string::npos) << line;
  EXPECT_NE(line.find("textlist"), std::string::npos) << line;
  EXPECT_NE(line.find("CN=Bob Ray/O=Acme"), std::string::npos) << line;
  EXPECT_NE(line.find("partner@other.example"), std::string::npos) << line;
}

TEST_F(StoreRecipientsTest, GroupsNestedTooDeepArePassedOver) {
  // Chain01 holds Chain02 holds ... Chain20, each with one person of its own.
  std::string directory = R"({"people": [)";
  // Twenty links are more than the 16 levels allowed, so the chain runs past the limit and the
  // walk has to stop by depth; no group repeats.
  for (int i = 1; i <= 20; ++i) {
    directory += (i > 1 ? "," : "") + std::string(R"({"FullName": "Link)") + std::to_string(i) + R"(/Acme"})";
  }
  directory += R"(], "groups": [)";
  for (int i = 1; i <= 20; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "Chain%02d", i);
    char next[16];
    std::snprintf(next, sizeof next, "Chain%02d", i + 1);
    // For i = 1 this adds {"ListName": "Chain01", "Members": ["CN=Link1/O=Acme", "Chain02"]}.
    // Chain20 gets only its person, so the Chain21 formatted above is not used.
    directory += (i > 1 ? "," : "") + std::string(R"({"ListName": ")") + name + R"(", "Members": ["CN=Link)" +
                 std::to_string(i) + R"(/O=Acme")" + (i < 20 ? std::string(R"(, ")") + next + "\"" : "") + "]}";
  }
  directory += "]}";
  // SetUp has already made a directory, so that one is removed before the chain takes its place.
  ASSERT_EQ(NSFDbDelete("names.nsf"), NOERROR);
  ASSERT_TRUE(nntest::MakeDirectory(DataDir(), directory.c_str()));
  Domains({"acme.example"});
  settings_.UseGroupMembers = 1;
  settings_.AllowNestedGroups = 1;

  NOTEHANDLE message = Message({{"SendTo", {"Chain01"}}}, kCarl);
  NOTEHANDLE copy = CopyOf(message);
  ASSERT_EQ(BuildReadersField(&job_, message, copy), NOERROR);
  Texts expected = {kCarl};
  // Chain01 counts as level 1, so the persons of Chain01 to Chain16 become readers and Chain17 is
  // the first group passed over, which the log line below names.
  for (int i = 1; i <= kMaxGroupDepth; ++i) expected.push_back("CN=Link" + std::to_string(i) + "/O=Acme");
  EXPECT_EQ(Readers(copy), expected);
  EXPECT_NE(Log().find("Plenthorn Fidelity: Group 'Chain17' nested more than 16 levels deep: passed over"),
            std::string::npos)
      << Log();

  WORD internalSeen = 0, externalSeen = 0;
  // The recipient walk has the same chain to follow, and reaching the depth limit is not an error:
  // the status stays NOERROR and the flag raised on the way is kept.
  EXPECT_EQ(LookupUsersEntry(&job_, "Chain01", &internalSeen, &externalSeen), NOERROR);
  EXPECT_EQ(internalSeen, 1);
}

TEST_F(StoreRecipientsTest, AReaderThatCannotBeAddedLeavesTheCopyMoreRestricted) {
  Domains({"acme.example"});
  // The third append (after $Readers and $ZELKVersion: the first
  // recipient) fails: it is logged and left
  // out, and the readers already there stay.
  NOTEHANDLE message = Message({{"SendTo", {"far@other.example", kDana}}}, kCarl);
  NOTEHANDLE copy = CopyOf(message);
  // Armed only now because Message and CopyOf come first and building a message appends items too;
  // set earlier, the failure would be spent on the test's own data.
  nn::FailItemAppendsAfter(2, 1);
  EXPECT_EQ(BuildReadersField(&job_, message, copy), NOERROR);
  // The failed append does not end the loop over recipients: kDana, which follows it, is still
  // added, and the call reports success because leaving out a reader only narrows access.
  EXPECT_EQ(Readers(copy), (Texts{kCarl, kDana}));
  EXPECT_EQ(ReadersFlags(copy), kReadersItemFlags);
  EXPECT_NE(Log().find("Plenthorn Fidelity: Error appending 'far@other.example' to $Readers field"),
            std::string::npos)
      << Log();
}

TEST_F(StoreRecipientsTest, ACopyWhoseReadersCannotBeWrittenIsRefused) {
  Domains({"acme.example"});
  // The $Readers item itself cannot be appended.
  NOTEHANDLE message = Message({{"SendTo", {kDana}}}, kCarl);
  NOTEHANDLE copy = CopyOf(message);
  NSFItemAppendTextList(copy, "$Readers", "[Old]", 5, FALSE);
  // Again armed after the old reader is planted, so the first append to fail is the one made by
  // BuildReadersField.
  nn::FailNextItemAppends(1);
  EXPECT_NE(BuildReadersField(&job_, message, copy), NOERROR);
  // The old $Readers must be gone as well: a refused copy does not keep the list it came with.
  EXPECT_FALSE(NSFItemIsPresent(copy, "$Readers", MAXWORD));
  EXPECT_NE(Log().find("Plenthorn Fidelity: Error appending $Readers field"), std::string::npos) << Log();

  // No sender and no recipient: readers that name nobody.
  message = Message({{"SendTo", {"", "*@other.example"}}});
  copy = CopyOf(message);
  EXPECT_EQ(BuildReadersField(&job_, message, copy), nnstatus::kMissingArgument);
  EXPECT_EQ(Readers(copy), Texts{});
  EXPECT_NE(Log().find("Plenthorn Fidelity: $Readers field names nobody"), std::string::npos) << Log();

  // Without a job or settings nothing is read or written.
  EXPECT_EQ(BuildReadersField(nullptr, message, copy), nnstatus::kBadArgument);
  ZelkJobContext bare;
  // The bare job has no settings; the answer is 0, so the message is not copied. The class pointer
  // may be null here.
  EXPECT_EQ(MatchMessageStoreRecipients(&bare, message, nullptr), 0);
  char address[kStoreTextSize] = "bray";
  EXPECT_EQ(AddReadersForAddress(&bare, copy, address, nullptr, 0), nnstatus::kBadArgument);
}

TEST_F(StoreRecipientsTest, AddressLookupAnswersWhatItFound) {
  Domains({"acme.example"});
  settings_.UseGroupMembers = 1;
  // One copy serves all the cases, so their order matters: the first row adds Bob, and the later
  // row for the sender finds him already present.
  NOTEHANDLE copy = CopyOf(Message({}));
  // The status separates "found" from "not found": an address nobody has returns kMissingArgument
  // and adds no reader. It is BuildReadersField that then adds such an address as written.
  struct Case {
    const char* address;
    WORD sender;
    STATUS result;
    const char* addressAfter;
  } cases[] = {
      {"bray", 0, NOERROR, "bray"},
      {"nobody@other.example", 0, nnstatus::kMissingArgument, "nobody@other.example"},
      {"", 0, NOERROR, ""},
      {"bray", 1, NOERROR, kBob},              // the sender's name replaces the address
      {"Sales", 1, nnstatus::kMissingArgument, "Sales"},  // a group is passed over for the sender
  };
  for (const Case& c : cases) {
    // A writable buffer of full size is needed because a sender's address is overwritten with the
    // resolved name, which can be longer: "bray" has 4 characters, "CN=Bob Ray/O=Acme" 17.
    char address[kStoreTextSize];
    std::strcpy(address, c.address);
    EXPECT_EQ(AddReadersForAddress(&job_, copy, address, nullptr, c.sender), c.result) << c.address;
    EXPECT_STREQ(address, c.addressAfter) << c.address;
  }
  EXPECT_EQ(AddReadersForAddress(&job_, copy, nullptr, nullptr, 0), NOERROR);
  // Only the first call added a reader, into a $Readers made as a readers item.
  EXPECT_EQ(Readers(copy), Texts{kBob});
  EXPECT_EQ(ReadersFlags(copy), kReadersItemFlags);
}

TEST_F(StoreRecipientsTest, LongEntriesAreCutAndLargeGroupsStayInTheirList) {
  Domains({"acme.example"});
  // An unknown address of 300 characters is kept to 255.
  const std::string longAddress = std::string(280, 'a') + "@other.example";
  NOTEHANDLE message = Message({{"SendTo", {longAddress}}}, kCarl);
  NOTEHANDLE copy = CopyOf(message);
  ASSERT_EQ(BuildReadersField(&job_, message, copy), NOERROR);
  ASSERT_EQ(Readers(copy).size(), 2u);
  EXPECT_EQ(Readers(copy)[1], longAddress.substr(0, kStoreTextSize - 1));
  // A character that would pass the 255th byte is left out whole.
  const std::string wide = nn::Utf8ToLmbcs(std::string(253, 'b') + "\u4E2D@other.example");
  // Checks what the case depends on. The character starts after 253 bytes; at 3 bytes or more it
  // would end at 256 or beyond, past the 255 that fit. At 2 bytes it would fit and nothing would
  // be cut before it.
  ASSERT_GT(nn::LmbcsCharLength(reinterpret_cast<const BYTE*>(wide.data()) + 253, wide.size() - 253), 2u);
  message = Message({{"SendTo", {wide}}}, kCarl);
  copy = CopyOf(message);
  ASSERT_EQ(BuildReadersField(&job_, message, copy), NOERROR);
  EXPECT_EQ(Readers(copy), (Texts{kCarl, std::string(253, 'b')}));

  // A group of 10,000 members, a platform name first and an outside
  // address last: the recipient walk reads them all. Every member of a
  // group of 2,500 becomes a reader (each reader is one list append, so
  // the larger group would only make the test slow).
  auto group = [](const char* name, int members) {
    std::string g = std::string(R"({"ListName": ")") + name + R"(", "Members": ["CN=Dana Dee/O=Acme")";
    // The first and last members are written outside the loop, so it adds members - 2 names: for
    // 2500 that is 1 to 2498, and 2500 in all.
    for (int i = 1; i < members - 1; ++i) {
      char member[16];
      // Hexadecimal of fixed width gives short, distinct names; none is a person or a group in
      // this directory.
      std::snprintf(member, sizeof member, ",\"%04x\"", i);
      g += member;
    }
    return g + R"(, "far@other.example"]})";
  };
  const std::string directory = R"({"groups": [)" + group("Crowd", 10000) + "," + group("Team", 2500) + "]}";
  ASSERT_EQ(NSFDbDelete("names.nsf"), NOERROR);
  ASSERT_TRUE(nntest::MakeDirectory(DataDir(), directory.c_str()));
  WORD internalSeen = 0, externalSeen = 0;
  // The only outside address is the last of the 10,000 members, so externalSeen becomes 1 only if
  // the walk reaches the end of the list.
  EXPECT_EQ(LookupUsersEntry(&job_, "Crowd", &internalSeen, &externalSeen), NOERROR);
  EXPECT_EQ(internalSeen, 1);
  EXPECT_EQ(externalSeen, 1);

  settings_.UseGroupMembers = 1;
  message = Message({{"SendTo", {"Team"}}}, kCarl);
  copy = CopyOf(message);
  ASSERT_EQ(BuildReadersField(&job_, message, copy), NOERROR);
  const Texts readers = Readers(copy);
  // The sender plus 2500 members. AllowNestedGroups is still 0, so members are added as written
  // and the names without a person are kept.
  ASSERT_EQ(readers.size(), 2501u);
  EXPECT_EQ(readers[0], kCarl);
  EXPECT_EQ(readers[1], kDana);
  // Index 0 is the sender and 1 the group's first member, so the name made for i stands at i + 1;
  // the last member is at 2500.
  EXPECT_EQ(readers[2], "0001");
  EXPECT_EQ(readers[2500], "far@other.example");
}

} // namespace
