// The CD record kit itself: the builder's bytes in both forms, the cut rule
// of stored pieces, and the dumper.
#include "support/cd_builder.h"
#include "support/cd_corpus.h"
#include "support/cd_dump.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>


namespace nntest {
namespace {

// Takes ints so that a value such as 0xFF can stand in the list without a narrowing error, and
// appends one char at a time, so zero bytes count towards the length instead of ending the string.
std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s.push_back(static_cast<char>(c));
  return s;
}

// Each case gives one record and the exact bytes expected in both forms. Numbers are
// little-endian, and the length in a header counts the header itself: the text record is 4 header
// bytes, 4 of font and 2 characters, so 10.
TEST(CdBuilderTest, WritesHeadersAndFieldsInBothForms) {
  struct Case {
    const char* what;
    CdBuilder b;
    std::string canonical;
    std::string host;
  };
  // The signature's high byte picks the header: 0xFF is followed by a word length, zero by a
  // four-byte length, and anything else is itself the length. Host form adds padding, which the
  // length then includes. The hotspot grows from 14 to 18: two bytes before the flags bring them
  // from offset 6 to 8, and two after the data length put the text at 16.
  Case cases[] = {
      {"text: word header, font, text", CdBuilder().Text(0x0A000001, "Hi"),
       Bytes({0x85, 0xFF, 10, 0, 1, 0, 0, 0x0A, 'H', 'i'}),
       Bytes({0x85, 0xFF, 10, 0, 1, 0, 0, 0x0A, 'H', 'i'})},
      {"paragraph reference: byte header", CdBuilder().PabRef(7), Bytes({0x83, 4, 7, 0}),
       Bytes({0x83, 4, 7, 0})},
      {"table end: a double word after a byte header is padded in host form",
       CdBuilder().TableEnd(), Bytes({0xA5, 6, 0, 0, 0, 0}),
       Bytes({0xA5, 8, 0, 0, 0, 0, 0, 0})},
      {"image segment: long header", CdBuilder().ImageSegment("abc"),
       Bytes({0x7C, 0, 14, 0, 0, 0, 3, 0, 4, 0, 'a', 'b', 'c', 0}),
       Bytes({0x7C, 0, 0, 0, 16, 0, 0, 0, 3, 0, 4, 0, 'a', 'b', 'c', 0})},
      {"cell: row and column bytes follow the header", CdBuilder().TableCell(2, 1),
       Bytes({0xA4, 18, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
       Bytes({0xA4, 18, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
      {"hotspot: flags aligned in host form",
       CdBuilder().HotspotBegin(4, 0x10, "ab"),
       Bytes({0xA9, 0xFF, 14, 0, 4, 0, 0x10, 0, 0, 0, 2, 0, 'a', 'b'}),
       Bytes({0xA9, 0xFF, 18, 0, 4, 0, 0, 0, 0x10, 0, 0, 0, 2, 0, 0, 0, 'a', 'b'})},
      {"opaque record of an unknown signature", CdBuilder().Opaque(0x00C1, "xyz"),
       Bytes({0xC1, 5, 'x', 'y', 'z'}), Bytes({0xC1, 5, 'x', 'y', 'z'})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without a form argument the builder gives the canonical bytes.
    EXPECT_EQ(c.b.Record(0), c.canonical);
    EXPECT_EQ(c.b.Record(0, CdForm::kHost), c.host);
  }
}

// Pins the size of the part before any variable data. A host size is larger where fields need
// padding, as with 28 against 32 for 0x0099, and equal where they already fall on their
// boundaries, as with 12 and 12 for 0xFF8F.
TEST(CdBuilderTest, FixedPartSizesOfTheMainRecords) {
  struct Case {
    WORD signature;
    std::size_t canonical;
    std::size_t host;
  } cases[] = {
      {0x0099, 28, 32}, {0x007D, 28, 32}, {0xFF82, 70, 72}, {0x00A6, 44, 48},
      {0xFF5A, 26, 28}, {0x0095, 38, 40}, {0xFF92, 44, 44}, {0xFF8E, 43, 48},
      // Form controls: the field hint's text starts at 14 as stored, at 16
      // in host form; the control style's font pushes its colours by 2.
      {0xFF8A, 36, 40}, {0xFF8F, 12, 12}, {0xFFE9, 14, 16}, {0xFFAB, 16, 16},
      {0xFFF7, 36, 36}, {0xFFEA, 62, 64}, {0x00D2, 8, 8}, {0x0072, 8, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signature);
    const CdKind* kind = FindCdKind(c.signature);
    // Must be fatal, because the lines below dereference kind.
    ASSERT_NE(kind, nullptr);
    EXPECT_EQ(LayoutOf(*kind, CdForm::kCanonical).fixedSize, c.canonical);
    EXPECT_EQ(LayoutOf(*kind, CdForm::kHost).fixedSize, c.host);
  }
}

// A record's length does not count the pad byte after it. "odd" makes 4 + 4 + 3 = 11, and the
// header keeps 11 while a zero follows, so the paragraph starts at the even offset 12.
TEST(CdBuilderTest, StreamPadsOddRecordsAndItemValueStartsWithTheTypeWord) {
  CdBuilder b;
  b.Text(0, "odd").Paragraph();
  EXPECT_EQ(b.Stream(), Bytes({0x85, 0xFF, 11, 0, 0, 0, 0, 0, 'o', 'd', 'd', 0, 0x81, 2}));
  // The item value is the type word 1, low byte first, and then the same bytes as the stream.
  EXPECT_EQ(b.ItemValue().substr(0, 2), Bytes({1, 0}));
  EXPECT_EQ(b.ItemValue().substr(2), b.Stream());
}

// The builder reports a wrong name or signature as a test failure and not by a return value, so
// the failure has to be caught here. A signature without a layout, such as 0x00C1, can still be
// written with Opaque.
TEST(CdBuilderTest, UnknownFieldFailsTheTest) {
  EXPECT_NONFATAL_FAILURE(CdBuilder().Add(0xFF85, {{"Colour", 1}}), "has no field Colour");
  EXPECT_NONFATAL_FAILURE(CdBuilder().Add(0x00C1, {}), "no layout");
}

TEST(CdBuilderTest, PiecesAreCutBeforeTheRecordThatWouldPassTheLimit) {
  CdBuilder b;
  // Eight bytes go to the word header and the font, so that each record comes to exactly 1000.
  std::string big(1000 - 8, 'x');
  for (int i = 0; i < 60; ++i) b.Text(0, big);  // 60 records of 1000 bytes
  std::vector<std::string> pieces = b.Pieces();
  ASSERT_EQ(pieces.size(), 2u);
  // Each piece starts with its own two-byte type word, which counts towards the limit: 2 + 49000 =
  // 49002 still fits. The other 11 records go to the second piece.
  EXPECT_EQ(pieces[0].size(), 2u + 49 * 1000);  // a 50th would reach 50002
  EXPECT_EQ(pieces[1].size(), 2u + 11 * 1000);

  // A record larger than the limit goes alone into its piece.
  CdBuilder one;
  // The opaque record has a word header, so it measures 52000 + 4 bytes. The small records on
  // either side must not join it, which gives three pieces.
  one.Text(0, "a").Opaque(0xFFBE, std::string(52000, 'y')).Text(0, "b");
  pieces = one.Pieces();
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[1].size(), 2u + 52004);
  std::string joined;
  // Drops the type word of each piece. What remains must join to the uncut stream, so cutting
  // neither loses bytes nor splits off padding.
  for (const std::string& p : pieces) joined += p.substr(2);
  EXPECT_EQ(joined, one.Stream());
}

// The printed length is the one in the header, without stream padding: the text is 8 + 11 = 19
// bytes though it takes 20 in the stream. Quotes inside text come out escaped, and a signature
// without a layout shows as a question mark.
TEST(CdDumpTest, OneLineARecordWithItsMainFields) {
  CdBuilder b;
  b.PabDef(3, {{"LeftMargin", 1440}}).PabRef(3).Text(0x0A000001, "Hello \"you\"").TableCell(1, 2)
      .Opaque(0x00C1, "??");
  EXPECT_EQ(DumpStream(b.Stream()),
            "0xFF82 CDPABDEFINITION len=70 PABID=0x3 LeftMargin=0x5a0\n"
            "0x0083 CDPABREFERENCE len=4 PABID=0x3\n"
            "0xFF85 CDTEXT len=19 Font=0xa000001 \"Hello \\\"you\\\"\"\n"
            "0x00A4 CDTABLECELL len=18 Row=1 Column=2\n"
            "0x00C1 ? len=4\n");
  // Host form reads the fields at their aligned places.
  std::string host = CdBuilder().Graphic(100, 50).Record(0, CdForm::kHost);
  // The caller passes signature and length itself. The length is 32, the host size of this record,
  // and not the stored 28.
  EXPECT_EQ(DumpRecord(0x0099, 32, reinterpret_cast<const BYTE*>(host.data()), CdForm::kHost),
            "0x0099 CDGRAPHIC len=32 DestWidth=0x64 DestHeight=0x32 Version=1");
}

TEST(CdDumpTest, CorruptRecordEndsTheDump) {
  CdBuilder b;
  // The raw bytes are a word header that claims 40 bytes where only 6 are left.
  b.Paragraph().Raw(Bytes({0x85, 0xFF, 40, 0, 0, 0}));
  // The second argument puts each record's offset at the start of its line. The broken record
  // starts at 2, after the two-byte paragraph.
  EXPECT_EQ(DumpStream(b.Stream(), true),
            "       0 0x0081 CDPARAGRAPH len=2\n"
            "       2 CORRUPT record 0xff85 of length 40 at 2 with 6 bytes left\n");
  // A single byte cannot hold even the signature and length of the shortest header.
  EXPECT_EQ(DumpStream(Bytes({0x81})), "CORRUPT short header at 0\n");
}

// Every corpus file walks with the kit's header rules and cuts back into
// the same bytes.
TEST(CdDumpTest, CorpusFilesWalkWithoutCorruptRecords) {
  std::vector<std::vector<std::string>> items = CdCorpusItems();
  if (items.empty()) GTEST_SKIP() << "corpus folder absent: " << CdCorpusDir();
  int files = 0;
  for (const std::vector<std::string>& item : items) {
    for (const std::string& path : item) {
      std::string bytes = ReadBinaryFile(path);
      // The dumper reports damage in its text, so a clean walk is one without that word.
      EXPECT_EQ(DumpStream(bytes).find("CORRUPT"), std::string::npos) << path;
      std::string joined;
      for (const std::string& p : CutStream(bytes)) joined += p.substr(2);
      EXPECT_EQ(joined, bytes) << path;
      ++files;
    }
  }
  // Keeps the test from passing on a corpus folder that is there but nearly empty.
  EXPECT_GT(files, 100);
}

} // namespace
} // namespace nntest
