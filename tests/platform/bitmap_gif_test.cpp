// Legacy bitmap conversion: the corpus's bitmaps against the GIF stored for
// the same picture and against their own headers (decoded by Pillow), kit
// -built 1- and 16-bit pictures, output in small pieces, hostile records, and
// the conversion's own GIF encoder against giflib, byte for byte.
#include "nnotes/bitmapgif.h"

#include "support/cd_corpus.h"
#include "support/cd_kit.h"
#include "support/datadir.h"
#include "support/image_probe.h"

#include "nnotes/handles.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace nntest {
namespace {

struct Record {
  WORD signature;
  std::string bytes;  // canonical, header first, without its pad byte
};

std::vector<Record> Records(const std::string& stream) {
  std::vector<Record> out;
  std::size_t at = 0;
  while (at + 2 <= stream.size()) {
    CdHeaderInfo h;
    const auto* p = reinterpret_cast<const BYTE*>(stream.data() + at);
    if (!ReadCdHeader(p, stream.size() - at, &h) || h.length == 0 || h.length > stream.size() - at) break;
    out.push_back({h.signature, stream.substr(at, h.length)});
    at += h.length + (h.length & 1);
  }
  return out;
}

// The records of the whole item whose first piece is the file named.
std::vector<Record> CorpusRecords(const std::string& file) {
  std::string all;
  for (const auto& item : CdCorpusItems()) {
    if (item.front().find(file) == std::string::npos) continue;
    for (const std::string& piece : item) all += ReadBinaryFile(piece);
  }
  return Records(all);
}

// The bitmaps of a record list: each a header and the bitmap records after it.
std::vector<std::vector<Record>> Bitmaps(const std::vector<Record>& records) {
  std::vector<std::vector<Record>> out;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (records[i].signature != 149) continue;
    out.emplace_back();
    for (std::size_t j = i; j < records.size(); ++j) {
      WORD s = records[j].signature;
      if (j > i && (s < 149 || s > 152)) break;
      out.back().push_back(records[j]);
    }
  }
  return out;
}

STATUS Append(void* target, const BYTE* bytes, DWORD length) {
  static_cast<std::string*>(target)->append(reinterpret_cast<const char*>(bytes), length);
  return NOERROR;
}

STATUS Convert(const std::vector<Record>& records, std::string* gif) {
  BITMAPGIFHANDLE h = NULLHANDLE;
  STATUS s = BitmapGifCreate(&h);
  if (s != NOERROR) return s;
  for (const Record& r : records) {
    s = BitmapGifAddRecord(h, r.bytes.data(), static_cast<DWORD>(r.bytes.size()));
    if (s != NOERROR) break;
  }
  if (s == NOERROR) s = BitmapGifConvert(h, Append, gif);
  EXPECT_EQ(BitmapGifRelease(h), NOERROR);
  return s;
}

// Canonical records built by hand (the kit does not know these kinds).
std::string LongRecord(WORD signature, const std::string& body) {
  std::string r;
  AppendLe(&r, signature, 2);
  AppendLe(&r, 6 + body.size(), 4);
  return r + body;
}
std::string Header(WORD width, WORD height, WORD bpp, WORD colours, WORD patterns) {
  std::string b(16, '\0');  // sizes, flags, reserved
  for (WORD w : {width, height, bpp, WORD(1), bpp == 16 ? WORD(5) : bpp, WORD(1), colours, patterns})
    AppendLe(&b, w, 2);
  return LongRecord(149, b);
}
std::string Segment(WORD lines, const std::string& data) {
  std::string b(8, '\0');
  AppendLe(&b, lines, 2);
  AppendLe(&b, data.size(), 2);
  return LongRecord(150, b + data);
}
std::string Bytes(std::initializer_list<int> v) {
  std::string s;
  for (int b : v) s.push_back(static_cast<char>(b));
  return s;
}

