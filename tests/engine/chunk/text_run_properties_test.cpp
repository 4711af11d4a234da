// Font properties of text runs, font use and language spans, through the
// chunk's property methods over items built with the CD kit.
#include "engine/chunk/removal_fixture.h"

#include "NurvoRTChunk.h"
#include "chunk/record_descriptions.h"
#include "support/cd_builder.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace nntest {
namespace {

// The bytes go from face in the lowest to points in the highest. Points are widened before the
// shift, since 128 or more would otherwise run into the sign bit of an int.
constexpr DWORD Font(BYTE face, BYTE attributes, BYTE colour, BYTE points) {
  return face | (attributes << 8) | (colour << 16) | (static_cast<DWORD>(points) << 24);
}
constexpr DWORD kPlain = Font(1, 0, 0, 10);
// Packed, this is 0x0C020301: 12 points, colour 2, attributes 0x03 for bold and italic, face 1.
constexpr DWORD kBoldItalicRed = Font(1, 0x03, 2, 12);

// A colour takes six bytes: the flag word, red, green, blue and a zero. Flag 0x0001 says that the
// RGB bytes count; without it the tests expect the colour from the font itself.
std::string Colour(WORD flags, BYTE r, BYTE g, BYTE b) { return LeBytes().W(flags).B(r).B(g).B(b).B(0).str(); }

class TextRunPropertyTest : public RewritingPassTest {
 protected:
  // A definition that matches nothing returns a text no property has, so the comparison shows what
  // went wrong. The buffer is one byte larger than the limit passed.
  std::string Get(const char* definition, const char* property) {
    std::unique_ptr<NurvoRTChunk> chunk(Item()->DefineChunk(definition));
    if (!chunk) return "(no chunk)";
    char buffer[256];
    chunk->GetPropertyText(property, buffer, 255);
    return buffer;
  }
};

TEST_F(TextRunPropertyTest, FontTextsOfRuns) {
  CdBuilder b;
  b.PabDef(1).PabRef(1).Text(kBoldItalicRed, "first").Text(kPlain, "second");
  // The bytes 18, 52 and 86 are no standard colour, so the property has to print them as RGB. The
  // run's own colour index 0 must give way to them.
  b.Begin(0xFF85).Text(Font(1, 0, 0, 8), "third").Opaque(0x00D2, Colour(0x0001, 18, 52, 86)).End(0xFF85);
  b.Begin(0xFF85).Text(Font(1, 0, 2, 9), "fourth").Opaque(0x00D2, Colour(0x8000, 0, 0, 0)).End(0xFF85);
  // Here RGB and index disagree: the font says 14, the colour record says 128,128,128. The
  // expected "Gray" shows that an RGB value equal to a standard colour is reported by name.
  b.Begin(0xFF85).Text(Font(1, 0, 14, 9), "fifth").Opaque(0x00D2, Colour(0x0001, 128, 128, 128)).End(0xFF85);
  Store(b);
  struct Case {
    const char* definition;
    const char* property;
    std::string expected;
  };
  // The single properties are the parts of "Font", in the order attributes, colour, size and face.
  // A run without attributes says "Plain" rather than leaving that part out.
  const std::vector<Case> cases = {
      {"Text 1", "Font", "Bold Italic Red 12pt Default Sans Serif"},
      {"Text 1", "TextAttributes", "Bold Italic"},
      {"Text 1", "FontColor", "Red"},
      {"Text 1", "PointSize", "12pt"},
      {"Text 1", "FontFace", "Default Sans Serif"},
      {"Text 2", "Font", "Plain Black 10pt Default Sans Serif"},
      {"Text 2", "TextAttributes", "Plain"},
      {"Text 3", "FontColor", "RGB18,52,86"},
      {"Text 4", "TextAttributes", "HighlightYellow"},
      {"Text 4", "FontColor", "Red"},  // the record holds no RGB
      {"Text 5", "FontColor", "Gray"},
      {"Everything", "Font", "Bold Italic Red 12pt Default Sans Serif"},  // the first run
  };
  for (const Case& c : cases) EXPECT_EQ(Get(c.definition, c.property), c.expected) << c.definition << " " << c.property;
  std::unique_ptr<NurvoRTChunk> chunk(Item()->DefineChunk("Text 3"));
  EXPECT_EQ(chunk->GetPropertyNumber("PointSize"), 8);
}

TEST_F(TextRunPropertyTest, DescribesEffectsAndGradients) {
  char out[kFontTextSize];
  DescribeFont(Font(1, 0x80, 0, 10), nullptr, 0, nullptr, out, kFontPropAttributes);
  EXPECT_STREQ(out, "Shadowed");
  // 0xA0 is 0x80 with 0x20 added, yet the answer is not "Shadowed" with something appended. The
  // effect has to be read from the bits together.
  DescribeFont(Font(1, 0xA0, 0, 10), nullptr, 0, nullptr, out, kFontPropAttributes);
  EXPECT_STREQ(out, "Subscript Extruded");
  // An index without a standard name is printed as a number, so no font goes without a colour
  // text.
  DescribeFont(Font(1, 0, 200, 10), nullptr, 0, nullptr, out, kFontPropColor);
  EXPECT_STREQ(out, "COLOR200");
  // The record is 2 header bytes and two colours of 6, hence 14. The first colour carries 0x0011
  // instead of 0x0001, and the second one is then described as the gradient.
  const std::string gradient = LeBytes().B(0xD2).B(14).str() + Colour(0x0011, 1, 2, 3) + Colour(0x0001, 4, 5, 6);
  DescribeFont(kPlain, reinterpret_cast<const BYTE*>(gradient.data()), 14, nullptr, out, kFontPropColor);
  EXPECT_STREQ(out, "RGB1,2,3 GRADIENT4,5,6");
  // A record of 8 bytes whose RGB is the font's own standard colour: its name.
  const std::string red = LeBytes().B(0xD2).B(8).str() + Colour(0x0001, 255, 0, 0);
  DescribeFont(Font(1, 0, 2, 10), reinterpret_cast<const BYTE*>(red.data()), 8, nullptr, out, kFontPropColor);
  EXPECT_STREQ(out, "Red");
}

TEST_F(TextRunPropertyTest, FontInUseAndLanguageSpans) {
  CdBuilder b;
  b.PabDef(1).PabRef(1).Text(kPlain, "plain ");
  // The language records 6F and 6E enclose the bold run inside its group. Later steps must be able
  // to take out this pair and leave the group standing.
  b.Begin(0xFF85).Opaque(0x006F, std::string(4, '\0')).Text(kBoldItalicRed, "bold").Opaque(0x006E, std::string(2, '\0'));
  b.End(0xFF85);
  Store(b);
  std::unique_ptr<NurvoRTChunk> chunk(Item()->DefineChunk("Everything"));
  // With a plus sign the named attributes may be among others, so bold italic text counts as
  // "+Bold". Without it the attributes must be exactly those named.
  EXPECT_EQ(chunk->FontInUse("+Bold"), 1);
  EXPECT_EQ(chunk->FontInUse("Bold Italic"), 1);
  EXPECT_EQ(chunk->FontInUse("Bold"), 0);  // exactly bold
  EXPECT_EQ(chunk->FontInUse("+Underline"), 0);
  std::unique_ptr<NurvoRTChunk> first(Item()->DefineChunk("Text 1"));
  EXPECT_EQ(first->FontInUse("+Bold"), 0);

  // A value of 0 means that nothing was changed, and the record list on the next line confirms it.
  EXPECT_EQ(chunk->SetPropertyText("LanguageTag", "en", 0), 0);
  EXPECT_EQ(Stored(), "FF82 83 FF85 DD 6F FF85 6E DE");
  // An empty tag drops the spans and returns 1. The DD and DE around the run stay, so only the
  // language records go.
  EXPECT_EQ(chunk->SetPropertyText("LanguageTag", "", 0), 1);
  EXPECT_EQ(Stored(), "FF82 83 FF85 DD FF85 DE");
  EXPECT_EQ(StoredText(), "plain |bold");
  // Nothing left to drop: nothing changed.
  EXPECT_EQ(chunk->SetPropertyText("LanguageTag", "", 0), 0);
}

}  // namespace
}  // namespace nntest

