// Horizontal rules (alignment, legacy attributes, no-shade, colour index,
// colour record, gradients, ePub) and named anchors (escaped ids), built
// with the CD kit, in HTML 4.01 and XHTML; rules and anchors too short for
// their fields; both through the renderer and in the corpus.
#include "writer/rules_anchors.h"

#include "engine/writer/writer_fixture.h"
#include "engine/item/item_fixture.h"
#include "support/cd_builder.h"
#include "corpus_bodies.h"

#include "NurvoRTChunk.h"
#include "NurvoRTItem.h"
#include "session/memory_pool.h"
#include "writer/output_buffer.h"
#include "writer/record_renderer.h"

#include "nnotes/nnotes.h"
#include "nnotes/status.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace nntest {
namespace {

// The high byte decides how the length is stored. With 0xFF a length word follows, as in the raw
// bytes C9 FF 0C 00 for 12 bytes; the colour record keeps its length in the high byte itself, as
// in D2 04 for 4 bytes. Both lengths include the header.
constexpr WORD kRule = 0xFFC9;
constexpr WORD kAnchor = 0xFFCB;
constexpr WORD kColorRecord = 0x00D2;

// Rules and anchors as the engine reads them (host form): a rule's flags,
// width, height, colour index and gradient index; an anchor's name length,
// its flags from byte 8 and its name from byte 12.
CdBuilder& Rule(CdBuilder& b, DWORD flags, WORD width, WORD height, WORD color = 0) {
  // These fields take 12 bytes, which with the 4-byte header make the 16 bytes of a complete rule.
  // The gradient index stays 0.
  LeBytes body;
  body.D(flags).W(width).W(height).W(color).W(0);
  return b.Opaque(kRule, body.str());
}

// The length is passed separately from the name so that a test can make the two disagree.
CdBuilder& Anchor(CdBuilder& b, const std::string& name, WORD length) {
  LeBytes body;
  body.W(length).W(0).D(0).Str(name);
  return b.Opaque(kAnchor, body.str());
}

class RulesAnchorsTest : public WriterTest {
 protected:
  // Loads the built records and makes the one at the zero-based index current; the returned node
  // is that record.
  RecordNode* Load(const CdBuilder& b, WORD language, std::size_t current) {
    return LoadBuilt(b, language, current);
  }
  // The rule at record `current` written alone; the record after it must
  // become current.
  std::string WriteRule(const CdBuilder& b, WORD language, std::size_t current = 0) {
    // The node is kept because writing moves the current record on. Callers compare the whole
    // output after repeated calls, so loading has to leave an empty buffer.
    RecordNode* rule = Load(b, language, current);
    EXPECT_EQ(WriteHorizontalRule(Context()), NOERROR);
    EXPECT_EQ(Context()->Writer.CurrentRecord, rule->Next);
    return Output();
  }
  std::string WriteAnchor(const CdBuilder& b, WORD language) {
    // The anchor must be the first record, as no index can be given.
    RecordNode* anchor = Load(b, language, 0);
    EXPECT_EQ(WriteNamedAnchor(Context()), NOERROR);
    EXPECT_EQ(Context()->Writer.CurrentRecord, anchor->Next);
    return Output();
  }
};

const WORD kLanguages[] = {kLanguageHtml, kLanguageXhtml};
// Only the rule's end differs between the languages; an anchor is a div with its own end tag and
// reads the same in both.
std::string End(WORD language) { return language == kLanguageHtml ? ">" : " />"; }

TEST_F(RulesAnchorsTest, RuleAttributesAndStyleFollowTheFlagsAndTheOptions) {
  // 2880 twips are 192 px, 105 twips 7 px (toward zero); index 2 is red.
  struct Case {
    const char* what;
    // As the cases show, 0x1 turns the colour on, 0x4 makes the width a percentage and 0x8 means
    // no shade. Colour index 2 is stored in all cases but shows only with 0x1. A pixel is 15
    // twips, so the height of 30 used further down gives 2px.
    DWORD flags;
    WORD width;
    bool legacy, epub;
    const char* expected;  // before the element's end
  } cases[] = {
      {"index colour, inline size", 0x1, 2880, false, false,
       "<hr style=\"background-color:rgb(255,0,0);width: 192px;height: 7px;\""},
      {"no colour, percent, no shade", 0xC, 100, false, false,
       "<hr noshade='noshade' style=\"width: 100%;height: 7px;\""},
      {"legacy without colour: attributes, no style", 0x0, 2880, true, false, "<hr width=\"192\" size=\"7\""},
      {"legacy percent with colour: the style keeps only the colour", 0x5, 50, true, false,
       "<hr width=\"50%\" size=\"7\" style=\"background-color:rgb(255,0,0);\""},
      {"ePub: no attributes, size in the style", 0x8, 2880, true, true,
       "<hr style=\"width: 192px;height: 7px;\""},
  };
  for (WORD language : kLanguages) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " " + std::to_string(language));
      // Both options are set for each case, so nothing carries over from the one before.
      Context()->Options.StandardFontTags = c.legacy;
      Context()->Options.EPubRendering = c.epub;
      CdBuilder b;
      Rule(b, c.flags, c.width, 105, 2);
      EXPECT_EQ(WriteRule(b, language), c.expected + End(language));
    }
  }
}

