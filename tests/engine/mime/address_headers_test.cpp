// Address headers and directory lookups against names.nsf.
#include "engine/mime/mime_fixture.h"

#include "mime/address_headers.h"
#include "mime/header_block.h"
#include "session/session_globals.h"

#include <cstdio>
#include <cstring>

namespace nntest {
namespace {

// The tests check how recipients become address header text, how the session's alias table stands
// in for the directory, and how the smaller name and domain helpers treat their edge cases. Format
// carries a list through a memo's SendTo item into FormatAddressHeader and returns the text from
// the buffer or the sink. Directory tests delete or rebuild the names.nsf that SetUp made. Alias
// tests lend the session a local, zeroed area and take it back before that area goes out of scope.
class AddressTest : public MimeTest {
 protected:
  void SetUp() override {
    MimeTest::SetUp();
    MakeDirectory();
    std::snprintf(Globals()->InternetDomain, sizeof Globals()->InternetDomain, "acme.example");
  }
  // The recipients of one SendTo item formatted as the writer formats them.
  std::string Format(const std::vector<std::string>& entries, int resolve, int groups, int journal,
                     bool sink = false) {
    NOTEHANDLE note = NewMemo();
    SetList(note, "SendTo", entries);
    std::vector<char> text(4096, '\0');
    std::string collected;
    int written = 0;
    // The capacity given is 4095 for a buffer of 4096, which keeps the last byte zero. With a sink
    // the returned length is not used, as the text is then taken from the collected string.
    DWORD n = FormatAddressHeader(Session(), "", "$Users", note, "SendTo", "InternetAddress", text.data(), 4095,
                                  resolve, groups, journal, "To", sink ? &collected : nullptr, &written, "\r\n");
    EXPECT_EQ(written, 1);
    return sink ? collected : std::string(text.data(), n);
  }
};

TEST_F(AddressTest, GroupsAndPeople) {
  // The three numbers go to FormatAddressHeader as they are. With journal 0 the recipients share
  // one line joined by commas and without a line end; with 2 each member has its own line, naming
  // the expanded group and ending in CRLF. Groups that contain themselves or each other must still
  // end, giving each address once.
  struct Case {
    const char* name;
    std::vector<std::string> entries;
    int resolve, groups, journal;
    std::string expected;
  } cases[] = {
      {"group in message mode", {"Sales"}, 1, 1, 0, "To: ann.lee@acme.example,partner@other.example"},
      {"group in journal mode",
       {"Sales"},
       1,
       1,
       2,
       "To: ann.lee@acme.example, Expanded: sales@acme.example\r\n"
       "To: partner@other.example, Expanded: sales@acme.example\r\n"},
      {"group without an address",
       {"Team No Mail!"},
       1,
       1,
       2,
       "To: bob.ray@acme.example, Expanded: Team_No_Mail@acme.example\r\n"
       "To: x@other.example, Expanded: Team_No_Mail@acme.example\r\n"},
      {"group holding itself", {"Loop"}, 1, 1, 0, "To: ann.lee@acme.example"},
      {"two groups holding each other", {"CycleA"}, 1, 1, 0, "To: b@other.example,a@other.example"},
      {"canonical person, unknown name", {"CN=Bob Ray/O=Acme", "Zed Unknown/Acme"}, 1, 1, 0,
       "To: bob.ray@acme.example,Zed Unknown/Acme"},
      {"person without an address", {"CN=Dora Nomail/O=Acme"}, 1, 1, 0, "To: CN=Dora Nomail/O=Acme"},
      {"resolution off abbreviates", {"CN=Bob Ray/O=Acme"}, 0, 0, 0, "To: Bob Ray/Acme"},
      {"resolution 1 leaves an Internet address", {"Bob.Ray@ACME.example"}, 1, 1, 0, "To: Bob.Ray@ACME.example"},
      {"resolution 2 looks it up", {"Bob.Ray@ACME.example"}, 2, 1, 0, "To: bob.ray@acme.example"},
      {"non-ASCII name encoded", {"René Roe/Acme", "Zoë Unknown/Acme"}, 0, 1, 0,
       "To: rene@acme.example,=?UTF-8?B?Wm/DqyBVbmtub3duL0FjbWU=?="},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Format(c.entries, c.resolve, c.groups, c.journal), c.expected) << c.name;
    // Through a sink (where a stream would take them) the text is the same.
    EXPECT_EQ(Format(c.entries, c.resolve, c.groups, c.journal, true), c.expected) << c.name << " (sink)";
  }
}

TEST_F(AddressTest, TheAliasTableAnswersOnceTheDirectoryForgets) {
  std::vector<BYTE> area(LSXLsiSession::kAliasTableSize + LSXLsiSession::kSecondAliasAreaSize, 0);
  Session()->SetZKNameSpace(area.data());
  std::snprintf(Globals()->InternetDomain, sizeof Globals()->InternetDomain, "acme.example");
  // Expansion off: the alias table learns the address, and a name that is
  // not canonical goes to the pending recipients.
  EXPECT_EQ(Format({"CN=Bob Ray/O=Acme", "bray"}, 1, 0, 0), "To: bob.ray@acme.example,bray");
  // Two names were formatted but one was learned: "bray" is not canonical, so it takes no place in
  // the table.
  EXPECT_EQ(Globals()->AliasCount, 1);
  // The -wal and -shm files belong to SQLite's write-ahead log and go together with the database,
  // so that no part of the directory stays behind.
  for (const char* file : {"names.nsf", "names.nsf-wal", "names.nsf-shm"}) std::remove(DataFile(file).c_str());
  EXPECT_EQ(Format({"CN=Bob Ray/O=Acme"}, 1, 0, 0), "To: bob.ray@acme.example");
  // Ann was not looked up while the directory existed, so the table has no entry for her and the
  // canonical name goes out unresolved.
  EXPECT_EQ(Format({"CN=Ann Lee/O=Acme"}, 1, 0, 0), "To: CN=Ann Lee/O=Acme");
  EXPECT_EQ(LogCount("The directory could not be searched"), 1);
  // The session must let go of the area here, because the vector is destroyed when the test
  // returns.
  Session()->UnsetZKNameSpace();
}

TEST_F(AddressTest, AliasTableBounds) {
  std::vector<BYTE> area(LSXLsiSession::kAliasTableSize + LSXLsiSession::kSecondAliasAreaSize, 0);
  Session()->SetZKNameSpace(area.data());
  std::snprintf(Globals()->InternetDomain, sizeof Globals()->InternetDomain, "acme.example");
  // A group's members: the addresses are not kept for cut names.
  EXPECT_EQ(Format({"CN=Ann Lee/O=Acme"}, 1, 1, 0), "To: ann.lee@acme.example");
  EXPECT_EQ(Globals()->AliasCount, 1);
  EXPECT_STREQ(reinterpret_cast<char*>(area.data()), "Ann Lee/Acme");
  // The name is stored abbreviated at byte 0 and its address at byte 25 * 64 = 1600, so names and
  // addresses lie in separate blocks.
  EXPECT_STREQ(reinterpret_cast<char*>(area.data()) + 25 * 64, "ann.lee@acme.example");
  Session()->UnsetZKNameSpace();
}

TEST_F(AddressTest, DeepGroupsAndLongAddresses) {
  // The directory made by SetUp is removed first, so that the one built below starts from nothing.
  for (const char* file : {"names.nsf", "names.nsf-wal", "names.nsf-shm"}) std::remove(DataFile(file).c_str());
  // Chain0 holds Chain1 ... Chain19 and one address each; Long has an
  // address too long for the alias table.
  std::string json = R"({"people": [{"FullName": ["Long Address/Acme"], "InternetAddress": ")" +
                     std::string(70, 'l') + R"(@acme.example"}], "groups": [)";
  for (int i = 0; i < 20; ++i) {
    json += (i ? "," : "") + std::string(R"({"ListName": "Chain)") + std::to_string(i) + R"(", "Members": [)" +
            (i < 19 ? R"("Chain)" + std::to_string(i + 1) + R"(", )" : std::string()) + R"("m)" + std::to_string(i) +
            R"(@other.example"]})";
  }
  json += "]}";
  MakeDirectory(json.c_str());
  std::string chain = Format({"Chain0"}, 1, 1, 0);
  // Chain0 to Chain15 are the 16 levels that get expanded. Chain16 stays as a plain name, and the
  // addresses follow from the innermost group outwards, m15 first and m0 last.
  EXPECT_EQ(chain.rfind("To: Chain16,m15@other.example,", 0), 0u) << chain;
  EXPECT_NE(chain.find(",m0@other.example"), std::string::npos);
  EXPECT_EQ(LogCount("Group Chain16 is nested more than 16 levels deep"), 1);

  std::vector<BYTE> area(LSXLsiSession::kAliasTableSize + LSXLsiSession::kSecondAliasAreaSize, 0);
  Session()->SetZKNameSpace(area.data());
  // The address has 70 + 13 = 83 characters. The header carries it whole even though the table
  // does not take it.
  EXPECT_EQ(Format({"CN=Long Address/O=Acme"}, 1, 0, 0), "To: " + std::string(70, 'l') + "@acme.example");
  EXPECT_EQ(Globals()->AliasCount, 0) << "a cut address would be served later";
  Session()->UnsetZKNameSpace();
}

