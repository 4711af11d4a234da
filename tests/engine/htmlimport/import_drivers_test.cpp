// The import drivers: the options they read into the context, their
// statuses, the two-step text import, the item and file drivers, plain
// text files line by line, and a record appended to a list.
#include "engine/htmlimport/import_writer_fixture.h"

#include "htmlimport/import_drivers.h"
#include "nnotes/status.h"
#include "records/signatures.h"
#include "session/lmbcs_output.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace nntest {
namespace {

// Runs the import drivers on text, files, items and plain lines, then checks the returned status,
// the options left in the context and the records in the output. Most tests go through Text, which
// starts a new output and imports with the fixture's context, so that context_ can be inspected
// afterwards; Texts then condenses the output into one string. Option values start from the
// defaults at each import. A driver without input returns kUnsupported and puts the closer reason
// into secondary_, which SetUp connects to the pass.
class ImportDriversTest : public ImportWriterTest {
 protected:
  void SetUp() override {
    ImportWriterTest::SetUp();
    InitHtmlImportContext(&context_, Session());
    Pass()->NoteHandle = Note();
    Pass()->SecondaryStatus = &secondary_;
  }
  void TearDown() override {
    // Released before the base class takes down the session the context was set up with.
    ReleaseHtmlImportContext(&context_);
    ImportWriterTest::TearDown();
  }
  // The text import with the fixture's context (kept after the call).
  STATUS Text(const std::string& html, const char* options) {
    NewOutput();
    return ImportHtmlFromText(html.c_str(), 0, options, Pass(), &context_, kImportParseAndConvert);
  }
  // The texts of the output's text records, joined by "|"; a paragraph as "/".
  std::string Texts() {
    std::string out;
    for (RecordNode* n : OutNodes()) {
      if (n->Signature == cdsig::kParagraph) out += "/";
      if (n->Signature != cdsig::kText) continue;
      // The bar separates text records within a paragraph; none is needed at the start or right
      // after a paragraph's slash.
      if (!out.empty() && out.back() != '/') out += "|";
      // The characters follow 4 bytes of header and 4 of font id.
      out.append(reinterpret_cast<const char*>(n->Data) + 8, n->Length - 8);
    }
    return out;
  }

