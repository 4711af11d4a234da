// Text runs: characters, tab stops, dashes, automatic links, line breaks at
// the end of paragraphs, runs of one font and their tags.
#include "writer/record_renderer.h"

#include "writer_fixture.h"

#include "support/plane_characters.h"

#include "NurvoRTItem.h"
#include "item/item_state.h"
#include "writer/open_tags.h"
#include "session/writer_state.h"

#include "nnotes/cdrecords.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

constexpr DWORD kBase = MakeFontId(1, 0, 0, 10);
constexpr DWORD kBold = MakeFontId(1, 0x01, 0, 10);

class TextRunTest : public nntest::WriterTest {
 protected:
  void SetUp() override {
    WriterTest::SetUp();
    ConversionOptions& o = Context()->Options;
    o.OutputLanguage = kLanguageHtml;
    o.PreserveSpaces = true;
    o.TabWidth = 3;
    o.WAICompliant = true;
    Context()->Writer.Text.BaseFont = kBase;
  }

  RecordNode* Text(const std::string& text, DWORD font = kBase, WORD signature = 0xFF85) {
    std::vector<BYTE> b(8 + text.size());
    nntest::Put16(&b, 0, signature);
    nntest::Put16(&b, 2, static_cast<WORD>(b.size()));
    nntest::Put32(&b, 4, font);
    std::memcpy(b.data() + 8, text.data(), text.size());
    return AddRecord(b);
  }
  RecordNode* Paragraph() { return AddRecord({0x81, 0x02}); }
  RecordNode* PabRef() { return AddRecord({0x83, 0x04, 0x01, 0x00}); }
  RecordNode* End(WORD framed) { return AddRecord({0xDE, 0x06, 0x00, 0x00, BYTE(framed & 0xFF), BYTE(framed >> 8)}); }
  RecordNode* Color(WORD flags, BYTE r, BYTE g, BYTE b) {
    return AddRecord({0xD2, 0x08, BYTE(flags & 0xFF), BYTE(flags >> 8), r, g, b, 0});
  }

  // Renders the run at `at` and returns everything written.
  std::string Run(RecordNode* at, WORD blankLineMode = 0) {
    OutReset(Context(), kSelectOutput, 0);
    Context()->Writer.CurrentRecord = at;
    EXPECT_EQ(ProcessXMLText(Context(), 0, blankLineMode), NOERROR);
    return Output();
  }
  // One text record in its own paragraph, followed by more text so that it
  // is not alone.
  std::string One(const std::string& text) {
    ResetRecords();
    PabRef();
    RecordNode* at = Text(text);
    Text("!", MakeFontId(2, 0, 0, 10));
    std::string out = Run(at);
    EXPECT_EQ(Context()->Writer.MainStack, nullptr) << text;
    return out;
  }
};

}  // namespace

TEST_F(TextRunTest, Characters) {
  struct {
    std::string text;
    bool links;
    bool xml;
    const char* html;
  } cases[] = {
      {"a  b", false, false, "a&nbsp;&nbsp;b"},
      {"a b ", false, false, "a b&nbsp;"},
      {"\"<&>'", false, false, "&quot;&lt;&amp;&gt;'"},
      {"5-3", false, false, "5&#8210;3"},
      {"-3", false, false, "&#8722;3"},
      {"a-3", false, false, "a&#8722;3"},
      {"a-b-", false, false, "a-b-"},
      {"\x14\x20\xAC", false, false, "&euro;"},
      {"\x14\x20\xAC", false, true, "&#8364;"},
      {"\x82t\x82", false, false, "&eacute;t&eacute;"},
      {"a\0b"s, false, false, "a<br>b"},
      {"see http://a.b/c d", true, false, "see <a href=\"http://a.b/c\">http://a.b/c</a> d"},
      {"HTTPS://a.b/x?y=1&z=2", true, false,
       "<a href=\"HTTPS://a.b/x?y=1&amp;z=2\">HTTPS://a.b/x?y=1&amp;z=2</a>"},
      {"http://a.b:80/x", true, false, "<a href=\"http://a.b\">http://a.b</a>:80/x"},
      {"http://a-b.c/1-2", true, false, "<a href=\"http://a-b.c/1-2\">http://a-b.c/1-2</a>"},
      {"(mailto:a@b.c)", true, false, "(<a href=\"mailto:a@b.c\">mailto:a@b.c</a>)"},
      {"mailto:a@b", true, false, "mailto:a@b"},  // fewer than 11 characters
      {"http://a.b/c d", false, false, "http://a.b/c d"},
  };
  for (const auto& c : cases) {
    Context()->Options.MakeURLHotspots = c.links;
    Context()->Options.EventFlags = c.xml ? kEventXmlEntities : 0;
    EXPECT_EQ(One(c.text), c.html) << c.text;
  }
  // A character of every plane in use: one reference, of its code point.
  Context()->Options.MakeURLHotspots = false;
  for (const nntest::PlaneCharacter& c : nntest::kPlaneCharacters) {
    Context()->Options.EventFlags = 0;
    EXPECT_EQ(One("a " + c.lmbcs + c.lmbcs), "a " + c.html + c.html) << c.utf8;
    Context()->Options.EventFlags = kEventXmlEntities;
    EXPECT_EQ(One("a " + c.lmbcs + c.lmbcs), "a " + c.numeric + c.numeric) << c.utf8;
  }
}

