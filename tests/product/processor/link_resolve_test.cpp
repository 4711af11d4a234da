// Document-link conversion, the decisions: URLs from notes:// and from
// templates, the server rules, the "Doc-Link" text, NDL texts and files,
// the link limit and the skips, and a failed installation.
#include "link_fixture.h"

#include "processor/link_records.h"
#include "processor/link_resolve.h"
#include "processor/ndl_files.h"
#include "processor/running_product.h"

#include "support/run_program.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

using linktest::kLinkFont;
using linktest::kNormalFont;
using nntest::CdBuilder;
using nntest::DumpStream;

// Checks what a document link turns into under the different settings, in four groups. The URL
// cases call the two URL builders directly, while the form, NDL and skip tests write a Body, run
// the whole conversion and look at the resulting records, attachments, log lines and job fields.
// Settings pass through notes.ini: a test sets its entries first, and Run loads them into the
// settings block just before converting, so an entry set after Run has no effect on that run. The
// last test calls the conversion without Run, because it also checks that the settings block stays
// unchanged.
const std::string kR = linktest::kR;
const std::string kV = linktest::kV;
const std::string kN = linktest::kN;

// -- URLs ------------------------------------------------------------------------------

struct UrlCase {
  // Becomes the suffix of the test's name, so it must be unique in the table and hold nothing but
  // letters, digits and underscores.
  const char* name;
  const char* urlTemplate;  // null: the notes:// form
  const char* hintServer;   // ZELKHintServer
  const char* server;       // the link's server
  const char* caption;
  LinkTargetId target;
  std::string url;
};

// Test names and failure reports show the case's name, not its bytes.
void PrintTo(const UrlCase& c, std::ostream* os) { *os << c.name; }

std::vector<UrlCase> UrlCases() {
  const char* web = kBuiltInUrlTemplate;
  return {
      {"NotesDocument", nullptr, "", "Mail1", "", linktest::kDocTarget, "notes://Mail1/" + kR + "/" + kV + "/" + kN},
      {"NotesWithoutServer", nullptr, "", "", "", linktest::kDocTarget, "notes:///" + kR + "/" + kV + "/" + kN},
      {"NotesDatabase", nullptr, "", "Mail1", "", linktest::kDbTarget, "notes://Mail1/" + kR},
      {"NotesView", nullptr, "", "Mail1", "", linktest::kViewTarget, "notes://Mail1/" + kR + "/" + kV},
      {"NotesNoView", nullptr, "", "Mail1", "", linktest::kNoViewTarget, "notes://Mail1/" + kR + "/0/" + kN},
      {"WebDocument", web, "", "Mail1", "", linktest::kDocTarget,
       "http://Mail1/__" + kR + ".nsf/" + kV + "/" + kN + "?OpenDocument"},
      {"WebHintServer", web, "Web1", "Mail1", "", linktest::kDocTarget,
       "http://Web1/__" + kR + ".nsf/" + kV + "/" + kN + "?OpenDocument"},
      {"WebDatabase", web, "", "Mail1", "", linktest::kDbTarget, "http://Mail1/__" + kR + ".nsf?OpenDatabase"},
      {"WebView", web, "", "Mail1", "", linktest::kViewTarget, "http://Mail1/__" + kR + ".nsf/" + kV + "?OpenView"},
      {"WebNoView", web, "", "Mail1", "", linktest::kNoViewTarget,
       "http://Mail1/__" + kR + ".nsf/0/" + kN + "?OpenDocument"},
      {"NoServerAnywhere", "http://%server%/x", "", "", "", linktest::kDbTarget, "http:/x"},
      {"IdTextAndStrayPercent", "a/%dbid%/%text%/100%", "", "", "a b&c\"<d>=e\\f", linktest::kDbTarget,
       "a/" + kR + "/a%20b&amp;c&quot;&lt;d&gt;&eq;e/f/100%"},
  };
}

class UrlTest : public linktest::LinkTest, public ::testing::WithParamInterface<UrlCase> {};

