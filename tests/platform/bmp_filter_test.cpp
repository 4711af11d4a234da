// The platform's BMP import filter: bitmap files of each depth and header
// become a legacy rich-text bitmap whose conversion gives a GIF of the
// file's size and pixels (compared by Pillow; a skip is reported where it
// is missing); every header field and length that does not hold is
// refused with the filter's status, a log line and no .CD file.
#include "support/bmp_file.h"
#include "support/cd_corpus.h"
#include "support/checkers.h"
#include "support/datadir.h"
#include "support/image_probe.h"

#include "nnotes/bitmapgif.h"
#include "nnotes/nnotes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace nntest {
namespace {

// The filter's own statuses (platform/filters/import_bmp.cpp).
constexpr STATUS kNotBitmap = 0x3F11;
constexpr STATUS kCannotRead = 0x3F12;
constexpr STATUS kCannotWrite = 0x3F13;

WORD Le16(const std::string& b, std::size_t at) {
  return static_cast<WORD>(static_cast<BYTE>(b[at]) | static_cast<BYTE>(b[at + 1]) << 8);
}
DWORD Le32(const std::string& b, std::size_t at) {
  return Le16(b, at) | DWORD(Le16(b, at + 2)) << 16;
}

STATUS AppendGif(void* target, const BYTE* bytes, DWORD length) {
  static_cast<std::string*>(target)->append(reinterpret_cast<const char*>(bytes), length);
  return NOERROR;
}

// A 24-bit picture of five colours, 5 x 3, bottom line first.
BmpPicture Colours24() {
  BmpPicture p;
  p.width = 5;
  p.height = 3;
  p.pixels = {0xFF0000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x000000, 0x000000, 0x000000,
              0x000000, 0x000000, 0x123456, 0xFF0000, 0xFF0000, 0xFF0000, 0xFF0000};
  return p;
}

// A picture of 400 colours, 20 x 20, which the filter writes at 16 bits a
// pixel (5-bit red, green, blue), and in *shown the picture its GIF shows:
// the conversion maps more than 256 colours onto a 6x6x6 colour cube
// (levels of 51). Each colour is a colour of the cube, the first 216 as
// they are and the others with red moved 8 towards the middle, so that
// their 5-bit forms differ and each still lies nearest its cube colour.
BmpPicture ManyColours(BmpPicture* shown) {
  BmpPicture p;
  p.width = 20;
  p.height = 20;
  *shown = p;
  for (std::uint32_t i = 0; i < 400; ++i) {
    const std::uint32_t cube = i % 216;
    const std::uint32_t r = cube / 36 * 51, g = cube / 6 % 6 * 51, b = cube % 6 * 51;
    const std::uint32_t moved = i < 216 ? r : r < 255 ? r + 8 : r - 8;
    p.pixels.push_back(moved << 16 | g << 8 | b);
    shown->pixels.push_back(r << 16 | g << 8 | b);
  }
  return p;
}

// A 4-bit picture, 7 x 2, of a three-colour palette.
BmpPicture Palette4() {
  BmpPicture p;
  p.width = 7;
  p.height = 2;
  p.bits = 4;
  p.palette = {0x000000, 0xFFCC00, 0x3366FF};
  p.pixels = {0, 1, 2, 1, 0, 2, 2, 2, 2, 1, 1, 0, 0, 1};
  return p;
}

class BmpFilterTest : public DataDirTest {
 protected:
  void SetUp() override {
    DataDirTest::SetUp();
    const char* build = std::getenv("NN_BUILD_DIR");
    ASSERT_NE(build, nullptr);
    const std::string path = std::string(build) + "/platform/libnnIBMP.so";
    ASSERT_EQ(OSLoadLibrary(path.c_str(), 0, &module_, &entry_), NOERROR) << Log();
  }
  void TearDown() override {
    if (module_ != NULLHANDLE) OSFreeLibrary(module_);
    DataDirTest::TearDown();
  }

  // Runs the filter on the bytes as a file; the .CD file's bytes in *cd
  // (empty when it left none).
  STATUS Convert(const std::string& bmp, std::string* cd, const std::string& output = "") {
    const std::string in = DataFile("in.bmp");
    WriteTextFile(in, bmp);
    const std::string out = output.empty() ? DataFile("out.cd") : output;
    std::remove(out.c_str());
    EDITIMPORTDATA block{};
    std::snprintf(block.OutputFileName, sizeof block.OutputFileName, "%s", out.c_str());
    const STATUS status = entry_(&block, EDIT_CONVERT, module_, "", in.c_str());
    cd->clear();
    if (FILE* f = std::fopen(out.c_str(), "rb")) {
      std::fclose(f);
      *cd = ReadBinaryFile(out);
    }
    return status;
  }

