// Document-link conversion, the walk: bodies built with the CD kit go
// through replace_links_in_note and come back record by record; held
// regions, re-packing into values, preserving links, and every kind of
// damaged body (status, log line, Body unchanged).
#include "link_fixture.h"

#include "processor/link_records.h"

#include <gtest/gtest.h>

namespace {

using linktest::kLinkFont;
using linktest::kNormalFont;
using nntest::CdBuilder;
using nntest::DumpStream;

// Builds rich-text bodies record by record, runs the link conversion over them and compares the
// Body it leaves with one built by hand from the same kit. A typical test sets the ini values and
// the links, calls SetBody and then Run, and ends in ExpectBody. One test drives the output buffer
// directly to check the byte layout of a record. The parameterized suite feeds in malformed values
// and expects a status, a log text and a Body that was not touched.
class LinkWalkTest : public linktest::LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    // Type 8 gives the URL hotspots that most expectations here are built from. The tests of types
    // 4 (URL as normal text) and 1 (text in the link font) set the value again before Run.
    SetIni("ZELKDocLinkType", "8");
  }
  // The Body after the call, against what was expected, readable on failure.
  void ExpectBody(const CdBuilder& expected) {
    EXPECT_EQ(DumpStream(BodyStream()), DumpStream(expected.Stream()));
    // The streams join all Body values, so neither comparison sees where one value ends and the
    // next begins. A test that cares about the split has to look at BodyValues itself.
    EXPECT_EQ(BodyStream(), expected.Stream());
  }
};

// A URL hotspot around a caption and a CDLINK2: the region the walk replaces.
CdBuilder& CaptionRegion(CdBuilder& b, const std::string& caption) {
  // The bracket pair carries the signature of the hotspot it encloses, so this region runs from
  // before the hotspot to the End after HotspotEnd, not just to HotspotEnd.
  b.Begin(0xFFAD);
  b.HotspotBegin(11, 0, std::string("http://old") + '\0', 0xFFAD);
  b.Text(kNormalFont, caption);
  linktest::Link2(b, 0, "comment", linktest::kMail1Hint);
  b.HotspotEnd(0x00AE);
  return b.End(0xFFAD);
}

TEST_F(LinkWalkTest, BodyWithoutLinksIsRepackedUnchanged) {
  // Three values of about 30000 bytes: the records come back whole, in
  // order, in values below the limit.
  std::vector<std::string> values;
  // Collects the same records with no value boundaries, which is what the joined output has to
  // equal.
  CdBuilder all;
  for (int v = 0; v < 3; ++v) {
    CdBuilder b;
    for (int i = 0; i < 30; ++i) {
      // A text record has 8 bytes before its text, so 997 characters give the odd length 1005 and
      // need a pad byte, while 998 give 1006 and need none. Alternating them sends both kinds
      // through the re-packing.
      const std::string text(997 + (i % 2), static_cast<char>('a' + v));
      b.Text(kNormalFont, text);
      all.Text(kNormalFont, text);
    }
    values.push_back(b.ItemValue());
  }
  SetBodyValues(values);
  ASSERT_EQ(Run(), NOERROR);
  ExpectBody(all);
  const std::vector<std::string> out = BodyValues();
  // Each input value holds 30 records of 1006 bytes with padding, 30180 in all. Three make 90540,
  // too much for one value but little enough for two.
  EXPECT_EQ(out.size(), 2u);
  for (const std::string& v : out) {
    EXPECT_LT(v.size(), kBodyValueLimit);
    // The type word of a composite item, low byte first. The explicit length 2 is needed because
    // the literal contains a NUL.
    EXPECT_EQ(v.substr(0, 2), std::string("\x01\x00", 2));
  }
}

