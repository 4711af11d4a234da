// The HTML identity record and the border record from property strings:
// which keys make a record, how texts and lengths land, border lengths in
// their units with the bad ones held to a word, a new border equal to a
// stored one, and a file image's border options.
#include "compose/border_info.h"
#include "compose/identity_record.h"
#include "compose/image_records.h"

#include "records/record_fields.h"
#include "support/cd_corpus.h"
#include "support/cd_kit.h"
#include "writer_fixture.h"

#include "nnotes/status.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace nntest {
namespace {

std::string Texts(const std::vector<BYTE>& r) {
  return std::string(reinterpret_cast<const char*>(r.data()) + kIdNameFixedSize, r.size() - kIdNameFixedSize);
}
WORD At(const std::vector<BYTE>& r, std::size_t offset) { return Word(r.data() + offset); }

TEST(IdentityRecord, WhichOptionsSaySomething) {
  const struct {
    const char* prefix;
    const char* options;
    bool says;
    std::size_t length;
  } cases[] = {
      {"Hotspot", "Style=highlight", false, 26},
      {"Hotspot", "HotspotHTMLID=", false, 26},
      {"Layer", "LayerHTMLClass=x", true, 27},
      {"", "HotspotHTMLID=x", false, 26},   // HTMLID= not at a key boundary
      {"", "HTMLID=x", true, 27},
      {"Hotspot", "hotspothtmlid='a b'", true, 29},
  };
  for (const auto& c : cases) {
    std::vector<BYTE> r = NewIdNameRecord();
    EXPECT_EQ(BuildIdNameRecord(&r, c.prefix, c.options, nullptr), c.says) << c.options;
    EXPECT_EQ(r.size(), c.length) << c.options;
    EXPECT_EQ(At(r, 2), c.length) << c.options;
  }
}

TEST(IdentityRecord, FieldsInOrderWithNameAndExtraText) {
  std::vector<BYTE> r = NewIdNameRecord();
  ASSERT_TRUE(BuildIdNameRecord(&r, "Hotspot",
                                "HotspotName=n2 HotspotHTMLTitle=t HotspotHTMLName=nm HotspotHTMLID=i "
                                "HotspotHTMLClass=cc HotspotHTMLStyle='color: red'",
                                "abc"));
  EXPECT_EQ(Texts(r), "icccolor: redt abcnm");
  const WORD lengths[] = {1, 2, 10, 1, 4, 2};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(At(r, 4 + 2 * i), lengths[i]) << i;
  EXPECT_EQ(At(r, 2), 26 + 20);

  // HotspotName= alone fills the name.
  r = NewIdNameRecord();
  ASSERT_TRUE(BuildIdNameRecord(&r, "Hotspot", "HotspotName=n2", nullptr));
  EXPECT_EQ(Texts(r), "n2");
  EXPECT_EQ(At(r, 14), 2);
}

TEST(IdentityRecord, ChangingAnExistingRecordKeepsTheOtherTexts) {
  std::vector<BYTE> r = NewIdNameRecord();
  ASSERT_TRUE(BuildIdNameRecord(&r, "Layer", "LayerHTMLID=one LayerHTMLClass=two LayerHTMLName=six", nullptr));
  // Emptying a field that held text says something; the texts after it move.
  EXPECT_TRUE(BuildIdNameRecord(&r, "Layer", "LayerHTMLID= LayerHTMLTitle=tt", nullptr));
  EXPECT_EQ(Texts(r), "twottsix");
  EXPECT_EQ(At(r, 4), 0);
  EXPECT_EQ(At(r, 2), 26 + 8);
  // Lengths that pass the record's size read as a zeroed record.
  r = NewIdNameRecord();
  r[4] = 200;
  EXPECT_FALSE(BuildIdNameRecord(&r, "Layer", "", nullptr));
  EXPECT_EQ(r.size(), 26u);
  EXPECT_EQ(At(r, 4), 0);
}

class IdentityWriteTest : public WriterTest {};

TEST_F(IdentityWriteTest, OddRecordsArePaddedAndOverlongOnesRefused) {
  EXPECT_EQ(WriteIdNameRecord("Hotspot", "HotspotHTMLID=", nullptr, Writer()), NOERROR);
  EXPECT_EQ(Signatures(), "");
  ASSERT_EQ(WriteIdNameRecord("Layer", "LayerHTMLClass=x", nullptr, Writer()), NOERROR);
  ASSERT_EQ(OutNodes().size(), 1u);
  RecordNode* n = OutNodes()[0];
  EXPECT_EQ(n->Signature, 0xFF7A);
  EXPECT_EQ(Word(n->Data + 2), 28);
  EXPECT_EQ(n->Length, 28u);
  EXPECT_EQ(n->Data[26], 'x');
  EXPECT_EQ(n->Data[27], 0);

  // Six values of 4095 bytes fit; an extra text that takes the record past
  // what the writer holds is refused before anything is written.
  std::string six;
  for (const char* key : {"HTMLID=", "HTMLClass=", "HTMLStyle=", "HTMLTitle=", "HTMLOther=", "HTMLName="})
    six += std::string(" Hotspot") + key + std::string(4095, 'v');
  EXPECT_EQ(WriteIdNameRecord("Hotspot", six.c_str(), nullptr, Writer()), NOERROR);
  ASSERT_EQ(OutNodes().size(), 2u);
  EXPECT_EQ(Word(OutNodes()[1]->Data + 2), 26 + 6 * 4095);
  const std::string extra(41000, 'e');
  EXPECT_EQ(WriteIdNameRecord("Hotspot", six.c_str(), extra.c_str(), Writer()), nnstatus::kMissingArgument);
  EXPECT_EQ(OutNodes().size(), 2u);
}

std::vector<BYTE> NewBorder(const char* options) {
  std::vector<BYTE> r(kBorderInfoSize, 0);
  r[0] = 0xFC;
  r[1] = 0xFF;
  r[2] = kBorderInfoSize;
  EXPECT_EQ(ComposeBorderInfo(0xFFFC, r.data(), options, 1), NOERROR);
  return r;
}

TEST(BorderInfo, LengthsInTheirUnits) {
  const struct {
    const char* value;
    WORD pixels;
  } cases[] = {{"thin", 2},     {"MEDIUM", 4},   {"thick", 6},    {"1in", 96},   {"2.54cm", 95},
               {"25.4mm", 95},  {"72pt", 96},    {"12px", 12},    {"2em", 28},   {"3", 3},
               {"3x", 0},       {"-2", 0},       {"-2px", 0},     {"nanin", 0},  {"infpx", 0},
               {"99999px", 65535}, {"1e9in", 96}, {"99999999999in", 65535}, {"", 0}, {"x1in", 0}};
  for (const auto& c : cases) EXPECT_EQ(BorderLengthPixels(c.value), c.pixels) << c.value;
}

TEST(BorderInfo, KeysFillTheRecord) {
  std::vector<BYTE> r = NewBorder("BorderThickness=thick BorderThicknessLeft=1in");
  EXPECT_EQ(At(r, 10), 6);
  EXPECT_EQ(At(r, 12), 96);
  EXPECT_EQ(At(r, 14), 6);
  EXPECT_EQ(At(r, 16), 6);
  EXPECT_EQ(At(r, 26), 12);  // a new record's shadow width
  EXPECT_EQ(At(r, 24), 0);

  // NONE zeroes the widths, but widths given with it are kept.
  r = NewBorder("borderstyle=none BorderThicknessTop=3");
  EXPECT_EQ(At(r, 8), 0);
  EXPECT_EQ(At(r, 10), 3);
  EXPECT_EQ(At(r, 12), 0);
  r = NewBorder("BorderStyle=Groove BorderStyle=x");
  EXPECT_EQ(At(r, 8), 6);

  r = NewBorder("BorderEffects=drop_shadow OuterTop=4 OuterRight=thin PaddingLeft=7px PaddingBottom=-3 "
                "BorderColor=blue");
  EXPECT_EQ(At(r, 24), 1);
  EXPECT_EQ(At(r, 26), 12);
  EXPECT_EQ(At(r, 36), 4);
  EXPECT_EQ(At(r, 42), 2);
  EXPECT_EQ(At(r, 30), 7);
  EXPECT_EQ(At(r, 32), 0);
  EXPECT_EQ(At(r, 44), 1);
  EXPECT_EQ(r[46], 0);
  EXPECT_EQ(r[47], 0);
  EXPECT_EQ(r[48], 255);

  // A change keeps the shadow width; NONE clears flag and width; an
  // unreadable or empty colour changes nothing.
  r[26] = 5;
  EXPECT_EQ(ComposeBorderInfo(0xFFFC, r.data(), "BorderEffects=DROP_SHADOW BorderColor=notacolour", 0), NOERROR);
  EXPECT_EQ(At(r, 26), 5);
  EXPECT_EQ(r[48], 255);
  EXPECT_EQ(ComposeBorderInfo(0xFFFC, r.data(), "BorderEffects=drop_shadow BorderShadow=9 BorderColor=", 0), NOERROR);
  EXPECT_EQ(At(r, 26), 9);
  EXPECT_EQ(r[48], 255);
  EXPECT_EQ(ComposeBorderInfo(0xFFFC, r.data(), "BorderEffects=None", 0), NOERROR);
  EXPECT_EQ(At(r, 24), 0);
  EXPECT_EQ(At(r, 26), 0);

  // Another signature leaves the record alone.
  const std::vector<BYTE> before = r;
  EXPECT_EQ(ComposeBorderInfo(0xFF7A, r.data(), "BorderStyle=SOLID BorderThickness=9", 1), NOERROR);
  EXPECT_EQ(r, before);
}

class BorderCorpusTest : public WriterTest {};

// A hotspot's identity record equals the one stored in jnx-118.
TEST_F(BorderCorpusTest, HotspotIdentityEqualsAStoredOne) {
  const std::string bytes = ReadBinaryFile(CdCorpusDir() + "/jnx-118-Body-1.cd");
  if (bytes.empty()) GTEST_SKIP() << "no corpus at " << CdCorpusDir();
  ASSERT_EQ(WriteIdNameRecord("Hotspot", "HotspotHTMLID=NormalRect", nullptr, Writer()), NOERROR);
  ASSERT_EQ(WriteIdNameRecord("Hotspot", "HotspotHTMLID=RoundRect13", nullptr, Writer()), NOERROR);
  const std::vector<RecordNode*> nodes = OutNodes();
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(nodes[0]->Data), nodes[0]->Length), bytes.substr(12792, 36));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(nodes[1]->Data), nodes[1]->Length), bytes.substr(13166, 38));
}