TEST_P(UrlTest, Built) {
  const UrlCase& c = GetParam();
  // Written in every case, even when empty. It can affect template URLs alone, since BuildNotesUrl
  // receives no settings; in WebHintServer it replaces the link's own server, Web1 for Mail1.
  SetIni("ZELKHintServer", c.hintServer);
  // Has to come after SetIni, because the template branch reads the loaded block and not
  // notes.ini.
  LoadSettings();
  const std::string url = c.urlTemplate == nullptr
                              ? BuildNotesUrl(c.server, c.target)
                              : ExpandUrlTemplate(c.urlTemplate, settings(), 0, c.server, c.caption, c.target);
  EXPECT_EQ(url, c.url);
}

INSTANTIATE_TEST_SUITE_P(Links, UrlTest, ::testing::ValuesIn(UrlCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// -- what a captioned link becomes -----------------------------------------------------

struct FormCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> ini;
  const char* hint;  // of the link
  std::string caption;
  // Appends the expected records to an empty builder; they must make up the entire converted body.
  std::function<void(CdBuilder&)> want;
};

// Test names and failure reports show the case's name, not its bytes.
void PrintTo(const FormCase& c, std::ostream* os) { *os << c.name; }

std::string DocUrlMail1() { return "notes://Mail1/" + kR + "/" + kV + "/" + kN; }

std::vector<FormCase> FormCases() {
  return {
      {"Hotspot", {{"ZELKDocLinkType", "8"}}, linktest::kMail1Hint, "cap",
       [](CdBuilder& b) { linktest::ConvertedHotspot(b, "cap", DocUrlMail1()); }},
      {"WebHotspot", {{"ZELKDocLinkType", "32"}}, linktest::kMail1Hint, "cap",
       [](CdBuilder& b) {
         linktest::ConvertedHotspot(b, "cap", "http://Mail1/__" + kR + ".nsf/" + kV + "/" + kN + "?OpenDocument");
       }},
      {"UrlText", {{"ZELKDocLinkType", "4"}}, linktest::kMail1Hint, "cap",
       [](CdBuilder& b) { b.Text(kNormalFont, DocUrlMail1()); }},
      {"LinkText", {{"ZELKDocLinkType", "1"}}, linktest::kMail1Hint, "cap",
       [](CdBuilder& b) { b.Text(kLinkFont, "Doc-Link (Q) notes:///" + kR + "/" + kV + "/" + kN + " "); }},
      {"ExcludedLocalWithCaption", {{"ZELKExcludeHintServer1", "local"}}, "", "cap",
       [](CdBuilder& b) { b.Text(kLinkFont, "cap"); }},
      {"ExcludedLocalWithoutCaption", {{"ZELKExcludeHintServer1", "Local"}, {"ZELKExcludedLinkText", "(link removed)"}},
       "", "", [](CdBuilder& b) { b.Text(kNormalFont, "(link removed)"); }},
      {"ExcludedServerOverriddenByReplica",
       {{"ZELKExcludeHintServer1", "MAIL1"}, {"ZELKIncludeReplicaID1", "3333444411112222"}}, linktest::kMail1Hint,
       "cap", [](CdBuilder& b) { linktest::ConvertedHotspot(b, "cap", DocUrlMail1()); }},
      {"IncludedByTheSecondEntry",
       {{"ZELKIncludeHintServer1", "A"}, {"ZELKIncludeHintServer2", "B"}, {"ZELKIncludeReplicaID1", "0000000000000001"}},
       "CN=B/O=Acme", "cap",
       [](CdBuilder& b) { linktest::ConvertedHotspot(b, "cap", "notes://B/" + kR + "/" + kV + "/" + kN); }},
      {"NotIncluded", {{"ZELKIncludeHintServer1", "A"}}, linktest::kMail1Hint, "cap",
       [](CdBuilder& b) { b.Text(kLinkFont, "cap"); }},
      {"MappedTemplate",
       {{"ZELKMapDBFrom1", "3333444411112222"}, {"ZELKMapDBTo1", "https://%server%/%dbid%/%note%"},
        {"ZELKHintServer1", "web.example"}},
       linktest::kMail1Hint, "cap",
       [](CdBuilder& b) { linktest::ConvertedHotspot(b, "cap", "https://web.example/" + kR + "/" + kN); }},
      {"UrlTooLongKeepsTheCaption",
       {{"ZELKDocLinkType", "8"}, {"ZELKMapDBFrom1", "3333444411112222"}, {"ZELKMapDBTo1", [] {
          std::string t;
          // The template is just 240 characters long, but the caption of 100 ampersands, each
          // escaped to five characters, expands it to 40 * 100 * 5 = 20000. The link is then given
          // up and its caption kept.
          for (int i = 0; i < 40; ++i) t += "%text%";
          return t;
        }()}},
       linktest::kMail1Hint, std::string(100, '&'),
       [](CdBuilder& b) { b.Text(kLinkFont, std::string(100, '&')); }},
  };
}

class FormTest : public linktest::LinkTest, public ::testing::WithParamInterface<FormCase> {};

TEST_P(FormTest, Written) {
  const FormCase& c = GetParam();
  for (const auto& [k, v] : c.ini) SetIni(k, v);
  SetLinks({linktest::kDocTarget});
  CdBuilder in;
  in.Begin(0xFFAD);
  in.HotspotBegin(11, 0, std::string("http://old") + '\0', 0xFFAD);
  in.Text(kNormalFont, c.caption);
  // Q is the link's comment, not its caption. It shows up in the LinkText case alone, which in
  // turn ignores both the caption and the server hint.
  linktest::Link2(in, 0, "Q", c.hint);
  in.HotspotEnd(0x00AE);
  in.End(0xFFAD);
  SetBody(in);
  ASSERT_EQ(Run(), NOERROR);
  CdBuilder want;
  c.want(want);
  EXPECT_EQ(DumpStream(BodyStream()), DumpStream(want.Stream()));
  // The dumps above make a difference readable; this comparison is the strict one, byte for byte.
  EXPECT_EQ(BodyStream(), want.Stream());
}

INSTANTIATE_TEST_SUITE_P(Links, FormTest, ::testing::ValuesIn(FormCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// -- NDL files -------------------------------------------------------------------------

class NdlTest : public linktest::LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    // With type 2 the target goes into an attached NDL file, and the body keeps a text or a
    // hotspot that names the file.
    SetIni("ZELKDocLinkType", "2");
  }
  void Attach(const std::string& name, const std::string& text) {
    // A failing ASSERT leaves this helper but not the test that called it.
    ASSERT_EQ(NSFNoteAttachMemory(note(), name.c_str(), text.data(), static_cast<DWORD>(text.size())), NOERROR);
  }
  // A captionless bare link with its target inline.
  void BareLinkBody(int links, const std::string& comment = "c", const std::string& hint = "") {
    CdBuilder in;
    // The target travels inside the record, so these bodies work without a $Links item.
    for (int i = 0; i < links; ++i) linktest::LinkExport2(in, linktest::kDocTarget, comment, hint);
    SetBody(in);
  }
};

// Builds the expected file for kDocTarget. Within each pair of words the second is printed first,
// so the note {5, 6, 7, 8} reads OF00000006:00000005-ON00000008:00000007. Both arguments must
// already be escaped. An empty hint drops the whole HINT line, whereas the REM line is written
// regardless.
std::string DocNdlText(const std::string& hint, const std::string& rem) {
  return "Auto-generated by Plenthorn!<NDL>\n<REPLICA 33334444:11112222>\n"
         "<VIEW OF00000002:00000001-ON00000004:00000003>\n<NOTE OF00000006:00000005-ON00000008:00000007>\n" +
         (hint.empty() ? "" : "<HINT>" + hint + "</HINT>\n") + "<REM>" + rem + "</REM>\n</NDL>\n";
}

// Link3.ndl is the highest number that counts, so the new file becomes Link4. The twenty nines in
// the other name must neither overflow into a number nor raise the count.
TEST_F(NdlTest, NumbersFollowTheExistingAttachments) {
  Attach("Link3.ndl", "old");
  Attach("Report99999999999999999999.ndl", "huge numbers are not counted");
  BareLinkBody(1, "A comment", linktest::kMail1Hint);
  ASSERT_EQ(Run(), NOERROR);
  CdBuilder want;
  want.Text(kNormalFont, "[Link4]");
  EXPECT_EQ(DumpStream(BodyStream()), DumpStream(want.Stream()));
  EXPECT_EQ(Attachment("Link4.ndl"), DocNdlText("Mail1", "A comment"));
  EXPECT_EQ(job()->LinkTable[0].Text, nullptr);  // handed to the note
  // Stored, the file reads back the same through the ndb tool.
  ASSERT_EQ(NSFNoteUpdate(note(), 0), NOERROR);
  NOTEID id = 0;
  NSFNoteGetInfo(note(), _NOTE_ID, &id);
  const char* build = std::getenv("NN_BUILD_DIR");
  const nntest::ProgramResult r =
      nntest::RunProgram({std::string(build ? build : "build") + "/platform/tools/ndb", "extract", "links.nsf",
                          std::to_string(id), "Link4.ndl", DataFile("out.ndl")},
                         DataDir());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(nntest::ReadTextFile(DataFile("out.ndl")), DocNdlText("Mail1", "A comment"));
}

// The hotspot's caption is the file name without its extension, and its URL is file: followed by
// the full name. The link has no server hint, so the expected file has no HINT line.
TEST_F(NdlTest, MakeLinkToNdlGivesAFileHotspot) {
  SetIni("ZELKMakeLinkToNDL", "1");
  Attach("Link3.ndl", "old");
  BareLinkBody(1);
  ASSERT_EQ(Run(), NOERROR);
  CdBuilder want;
  linktest::ConvertedHotspot(want, "Link4", "file:Link4.ndl");
  EXPECT_EQ(DumpStream(BodyStream()), DumpStream(want.Stream()));
  EXPECT_EQ(Attachment("Link4.ndl"), DocNdlText("", "c"));
}

// Links 1 to 200 each get a file. The next one leaves a text with its own number, 201, and no
// attachment, while the run as a whole still succeeds.
TEST_F(NdlTest, TheTwoHundredAndFirstLinkIsBroken) {
  BareLinkBody(201);
  ASSERT_EQ(Run(), NOERROR);
  CdBuilder want;
  for (int i = 1; i <= 200; ++i) want.Text(kNormalFont, "[Link" + std::to_string(i) + "]");
  want.Text(kNormalFont, "[Broken Link (201)]");
  EXPECT_EQ(BodyStream(), want.Stream());
  EXPECT_EQ(Attachment("Link200.ndl"), DocNdlText("", "c"));
  EXPECT_EQ(Attachment("Link201.ndl"), "<missing>");
}

TEST_F(NdlTest, CommentAndHintStayText) {
  // The link itself has no hint here, so the text of the HINT line comes from this setting and
  // must be escaped just like the comment.
  SetIni("ZELKHintServer", "</HINT>&\"x");
  const std::string comment = "</REM><NOTE x>&\"\\";
  BareLinkBody(1, comment);
  ASSERT_EQ(Run(), NOERROR);
  const std::string text = Attachment("Link1.ndl");
  EXPECT_EQ(text, DocNdlText("&lt;/HINT&gt;&amp;&quot;x", "&lt;/REM&gt;&lt;NOTE x&gt;&amp;&quot;/"));
  // Seven lines, each once and in order, whatever the texts held.
  std::size_t at = 0;
  // Each search starts at the previous match, so a line in the wrong order is not found. The
  // second search, one character further on, catches a repetition smuggled in by the comment or
  // the hint.
  for (const char* line : {"<NDL>\n", "<REPLICA ", "<VIEW ", "<NOTE ", "<HINT>", "<REM>", "</NDL>\n"}) {
    const std::size_t found = text.find(line, at);
    ASSERT_NE(found, std::string::npos) << line;
    EXPECT_EQ(text.find(line, found + 1), std::string::npos) << line;
    at = found;
  }
  // The 6 is the length of the opening HINT tag; the REM line below uses 5 in the same way.
  const std::string hintText = text.substr(text.find("<HINT>") + 6, text.find("</HINT>") - text.find("<HINT>") - 6);
  const std::string remText = text.substr(text.find("<REM>") + 5, text.find("</REM>") - text.find("<REM>") - 5);
  // An ampersand is not in the set because the escapes themselves contain it.
  for (const std::string& t : {hintText, remText}) EXPECT_EQ(t.find_first_of("<>\""), std::string::npos) << t;
}

// Every character grows from one to four, so 511 characters of comment become 2044 in the file,
// none of which may be cut off.
TEST_F(NdlTest, LongCommentFullOfEscapesFits) {
  const std::string comment(511, '<');
  BareLinkBody(1, comment);
  ASSERT_EQ(Run(), NOERROR);
  std::string rem;
  for (int i = 0; i < 511; ++i) rem += "&lt;";
  EXPECT_EQ(Attachment("Link1.ndl"), DocNdlText("", rem));
}

// Only Link12.ndl counts. Link40.txt has another extension, and in a.NDL7 the digit follows the
// extension instead of preceding it.
TEST_F(NdlTest, HighestNumberIgnoresNamesWithoutNdl) {
  Attach("Link12.ndl", "x");
  Attach("Link40.txt", "x");
  Attach("a.NDL7", "x");
  EXPECT_EQ(FindHighestNdlNumber(note()), 12);
}

// -- limits and skips ------------------------------------------------------------------

class SkipTest : public linktest::LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    // Type 4 writes the URL as plain text, which is what Converted searches for.
    SetIni("ZELKDocLinkType", "4");
    job()->DebugLevel = 4;
  }
  void TearDown() override {
    // This is a global, not a field of the fixture. Tests here set it to 0, and restoring it in
    // TearDown protects later tests even when an ASSERT ends one early.
    OutboundRendering = 1;
    LinkTest::TearDown();
  }
  void LinksBody(int links) {
    CdBuilder in;
    in.Text(kNormalFont, "t");
    for (int i = 0; i < links; ++i) linktest::LinkExport2(in, linktest::kDbTarget);
    SetBody(in);
  }
  // The links of LinksBody carry no server, hence three slashes. The unconverted record holds its
  // target as binary words, so the text can appear only through conversion.
  bool Converted() const { return BodyStream().find("notes:///") != std::string::npos; }
  void SetStamp(int secondsAgo) {
    TIMEDATE now;
    OSCurrentTIMEDATE(&now);
    // The subtraction is done in Unix seconds; a TIMEDATE does not count in seconds.
    TIMEDATE stamp = nn::TimeDateFromUnix(nn::TimeDateToUnix(now) - secondsAgo, 0);
    ASSERT_EQ(NSFItemSetTime(note(), "PlenthornStamp", &stamp), NOERROR);
  }
};

