// Font tags: span styles, legacy font elements, attribute elements and
// their closing tags, highlighter colours and directions.
#include "writer/font_tags.h"

#include "writer_fixture.h"

#include "NurvoRTItem.h"
#include "htmlimport/font_color_change.h"
#include "session/font_change_text.h"
#include "writer/open_tags.h"
#include "session/writer_state.h"

#include "nnotes/cdrecords.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Checks the opening tags that WriteFontStartTags writes for a run of text, and the closing tags
// it leaves owed on the main stack. The fixture gives the writer an item with a font table, a base
// font and options; Tags() writes one run on an emptied stack and output, and Owed() reads the
// stack. A run names only what differs from the base font unless an option forces more. Stack and
// output are cleared between runs, but the writer's text state is not, and the tests of direction
// and kept spans depend on that.
constexpr BYTE kArial = 5;
constexpr BYTE kQuoted = 6;
constexpr BYTE kSerif = 0;  // "Default Serif" of the fixed faces
// Face 1, no attributes, colour 0, 10 points, in the order MakeFontId takes them. As the base font
// it produces no tags by itself.
constexpr DWORD kBase = MakeFontId(1, 0, 0, 10);

class FontTagsTest : public nntest::WriterTest {
 protected:
  // The base class goes first, because the item and the options below are reached through its
  // session and context.
  void SetUp() override {
    WriterTest::SetUp();
    item_ = std::make_unique<NurvoRTItem>(Session());
    std::vector<BYTE> table = FontTable({{kArial, "Arial"}, {kQuoted, "O'Font"}});
    // Recorded before the item is given to the writer; a table that is not accepted stops the test
    // here, since the names below would not be found.
    ASSERT_EQ(item_->RecordFontFaces(table.data(), static_cast<DWORD>(table.size())), NOERROR);
    // The writer gets a plain pointer while the fixture keeps ownership, so TearDown has to clear
    // it.
    Context()->Writer.Frame.Item = item_.get();
    ConversionOptions& o = Context()->Options;
    o.OutputLanguage = kLanguageHtml;
    o.WAICompliant = true;
    // Slot 1 pairs the face name with its CSS family, so a run in face 0 is written as serif and
    // not as "Default Serif".
    std::strcpy(o.FontFaces[1], "Default Serif");
    std::strcpy(o.FontFamilies[1], "serif");
    // Set to the same font the tests use for a plain run; the expected sizes and colours are
    // differences from it.
    Context()->Writer.Text.BaseFont = kBase;
  }
  void TearDown() override {
    // The pointer is cleared before the item is destroyed, and the item goes before the session it
    // was built on.
    Context()->Writer.Frame.Item = nullptr;
    item_.reset();
    WriterTest::TearDown();
  }

  struct Face {
    BYTE id;
    const char* name;
  };
  // Builds the bytes of a font table record: a head of 6 bytes, then 34 bytes per face.
  static std::vector<BYTE> FontTable(std::initializer_list<Face> faces) {
    // The head is allocated first so that the three words can be put in place.
    std::vector<BYTE> b(6);
    nntest::Put16(&b, 0, 0xFF8B);
    // The length counts the whole record, head included: two faces give 6 + 34 * 2 = 74.
    nntest::Put16(&b, 2, static_cast<WORD>(6 + 34 * faces.size()));
    nntest::Put16(&b, 4, static_cast<WORD>(faces.size()));
    for (const Face& f : faces) {
      b.push_back(f.id);
      b.push_back(0x20);
      std::string name = f.name;
      // Pads the name with zeros to its fixed 32 bytes, which keeps the following faces at their
      // places; a longer name would be cut.
      name.resize(32, '\0');
      b.insert(b.end(), name.begin(), name.end());
    }
    return b;
  }

  // The tags of one run written on a fresh output and stack.
  std::string Tags(DWORD font, const ColorValue* color = nullptr, int rightToLeft = 0) {
    // The star closes whatever is open. This comes before the output is reset, so closing tags it
    // might write do not end up in the result.
    CloseTagsThrough(Context(), kMainStack, "*", 0, 0, 0, 0, 0);
    OutReset(Context(), kSelectOutput, 0);
    EXPECT_EQ(WriteFontStartTags(font, color, nullptr, Context(), 0, 0, rightToLeft, 0, 0), NOERROR);
    // Checked for each run, also for one that writes no tags: the font is remembered even then.
    EXPECT_EQ(Context()->Writer.Text.LastFont, font);
    return Output();
  }
  // The closing tags owed, top first.
  std::string Owed() {
    std::string owed;
    // The walk begins at the top of the stack, so the text reads in the order in which the tags
    // have to be closed.
    for (const OpenTagNode* n = Context()->Writer.MainStack; n != nullptr; n = n->Next) owed += n->Tag;
    return owed;
  }