  // The GIF the platform's bitmap conversion makes of the .CD file's bitmap
  // records; the records' signatures in *signatures.
  std::string GifOf(const std::string& cd, std::string* signatures) {
    EXPECT_EQ(Le16(cd, 0), 1) << "the data type word";
    BITMAPGIFHANDLE handle = NULLHANDLE;
    EXPECT_EQ(BitmapGifCreate(&handle), NOERROR);
    for (std::size_t at = 2; at + 6 <= cd.size();) {
      const WORD signature = Le16(cd, at);
      const DWORD length = Le32(cd, at + 2);
      if (length < 6 || length > cd.size() - at) {
        ADD_FAILURE() << "record " << signature << " of " << length << " bytes at " << at;
        break;
      }
      *signatures += std::to_string(signature) + " ";
      if (signature != 0x99) {
        EXPECT_EQ(BitmapGifAddRecord(handle, cd.data() + at, length), NOERROR) << Log();
      }
      at += length + (length & 1);
    }
    std::string gif;
    EXPECT_EQ(BitmapGifConvert(handle, AppendGif, &gif), NOERROR) << Log();
    BitmapGifRelease(handle);
    return gif;
  }

  HMODULE module_ = NULLHANDLE;
  LIBRARYENTRY entry_ = nullptr;
};

TEST_F(BmpFilterTest, EachDepthBecomesAGifOfItsSizeAndPixels) {
  BmpPicture core = Palette4();
  core.bits = 1;
  core.coreHeader = true;
  core.width = 9;
  core.palette = {0xFFFFFF, 0x800000};
  core.pixels = {0, 1, 1, 0, 0, 0, 1, 1, 1, 1, 1, 1, 0, 1, 0, 1, 0, 0};
  BmpPicture top = Palette4();
  top.topDown = true;
  BmpPicture eight = Palette4();
  eight.bits = 8;
  BmpPicture words = Colours24();
  words.bits = 16;
  words.pixels = {0x7C00, 0x7C00, 0x03E0, 0x001F, 0x7FFF, 0,      0,     0,
                  0,      0,      0x7C1F, 0x7C00, 0x7C00, 0x7C00, 0x7C00};
  BmpPicture wide = Colours24();
  wide.bits = 32;
  BmpPicture cube;
  const BmpPicture many = ManyColours(&cube);
  const struct {
    const char* name;
    BmpPicture picture;
    const char* records;     // signatures of the .CD file's records
    const BmpPicture* shown;  // the pixels the GIF shows; null: the file's own
  } cases[] = {
      {"24 bits, bottom line first", Colours24(), "153 149 151 150 ", nullptr},
      {"32 bits", wide, "153 149 151 150 ", nullptr},
      {"4 bits, bottom line first", Palette4(), "153 149 151 150 ", nullptr},
      {"4 bits, top line first", top, "153 149 151 150 ", nullptr},
      {"8 bits", eight, "153 149 151 150 ", nullptr},
      {"1 bit, core header", core, "153 149 151 150 ", nullptr},
      {"16 bits", words, "153 149 151 150 ", nullptr},
      {"more than 256 colours", many, "153 149 150 ", &cube},
  };
  const bool pillow = HavePillow();
  if (!pillow) SkipForMissingChecker("python3 with Pillow");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bmp = BmpFile(c.picture);
    std::string cd;
    ASSERT_EQ(Convert(bmp, &cd), NOERROR) << Log();
    std::string signatures;
    const std::string gif = GifOf(cd, &signatures);
    EXPECT_EQ(signatures, c.records);
    ASSERT_GE(gif.size(), 10u);
    EXPECT_EQ(gif.substr(0, 6), "GIF89a");
    EXPECT_EQ(Le16(gif, 6), c.picture.width);
    EXPECT_EQ(Le16(gif, 8), c.picture.height);
    if (!pillow) continue;
    WriteTextFile(DataFile("out.gif"), gif);
    std::string shown = DataFile("in.bmp");
    if (c.shown != nullptr) {
      shown = DataFile("shown.bmp");
      WriteTextFile(shown, BmpFile(*c.shown));
    }
    const std::string size =
        std::to_string(c.picture.width) + " " + std::to_string(c.picture.height);
    EXPECT_EQ(PillowProbe({"same", DataFile("out.gif"), shown}, DataDir()), "GIF " + size + "\nsame\n");
  }
}

TEST_F(BmpFilterTest, LongLinesAndManyLinesSpreadOverSegments) {
  // 3000 distinct-neighbour pixels a line: each line is a segment's worth;
  // 300 lines of few bytes share segments.
  BmpPicture wide;
  wide.width = 3000;
  wide.height = 4;
  wide.bits = 8;
  wide.palette = {0x000000, 0xFFFFFF, 0xFF0000};
  for (int i = 0; i < wide.width * wide.height; ++i)
    wide.pixels.push_back(static_cast<std::uint32_t>(i % 3));
  BmpPicture tall = Colours24();
  tall.width = 2;
  tall.height = 3000;
  tall.pixels.assign(6000, 0x00FF00);
  for (const BmpPicture& p : {wide, tall}) {
    std::string cd;
    ASSERT_EQ(Convert(BmpFile(p), &cd), NOERROR) << Log();
    std::string signatures;
    const std::string gif = GifOf(cd, &signatures);
    EXPECT_NE(signatures.find("150 150 "), std::string::npos) << "more than one segment";
    ASSERT_GE(gif.size(), 10u);
    EXPECT_EQ(Le16(gif, 6), p.width);
    EXPECT_EQ(Le16(gif, 8), p.height);
  }
}