// The limit is inclusive: with a limit of 3, four links leave the body untouched and three are
// converted. A skipped note is not an error, Run returns NOERROR in both cases.
TEST_F(SkipTest, LinkLimit) {
  SetIni("ZELKDocLinkLimit", "3");
  LinksBody(4);
  const std::string before = BodyStream();
  ASSERT_EQ(Run(), NOERROR);
  EXPECT_EQ(BodyStream(), before);
  EXPECT_EQ(job()->DocLinkCount, 4u);
  EXPECT_NE(Log().find("Doclink Limit: 3. Actual Doclink #4"), std::string::npos);
  // Replaces the Body of the same note, so the second run does not see the four links.
  LinksBody(3);
  ASSERT_EQ(Run(), NOERROR);
  EXPECT_TRUE(Converted());
}

TEST_F(SkipTest, LinksAfterARecordThatStopsTheCheckAreNotCounted) {
  SetIni("ZELKDocLinkLimit", "3");
  CdBuilder in;
  for (int i = 0; i < 3; ++i) linktest::LinkExport2(in, linktest::kDbTarget);
  // A hotspot of type 19 ends the counting pass. Three links come before it and one after, so the
  // count stays at 3 and the limit does not apply, although the body holds four.
  in.HotspotBegin(19, 0, std::string(2, '\0'), 0xFFAD);
  in.HotspotEnd(0x00AE);
  linktest::LinkExport2(in, linktest::kDbTarget);
  SetBody(in);
  ASSERT_EQ(Run(), NOERROR);
  EXPECT_EQ(job()->DocLinkCount, 3u);
  EXPECT_TRUE(Converted());
}

