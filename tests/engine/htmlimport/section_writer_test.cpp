// The opening records of a section from a property string: their order,
// the bar's flags, border, style, font and colour, the new paragraph id,
// and the result read by rtdump and rendered by the engine's writer.
#include "engine/htmlimport/import_writer_fixture.h"

#include "htmlimport/section_writer.h"
#include "item/item_state.h"
#include "records/record_fields.h"
#include "records/signatures.h"
#include "session/session_globals.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace nntest {
namespace {

// Fixture that opens one section per call and reads back the records left on the output. Section
// puts options and title on the shared session and pass, then Find and BarFlags pick fields out of
// OutNodes. Output accumulates from call to call, so a test that opens several sections calls
// NewOutput between them or looks at the tail alone.
class SectionWriterTest : public ImportWriterTest {
 protected:
  // Writes a section with the options (null: none); its status.
  STATUS Section(const char* options, const char* title = "Budget 2026", const FONTID* font = nullptr,
                 DWORD colour = 0) {
    // The options string is lent for this one call and set back to null below, so a later call on
    // the same session does not read a string that belonged to an earlier case.
    Session()->Globals->Pass.CurrentOptions = options;
    Pass()->TextOperand = title;
    STATUS status = BeginSectionFromProperties(Pass(), font, colour);
    Session()->Globals->Pass.CurrentOptions = nullptr;
    return status;
  }
  // Gives the first match in output order, or null. Tests also use the null to prove that a record
  // was not written.
  RecordNode* Find(WORD signature) {
    for (RecordNode* n : OutNodes()) {
      if (n->Signature == signature) return n;
    }
    return nullptr;
  }
  // Needs a bar on the output, since the result of Find goes on unchecked.
  DWORD BarFlags() { return recfield::Dword(Find(cdsig::kBar), 4); }
};

TEST_F(SectionWriterTest, RecordsInOrder) {
  ASSERT_EQ(Section(nullptr), NOERROR);
  // Comparing the whole sequence as one string catches an extra, missing or moved record that the
  // field checks below would not notice.
  EXPECT_EQ(Signatures(), "81 FF82 83 FF85 DD FFAD DD FFAC D2 DE FF85 81 83");
  RecordNode* bar = Find(cdsig::kBar);
  ASSERT_NE(bar, nullptr);
  // The title starts at offset 14 and is followed by a terminating zero, hence 15 bytes more than
  // its text: 11 + 15 = 26.
  EXPECT_EQ(recfield::Word(bar, 2), std::strlen("Budget 2026") + 15);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bar->Data) + 14), "Budget 2026");
  // Without options the border type is 1, in the top four bits; 0x04000000 stands for the colour
  // word.
  EXPECT_EQ(BarFlags(), 0x14000000u);
  RecordNode* hotspot = Find(cdsig::kV4HotspotBegin);
  EXPECT_EQ(recfield::Word(hotspot, 4), 12);
  EXPECT_EQ(recfield::Dword(hotspot, 8), 8u);
  // The pass stands on a record other than text: one more empty run.
  CdBuilder b;
  b.Paragraph();
  // The record below points into this string, so it has to live until Section has returned.
  std::string paragraph = b.Record(0, CdForm::kHost);
  RecordNode current{};
  current.Signature = cdsig::kParagraph;
  current.Length = 2;
  current.Data = reinterpret_cast<BYTE*>(paragraph.data());
  Pass()->CurrentRecord = &current;
  ASSERT_EQ(Section(nullptr), NOERROR);
  // The output still holds the first section, so just the last ten characters are compared: the
  // usual ending "81 83" plus the extra FF85.
  EXPECT_EQ(Signatures().substr(Signatures().size() - 10), "81 83 FF85");
}

TEST_F(SectionWriterTest, BorderStylesAndFlags) {
  // An unknown word falls back to type 1, as with no BorderStyle at all, while an unknown or
  // overlong number after "#" gives type 7 with bit 0x0002 and no style record.
  struct Case {
    const char* options;
    DWORD type;
    DWORD bits;  // besides the type and the colour word
    long style;  // -1: no style record
  } cases[] = {
      {"BorderStyle=#8", 7, 0x0002, 1},
      {"BorderStyle=#2", 2, 0x8002, -1},
      {"BorderStyle=twoX", 5, 0, -1},
      {"BorderStyle=PostReply", 7, 0x8010, 0x13},
      {"BorderStyle=diagtab", 7, 0, 2},
      {"BorderStyle=Shadow", 0, 0, -1},
      {"BorderStyle=#12", 7, 0x0002, -1},
      {"BorderStyle=#99999999999999999999", 7, 0x0002, -1},
      {"BorderStyle=Whatever", 1, 0, -1},
      {"Expanded=yes ExpandPreview=Auto-Expand ExpandPrinting=Auto-Collapse EditorsOnly=Yes", 1, 0x0823, -1},
      {"BorderInvisible=YES TitleHiddenExpanded=yes PreviewOnly=yes ExpandReading=Auto-Collapse", 1, 0x5104, -1},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Section(c.options), NOERROR) << c.options;
    // PostReply, for example, gives 0x04000000 | 7 << 28 | 0x8010 = 0x74008010.
    EXPECT_EQ(BarFlags(), 0x04000000u | c.type << 28 | c.bits) << c.options;
    RecordNode* style = Find(cdsig::kElementDataFlags);
    if (c.style < 0) {
      EXPECT_EQ(style, nullptr) << c.options;
    } else {
      ASSERT_NE(style, nullptr) << c.options;
      // Laid out as stored items hold data flags: count, element kind,
      // a reserved double word, the flag word.
      EXPECT_EQ(style->Length, 14u);
      // The fields fill the 14 bytes without gaps: two bytes of header, then the count at 2, the
      // kind at 4, the reserved double word at 6 and the flags at 10.
      EXPECT_EQ(recfield::Word(style, 2), 1);
      EXPECT_EQ(recfield::Word(style, 4), 128);
      EXPECT_EQ(recfield::Dword(style, 6), 0u);
      EXPECT_EQ(recfield::Dword(style, 10), static_cast<DWORD>(c.style)) << c.options;
    }
    // Find returns the first match, so without a fresh output the next case would read this case's
    // bar and style record.
    NewOutput();
  }
}