class BitmapGifTest : public DataDirTest {
 protected:
  void SetUp() override {
    DataDirTest::SetUp();
    if (!HavePillow()) GTEST_SKIP() << "python3 with Pillow not available";
  }
  void TearDown() override {
    nn::SetBitmapGifPieceSize(0);
    EXPECT_EQ(nn::CountHandles(nn::HandleKind::BitmapConversion), 0u);
    DataDirTest::TearDown();
  }
  std::string Probe(const std::vector<std::string>& args) { return PillowProbe(args, DataDir()); }
  std::string Save(const std::string& name, const std::string& bytes) {
    WriteTextFile(DataFile(name), bytes);
    return DataFile(name);
  }
  // The stored GIF of jnx-109: its image segments' data.
  std::string StoredGif() {
    std::string gif;
    for (const Record& r : CorpusRecords("jnx-109-")) {
      if (r.signature != 124) continue;
      std::size_t n = static_cast<BYTE>(r.bytes[6]) | static_cast<BYTE>(r.bytes[7]) << 8;
      gif += r.bytes.substr(10, n);
    }
    return gif;
  }
};

TEST_F(BitmapGifTest, CorpusBitmapsEqualTheStoredGifOfTheirPicture) {
  if (CdCorpusItems().empty()) GTEST_SKIP() << "corpus absent";
  const std::string stored = Save("stored.gif", StoredGif());
  ASSERT_EQ(Probe({"colours", stored}).substr(0, 12), "GIF 39 31\nok");
  int compared = 0;
  for (const char* file : {"jnx-037-", "jnx-046-"}) {
    for (const auto& bitmap : Bitmaps(CorpusRecords(file))) {
      std::string gif;
      ASSERT_EQ(Convert(bitmap, &gif), NOERROR) << file;
      EXPECT_EQ(gif.substr(0, 6), "GIF89a");
      EXPECT_EQ(Probe({"same", Save("converted.gif", gif), stored}), "GIF 39 31\nsame\n") << file;
      ++compared;
    }
  }
  EXPECT_EQ(compared, 3);
}

TEST_F(BitmapGifTest, OtherCorpusBitmapsDecodeAtTheirSizeInTheirColours) {
  if (CdCorpusItems().empty()) GTEST_SKIP() << "corpus absent";
  const struct {
    const char* file;
    std::size_t count;
  } cases[] = {{"jnx-008-", 10}, {"jnx-017-", 4}, {"jnx-118-", 1}};
  for (const auto& c : cases) {
    auto bitmaps = Bitmaps(CorpusRecords(c.file));
    ASSERT_EQ(bitmaps.size(), c.count) << c.file;
    for (const auto& bitmap : bitmaps) {
      const std::string& h = bitmap[0].bytes;
      unsigned width = static_cast<BYTE>(h[22]) | static_cast<BYTE>(h[23]) << 8;
      unsigned height = static_cast<BYTE>(h[24]) | static_cast<BYTE>(h[25]) << 8;
      std::string table;  // the colour table as hex, or the standard colours
      for (const Record& r : bitmap) {
        if (r.signature != 151) continue;
        static const char* kHex = "0123456789abcdef";
        for (std::size_t i = 6; i < 6 + (r.bytes.size() - 6) / 3 * 3; ++i) {
          table += kHex[static_cast<BYTE>(r.bytes[i]) >> 4];
          table += kHex[static_cast<BYTE>(r.bytes[i]) & 15];
        }
      }
      std::string gif;
      ASSERT_EQ(Convert(bitmap, &gif), NOERROR) << c.file;
      std::vector<std::string> args = {"colours", Save("c.gif", gif)};
      if (!table.empty()) args.push_back(table);
      std::string out = Probe(args);
      EXPECT_EQ(out.substr(0, out.find('\n', out.find('\n') + 1) + 1),
                "GIF " + std::to_string(width) + " " + std::to_string(height) + "\nok\n")
          << c.file;
    }
  }
}