TEST_F(RulesAnchorsTest, ColourRecordGivesExactColoursAndGradients) {
  // A flags word, then red, green, blue and a zero byte. The explicit length keeps the zero bytes
  // in the string.
  const std::string second("\x11\x00\x0A\x14\x1E\x00", 6);  // second value: rgb(10,20,30)
  struct Case {
    const char* what;
    DWORD ruleFlags;
    WORD index;
    // Bit 0x1 marks an exact colour, 0x10 goes with a second colour and 0x4 makes the first one
    // white. A gradient also needs bit 0x2 in the rule and the second value in the tail; if either
    // is absent, the first colour is used flat.
    WORD colorFlags;
    BYTE red;
    std::string tail;
    bool between;  // one record stands between the rule and its colour
    const char* style;
  } cases[] = {
      {"exact colour", 0x1, 2, 0x1, 0x12, "", false, "background-color:rgb(18,52,86);"},
      {"after one record", 0x1, 2, 0x1, 0x12, "", true, "background-color:rgb(18,52,86);"},
      {"black exact colour with an index: the index", 0x1, 2, 0x1, 0, "", false, "background-color:rgb(255,0,0);"},
      {"no rgb flag: the index", 0x1, 2, 0x0, 0x12, "", false, "background-color:rgb(255,0,0);"},
      {"gradient", 0x3, 2, 0x11, 0x12, second, false,
       "background:linear-gradient(to bottom, rgb(18,52,86), rgb(10,20,30));"},
      {"gradient from white", 0x3, 2, 0x15, 0x12, second, false,
       "background:linear-gradient(to bottom, rgb(255,255,255), rgb(10,20,30));"},
      {"gradient bit of the rule off", 0x1, 2, 0x11, 0x12, second, false, "background-color:rgb(18,52,86);"},
      {"gradient without its second colour: the first", 0x3, 2, 0x11, 0x12, "", false,
       "background-color:rgb(18,52,86);"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CdBuilder b;
    Rule(b, c.ruleFlags | 0x4, 100, 30, c.index);
    // WriteRule still expects the record right after the rule to be current, so looking ahead for
    // the colour must not consume the records in between.
    if (c.between) b.Paragraph();
    // A red of 0 makes green and blue 0 as well, which builds the black case; otherwise the colour
    // is 0x12, 0x34, 0x56, that is rgb(18,52,86).
    b.Add(kColorRecord, {{"Flags", c.colorFlags}, {"Red", c.red}, {"Green", c.red ? 0x34 : 0}, {"Blue", c.red ? 0x56 : 0}},
          c.tail);
    EXPECT_EQ(WriteRule(b, kLanguageXhtml), std::string("<hr style=\"") + c.style + "width: 100%;height: 2px;\" />");
  }
}

TEST_F(RulesAnchorsTest, RuleTakesTheAlignmentOfItsParagraph) {
  struct Case {
    WORD justify;
    const char* align;
  } cases[] = {{0, " align='left'"}, {1, " align='right'"}, {2, ""}, {3, " align='center'"}, {4, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.justify);
    CdBuilder b;
    // The nearest reference before the rule names the definition; an
    // earlier definition with the same id does not count.
    b.PabDef(7, {{"JustifyMode", 1}}).PabDef(5, {{"JustifyMode", 1}}).PabDef(7, {{"JustifyMode", c.justify}});
    // Three definitions and these four records come first, which puts the rule at index 7.
    b.PabRef(5).Paragraph().PabRef(7).Paragraph();
    Rule(b, 0x4, 100, 30);
    EXPECT_EQ(WriteRule(b, kLanguageHtml, 7), std::string("<hr") + c.align + " style=\"width: 100%;height: 2px;\">");
    // ePub output has no alignment attribute.
    Context()->Options.EPubRendering = true;
    EXPECT_EQ(WriteRule(b, kLanguageHtml, 7), "<hr style=\"width: 100%;height: 2px;\">");
    // Switched back because the next case expects an alignment attribute again.
    Context()->Options.EPubRendering = false;
  }
}

TEST_F(RulesAnchorsTest, ShortRulesAndColourRecordsAreLoggedNotRead) {
  for (WORD language : kLanguages) {
    SCOPED_TRACE(language);
    CdBuilder b;
    // Flags 5, width 2880 and height 105 are present, but the record ends before the colour index.
    // Even the fields it does hold are left unused, and a bare element comes out.
    b.Raw(std::string("\xC9\xFF\x0C\x00\x05\x00\x00\x00\x40\x0B\x69\x00", 12));  // 12 of 16 bytes
    b.Paragraph();
    EXPECT_EQ(WriteRule(b, language), "<hr" + End(language));
  }
  // A colour record too short for its colour value counts as none.
  CdBuilder b;
  Rule(b, 0x5, 100, 30, 2);
  // The flags word claims an exact colour but the record ends right after it, so the rule falls
  // back to its own index 2, red.
  b.Raw(std::string("\xD2\x04\x01\x00", 4));
  EXPECT_EQ(WriteRule(b, kLanguageXhtml), "<hr style=\"background-color:rgb(255,0,0);width: 100%;height: 2px;\" />");
}

TEST_F(RulesAnchorsTest, AnchorIdIsTheEscapedStoredName) {
  struct Case {
    const char* what;
    std::string name;
    // The length counts stored bytes before escaping: the seven characters of a"b<c&d grow only in
    // the output. Whichever is shorter, this length or the bytes in the record, limits the name.
    WORD length;
    const char* expected;
  } cases[] = {
      {"plain", "top", 3, "<div id=\"top\"></div>"},
      {"markup characters escaped", "a\"b<c&d", 7, "<div id=\"a&quot;b&lt;c&amp;d\"></div>"},
      {"length short of the stored bytes", "topmost", 3, "<div id=\"top\"></div>"},
      {"length past the record: what it holds", "top", 40, "<div id=\"top\"></div>"},
      {"no name: nothing", "", 0, ""},
  };
  for (WORD language : kLanguages) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " " + std::to_string(language));
      CdBuilder b;
      Anchor(b, c.name, c.length);
      EXPECT_EQ(WriteAnchor(b, language), c.expected);
    }
  }
  // Shorter than the fixed part: nothing written, the next record current.
  CdBuilder b;
  // The record claims a name of 3 characters but has only 6 bytes, while the name starts at byte
  // 12. The paragraph gives it a successor that can become current.
  b.Raw(std::string("\xCB\xFF\x06\x00\x03\x00", 6)).Paragraph();
  EXPECT_EQ(WriteAnchor(b, kLanguageXhtml), "");
}