  HtmlImportContext context_;
  STATUS secondary_ = NOERROR;
};

TEST_F(ImportDriversTest, BaseAndHtmlFontSizes) {
  struct Case {
    const char* options;
    // The expected sizes fit a number cut to one byte and then held between 8 and 16, with 0 or no
    // number giving 10. So 300 becomes 44 and then 16, while 264 becomes 8.
    BYTE base;
  } cases[] = {{"", 10}, {"BasePtSize=0", 10}, {"BasePtSize=7", 8}, {"BasePtSize=17", 16},
               {"BasePtSize=300", 16}, {"BasePtSize=264", 8}, {"BasePtSize=x", 10}};
  for (const Case& c : cases) {
    ASSERT_EQ(Text("<p>x</p>", c.options), NOERROR) << c.options;
    EXPECT_EQ(context_.queue.BasePointSize, c.base) << c.options;
    // The point size is the top byte of a font id.
    EXPECT_EQ(Item()->State->DefaultText.FontID >> 24, c.base) << c.options;
  }
  // SizeN sets entry N-1. The value is cut to a byte as well, 300 - 256 = 44, but not held to 16;
  // sizes not named keep their defaults.
  ASSERT_EQ(Text("<p>x</p>", "Size3=40 Size5=300"), NOERROR);
  EXPECT_EQ(context_.htmlFontSizes[2], 40);
  EXPECT_EQ(context_.htmlFontSizes[4], 44);
  EXPECT_EQ(context_.htmlFontSizes[0], 8);
}

TEST_F(ImportDriversTest, HeadingFormatsChangeTheBoldDefaults) {
  ASSERT_EQ(Text("<h2>x</h2>", ""), NOERROR);
  // Entry 1 belongs to h2. The face is 0 here; the text records of a heading carry face 1 instead.
  EXPECT_EQ(context_.headingFont[1], MakeFontId(0, 0x01, 0, 16));
  EXPECT_EQ(context_.headingFont[5], MakeFontId(0, 0x01, 0, 7));
  // +Italic adds 0x02 to the default bold and keeps 16 points, while 14pt replaces the size and
  // keeps the bold.
  ASSERT_EQ(Text("<h2>x</h2>", "H2Fmt=+Italic H1Fmt=14pt"), NOERROR);
  EXPECT_EQ(context_.headingFont[1], MakeFontId(0, 0x01 | 0x02, 0, 16));
  EXPECT_EQ(context_.headingFont[0], MakeFontId(0, 0x01, 0, 14));
}

TEST_F(ImportDriversTest, EditorAndResourceOptions) {
  ASSERT_EQ(Text("<p>x</p>", "QuilvermarchEditor=yes"), NOERROR);
  EXPECT_EQ(context_.editorMode, 1u);
  EXPECT_EQ(context_.editorFlags & 1, 1);
  EXPECT_EQ(context_.resolveLocalResources, 1u);
  // Yes and no are read in either case. Turning doclinks off clears bit 0 of the editor flags but
  // leaves editor mode on.
  ASSERT_EQ(Text("<p>x</p>", "QuilvermarchEditor=Yes ResolveDoclinks=NO"), NOERROR);
  EXPECT_EQ(context_.editorMode, 1u);
  EXPECT_EQ(context_.editorFlags & 1, 0);
  EXPECT_EQ(context_.resolveDoclinks, 0u);
  ASSERT_EQ(Text("<p>x</p>", "DBResource=/no/such.nsf BasePathname=a\\b AutoAttachFiles=No"), NOERROR);
  // The database path is put before the default view name with a slash between them.
  EXPECT_STREQ(context_.imageView, "/no/such.nsf/$QMIV");
  EXPECT_EQ(context_.resourceDbPath, nullptr);
  EXPECT_STREQ(context_.basePathname, "a/b");
  EXPECT_EQ(context_.autoAttachFiles, 0u);
  // An import without options brings the defaults back, so nothing carries over from the call
  // before.
  ASSERT_EQ(Text("<p>x</p>", ""), NOERROR);
  EXPECT_STREQ(context_.imageView, "$QMIV");
  EXPECT_EQ(context_.autoAttachFiles, 1u);
}

TEST_F(ImportDriversTest, StatusesOfTheTextDriver) {
  EXPECT_EQ(Text("<!DOCTYPE html><html><head><title>t</title></head><body><p>a <b>b</b></p></body></html>", ""),
            NOERROR);
  EXPECT_EQ(Texts(), "a |b");
  // A tag that is never closed fails the whole import, and no partial output is left.
  EXPECT_EQ(Text("<p <b>x</b>", ""), nnstatus::kGeneralFailure);
  EXPECT_TRUE(OutNodes().empty());
  NewOutput();
  EXPECT_EQ(ImportHtmlFromText(nullptr, 0, "", Pass(), nullptr, kImportParseAndConvert), nnstatus::kUnsupported);
  EXPECT_EQ(secondary_, kImportNoInput);
  // Parsing alone needs a caller's context, since that is where the tree waits for the second
  // step.
  EXPECT_EQ(ImportHtmlFromText("<p>x</p>", 0, "", Pass(), nullptr, kImportParseOnly), nnstatus::kMissingArgument);
}

TEST_F(ImportDriversTest, ParseFirstConvertLater) {
  NewOutput();
  ASSERT_EQ(ImportHtmlFromText("<p>one</p><p>two</p>", 0, "", Pass(), &context_, kImportParseOnly), NOERROR);
  EXPECT_NE(context_.parse.root, nullptr);
  EXPECT_TRUE(OutNodes().empty());
  // The second step takes its input from the context, so the text may be null. It reads its own
  // options, here the base size, and releases the tree when done.
  ASSERT_EQ(ImportHtmlFromText(nullptr, 0, "BasePtSize=12", Pass(), &context_, kImportConvertParsed), NOERROR);
  EXPECT_EQ(Texts(), "one/two");
  EXPECT_EQ(context_.parse.root, nullptr);
  EXPECT_EQ(context_.queue.BasePointSize, 12);
}

TEST_F(ImportDriversTest, FileDriverReadsUtf8) {
  const std::string file = DataFile("letter.html");
  // The literal is split before the e, because a hex escape takes in every hex digit that follows
  // it.
  WriteTextFile(file, "<html><body><p>Gr\xC3\xBC\xC3\x9F" "e</p></body></html>");
  NewOutput();
  ASSERT_EQ(ImportHtmlFromFile(file.c_str(), "", Pass()), NOERROR);
  const std::string text = Texts();
  EXPECT_EQ(text.find("\xC3"), std::string::npos) << "LMBCS, not UTF-8";
  char expected[16] = {};
  // 7 is the byte count of the UTF-8 text: three plain letters and two characters of two bytes.
  // 171 is the context's default source charset.
  const WORD n = TranslateLmbcs(nullptr, "Gr\xC3\xBC\xC3\x9F" "e", 7, expected, sizeof expected, 171);
  EXPECT_EQ(text, std::string(expected, n));
  NewOutput();
  EXPECT_EQ(ImportHtmlFromFile(DataFile("missing.html").c_str(), "", Pass()), nnstatus::kUnsupported);
  EXPECT_EQ(secondary_, kImportNoInput);
}

TEST_F(ImportDriversTest, ItemDriverReadsTheHtmlOfRecordTexts) {
  CdBuilder b;
  b.PabDef(1, {{"LeftMargin", 1440}}).PabRef(1).Text(MakeFontId(1, 0, 0, 10), "<p>from <i>records</i></p>");
  StoreItem("Html", b);
  ItemRecords* records = Load("Html");
  ASSERT_NE(records, nullptr);
  NewOutput();
  ASSERT_EQ(ImportHtmlFromItem(records, nullptr, "", Pass()), NOERROR);
  EXPECT_EQ(Texts(), "from |records");
  std::vector<BYTE> plain(Pass()->BasePabDefinition, Pass()->BasePabDefinition + 4);
  // The base definition opens with the signature 0xFF82 and the length 84, both low byte first.
  EXPECT_EQ(plain, (std::vector<BYTE>{0x82, 0xFF, 84, 0}));
  NewOutput();
  EXPECT_EQ(ImportHtmlFromItem(nullptr, nullptr, "", Pass()), nnstatus::kUnsupported);
  EXPECT_EQ(secondary_, kImportNoInput);
}

TEST_F(ImportDriversTest, TextFilesLineByLine) {
  struct Case {
    const char* name;
    std::string content;
    const char* texts;
  } cases[] = {
      {"empty", "", ""},
      {"no end", "one\ntwo", "one/two"},
      {"end", "one\r\ntwo\n", "one/two/"},
      {"lone CR", "one\rtwo", "one/two"},
      {"blank line", "a\n\nb", "a//b"},
  };
  for (const Case& c : cases) {
    const std::string file = DataFile("lines.txt");
    WriteTextFile(file, c.content);
    NewOutput();
    ASSERT_EQ(ImportHtmlFileLines(file.c_str(), 132, Pass()), NOERROR) << c.name;
    EXPECT_EQ(Texts(), c.texts) << c.name;
  }
  const std::string file = DataFile("long.txt");
  WriteTextFile(file, std::string(300, 'x'));
  NewOutput();
  ASSERT_EQ(ImportHtmlFileLines(file.c_str(), 132, Pass()), NOERROR);
  // A limit of 132 gives pieces of at most 131 characters: 131 + 131 + 38 = 300.
  EXPECT_EQ(Texts(), std::string(131, 'x') + "/" + std::string(131, 'x') + "/" + std::string(38, 'x'));
  NewOutput();
  EXPECT_EQ(ImportHtmlFileLines(DataFile("none.txt").c_str(), 132, Pass()), nnstatus::kUnsupported);
  EXPECT_EQ(secondary_, kImportNoInput);
}

TEST_F(ImportDriversTest, ARecordAppendedToAListKeepsItsOddLength) {
  ItemRecords list{};
  const BYTE first[4] = {0x83, 4, 1, 0};
  // Signature 0xFF85, length 9, four bytes of font id and a single character.
  const BYTE odd[9] = {0x85, 0xFF, 9, 0, 1, 0, 0, 10, 'x'};
  ASSERT_EQ(AppendRecordToList(Session(), first, 0x83, sizeof first, &list), NOERROR);
  ASSERT_EQ(AppendRecordToList(Session(), odd, 0xFF85, sizeof odd, &list), NOERROR);
  ASSERT_NE(list.FirstNode, nullptr);
  RecordNode* second = list.FirstNode->Next;
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(list.LastNode, second);
  EXPECT_EQ(second->Length, 9u);
  EXPECT_EQ(second->Data[8], 'x');
  // The byte past the record's length is a zero pad; it can be read but isn't counted in Length.
  EXPECT_EQ(second->Data[9], 0);
  // This list belongs to no item, so the fixture's teardown wouldn't free it.
  FreeItemRecords(Session(), &list);
}

}  // namespace
}  // namespace nntest

namespace nntest {
namespace {

TEST_F(ImportDriversTest, HeadingTextTakesTheHeadingFont) {
  struct Case {
    const char* html;
    const char* options;
    FONTID font;
  } cases[] = {
      {"<h2>x</h2>", "", MakeFontId(1, 0x01, 0, 16)},
      {"<h2>x</h2>", "H2Fmt=+Italic", MakeFontId(1, 0x03, 0, 16)},
      {"<h1>x</h1>", "H1Fmt=14pt", MakeFontId(1, 0x01, 0, 14)},
      {"<h1>x</h1>", "H1Fmt=0pt", MakeFontId(1, 0x01, 0, 20)},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Text(c.html, c.options), NOERROR) << c.options;
    FONTID font = 0;
    for (RecordNode* n : OutNodes()) {
      // Records without characters are skipped, and the last text record decides. The id is copied
      // out because the record's bytes needn't be aligned for it.
      if (n->Signature == cdsig::kText && n->Length > 8) std::memcpy(&font, n->Data + 4, 4);
    }
    EXPECT_EQ(font, c.font) << c.html << " " << c.options << std::hex << " 0x" << font;
  }
}

}  // namespace
}  // namespace nntest