TEST_F(BitmapGifTest, KitBuiltPicturesOfEachDepth) {
  // 1 bit, 12x2 (2 bytes a line): raw bytes, a repeat, a pattern repeat.
  const std::string colours1 = LongRecord(151, Bytes({0x10, 0x20, 0x30, 0xF0, 0xE0, 0xD0}));
  const std::string patterns = LongRecord(152, Bytes({0xA5}) + std::string(23, '\0'));
  const std::vector<Record> one = {
      {149, Header(12, 2, 1, 2, 1)},
      {150, Segment(2, Bytes({0x02, 0xF0, 0x0F, 0x40, 0x02, 0x00}))},
      {151, colours1},
      {152, patterns}};
  // 16 bits, 3x2: red, green, blue / three of white.
  const std::vector<Record> sixteen = {
      {149, Header(3, 2, 16, 0, 0)},
      {150, Segment(2, Bytes({0x03, 0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0xC3, 0xFF, 0x7F}))}};
  // 16 bits, 300 colours in one line: mapped onto the cube.
  std::string line = Bytes({0x40 | 0, 0}), raw;
  for (int i = 0; i < 300; ++i) AppendLe(&raw, (i * 97) & 0x7FFF, 2);
  std::string data;
  for (int at = 0; at < 300; at += 60) data += Bytes({60}) + raw.substr(std::size_t(at) * 2, 120);
  const std::vector<Record> many = {{149, Header(300, 1, 16, 0, 0)}, {150, Segment(1, data)}};
  // 8 bits without a colour table: the standard colours.
  const std::vector<Record> standard = {{149, Header(4, 1, 8, 0, 0)},
                                        {150, Segment(1, Bytes({0x04, 0, 1, 2, 15}))}};
  const struct {
    const std::vector<Record>* records;
    const char* colours;  // allowed, as hex
    const char* expected;
  } cases[] = {
      {&one, "102030f0e0d0", "GIF 12 2\nok\n2\n"},
      {&sixteen, "ff000000ff000000ffffffff", "GIF 3 2\nok\n4\n"},
      {&many, nullptr, "GIF 300 1\nok\n"},
      {&standard, "000000ffffffff0000c0c0c0", "GIF 4 1\nok\n4\n"},
  };
  for (const auto& c : cases) {
    std::string gif;
    ASSERT_EQ(Convert(*c.records, &gif), NOERROR) << c.expected;
    std::vector<std::string> args = {"colours", Save("k.gif", gif)};
    if (c.colours) args.push_back(c.colours);
    std::string out = Probe(args);
    EXPECT_EQ(out.substr(0, std::string(c.expected).size()), c.expected);
  }
  EXPECT_NE(Log().find("6x6x6 colour cube"), std::string::npos);
}

TEST_F(BitmapGifTest, SmallPiecesGiveTheSameGif) {
  if (CdCorpusItems().empty()) GTEST_SKIP() << "corpus absent";
  auto bitmap = Bitmaps(CorpusRecords("jnx-046-")).at(0);
  std::string whole, pieces;
  ASSERT_EQ(Convert(bitmap, &whole), NOERROR);
  nn::SetBitmapGifPieceSize(7);
  BITMAPGIFHANDLE h = NULLHANDLE;
  ASSERT_EQ(BitmapGifCreate(&h), NOERROR);
  for (const Record& r : bitmap) ASSERT_EQ(BitmapGifAddRecord(h, r.bytes.data(), DWORD(r.bytes.size())), NOERROR);
  std::vector<std::size_t> sizes;
  auto keep = [](void* t, const BYTE* b, DWORD n) -> STATUS {
    auto* p = static_cast<std::pair<std::string*, std::vector<std::size_t>*>*>(t);
    p->first->append(reinterpret_cast<const char*>(b), n);
    p->second->push_back(n);
    return NOERROR;
  };
  std::pair<std::string*, std::vector<std::size_t>*> target{&pieces, &sizes};
  ASSERT_EQ(BitmapGifConvert(h, keep, &target), NOERROR);
  EXPECT_EQ(pieces, whole);
  for (std::size_t i = 0; i + 1 < sizes.size(); ++i) EXPECT_EQ(sizes[i], 7u);
  // An output routine that stops the conversion: its status comes back.
  auto stop = [](void*, const BYTE*, DWORD) -> STATUS { return 263; };
  EXPECT_EQ(BitmapGifConvert(h, stop, nullptr), 263);
  EXPECT_EQ(BitmapGifRelease(h), NOERROR);
  EXPECT_EQ(BitmapGifRelease(h), nnstatus::kInvalidHandle);
  EXPECT_EQ(BitmapGifAddRecord(h, bitmap[0].bytes.data(), 38), nnstatus::kInvalidHandle);
}