 private:
  std::unique_ptr<NurvoRTItem> item_;
};

}  // namespace

// Attributes that have an element of their own, such as bold, open inside the span, and the owed
// tags must mirror them. Underline and strike are written as one text-decoration instead.
TEST_F(FontTagsTest, SpanStyles) {
  ColorValue yellow{kColorFlagHighlightYellow, 0, 0, 0, 0};
  ColorValue pink{kColorFlagHighlightPink, 0, 0, 0, 0};
  ColorValue blue{kColorFlagHighlightBlue, 0, 0, 0, 0};
  ColorValue black{kColorFlagRgb, 0, 0, 0, 0};
  // Written in decimal: 0x12 is 18 and 0x80 is 128.
  ColorValue teal{kColorFlagRgb, 0x12, 0x80, 0x80, 0};
  struct {
    DWORD font;
    const ColorValue* color;
    const char* tags;
    const char* owed;
  } cases[] = {
      {kBase, nullptr, "", ""},
      {MakeFontId(kArial, kFontBold, 2, 12), nullptr,
       "<span style=\"font-size: 12pt; color: rgb(255,0,0); font-family: Arial; \"><strong>", "</strong></span>"},
      {MakeFontId(1, kFontSuper, 0, 10), nullptr, "<span style=\"font-size: 8pt; \"><sup>", "</sup></span>"},
      {MakeFontId(1, kFontSub, 0, 20), nullptr, "<span style=\"font-size: 16pt; \"><sub>", "</sub></span>"},
      {MakeFontId(1, kFontItalic | kFontUnderline | kFontStrike, 0, 10), nullptr,
       "<span style=\"text-decoration: underline line-through; \"><em>", "</em></span>"},
      {kBase, &yellow, "<span style=\"background: #ffffc2;\">", "</span>"},
      {kBase, &pink, "<span style=\"background: #ffe0e6;\">", "</span>"},
      {kBase, &blue, "<span style=\"background: #e0ffff;\">", "</span>"},
      {kBase, &black, "<span style=\"color: rgb(0,0,0); \">", "</span>"},
      {MakeFontId(1, 0, 4, 10), &black, "<span style=\"color: rgb(0,0,255); \">", "</span>"},
      {MakeFontId(1, 0, 4, 10), &teal, "<span style=\"color: rgb(18,128,128); \">", "</span>"},
      {MakeFontId(kSerif, 0, 0, 10), nullptr, "<span style=\"font-family: serif; \">", "</span>"},
      {MakeFontId(kQuoted, 0, 0, 10), nullptr, "<span style=\"font-family: O&#39;Font; \">", "</span>"},
  };
  // Tags() has to run first, as Owed() reads the stack it leaves. The font id is printed in hex to
  // tell the cases apart.
  for (const auto& c : cases) {
    EXPECT_EQ(Tags(c.font, c.color), c.tags) << std::hex << c.font;
    EXPECT_EQ(Owed(), c.owed) << std::hex << c.font;
  }
}

TEST_F(FontTagsTest, ForcedPropertiesEffectsAndWaiOff) {
  ConversionOptions& o = Context()->Options;
  // Forcing the size writes 10pt although the base font has the same size.
  o.ForceFontSize = o.ForceFontFace = 1;
  EXPECT_EQ(Tags(MakeFontId(kArial, 0, 0, 10)), "<span style=\"font-size: 10pt; font-family: Arial; \">");
  o.ForceFontSize = o.ForceFontFace = 0;
  // With shadows allowed, the effect becomes a text-shadow, and the superscript bit beside it
  // picks another shadow instead of opening a sup element or shrinking the text. With rgba also
  // allowed, the colour becomes a transparent black.
  o.Css3Mask = kCss3Text;
  EXPECT_EQ(Tags(MakeFontId(1, kFontEffect | kFontSuper, 0, 10)),
            "<span style=\"text-shadow: 1px 0px 1px #888888; \">");
  o.Css3Mask = kCss3Text | kCss3Rgba;
  EXPECT_EQ(Tags(MakeFontId(1, kFontEffect, 0, 10)), "<span style=\"text-shadow: 2px 2px 1px rgba(0,0,0,.5); \">");
  // Without WAI the elements are b and i instead of strong and em. 12 points are written as 120%.
  o.WAICompliant = false;
  o.PointSizes = kPointSizePercent;
  EXPECT_EQ(Tags(MakeFontId(1, kFontBold | kFontItalic, 0, 12)), "<span style=\"font-size: 120%; \"><b><i>");
  EXPECT_EQ(Owed(), "</i></b></span>");
}