// A stamp ten seconds old skips the note and stays on it; one of 600 seconds is removed and the
// note converted. The first run left the links as they were, so the second can use the same Body.
TEST_F(SkipTest, RecentStampSkipsAndOldStampIsDeleted) {
  OutboundRendering = 0;
  LinksBody(1);
  SetStamp(10);
  ASSERT_EQ(Run(), NOERROR);
  EXPECT_FALSE(Converted());
  EXPECT_TRUE(NSFItemIsPresent(note(), "PlenthornStamp", MAXWORD));
  EXPECT_NE(Log().find("because ZELKStampDate already set"), std::string::npos);
  SetStamp(600);
  ASSERT_EQ(Run(), NOERROR);
  EXPECT_TRUE(Converted());
  EXPECT_FALSE(NSFItemIsPresent(note(), "PlenthornStamp", MAXWORD));
}

// A stamp item of the wrong type is handled like an expired one: it does not hold up the
// conversion and is removed.
TEST_F(SkipTest, StampThatIsNoTimeIsDeleted) {
  OutboundRendering = 0;
  LinksBody(1);
  NSFItemSetText(note(), "PlenthornStamp", "yesterday", MAXWORD);
  ASSERT_EQ(Run(), NOERROR);
  EXPECT_TRUE(Converted());
  EXPECT_FALSE(NSFItemIsPresent(note(), "PlenthornStamp", MAXWORD));
}