TEST_F(BitmapGifTest, HostileBitmapsAreRefused) {
  const std::string colours = LongRecord(151, Bytes({0, 0, 0, 255, 255, 255}));
  const struct {
    const char* what;
    std::vector<Record> records;
    const char* log;
  } cases[] = {
      {"index past the table", {{149, Header(2, 1, 8, 2, 0)}, {150, Segment(1, Bytes({2, 0, 2}))}, {151, colours}},
       "colour index past its table"},
      {"run past the row", {{149, Header(2, 1, 8, 2, 0)}, {150, Segment(1, Bytes({0xC3, 0}))}, {151, colours}},
       "run past its line"},
      {"raw run past the row", {{149, Header(2, 1, 8, 2, 0)}, {150, Segment(1, Bytes({3, 0, 0, 0}))}},
       "run past its line"},
      {"pattern past its table", {{149, Header(8, 1, 8, 2, 0)}, {150, Segment(1, Bytes({0x40, 1, 0}))}},
       "pattern index past its table"},
      {"60000x60000", {{149, Header(60000, 60000, 8, 2, 0)}}, "picture larger than the conversion takes"},
      {"short segment", {{149, Header(4, 2, 8, 2, 0)}, {150, Segment(2, Bytes({0xC4, 0}))}, {151, colours}},
       "segment data ends inside a line"},
      {"lines short of the height", {{149, Header(4, 2, 8, 2, 0)}, {150, Segment(1, Bytes({0xC4, 0}))}, {151, colours}},
       "data short of the picture's lines"},
      {"more lines than the height", {{149, Header(4, 1, 8, 2, 0)}, {150, Segment(2, Bytes({0xC4, 0, 0xC4, 0}))}},
       "more lines than the picture's height"},
      {"data size past the record",
       {{149, Header(4, 1, 8, 2, 0)}, {150, Segment(1, Bytes({0xC4, 0})).replace(16, 2, Bytes({50, 0}))}},
       "segment data past its record"},
      {"record 197", {{149, Header(4, 1, 8, 2, 0)}, {197, LongRecord(197, "xxxx")}}, "record 197"},
      {"segment before the header", {{150, Segment(1, Bytes({0xC4, 0}))}}, "segment before its header"},
      {"short header", {{149, Header(4, 1, 8, 2, 0).substr(0, 30).replace(2, 4, Bytes({30, 0, 0, 0}))}},
       "bitmap header shorter than its fields"},
      {"length past the bytes", {{149, Header(4, 1, 8, 2, 0).substr(0, 20)}}, "record header past the bytes"},
      {"depth 4", {{149, Header(4, 1, 4, 2, 0)}}, "bits per pixel"},
      {"no header", {}, "no bitmap header"},
  };
  for (const auto& c : cases) {
    std::string gif;
    EXPECT_EQ(Convert(c.records, &gif), nnstatus::kBitmapNotConverted) << c.what;
    EXPECT_TRUE(gif.empty()) << c.what;
    EXPECT_NE(Log().find(c.log), std::string::npos) << c.what;
  }
}

// A picture as kit records: each line as runs of raw units, the lines cut
// into segments of whole lines.
std::vector<Record> RawPicture(WORD width, WORD height, WORD bpp, const std::string& units,
                               const std::string& colours) {
  const std::size_t unitBytes = bpp == 16 ? 2 : 1;
  const std::size_t lineUnits = bpp == 1 ? (width + 7u) / 8 : width;
  std::vector<Record> out = {{149, Header(width, height, bpp, WORD(colours.size() / 3), 0)}};
  if (!colours.empty()) out.push_back({151, LongRecord(151, colours)});
  std::string data;
  WORD lines = 0;
  for (std::size_t y = 0; y < height; ++y) {
    for (std::size_t x = 0; x < lineUnits; x += 63) {
      const std::size_t n = std::min<std::size_t>(63, lineUnits - x);
      data += static_cast<char>(n);
      data += units.substr((y * lineUnits + x) * unitBytes, n * unitBytes);
    }
    ++lines;
    if (data.size() > 30000 || y + 1 == height) {
      out.push_back({150, Segment(lines, data)});
      data.clear();
      lines = 0;
    }
  }
  return out;
}