TEST_F(FontTagsTest, OneSpanForRunsOfOneFontAndClosersForDroppedAttributes) {
  DWORD bold = MakeFontId(kArial, kFontBold, 2, 12);
  EXPECT_EQ(Tags(bold), "<span style=\"font-size: 12pt; color: rgb(255,0,0); font-family: Arial; \"><strong>");
  // The same font again: the span stays, nothing is written.
  CloseTagsThrough(Context(), kMainStack, "</strong>", 1, 1, 0, 0, 0);
  // Called directly, because Tags() would close the span whose reuse is tested here.
  WriteFontStartTags(bold, nullptr, nullptr, Context(), 0, 0, 0, 0, 0);
  // The bold element was closed and opens again inside the span that was left open.
  EXPECT_EQ(Output(), "<span style=\"font-size: 12pt; color: rgb(255,0,0); font-family: Arial; \"><strong></strong><strong>");
  EXPECT_EQ(Owed(), "</strong></span>");
  // Another colour: the old span closes first.
  WriteFontStartTags(MakeFontId(kArial, 0, 4, 12), nullptr, nullptr, Context(), 0, 0, 0, 0, 0);
  EXPECT_EQ(Owed(), "</span>");
  // The colour is part of the span's style, so it cannot change within an open span; the old one
  // must end before the new one starts.
  EXPECT_NE(Output().find("</strong></span><span style=\"font-size: 12pt; color: rgb(0,0,255); font-family: Arial; \">"),
            std::string::npos)
      << Output();
}

TEST_F(FontTagsTest, RunsInsideALinkLoseTheUnderline) {
  // An open link makes the span carry text-decoration: none, which takes away the browser's own
  // underline; a run that is itself underlined keeps it.
  Context()->Writer.Frame.LinkOpen = 1;
  Context()->Options.ForceFontSize = 1;
  EXPECT_EQ(Tags(kBase), "<span style=\"font-size: 10pt; text-decoration: none; \">");
  EXPECT_EQ(Tags(MakeFontId(1, kFontBold, 0, 10)), "<span style=\"font-size: 10pt; text-decoration: none; \"><strong>");
  EXPECT_EQ(Tags(MakeFontId(1, kFontUnderline, 0, 10)), "<span style=\"font-size: 10pt; text-decoration: underline; \">");
  Context()->Writer.Frame.LinkOpen = 0;
}

TEST_F(FontTagsTest, DirectionOnceRightToLeft) {
  EXPECT_EQ(Tags(kBase, nullptr, 1), "<span style=\"direction: rtl;\">");
  // The run asks for no direction, yet it must say ltr, because an earlier run switched to rtl and
  // the text state outlives the reset in Tags().
  EXPECT_EQ(Tags(MakeFontId(1, 0, 0, 12)), "<span style=\"font-size: 12pt; direction: ltr;\">");
  // The font element has no style, so the direction moves to its dir attribute; 14 points become
  // HTML size 4.
  Context()->Options.StandardFontTags = true;
  EXPECT_EQ(Tags(MakeFontId(1, 0, 0, 14)), "<font size='4' dir='ltr'>");
}