// A new solid border of 1 equals the one stored in jnx-144, field by field.
TEST_F(BorderCorpusTest, NewSolidBorderEqualsAStoredOne) {
  const std::string bytes = ReadBinaryFile(CdCorpusDir() + "/jnx-144-Body-1.cd");
  if (bytes.empty()) GTEST_SKIP() << "no corpus at " << CdCorpusDir();
  StoreItem("Stored", {std::string("\x01\x00", 2) + bytes});
  ItemRecords* list = Load("Stored");
  ASSERT_NE(list, nullptr);
  RecordNode* stored = NextRecord(list, nullptr);
  while (stored != nullptr && stored->Signature != 0xFFFC) stored = NextRecord(list, stored);
  ASSERT_NE(stored, nullptr);
  std::vector<BYTE> r = NewBorder("BorderStyle=SOLID BorderThickness=1");
  const CdLayout host = LayoutOf(*FindCdKind(0xFFFC), CdForm::kHost);
  ASSERT_GE(stored->Length, host.fixedSize);
  for (const CdFieldPlace& f : host.fields) {
    for (std::size_t e = 0; e < f.count; ++e) {
      EXPECT_EQ(GetLe(r.data() + f.offset + e * f.width, f.width), GetLe(stored->Data + f.offset + e * f.width, f.width))
          << f.name;
    }
  }
}