class GifEncoderTest : public DataDirTest {
 protected:
  void TearDown() override {
    nn::UseLibraryGifEncoder(false);
    DataDirTest::TearDown();
  }
  // The picture through giflib and through the conversion's own encoder;
  // giflib's bytes.
  std::string ExpectSameBytes(const std::vector<Record>& picture, const std::string& what) {
    std::string library, own;
    nn::UseLibraryGifEncoder(true);
    EXPECT_EQ(Convert(picture, &library), NOERROR) << what;
    nn::UseLibraryGifEncoder(false);
    EXPECT_EQ(Convert(picture, &own), NOERROR) << what;
    EXPECT_GT(library.size(), 13u) << what;
    EXPECT_EQ(own, library) << what;
    return library;
  }
};

// Whether the image data of a one-image GIF ends with a full sub-block of
// 255 bytes (and then the empty one).
bool EndsOnAFullBlock(const std::string& gif) {
  if (gif.size() < 13) return false;
  const std::size_t table = std::size_t(3) << ((static_cast<BYTE>(gif[10]) & 7) + 1);
  std::size_t at = 13 + table + 10 + 1;  // screen, table, image descriptor, code size
  std::size_t last = 0;
  while (at < gif.size() && gif[at] != 0) {
    last = static_cast<BYTE>(gif[at]);
    at += 1 + last;
  }
  return last == 255;
}

// Palettes of every table size, pixels from noise (the string table fills
// and is cleared again, often) to long runs (long strings, wide codes),
// pictures of one pixel, and data sub-blocks ending exactly at 255 bytes.
TEST_F(GifEncoderTest, OwnEncoderWritesTheBytesOfGiflib) {
  std::mt19937 random(23);
  auto colours = [&random](std::size_t n) {
    std::string table;
    for (std::size_t i = 0; i < 3 * n; ++i) table += static_cast<char>(random() & 0xFF);
    return table;
  };
  struct Case {
    WORD width, height;
    std::size_t palette;  // colours used (8 bits), 0 for the standard ones
    int run;              // pixels repeated this many times in a row
  };
  const Case cases[] = {
      {1, 1, 1, 1},      {1, 1, 256, 1},    {2, 1, 2, 1},     {7, 3, 3, 1},      {33, 17, 4, 1},
      {40, 40, 5, 2},    {64, 64, 16, 1},   {54, 54, 0, 3},   {100, 9, 17, 1},   {120, 80, 64, 4},
      {200, 150, 200, 1}, {256, 256, 256, 1}, {300, 200, 2, 1}, {500, 400, 3, 50}, {1000, 300, 1, 1},
      {640, 480, 256, 7}, {255, 1, 256, 1},  {1, 600, 13, 1},  {4000, 2, 256, 1}, {97, 89, 128, 1},
  };
  for (const Case& c : cases) {
    const std::size_t n = c.palette == 0 ? 16 : c.palette;
    std::string pixels;
    while (pixels.size() < std::size_t(c.width) * c.height) {
      const char pixel = static_cast<char>(random() % n);
      pixels.append(std::min<std::size_t>(c.run, std::size_t(c.width) * c.height - pixels.size()), pixel);
    }
    ExpectSameBytes(RawPicture(c.width, c.height, 8, pixels, c.palette == 0 ? "" : colours(c.palette)),
                    std::to_string(c.width) + "x" + std::to_string(c.height) + " of " + std::to_string(n));
  }
  // Sub-blocks of 255 bytes: lines of noise a pixel longer each time, until
  // the data ends on a full block.
  bool fullBlock = false;
  for (WORD width = 200; width < 1000 && !fullBlock; ++width) {
    std::string pixels;
    for (int i = 0; i < width; ++i) pixels += static_cast<char>(random() % 256);
    fullBlock = EndsOnAFullBlock(ExpectSameBytes(RawPicture(width, 1, 8, pixels, colours(256)),
                                                 "block ends, width " + std::to_string(width)));
  }
  EXPECT_TRUE(fullBlock);
  // 1 bit, with and without a table; 16 bits of few colours and of more
  // than 256 (mapped onto the cube).
  std::string bits;
  for (int i = 0; i < 40 * 30 / 8 + 30; ++i) bits += static_cast<char>(random() & 0xFF);
  ExpectSameBytes(RawPicture(37, 30, 1, bits, ""), "1 bit");
  ExpectSameBytes(RawPicture(37, 30, 1, bits, colours(2)), "1 bit, two colours");
  for (unsigned kinds : {3u, 256u, 5000u}) {
    std::string words;
    for (int i = 0; i < 90 * 70; ++i) AppendLe(&words, (random() % kinds) * 6151 & 0x7FFF, 2);
    ExpectSameBytes(RawPicture(90, 70, 16, words, ""), "16 bits, " + std::to_string(kinds) + " kinds");
  }
}