TEST_F(AddressTest, EnvelopeRecipientOfReceived) {
  struct Case {
    std::vector<std::string> received;
    std::string expected;
  } cases[] = {
      {{"from a by b for <x@acme.example>; Fri, 5 Jan 2024"}, "x@acme.example"},
      {{"from a by b for x@acme.example; Fri, 5 Jan 2024"}, "x@acme.example"},
      {{"from a by b for <x@acme.example"}, "x@acme.example"},
      {{"from a by b for x@acme.example"}, "x@acme.example"},
      {{"FOR <x@acme.example>"}, "x@acme.example"},
      {{"from a by b transfor x@acme.example;"}, ""},
      {{"from a by b; Fri", "from c by a for <y@acme.example>;"}, "y@acme.example"},
      {{"from a by b; Fri"}, ""},
      {{"from a by b for   "}, ""},
  };
  // The cases fix the search: "for" counts in either case but only as a word, so "transfor" is no
  // match. The angle brackets, the closing one and the semicolon may be missing, blanks alone give
  // an empty result, and a later header is used when the first names no recipient.
  for (const Case& c : cases) {
    NOTEHANDLE note = NewMemo();
    for (const std::string& r : c.received) SetText(note, "Received", r);
    EXPECT_EQ(EnvelopeRecipientFromReceived(note), c.expected) << c.received[0];
  }
}

