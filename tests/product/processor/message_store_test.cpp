// Message Store copies made by the message processor in a monitor job:
// which messages are copied and why, the copy itself, the trailer the
// message gets, the form filters, the rotation over the store databases,
// attachments of rebuilt copies and failed saves.
#include "store_fixture.h"

#include "mime/stored_mime.h"
#include "support/mime_probe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace msgtest {
namespace {

// The reason part of the notice is left out here because it varies: a button copy continues with "
// (Button): ", the other reasons tested continue with ": ". Searches for this prefix therefore
// match both forms.
constexpr char kNotice[] = "Original message copied to Plenthorn Message Store";

// A message without a form that carries a stored form.
void MakeStoredFormMessage(NOTEHANDLE message) {
  // With Form gone, the message has only its $TITLE and stored body to be identified by. The
  // filter test that excludes by title relies on the same arrangement.
  NSFItemDelete(message, "Form", MAXWORD);
  NSFItemSetText(message, "$TITLE", "Expense Claim", MAXWORD);
  nntest::CdBuilder b;
  b.PabDef(1).Paragraph().PabRef(1).Text(kPlainFont, "stored form");
  const std::string v = b.ItemValue();
  // ItemValue begins with the two-byte type word. NSFItemAppend takes the type as an argument of
  // its own, so pointer and length both step past that word; passing it along would put two stray
  // bytes before the first record.
  NSFItemAppend(message, 0, "$Body_StoredForm", MAXWORD, TYPE_COMPOSITE, v.data() + 2,
                static_cast<DWORD>(v.size() - 2));
}

// One row of the copy test. The flags and linkOnly drive the job, prepare shapes the message, and
// the last three fields state what must then be found in the copy and in the converted body.
struct CopyCase {
  const char* label;
  const char* flags;
  std::function<void()> prepare;
  bool linkOnly;
  const char* reason;        // $MsgStoreReason of the copy
  bool keepsOwnBody;         // the message's own text is still in its body
  const char* copyKeeps;     // an item the copy must hold
};

TEST_F(StoreTest, MessagesAreCopiedForTheirReasonAndGetTheTrailer) {
  // The two link-only and encrypted rows are the ones that lose their own text. The third and
  // fifth rows differ only in linkOnly, so a difference in the body between them can come only
  // from that setting.
  const CopyCase cases[] = {
      {"signed, flags 1: copied whole", "1", [this] { Sign(); }, false, "Signed", true, "$Signature"},
      {"encrypted, flags 9: copied, body replaced", "9", [this] { Seal(); }, false, "Encrypted", false,
       "$Seal"},
      {"button, flags 3", "3", [this] { ButtonBody(); }, false, "Button", true, "Subject"},
      {"button, flags + ", "+", [this] { ButtonBody(); }, false, "Button", true, "Subject"},
      {"button with link only: body replaced", "3", [this] { ButtonBody(); }, true, "Button", false,
       "Subject"},
      {"stored form, flags 5", "5", [this] { MakeStoredFormMessage(message()); }, false, "Stored Form",
       true, "$Body_StoredForm"},
  };
  for (const CopyCase& c : cases) {
    SCOPED_TRACE(c.label);
    Fresh();
    c.prepare();
    ZelkJobContext* job = StoreJob(c.flags);
    // Settings are written after StoreJob and before RenderMessage, an order that the tests here
    // keep throughout.
    settings().MessageStoreLinkOnly = c.linkOnly ? 1 : 0;
    ASSERT_EQ(RenderMessage(job), NOERROR);

    // The argument is the index of the store database. The test owns the opened note and must
    // close it, so the UNID is read before the close and kept as text for the link check further
    // down.
    NOTEHANDLE copy = OnlyCopy(0);
    ASSERT_NE(copy, NULLHANDLE);
    EXPECT_EQ(Text(copy, "$MsgStoreReason"), c.reason);
    EXPECT_TRUE(NSFItemIsPresent(copy, "PostedDate", MAXWORD));
    EXPECT_TRUE(NSFItemIsPresent(copy, c.copyKeeps, MAXWORD));
    EXPECT_GT(NSFItemGetTextListEntries(copy, "$Readers"), 0);
    const std::string unid = UnidOf(copy);
    NSFNoteClose(copy);

    ASSERT_EQ(Conversions(), 1u) << "the message is converted as usual";
    const std::vector<BodyRecord>& body = ConvertedBody();
    const std::string texts = Texts(body);
    // Only the button reason is spelled out in the trailer. An encrypted message gives "...Message
    // Store: ", a button message "...Message Store (Button): ", while $MsgStoreReason holds the
    // reason in both cases.
    const std::string reasonText = std::string(c.reason) == "Button" ? " (Button): " : ": ";
    EXPECT_NE(texts.find(std::string(kNotice) + reasonText), std::string::npos) << texts;
    // The prepared bodies contain either "Hello world" or "stored form". Comparing the search
    // result with the flag checks both directions: the text must be there when it is kept and must
    // be absent when the body was replaced.
    EXPECT_EQ(texts.find("Hello world") != std::string::npos || texts.find("stored form") != std::string::npos,
              c.keepsOwnBody)
        << texts;
    const BodyRecord* link = LinkOf(body);
    ASSERT_NE(link, nullptr);
    char linkUnid[33];
    // A note link holds the replica ID in words 0 and 1, the view in 2 to 5 and the note's UNID in
    // 6 to 9. Each pair is stored low word first, so the printed order is 7, 6, 9, 8 to match the
    // usual text of a UNID.
    std::snprintf(linkUnid, sizeof linkUnid, "%.8X%.8X%.8X%.8X", link->Link[7], link->Link[6], link->Link[9],
                  link->Link[8]);
    EXPECT_EQ(linkUnid, unid) << "the link names the copy";
    NOTEID saved = 0;
    // A note that has never been written to its database has the note ID 0, so a nonzero ID proves
    // the save.
    NSFNoteGetInfo(message(), _NOTE_ID, &saved);
    EXPECT_NE(saved, 0u) << "the message is saved";
  }
}

TEST_F(StoreTest, AStoredFormThatCannotBeRenderedKeepsItsNoticeBesideTheTrailer) {
  // The same rendering failure runs once with a copy and once without. The failure text must
  // appear in both, whereas notice and link must appear only where a copy was made, so neither
  // text may displace the other.
  struct {
    const char* flags;
    bool copied;
  } cases[] = {{"5", true}, {"1", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    Fresh();
    MakeStoredFormMessage(message());
    ZelkJobContext* job = StoreJob(c.flags);
    // The failure is armed after the message and job are set up, directly before the rendering it
    // is meant to hit.
    nn::FailNextCompoundText(nn::CompoundStep::Add, 1);
    ASSERT_EQ(RenderMessage(job), NOERROR);
    EXPECT_EQ(Copies(0).size(), c.copied ? 1u : 0u);
    const std::string texts = Texts(ConvertedBody());
    const std::string failure = "Stored form in email could not be rendered. Contact sender for advice.";
    ASSERT_NE(texts.find(failure), std::string::npos) << texts;
    EXPECT_EQ(texts.find(kNotice) != std::string::npos, c.copied) << texts;
    EXPECT_EQ(LinkOf(ConvertedBody()) != nullptr, c.copied);
  }
}

TEST_F(StoreTest, TheTrailerRecords) {
  // Without store domains the mix class stays 0, which takes the mixed series.
  SetIni("ZELKMessageStoreMixedText1", "Line one");
  SetIni("ZELKMessageStoreMixedText2", "Line two");
  // Number 10 follows 2 directly, so the expected text also shows that the gap from 3 to 9 neither
  // ends the series nor leaves empty lines.
  SetIni("ZELKMessageStoreMixedText10", "Line ten");
  Seal();
  ZelkJobContext* job = StoreJob("9");
  ASSERT_EQ(RenderMessage(job), NOERROR);
  const std::vector<BodyRecord>& body = ConvertedBody();
  // Sealing makes the trailer replace the body, which allows an exact comparison of the whole
  // text. The bars separate the pieces that Texts joins.
  EXPECT_EQ(Texts(body), std::string(kNotice) + ": |Line one|Line two|Line ten|~");

  // The lines in the line font, the notice in its own; both 10 points.
  // (A font spec that gives a size takes no colour word, so "DarkRed"
  // leaves the colour as it was.)
  DWORD lineFont = 0;
  DWORD noticeFont = 0;
  WORD afterNotice = 0;
  for (size_t i = 0; i < body.size(); ++i) {
    if (body[i].Text == "Line one") lineFont = body[i].Font;
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test. The notice record goes on after the prefix, so equality would miss it.
    if (body[i].Text.rfind(kNotice, 0) == 0) {
      noticeFont = body[i].Font;
      if (i + 1 < body.size()) afterNotice = body[i + 1].Signature;
    }
  }
  // A font ID packs four bytes: face lowest, then attributes, colour and point size highest. Plain
  // black Courier at 10 points is 0x0A000004, and shifting it right by 24 leaves 10.
  const auto size = [](DWORD font) { return font >> 24; };
  const auto attributes = [](DWORD font) { return (font >> 8) & 0xFF; };
  EXPECT_EQ(size(lineFont), 10u);
  EXPECT_EQ(attributes(lineFont), 0u) << "Plain";
  EXPECT_EQ((lineFont >> 16) & 0xFF, 0u) << "Black";
  EXPECT_EQ(size(noticeFont), 10u);
  // Bold is bit 0x01 and italic 0x02. The mask limits the check to these two, so other attribute
  // bits do not matter.
  EXPECT_EQ(attributes(noticeFont) & 0x03, 0x03u) << "+Bold +Italic";
  EXPECT_EQ(lineFont & 0xFF, 4u) << "Courier";
  EXPECT_NE(afterNotice, 0xD2);

  // The document link: the store's replica, a zero view, the copy, the
  // comment and the server hint.
  const BodyRecord* link = LinkOf(body);
  ASSERT_NE(link, nullptr);
  char replica[17];
  // A replica ID is a time/date pair stored low word first, so word 1 is printed before word 0.
  std::snprintf(replica, sizeof replica, "%.8X%.8X", link->Link[1], link->Link[0]);
  // The local array hides the fixture's function of the same name, so the call needs this-> to
  // reach it.
  EXPECT_STREQ(replica, this->replica(0));
  for (int i = 2; i < 6; ++i) EXPECT_EQ(link->Link[i], 0u) << "view word " << i;
  // The parentheses around the vector keep the preprocessor from splitting the macro argument at
  // the comma inside the braces.
  EXPECT_EQ(link->LinkTexts, (std::vector<std::string>{"Link to Plenthorn Message Store", kStoreServer}));
  NOTEHANDLE copy = OnlyCopy(0);
  char unid[33];
  std::snprintf(unid, sizeof unid, "%.8X%.8X%.8X%.8X", link->Link[7], link->Link[6], link->Link[9], link->Link[8]);
  EXPECT_EQ(unid, UnidOf(copy));
  NSFNoteClose(copy);
}

TEST_F(StoreTest, TrailerLinesAndTheirSeries) {
  // Store domain acme.example, mix sensitivity 6: an inside recipient alone
  // gives mix class 2 (the ZELKMessageStoreText series), an inside and an
  // outside one class 1 (the mixed series when ZELKMessageStoreMixedText1
  // exists, else the plain one); without domains the class stays 0 and
  // takes the mixed series.
  enum Recipients { kInside, kMixed, kNoDomains };
  struct {
    const char* label;
    std::vector<std::pair<const char*, const char*>> ini;
    Recipients recipients;
    const char* lines;
  } cases[] = {
      {"lines 1 to 10 in order",
       {{"ZELKMessageStoreText3", "c"}, {"ZELKMessageStoreText1", "a"}, {"ZELKMessageStoreText10", "j"},
        {"ZELKMessageStoreText2", "b"}},
       kInside, "a|b|c|j|~"},
      {"no line 1, no lines", {{"ZELKMessageStoreText2", "b"}, {"ZELKMessageStoreText3", "c"}}, kInside, ""},
      {"mixed recipients with mixed lines",
       {{"ZELKMessageStoreText1", "inside"}, {"ZELKMessageStoreMixedText1", "mixed"}}, kMixed, "mixed|~"},
      {"mixed recipients fall back to the plain lines", {{"ZELKMessageStoreText1", "inside"}}, kMixed, "inside|~"},
      {"no domains: the mixed series",
       {{"ZELKMessageStoreText1", "inside"}, {"ZELKMessageStoreMixedText1", "zero"}}, kNoDomains, "zero|~"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Fresh();
    // The settings field set below must agree with the ini entries of the row, so it is derived
    // from them: it becomes 1 exactly when the row holds ZELKMessageStoreMixedText1.
    bool mixedText = false;
    for (const auto& [key, value] : c.ini) {
      SetIni(key, value);
      mixedText = mixedText || std::string(key) == "ZELKMessageStoreMixedText1";
    }
    Seal();
    // The recipients are rebuilt from nothing so that the mix class depends on the row alone. Any
    // address left from the setup could turn an inside-only row into a mixed one.
    NSFItemDelete(message(), "SendTo", MAXWORD);
    NSFItemAppendTextList(message(), "SendTo", "ann@acme.example", MAXWORD, TRUE);
    if (c.recipients == kMixed) NSFItemAppendTextList(message(), "SendTo", "zed@other.example", MAXWORD, TRUE);
    ZelkJobContext* job = StoreJob("9");
    settings().MessageStoreMixedText = mixedText ? 1 : 0;
    // For kNoDomains the domain settings are left alone, which is what keeps the mix class at 0 in
    // that row.
    if (c.recipients != kNoDomains) {
      std::snprintf(settings().StoreDomains[0], sizeof settings().StoreDomains[0], "acme.example");
      settings().StoreDomainCount = 1;
      settings().MessageStoreMixSensitivity = 6;
    }
    ASSERT_EQ(RenderMessage(job), NOERROR);
    ASSERT_EQ(Copies(0).size(), 1u);
    const std::string texts = Texts(ConvertedBody());
    // Lines "a|b|c|j|~" lead to the notice, ": |" and then those lines. A row without lines ends
    // after ": ", with neither a bar nor the closing "~", so the mark belongs to the lines and not
    // to the notice.
    EXPECT_EQ(texts, std::string(kNotice) + ": " + (c.lines[0] != '\0' ? std::string("|") + c.lines : std::string()));
  }
}

TEST_F(StoreTest, TheConvertedMessageShowsLinesAndNotice) {
  if (!nntest::HavePython()) GTEST_SKIP() << "python3 is not available";
  SetIni("ZELKMessageStoreMixedText1", "Kept in the Message Store");
  ButtonBody();
  ASSERT_EQ(RenderMessage(StoreJob("3")), NOERROR);
  FILE* f = std::tmpfile();
  ASSERT_EQ(WriteMimePartsToFile(session(), message(), "Body", f), NOERROR);
  std::string text;
  // The same stream was just written, so its position is at the end and must go back before
  // anything can be read.
  std::rewind(f);
  char piece[4096];
  for (std::size_t n; (n = std::fread(piece, 1, sizeof piece, f)) > 0;) text.append(piece, n);
  std::fclose(f);
  nntest::MimeProbeResult probe = nntest::RunMimeProbe(text);
  ASSERT_EQ(probe.status, 0) << probe.error << text;
  const nlohmann::json* html = probe.Part("text/html");
  ASSERT_NE(html, nullptr) << probe.Tree();
  std::string shown = html->at("text").get<std::string>();
  // Blanks the HTML writes as non-breaking spaces read as blanks here.
  for (std::size_t at; (at = shown.find("\xC2\xA0")) != std::string::npos;) shown.replace(at, 2, " ");
  EXPECT_NE(shown.find("Kept in the Message Store"), std::string::npos) << shown;
  EXPECT_NE(shown.find(std::string(kNotice) + " (Button):"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Hello world"), std::string::npos) << shown;
}

TEST_F(StoreTest, FormFiltersSkipTheMessage) {
  struct {
    const char* label;
    std::function<void()> prepare;
    bool skipped;
  } cases[] = {
      {"RestrictToMail and form Notice",
       [this] {
         NSFItemSetText(message(), "Form", "Notice", MAXWORD);
         settings().RestrictToMail = 1;
       },
       true},
      {"RestrictToMail and form memo (any case)",
       [this] {
         NSFItemSetText(message(), "Form", "mEMO", MAXWORD);
         settings().RestrictToMail = 1;
       },
       false},
      {"excluded form in another case",
       [this] {
         NSFItemSetText(message(), "Form", "NOTICE", MAXWORD);
         // Slot 1 is filled and the count is 2, so the search has to go beyond the first entry.
         // The row after this one fills the same slot with count 1, which puts it outside the list
         // and lets the message through.
         std::snprintf(settings().ExcludeForms[1], 64, "notice");
         settings().ExcludeFormCount = 2;
       },
       true},
      {"excluded form past the count",
       [this] {
         NSFItemSetText(message(), "Form", "Notice", MAXWORD);
         std::snprintf(settings().ExcludeForms[1], 64, "Notice");
         settings().ExcludeFormCount = 1;
       },
       false},
      {"excluded stored-form title",
       [this] {
         NSFItemDelete(message(), "Form", MAXWORD);
         NSFItemSetText(message(), "$TITLE", "Expense Claim", MAXWORD);
         // The message has no Form here, so the match must come from its $TITLE, "Expense Claim",
         // again without regard to case.
         std::snprintf(settings().ExcludeForms[0], 64, "expense claim");
         settings().ExcludeFormCount = 1;
       },
       true},
      {"non-delivery report without a journaling recipient",
       [this] { NSFItemSetText(message(), "Form", "NonDelivery Report", MAXWORD); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Fresh();
    ZelkJobContext* job = StoreJob("3");
    // The rows write to settings() as well as to the message, so they run after StoreJob and not
    // before it as in the copy test.
    c.prepare();
    // A skipped message also returns NOERROR. What tells the two outcomes apart is the note ID and
    // the conversion count checked below.
    EXPECT_EQ(RenderMessage(job), NOERROR);
    NOTEID saved = 0;
    NSFNoteGetInfo(message(), _NOTE_ID, &saved);
    EXPECT_EQ(saved == 0, c.skipped) << "a skipped message is not saved";
    EXPECT_EQ(Conversions() == 0, c.skipped);
  }
}

TEST_F(StoreTest, ASkippedSignedMessageKeepsItsCopyButGetsNoTrailer) {
  Sign();
  NSFItemSetText(message(), "Form", "Notice", MAXWORD);
  ZelkJobContext* job = StoreJob("1");
  settings().RestrictToMail = 1;
  ASSERT_EQ(RenderMessage(job), NOERROR);
  // The form filter stops the conversion but does not undo the earlier signature copy. The store
  // then holds a copy although the message itself has neither notice nor link.
  EXPECT_EQ(Copies(0).size(), 1u) << "the copy made before the filters stays";
  EXPECT_EQ(Conversions(), 0u);
  EXPECT_EQ(ItemTexts(message(), "Body"), "Hello world") << "no trailer";
}

TEST_F(StoreTest, ARefusedMessageIsNotOfferedAgain) {
  // Only an outside recipient with sensitivity 0: the recipient test refuses.
  Sign();
  // The message now has two grounds for a copy, its signature and its button. The refusal over the
  // first must also keep the second from being tried.
  ButtonBody();
  NSFItemSetText(message(), "SendTo", "zed@other.example", MAXWORD);
  ZelkJobContext* job = StoreJob("*");
  std::snprintf(settings().StoreDomains[0], sizeof settings().StoreDomains[0], "acme.example");
  settings().StoreDomainCount = 1;
  settings().MessageStoreMixSensitivity = 0;
  // The debug lines are needed for both log checks at the end: finding the first one proves that
  // such lines are written, which gives the absence of the second its meaning.
  SetIni("ZELKJournalDebug", "3");
  ASSERT_EQ(RenderMessage(job), NOERROR);
  EXPECT_TRUE(Copies(0).empty());
  ASSERT_EQ(Conversions(), 1u);
  EXPECT_EQ(Texts(ConvertedBody()), "Hello world|Press") << "no trailer";
  const std::string log = Log();
  EXPECT_NE(log.find("DBG: Inside Message Store logic"), std::string::npos) << log;
  EXPECT_EQ(log.find("DBG: Inside IncludesForbidden"), std::string::npos) << "no content copy tried";
}

TEST_F(StoreTest, StoreDatabasesAreUsedInTurn) {
  struct {
    const char* label;
    // Position i holds the mark of store i. The length argument is required because the text
    // begins with a zero byte; built from the bare literal, the string would be empty and the B
    // would be lost.
    std::string marks;
    std::vector<int> order;
  } cases[] = {
      {"three open", "", {2, 0, 1, 2}},
      {"the second marked B", std::string("\0B", 2), {2, 0, 2, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Fresh();
    char marks[4] = {};
    std::memcpy(marks, c.marks.data(), std::min<size_t>(c.marks.size(), 3));
    // One job serves every round of a row, so the turn can carry on from message to message. With
    // three stores the first copy goes to index 2, then 0, 1 and 2 again; with index 1 marked, the
    // turn alternates between 2 and 0.
    ZelkJobContext* job = StoreJob("3", 3, "");
    for (int i = 0; i < 3; ++i) {
      settings().StoreDbMarks[i] = marks[i];
      // A marked store also has no open handle, so both signs agree that it cannot take a copy.
      if (marks[i] == 'B') job->StoreDbHandles[i] = NULLHANDLE;
    }
    std::vector<int> order;
    std::vector<size_t> before(3, 0);
    for (size_t round = 0; round < c.order.size(); ++round) {
      ButtonBody();
      ASSERT_EQ(RenderMessage(job), NOERROR);
      for (int i = 0; i < 3; ++i) {
        const size_t now = Copies(i).size();
        // The store used is found by the growth of its count since the previous round. A round
        // that made no copy, or copies in two stores, would change the length of the list and fail
        // the comparison.
        if (now > before[i]) order.push_back(i);
        before[i] = now;
      }
    }
    EXPECT_EQ(order, c.order);
  }
}

// Random bytes of a length.
std::string Bytes(size_t n, unsigned seed) {
  // A fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 random(seed);
  std::string bytes(n, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

// Rewrites the host type of the message's $FILE item of that name.
void SetHostType(NOTEHANDLE note, const char* name, WORD hostType) {
  BLOCKID item{}, value{};
  DWORD length = 0;
  STATUS status = NSFItemInfo(note, "$FILE", MAXWORD, &item, nullptr, &value, &length);
  // The walk ends in one of two ways: a match breaks out with status still NOERROR, or the items
  // run out and status holds the error. The assertion after the loop relies on this to tell them
  // apart.
  for (; status == NOERROR; status = NSFItemInfoNext(note, item, "$FILE", MAXWORD, &item, nullptr, &value, &length)) {
    FILEOBJECT object{};
    std::string stored;
    if (nn::ReadAttachmentInfo(note, item, &object, &stored) == NOERROR && stored == name) break;
  }
  ASSERT_EQ(status, NOERROR) << name;
  char itemName[16] = {};
  WORD nameLength = 0, flags = 0;
  NSFItemQuery(note, item, itemName, sizeof itemName, &nameLength, &flags, nullptr);
  // The value is copied before its item is deleted, since the block belongs to the item. Only the
  // host type changes in the copy; the object reference and file name go into the new item as they
  // were.
  std::string v(static_cast<const char*>(OSLockBlock(value)), length);
  OSUnlockBlock(value);
  // The host type is stored low byte first, so 0x0100 becomes the bytes 00 and 01.
  v[2 + 8] = static_cast<char>(hostType & 0xFF);  // after the type word: the file object's host type
  v[2 + 9] = static_cast<char>(hostType >> 8);
  ASSERT_EQ(NSFItemDeleteByBLOCKID(note, item), NOERROR);
  ASSERT_EQ(NSFItemAppend(note, flags, "$FILE", MAXWORD, TYPE_OBJECT, v.data() + 2, length - 2), NOERROR);
}

TEST_F(StoreTest, AttachmentsOfARebuiltCopyAreByteEqual) {
  ButtonBody();
  // The sizes cover an empty file, a single byte, the values just below, at and just above 16000,
  // and 40000, which is two times 16000 plus a remainder of 8000.
  const size_t sizes[] = {0, 1, 15999, 16000, 16001, 40000};
  std::vector<std::string> names, contents;
  for (size_t i = 0; i < std::size(sizes); ++i) {
    names.push_back("file" + std::to_string(sizes[i]) + ".bin");
    // Each file gets its own seed, so contents swapped between two attachments would not compare
    // equal.
    contents.push_back(Bytes(sizes[i], static_cast<unsigned>(i + 1)));
    ASSERT_EQ(NSFNoteAttachMemory(message(), names.back().c_str(), contents.back().data(),
                                  static_cast<DWORD>(contents.back().size())),
              NOERROR);
  }
  SetHostType(message(), "file16001.bin", 0x0100);
  ASSERT_EQ(RenderMessage(StoreJob("3")), NOERROR);

  NOTEHANDLE copy = OnlyCopy(0);
  ASSERT_NE(copy, NULLHANDLE);
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    const std::string copied = Attachment(copy, names[i]);
    EXPECT_EQ(copied.size(), contents[i].size());
    // The strings are compared inside EXPECT_TRUE so that a mismatch does not print up to 40000
    // binary bytes; the size check before it gives the readable hint.
    EXPECT_TRUE(copied == contents[i]);
  }
  BLOCKID item{};
  FILEOBJECT object{};
  ASSERT_EQ(nn::FindAttachment(copy, "file16001.bin", &item, &object), NOERROR);
  EXPECT_EQ(object.HostType, 0x0100) << "the host type is kept";
  // This file was not rewritten, so its 0 shows that the host type is taken from each attachment
  // separately.
  ASSERT_EQ(nn::FindAttachment(copy, "file1.bin", &item, &object), NOERROR);
  EXPECT_EQ(object.HostType, 0);
  NSFNoteClose(copy);
}

TEST_F(StoreTest, BrokenFileValuesLeaveNoItem) {
  ButtonBody();
  ASSERT_EQ(NSFNoteAttachMemory(message(), "good.txt", "good", 4), NOERROR);
  // A file object naming an object the database does not have.
  FILEOBJECT missing{};
  missing.Header.RRV = 999999;
  // The length matches the eleven characters of "missing.txt". The descriptor and name are thus
  // well formed, and the failure comes from reading the object, not from the value's shape.
  missing.FileNameLength = 11;
  // The log line expected below, "100 remaining of 100 bytes", comes from this size: the first
  // read fails before any byte has arrived.
  missing.FileSize = 100;
  std::string value(2 + ODS_FILEOBJECT_SIZE, '\0');
  // ODSWriteMemory moves the pointer it is given past what it wrote, so it gets a separate
  // variable, which is set again for the second descriptor.
  void* at = value.data();
  ODSWriteMemory(&at, _FILEOBJECT, &missing, 1);
  value.resize(ODS_FILEOBJECT_SIZE);
  value += "missing.txt";
  ASSERT_EQ(NSFItemAppend(message(), 0, "$FILE", MAXWORD, TYPE_OBJECT, value.data(), static_cast<DWORD>(value.size())),
            NOERROR);
  // Values too short for their descriptor, or for the name they claim.
  ASSERT_EQ(NSFItemAppend(message(), 0, "$FILE", MAXWORD, TYPE_OBJECT, "short", 5), NOERROR);
  FILEOBJECT longName{};
  // The name is claimed to be 200 bytes long, but only the five of "x.txt" follow. Taking the
  // claim at its word would read past the end of the value.
  longName.FileNameLength = 200;
  std::string claims(ODS_FILEOBJECT_SIZE, '\0');
  at = claims.data();
  ODSWriteMemory(&at, _FILEOBJECT, &longName, 1);
  claims += "x.txt";
  ASSERT_EQ(NSFItemAppend(message(), 0, "$FILE", MAXWORD, TYPE_OBJECT, claims.data(), static_cast<DWORD>(claims.size())),
            NOERROR);

  ASSERT_EQ(RenderMessage(StoreJob("3")), NOERROR);
  NOTEHANDLE copy = OnlyCopy(0);
  ASSERT_NE(copy, NULLHANDLE);
  // Three of the four $FILE values are unusable, yet the render succeeds and the copy still gets
  // its one good file.
  EXPECT_EQ(AttachmentNames(copy), std::vector<std::string>{"good.txt"});
  EXPECT_EQ(Attachment(copy, "good.txt"), "good");
  NSFNoteClose(copy);
  const std::string log = Log();
  EXPECT_NE(log.find("Failed call to NSFDbReadObject with 100 remaining of 100 bytes"), std::string::npos) << log;
  EXPECT_NE(log.find("too short for its file object"), std::string::npos) << log;
  const int objects = ObjectRows(0);
  // A negative count skips this check; the checks of names, contents and log stand without it.
  if (objects >= 0) {
    EXPECT_EQ(objects, 1) << "only the good file's object is left";
  }
}

TEST_F(StoreTest, AFailedSaveLeavesNoCopyAndTheMessageAsItWas) {
  struct {
    const char* label;
    const char* flags;
    std::function<void()> prepare;
    std::function<void()> fail;
    const char* ownText;  // what the message's body shows without a trailer
    const char* failure;  // the log line of the failing step
  } cases[] = {
      {"update of a rebuilt stored-form copy with an attachment", "5",
       [this] {
         MakeStoredFormMessage(message());
         ASSERT_EQ(NSFNoteAttachMemory(message(), "a.bin", "attached bytes", 14), NOERROR);
       },
       [] { nn::FailNextNoteUpdates(1); }, "stored form", nullptr},
      // The gate's link conversion writes the Body back first; the copy's
      // first append is its $Readers.
      {"$Readers of an encrypted message's copy", "9", [this] { Seal(); }, [] { nn::FailItemAppendsAfter(1, 1); },
       "Hello world", "Error appending $Readers field"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Fresh();
    c.prepare();
    ZelkJobContext* job = StoreJob(c.flags);
      // The failure is armed last because preparing the message appends items of its own, which
      // would otherwise use up the counted appends.
      c.fail();
    // The returned status is not compared. The outcome is judged by the store, the log and the
    // message's body.
    RenderMessage(job);
      EXPECT_TRUE(Copies(0).empty());
    const std::string log = Log();
    EXPECT_NE(log.find("Plenthorn Fidelity: Message Store copy not saved"), std::string::npos) << log;
    if (c.failure != nullptr) {
      EXPECT_NE(log.find(c.failure), std::string::npos) << log;
    }
    const int objects = ObjectRows(0);
    if (objects >= 0) {
      EXPECT_EQ(objects, 0) << "no object left in the store database";
    }
    ASSERT_LE(Conversions(), 1u);
    // Both no conversion and a single one are accepted after a failed save. Only when there was
    // one is there a body to examine, and it must show the message's own text without notice or
    // link.
    if (Conversions() == 1) {
      const std::string texts = Texts(ConvertedBody());
      EXPECT_EQ(texts.find(kNotice), std::string::npos) << "no trailer: " << texts;
      EXPECT_NE(texts.find(c.ownText), std::string::npos) << "its own body: " << texts;
      EXPECT_EQ(LinkOf(ConvertedBody()), nullptr);
    }
  }
}

}  // namespace
}  // namespace msgtest
