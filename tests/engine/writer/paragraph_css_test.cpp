// Paragraph CSS: declarations composed from definitions, style rules and
// interned texts, hide-when by bits and by formula, list indentation,
// borders, plain cell paragraphs and the tag-stack unwinder.
#include "engine/writer/paragraph_records.h"

#include "session/mime_pictures.h"
#include "writer/hide_formula.h"
#include "writer/open_tags.h"
#include "writer/paragraph_fields.h"
#include "writer/paragraph_css.h"
#include "writer/paragraph_style_map.h"
#include "writer/record_renderer.h"
#include "writer/render_steps.h"


#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace {

using nntest::Border;
using nntest::Cell;
using nntest::FormulaRef;
using nntest::HideFormula;
using nntest::PabDef;
using nntest::PabRef;
using nntest::TextRun;

// Runs the paragraph code over small record lists built in memory. Scan lays down the records,
// builds the style map and pre-scans each definition; the pre-scan either lists an id as hidden or
// makes a rule for it, and RuleCount and Css read back the outcome. Options live in the context
// and outlast a Scan, so a test that scans several times puts an option back before a case that
// must not see it.
class PabCssTest : public nntest::WriterTest {
 protected:
  // The baseline for these tests: declarations in the form used for inline style attributes,
  // hide-when settings respected, and all CSS3 features on. Tests that need the style block,
  // ignored hide-when settings or older borders change the option themselves.
  void SetUp() override {
    WriterTest::SetUp();
    ConversionOptions& o = Context()->Options;
    o.MoveStylesInline = true;
    o.RespectHiddenFormulas = true;
    o.Css3Mask = kCss3All;
  }
  ConversionOptions& Options() { return Context()->Options; }

  // Each definition followed by a reference and a paragraph of text; the
  // map and the pre-scan of every definition. Extra records come first.
  void Scan(std::initializer_list<PabDef> defs, std::initializer_list<std::vector<BYTE>> before = {}) {
    // Starting from an empty list makes every Scan a new document; records of an earlier case
    // would otherwise be mapped and scanned again.
    ResetRecords();
    for (const auto& r : before) AddRecord(r);
    for (const PabDef& d : defs) {
      AddRecord(d.Bytes());
      AddRecord(PabRef(d.id));
      AddRecord(TextRun("text"));
    }
    // A failed assertion here leaves only this helper, not the test that called it, so the checks
    // after the call still run and may fail as a consequence.
    ASSERT_EQ(BuildPABStyleMap(Context(), Records()), NOERROR);
    // The order matters: what an earlier document left in the tables goes first, then the pre-scan
    // state is set up, and only then are definitions scanned. Without the release, ids already
    // listed as hidden would count as visible the next time they are met.
    ReleaseDocumentTables(Context());
    BeginParagraphPrescan(Context());
    for (RecordNode* n = Records()->FirstNode; n != nullptr; n = n->Next) {
      // The pre-scan returns the node to go on from. For a shown paragraph that is the definition
      // itself; for a hidden one it is the last record before the next reference, so the loop's
      // step to Next lands on that reference.
      if (n->Signature == 0xFF82) n = PrescanParagraphDefinition(Context(), n, 0, 0);
    }
  }
  // Counts the rules made since the pre-scan began. A hidden paragraph makes none, so tests use
  // this to tell hidden from shown.
  WORD RuleCount() { return Context()->Writer.Frame.ParagraphRuleCount; }
  std::string Css(WORD id) { return PabDeclarations(Context(), id); }
};