TEST_F(TextRunTest, TabStops) {
  struct {
    WORD tabs;
    bool section;
    std::string text;
    int spaces;  // em spaces written for the one tab
  } cases[] = {
      {3, false, "a\tb", 2},  {3, false, "ab\tc", 4}, {3, false, "\tb", 3},
      {4, false, "abc\td", 5}, {2, false, "abc\td", 2}, {1, false, "\t", 1},
      {3, true, "From:\tJoe", 5}, {3, true, "To:\tJoe", 6}, {3, true, "Subject:\tHi", 4},
      {3, false, "From:\tJoe", 4},
  };
  for (const auto& c : cases) {
    Context()->Options.TabWidth = c.tabs;
    Context()->Writer.Text.InSection = c.section;
    std::string out = One(c.text);
    std::size_t count = 0;
    for (std::size_t at = out.find("&#8195;"); at != std::string::npos; at = out.find("&#8195;", at + 1)) ++count;
    EXPECT_EQ(count, std::size_t(c.spaces)) << c.text << " " << out;
  }
  Context()->Options.TabWidth = 0;
  EXPECT_EQ(One("a\tb"), "a b");
}

TEST_F(TextRunTest, LineBreaksAtTheEndOfAParagraph) {
  // The only text of a paragraph is one line break.
  PabRef();
  RecordNode* at = Text("\0"s);
  Paragraph();
  EXPECT_EQ(Run(at), "&nbsp;<br>");

  // After text in the same paragraph: two breaks.
  ResetRecords();
  PabRef();
  Text("x", kBold);
  at = Text("\0"s);
  Paragraph();
  EXPECT_EQ(Run(at), "<br><br>");

  // A text that ends in a line break.
  ResetRecords();
  PabRef();
  at = Text("ab\0"s);
  Color(0, 0, 0, 0);  // passed over on the way to the paragraph
  Paragraph();
  EXPECT_EQ(Run(at), "ab<br><br>");

  // After a hotspot's end: a space and two breaks.
  ResetRecords();
  PabRef();
  End(174);
  at = Text("\0"s);
  Paragraph();
  EXPECT_EQ(Run(at), "&nbsp;<br><br>");

  // Not before a paragraph: one break.
  ResetRecords();
  PabRef();
  at = Text("\0"s);
  Text("more", kBold);
  EXPECT_EQ(Run(at), "<br>");
}

TEST_F(TextRunTest, RunsOfOneFontShareTheirTags) {
  PabRef();
  RecordNode* at = Text("one ", kBold);
  Text("", kBold);
  Text("two", kBold);
  RecordNode* other = Text("three");
  EXPECT_EQ(Run(at), "<strong>one&nbsp;two</strong>");  // a record's last blank
  EXPECT_EQ(Context()->Writer.CurrentRecord, other);
  EXPECT_EQ(Context()->Writer.MainStack, nullptr);
  EXPECT_EQ(Context()->Writer.Text.LastFont, kBold);

  // A colour record after the run colours it.
  ResetRecords();
  PabRef();
  at = Text("red", MakeFontId(1, 0, 2, 12));
  Color(0x8000, 0, 0, 0);
  EXPECT_EQ(Run(at), "<span style=\"font-size: 12pt; background: #ffffc2;color: rgb(255,0,0); \">red</span>");
}