TEST_F(SectionWriterTest, FontColourAndParagraphId) {
  // The item already holds definitions up to id 5: the title paragraph
  // takes 6, in its definition and in both references.
  CdBuilder existing;
  existing.PabDef(5).PabRef(5).Text(0x0A000001, "before");
  StoreItem("Body", existing);
  ASSERT_NE(Load("Body"), nullptr);
  Item()->State->PendingRecords = Load("Body");
  const FONTID title = MakeFontId(4, 1, 2, 14);
  ASSERT_EQ(Section("BorderColor=#00ff00", "T", &title, 0x0000FF), NOERROR);
  Item()->State->PendingRecords = nullptr;
  EXPECT_EQ(recfield::Word(Find(cdsig::kPabDefinition), 4), 6);
  // Counted because the loop alone would pass with no reference at all.
  int references = 0;
  for (RecordNode* n : OutNodes()) {
    if (n->Signature != cdsig::kPabReference) continue;
    EXPECT_EQ(recfield::Word(n, 2), 6);
    ++references;
  }
  EXPECT_EQ(references, 2);
  RecordNode* bar = Find(cdsig::kBar);
  EXPECT_EQ(recfield::Dword(bar, 8), title);
  RecordNode* colour = Find(cdsig::kColor);
  ASSERT_NE(colour, nullptr);
  // Byte 4 is red and byte 5 green. The title colour 0x0000FF would have put FF in byte 4, so
  // these checks show that BorderColor= wins over it.
  EXPECT_EQ(colour->Data[4], 0x00);
  EXPECT_EQ(colour->Data[5], 0xFF) << "BorderColor= green";
  EXPECT_EQ(colour->Data[6], 0x00);
  EXPECT_EQ(Item()->State->DefaultText.FontID, MakeFontId(1, 0, 0, 10)) << "reset after the bar";

  // Without BorderColor= the bar takes the title colour.
  NewOutput();
  ASSERT_EQ(Section("BorderStyle=Single", "T", &title, 0x0000FF), NOERROR);
  colour = Find(cdsig::kColor);
  ASSERT_NE(colour, nullptr);
  EXPECT_EQ(colour->Data[4], 0xFF);
  EXPECT_EQ(colour->Data[5], 0x00);
}

TEST_F(SectionWriterTest, MissingPassOrLongTitle) {
  EXPECT_EQ(BeginSectionFromProperties(nullptr, nullptr, 0), nnstatus::kMissingArgument);
  // Longer than a 16-bit record length can express (65535), so the title cannot go into the bar
  // whole. The test fixes the upper limit of the record, not the place where the title is cut.
  const std::string title(70000, 't');
  ASSERT_EQ(Section(nullptr, title.c_str()), NOERROR);
  RecordNode* bar = Find(cdsig::kBar);
  ASSERT_NE(bar, nullptr);
  EXPECT_LE(bar->Length, kMaxWriterRecord);
}

TEST_F(SectionWriterTest, RtdumpAcceptsItAndTheWriterShowsTheTitle) {
  if (!HaveRtdump()) GTEST_SKIP() << "NN_BUILD_DIR not set: run through ctest";
  // The title holds markup characters to show that they reach the page escaped.
  ASSERT_EQ(Section("BorderStyle=#8 Expanded=Yes", "Quarterly <figures> & notes"), NOERROR);
  ProgramResult check = Rtdump({"--check"});
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  ProgramResult html = Rtdump({"--html"});
  ASSERT_EQ(html.status, 0) << html.err;
  EXPECT_NE(html.out.find("Quarterly &lt;figures&gt; &amp; notes"), std::string::npos) << html.out;
}

TEST_F(SectionWriterTest, BarStylesShowInTheRendering) {
  if (!HaveRtdump()) GTEST_SKIP() << "NN_BUILD_DIR not set: run through ctest";
  struct Case {
    const char* options;
    const char* shown;  // what the page holds for the bar's style
  } cases[] = {
      {"BorderStyle=Gradient BorderColor=#ff0000", "linear-gradient(#ff0000, #ff0000, #ffffff)"},
      {"BorderStyle=TAB", "<table class='RTSection8'"},
      {"BorderStyle=DIAGTAB", "<table class='RTSection9'"},
      {"BorderStyle=PostReply", "class='sctnht'"},
      {"BorderStyle=Double", "class='RTSection3'"},
  };
  for (const Case& c : cases) {
    NewOutput();
    ASSERT_EQ(Section(c.options, "Gradient bar"), NOERROR) << c.options;
    ProgramResult html = Rtdump({"--html"});
    ASSERT_EQ(html.status, 0) << html.err;
    EXPECT_NE(html.out.find(c.shown), std::string::npos) << c.options << "\n" << html.out;
    // The title is looked for as well, so a style that renders its frame but loses the text fails.
    EXPECT_NE(html.out.find("Gradient bar"), std::string::npos) << c.options;
  }
}

}  // namespace
}  // namespace nntest