TEST_F(AddressTest, NameFunctions) {
  struct Angle {
    const char* in;
    int result;
    const char* out;
  } angles[] = {
      {"Ann Lee <ann@acme.example>", 1, "ann@acme.example"},
      {"\"Lee <x>\" <ann@acme.example>", 1, "ann@acme.example"},
      {"\"only <quoted>\"", 0, "\"only <quoted>\""},
      {"<open", 1, "open"},
      {"plain@acme.example", 0, "plain@acme.example"},
      {"", 0, ""},
  };
  for (const Angle& a : angles) {
    // ExtractAngleAddress changes its argument in place, so each literal is copied to a writable
    // buffer. Brackets within quotes do not count, and with a result of 0 the text is unchanged.
    char text[300];
    std::snprintf(text, sizeof text, "%s", a.in);
    EXPECT_EQ(ExtractAngleAddress(text), a.result) << a.in;
    EXPECT_STREQ(text, a.out) << a.in;
  }
  char group[] = "Team No-Mail: (2024) & co_x";
  // Spaces become underscores, while the colon, parentheses and ampersand are dropped. The two
  // spaces around "&" therefore leave a double underscore.
  EXPECT_STREQ(SanitizeName(group), "Team_No-Mail_2024__co_x");

  struct Abbreviation {
    const char* in;
    WORD size;
    WORD length;
    const char* out;
  } abbreviations[] = {
      {"CN=Ann Lee/OU=Sales/O=Acme", 256, 18, "Ann Lee/Sales/Acme"},
      {"ann@acme.example", 256, 16, "ann@acme.example"},
      {"CN=A/Q=B", 256, 0, "CN=A/Q=B"},  // refused: unchanged
      {"CN=Ann Lee/O=Acme", 5, 0, "CN=Ann Lee/O=Acme"},
  };
  for (const Abbreviation& a : abbreviations) {
    char name[64];
    std::snprintf(name, sizeof name, "%s", a.in);
    // With a null output the result replaces the name itself. The length leaves out the
    // terminator, as in 7 + 1 + 5 + 1 + 4 = 18 for the first case; 0 means refused, for instance
    // when size 5 cannot hold "Ann Lee/Acme".
    EXPECT_EQ(AbbreviateName(name, nullptr, a.size), a.length) << a.in;
    EXPECT_STREQ(name, a.out) << a.in;
  }
  char out[8] = "x";
  EXPECT_EQ(AbbreviateName(nullptr, out, sizeof out), 0);
}

TEST_F(AddressTest, ServerDomain) {
  // KitType selects the setting that names the server: "1" reads MailServer and "2" reads
  // ServerName, so the third case finds nothing although ServerName is set. An unknown server
  // returns 1028, so a nonzero result alone does not mean that a domain was found.
  struct Case {
    const char* kitType;
    const char* mailServer;
    const char* serverName;
    int result;
    const char* domain;
  } cases[] = {
      {"1", "CN=Mail1/O=Acme", "", 1, "mail1.acme.example"},
      {"2", "", "Mail1/Acme", 1, "mail1.acme.example"},
      {"1", "", "Mail1/Acme", 0, ""},
      {"2", "", "Mail9/Acme", 1028, ""},
  };
  for (const Case& c : cases) {
    SetIni("KitType", c.kitType);
    SetIni("MailServer", c.mailServer);
    SetIni("ServerName", c.serverName);
    // The old text shows that a call without a result empties the buffer.
    char domain[64] = "stale";
    EXPECT_EQ(GetServerSMTPDomain(domain, sizeof domain), c.result) << c.kitType << c.serverName;
    EXPECT_STREQ(domain, c.domain);
  }
}

} // namespace
} // namespace nntest