// Margins are stored in twips, 1440 to the inch, and the text starts at 1440 by default. A left
// margin of 2880 gives (2880 - 1440) / 1440 = 1.00in, and a first line at 2160 gives 0.50in. The
// right margin is measured back from 10800: 10800 - 10080 = 720, or 0.50in. Spacing counts in half
// lines: 2 before is 1em, 1 after is 0.5em, and a line spacing of 1 is 1.5em, written as 150% in
// lists.
TEST_F(PabCssTest, DeclarationsFollowTheDefinition) {
  struct Case {
    const char* name;
    PabDef def;
    const char* expected;
  } cases[] = {
      {"plain", {}, ""},
      {"left margin and spacing", {.before = 2, .after = 1, .left = 2880, .first = 2880},
       "margin-left: 1.00in; margin-top: 1em; margin-bottom: 0.5em;"},
      {"first-line indent", {.first = 2160}, "text-indent: 0.50in;"},
      {"double lines", {.lineSpacing = 2}, "line-height: 2em;"},
      {"one and a half lines", {.lineSpacing = 1}, "line-height: 1.5em;"},
      {"right margin inside the default width", {.right = 10080}, "margin-right: 0.50in;"},
      {"left percent", {.length = 84, .flags2 = kPab2LeftMarginPercent, .ext = {0, 25}}, "margin-left:25%;"},
      {"left offset", {.length = 84, .flags2 = kPab2LeftMarginOffset, .ext = {2160}}, "margin-left: 0.50in;"},
      {"right to left", {.flags2 = kPab2Rtl}, "direction: rtl;"},
      {"bullets", {.flags = kPabBullet}, "padding-left: 0.25in; margin-left: 0.75in; margin-top: 0; margin-bottom: 0; "
                                        "list-style-type: disc;"},
      {"square bullets", {.left = 2160, .first = 2160, .flags = kPabBullet, .flags2 = 0x1000},
       "margin-top: 0; margin-bottom: 0; list-style-type: square;"},
      {"numbered, lower-alpha, 1.5 lines", {.lineSpacing = 1, .left = 2160, .first = 2160, .flags = kPabNumberedList, .flags2 = 0x1802},
       "margin-top: 0; margin-bottom: 0; line-height: 150%; list-style-type: lower-alpha;"},
      {"numbered, upper-roman", {.left = 2160, .first = 2160, .flags = kPabNumberedList, .flags2 = 0x0802},
       "margin-top: 0; margin-bottom: 0; list-style-type: upper-roman;"},
      {"numbered, double", {.lineSpacing = 2, .left = 2160, .first = 2160, .flags = kPabNumberedList},
       "margin-top: 0; margin-bottom: 0; line-height: 200%; list-style-type: decimal;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases leave the id at the default of PabDef, and Css(1) below depends on that default
    // being 1.
    PabDef d = c.def;
    Scan({d});
    EXPECT_EQ(Css(1), c.expected);
  }
}

// Each option is put back before the next one is tried, so every expected text shows the effect of
// a single option.
TEST_F(PabCssTest, OptionsShapeTheDeclarations) {
  PabDef centred{.align = 3};
  Options().EPubRendering = true;
  Scan({centred});
  // Alignment reaches the declarations here because of the EPub option. In
  // StyleBlockRulesAndInternedTexts, where it is off, a definition with another alignment yields
  // the same text as one without.
  EXPECT_EQ(Css(1), "text-align: center;");
  Options().EPubRendering = false;

  Options().UsePTags = true;
  Scan({PabDef{}});
  // With P tags even a plain definition states its zero spacing, where it otherwise gives an empty
  // text.
  EXPECT_EQ(Css(1), "margin-top: 0em; margin-bottom: 0em;");
  Options().UsePTags = false;

  Options().RelativeIndents = true;
  Scan({PabDef{.first = 2160}});
  // The same first line at 2160 gave 0.50in without the option. Now it is measured from zero
  // instead of from the 1440 default: 2160 / 1440 = 1.50in.
  EXPECT_EQ(Css(1), "text-indent: 1.50in;");
  Options().RelativeIndents = false;

  // Once a right-to-left style was written, later styles say ltr.
  Scan({PabDef{.id = 1, .flags2 = kPab2Rtl}, PabDef{.id = 2, .before = 1}});
  EXPECT_EQ(Css(1), "direction: rtl;");
  // The right-to-left definition must be scanned first: the note it leaves is what makes the
  // second one state its direction. One half line before the paragraph adds the 0.5em.
  EXPECT_EQ(Css(2), "direction: ltr;margin-top: 0.5em;");

  // A bullet image from the options, and the empty image after it.
  char graphic[] = "bullet.gif";
  // The option holds a plain pointer to this local array, so it has to be cleared before the test
  // returns. That can happen straight after the scan, because the rule texts were composed during
  // it and the checks below read those texts.
  Options().Texts[kTextCSSBulletGraphic] = graphic;
  Scan({PabDef{.id = 1, .left = 2160, .first = 2160, .flags = kPabBullet},
        PabDef{.id = 2, .left = 2160, .first = 2160, .flags = kPabNumberedList}});
  Options().Texts[kTextCSSBulletGraphic] = nullptr;
  EXPECT_EQ(Css(1), "margin-top: 0; margin-bottom: 0; list-style-type: disc; list-style-image: url('bullet.gif');");
  // The numbered list has no image of its own. The empty url follows because an image was written
  // earlier in the same document, so the order of the two definitions matters.
  EXPECT_EQ(Css(2), "margin-top: 0; margin-bottom: 0; list-style-type: decimal; list-style-image: url('');");
}

// Check-box lists in a message take the MIME writer's pictures before the
// option's, and mark them used; without the writer's list, for other
// bullets, or for Outlook, the option (or nothing) stays.
TEST_F(PabCssTest, CheckBoxesInAMessageShowTheWritersPictures) {
  char graphic[] = "check.gif";
  Options().Texts[kTextCSSCheckBulletGraphic] = graphic;
  struct Case {
    const char* what;
    WORD flags2;
    bool list;        // the MIME writer's list is there
    bool outlook;     // SupportOutlook=Yes
    const char* image;
    const char* used;  // the entry marked used, or null
  } cases[] = {
      {"checked", 0x0002, true, false, "cid:_a_checked", "_a_checked"},
      {"unchecked", 0x2000, true, false, "cid:_a_unchecked", "_a_unchecked"},
      {"checked outside a message", 0x0002, false, false, "check.gif", nullptr},
      {"checked for Outlook", 0x0002, true, true, "check.gif", nullptr},
      {"circles", 0x0800, true, false, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new list for each case, so that the Used marks start out false and a mark left by one case
    // cannot satisfy the next.
    MimePictureList list;
    // An entry holds a name, a record number, the address to write, and the used mark. The third
    // entry has no name and belongs to record 7; no check box may pick or mark it.
    list.Entries = {{"_a_checked", 0, "cid:_a_checked", false},
                    {"_a_unchecked", 0, "cid:_a_unchecked", false},
                    {"", 7, "cid:_1_000000000010ABCDEF0123456789", false}};
    // The context keeps the address of a list that lives for one turn of the loop. It is replaced
    // on each turn and cleared after the loop, so that nothing later follows a pointer to a list
    // that is gone.
    Context()->Render.MimePictures = c.list ? &list : nullptr;
    Options().SupportOutlook = c.outlook;
    Scan({PabDef{.left = 2160, .first = 2160, .flags = kPabBullet, .flags2 = c.flags2}});
    // The marker type depends on the flags alone and is written with or without an image: 0x2000
    // (unchecked) and 0x0800 (circles) give circle, 0x0002 (checked) gives disc. For example, the
    // checked case for Outlook expects list-style-type: disc; list-style-image: url('check.gif');
    // with no spacing before it.
    const std::string type = c.flags2 == 0x2000 || c.flags2 == 0x0800 ? "circle" : "disc";
    // Outlook's lists keep their own spacing.
    std::string expected = std::string(c.outlook ? "" : "margin-top: 0; margin-bottom: 0; ") +
                           "list-style-type: " + type + ";";
    if (c.image != nullptr) expected = expected + " list-style-image: url('" + c.image + "');";
    EXPECT_EQ(Css(1), expected);
    for (const MimePicture& entry : list.Entries) {
      // Checks both directions: the expected entry is marked, and the others stay unmarked. The
      // null test comes first so that a name is not compared with a null pointer.
      EXPECT_EQ(entry.Used, c.used != nullptr && entry.Name == c.used) << entry.Name;
    }
  }
  Context()->Render.MimePictures = nullptr;
  Options().SupportOutlook = false;
  Options().Texts[kTextCSSCheckBulletGraphic] = nullptr;
}

// A nameless entry ends the search for a built-in picture.
TEST(MimePicturesTest, NamesBeforeTheTextsPictures) {
  MimePictureList list;
  list.Entries = {{"_a_checked", 0, "cid:_a_checked", false},
                  {"", 12, "cid:_1_A", false},
                  {"_a_unchecked", 0, "cid:_a_unchecked", false},
                  {"", 30, "cid:_1_B", false}};
  EXPECT_EQ(FindNamedMimePicture(&list, "_a_checked"), &list.Entries[0]);
  // The entry exists at index 2, but the nameless one at index 1 stops the search before it gets
  // there. Named pictures therefore have to stand at the front of the list.
  EXPECT_EQ(FindNamedMimePicture(&list, "_a_unchecked"), nullptr);
  EXPECT_EQ(FindNamedMimePicture(nullptr, "_a_checked"), nullptr);
  // The search by record number does not stop at named entries: it passes three entries to reach
  // index 3. Number 0 finds nothing, although the named entries carry 0 in that place.
  EXPECT_EQ(FindMimePictureOfRecord(&list, 30), &list.Entries[3]);
  EXPECT_EQ(FindMimePictureOfRecord(&list, 0), nullptr) << "names are not records";
  EXPECT_EQ(FindMimePictureOfRecord(&list, 13), nullptr);
  EXPECT_EQ(FindMimePictureOfRecord(nullptr, 12), nullptr);
}

// A list at 2160 inside a cell whose left margin is 720 lies 1440 twips, one inch, into the cell,
// and the expected padding of 0.25in and margin of 0.75in add up to that inch. The cell counts
// only when its noted depth equals the depth passed to the pre-scan.
TEST_F(PabCssTest, CellMarginsInsideTables) {
  // The renderer's pre-scan notes the cell (left margin 720) at depth 1.
  RendererState& f = Context()->Writer.Frame;
  ResetRecords();
  RecordNode* def = AddRecord(PabDef{.left = 2160, .first = 2160, .flags = kPabBullet}.Bytes());
  AddRecord(PabRef(1));
  ASSERT_EQ(BuildPABStyleMap(Context(), Records()), NOERROR);
  f.CellDepth = 1;
  f.CellLeftMargin = 720;
  f.CellRightMargin = 5760;
  PrescanParagraphDefinition(Context(), def, 1, 0);
  EXPECT_EQ(Css(1), "padding-left: 0.25in; margin-left: 0.75in; margin-top: 0; margin-bottom: 0; list-style-type: disc;");
  // Not in a cell at this depth: a list gets no margin.
  ReleaseDocumentTables(Context());
  // The same definition, now scanned at depth 2 while the cell is still noted at depth 1, so the
  // cell's margins are not applied.
  PrescanParagraphDefinition(Context(), def, 2, 0);
  EXPECT_EQ(Css(1), "margin-top: 0; margin-bottom: 0; list-style-type: disc;");
}

TEST_F(PabCssTest, StyleBlockRulesAndInternedTexts) {
  // With this option off the declarations go into a style block with one selector per id, div for
  // text and ol for a numbered list, and each declaration text ends with a space. That is why the
  // expected texts here differ from those of the other tests.
  Options().MoveStylesInline = false;
  const PabDef defs[] = {{.id = 1, .left = 2880, .first = 2880},
                         {.id = 2, .align = 1, .left = 2880, .first = 2880},
                         {.id = 3, .left = 2160, .first = 2160, .flags = kPabNumberedList, .flags2 = 0x1802}};
  ResetRecords();
  for (const PabDef& d : defs) {
    AddRecord(d.Bytes());
    AddRecord(PabRef(d.id));
  }
  ASSERT_EQ(BuildPABStyleMap(Context(), Records()), NOERROR);
  // The renderer starts from the current record, so it is set to the head of the list before the
  // whole is rendered.
  Context()->Writer.CurrentRecord = Records()->FirstNode;
  ASSERT_EQ(PrXMLStr(Context(), 0, 0, kRenderWhole), NOERROR);
  // Compares only what stands before the body tag; the markup of the paragraphs is not part of
  // this check.
  EXPECT_EQ(Output().substr(0, Output().find("<body>")),
            "<style type=\"text/css\">div.pabid1 {margin-left: 1.00in; }div.pabid2 {margin-left: 1.00in; }"
            "ol.pabid3 {margin-top: 0; margin-bottom: 0; list-style-type: lower-alpha; }</style>");

  // Equal declarations are stored once; an unknown id takes the first text.
  Scan({defs[0], defs[1], defs[2]});
  // Definitions 1 and 2 differ only in alignment, which is not written here. Three rules therefore
  // share two texts, and an equal text is not a reason to drop a rule.
  ASSERT_EQ(RuleCount(), 3);
  EXPECT_EQ(PabDeclarations(Context(), 1), PabDeclarations(Context(), 2));
  EXPECT_EQ(Context()->Writer.Frame.CssTextCount, 2);
  // Id 99 has no rule, so it gets the text of the first rule, that of id 1, including the trailing
  // space of the style-block form.
  EXPECT_EQ(Css(99), "margin-left: 1.00in; ");
}

// Two definitions of one id make two rules: the first serves the id's
// paragraphs. Each case is a new document in the same context, so what an
// earlier one knew of an id must not answer for it; ids from 256 up are
// searched for.
TEST_F(PabCssTest, TheFirstRuleOfAnIdServesItsParagraphs) {
  const PabDef wide{.id = 5, .left = 2880, .first = 2880}, narrow{.id = 5, .left = 2160, .first = 2160};
  const PabDef right{.id = 7, .align = 1, .left = 2880, .first = 2880};
  const PabDef highWide{.id = 300, .left = 2880, .first = 2880}, highNarrow{.id = 300, .left = 2160, .first = 2160};
  const struct {
    const char* name;
    std::vector<PabDef> defs;
    WORD id;
    const char* expected;
  } cases[] = {
      {"wide first", {wide, narrow}, 5, "margin-left: 1.00in;"},
      {"narrow first", {narrow, wide}, 5, "margin-left: 0.50in;"},
      {"after a rule of another id", {right, narrow, wide}, 5, "margin-left: 0.50in;"},
      {"an id without a rule takes the first", {right, narrow}, 6, "margin-left: 1.00in;"},
      {"a high id", {highNarrow, highWide}, 300, "margin-left: 0.50in;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Scan takes an initializer_list, which cannot be made from the vector of a case, so its steps
    // are repeated here. A change to the order of steps in Scan belongs here too.
    ResetRecords();
    for (const PabDef& d : c.defs) {
      AddRecord(d.Bytes());
      AddRecord(PabRef(d.id));
    }
    ASSERT_EQ(BuildPABStyleMap(Context(), Records()), NOERROR);
    ReleaseDocumentTables(Context());
    BeginParagraphPrescan(Context());
    for (RecordNode* n = Records()->FirstNode; n != nullptr; n = n->Next) {
      if (n->Signature == 0xFF82) n = PrescanParagraphDefinition(Context(), n, 0, 0);
    }
    // A second definition of an id still adds its rule. It is the lookup that prefers the first
    // one, so narrow before wide answers 0.50in although the 1.00in rule exists as well.
    ASSERT_EQ(RuleCount(), c.defs.size());
    EXPECT_EQ(Css(c.id), c.expected);
  }
}

// Hidden ids are kept in a list and make no rule. The test scans with the read and print bits,
// then in preview mode, then with hide-when settings ignored.
TEST_F(PabCssTest, HiddenByTheirBits) {
  PabDef read{.flags = kPabHideRead};
  PabDef print{.flags = kPabHidePrint};
  Scan({read});
  EXPECT_EQ(IsHiddenPabId(Context(), 1), 1);
  EXPECT_EQ(RuleCount(), 0);
  // An id already listed counts as visible.
  RecordNode* def = Records()->FirstNode;
  // This is the second scan of the same definition within one document. Being listed already, the
  // id is treated as visible: the call returns the definition itself and makes a rule, where the
  // first scan made none.
  EXPECT_EQ(PrescanParagraphDefinition(Context(), def, 0, 0), def);
  EXPECT_EQ(RuleCount(), 1);

  // The pre-scan passes over the hidden paragraph's text and breaks, up to
  // the next reference.
  ResetRecords();
  def = AddRecord(read.Bytes());
  AddRecord(TextRun("hidden"));
  AddRecord(nntest::Paragraph());
  RecordNode* more = AddRecord(TextRun("more"));
  AddRecord(PabRef(1));
  ASSERT_EQ(BuildPABStyleMap(Context(), Records()), NOERROR);
  BeginParagraphPrescan(Context());
  // The records run definition, text, paragraph break, text, reference. The call returns the last
  // text, so a caller that steps to Next continues at the reference and does not miss it.
  EXPECT_EQ(PrescanParagraphDefinition(Context(), def, 0, 0), more);

  // In preview the read bit no longer hides a paragraph, while the print bit does.
  Options().PreviewMode = true;
  Scan({read});
  EXPECT_EQ(IsHiddenPabId(Context(), 1), 0);
  Scan({print});
  EXPECT_EQ(IsHiddenPabId(Context(), 1), 1);
  Options().PreviewMode = false;

  Options().RespectHiddenFormulas = false;
  Scan({read});
  EXPECT_EQ(IsHiddenPabId(Context(), 1), 0);
  // With hide-when settings ignored, the paragraph shows and so needs its rule like any other.
  EXPECT_EQ(RuleCount(), 1);
}

// Each field is read as the bounded field reader reads it: 0 unless the
// record wholly holds it; nothing past the record's end is touched (the
// bytes are a heap block of the record's length).
TEST(PabFieldsTest, FieldsAreReadWithinTheRecord) {
  struct Field {
    const char* name;
    // A pointer to the member lets one loop compare every field with the bounded reader's answer
    // at the field's offset. A field added to PabFields needs a row here to be covered.
    WORD PabFields::*member;
    DWORD offset;
  };
  const Field fields[] = {
      {"id", &PabFields::Id, offsetof(CDPABDEFEXT, PABID)},
      {"alignment", &PabFields::Alignment, offsetof(CDPABDEFEXT, JustifyMode)},
      {"line spacing", &PabFields::LineSpacing, offsetof(CDPABDEFEXT, LineSpacing)},
      {"spacing before", &PabFields::SpacingBefore, offsetof(CDPABDEFEXT, ParagraphSpacingBefore)},
      {"spacing after", &PabFields::SpacingAfter, offsetof(CDPABDEFEXT, ParagraphSpacingAfter)},
      {"left", &PabFields::LeftMargin, offsetof(CDPABDEFEXT, LeftMargin)},
      {"right", &PabFields::RightMargin, offsetof(CDPABDEFEXT, RightMargin)},
      {"first line", &PabFields::FirstLineMargin, offsetof(CDPABDEFEXT, FirstLineLeftMargin)},
      {"flags", &PabFields::Flags, offsetof(CDPABDEFEXT, Flags)},
      {"flags 2", &PabFields::Flags2, offsetof(CDPABDEFEXT, Flags2)},
      {"left offset", &PabFields::LeftOffset, offsetof(CDPABDEFEXT, LeftMarginOffset)},
      {"left percent", &PabFields::LeftPercent, offsetof(CDPABDEFEXT, LeftMarginPercent)},
      {"first-line offset", &PabFields::FirstLineOffset, offsetof(CDPABDEFEXT, FirstLineLeftMarginOffset)},
      {"first-line percent", &PabFields::FirstLinePercent, offsetof(CDPABDEFEXT, FirstLineLeftMarginPercent)},
      {"right offset", &PabFields::RightOffset, offsetof(CDPABDEFEXT, RightMarginOffset)},
      {"right percent", &PabFields::RightPercent, offsetof(CDPABDEFEXT, RightMarginPercent)},
  };
  // The lengths end before, inside and after fields. An odd length can cut a WORD in two; such a
  // field must read as 0 and not as half a value.
  for (DWORD length : {0u, 1u, 5u, 6u, 69u, 70u, 71u, 72u, 73u, 75u, 76u, 81u, 82u, 83u, 84u, 85u, 92u}) {
    auto bytes = std::make_unique<BYTE[]>(length == 0 ? 1 : length);
    // For these lengths all bytes differ, so a field read at a wrong offset gives a wrong value.
    // Only byte 73 is zero (73 * 7 + 1 = 512), so no two neighbouring bytes read as 0, and a field
    // that is present cannot pass for a missing one.
    for (DWORD i = 0; i < length; ++i) bytes[i] = static_cast<BYTE>(i * 7 + 1);
    RecordNode node{};
    node.Signature = 0xFF82;
    node.Length = length;
    node.Data = bytes.get();
    const PabFields d = ReadPabFields(&node);
    EXPECT_EQ(d.Length, length);
    for (const Field& f : fields) {
      EXPECT_EQ(d.*f.member, recfield::Word(&node, f.offset)) << f.name << " of a record of " << length << " bytes";
    }
  }
  EXPECT_EQ(ReadPabFields(nullptr).Flags, 0);
}

// Ids from kHiddenIdBits up are listed only; a new document forgets both.
TEST_F(PabCssTest, HiddenIdsLowAndHighUntilTheNextDocument) {
  // 8191 and 8192 stand on the two sides of the limit between ids that have a bit and ids that are
  // only listed. The shown ids are mostly direct neighbours, which would reveal a wrong bit or a
  // loose comparison.
  const WORD hidden[] = {5, 8191, 8192, 9000};
  const WORD shown[] = {4, 6, 8190, 8193, 9001};
  // Margins apart, so that no definition folds onto another.
  Scan({PabDef{.id = 5, .left = 1440, .flags = kPabHideRead}, PabDef{.id = 8191, .left = 2160, .flags = kPabHideRead},
        PabDef{.id = 8192, .left = 2880, .flags = kPabHideRead}, PabDef{.id = 9000, .left = 3600, .flags = kPabHideRead}});
  for (WORD id : hidden) EXPECT_EQ(IsHiddenPabId(Context(), id), 1) << id;
  for (WORD id : shown) EXPECT_EQ(IsHiddenPabId(Context(), id), 0) << id;
  // A new document that hides only id 4, which was visible before. The old ids must be forgotten
  // in both places, the bits and the list.
  Scan({PabDef{.id = 4, .flags = kPabHideRead}});
  EXPECT_EQ(IsHiddenPabId(Context(), 4), 1);
  for (WORD id : hidden) EXPECT_EQ(IsHiddenPabId(Context(), id), 0) << id;
}

// The pre-scan formats each look once (PabDeclarationCache): its rules are
// those every definition formatted anew gives, also where the notes of
// earlier rules (right-to-left, a bullet image) or the place (table depth,
// cell margins) change the text of one look.
TEST_F(PabCssTest, RulesMadeOnceAreTheRulesMadeEachTime) {
  char graphic[] = "bullet.gif";
  Options().Texts[kTextCSSBulletGraphic] = graphic;
  const PabDef plain{.id = 1}, wide{.id = 2, .left = 2880, .first = 2880};
  const PabDef rtl{.id = 3, .left = 2160, .first = 2160, .flags2 = kPab2Rtl};
  const PabDef bullet{.id = 4, .left = 2160, .first = 2160, .flags = kPabBullet};
  const PabDef numbered{.id = 5, .left = 2160, .first = 2160, .flags = kPabNumberedList};
  const PabDef cellList{.id = 6, .left = 2880, .first = 2880, .flags = kPabBullet};
  struct Step {
    PabDef def;
    WORD depth;
    WORD cellLeft;  // 0: no cell at the depth
  };
  // The order is part of the test. The plain and wide looks come back after the right-to-left one,
  // when they must state ltr; the numbered list follows a bullet with an image, so it gets the
  // empty url; and the cell list is repeated with the same margin, another margin and no cell. A
  // cache that looked at the definition alone would give an old text in these places.
  const Step steps[] = {{plain, 0, 0},  {plain, 1, 0},    {wide, 0, 0},     {wide, 1, 0},    {rtl, 0, 0},
                        {plain, 0, 0},  {wide, 0, 0},     {bullet, 0, 0},   {numbered, 0, 0}, {bullet, 0, 0},
                        {cellList, 1, 720}, {cellList, 1, 720}, {cellList, 1, 1440}, {cellList, 1, 0}, {plain, 1, 720}};
  // Runs the steps as one new document, with the cache or without it, and returns the rule texts
  // in order. The two results can be compared because nothing but the cache differs between the
  // runs.
  auto rules = [&](bool once) {
    ResetRecords();
    std::vector<RecordNode*> defs;
    for (const Step& s : steps) {
      defs.push_back(AddRecord(s.def.Bytes()));
      AddRecord(PabRef(s.def.id));
    }
    EXPECT_EQ(BuildPABStyleMap(Context(), Records()), NOERROR);
    ReleaseDocumentTables(Context());
    BeginParagraphPrescan(Context());
    RendererState& f = Context()->Writer.Frame;
    auto made = std::make_unique<PabDeclarationCache>();
    for (std::size_t i = 0; i < defs.size(); ++i) {
      // A step without a cell notes depth 0, which does not match a scan at depth 1, so the
      // margins of the step before it do not apply.
      f.CellDepth = steps[i].cellLeft != 0 ? steps[i].depth : 0;
      f.CellLeftMargin = steps[i].cellLeft;
      f.CellRightMargin = 5760;
      PrescanParagraphDefinition(Context(), defs[i], steps[i].depth, 0, once ? made.get() : nullptr);
    }
    std::vector<std::string> texts;
    // The texts are copied into strings, since the next run releases the tables they are read
    // from.
    for (WORD i = 0; i < f.ParagraphRuleCount; ++i) texts.push_back(f.ParagraphRuleText[i]);
    const ParagraphState& notes = Context()->Writer.Paragraph;
    // The notes are compared too: a look taken from the cache must leave the same direction and
    // image notes as one that was formatted, or later paragraphs would come out differently.
    texts.push_back(std::to_string(notes.RightToLeftSeen) + std::to_string(notes.ListImageUsed));
    return texts;
  };
  const std::vector<std::string> each = rules(false);
  // One text for each step and one for the notes: 15 steps give 16 entries. Steps that repeat an
  // id or a look still make their own rule.
  ASSERT_EQ(each.size(), std::size(steps) + 1);
  EXPECT_EQ(rules(true), each);
  Options().Texts[kTextCSSBulletGraphic] = nullptr;
}

// Only a formula that yields a non-zero number hides its paragraph. A text, a foreign formula or a
// failed evaluation shows it, so an error does not make content disappear.
TEST_F(PabCssTest, HideWhenFormulas) {
  PabDef formula{.flags = kPabHideIf};
  struct Case {
    const char* name;
    std::vector<BYTE> compiled;
    int hidden;
  } cases[] = {
      {"one hides", nntest::CompileFormula("1"), 1},
      {"zero shows", nntest::CompileFormula("0"), 0},
      {"a text shows", nntest::CompileFormula("\"yes\""), 0},
      {"a number list hides by its first value", nntest::CompileFormula("2 : 0"), 1},
      {"a foreign compiled formula shows", {'X', 'Y', 'Z', 'W', 1, 0, '1', 0}, 0},
      {"a formula that fails to evaluate shows", nntest::CompileFormula("\"a\" * 2"), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The formula record goes in front of the definition and names the paragraph it belongs to,
    // here id 1.
    Scan({formula}, {HideFormula(1, c.compiled)});
    EXPECT_EQ(IsHiddenPabId(Context(), 1), c.hidden);
    EXPECT_EQ(RuleCount(), c.hidden ? 0 : 1);
  }
  // The formula of paragraph 7 serves paragraph 1 through a reference.
  Scan({formula}, {HideFormula(7, nntest::CompileFormula("1")), FormulaRef(7, 1)});
  EXPECT_EQ(IsHiddenPabId(Context(), 1), 1);
  // Without a formula record the paragraph shows.
  Scan({formula});
  EXPECT_EQ(IsHiddenPabId(Context(), 1), 0);
}

// The document pre-scan looks for formula references once per walk: a
// reference that stands after the first hide-when paragraph still lends
// its formula to a later one, and lists without references judge each
// paragraph by its own formula.
TEST_F(PabCssTest, DocumentPrescanFindsFormulaReferencesAnywhere) {
  const std::vector<BYTE> yes = nntest::CompileFormula("1");
  const std::vector<BYTE> no = nntest::CompileFormula("0");
  const PabDef first{.id = 1, .flags = kPabHideIf};
  const PabDef second{.id = 2, .left = 2880, .flags = kPabHideIf};  // a look of its own
  struct Case {
    const char* name;
    std::vector<std::vector<BYTE>> beforeFirst, beforeSecond;
    int firstHidden, secondHidden;
  } cases[] = {
      {"own formulas, no references", {HideFormula(1, yes), HideFormula(2, no)}, {}, 1, 0},
      {"a reference between the paragraphs", {HideFormula(7, yes)},
       {TextRun("more"), TextRun("text"), TextRun("here"), FormulaRef(7, 2)}, 0, 1},
      {"no formulas at all", {}, {}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetRecords();
    for (const auto& r : c.beforeFirst) AddRecord(r);
    // The extra records of the second paragraph go in after the text of the first. The reference
    // is therefore met only after a hide-when paragraph has already been judged, which is the case
    // this test is about.
    for (const PabDef* d : {&first, &second}) {
      if (d == &second) {
        for (const auto& r : c.beforeSecond) AddRecord(r);
      }
      AddRecord(d->Bytes());
      AddRecord(PabRef(d->id));
      AddRecord(TextRun("text"));
    }
    ASSERT_EQ(BuildPABStyleMap(Context(), Records()), NOERROR);
    ReleaseDocumentTables(Context());
    Context()->Writer.CurrentRecord = Records()->FirstNode;
    // Here the writer makes the walk itself, from the current record, instead of the loop in Scan.
    // In the second case paragraph 1 has no formula and shows, while paragraph 2 borrows that of
    // paragraph 7, which yields 1, and is hidden.
    WriteDocumentFrame(Context());
    EXPECT_EQ(IsHiddenPabId(Context(), 1), c.firstHidden);
    EXPECT_EQ(IsHiddenPabId(Context(), 2), c.secondHidden);
    ReleaseDocumentTables(Context());
  }
}

TEST_F(PabCssTest, EvaluationWrapperStatuses) {
  // Starts at a value the call does not give as a result, so the check for 0 below proves that the
  // result is written even when the formula is refused.
  int hide = -1;
  std::vector<BYTE> foreign = {'X', 'Y', 'Z', 'W', 1, 0, '1', 0};
  EXPECT_EQ(EvaluateHideFormula(Session(), foreign.data(), static_cast<DWORD>(foreign.size()), NULLHANDLE, &hide),
            nnstatus::kFormulaForeign);
  EXPECT_EQ(hide, 0);
  std::vector<BYTE> one = nntest::CompileFormula("1");
  EXPECT_EQ(EvaluateHideFormula(Session(), one.data(), static_cast<DWORD>(one.size()), NULLHANDLE, &hide), NOERROR);
  EXPECT_EQ(hide, 1);
  std::vector<BYTE> wrongType = nntest::CompileFormula("\"a\" * 2");
  // The call before left hide at 1, so the 0 expected next shows that a failed evaluation resets
  // the result. A caller that ignored the status would still show the paragraph.
  EXPECT_NE(EvaluateHideFormula(Session(), wrongType.data(), static_cast<DWORD>(wrongType.size()), NULLHANDLE, &hide),
            NOERROR);
  EXPECT_EQ(hide, 0);
  // No formula at all is not an error: the status is NOERROR and the paragraph shows.
  EXPECT_EQ(EvaluateHideFormula(Session(), nullptr, 0, NULLHANDLE, &hide), NOERROR);
  EXPECT_EQ(hide, 0);
}

// Adds a helper for the indentation of a list, which depends on the lists around it and not just
// on its own definition. The definitions are given from the outside in, and the last one is
// measured.
class ListIndentTest : public PabCssTest {
 protected:
  // Definitions with references in order; the indentation of the last.
  std::string Indent(std::initializer_list<PabDef> defs, const char* tag = "", const char* declarations = nullptr,
                     STATUS expected = NOERROR) {
    ResetRecords();
    RecordNode* last = nullptr;
    for (const PabDef& d : defs) {
      AddRecord(d.Bytes());
      // Keeps the reference and not the text after it, because the indentation is asked for at the
      // paragraph reference.
      last = AddRecord(PabRef(d.id));
      AddRecord(TextRun("item"));
    }
    CssText text;
    // The buffer already holds the opening of the tag when the call is made. The call adds to it
    // and may change it, as the case of the unchecked boxes shows.
    text.Add(tag);
    EXPECT_EQ(WriteListIndentCss(Context(), last, declarations, &text), expected);
    return text.Text();
  }
};

TEST_F(ListIndentTest, PaddingAndMarginFromTheNesting) {
  PabDef top2160{.id = 1, .left = 2160, .first = 2160, .flags = kPabBullet};
  PabDef top1440{.id = 1, .flags = kPabBullet};
  // The left margin of 2160 lies 720 twips, 0.50in, beyond the default 1440, and padding and
  // margin share it: 0.25in and 0.25in. At 1440 nothing is left to share, and both are zero.
  EXPECT_EQ(Indent({top2160}), " style=\"padding-left: 0.25in; margin-left: 0.25in; \"");
  EXPECT_EQ(Indent({top1440}), " style=\"padding-left: 0.00in; margin-left: 0.00in; \"");
  PabDef inner{.id = 2, .left = 2340, .first = 2340, .flags = kPabBullet};
  // The inner list is measured from the outer one: 2340 - 1440 = 900 twips, or 0.625in, made up of
  // a margin of 0.50in and a padding of 0.125in, written as 0.13. For Outlook the margin is left
  // out and the padding stays.
  EXPECT_EQ(Indent({top1440, inner}), " style=\"padding-left: 0.13in; margin-left: 0.50in; \"");
  Options().SupportOutlook = true;
  EXPECT_EQ(Indent({top1440, inner}), " style=\"padding-left: 0.13in; \"");
  Options().SupportOutlook = false;
  // Declarations that carry both properties need nothing.
  EXPECT_EQ(Indent({top2160}, "", "padding-left: 1in; margin-left: 2in;"), "");
  // The bare opening of an unchecked-box list gets its type.
  PabDef unchecked{.id = 1, .left = 2160, .first = 2160, .flags = kPabBullet, .flags2 = 0x2000};
  // The style attribute was already open in the text passed in, so the call adds no closing quote;
  // whoever opened the attribute has to close it.
  EXPECT_EQ(Indent({unchecked}, "<ul style=\""),
            "<ul type=\"circle\" style=\"padding-left: 0.25in; margin-left: 0.25in; ");
  // Not a list.
  EXPECT_EQ(Indent({PabDef{}}, "", nullptr, nnstatus::kMissingArgument), "");
}

// Margins are stored as top, left, bottom, right, while CSS wants top, right, bottom, left: {1, 2,
// 3, 4} becomes 1px 4px 3px 2px. A side of width 0 gets the style none. Where CSS3 is off, a
// shadow is imitated with a grey border that is wider on the right and at the bottom, 6px against
// 2px.
TEST_F(PabCssTest, BorderDeclarations) {
  struct Case {
    const char* name;
    Border border;
    WORD css3;
    const char* expected;
  } cases[] = {
      {"solid, equal widths", {}, kCss3All, " border-style:solid;border-width: 2px 2px 2px 2px;"},
      {"solid, no CSS3", {}, 0, " border-style:solid;border-width:2px;"},
      {"coloured, sides apart", {.style = 7, .widths = {1, 0, 1, 0}, .colourFlags = 1, .rgb = {255, 0, 16}}, kCss3All,
       " border-style:dotted none dotted none;border-color:rgb(255,0,16);border-width: 1px 0px 1px 0px;"},
      {"shadow with CSS3", {.flags = 1}, kCss3All,
       " border-style:inset;box-shadow: 6px 6px 4px #888888;border-width: 2px 2px 2px 2px;"},
      {"shadow without CSS3", {.flags = 1}, 0,
       " border-style:inset;border-color:rgb(211,211,211);border-width: 2px 6px 6px 2px;"},
      {"margins and padding", {.padding = {3, 3, 3, 3}, .margins = {1, 2, 3, 4}}, 0,
       " border-style:solid;border-width:2px;margin: 1px 4px 3px 2px;padding:3px;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetRecords();
    RecordNode* node = AddRecord(c.border.Bytes());
    Options().Css3Mask = c.css3;
    CssText out;
    EXPECT_EQ(BorderInfoToCss(node, Context(), &out), NOERROR);
    EXPECT_STREQ(out.Text(), c.expected);
  }
  CssText none;
  // Without a border record the output is a single space and no declarations.
  BorderInfoToCss(nullptr, Context(), &none);
  EXPECT_STREQ(none.Text(), " ");
}

// A cell is plain when the first paragraph definition in it asks for nothing that needs a wrapper
// of its own. Settings that are present but have little or no effect, such as an offset of 20
// twips or a left percent of 0, still count as plain.
TEST_F(PabCssTest, PlainCellParagraphs) {
  struct Case {
    const char* name;
    PabDef def;
    int plain;
  } cases[] = {
      {"centred", {.align = 3}, 0},
      {"small left offset", {.length = 84, .flags2 = kPab2LeftMarginOffset, .ext = {20}}, 1},
      {"default margins", {.flags2 = 0x0500}, 1},
      {"zero left percent", {.length = 84, .flags2 = kPab2LeftMarginPercent}, 1},
      {"indented", {.left = 2880}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetRecords();
    RecordNode* cell = AddRecord(Cell(0, 2880));
    AddRecord(c.def.Bytes());
    EXPECT_EQ(IsPlainCellParagraph(Context(), cell), c.plain);
  }
  ResetRecords();
  RecordNode* lone = AddRecord(Cell(0, 2880));
  // A cell with no definition after it is plain; a null record is not.
  EXPECT_EQ(IsPlainCellParagraph(Context(), lone), 1);
  EXPECT_EQ(IsPlainCellParagraph(Context(), nullptr), 0);
}

TEST_F(PabCssTest, UnwindTagStackStopsAtItsNode) {
  PushCloseTag(Context(), "</div>");
  // The mark names the top of the stack at this moment, the div. Tags pushed later are closed by
  // the unwinding, and the marked one stays open.
  const OpenTagMark stop = MarkOpenTags(Context(), kMainStack);
  PushCloseTag(Context(), "</ul>");
  PushCloseTag(Context(), "</li>");
  char text[32] = {};
  UnwindTagStack(Context(), kMainStack, stop, text, sizeof text);
  EXPECT_STREQ(text, "</li></ul>");
  EXPECT_EQ(Context()->Writer.MainStack, stop.Node);
  // An empty mark matches no node, so the whole stack is closed. The text is added to what the
  // buffer holds: the li and ul closed before are still there, with the div after them.
  UnwindTagStack(Context(), kMainStack, OpenTagMark{}, text, sizeof text);
  EXPECT_STREQ(text, "</li></ul></div>");
  EXPECT_EQ(Context()->Writer.MainStack, nullptr);

  // The marked node popped, its memory taken by a later push: not the
  // marked node, so everything is unwound.
  PushCloseTag(Context(), "</table>");
  PushCloseTag(Context(), "</div>");
  const OpenTagMark gone = MarkOpenTags(Context(), kMainStack);
  CloseTagsThrough(Context(), kMainStack, "</div>", 0, 1, 0, 0, 0);
  PushCloseTag(Context(), "</p>");
  // The test needs the new node to take the address of the popped one; otherwise it would prove
  // nothing. Since the addresses are equal, a comparison of pointers alone would stop at once and
  // leave the p and the table open.
  ASSERT_EQ(Context()->Writer.MainStack, gone.Node);
  // Unwinding appends, so the buffer is emptied first to keep the earlier closing tags out of the
  // comparison.
  text[0] = '\0';
  UnwindTagStack(Context(), kMainStack, gone, text, sizeof text);
  EXPECT_STREQ(text, "</p></table>");
  EXPECT_EQ(Context()->Writer.MainStack, nullptr);
}

} // namespace