TEST_F(LinkWalkTest, CaptionedRegionBecomesHotspotInPlace) {
  SetLinks({linktest::kDocTarget});
  CdBuilder in;
  in.Text(kNormalFont, "before");
  CaptionRegion(in, "See this");
  in.Text(kNormalFont, "after");
  SetBody(in);
  ASSERT_EQ(Run(), NOERROR);
  CdBuilder want;
  want.Text(kNormalFont, "before");
  linktest::ConvertedHotspot(want, "See this",
                             std::string("notes://Mail1/") + linktest::kR + "/" + linktest::kV + "/" + linktest::kN);
  want.Text(kNormalFont, "after");
  ExpectBody(want);
  EXPECT_EQ(job()->DocLinkCount, 0u);  // no limit: no checking pass
}

TEST_F(LinkWalkTest, UrlHotspotWithoutLinkIsWrittenOnce) {
  CdBuilder in;
  in.Text(kNormalFont, "x");
  in.HotspotBegin(11, 0, std::string("http://example.com/") + '\0', 0xFFAD);
  in.Text(kNormalFont, "site");
  in.HotspotEnd(0x00AE);
  in.Text(kNormalFont, "y");
  SetBody(in);
  // No links are set, and the call still succeeds: a region without a link record never needs
  // them. The NoLinksItem case below shows the same lack ending in status 546 once a link is
  // present.
  ASSERT_EQ(Run(), NOERROR);
  ExpectBody(in);
}

TEST_F(LinkWalkTest, HotspotRegionAfterBracketedRegionEndsAtItsHotspotEnd) {
  SetLinks({linktest::kDocTarget});
  CdBuilder in;
  CaptionRegion(in, "first");
  // A second region, opened by the hotspot itself, holding a link.
  in.HotspotBegin(11, 0, std::string("http://old2") + '\0', 0xFFAD);
  in.Text(kNormalFont, "second");
  linktest::Link2(in, 0);
  in.HotspotEnd(0x00AE);
  in.Text(kNormalFont, "tail");
  SetBody(in);
  ASSERT_EQ(Run(), NOERROR);
  const std::string url = std::string("notes:///") + linktest::kR + "/" + linktest::kV + "/" + linktest::kN;
  CdBuilder want;
  linktest::ConvertedHotspot(want, "first", std::string("notes://Mail1/") + url.substr(9));
  linktest::ConvertedHotspot(want, "second", url);
  want.Text(kNormalFont, "tail");
  ExpectBody(want);
}

TEST_F(LinkWalkTest, PreserveWritesTheLinkAsItStoodThenTheReplacement) {
  SetIni("ZELKDocLinkPreserve", "1");
  SetLinks({linktest::kDocTarget});
  CdBuilder region;
  CaptionRegion(region, "cap");
  SetBody(region);
  ASSERT_EQ(Run(), NOERROR);
  CdBuilder want;
  CaptionRegion(want, "cap");
  // A single space in a text record of its own separates the preserved region from its
  // replacement.
  want.Text(kNormalFont, " ");
  linktest::ConvertedHotspot(want, "cap",
                             std::string("notes://Mail1/") + linktest::kR + "/" + linktest::kV + "/" + linktest::kN);
  ExpectBody(want);
}

TEST_F(LinkWalkTest, UnterminatedRegionIsWrittenUnchanged) {
  SetLinks({linktest::kDocTarget});
  CdBuilder in;
  in.Text(kNormalFont, "a");
  in.Begin(0xFFAD);
  in.HotspotBegin(11, 0, std::string("http://old") + '\0', 0xFFAD);
  in.Text(kNormalFont, "never closed");
  // Neither HotspotEnd nor End follows, so the body ends while records are still held back. They
  // must be written out then, or everything after "a" would be lost.
  linktest::Link2(in, 0);
  SetBody(in);
  ASSERT_EQ(Run(), NOERROR);
  ExpectBody(in);
}