// A picture converted again is given the GIF of its own records: pictures
// that differ in one segment byte, in a colour or pattern table that comes
// after the segments, or in a table given twice each get their own bytes,
// however often converted, and a conversion that logs keeps logging.
TEST_F(GifEncoderTest, APictureConvertedAgainGetsTheGifOfItsRecords) {
  std::string pixels;
  for (int i = 0; i < 24 * 6; ++i) pixels += static_cast<char>(i * 7 % 5);
  const std::string colours = Bytes({0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 255, 0, 0, 0, 255});
  const std::vector<Record> base = RawPicture(24, 6, 8, pixels, colours);
  std::vector<Record> byte = base;
  byte.back().bytes[byte.back().bytes.size() - 1] ^= 1;
  std::vector<Record> lateColours = base;
  lateColours.push_back({151, LongRecord(151, Bytes({9, 9, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}))});
  std::vector<Record> twice = base;
  twice.push_back({151, LongRecord(151, colours)});
  // One bit with a pattern repeat, and the same with another pattern.
  const std::string line = Bytes({0x40, 0x03, 0x00});
  std::vector<Record> pattern = {{149, Header(24, 1, 1, 0, 1)},
                                 {150, Segment(1, line)},
                                 {152, LongRecord(152, Bytes({0xA5}) + std::string(23, '\0'))}};
  std::vector<Record> otherPattern = pattern;
  otherPattern.back() = {152, LongRecord(152, Bytes({0x3C}) + std::string(23, '\0'))};
  const std::vector<Record>* pictures[] = {&base, &byte, &lateColours, &twice, &pattern, &otherPattern};
  for (int round = 0; round < 2; ++round) {
    for (const auto* picture : pictures) ExpectSameBytes(*picture, "round " + std::to_string(round));
  }
  std::string first, again;
  ASSERT_EQ(Convert(base, &first), NOERROR);
  // An output routine that stops the conversion: its status comes back.
  BITMAPGIFHANDLE h = NULLHANDLE;
  ASSERT_EQ(BitmapGifCreate(&h), NOERROR);
  for (const Record& r : base) ASSERT_EQ(BitmapGifAddRecord(h, r.bytes.data(), DWORD(r.bytes.size())), NOERROR);
  auto stop = [](void*, const BYTE*, DWORD) -> STATUS { return 263; };
  EXPECT_EQ(BitmapGifConvert(h, stop, nullptr), 263);
  EXPECT_EQ(BitmapGifConvert(h, Append, &again), NOERROR);
  EXPECT_EQ(BitmapGifRelease(h), NOERROR);
  EXPECT_EQ(again, first);

  // More than 256 colours: the cube's line each time.
  std::string words;
  for (int i = 0; i < 300; ++i) AppendLe(&words, i * 97 & 0x7FFF, 2);
  const std::vector<Record> many = RawPicture(300, 1, 16, words, "");
  auto cubeLines = [this] {
    std::size_t n = 0;
    for (std::size_t at = Log().find("6x6x6 colour cube"); at != std::string::npos;
         at = Log().find("6x6x6 colour cube", at + 1))
      ++n;
    return n;
  };
  const std::size_t before = cubeLines();
  std::string cube;
  for (int i = 0; i < 2; ++i) ASSERT_EQ(Convert(many, &cube), NOERROR);
  EXPECT_EQ(cubeLines(), before + 2);
}

TEST_F(GifEncoderTest, CorpusBitmapsGetTheBytesOfGiflib) {
  if (CdCorpusItems().empty()) GTEST_SKIP() << "corpus absent";
  int compared = 0;
  for (const auto& item : CdCorpusItems()) {
    std::string all;
    for (const std::string& piece : item) all += ReadBinaryFile(piece);
    for (const auto& bitmap : Bitmaps(Records(all))) {
      std::string gif;
      if (Convert(bitmap, &gif) != NOERROR) continue;  // refused pictures are the other tests' matter
      ExpectSameBytes(bitmap, item.front());
      ++compared;
    }
  }
  EXPECT_GT(compared, 10);
}

}  // namespace
}  // namespace nntest