TEST_F(SkipTest, SkippedMessages) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* line;
  };
  const std::vector<Case> cases = {
      {"MimeBody",
       [this] {
         NSFItemDelete(note(), "Body", MAXWORD);
         const std::string part(20, '\0');
         // Twenty zero bytes are enough here, because the skip rests on the item's type and not on
         // a readable part.
         NSFItemAppend(note(), 0, "Body", MAXWORD, TYPE_MIME_PART, part.data(), 20);
       },
       "because already MIME"},
      {"NoLinksItem", [this] { SetIni("ZELKSkipNoLinksItem", "1"); }, "because it has no $Links item"},
      {"ExistingNdlFiles",
       [this] {
         SetIni("ZELKPreventMultipleProcessing", "1");
         NSFNoteAttachMemory(note(), "Link1.ndl", "x", 1);
       },
       "because of existing NDL files"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Also undoes the MIME Body that the first case leaves behind.
    LinksBody(1);
    c.arrange();
    // Taken after arrange, which may itself replace the Body.
    const std::vector<std::string> before = BodyValues();
    ASSERT_EQ(Run(), NOERROR);
    EXPECT_EQ(BodyValues(), before);
    EXPECT_NE(Log().find(c.line), std::string::npos);
    // Entries in notes.ini outlast the loop pass, so both are switched off again; otherwise a
    // later case could be skipped for an earlier case's reason.
    SetIni("ZELKSkipNoLinksItem", "0");
    SetIni("ZELKPreventMultipleProcessing", "0");
  }
}