// A run closes the tags its font opened, each once and in order, whatever
// attributes it has; closers of a common start (strong and strike, sup and
// sub) are told apart. In element form and in the accessible form.
TEST_F(TextRunTest, EachAttributeClosesItsOwnTags) {
  constexpr BYTE kUnder = 0x04;
  const struct {
    bool elements;
    BYTE attributes;
    const char* expected;
  } cases[] = {
      {true, kFontBold, "<strong>x</strong>"},
      {true, kUnder, "<u>x</u>"},
      {true, kFontStrike, "<strike>x</strike>"},
      {true, kFontSuper, "<sup>x</sup>"},
      {true, kFontSub, "<sub>x</sub>"},
      {true, kFontBold | kFontStrike, "<strong><strike>x</strike></strong>"},
      {true, kFontSuper | kUnder, "<u><sup>x</sup></u>"},
      {true, kFontItalic | kFontSub | kFontStrike, "<em><strike><sub>x</sub></strike></em>"},
      {true, kFontBold | kFontItalic | kUnder | kFontStrike | kFontSuper,
       "<strong><em><u><strike><sup>x</sup></strike></u></em></strong>"},
      {false, kFontBold, "<strong>x</strong>"},
      {false, kFontSub, "<span style=\"font-size: 8pt; \"><sub>x</sub></span>"},
      {false, kFontBold | kFontStrike, "<span style=\"text-decoration: line-through; \"><strong>x</strong></span>"},
      {false, kFontItalic | kFontSub | kFontStrike,
       "<span style=\"font-size: 8pt; text-decoration: line-through; \"><em><sub>x</sub></em></span>"},
  };
  for (const auto& c : cases) {
    Context()->Options.StandardFontTags = c.elements;
    ResetRecords();
    PabRef();
    RecordNode* at = Text("x", MakeFontId(1, c.attributes, 0, 10));
    Text("y");
    Context()->Writer.Text.LastFont = 0;
    EXPECT_EQ(Run(at), c.expected) << int{c.attributes};
    EXPECT_EQ(Context()->Writer.MainStack, nullptr) << int{c.attributes};
  }
}

TEST_F(TextRunTest, EmptyRecordsBlankLinesAndNotes) {
  // An empty record beside other text writes nothing.
  PabRef();
  RecordNode* at = Text("", kBold);
  RecordNode* next = Text("x");
  EXPECT_EQ(Run(at), "");
  EXPECT_EQ(Context()->Writer.CurrentRecord, next);

  // A run of blanks after a paragraph reference, in blank-line mode.
  ResetRecords();
  PabRef();
  at = Text("  \t ");
  EXPECT_EQ(Run(at, 1), "<br>");

  // The pending note follows the next run in italics, once.
  ResetRecords();
  PabRef();
  at = Text("OK");
  RecordNode* second = Text("x", kBold);
  std::strcpy(Context()->Writer.Text.PendingNote, "(disabled button)");
  EXPECT_EQ(Run(at), "OK<i>(disabled button)</i>");
  EXPECT_EQ(Run(second), "<strong>x</strong>");
}

TEST_F(TextRunTest, LongRunsAreDeliveredWithTheirLinksWhole) {
  FILE* stream = std::tmpfile();
  ASSERT_NE(stream, nullptr);
  Context()->Render.OutputStream = stream;
  Context()->Options.EventChunkSize = 200;
  Context()->Options.MakeURLHotspots = true;
  std::string text;
  for (int i = 0; i < 40; ++i) text += "go http://x.y/abcdefghij ";
  PabRef();
  RecordNode* at = Text(text);
  Text("!", kBold);
  std::string tail = Run(at);
  long delivered = std::ftell(stream);
  std::string all(static_cast<std::size_t>(delivered), '\0');
  std::rewind(stream);
  ASSERT_EQ(std::fread(all.data(), 1, all.size(), stream), all.size());
  all += tail;
  std::string expected;
  for (int i = 0; i < 40; ++i) expected += "go <a href=\"http://x.y/abcdefghij\">http://x.y/abcdefghij</a> ";
  expected.replace(expected.size() - 1, 1, "&nbsp;");
  EXPECT_EQ(all, expected);
  std::fclose(stream);
  Context()->Render.OutputStream = nullptr;
}

