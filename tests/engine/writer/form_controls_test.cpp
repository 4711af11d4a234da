// Form controls as read-only markup: keyword fields in every mode, fields
// with and without hints, buttons (labels, notes, closers, partial
// deliveries) and embedded controls, on records built with the CD kit, in
// HTML 4.01 and XHTML; stored records whose lengths pass their end.
#include "writer/form_controls.h"

#include "NurvoRTItem.h"
#include "item/item_state.h"

#include "engine/writer/writer_fixture.h"
#include "support/cd_builder.h"

#include "support/checkers.h"
#include "support/page_harness.h"
#include "support/plane_characters.h"
#include "support/run_program.h"
#include "writer/open_tags.h"
#include "writer/output_buffer.h"
#include "engine/writer/page_checks.h"

#include "nnotes/status.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace nntest {
namespace {

constexpr DWORD kBase = 0x0A000001;      // 10 points, face 1
constexpr DWORD kItalic = kBase | 0x0200;  // the same, italic
// Type given to the hotspots that wrap a control. A hotspot of another type, such as 3, makes the
// embedded-control writer write nothing even when a control record follows.
constexpr WORD kTypeEmbeddedControl = 28;

// A keyword record: entries (text, chosen) with the radio flag.
CdBuilder& Keyword(CdBuilder& b, const std::vector<std::pair<std::string, bool>>& entries, bool radio = false,
                   DWORD font = kBase) {
  // The tail holds one state character per entry, a zero word, one length word per entry, and then
  // the texts run together. Red|r (chosen) and Green give the characters 10, the word 0, the words
  // 5 and 5, and Red|rGreen. No separator stands between the texts, so a wrong length shifts the
  // entries after it.
  LeBytes tail;
  for (const auto& e : entries) tail.B(e.second ? '1' : '0');
  tail.W(0);
  std::string texts;
  for (const auto& e : entries) {
    tail.W(e.first.size());
    texts += e.first;
  }
  tail.Str(texts);
  return b.Add(0xFF8F, {{"Font", font}, {"Count", entries.size()}, {"Flags", radio ? 1u : 0u}}, tail);
}

// The formula goes before the name in the tail, so a reader has to skip DefaultLength bytes to
// reach the name. Returning the builder lets a call be nested inside Hint, which appends the hint
// record right behind the field.
CdBuilder& Field(CdBuilder& b, WORD type, const std::string& name, const std::string& formula = "") {
  return b.Add(0xFF8A, {{"DataType", type}, {"DefaultLength", formula.size()}, {"NameLength", name.size()}},
               formula + name);
}

CdBuilder& Hint(CdBuilder& b, const std::string& hint) {
  return b.Add(0xFFE9, {{"HintLength", hint.size()}}, hint);
}

// The label is the whole tail and no length is stored with it, so the record's end is what ends
// the label. The cases with a character cut by the record's end rely on this.
CdBuilder& Button(CdBuilder& b, const std::string& label, DWORD font = kBase) {
  return b.Add(0xFFAB, {{"Font", font}}, label);
}

CdBuilder& Control(CdBuilder& b, WORD type, DWORD flags) {
  return b.Add(0xFFF7, {{"Flags", flags}, {"Type", type}});
}

// Load comes before a writer call: it sets up the records, the output and the current record that
// the ProcessXML functions work on. The member Keyword hides the free builder function of the same
// name, which is why the tests spell out nntest::Keyword when they build a record.
class FormControlsTest : public WriterTest {
 protected:
  // Empties the output and the stacks and makes the builder's records the
  // range, its first record (or record `current`) the current one.
  RecordNode* Load(const CdBuilder& b, WORD language, std::size_t current = 0) {
    // The release has to come before the assignment below, which overwrites the pointers to
    // whatever the old state still held. That assignment also clears InSection, Frame.Item,
    // LastRecord and the count of active mappings, so a test that needs one of these sets it after
    // Load.
    ReleaseWriterState(Session(), &Context()->Writer);
    Context()->Writer = WriterState{};
    OutReset(Context(), kSelectOutput, kOutputSize);
    OutReset(Context(), kSelectScratch1, kScratchTextSize);
    ResetRecords();
    // This is the one option Load sets. TabWidth, EventFlags and the others keep the value they
    // had, so a test may set them before or after Load but has to reset them itself between cases.
    Context()->Options.OutputLanguage = language;
    // With both fonts at kBase, a record in kBase brings no font tags, while one in kItalic
    // differs and gets an i element. The expected strings of the plain cases depend on this.
    Context()->Writer.Text.BaseFont = kBase;
    Context()->Writer.Text.LastFont = kBase;
    RecordNode* at = nullptr;
    for (std::size_t i = 0; i < b.size(); ++i) {
      const std::string host = b.Record(i, CdForm::kHost);
      RecordNode* node = AddRecord(std::vector<BYTE>(host.begin(), host.end()));
      if (i == current) at = node;
    }
    // The pointer stays null when the builder is empty or current is not below its size, so the
    // index has to name a record that was added.
    Context()->Writer.CurrentRecord = at;
    return at;
  }
  std::string EveryControl(WORD language);