class BorderedImageTest : public WriterTest {};

TEST_F(BorderedImageTest, FileImageTakesBorderOptions) {
  const std::string file = DataFile("b.gif");
  {
    std::ofstream out(file, std::ios::binary);
    out << std::string("GIF89a\x0A\x00\x0A\x00", 10) << std::string(40, '\x01');
  }
  ASSERT_EQ(InsertGraphicFromFile(file.c_str(), 1, Writer(), 0, 0, nullptr, nullptr, nullptr, nullptr, "3",
                                  "BorderStyle=DOUBLE BorderColor=blue BorderEffects=DROP_SHADOW"),
            NOERROR);
  EXPECT_EQ(Signatures(), "DD 99 7D 7C FFFC DE");
  RecordNode* b = OutNodes()[4];
  EXPECT_EQ(Word(b->Data + 8), 2);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Word(b->Data + 10 + 2 * i), 3);
  EXPECT_EQ(Word(b->Data + 24), 1);
  EXPECT_EQ(Word(b->Data + 26), 12);
  EXPECT_EQ(Word(b->Data + 44), 1);
  EXPECT_EQ(b->Data[48], 255);

  // Options alone: widths 0 unless the options give them.
  ASSERT_EQ(InsertGraphicFromFile(file.c_str(), 1, Writer(), 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  "BorderThicknessLeft=2"),
            NOERROR);
  b = OutNodes().back();
  ASSERT_EQ(OutNodes().size(), 12u);
  b = OutNodes()[10];
  EXPECT_EQ(b->Signature, 0xFFFC);
  EXPECT_EQ(Word(b->Data + 10), 0);
  EXPECT_EQ(Word(b->Data + 12), 2);
}

} // namespace
} // namespace nntest