TEST_F(SkipTest, BitmapsAndStorageLinksAreRecorded) {
  const auto bitmap = [](CdBuilder& b) { b.Add(0x0095, {{"SegmentCount", 1}}); };
  struct Case {
    const char* name;
    bool skipBitmaps;
    bool limit;  // run the checking pass too
    std::function<void(CdBuilder&)> body;
    DWORD hasBitmaps, skipNote, hasObjectLinks;
  };
  // A bitmap is recorded if it has at least one segment and does not lie inside a file hotspot,
  // and it makes the note skipped only when ZELKSkipNotesBitmaps is on. A 0xFFC4 record counts as
  // an object link when its first word is 1, not when it is 2.
  const std::vector<Case> cases = {
      {"Bitmap", false, false, bitmap, 1, 0, 0},
      {"BitmapSkipped", true, false, bitmap, 1, 1, 0},
      {"BitmapSkippedByTheCheck", true, true,
       [&](CdBuilder& b) {
         linktest::LinkExport2(b, linktest::kDbTarget);
         bitmap(b);
       },
       1, 1, 0},
      {"BitmapInFileHotspot", true, false,
       [&](CdBuilder& b) {
         b.HotspotBegin(4, 0, std::string("f.txt") + '\0');
         bitmap(b);
         b.HotspotEnd();
       },
       0, 0, 0},
      {"EmptyBitmap", false, false, [](CdBuilder& b) { b.Add(0x0095, {}); }, 0, 0, 0},
      {"StorageLink", false, false, [](CdBuilder& b) { b.Opaque(0xFFC4, nntest::LeBytes().W(1).Zeros(18).str()); },
       0, 0, 1},
      {"OtherStorageLink", false, false,
       [](CdBuilder& b) { b.Opaque(0xFFC4, nntest::LeBytes().W(2).Zeros(18).str()); }, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetIni("ZELKSkipNotesBitmaps", c.skipBitmaps ? "1" : "0");
    // A limit of 10 is never reached by these bodies; it serves to switch the checking pass on,
    // and 0 leaves it out.
    SetIni("ZELKDocLinkLimit", c.limit ? "10" : "0");
    // The job lives through the whole loop, so a 1 left by one case could pass for the result of
    // the next.
    job()->HasBitmaps = job()->SkipNote = job()->HasObjectLinks = 0;
    CdBuilder in;
    c.body(in);
    SetBody(in);
    ASSERT_EQ(Run(), NOERROR);
    EXPECT_EQ(job()->HasBitmaps, c.hasBitmaps);
    EXPECT_EQ(job()->SkipNote, c.skipNote);
    EXPECT_EQ(job()->HasObjectLinks, c.hasObjectLinks);
  }
}

// -- a failed installation ------------------------------------------------------------

TEST_F(NdlTest, FailedInstallKeepsTheBodyAndAttachesNothing) {
  // Two values of links: the converted body needs two values too.
  std::vector<std::string> values;
  for (int v = 0; v < 2; ++v) {
    CdBuilder b;
    // Forty runs of 1000 characters make 40000 per value and 80000 for both, more than 64 KB.
    for (int i = 0; i < 40; ++i) b.Text(kNormalFont, std::string(1000, 'x'));
    linktest::LinkExport2(b, linktest::kDocTarget);
    values.push_back(b.ItemValue());
  }
  SetBodyValues(values);
  const std::vector<std::string> before = BodyValues();
  LoadSettings();
  const auto copy = std::make_unique<ZelkSettings>(settings());
  // Armed after SetBodyValues, whose own appends would otherwise use up the failure.
  nn::FailNextItemAppends(1);
  // Called directly, because Run would reload the settings and so hide any change the conversion
  // made to them.
  EXPECT_NE(replace_links_in_note(job(), note()), NOERROR);
  EXPECT_EQ(BodyValues(), before);
  EXPECT_EQ(Attachment("Link1.ndl"), "<missing>");
  EXPECT_NE(Log().find("could not be installed"), std::string::npos);
  // The call keeps its settings to itself.
  EXPECT_EQ(std::memcmp(copy.get(), &settings(), sizeof(ZelkSettings)), 0);
  // The same body converts once the platform takes it.
  ASSERT_EQ(replace_links_in_note(job(), note()), NOERROR);
  EXPECT_EQ(BodyValues().size(), 2u);
  // The second link's file, one link coming from each of the two values.
  EXPECT_NE(Attachment("Link2.ndl"), "<missing>");
  EXPECT_EQ(std::memcmp(copy.get(), &settings(), sizeof(ZelkSettings)), 0);
}

}  // namespace
