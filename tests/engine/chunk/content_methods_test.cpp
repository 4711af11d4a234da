// AppendText and AppendNewLines at a chunk's target (after it, or before it
// with PositionFlag 0), and the chunk's ComplexText property.
#include "removal_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace nntest {
namespace {

constexpr DWORD kPlain = 0x0A000001;  // face 1, 10 pt
constexpr DWORD kBold = 0x0A000101;
constexpr DWORD kFace4 = 0x0A000004;
constexpr DWORD kLarge = 0x0E000001;  // 14 pt

class ContentTest : public RewritingPassTest {
 protected:
  // The stored records: signatures in hex, text records as 'text' (a line
  // break shown as '~'), with @font when the font is not the plain one.
  std::string Records() {
    std::string out;
    for (RecordNode* n : StoredNodes()) {
      if (!out.empty()) out += ' ';
      if (n->Signature != 0xFF85) {
        char sig[8];
        std::snprintf(sig, sizeof sig, "%X", n->Signature);
        out += sig;
        continue;
      }
      std::string text(reinterpret_cast<const char*>(n->Data) + 8, n->Length - 8);
      for (char& c : text) c = c == '\0' ? '~' : c;
      out += "'" + text + "'";
      DWORD font = 0;
      std::memcpy(&font, n->Data + 4, 4);
      if (font != kPlain) {
        char f[16];
        std::snprintf(f, sizeof f, "@%08X", font);
        out += f;
      }
    }
    return out;
  }
  std::unique_ptr<NurvoRTChunk> Chunk(const char* definition) {
    return std::unique_ptr<NurvoRTChunk>(Item()->DefineChunk(definition));
  }
};

// A plain paragraph definition: one-inch margins, no list.
CdBuilder& PlainPabDef(CdBuilder& b, WORD flags = 0) {
  return b.PabDef(1, {{"LeftMargin", 1440}, {"FirstLineLeftMargin", 1440}, {"Flags", flags}});
}

CdBuilder Paragraph(const char* text, DWORD font = kPlain) {
  CdBuilder b;
  PlainPabDef(b).PabRef(1).Text(font, text);
  return b;
}

// A paragraph, a one-cell table and a paragraph after it.
CdBuilder TextAndTable() {
  CdBuilder b;
  PlainPabDef(b).PabRef(1).Text(kPlain, "before").Paragraph();
  b.TableBegin().TableCell(0, 0).PabRef(1).Text(kPlain, "cell").TableEnd();
  b.Paragraph().PabRef(1).Text(kPlain, "end");
  return b;
}

TEST_F(ContentTest, AppendTextPlacesTextAfterTheTarget) {
  Store(Paragraph("one"));
  ASSERT_EQ(Chunk("Everything")->AppendText("two", 3, nullptr), NOERROR);
  EXPECT_EQ(Records(), "FF82 83 'one' 'two'") << "after a text run the text follows it directly";
  // (A pass that ends in other records adds an empty text run, as every
  // rewriting pass does.)

  Store(TextAndTable());
  ASSERT_EQ(Chunk("Table 1")->AppendText("after", 6, nullptr), NOERROR);
  EXPECT_EQ(Records(), "FF82 83 'before' 81 A3 A4 83 'cell' A5 81 FF82 83 'after' 81 83 'end'")
      << "after a table end a paragraph and its reference come first";

  Store(TextAndTable());
  ASSERT_EQ(Chunk("Inside Table 1")->AppendText("inner", 5, nullptr), NOERROR);
  EXPECT_EQ(Records(), "FF82 83 'before' 81 A3 A4 83 'cell' 'inner' A5 81 83 'end'")
      << "inside the element, before its end";
}

TEST_F(ContentTest, InsertPositionPutsTextBeforeTheTarget) {
  Store(TextAndTable());
  auto chunk = Chunk("Table 1");
  chunk->PositionFlag = 0;
  ASSERT_EQ(chunk->AppendText("lead", 4, nullptr), NOERROR);
  // The paragraph of the table follows the text (its definition too, as the
  // walk read it); the writer puts the table into a paragraph of its own.
  EXPECT_EQ(Records(), "FF82 83 'before' 81 'lead' 81 FF82 83 81 A3 A4 83 'cell' A5 81 83 'end'")
      << "text in front of a table stands in its own paragraph";
}

TEST_F(ContentTest, AppendTextInAFontSpec) {
  Store(Paragraph("one"));
  ASSERT_EQ(Chunk("Everything")->AppendText("notice", 7, "Plain DarkRed 12pt Courier"), NOERROR);
  const std::string records = Records();
  ASSERT_EQ(records.rfind("FF82 83 'one' ", 0), 0u) << records;
  // A colour the palette holds travels in the font id; the size is 12 points.
  EXPECT_NE(records.find("'notice'@0C"), std::string::npos) << records;
  EXPECT_EQ(records.find("'notice'@0A"), std::string::npos) << records;
}

TEST_F(ContentTest, AppendNewLinesWritesRunsAndAParagraph) {
  struct Case {
    WORD count;
    int paragraph;
    const char* records;
  } cases[] = {
      {3, 1, "FF82 83 'one' '~~~' 81 83 ''"},
      {2, 0, "FF82 83 'one' '~~'"},
      {40, 0, "FF82 83 'one' '~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~' '~~~~~~~~'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    Store(Paragraph("one"));
    ASSERT_EQ(Chunk("Everything")->AppendNewLines(c.count, c.paragraph), NOERROR);
    EXPECT_EQ(Records(), c.records);
  }
}

TEST_F(ContentTest, ComplexTextProperty) {
  CdBuilder list;
  PlainPabDef(list, 0x0400).PabRef(1).Text(kPlain, "item");
  CdBuilder twoFaces = Paragraph("one");
  twoFaces.Text(kFace4, "two");
  struct {
    const char* name;
    CdBuilder item;
    double complex;
  } cases[] = {
      {"one face, 10 pt, colour 0", Paragraph("plain"), 0},
      {"bold", Paragraph("bold", kBold), 1},
      {"a second face", twoFaces, 1},
      {"14 pt", Paragraph("large", kLarge), 1},
      {"a list paragraph", list, 1},
  };
  for (const auto& c : cases) {
    Store(c.item);
    EXPECT_EQ(Chunk("Everything")->GetPropertyNumber("ComplexText"), c.complex) << c.name;
  }
  EXPECT_EQ(Chunk("Everything")->GetPropertyNumber("NoSuchProperty"), 0);
}

}  // namespace
}  // namespace nntest