namespace nntest {
namespace {

// The stored text runs as "text@fontid", joined with '|'.
class FontChangeTest : public TextRunPropertyTest {
 protected:
  // The text starts after 8 bytes, the header and the font. Showing each font as eight hex digits
  // lets one string comparison check both where a run was split and how each piece is styled.
  std::string Runs() {
    std::string out;
    for (RecordNode* n : StoredNodes()) {
      if (n->Signature != 0xFF85) continue;
      DWORD font;
      std::memcpy(&font, n->Data + 4, 4);
      char f[16];
      std::snprintf(f, sizeof f, "@%08x", font);
      out += (out.empty() ? "" : "|") + std::string(reinterpret_cast<const char*>(n->Data) + 8, n->Length - 8) + f;
    }
    return out;
  }
  // The helper returns nothing so that ASSERT_NE can be used in it. A failed assertion leaves only
  // this helper, and the calling test goes on.
  void Alter(const char* definition, WORD op, WORD sub, DWORD n1, const char* t1, const char* t2) {
    std::unique_ptr<NurvoRTChunk> chunk(Item()->DefineChunk(definition));
    ASSERT_NE(chunk, nullptr);
    chunk->AlterRichText(op, sub, n1, 0, 0, t1, t2, nullptr, nullptr);
    EXPECT_EQ(chunk->StatusWord, NOERROR);
  }
};

TEST_F(FontChangeTest, HighlightTextSplitsTheRun) {
  CdBuilder b;
  // "ab" occurs at offsets 1 and 4, the second time at the very end. The run therefore splits into
  // four pieces, with no empty one after the last match.
  b.PabDef(1).PabRef(1).Text(kPlain, "xabyab");
  Store(b);
  Alter("Everything", 2373, 0, 2, nullptr, "ab");
  // RED +BOLD: colour index 2, bold.
  const DWORD hl = Font(1, 0x01, 2, 10);
  char expected[128];
  std::snprintf(expected, sizeof expected, "x@%08x|ab@%08x|y@%08x|ab@%08x", kPlain, hl, kPlain, hl);
  EXPECT_EQ(Runs(), expected);
  // A text that does not occur: the run with its own parts.
  CdBuilder c;
  // The run's own colour record is what could get lost when a run is taken apart and nothing is
  // found. Both group marks and the D2 record must still be there.
  c.PabDef(1).PabRef(1).Begin(0xFF85).Text(kPlain, "xabyab").Opaque(0x00D2, Colour(0x0001, 1, 2, 3)).End(0xFF85);
  Store(c);
  Alter("Everything", 2373, 0, 2, nullptr, "zz");
  EXPECT_EQ(Stored(), "FF82 83 DD FF85 D2 DE");
  EXPECT_EQ(StoredText(), "xabyab");
}

// The method: its length counts characters (0: the whole text); no text is
// refused.
TEST_F(FontChangeTest, HighlightTextMethod) {
  const DWORD hl = Font(1, 0x01, 2, 10);
  char expected[128];
  std::snprintf(expected, sizeof expected, "x@%08x|ab@%08x|y@%08x|ab@%08x", kPlain, hl, kPlain, hl);
  // Length 0 takes all of "ab", while length 2 takes just the first two characters of "abz". Both
  // must give the same runs.
  for (WORD length : {WORD{0}, WORD{2}}) {
    SCOPED_TRACE(length);
    CdBuilder b;
    b.PabDef(1).PabRef(1).Text(kPlain, "xabyab");
    Store(b);
    std::unique_ptr<NurvoRTChunk> chunk(Item()->DefineChunk("Everything"));
    ASSERT_NE(chunk, nullptr);
    EXPECT_EQ(chunk->HighlightText(length == 0 ? "ab" : "abz", length), NOERROR);
    EXPECT_EQ(Runs(), expected);
    EXPECT_EQ(chunk->HighlightText(nullptr, 0), 20017);
  }
}

TEST_F(FontChangeTest, ChangeFontFiltersAndSectionBars) {
  CdBuilder b;
  b.PabDef(1).PabRef(1).Text(kPlain, "plain").Text(kBoldItalicRed, "bold");
  Store(b);
  // The first text is the change and the second the filter. Only the bold run passes, and
  // underline adds 0x04 to its 0x03, giving 0x07.
  Alter("Everything", 2363, 0, 0, "+Underline", "+Bold");
  char expected[128];
  std::snprintf(expected, sizeof expected, "plain@%08x|bold@%08x", kPlain, Font(1, 0x07, 2, 12));
  EXPECT_EQ(Runs(), expected);  // the plain run fails the filter: copied
  // The Font property sets through the same change.
  std::unique_ptr<NurvoRTChunk> first(Item()->DefineChunk("Text 1"));
  EXPECT_EQ(first->SetPropertyText("Font", "Bold Red", 0), 1);
  // Properties that "Bold Red" does not name keep their values, here 10 points and the face. The
  // next check shows that the other run, outside the chunk, is untouched.
  EXPECT_EQ(Get("Text 1", "Font"), "Bold Red 10pt Default Sans Serif");
  EXPECT_EQ(Get("Text 2", "PointSize"), "12pt");
  first.reset();  // before its item goes with the next Store

  // A section bar: sub-code 1 with an RGB colour wraps it in a colour group.
  CdBuilder s;
  s.PabDef(1).PabRef(1).HotspotBegin(13, 0, "", 0xFFAD).Opaque(0xFFAC, LeBytes().D(0).D(kPlain).Str("Title").B(0).str());
  s.Text(kPlain, "inside").HotspotEnd(0x00AE).Text(kPlain, "after");
  Store(s);
  Alter("Everything", 2363, 0, 0, "#123456", nullptr);
  // With sub-code 0 both text runs get a colour group, and the bar record FFAC stays bare.
  EXPECT_EQ(Stored(), "FF82 83 FFAD FFAC DD FF85 D2 DE AE DD FF85 D2 DE");
  Alter("Everything", 2363, 1, 0, "#123456", nullptr);
  // This second change meets runs that already have a colour. They still hold one D2 each, so a
  // colour is replaced and not stacked in a further group.
  EXPECT_EQ(Stored(), "FF82 83 FFAD DD FFAC D2 DE DD FF85 D2 DE AE DD FF85 D2 DE");
}

}  // namespace
}  // namespace nntest