  // Calls the writer the way the record walk does, with no node and mode 0, so it works from the
  // CurrentRecord that Load has just set. KeywordMode below passes the node itself together with a
  // mode.
  std::string Keyword(const CdBuilder& b, WORD language) {
    Load(b, language);
    EXPECT_EQ(ProcessXMLKeyword(Context(), nullptr, 0), NOERROR);
    return Output();
  }
  std::string KeywordMode(const CdBuilder& b, WORD mode, WORD language = kLanguageXhtml) {
    RecordNode* node = Load(b, language);
    EXPECT_EQ(ProcessXMLKeyword(Context(), node, mode), NOERROR);
    return Output();
  }
};

const WORD kLanguages[] = {kLanguageHtml, kLanguageXhtml};
// Ends an element without content: XHTML needs the closing slash, HTML 4.01 does not take it.
std::string End(WORD language) { return language == kLanguageHtml ? ">" : " />"; }

TEST_F(FormControlsTest, KeywordFieldsFromTheRecordWalk) {
  for (WORD language : kLanguages) {
    SCOPED_TRACE(language);
    const std::string e = End(language);
    CdBuilder boxes;
    // Red|r splits into the label Red and the value r; Green has no bar and serves as both.
    // Checkbox names count the entries from one, giving option1 and option2.
    nntest::Keyword(boxes, {{"Red|r", true}, {"Green", false}});
    EXPECT_EQ(Keyword(boxes, language),
              "<input disabled=\"disabled\" type=\"checkbox\" name=\"option1\" value=\"r\" checked=\"checked\"" + e +
                  "Red <input disabled=\"disabled\" type=\"checkbox\" name=\"option2\" value=\"Green\"" + e +
                  "Green ");

    CdBuilder radio;
    radio.Text(kBase, "before");
    nntest::Keyword(radio, {{"Red|r", true}, {"Green", false}}, true);
    // The index counts from zero but the group name counts records from one, so index 1 gives
    // grp2. Both radio buttons share that name, which is what makes a browser treat them as one
    // group.
    Load(radio, language, 1);  // the keyword is record 2
    EXPECT_EQ(ProcessXMLKeyword(Context(), nullptr, 0), NOERROR);
    EXPECT_EQ(Output(),
              "<input disabled=\"disabled\" type=\"radio\" name=\"grp2\" value=\"r\" checked=\"checked\"" + e +
                  "Red <input disabled=\"disabled\" type=\"radio\" name=\"grp2\" value=\"Green\"" + e + "Green ");
  }
}

// The split comes before the escaping. In the last case the first bar parts the label from the
// value it's, and then each side is escaped separately, so both quote kinds and the ampersand turn
// into references.
TEST_F(FormControlsTest, KeywordEntriesSplitAndEscape) {
  struct Case {
    const char* entry;
    const char* value;
    const char* label;
  } cases[] = {
      {"Label  |  v", "v", "Label"},        // blanks around the bar dropped
      {"|starts", "|starts", "|starts"},    // a bar first: the whole text both times
      {"a|b|c", "b|c", "a"},                // the first bar splits
      {"no bar", "no bar", "no bar"},
      {"a<b & \"c\"|it's", "it&#39;s", "a&lt;b &amp; &quot;c&quot;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    CdBuilder b;
    nntest::Keyword(b, {{c.entry, false}});
    EXPECT_EQ(Keyword(b, kLanguageXhtml), std::string("<input disabled=\"disabled\" type=\"checkbox\" name=\"option1\" value=\"") +
                                              c.value + "\" />" + c.label + " ");
  }
}

TEST_F(FormControlsTest, KeywordModesOfEmbeddedControls) {
  CdBuilder b;
  // Chosen, not chosen, chosen: the gap in the middle shows that names follow an entry's place in
  // the record. The modes that leave out B still write option1 and option3, not option1 and
  // option2.
  nntest::Keyword(b, {{"A|a", true}, {"B|b", false}, {"C|c", true}});
  const std::string box = "<input disabled=\"disabled\" type=\"checkbox\" name=\"option";
  EXPECT_EQ(KeywordMode(b, kKeywordChosenAsText),
            "<input disabled=\"disabled\" type=\"text\" name=\"option1\" value=\"a\" /> "
            "<input disabled=\"disabled\" type=\"text\" name=\"option3\" value=\"c\" /> ");
  EXPECT_EQ(KeywordMode(b, kKeywordChosenAsBoxes),
            box + "1\" value=\"a\" checked=\"checked\" />A " + box + "3\" value=\"c\" checked=\"checked\" />C ");
  // The break stands between entries, not after the last one. It is looked for in its XHTML
  // spelling, which must be missing from the HTML output.
  EXPECT_EQ(KeywordMode(b, kKeywordAllAsBoxes), box + "1\" value=\"a\" checked=\"checked\" />A <br />" + box +
                                                    "2\" value=\"b\" />B <br />" + box +
                                                    "3\" value=\"c\" checked=\"checked\" />C ");
  EXPECT_EQ(KeywordMode(b, kKeywordAllAsBoxes, kLanguageHtml).find("<br />"), std::string::npos);
}

// The tails are written by hand here so that the counts can lie. In the first, 40 entries would
// need 40 state bytes but the whole tail has 7; in the second, a length of 200 meets 3 bytes of
// text; the third ends after its single state byte.
TEST_F(FormControlsTest, KeywordRecordsThatPassTheirEndWriteNothing) {
  struct Case {
    const char* what;
    std::string tail;
    WORD count;
  } cases[] = {
      {"count past the record", LeBytes().Str("11").W(0).W(1).Str("x").str(), 40},
      {"lengths past the record", LeBytes().Str("1").W(0).W(200).Str("abc").str(), 1},
      {"no room for the lengths", LeBytes().Str("1").str(), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CdBuilder b;
    b.Add(0xFF8F, {{"Font", kBase}, {"Count", c.count}}, c.tail);
    // The difference is compared, not the total, so that messages logged by the earlier cases do
    // not count. A bad record still returns NOERROR and leaves exactly one message.
    const int before = LogCount("keyword");
    EXPECT_EQ(Keyword(b, kLanguageXhtml), "");
    EXPECT_EQ(LogCount("keyword") - before, 1);
  }
  // A state other than "1" is not chosen.
  CdBuilder b;
  b.Add(0xFF8F, {{"Font", kBase}, {"Count", 1}}, LeBytes().Str("x").W(0).W(1).Str("z").str());
  EXPECT_EQ(Keyword(b, kLanguageXhtml).find("checked"), std::string::npos);
}

// The writer uses two buffers. Text and text list fields go to the output as an input element,
// while a rich text field leaves the output empty and puts its attributes into the first scratch
// buffer. Time and number fields write to neither, even when a hint follows.
TEST_F(FormControlsTest, FieldsByType) {
  struct Case {
    const char* what;
    WORD type;
    const char* hint;  // null: no hint record
    std::string html;
    std::string scratch;
  } cases[] = {
      {"text with hint", 1280, "Who?", "<input name=\"Subject\" placeholder=\"Who?\" value=\"\" disabled=\"disabled\">", ""},
      {"text without hint", 1280, nullptr, "<input name=\"Subject\" value=\"\" disabled=\"disabled\">", ""},
      {"empty hint", 1280, "", "<input name=\"Subject\" value=\"\" disabled=\"disabled\">", ""},
      {"text list", 1281, nullptr, "<input name=\"Subject\" value=\"\" disabled=\"disabled\">", ""},
      {"rich text", 1, "Who?", "", "name=\"Subject\" rows=\"7\" cols=\"50\""},
      {"time", 1024, "Who?", "", ""},
      {"number", 768, nullptr, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CdBuilder b;
    // The four bytes of @Now precede the name. Without skipping them, the seven bytes of the name
    // would read as @NowSub.
    Field(b, c.type, "Subject", "@Now");
    // A null hint adds no record, an empty one adds a record of length 0; both must leave out the
    // placeholder attribute.
    if (c.hint != nullptr) Hint(b, c.hint);
    Load(b, kLanguageHtml);
    EXPECT_EQ(ProcessXMLField(Context(), 0), NOERROR);
    EXPECT_EQ(Output(), c.html);
    EXPECT_EQ(Scratch(1), c.scratch);
  }
}

TEST_F(FormControlsTest, FieldHintsAndNamesAreEscapedAndBounded) {
  // Escaped in XHTML; the hint after a text or END record is not the field's.
  CdBuilder b;
  Field(b, 1280, "a\"b");
  Hint(b, "<it's>");
  Load(b, kLanguageXhtml);
  ProcessXMLField(Context(), 0);
  EXPECT_EQ(Output(), "<input name=\"a&quot;b\" placeholder=\"&lt;it&#39;s&gt;\" value=\"\" disabled=\"disabled\" />");

  CdBuilder later;
  Field(later, 1280, "F");
  later.Text(kBase, "x");
  Hint(later, "Not mine");
  Load(later, kLanguageXhtml);
  ProcessXMLField(Context(), 0);
  EXPECT_EQ(Output().find("placeholder"), std::string::npos);

  // Lengths that pass the record.
  CdBuilder name;
  // NameLength claims 50 bytes where 5 are present.
  name.Add(0xFF8A, {{"DataType", 1280}, {"NameLength", 50}}, "short");
  CdBuilder formulas;
  // The formula length alone passes the record. 60000 is also above 32767, so it would turn
  // negative if it were read as a signed 16-bit number.
  formulas.Add(0xFF8A, {{"DataType", 1280}, {"DefaultLength", 60000}, {"NameLength", 1}}, "n");
  CdBuilder hint;
  Field(hint, 1280, "F");
  hint.Add(0xFFE9, {{"HintLength", 30}}, "Who");
  for (const CdBuilder* c : {&name, &formulas}) {
    const int before = LogCount("field");
    Load(*c, kLanguageXhtml);
    EXPECT_EQ(ProcessXMLField(Context(), 0), NOERROR);
    EXPECT_EQ(Output(), "");
    EXPECT_EQ(LogCount("field") - before, 1);
  }
  // A bad hint costs just the placeholder: the field is still written and one message about the
  // hint is logged. A bad length in the field record itself, as in the loop above, suppresses the
  // whole field.
  const int before = LogCount("hint");
  Load(hint, kLanguageXhtml);
  ProcessXMLField(Context(), 0);
  EXPECT_EQ(Output(), "<input name=\"F\" value=\"\" disabled=\"disabled\" />");
  EXPECT_EQ(LogCount("hint") - before, 1);
}

// Closing tags pushed by a caller are still owed after a control is written. The italic font makes
// the control push and pop a closer of its own on the same stack, so popping one too many would
// take the caller's b.
TEST_F(FormControlsTest, OwedClosersSurviveKeywordsAndButtons) {
  CdBuilder keyword;
  nntest::Keyword(keyword, {{"Red", true}}, false, kItalic);
  CdBuilder button;
  Button(button, "Go", kItalic);
  for (const CdBuilder* b : {&keyword, &button}) {
    Load(*b, kLanguageXhtml);
    PushCloseTag(Context(), "</span>");
    PushCloseTag(Context(), "</b>");
    if (b == &keyword) {
      ProcessXMLKeyword(Context(), nullptr, 0);
    } else {
      ProcessXMLButton(Context(), 0);
    }
    EXPECT_EQ(IsTagOpen(Context(), kMainStack, "</b>", 1), 1) << Output();
    EXPECT_EQ(IsTagOpen(Context(), kMainStack, "</span>", 0), 1) << Output();
    // The control's own italics were opened and closed inside its output.
    const std::string out = Output();
    // The closing i tag is four characters long, so this compares the very end of the output.
    EXPECT_EQ(out.substr(out.size() - 4), "</i>") << out;
    EXPECT_NE(out.find("<i>"), std::string::npos) << out;
  }
}

// The note after the label opens its own i element, and it loses its leading blank when there is
// no label. The label is converted character by character, with the hyphen judged by its
// neighbours: between digits it is a figure dash, before a leading digit a minus, and beside
// letters it stays a hyphen.
TEST_F(FormControlsTest, ButtonLabelsAndNotes) {
  struct Case {
    const char* what;
    std::string label;
    WORD tabs;
    bool xmlEntities;
    std::string expected;
  } cases[] = {
      {"no label", "", 0, false, "<i>(disabled button)</i>"},
      {"a label", "Evaluate", 0, false, "Evaluate<i> (disabled)</i>"},
      {"markup", "a<b \"&\">", 0, false, "a&lt;b &quot;&amp;&quot;&gt;<i> (disabled)</i>"},
      {"figure dash", "5-3", 0, false, "5&#8210;3<i> (disabled)</i>"},
      {"minus", "-3", 0, false, "&#8722;3<i> (disabled)</i>"},
      {"hyphen", "a-b-", 0, false, "a-b-<i> (disabled)</i>"},
      {"euro", "\x14\x20\xAC", 0, false, "&euro;<i> (disabled)</i>"},
      {"euro, numeric", "\x14\x20\xAC", 0, true, "&#8364;<i> (disabled)</i>"},
      {"tab, width 0", "a\tb", 0, false, "a b<i> (disabled)</i>"},
      {"tab, width 2", "a\tb", 2, false, "a&#8195;&#8195;b<i> (disabled)</i>"},
      {"tab, width 4", "ab\tc", 4, false, "ab&#8195;&#8195;c<i> (disabled)</i>"},
      {"tab, width 4, one left", "abc\td", 4, false, "abc&#8195;&#8195;&#8195;&#8195;&#8195;d<i> (disabled)</i>"},
      {"control byte", "a\x7Fz", 0, true, "a&#127;z<i> (disabled)</i>"},
      {"character cut by the record's end", "ab\x14\x20", 0, false, "ab<i> (disabled)</i>"},
      {"first half of a pair cut by the record's end", "ab\x14\xD8\x3D", 0, false, "ab<i> (disabled)</i>"},
  };
  // The flag is written both ways on each call because Load leaves the options alone; otherwise a
  // numeric case would carry over into the next one. The three label bytes 14 20 AC stand for
  // U+20AC, which is 8364 in the numeric form.
  auto check = [&](const std::string& label, bool xmlEntities, const std::string& expected) {
    CdBuilder b;
    Button(b, label);
    Load(b, kLanguageHtml);
    Context()->Options.EventFlags = xmlEntities ? kEventXmlEntities : 0;
    EXPECT_EQ(ProcessXMLButton(Context(), 0), NOERROR);
    EXPECT_EQ(Output(), expected);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Set before Load runs inside check, which does not touch it. At width 4 a tab after ab fills
    // the two columns left, but after abc the single column left grows by a full width, 1 + 4 = 5.
    // Width 0 turns the tab into one plain blank.
    Context()->Options.TabWidth = c.tabs;
    check(c.label, c.xmlEntities, c.expected);
  }
  // A character of every plane in use: one reference (of the code point,
  // for a character beyond U+FFFF).
  for (const nntest::PlaneCharacter& c : nntest::kPlaneCharacters) {
    SCOPED_TRACE(c.utf8);
    check("x" + c.lmbcs, false, "x" + c.html + "<i> (disabled)</i>");
    check("x" + c.lmbcs, true, "x" + c.numeric + "<i> (disabled)</i>");
  }
}

TEST_F(FormControlsTest, ButtonLabelsInTheMemoHeaderLayoutAndWithBlanksKept) {
  CdBuilder b;
  Button(b, "From:\tx");
  Load(b, kLanguageHtml);
  Context()->Options.TabWidth = 8;
  // InSection is part of the writer state that Load replaces, so it can be set only now.
  Context()->Writer.Text.InSection = 1;
  ProcessXMLButton(Context(), 0);
  EXPECT_EQ(Output(), "From:&#8195;&#8195;&#8195;&#8195;&#8195;x<i> (disabled)</i>");

  CdBuilder blanks;
  Button(blanks, "a  b c ");
  Load(blanks, kLanguageHtml);
  // Both blanks of a run and the one at the label's end become no-break spaces, while the single
  // blank between b and c stays plain. The note then has no blank of its own to lose, since its
  // leading one is written as usual.
  Context()->Options.PreserveSpaces = true;
  ProcessXMLButton(Context(), 0);
  EXPECT_EQ(Output(), "a&nbsp;&nbsp;b c&nbsp;<i> (disabled)</i>");
}

// The stack holds the closers of a, button and i, from the bottom up. The button writer reuses the
// open i for its note, then pops down through the button closer and stops there, leaving the a for
// the caller.
TEST_F(FormControlsTest, ButtonClosesTheButtonElementAndItsItalics) {
  CdBuilder b;
  Button(b, "Go");
  Load(b, kLanguageXhtml);
  PushCloseTag(Context(), "</a>");
  OutAppend(Context(), kSelectOutput, "<button disabled=\"disabled\">");
  PushCloseTag(Context(), "</button>");
  PushCloseTag(Context(), "</i>");  // the note is written inside an open "i"
  OutAppend(Context(), kSelectOutput, "<i>");
  ProcessXMLButton(Context(), 0);
  EXPECT_EQ(Output(), "<button disabled=\"disabled\"><i>Go (disabled)</i></button>");
  EXPECT_EQ(IsTagOpen(Context(), kMainStack, "</a>", 1), 1);
}

TEST_F(FormControlsTest, ButtonStyleMappingsStartStopAndStayWithinTen) {
  auto item = std::make_unique<NurvoRTItem>(Session());
  ASSERT_NE(item->State, nullptr);
  // Twelve text mappings of the plain font, one not for text, one of the
  // italic font; appended in order.
  _StyleMapping_Info** tail = &item->State->UserStyleMappings;
  // The tail pointer refers to the link to be filled next, so mappings are appended and keep their
  // order. That order decides which ones the limit of ten lets through: m1 to m10 start, m11 and
  // m12 do not. StyleText is written when a mapping starts, ClassName when it ends.
  auto add = [&](WORD flags, DWORD font, const std::string& start) {
    auto* m = new _StyleMapping_Info{};
    m->Flags = flags;
    m->FontKey = font;
    std::snprintf(m->StyleText, sizeof m->StyleText, "%s", start.c_str());
    std::snprintf(m->ClassName, sizeof m->ClassName, "</span>");
    *tail = m;
    tail = &m->Next;
  };
  for (int i = 1; i <= 12; ++i) add(0x04, kBase, "<span class=\"m" + std::to_string(i) + "\">");
  add(0x06, kBase, "<span class=\"not-text\">");
  add(0x04, kItalic, "<span class=\"italic\">");

  CdBuilder b;
  Button(b, "One");
  Button(b, "Two", kItalic);
  Load(b, kLanguageXhtml);
  // Has to follow Load, which clears the whole writer state including this pointer.
  Context()->Writer.Frame.Item = item.get();
  ProcessXMLButton(Context(), 0);
  std::string out = Output();
  EXPECT_NE(out.find("<span class=\"m10\">One"), std::string::npos) << out;
  EXPECT_EQ(out.find("m11"), std::string::npos) << out;
  EXPECT_EQ(out.find("not-text"), std::string::npos) << out;
  EXPECT_EQ(out.find("</span>"), std::string::npos) << out;  // still active
  EXPECT_EQ(Context()->Writer.Text.ActiveMappingCount, 10);

  // Another font ends them all and starts its own.
  Context()->Writer.CurrentRecord = Context()->Writer.CurrentRecord->Next;
  OutReset(Context(), kSelectOutput, kOutputSize);
  ProcessXMLButton(Context(), 0);
  out = Output();
  std::string closers;
  for (int i = 0; i < 10; ++i) closers += "</span>";
  // A search from the back limited to position 0 succeeds only if the output starts with this
  // text: ten closers first, then the new mapping.
  EXPECT_EQ(out.rfind(closers + "<span class=\"italic\">", 0), 0u) << out;
  EXPECT_EQ(Context()->Writer.Text.ActiveMappingCount, 1);

  // Inside the caller's button element: the italic mapping opened before
  // it stays owed, those started inside close with the element.
  Context()->Writer.CurrentRecord = Context()->Writer.CurrentRecord->Prev;
  OutReset(Context(), kSelectOutput, kOutputSize);
  OutAppend(Context(), kSelectOutput, "<button>");
  PushCloseTag(Context(), "</button>");
  ProcessXMLButton(Context(), 0);
  out = Output();
  // Nine start beside the italic one: ten at a time.
  EXPECT_EQ(out.rfind("<button><span class=\"m1\">", 0), 0u) << out;
  EXPECT_NE(out.find("<span class=\"m9\">One"), std::string::npos) << out;
  // The button closer has 9 characters and a span closer 7, so nine span closers take 63. Dropping
  // the first 7 characters of the ten collected closers leaves those nine; a tenth would mean that
  // the italic mapping had been closed inside the button.
  EXPECT_EQ(out.substr(out.size() - 9 - 63), closers.substr(7) + "</button>") << out;
  EXPECT_EQ(Context()->Writer.Text.ActiveMappingCount, 1);
  ASSERT_NE(Context()->Writer.MainStack, nullptr);
  EXPECT_STREQ(Context()->Writer.MainStack->Tag, "</span>");
  EXPECT_EQ(Context()->Writer.MainStack->Next, nullptr);
  // The item is destroyed when this body ends, before the fixture is torn down, so the state must
  // not go on pointing to it.
  Context()->Writer.Frame.Item = nullptr;
}

TEST_F(FormControlsTest, RepeatedButtonFontTagsAreTakenBack) {
  // Keeps the low three bytes of kBase and puts 14 in the top one, giving 0x0E000001: the same
  // face at another size.
  constexpr DWORD kLarge = (kBase & 0x00FFFFFF) | (14u << 24);
  CdBuilder b;
  Button(b, "Go", kLarge);
  Load(b, kLanguageXhtml);
  ProcessXMLButton(Context(), 0);
  const std::string once = Output();
  // Whatever stands before the label is taken as the font's opening tags, so the test does not
  // depend on how they are spelled.
  const std::string tags = once.substr(0, once.find("Go"));
  ASSERT_FALSE(tags.empty()) << once;

  // The same tags right before the button: written once, nothing owed.
  Load(b, kLanguageXhtml);
  // The tags are appended as plain output with no closer pushed. The button must notice that its
  // own tags repeat the text just before them and take back both the tags and their closers, which
  // is why the stack ends up empty.
  OutAppend(Context(), kSelectOutput, tags.c_str());
  ProcessXMLButton(Context(), 0);
  EXPECT_EQ(Output(), tags + "Go<i> (disabled)</i>");
  EXPECT_EQ(Context()->Writer.MainStack, nullptr);
}

TEST_F(FormControlsTest, LongButtonLabelsAreDeliveredInWholeCharacters) {
  std::string label, expected;
  // Three characters take 3 + 1 + 1 = 5 bytes, so the label reaches 20000 bytes after 4000 rounds.
  // Its output is 6 + 1 + 1 = 8 characters a round, 32000 in all, well past the 8192 set as
  // threshold below.
  for (int i = 0; label.size() < 20000; ++i) {
    label += i % 3 == 0 ? "\x14\x20\xAC" : "x";
    expected += i % 3 == 0 ? "&euro;" : "x";
  }
  CdBuilder b;
  Button(b, label);
  Load(b, kLanguageHtml);
  FILE* stream = std::tmpfile();
  ASSERT_NE(stream, nullptr);
  Context()->Render.OutputStream = stream;
  Context()->Options.EventChunkSize = 8192;
  EXPECT_EQ(ProcessXMLButton(Context(), 0), NOERROR);
  // Detached before the stream is read and closed, so that nothing can be written to it
  // afterwards.
  Context()->Render.OutputStream = nullptr;
  // The position after the last write is the number of bytes delivered, so it has to be read
  // before the rewind.
  std::string delivered(static_cast<std::size_t>(std::ftell(stream)), '\0');
  std::rewind(stream);
  ASSERT_EQ(std::fread(delivered.data(), 1, delivered.size(), stream), delivered.size());
  std::fclose(stream);
  // Delivered in parts of at most about three quarters of the threshold.
  EXPECT_GT(delivered.size(), 8192u);
  // What was not delivered stays in the output buffer, and the delivered text joined with it must
  // give the full result with nothing lost or doubled.
  EXPECT_LT(Output().size(), 8192u);
  EXPECT_EQ(delivered + Output(), expected + "<i> (disabled)</i>");
  // Every part ends between two characters.
  EXPECT_TRUE(delivered.back() == 'x' || delivered.back() == ';') << delivered.substr(delivered.size() - 10);
}

// The walk gathers the text between the hotspot's begin and end, on both sides of the control
// record, and leaves out what follows. Choice types need a keyword record and type 0 must not have
// one; a mismatch or an unknown type gives status 257, one message and no output.
TEST_F(FormControlsTest, EmbeddedControls) {
  struct Case {
    const char* what;
    WORD type;
    DWORD flags;
    bool keyword;
    STATUS status;
    std::string expected;
  } cases[] = {
      {"choice without keyword", 2, 0, false, 257, ""},
      {"choices without keyword", 1, 0, false, 257, ""},
      {"edit box with keyword", 0, 0, true, 257, ""},
      {"unknown type", 9, 0, false, 257, ""},
      {"choice", 1, 0, true, 0, "<input disabled=\"disabled\" type=\"text\" name=\"option1\" value=\"a\" /> "},
      {"choices, chosen", 2, 0, true, 0,
       "<input disabled=\"disabled\" type=\"checkbox\" name=\"option1\" value=\"a\" checked=\"checked\" />A "},
      {"text area", 0, 1, false, 0,
       "<textarea readonly=\"readonly\" rows=\"1\" cols=\"60\" style=\"width:99%;\">one &lt;1&gt;two</textarea>"},
      {"one line", 3, 0, false, 0,
       "<input type=\"text\" disabled=\"disabled\" value=\"one &lt;1&gt;two\" style=\"width:99%;\" />"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CdBuilder b;
    b.HotspotBegin(kTypeEmbeddedControl, 0, "", 0xFFAD);
    if (c.keyword) nntest::Keyword(b, {{"A|a", true}, {"B|b", false}});
    b.Text(kBase, "one <1>");
    b.Add(0xFFEA, {{"Flags", 1}, {"Width", 100}});
    Control(b, c.type, c.flags);
    b.Text(kBase, "two");
    b.HotspotEnd(0x00AE);
    b.Text(kBase, "after");
    const int before = LogCount("embedded control");
    RecordNode* begin = Load(b, kLanguageXhtml);
    EXPECT_EQ(ProcessXMLEmbeddedCtl(Context(), 0), c.status);
    EXPECT_EQ(Output(), c.expected);
    // The walk reads ahead but must put the current record back at the hotspot's begin, from where
    // the caller goes on.
    EXPECT_EQ(Context()->Writer.CurrentRecord, begin);
    EXPECT_EQ(LogCount("embedded control") - before, c.status != 0 ? 1 : 0);
  }
}

// Lengths without the percent flag are in twips, 1440 to the inch: 2880 gives 2.00in and 720 gives
// 0.50in. A full 100 percent is written as 99%, and a percentage above 100 is dropped. Text flags
// of 9 give no colour although their lowest bit is set, so checking that bit alone would not do.
TEST_F(FormControlsTest, ControlStyles) {
  struct Case {
    const char* what;
    std::vector<CdField> fields;
    std::string style;
  } cases[] = {
      {"percent 100", {{"Flags", 1}, {"Width", 100}}, " style=\"width:99%;\""},
      {"percent 50", {{"Flags", 1}, {"Width", 50}}, " style=\"width:50%;\""},
      {"percent above 100", {{"Flags", 1}, {"Width", 300}}, ""},
      {"twips", {{"Width", 2880}}, " style=\"width:2.00in;\""},
      {"twips up to 100", {{"Width", 90}}, ""},
      {"height", {{"Flags", 0x4000}, {"Height", 720}}, " style=\"height:0.50in;\""},
      {"height flag, no height", {{"Flags", 0x4000}}, ""},
      {"scroll bar", {{"Flags", 0x8}}, " style=\"overflow-y:scroll;\""},
      {"colours",
       {{"TextFlags", 1}, {"TextRed", 1}, {"TextGreen", 2}, {"TextBlue", 3}, {"BackgroundFlags", 5},
        {"BackgroundRed", 255}, {"BackgroundGreen", 255}, {"BackgroundBlue", 255}},
       " style=\"color:rgb(1,2,3);background-color:rgb(255,255,255);\""},
      {"colour flags unset", {{"TextFlags", 9}, {"BackgroundFlags", 0}, {"TextRed", 1}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CdBuilder b;
    b.HotspotBegin(kTypeEmbeddedControl, 0, "", 0xFFAD);
    b.Add(0xFFEA, c.fields);
    Control(b, 3, 0);
    b.HotspotEnd(0x00AE);
    Load(b, kLanguageHtml);
    EXPECT_EQ(ProcessXMLEmbeddedCtl(Context(), 0), NOERROR);
    EXPECT_EQ(Output(), "<input type=\"text\" disabled=\"disabled\"" + c.style + ">");
  }
}

TEST_F(FormControlsTest, ControlWalksStopAtCellsHotspotEndsAndTheRange) {
  // Not a control hotspot, or no control before the hotspot's end, a cell
  // or the range's last record: nothing.
  CdBuilder other;
  other.HotspotBegin(3, 0, "", 0xFFAD);
  Control(other, 3, 0);
  CdBuilder ended;
  ended.HotspotBegin(kTypeEmbeddedControl, 0, "", 0xFFAD).HotspotEnd(0x00AE);
  Control(ended, 3, 0);
  CdBuilder cell;
  cell.HotspotBegin(kTypeEmbeddedControl, 0, "", 0xFFAD).TableCell(0, 1);
  Control(cell, 3, 0);
  for (const CdBuilder* b : {&other, &ended, &cell}) {
    Load(*b, kLanguageXhtml);
    EXPECT_EQ(ProcessXMLEmbeddedCtl(Context(), 0), NOERROR);
    EXPECT_EQ(Output(), "");
  }
  CdBuilder range;
  range.HotspotBegin(kTypeEmbeddedControl, 0, "", 0xFFAD).Text(kBase, "x");
  Control(range, 3, 0);
  RecordNode* begin = Load(range, kLanguageXhtml);
  // Ends the range at the text record, one before the control. Finding no control is not an error
  // here, so the status stays NOERROR.
  Context()->Writer.LastRecord = begin->Next;
  EXPECT_EQ(ProcessXMLEmbeddedCtl(Context(), 0), NOERROR);
  EXPECT_EQ(Output(), "");
}

// One body holding a control of every kind, as the record walk and the
// hotspot writer call them.
std::string FormControlsTest::EveryControl(WORD language) {
  std::string body;
  // Each control is loaded and written on its own, starting from empty output and stacks, and its
  // result is joined to the body. The node is passed on for the calls that name it; the others go
  // by the current record.
  auto add = [&](const CdBuilder& b, auto write) {
    RecordNode* at = Load(b, language);
    write(at);
    body += Output() + "\n";
  };
  CdBuilder boxes, radio, fields[3], buttons[3], controls[3];
  nntest::Keyword(boxes, {{"a<b & \"c\"|it's", true}, {"Green", false}});
  nntest::Keyword(radio, {{"Red|r", true}, {"Green", false}}, true);
  for (WORD mode : {kKeywordChosenAsText, kKeywordChosenAsBoxes, kKeywordAllAsBoxes})
    add(boxes, [&](RecordNode* at) { ProcessXMLKeyword(Context(), at, mode); });
  add(boxes, [&](RecordNode*) { ProcessXMLKeyword(Context(), nullptr, 0); });
  add(radio, [&](RecordNode*) { ProcessXMLKeyword(Context(), nullptr, 0); });
  Hint(Field(fields[0], 1280, "Subject"), "Who?");
  Field(fields[1], 1281, "To");
  Field(fields[2], 1, "Body");
  for (const CdBuilder& f : fields) add(f, [&](RecordNode*) { ProcessXMLField(Context(), 0); });
  Button(buttons[0], "");
  Button(buttons[1], "Evaluate", kItalic);
  Button(buttons[2], "a<b 5-3 -3 \x14\x20\xAC\tx");
  for (const CdBuilder& b : buttons) {
    add(b, [&](RecordNode*) {
      // The caller opens the button element and pushes its closer before the call, and the button
      // writer closes it. Without the pushed closer the page would hold an unclosed element.
      OutAppend(Context(), kSelectOutput, "<button disabled=\"disabled\" type=\"button\">");
      PushCloseTag(Context(), "</button>");
      ProcessXMLButton(Context(), 0);
    });
  }
  const std::pair<WORD, DWORD> kinds[] = {{0, 1}, {3, 0}, {2, 1}};
  for (int k = 0; k < 3; ++k) {
    controls[k].HotspotBegin(kTypeEmbeddedControl, 0, "", 0xFFAD);
    // Just the type 2 control gets a keyword record, since it is refused without one and type 0 is
    // refused with one.
    if (kinds[k].first == 2) nntest::Keyword(controls[k], {{"A|a", true}, {"B|b", false}});
    controls[k].Text(kBase, "one & <two>");
    // 0x4009 joins the height flag 0x4000, the scroll bar flag 0x8 and the percent flag 0x1, so
    // one control carries several style properties at once.
    controls[k].Add(0xFFEA, {{"Flags", 0x4009}, {"Width", 100}, {"Height", 720}, {"TextFlags", 1}});
    Control(controls[k], kinds[k].first, kinds[k].second);
    controls[k].HotspotEnd(0x00AE);
    add(controls[k], [&](RecordNode*) { ProcessXMLEmbeddedCtl(Context(), 0); });
  }
  return "<html><body>" + body + "</body></html>";
}

TEST_F(FormControlsTest, PagesPassXmllintAndTheHtmlChecker) {
  const std::string xhtml = XhtmlPage(EveryControl(kLanguageXhtml));
  const std::string html = HtmlPage(EveryControl(kLanguageHtml));
  // Guards against checking a page from which the controls are missing.
  EXPECT_NE(xhtml.find("<textarea"), std::string::npos);
  if (HaveXmllint()) {
    const std::string path = DataDir() + "/controls.xhtml";
    // The temporary stream closes at the end of this statement, so the file is complete before
    // xmllint opens it.
    std::ofstream(path, std::ios::binary) << xhtml;
    ProgramResult parsed = RunProgram({"xmllint", "--noout", "--nonet", "--loaddtd", path}, DataDir());
    EXPECT_EQ(parsed.status, 0) << parsed.err << xhtml;
    // The first run checks that the page is well formed and must succeed. This one validates
    // against the DTD, which does not declare placeholder, so its status is not compared; instead
    // each remaining error line has to be about that attribute.
    ProgramResult checked = RunProgram({"xmllint", "--noout", "--nonet", "--loaddtd", "--valid", path}, DataDir());
    std::stringstream errors(ValidityErrors(checked.err));
    for (std::string line; std::getline(errors, line);)
      EXPECT_NE(line.find("No declaration for attribute placeholder of element input"), std::string::npos) << line;
  } else {
    SkipForMissingChecker("xmllint");
  }
  const std::string jar = VnuJar();
  // The HTML half needs both the jar and a working java. The xmllint results above have been
  // checked by then, so skipping here does not hide a failure among them.
  if (jar.empty() || RunProgram({"java", "-version"}, DataDir()).status != 0) {
    GTEST_SKIP() << "the HTML checker (vnu) or java is not installed";
  }
  const std::string path = DataDir() + "/controls.html";
  std::ofstream(path, std::ios::binary) << html;
  ProgramResult r = RunProgram({"java", "-jar", jar, "--errors-only", path}, DataDir());
  EXPECT_EQ(r.status, 0) << r.out << r.err << html;
}

}  // namespace
}  // namespace nntest