// Point sizes are mapped to the HTML sizes, so a size that lands on the base's number is not
// written. Underline and strike become elements here, and a subscript does not change the size.
TEST_F(FontTagsTest, LegacyFontElements) {
  ConversionOptions& o = Context()->Options;
  o.StandardFontTags = true;
  o.WAICompliant = false;
  struct {
    DWORD font;
    const char* tags;
    const char* owed;
  } cases[] = {
      {kBase, "", ""},
      {MakeFontId(kArial, kFontBold | kFontUnderline, 2, 14), "<font color='#ff0000' size='4' face='Arial'><b><u>",
       "</u></b></font>"},
      {MakeFontId(1, 0, 0, 9), "", ""},  // HTML size 2, as the base
      {MakeFontId(kQuoted, kFontStrike | kFontSub, 18, 10), "<font color='#ffffc2' face='O&#39;Font'><strike><sub>",
       "</sub></strike></font>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Tags(c.font), c.tags) << std::hex << c.font;
    EXPECT_EQ(Owed(), c.owed) << std::hex << c.font;
  }
  // Hybrid tags keep the font element for colour but use strong and em, although WAI is off.
  o.HybridFontTags = true;
  ColorValue rgb{kColorFlagRgb, 1, 2, 3, 0};
  EXPECT_EQ(Tags(MakeFontId(1, kFontBold | kFontItalic, 0, 10), &rgb), "<font color='#010203'><strong><em>");
}

TEST_F(FontTagsTest, SuppressedFontsWriteNothingButAreRemembered) {
  ConversionOptions& o = Context()->Options;
  // The empty result shows that bold is held back along with the face, size and colour; the check
  // in Tags() covers the remembering.
  o.SuppressFontFace = o.SuppressFontSize = o.SuppressFontAttr = o.SuppressFontColor = true;
  EXPECT_EQ(Tags(MakeFontId(kArial, kFontBold, 2, 12)), "");
  EXPECT_EQ(Owed(), "");
}

TEST_F(FontTagsTest, DeclarationsOnlyAndKeptInScratch) {
  // The last argument asks for declarations only: the text lands in the scratch buffer without a
  // span around it, and bold, which is an element and not a declaration, leaves no trace.
  WriteFontStartTags(MakeFontId(kArial, kFontBold, 2, 12), nullptr, nullptr, Context(), 1, 0, 0, 0, 1);
  EXPECT_STREQ(Session()->ScratchBuffer2, "font-size: 12pt; color: rgb(255,0,0); font-family: Arial; ");
  EXPECT_EQ(Output(), "");
  EXPECT_EQ(Owed(), "");
}

// Runs of one face after another, faces coming back, and another item
// whose table gives the same face id another name: each run names its own.
TEST_F(FontTagsTest, EachRunNamesItsOwnFace) {
  // Cuts the family out of the tags. "font-family: " is 13 characters long, and the end is a
  // semicolon with a blank, so the semicolon inside the escaped apostrophe does not end the name.
  // Without a family the whole text comes back, to be seen in the failure.
  const auto family = [this](BYTE face) {
    const std::string tags = Tags(MakeFontId(face, 0, 0, 10));
    const std::size_t at = tags.find("font-family: ");
    return at == std::string::npos ? tags : tags.substr(at + 13, tags.find("; ", at) - at - 13);
  };
  const struct {
    BYTE face;
    const char* name;
  } runs[] = {{kArial, "Arial"},       {kArial, "Arial"}, {kQuoted, "O&#39;Font"}, {kArial, "Arial"},
              {kSerif, "serif"},       {kSerif, "serif"}, {kArial, "Arial"},       {kQuoted, "O&#39;Font"}};
  for (const auto& r : runs) EXPECT_EQ(family(r.face), r.name) << int{r.face};
  // Face id 5 is Arial in the fixture's item and Courier in this one, so a name remembered by id
  // alone would be wrong.
  NurvoRTItem other(Session());
  std::vector<BYTE> table = FontTable({{kArial, "Courier"}});
  ASSERT_EQ(other.RecordFontFaces(table.data(), static_cast<DWORD>(table.size())), NOERROR);
  // Put back below, since the second item is local and must not stay in the writer after the test.
  NurvoRTItem* first = Context()->Writer.Frame.Item;
  Context()->Writer.Frame.Item = &other;
  EXPECT_EQ(family(kArial), "Courier");
  Context()->Writer.Frame.Item = first;
  EXPECT_EQ(family(kArial), "Arial");
}

// The span texts of the last fonts are kept and put again: a run right
// after one of the same font that differs in one thing only (colour,
// link, direction, base font, item, the switches, an option word) writes
// what it writes with nothing kept, and so does the first run again.
TEST_F(FontTagsTest, KeptSpansWriteWhatAFreshWriterWrites) {
  ColorValue yellow{kColorFlagHighlightYellow, 0, 0, 0, 0};
  ColorValue teal{kColorFlagRgb, 0x12, 0x80, 0x80, 0};
  ColorValue red{kColorFlagRgb, 0xFF, 0, 0, 0};
  NurvoRTItem other(Session());
  std::vector<BYTE> table = FontTable({{kArial, "Courier"}});
  ASSERT_EQ(other.RecordFontFaces(table.data(), static_cast<DWORD>(table.size())), NOERROR);
  // The defaults describe a plain run, so a change has to name only the one thing that differs.
  struct Run {
    const ColorValue* color = nullptr;
    int rightToLeft = 0, noDecoration = 0, declarationsOnly = 0;
    WORD linkOpen = 0;
    bool otherItem = false, otherBase = false, direction = false, shadows = false, percent = false, forceSize = false,
         braces = false;
  };
  // Sets each switch on every call, also back to its default, so that only the writer's kept state
  // passes from one run to the next.
  auto tags = [&](DWORD font, const Run& r) {
    ConversionOptions& o = Context()->Options;
    TextRunState& t = Context()->Writer.Text;
    Context()->Writer.Frame.LinkOpen = r.linkOpen;
    NurvoRTItem* first = Context()->Writer.Frame.Item;
    if (r.otherItem) Context()->Writer.Frame.Item = &other;
    t.BaseFont = r.otherBase ? MakeFontId(kQuoted, kFontBold, 0, 12) : kBase;
    t.DirectionSet = r.direction ? 1 : 0;
    o.Css3Mask = r.shadows ? kCss3Text : 0;
    o.PointSizes = r.percent ? kPointSizePercent : kPointSizeAbsolute;
    o.ForceFontSize = r.forceSize ? 1 : 0;
    o.BraceOpen = r.braces ? "{" : "";
    o.BraceClose = r.braces ? "}" : "";
    CloseTagsThrough(Context(), kMainStack, "*", 0, 0, 0, 0, 0);
    OutReset(Context(), kSelectOutput, 0);
    WriteFontStartTags(font, r.color, nullptr, Context(), 0, 0, r.rightToLeft, r.noDecoration, r.declarationsOnly);
    Context()->Writer.Frame.Item = first;
    // Joins output, scratch text, owed tags and direction state, so one comparison covers the
    // effects a kept span has to repeat.
    return Output() + "|" + Session()->ScratchBuffer2 + "|" + Owed() + "|" + std::to_string(t.DirectionSet);
  };
  // Gives the expected text. The kept spans are emptied for this one run and the whole text state
  // is put back afterwards, so working out the expectation does not disturb what the real run
  // finds kept.
  auto fresh = [&](DWORD font, const Run& r) {
    const TextRunState kept = Context()->Writer.Text;
    for (KeptSpan& k : Context()->Writer.Text.KeptSpans) k = KeptSpan{};
    std::string text = tags(font, r);
    Context()->Writer.Text = kept;
    return text;
  };
  std::vector<Run> changes;
  for (const ColorValue* c : {&yellow, &teal, &red}) changes.push_back(Run{.color = c});
  changes.push_back(Run{.rightToLeft = 1});
  changes.push_back(Run{.noDecoration = 1});
  changes.push_back(Run{.declarationsOnly = 1});
  changes.push_back(Run{.linkOpen = 1});
  changes.push_back(Run{.otherItem = true});
  changes.push_back(Run{.otherBase = true});
  changes.push_back(Run{.direction = true});
  changes.push_back(Run{.shadows = true});
  changes.push_back(Run{.percent = true});
  changes.push_back(Run{.forceSize = true});
  changes.push_back(Run{.braces = true});
  const Run plain{};
  // Four fonts with 14 changes and three runs each make 168 comparisons.
  for (DWORD font : {MakeFontId(kArial, kFontBold, 2, 12), MakeFontId(kQuoted, kFontEffect, 0, 10),
                     MakeFontId(1, kFontUnderline, 4, 8), MakeFontId(kArial, 0, 0, 10)}) {
    for (std::size_t k = 0; k < changes.size(); ++k) {
      // The middle run must not take over the plain run's span, and the last must not take over
      // the changed one.
      for (const Run* r : std::initializer_list<const Run*>{&plain, &changes[k], &plain}) {
        // Worked out before the real run, because that run may change what is kept.
        const std::string expected = fresh(font, *r);
        EXPECT_EQ(tags(font, *r), expected) << std::hex << font << std::dec << " change " << k;
      }
    }
  }
  Context()->Writer.Frame.LinkOpen = 0;
  // The helper left these as string literals; null ends the test without them.
  Context()->Options.BraceOpen = Context()->Options.BraceClose = nullptr;
}