TEST_F(LinkWalkTest, BareLinkBetweenTextsIsReplacedInPlaceAsUrlText) {
  SetIni("ZELKDocLinkType", "4");
  // The link below uses index 1, so it must resolve to the second target. Index 0 would give the
  // database link instead.
  SetLinks({linktest::kDbTarget, linktest::kDocTarget});
  CdBuilder in;
  in.Text(kNormalFont, "one");
  linktest::Link2(in, 1, "c", "XX=Mail1/O=Acme");  // no name form: no server
  in.Text(kNormalFont, "two");
  SetBody(in);
  ASSERT_EQ(Run(), NOERROR);
  CdBuilder want;
  want.Text(kNormalFont, "one");
  want.Text(kNormalFont, std::string("notes:///") + linktest::kR + "/" + linktest::kV + "/" + linktest::kN);
  want.Text(kNormalFont, "two");
  ExpectBody(want);
}

TEST_F(LinkWalkTest, LongServerHintKeepsLaterTextsInStep) {
  // A 100-character hint: the copy keeps 79, and the anchor after it is
  // still found (the link text shows the comment read before it).
  SetIni("ZELKDocLinkType", "1");
  SetLinks({linktest::kDocTarget});
  CdBuilder in;
  // "CN=" and 97 letters make 100 characters. The read position has to move by all 100, since
  // moving by the 79 kept would start the anchor 21 bytes too early.
  linktest::Link2(in, 0, "Q", "CN=" + std::string(97, 'h'), "anchor");
  SetBody(in);
  ASSERT_EQ(Run(), NOERROR);
  CdBuilder want;
  want.Text(kLinkFont, std::string("Doc-Link (Q) notes:///") + linktest::kR + "/" + linktest::kV + "/" +
                           linktest::kN + " ");
  ExpectBody(want);
}

TEST_F(LinkWalkTest, OddUrlKeepsOddLengthAndOnePadByte) {
  LoadSettings();
  // Bypasses the walk and makes the buffer calls by hand. The order matters: the buffer is created
  // before anything is appended, closed before its content replaces the Body, and freed last.
  LinkRewriteState state;
  state.Job = job();
  state.Note = note();
  ASSERT_EQ(CreateBodyItemZK(&state), NOERROR);
  const std::string url = "http://a/b";  // 10 bytes: 12 + 10 + 3 = 25
  ASSERT_EQ(AppendUrlHotspot("c", url, &state, kLinkIconNone), NOERROR);
  CloseBodyBuffer(state.Current);
  ASSERT_EQ(ReplaceBodyItems(&state, "Body"), NOERROR);
  FreeBodyBuffers(&state);
  const std::string stream = BodyStream();
  // Empty text (8 bytes), then the hotspot begin.
  ASSERT_GT(stream.size(), 8u + 26u);
  // The length follows the two signature bytes. It stays at the odd 25 although the next record
  // starts 26 bytes on, so a reader has to round up to find it.
  EXPECT_EQ(static_cast<BYTE>(stream[8 + 2]), 25);
  EXPECT_EQ(stream.substr(8 + 12, 10), url);
  EXPECT_EQ(stream.substr(8 + 22, 4), std::string(4, '\0'));  // terminator, two zeros, pad
  // Low byte of the text signature 0xFF85, which is stored low byte first.
  EXPECT_EQ(static_cast<BYTE>(stream[8 + 26]), 0x85);           // the caption's text record follows
}

// -- damaged bodies ------------------------------------------------------------------

struct BadBodyCase {
  // Also becomes the test name in the suite, so it must be unique and hold only letters, digits
  // and underscores.
  const char* name;
  std::vector<std::string> values;  // whole Body values
  // Passed to SetLinks as the stated count beside a single real target, so the count can disagree
  // with the content.
  int linksCount;                   // -1: none
  STATUS status;
  const char* line;                 // expected in the log
};

// Test names and failure reports show the case's name, not its bytes.
void PrintTo(const BadBodyCase& c, std::ostream* os) { *os << c.name; }

