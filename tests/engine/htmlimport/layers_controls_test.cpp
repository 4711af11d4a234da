// Layer option text from HTML and edit controls from input and textarea.
#include "htmlimport/layers_controls.h"

#include "import_test_doc.h"
#include "import_writer_fixture.h"
#include "engine/writer/page_checks.h"
#include "support/checkers.h"
#include "support/page_harness.h"
#include "nnotes/status.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>

namespace {

using nntest::ImportDoc;

// Runs small HTML documents through three conversions: option text from an element's CSS, class
// and id, edit controls from input and textarea, and layers from positioned elements. Tests look
// up the element with id x, convert it and read the resulting text or records. FormControlTest
// supplies the record helpers, and ConvertLayerTest builds on them but starts an import pass
// before converting. The last test puts a control and a layer into one import, replays the queue
// and has the rendered pages checked by outside validators.
WORD Word(const BYTE* p) { return static_cast<WORD>(p[0] | p[1] << 8); }

// The buffer is filled with '#' so that a missing terminator would show up in the result. A small
// size tests the limit: with 40, the position and top pairs take 31 characters, and the 16 of the
// id pair no longer fit.
std::string LayerOptions(const char* html, std::size_t size = 2048) {
  ImportDoc doc(html);
  std::string buffer(size, '#');
  BuildLayerOptions(&doc.context, doc.Id("x"), buffer.data(), size);
  return buffer.c_str();
}

TEST(BuildLayerOptions, PairsInOrder) {
  // The pairs come in an order of their own: left precedes top although the style names top first,
  // and class and id follow the CSS.
  EXPECT_EQ(LayerOptions("<div id=x style=\"top:20px;left:10px\" class=box>a</div>"),
            "left='10px' top='20px' LayerHTMLClass='box' LayerHTMLID='x' ");
  // The delimiter depends on the value: single quotes normally, double quotes if it contains a
  // single one, and tildes if it contains both.
  EXPECT_EQ(LayerOptions("<div id=x class=\"a'b&quot;c|d\">a</div>"),
            "LayerHTMLClass=~a'b\"c|d~ LayerHTMLID='x' ");
  EXPECT_EQ(LayerOptions("<div id=x class=\"a'b\">a</div>"), "LayerHTMLClass=\"a'b\" LayerHTMLID='x' ");
  // With this class the CSS pair is dropped, and just the class and id remain.
  EXPECT_EQ(LayerOptions("<div id=x class=sctnc1 style=\"top:1px\">a</div>"),
            "LayerHTMLClass='sctnc1' LayerHTMLID='x' ");
  // A pair that does not fit is left out whole.
  EXPECT_EQ(LayerOptions("<div id=x style=\"top:20px;position:absolute\">a</div>", 40), "position='absolute' top='20px' ");
}

class FormControlTest : public nntest::ImportWriterTest {
 protected:
  STATUS Convert(ImportDoc& doc) {
    if (Output() != nullptr) NewOutput();
    return ConvertFormControl(Pass(), &doc.context, doc.Id("x"));
  }
  RecordNode* First(WORD signature) {
    // Having no output counts as having no such record, so a test can ask for a control that was
    // not made.
    if (Output() == nullptr) return nullptr;
    for (RecordNode* n : OutNodes()) {
      if (n->Signature == signature) return n;
    }
    return nullptr;
  }
  // Skips the 8-byte record header and takes the length from the record, so that NUL characters
  // inside the text survive. The marker tells a missing text record from an empty one.
  std::string Text() {
    RecordNode* n = First(0xFF85);
    return n == nullptr ? "<none>" : std::string(reinterpret_cast<const char*>(n->Data + 8), n->Length - 8);
  }
};

TEST_F(FormControlTest, PasswordInput) {
  ImportDoc doc("<input id=x type=PASSWORD value=x>");
  ASSERT_EQ(Convert(doc), NOERROR);
  EXPECT_EQ(Signatures(), "DD FFAD FF85 FFEA FFF7 AE DE");
  EXPECT_EQ(Word(First(0xFFF7)->Data + 4), 4);
  EXPECT_EQ(Text(), "x");
  RecordNode* control = First(0xFFEA);
  // Without CSS sizes the control gets default measures in twips, 1440 to the inch.
  EXPECT_EQ(Word(control->Data + 12), 1440);  // one inch
  EXPECT_EQ(Word(control->Data + 14), 360);   // a quarter inch
  EXPECT_EQ(control->Data[40], 255);
}

TEST_F(FormControlTest, TextareaOfTwoLines) {
  ImportDoc doc("<textarea id=x style=\"width:200%;height:50%;background-color:red\">one\ntwo</textarea>");
  ASSERT_EQ(Convert(doc), NOERROR);
  // The line break is stored as a NUL. The explicit length 7 is needed because the literal would
  // otherwise end after "one".
  EXPECT_EQ(Text(), std::string("one\0two", 7));
  // The text between the tags already went into the control, so the caller is told to pass over
  // the child nodes instead of importing them again.
  EXPECT_EQ(doc.context.skipChildren, 1u);
  RecordNode* control = First(0xFFEA);
  // The low bit marks width and height as percentages rather than twips; the 200% asked for is cut
  // to 100.
  EXPECT_EQ(Word(control->Data + 8) & 1, 1);
  EXPECT_EQ(Word(control->Data + 12), 100);
  EXPECT_EQ(Word(control->Data + 14), 50);
  EXPECT_EQ(Word(control->Data + 38), 1);
  EXPECT_EQ(control->Data[40], 255);
  EXPECT_EQ(control->Data[41], 0);
  EXPECT_EQ(Word(First(0xFFF7)->Data + 4), 1);
}

TEST_F(FormControlTest, ValuesAndOtherElements) {
  ImportDoc none("<input id=x>");
  ASSERT_EQ(Convert(none), NOERROR);
  // An input without a value still gets a text record, with nothing after its header.
  EXPECT_EQ(Text(), "");
  const std::string html = "<input id=x value=\"" + std::string(5000, 'v') + "\">";
  ImportDoc longValue(html.c_str());
  ASSERT_EQ(Convert(longValue), NOERROR);
  // Longer values are cut at 4095 characters, with no error reported.
  EXPECT_EQ(Text(), std::string(4095, 'v'));
  ImportDoc other("<p id=x>a</p>");
  // An element that is neither input nor textarea is not an error; it simply yields no control
  // record.
  EXPECT_EQ(Convert(other), NOERROR);
  EXPECT_EQ(First(0xFFEA), nullptr);
}

class ConvertLayerTest : public FormControlTest {
 protected:
  STATUS Layer(ImportDoc& doc) {
    if (Output() != nullptr) NewOutput();
    StartImportPass();
    return ConvertLayer(Pass(), &doc.context, doc.Id("x"));
  }
};

TEST_F(ConvertLayerTest, PositionAndParagraphFromTheElementsCss) {
  ImportDoc doc(
      "<div id=x class=box style=\"position:absolute;z-index:-3;top:81px;left:95px;width:295px;height:161px;"
      "margin-top:0.3in;text-align:center;margin-left:0.5in\">a</div>");
  ASSERT_EQ(Layer(doc), NOERROR);
  EXPECT_EQ(Signatures(), "DD 6C FF7A 6B 6A 81 FF82 83 FF85 DE");
  RecordNode* position = First(107);
  EXPECT_EQ(position->Data[2], 1);  // absolute
  EXPECT_EQ(static_cast<std::int32_t>(Word(position->Data + 4) | Word(position->Data + 6) << 16), -3);
  const auto* definition = reinterpret_cast<const CDPABDEFEXT*>(First(0xFF82)->Data);
  EXPECT_EQ(definition->PABID, 2);
  EXPECT_EQ(definition->JustifyMode, 3) << "center";
  // The 0.3in top margin ends up as a spacing step, not as a measure.
  EXPECT_EQ(definition->ParagraphSpacingBefore, 2) << "double";
  // The CSS margin is added to the standard left margin of 1440 twips: 0.5in is 720, giving 2160.
  EXPECT_EQ(definition->LeftMargin, 1440 + 720);
  EXPECT_EQ(doc.context.conversionStatus, NOERROR);
}

TEST_F(ConvertLayerTest, ElementWithoutCssStillMakesALayer) {
  ImportDoc doc("<span id=x>a</span>");
  ASSERT_EQ(Layer(doc), NOERROR);
  // No identity keys but the id: the id pair alone names the layer.
  EXPECT_EQ(Signatures(), "DD 6C FF7A 6B 6A 81 FF82 83 FF85 DE");
  EXPECT_EQ(Word(First(107)->Data + 4), 0);
  // A null element is refused with a status of its own, unlike an element that merely lacks CSS.
  ImportDoc missing("<p>a</p>");
  EXPECT_EQ(ConvertLayer(Pass(), &missing.context, nullptr), nnstatus::kMissingArgument);
}

TEST_F(ConvertLayerTest, ControlAndLayerReplayedRenderAsInputAndPositionedDiv) {
  if (!HaveRtdump()) GTEST_SKIP() << "NN_BUILD_DIR not set: run through ctest";
  ImportDoc doc(
      "<input id=c value=typed style=\"width:3.5in;height:2in;background-color:white\">"
      "<div id=x style=\"position:absolute;z-index:1;top:81px;left:95px;width:295px;height:161px\">a</div>");
  StartImportPass();
  // The document is the active import only while its two elements are converted, and the queue
  // they filled is replayed after that is cleared.
  SetActiveImport(Pass(), &doc.context);
  EXPECT_EQ(ConvertFormControl(Pass(), &doc.context, doc.Id("c")), NOERROR);
  EXPECT_EQ(ConvertLayer(Pass(), &doc.context, doc.Id("x")), NOERROR);
  SetActiveImport(Pass(), nullptr);
  ReplayQueue(doc.context.queue);
  nntest::ProgramResult check = Rtdump({"--check"});
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  nntest::ProgramResult html = Rtdump({"--html"});
  nntest::ProgramResult xhtml = Rtdump({"--xhtml"});
  ASSERT_EQ(html.status, 0) << html.err;
  ASSERT_EQ(xhtml.status, 0) << xhtml.err;
  for (const std::string& page : {html.out, xhtml.out}) {
    const std::size_t input = page.find("<input");
    ASSERT_NE(input, std::string::npos) << page;
    // Cuts out the input tag alone, so that the value and style below must belong to it and not to
    // something later on the page.
    const std::string control = page.substr(input, page.find('>', input) - input);
    EXPECT_NE(control.find("value=\"typed\""), std::string::npos) << control;
    EXPECT_NE(control.find("background-color:rgb(255,255,255);width:3.50in;height:2.00in;"), std::string::npos)
        << control;
    const std::size_t div = page.find("<div id=\"x\"");
    ASSERT_NE(div, std::string::npos) << page;
    EXPECT_NE(page.find("position: absolute; top: 81px; left: 95px; z-index: 1; width: 295px; height: 161px;", div),
              std::string::npos)
        << page;
  }
  if (nntest::HaveXmllint()) {
    const std::string path = DataFile("layer.xhtml");
    // The temporary stream closes at the end of the statement, so the whole page is on disk before
    // the checker opens it.
    std::ofstream(path, std::ios::binary) << nntest::XhtmlPage(xhtml.out);
    nntest::ProgramResult checked =
        nntest::RunProgram({"xmllint", "--noout", "--nonet", "--loaddtd", "--valid", path}, DataDir());
    // The verdict comes from the validity messages picked out of the error output, not from the
    // exit status.
    EXPECT_EQ(nntest::ValidityErrors(checked.err), "") << checked.err;
  } else {
    nntest::SkipForMissingChecker("xmllint");
  }
  const std::string jar = nntest::VnuJar();
  // The empty jar path is tested first, so java is not started needlessly. Skipping here leaves
  // the checks above in force.
  if (jar.empty() || nntest::RunProgram({"java", "-version"}, DataDir()).status != 0) {
    GTEST_SKIP() << "the HTML checker (vnu) or java is not installed";
  }
  const std::string path = DataFile("layer.html");
  std::ofstream(path, std::ios::binary) << nntest::HtmlPage(html.out);
  nntest::ProgramResult r = nntest::RunProgram({"java", "-jar", jar, "--errors-only", path}, DataDir());
  EXPECT_EQ(r.status, 0) << r.out << r.err;
}

}  // namespace