TEST_F(BmpFilterTest, FilesWhoseHeadersOrLengthsDoNotHoldAreRefused) {
  const std::string good = BmpFile(Colours24());
  const std::string palette = BmpFile(Palette4());
  auto with = [](std::string b, std::size_t at, std::uint32_t value, int size) {
    PutLe(&b, at, value, size);
    return b;
  };
  std::string unusedIndex = palette;  // a pixel of index 5 in a three-colour table
  unusedIndex[palette.size() - 8] = 0x05;
  const struct {
    const char* name;
    std::string file;
    const char* log;
  } cases[] = {
      {"empty", "", "file shorter than its headers"},
      {"cut inside the headers", good.substr(0, 16), "file shorter than its headers"},
      {"another signature", "BX" + good.substr(2), "no BM signature"},
      {"file size past the end",
       with(good, kBmpFileSize, static_cast<std::uint32_t>(good.size() + 1), 4),
       "file size past the file's end"},
      {"unknown info header", with(good, kBmpInfoSize, 20, 4), "info header of unknown size"},
      {"info header past the end",
       with(with(good.substr(0, 60), kBmpFileSize, 0, 4), kBmpInfoSize, 124, 4),
       "info header past the file's end"},
      {"width 0", with(good, kBmpWidth, 0, 4), "width outside 1 to 65535"},
      {"negative width", with(good, kBmpWidth, 0xFFFFFFFB, 4), "width outside 1 to 65535"},
      {"width 65536", with(good, kBmpWidth, 65536, 4), "width outside 1 to 65535"},
      {"height 0", with(good, kBmpHeight, 0, 4), "height outside 1 to 65535"},
      {"height -65536", with(good, kBmpHeight, 0xFFFF0000, 4), "height outside 1 to 65535"},
      {"lowest height", with(good, kBmpHeight, 0x80000000, 4), "height outside 1 to 65535"},
      {"too many pixels", with(with(good, kBmpWidth, 65535, 4), kBmpHeight, 65535, 4),
       "picture larger than the conversion takes"},
      {"two planes", with(good, kBmpPlanes, 2, 2), "planes not 1"},
      {"2 bits", with(good, kBmpBits, 2, 2), "bit count not 1, 4, 8, 16, 24 or 32"},
      {"run-length coded", with(good, kBmpCompression, 1, 4), "compressed pixel data"},
      {"image size below its rows", with(good, kBmpImageSize, 40, 4), "image size below its rows"},
      {"pixel data inside the headers", with(good, kBmpDataOffset, 40, 4),
       "pixel data inside the headers"},
      {"pixel data offset past the end", with(good, kBmpDataOffset, 0xFFFFFFF0, 4),
       "pixel data past the file's end"},
      {"rows cut short", with(good.substr(0, good.size() - 4), kBmpFileSize, 0, 4),
       "pixel data past the file's end"},
      {"17 colours of 4 bits", with(palette, kBmpColoursUsed, 17, 4),
       "more colours used than the bit count reaches"},
      {"more important colours than used", with(palette, kBmpColoursImportant, 4, 4),
       "more important colours than used"},
      {"table past the pixel data", with(palette, kBmpColoursUsed, 16, 4),
       "colour table past the pixel data"},
      {"index past the table", unusedIndex, "colour index past its table"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string cd;
    EXPECT_EQ(Convert(c.file, &cd), kNotBitmap);
    EXPECT_NE(Log().find(std::string("in.bmp not converted: ") + c.log), std::string::npos)
        << Log();
    EXPECT_TRUE(cd.empty()) << "no .CD file";
  }

  std::string cd;
  EDITIMPORTDATA block{};
  EXPECT_EQ(entry_(&block, EDIT_CONVERT, module_, "", DataFile("absent.bmp").c_str()), kCannotRead);
  EXPECT_NE(Log().find("absent.bmp cannot be opened"), std::string::npos) << Log();
  EXPECT_EQ(Convert(good, &cd, DataFile("no/such/folder/out.cd")), kCannotWrite);
  EXPECT_NE(Log().find("out.cd cannot be created"), std::string::npos) << Log();
  char text[80];
  OSLoadString(module_, kNotBitmap, text, sizeof text);
  EXPECT_STREQ(text, "BMP import filter: not a bitmap file this filter takes");
}

}  // namespace
}  // namespace nntest