// Characters that stand as they are go out a stretch at once, up to where
// the byte-wise writes would have had the output delivered: held to the
// byte-wise way over random texts (plain words, kept and single blanks,
// hyphens before digits, markup characters, link schemes, characters of
// more than one byte, line breaks, tabs, control bytes) under the options
// that change what stands as it is, delivered in small chunks so that
// deliveries fall inside stretches.
TEST_F(TextRunTest, StretchesWriteWhatTheBytewiseWayWrites) {
  const std::vector<std::string> pieces = {"abc", "Hello", "x", " ", "  ", "-", "5", "-7", "\"", "<", ">", "&", "'",
                                           "http://a.b/c", "mailto:someone@x.y", "skype:abc.def", "\x82", "\x14\x20\xAC",
                                           "\t", "\x01", "\x7F", "s", "h", "m", ".", std::string(1, '\0')};
  std::mt19937 random(12);
  std::vector<std::string> texts;
  for (int k = 0; k < 12; ++k) {
    std::string text;
    const std::size_t count = 20 + random() % 200;
    for (std::size_t i = 0; i < count; ++i) text += pieces[random() % pieces.size()];
    texts.push_back(text);
  }
  texts.push_back(std::string(700, 'w'));  // one stretch over many deliveries
  auto render = [&](const std::string& text, DWORD font) {
    FILE* stream = std::tmpfile();
    EXPECT_NE(stream, nullptr);
    Context()->Render.OutputStream = stream;
    ResetRecords();
    PabRef();
    RecordNode* at = Text(text, font);
    Text(text.substr(text.size() / 2), font);  // the same run goes on
    Text("!", kBold);
    std::string all = Run(at);
    const long delivered = std::ftell(stream);
    std::string head(static_cast<std::size_t>(delivered), '\0');
    std::rewind(stream);
    EXPECT_EQ(std::fread(head.data(), 1, head.size(), stream), head.size());
    std::fclose(stream);
    Context()->Render.OutputStream = nullptr;
    return head + "|" + all;
  };
  for (const std::string& text : texts) {
    for (int options = 0; options < 16; ++options) {
      ConversionOptions& o = Context()->Options;
      o.PreserveSpaces = (options & 1) != 0;
      o.MakeURLHotspots = (options & 2) != 0;
      o.EventChunkSize = (options & 4) != 0 ? 64 : 301;
      const DWORD font = (options & 8) != 0 ? MakeFontId(kFaceMonospace, 0, 0, 10) : kBase;
      RunTextUsePath(RunTextPath::kBytewise);
      const std::string expected = render(text, font);
      RunTextUsePath(RunTextPath::kStretches);
      EXPECT_EQ(render(text, font), expected) << "options " << options << ": " << text;
    }
  }
}

// The item's user style mappings: one started at the first run of its font
// stays open over the runs of that font and ends before a run of another;
// an end markup of several tags is owed whole, tag by tag.
TEST_F(TextRunTest, UserStyleMappingsSpanTheRunsOfTheirFont) {
  auto item = std::make_unique<NurvoRTItem>(Session());
  ASSERT_NE(item->State, nullptr);
  _StyleMapping_Info** tail = &item->State->UserStyleMappings;
  auto add = [&](DWORD font, const char* start, const char* end) {
    auto* m = new _StyleMapping_Info{};
    m->Flags = 0x04;
    m->FontKey = font;
    std::snprintf(m->StyleText, sizeof m->StyleText, "%s", start);
    std::snprintf(m->ClassName, sizeof m->ClassName, "%s", end);
    *tail = m;
    tail = &m->Next;
  };
  add(kBold, "<em class=k>", "</em>");
  add(MakeFontId(3, 0, 0, 10), "<div><span class=\"long-name\">", "</span></div>");
  Context()->Writer.Frame.Item = item.get();
  PabRef();
  RecordNode* first = Text("one", kBold);
  Text("", kBase);
  RecordNode* second = Text("two", kBold);
  RecordNode* third = Text("three");
  RecordNode* fourth = Text("four", MakeFontId(3, 0, 0, 10));
  RecordNode* fifth = Text("five");
  std::string out;
  for (RecordNode* at : {first, second, third, fourth, fifth}) out += Run(at);
  EXPECT_EQ(out.find("<em class=k>"), out.rfind("<em class=k>")) << out;  // started once
  const auto one = out.find("one"), two = out.find("two"), close = out.find("</em>"), three = out.find("three");
  ASSERT_NE(close, std::string::npos) << out;
  EXPECT_TRUE(one < two && two < close && close < three) << out;
  EXPECT_NE(out.find("four</span></div>"), std::string::npos) << out;
  EXPECT_EQ(Context()->Writer.MainStack, nullptr);
  Context()->Writer.Frame.Item = nullptr;
}