TEST_F(RulesAnchorsTest, RendererWritesRulesAndAnchorsInTheirPlace) {
  CdBuilder b;
  b.Text(0x0A000001, "before");
  Anchor(b, "top", 3);
  Rule(b, 0xC, 100, 30);
  b.Text(0x0A000001, "after");
  Load(b, kLanguageXhtml, 0);
  ASSERT_EQ(PrXMLStr(Context(), 0, 0, kRenderWhole), NOERROR);
  const std::string out = Output();
  // One contiguous search string proves that nothing is written between the text, the anchor and
  // the rule; the document frame around them is left open.
  EXPECT_NE(out.find("before<div id=\"top\"></div><hr noshade='noshade' style=\"width: 100%;height: 2px;\" />after"),
            std::string::npos)
      << out;
}

class RulesAnchorsCorpusTest : public ItemTest {
 protected:
  std::string Render(const BodyItem& body) {
    NOTEHANDLE note = NewNote(false);
    // The pieces are appended in order under the same item name, so a body stored in several parts
    // is read back as one.
    for (const std::string& piece : body.pieces) {
      EXPECT_EQ(NSFItemAppend(note, 0, "Body", MAXWORD, TYPE_COMPOSITE, piece.data(),
                              static_cast<DWORD>(piece.size())),
                NOERROR);
    }
    std::unique_ptr<NurvoRTItem> item(NewItem());
    EXPECT_EQ(item->ConnectBackend(note, "Body", 0), NOERROR);
    // Declared after the item, so the chunk is destroyed first, while the item it was defined from
    // still exists.
    std::unique_ptr<NurvoRTChunk> chunk(item->DefineChunk("Everything"));
    if (chunk == nullptr) return "";
    char* text = chunk->GenerateHTML(nullptr, "XHTML", "Charset=UTF-8", 0, nullptr, nullptr, nullptr);
    // The text is copied before it goes back to the session's pool, since the buffer must not be
    // used after that.
    std::string xhtml = text != nullptr ? text : "";
    NurvoDealloc(Session(), text);
    return xhtml;
  }
};