// Puts the type word in front of raw record bytes without checking them, which lets a case state
// lengths the kit would not produce. Type 1 is composite, 1280 is text.
std::string Value(const std::string& records, WORD type = 1) {
  return nntest::LeBytes().W(type).str() + records;
}

std::vector<BadBodyCase> BadBodies() {
  CdBuilder text;
  // A sound 10-byte record placed ahead of the damage in several cases, so the walk has already
  // accepted something when it fails.
  text.Text(kNormalFont, "ok");
  CdBuilder link;
  // Index 1 is out of range when the count is 1, giving 970. With a count of 3 it is in range, but
  // only one target is stored, giving 257.
  linktest::Link2(link, 1);
  CdBuilder link0;
  linktest::Link2(link0, 0);
  const std::string cdr934 = "Plenthorn: Invalid length on composite data record encountered at CDR934";
  // The length cases each break one rule: 2 is less than the 4-byte header, 40 is claimed where 12
  // bytes remain, the long form claims 0x7FFFFFF0, and hints of 500 and 3 bytes are claimed with 3
  // present.
  return {
      {"RecordShorterThanItsHeader", {Value(text.Stream() + nntest::LeBytes().W(0xFF85).W(2).str())}, -1, 257,
       "CDR934"},
      {"LengthPastTheValue", {Value(text.Stream() + nntest::LeBytes().W(0xFF85).W(40).Zeros(8).str())}, -1, 257,
       "CDR934"},
      {"LongHeaderPastTheValue", {Value(nntest::LeBytes().W(0x0099).D(0x7FFFFFF0).Zeros(4).str())}, -1, 257,
       "CDR934"},
      {"OddValueLength", {Value(text.Stream() + "\x01")}, -1, 257, "CDR934"},
      {"ValueAtTheLimit", {Value(std::string(65404, '\0'))}, -1, 257, "CDR875"},
      {"NonCompositeSecondValue", {text.ItemValue(), Value(text.Stream(), 1280)}, -1, 257, "CDR899"},
      {"LinksIndexAtTheCount", {Value(link.Stream())}, 1, 970, "Error replacing links"},
      {"LinksShorterThanItsCount", {Value(link.Stream())}, 3, 257, "CDR934"},
      {"NoLinksItem", {Value(link0.Stream())}, -1, 546, "Error replacing links"},
      {"HrefLengthsPastTheRecord",
       {Value(CdBuilder()
                  .Add(0xFFF6, {{"Kind", 2}, {"ServerHintLength", 500}, {"FileHintLength", 3}}, "abc")
                  .Stream())},
       -1, 257, "CDR934"},
  };
}

class BadBodyTest : public LinkWalkTest, public ::testing::WithParamInterface<BadBodyCase> {};

TEST_P(BadBodyTest, StatusLineAndBodyUnchanged) {
  const BadBodyCase& c = GetParam();
  if (c.linksCount >= 0) SetLinks({linktest::kDocTarget}, c.linksCount);
  SetBodyValues(c.values);
  // Read back from the note rather than taken from the case, so the comparison is between two
  // stored states.
  const std::vector<std::string> before = BodyValues();
  EXPECT_EQ(Run(), c.status);
  EXPECT_EQ(BodyValues(), before);
  EXPECT_NE(Log().find(c.line), std::string::npos) << Log();
}

INSTANTIATE_TEST_SUITE_P(Bodies, BadBodyTest, ::testing::ValuesIn(BadBodies()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LinkWalkTest, NonCompositeBodyIsLeftAlone) {
  // A first value that is not composite is no error, unlike the NonCompositeSecondValue case,
  // where a composite value comes first and the call fails with 257.
  ASSERT_EQ(NSFItemSetText(note(), "Body", "plain", MAXWORD), NOERROR);
  const std::vector<std::string> before = BodyValues();
  EXPECT_EQ(Run(), NOERROR);
  EXPECT_EQ(BodyValues(), before);
}

}  // namespace
