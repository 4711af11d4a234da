// The journal header in the cache "JournalHeader", the header block of the
// call that builds it, and the Message-IDs the writer makes.
#include "engine/mime/mime_fixture.h"

#include "mime/journal_header.h"
#include "session/session_globals.h"

#include "nnotes/nsfnote.h"
#include "nnotes/status.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <sstream>

namespace nntest {
namespace {

class JournalHeaderTest : public MimeTest {
 protected:
  void SetUp() override {
    MimeTest::SetUp();
    MakeDirectory();
  }

  // The string is sized by the cached length and then cut to the count the copy returns, so
  // comparisons see only bytes that were copied and no zero padding.
  std::string Cache(const char* name = kJournalHeaderCache) {
    std::string text(Session()->LengthOfCachedStuff(name), '\0');
    text.resize(Session()->CopyFromCachedStuff(static_cast<DWORD>(text.size()), name, text.data()));
    return text;
  }
  // Writes straight into the session's fixed buffer: snprintf cuts a name that is too long and
  // always terminates it. An empty argument takes the domain away.
  void SetDomain(const char* domain) {
    std::snprintf(Globals()->InternetDomain, sizeof Globals()->InternetDomain, "%s", domain);
  }
  // "<OF" F1 "." F0 "-ON" N0 "@" of the note.
  static std::string IdHead(NOTEHANDLE note) {
    ORIGINATORID oid{};
    NSFNoteGetInfo(note, _NOTE_OID, &oid);
    // Each %.8lX pads to eight digits, so the head is always 32 characters (3+8+1+8+3+8+1) and
    // fits with room to spare. The file half is printed high word first; of the note half only
    // word 0 appears.
    char text[64];
    std::snprintf(text, sizeof text, "<OF%.8lX.%.8lX-ON%.8lX@", static_cast<unsigned long>(oid.File.Innards[1]),
                  static_cast<unsigned long>(oid.File.Innards[0]), static_cast<unsigned long>(oid.Note.Innards[0]));
    return text;
  }
};

// Each row: the items of a memo, the level and settings, and the exact
// cache text ("MID" stands for the Message-ID line's "<OF...@").
TEST_F(JournalHeaderTest, CacheTextPerNote) {
  struct Case {
    const char* name;
    int level;
    const char* resolve;  // ZELKResolveINET
    std::function<void(NOTEHANDLE)> items;
    std::string expected;
    std::string separator;  // start of the mbox line; "" not checked
  } cases[] = {
      {"no From", 2, "1", [](NOTEHANDLE n) { SetText(n, "Subject", "Hello"); },
       "Sender: <unidentified>\nSubject: Hello\nMessage-ID: MIDacme.example>\n", "From unknown@acme.example "},
      {"canonical From as stored without resolution", 2, "0",
       [](NOTEHANDLE n) { SetText(n, "From", "CN=Ann Lee/O=Acme"); },
       "Sender: CN=Ann Lee/O=Acme\nSubject: \nMessage-ID: MIDacme.example>\n", ""},
      {"canonical From resolved", 2, "1", [](NOTEHANDLE n) { SetText(n, "From", "CN=Ann Lee/O=Acme"); },
       "Sender: ann.lee@acme.example\nSubject: \nMessage-ID: MIDacme.example>\n", "From ann.lee@acme.example "},
      {"level 1, two people", 1, "1",
       [](NOTEHANDLE n) { SetList(n, "SendTo", {"CN=Ann Lee/O=Acme", "CN=Bob Ray/O=Acme"}); },
       "Sender: <unidentified>\nSubject: \nMessage-ID: MIDacme.example>\n"
       "Recipient: ann.lee@acme.example\nRecipient: bob.ray@acme.example\n",
       ""},
      {"level 2, a group, Cc and Bcc", 2, "1",
       [](NOTEHANDLE n) {
         // A group gives one To line per member, each ending with the group's own address after
         // "Expanded:". The person in CopyTo and the plain address in BlindCopyTo give lines
         // without that suffix.
         SetList(n, "SendTo", {"Sales"});
         SetList(n, "CopyTo", {"CN=Bob Ray/O=Acme"});
         SetList(n, "BlindCopyTo", {"audit@acme.example"});
       },
       "Sender: <unidentified>\nSubject: \nMessage-ID: MIDacme.example>\n"
       "To: ann.lee@acme.example, Expanded: sales@acme.example\n"
       "To: partner@other.example, Expanded: sales@acme.example\n"
       "Cc: bob.ray@acme.example\nBcc: audit@acme.example\n",
       ""},
      {"Internet recipients when the Notes items give none", 2, "1",
       [](NOTEHANDLE n) {
         SetList(n, "SendTo", {""});
         SetText(n, "INetSendTo", "x@other.example");
       },
       "Sender: <unidentified>\nSubject: \nMessage-ID: MIDacme.example>\nTo: x@other.example\n", ""},
      {"Received for <address>", 2, "1",
       [](NOTEHANDLE n) { SetText(n, "Received", "from a by b with ESMTP for <a@b.example>; Fri, 5 Jan 2024"); },
       "Sender: <unidentified>\nSubject: \nMessage-ID: MIDacme.example>\nBcc: a@b.example\n", ""},
      {"Received for address;", 1, "1",
       [](NOTEHANDLE n) { SetText(n, "Received", "from a by b for a@b.example; Fri, 5 Jan 2024"); },
       "Sender: <unidentified>\nSubject: \nMessage-ID: MIDacme.example>\nRecipient: a@b.example\n", ""},
      {"for after a letter", 2, "1",
       [](NOTEHANDLE n) { SetText(n, "Received", "from a by b xfor <a@b.example>; Fri, 5 Jan 2024"); },
       "Sender: <unidentified>\nSubject: \nMessage-ID: MIDacme.example>\n", ""},
      {"line ends in stored values become blanks", 2, "1",
       [](NOTEHANDLE n) {
         // CR and LF each turn into one blank, which is why the expected text has two blanks
         // before "Bcc:". The rest of the value then stays on the line it belongs to and cannot
         // pass for a recipient line.
         SetText(n, "From", "ann@acme.example\r\nBcc: spy@evil.example");
         SetList(n, "SendTo", {"bob@acme.example\r\nBcc: spy@evil.example"});
         SetText(n, "Received", "by b for <a@b.example\r\nBcc: spy@evil.example>; Fri, 5 Jan 2024");
       },
       "Sender: ann@acme.example  Bcc: spy@evil.example\nSubject: \nMessage-ID: MIDacme.example>\n"
       "To: bob@acme.example  Bcc: spy@evil.example\nBcc: a@b.example  Bcc: spy@evil.example\n",
       ""},
  };
  for (const Case& c : cases) {
    SetIni("ZELKResolveINET", c.resolve);
    SetDomain("acme.example");
    // Without this the cache would still hold the previous row's header, and the whole-text
    // comparison below would fail from the second row on.
    Session()->CleanUpCachedStuff(kJournalHeaderCache);
    NOTEHANDLE note = NewMemo();
    c.items(note);
    NSFNoteUpdate(note, 0);
    NurvoRTItem* item = Bind(note);
    const std::string text = ToStream(item, "CacheJournalHeader=" + std::to_string(c.level));
    EXPECT_EQ(item->LastStatus, NOERROR) << c.name;
    std::string expected = c.expected;
    // The ID depends on the note just created, so it can only be filled in here. Every row must
    // contain "MID": find would otherwise give npos and replace would throw.
    expected.replace(expected.find("MID"), 3, IdHead(note));
    EXPECT_EQ(Cache(), expected) << c.name;
    if (!c.separator.empty()) {
      // rfind with position 0 can only match at the very start, so this is a starts-with test; the
      // date that follows the separator is not compared.
      EXPECT_EQ(text.rfind(c.separator, 0), 0u) << c.name << "\n" << text;
    }
    EXPECT_EQ(text.find("\nBcc:"), std::string::npos) << c.name << ": the message itself has no Bcc field";
  }
}

TEST_F(JournalHeaderTest, MessageIdHostWithoutAnInternetDomain) {
  struct Case {
    const char* domain;  // notes.ini Domain
    std::string host;
  } cases[] = {{"", "Plenthorn>"}, {"AcmeMail", "AcmeMail>"}};
  for (const Case& c : cases) {
    SetIni("Domain", c.domain);
    // The internet domain comes first where there is one, so it is emptied to let the Domain
    // setting decide the host. With both empty the fixed host "Plenthorn" is expected.
    SetDomain("");
    Session()->CleanUpCachedStuff(kJournalHeaderCache);
    NOTEHANDLE note = NewMemo();
    NSFNoteUpdate(note, 0);
    ToStream(Bind(note), "CacheJournalHeader=1");
    EXPECT_NE(Cache().find("\nMessage-ID: " + IdHead(note) + c.host + "\n"), std::string::npos) << Cache();
  }
}

TEST_F(JournalHeaderTest, PendingRecipientsAreConsumed) {
  // One zeroed block holds the alias table and, right behind it, the second alias area, so the
  // pending list starts at offset kAliasTableSize. The session keeps using this memory until
  // UnsetZKNameSpace, so the vector must outlive that call.
  std::vector<BYTE> area(LSXLsiSession::kAliasTableSize + LSXLsiSession::kSecondAliasAreaSize, 0);
  Session()->SetZKNameSpace(area.data());
  SetDomain("acme.example");
  std::strcpy(reinterpret_cast<char*>(Globals()->SecondAliasArea), ",p1@acme.example,p2@acme.example");
  NOTEHANDLE note = NewMemo();
  NSFNoteUpdate(note, 0);
  const std::string text = ToStream(Bind(note), "CacheJournalHeader=2");
  Session()->UnsetZKNameSpace();
  const std::string cache = Cache();
  // rfind takes the last Bcc line through to the end of the cache, so this also shows that nothing
  // follows it. The comma that led the pending list is gone.
  EXPECT_EQ(cache.substr(cache.rfind("Bcc: ")), "Bcc: p1@acme.example,p2@acme.example\n");
  EXPECT_STREQ(reinterpret_cast<char*>(area.data() + LSXLsiSession::kAliasTableSize), "");
  EXPECT_EQ(text.find("\nBcc:"), std::string::npos) << text;
}

// The call that builds a journal header leaves out the message's Bcc field
// and the extra Bcc line; without it both are there.
TEST_F(JournalHeaderTest, TheBuildingCallHasNoBccField) {
  NOTEHANDLE note = NewMemo();
  SetList(note, "BlindCopyTo", {"audit@acme.example"});
  NSFNoteUpdate(note, 0);
  NurvoRTItem* item = Bind(note);
  EXPECT_EQ(ToStream(item, "CacheJournalHeader=2 DefaultBCC=x@acme.example").find("\nBcc:"), std::string::npos);
  EXPECT_NE(ToStream(item, "DefaultBCC=x@acme.example").find("\nBcc: audit@acme.example\n"),
            std::string::npos);
  // Successive calls append; a buffer's lines end in CR LF.
  Session()->CleanUpCachedStuff(kJournalHeaderCache);
  std::vector<char> buffer(65000);
  for (int i = 0; i < 2; ++i) {
    // The length goes in as the buffer's capacity and is passed by address, so it is set again on
    // each turn.
    DWORD length = static_cast<DWORD>(buffer.size());
    item->GenerateMIMEForRTItem(0, nullptr, nullptr, "HTML", "CacheJournalHeader=1", 0, "", 0, buffer.data(),
                                &length, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(item->LastStatus, NOERROR);
  }
  const std::string cache = Cache();
  // Two equal halves mean that the second call added the same header again and neither replaced
  // nor altered the first.
  const std::string once = cache.substr(0, cache.size() / 2);
  EXPECT_EQ(cache, once + once);
  EXPECT_EQ(once.rfind("Sender: <unidentified>\r\nSubject: \r\nMessage-ID: <OF", 0), 0u) << once;
  EXPECT_NE(once.find("Recipient: audit@acme.example\r\n"), std::string::npos) << once;
}

TEST_F(JournalHeaderTest, GeneratedMessageIds) {
  SetDomain("acme.example");
  NOTEHANDLE bare = NewMemo();
  NSFNoteUpdate(bare, 0);
  NOTEHANDLE withId = NewMemo();
  SetText(withId, "$MessageID", "<kept@acme.example>");
  NSFNoteUpdate(withId, 0);
  ORIGINATORID oid{};
  NSFNoteGetInfo(withId, _NOTE_OID, &oid);
  char report[96];
  // The report form differs from IdHead in two places: its second number is the note's word 1, not
  // the file's word 0, and its host is fixed, whatever domain is set.
  std::snprintf(report, sizeof report, "<OF%.8lX.%.8lX-ON%.8lX@journal-report.invalid>",
                static_cast<unsigned long>(oid.File.Innards[1]), static_cast<unsigned long>(oid.Note.Innards[1]),
                static_cast<unsigned long>(oid.Note.Innards[0]));
  struct Case {
    NOTEHANDLE note;
    int envelope, convertFirst;
    bool made;
    std::string id;
  } cases[] = {
      {withId, 1, 0, true, report},
      {withId, 2, 1, true, report},
      {withId, 0, 0, false, ""},
      {withId, 0, 1, true, IdHead(withId) + "acme.example>"},
      {bare, 0, 0, true, IdHead(bare) + "acme.example>"},
  };
  // A nonzero envelope gives the report ID whatever convertFirst says. With envelope 0, a stored
  // $MessageID means that none is made, unless convertFirst asks for one; a note without a stored
  // ID gets one anyway. The string is new for each row, so the false row also shows that it is
  // left empty.
  for (const Case& c : cases) {
    std::string id;
    EXPECT_EQ(GeneratedMessageId(Session(), c.note, c.envelope, c.convertFirst, &id), c.made)
        << c.envelope << c.convertFirst;
    EXPECT_EQ(id, c.id) << c.envelope << c.convertFirst;
  }
}

} // namespace
} // namespace nntest