TEST_F(RulesAnchorsCorpusTest, StoredRulesAndAnchorsRender) {
  // Both rules: colour 15, percent width 100, 29 twips high, no shade, in a
  // right-aligned paragraph.
  const char* kSilverRule =
      "<hr align='right' noshade='noshade' style=\"background-color:rgb(192,192,192);width: 100%;height: 1px;\" />";
  struct Case {
    const char* item;
    const char* element;
  } cases[] = {
      {"blog-004-Body-1.cd", kSilverRule},
      {"jnx-063-Body-1.cd", kSilverRule},
      {"jnx-001-Body-1.cd", "<div id=\"dsfdf\"></div>"},
  };
  std::vector<BodyItem> items = CorpusBodyItems();
  // A machine without the corpus skips the test instead of failing it.
  if (items.empty()) GTEST_SKIP() << "no corpus at " << CdCorpusDir();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    const BodyItem* body = nullptr;
    for (const BodyItem& i : items) {
      // Corpus names may carry a prefix, so only the end is compared. The size check comes first
      // because the subtraction would wrap around for a shorter name and compare would throw. If
      // several names match, the last one is used.
      if (i.name.size() >= std::string(c.item).size() &&
          i.name.compare(i.name.size() - std::string(c.item).size(), std::string::npos, c.item) == 0)
        body = &i;
    }
    ASSERT_NE(body, nullptr);
    const std::string xhtml = Render(*body);
    // Only the first 3000 characters are printed on failure, which keeps the log readable for long
    // bodies.
    EXPECT_NE(xhtml.find(c.element), std::string::npos) << xhtml.substr(0, 3000);
  }
}

} // namespace
} // namespace nntest
