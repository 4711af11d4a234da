// A whole memo's header block against names.nsf: the golden text, and what
// Python's email package reads from it.
#include "engine/mime/mime_fixture.h"

#include "session/session_globals.h"

#include <cstring>
#include <regex>

namespace nntest {
namespace {

// Writes one memo with nearly every header item filled and compares the resulting header block
// with exact text, then lets Python's email package read the same message to show that the fields
// decode to the stored values. SetUp builds the directory, because the expected addresses and the
// members of the group come from it. Memo() supplies the note, and the first test adds a pending
// recipient through the session's alias area before generating. The second test uses a much
// smaller memo and varies only two settings, watching the To line.
class MemoHeadersTest : public MimeTest {
 protected:
  void SetUp() override {
    MimeTest::SetUp();
    MakeDirectory();
  }

  NOTEHANDLE Memo() {
    NOTEHANDLE note = NewMemo();
    SetText(note, "From", "CN=Ann Lee/O=Acme");
    SetList(note, "SendTo", {"Sales", "CN=Bob Ray/O=Acme", "Zed Unknown/Acme"});
    SetList(note, "CopyTo", {"René Roe/Acme"});
    SetList(note, "BlindCopyTo", {"audit@acme.example"});
    SetText(note, "Received",
            "from mail2.acme.example by mail1.acme.example with ESMTP for <bob.ray@acme.example>; "
            "Fri, 5 Jan 2024 09:05:40 +0000");
    SetText(note, "Received", "from gw.other.example by mail2.acme.example; Fri, 5 Jan 2024 09:05:20 +0000");
    SetText(note, "Received", "from client by gw.other.example; Fri, 5 Jan 2024 09:05:10 +0000");
    SetText(note, "Received_SPF", "pass (mail1.acme.example: domain of ann.lee@acme.example)");
    SetText(note, "Subject", "Grüße – the quarterly report");
    // 1704445503 is 5 Jan 2024 09:05:03 UTC and gives the Date field. DeliveredDate is 60 seconds
    // later, and that 09:06:03 appears in both the mbox separator and Delivery-date.
    SetTime(note, "PostedDate", 1704445503);
    SetTime(note, "DeliveredDate", 1704445563);
    SetText(note, "$MessageID", "<OF12345678.ABCDEF01-ON00000001@acme.example>");
    SetText(note, "Importance", "1");
    SetText(note, "$MIMETrack", "Itemize by SMTP Server on Mail1/Acme at 01/05/2024 09:05:40");
    SetText(note, "$MIMETrack", "Serialize by Router on Mail1/Acme at 01/05/2024 09:06:03");
    SetList(note, "Precedence", {"bulk", "list"});
    NSFNoteUpdate(note, 0);
    return note;
  }
};

TEST_F(MemoHeadersTest, TheHeaderBlockOfAMemo) {
  // The area stays attached to the session until UnsetZKNameSpace below, so it has to live at
  // least that long. Zero filling makes both of its parts start as empty strings.
  std::vector<BYTE> area(LSXLsiSession::kAliasTableSize + LSXLsiSession::kSecondAliasAreaSize, 0);
  Session()->SetZKNameSpace(area.data());
  // A recipient the journal header's lookups left pending.
  std::strcpy(reinterpret_cast<char*>(Globals()->SecondAliasArea), ",pending@acme.example");
  SetIni("ServerName", "Mail1/Acme");
  std::string text = ToStream(Bind(Memo()));
  Session()->UnsetZKNameSpace();
  const std::string unid = "[0-9A-F]{32}";
  // The note's identifier differs on every run, so it is replaced by a fixed word before
  // comparing. Only this field needs it, since the memo stores its own $MessageID.
  std::string stable = std::regex_replace(text, std::regex("X-Notes-Item: " + unid), "X-Notes-Item: UNID");
  // The header block ends where the body's content type starts.
  stable = stable.substr(0, stable.find("Content-type: multipart/"));
  // The Bcc line joins three sources in order: BlindCopyTo, the Received "for" address and the
  // pending list. The three Received items share one field with indented continuation lines, while
  // each $MIMETrack item gets a field of its own.
  EXPECT_EQ(stable,
            "From ann.lee@acme.example Fri,  5 Jan 2024 09:06:03 +0000\n"
            "From: ann.lee@acme.example\n"
            "Sender: ann.lee@acme.example\n"
            "To: ann.lee@acme.example,partner@other.example,bob.ray@acme.example,\n"
            " Zed Unknown/Acme\n"
            "Cc: rene@acme.example\n"
            "Bcc: audit@acme.example,bob.ray@acme.example,pending@acme.example\n"
            "Received: from mail2.acme.example by mail1.acme.example with ESMTP for\n"
            " <bob.ray@acme.example>; Fri, 5 Jan 2024 09:05:40 +0000\n"
            "        from gw.other.example by mail2.acme.example; Fri, 5 Jan 2024 09:05:20\n"
            " +0000\n"
            "        from client by gw.other.example; Fri, 5 Jan 2024 09:05:10 +0000\n"
            "Received-SPF: pass (mail1.acme.example: domain of ann.lee@acme.example)\n"
            "MIME-Version: 1.0\n"
            "Subject: =?UTF-8?B?R3LDvMOfZSDigJMgdGhlIHF1YXJ0ZXJseSByZXBvcnQ=?=\n"
            "Message-ID: <OF12345678.ABCDEF01-ON00000001@acme.example>\n"
            "Date: Fri,  5 Jan 2024 09:05:03 +0000\n"
            "X-Notes-Item: UNID;\n"
            " name=UNID\n"
            "Delivery-date: Fri,  5 Jan 2024 09:06:03 +0000\n"
            "X-MSMail-Priority: High\n"
            "X-Priority: 1\n"
            "Importance: High\n"
            "X-MIMETrack: Itemize by SMTP Server on Mail1/Acme at 01/05/2024 09:05:40\n"
            "X-MIMETrack: Serialize by Router on Mail1/Acme at 01/05/2024 09:06:03\n"
            "X-MimeOLE: Produced By Larim - Larim\n"
            "Precedence: bulk, list\n");
  EXPECT_STREQ(reinterpret_cast<char*>(area.data() + LSXLsiSession::kAliasTableSize), "")
      << "the pending recipients were used";

  MimeProbeResult probe = RunMimeProbe(text);
  // The exact comparison has already run by now, so a machine without python3 skips only the
  // reading back.
  if (probe.status == -1) GTEST_SKIP() << "python3 is not available";
  ASSERT_EQ(probe.status, 0) << probe.error;
  EXPECT_EQ(probe.Addresses("From"), std::vector<std::string>{"ann.lee@acme.example"});
  EXPECT_EQ(probe.Addresses("Cc"), std::vector<std::string>{"rene@acme.example"});
  EXPECT_EQ(probe.Addresses("Bcc"),
            (std::vector<std::string>{"audit@acme.example", "bob.ray@acme.example", "pending@acme.example"}));
  // Three sources of blind recipients must still give a single field, and likewise the three
  // Received items below.
  EXPECT_EQ(probe.Count("Bcc"), 1);
  EXPECT_EQ(probe.Count("Received"), 1);
  EXPECT_NE(probe.Compat("Received").find("by gw.other.example"), std::string::npos);
  EXPECT_EQ(probe.Header("Subject"), "Grüße – the quarterly report");
  EXPECT_EQ(probe.Compat("Subject"), "Grüße – the quarterly report");
  EXPECT_EQ(probe.data["date"]["epoch"], 1704445503);
  EXPECT_TRUE(probe.data["defects"].empty()) << probe.data["defects"];
  // Only the Notes name the directory does not know makes its header odd.
  EXPECT_EQ(probe.data["header_defects"].size(), 1u) << probe.data["header_defects"];
  EXPECT_TRUE(probe.data["header_defects"].contains("To"));
}

TEST_F(MemoHeadersTest, ResolutionSetting) {
  struct Case {
    const char* value;
    const char* groups;
    const char* to;
  } cases[] = {
      {"", "0", "To: bob.ray@acme.example\n"},
      {"1", "0", "To: bob.ray@acme.example\n"},
      {"0", "0", "To: Bob Ray/Acme\n"},
      // Group expansion looks every Notes name up, resolved or not.
      {"0", "1", "To: bob.ray@acme.example\n"},
  };
  // Both settings outlive a row, so each row sets both. An empty ZELKResolveINET acts like "1";
  // only "0" together with groups "0" leaves the name unresolved, and then in its short form Bob
  // Ray/Acme.
  for (const Case& c : cases) {
    SetIni("ZELKResolveINET", c.value);
    SetIni("ZELKJournalGroups", c.groups);
    NOTEHANDLE note = NewMemo();
    SetList(note, "SendTo", {"CN=Bob Ray/O=Acme"});
    NSFNoteUpdate(note, 0);
    std::string text = ToStream(Bind(note), "", "");
    EXPECT_NE(text.find(c.to), std::string::npos) << "ZELKResolveINET=" << c.value << "\n" << text;
  }
}

} // namespace
} // namespace nntest
