// Image types from bytes, their names, and the shared content ID.
#include "session/image_content_id.h"
#include "session/image_types.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Taking ints lets the lists mix characters with values above 0x7F, and the string keeps zero
// bytes because it carries its own length.
std::string Bytes(std::initializer_list<int> v) {
  std::string s;
  for (int b : v) s.push_back(static_cast<char>(b));
  return s;
}

TEST(ImageTypes, TheBytesDecideWhereTheyShowAType) {
  const std::string png = Bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0});
  // The effective type is the one the bytes show, and the header type counts only when they show
  // none. FF D8 alone is too short, so the GIF header stands; with FF E0 after it the bytes win
  // and give JPEG.
  const struct {
    std::string bytes;
    WORD header;
    WORD shown;      // ImageTypeFromBytes
    WORD effective;  // EffectiveImageType
  } cases[] = {
      {"GIF89a\x10\x00", kImageTypeJpeg, kImageTypeGif, kImageTypeGif},
      {"GIF87a", kImageTypeUnknown, kImageTypeGif, kImageTypeGif},
      {png, kImageTypeJpeg, kImageTypePng, kImageTypePng},  // PNG bytes under a JPEG header
      {png.substr(0, 7), kImageTypePng, kImageTypeUnknown, kImageTypePng},  // too short to tell
      {Bytes({0xFF, 0xD8, 0xFF, 0xE0}), kImageTypeGif, kImageTypeJpeg, kImageTypeJpeg},
      {Bytes({0xFF, 0xD8}), kImageTypeGif, kImageTypeUnknown, kImageTypeGif},
      {"GIF90a", kImageTypeJpeg, kImageTypeUnknown, kImageTypeJpeg},
      {"", kImageTypePng, kImageTypeUnknown, kImageTypePng},
  };
  for (const auto& c : cases) {
    const auto* p = reinterpret_cast<const BYTE*>(c.bytes.data());
    auto n = static_cast<DWORD>(c.bytes.size());
    EXPECT_EQ(ImageTypeFromBytes(p, n), c.shown) << c.bytes;
    EXPECT_EQ(EffectiveImageType(c.header, p, n), c.effective) << c.bytes;
  }
  // A null pointer must give the unknown type even with a length that claims ten bytes.
  EXPECT_EQ(ImageTypeFromBytes(nullptr, 10), kImageTypeUnknown);
}

TEST(ImageTypes, CodesSubtypesAndExtensions) {
  // The unknown type and the unlisted value 9 both fall back to the JPEG answers.
  const struct {
    WORD type;
    int code;
    const char* subtype;
    const char* extension;
  } cases[] = {
      {kImageTypeGif, 1, "gif", "gif"},
      {kImageTypeJpeg, 2, "jpeg", "jpg"},
      {kImageTypePng, 3, "png", "png"},
      {kImageTypeUnknown, 2, "jpeg", "jpg"},
      {9, 2, "jpeg", "jpg"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ImageTypeCode(c.type), c.code) << c.type;
    EXPECT_STREQ(ImageMimeSubtype(c.type), c.subtype) << c.type;
    EXPECT_STREQ(ImageFileExtension(c.type), c.extension) << c.type;
  }
}

TEST(ImageContentId, UpperCaseWithFixedWidths) {
  // After the code come the piece in decimal and the offset in hex, each padded to six digits,
  // then high and low in eight hex digits each. Six is a minimum: piece 1234567 and offset FEDCBA9
  // keep all seven digits.
  const struct {
    int code;
    DWORD piece, offset, high, low;
    const char* id;
  } cases[] = {
      {1, 0, 0x1a2, 0xabcdef01, 0x2345, "_1_0000000001A2ABCDEF0100002345"},
      {3, 2, 0, 0, 0, "_3_000002" "000000" "00000000" "00000000"},
      {2, 1234567, 0xfedcba9, 0xffffffff, 0x0000000a, "_2_1234567FEDCBA9FFFFFFFF0000000A"},
  };
  for (const auto& c : cases) {
    char out[kImageContentIdSize];
    DWORD n = BuildImageContentId(out, sizeof out, c.code, c.piece, c.offset, c.high, c.low);
    EXPECT_STREQ(out, c.id);
    // The result counts the characters without the terminator, 31 for the first row.
    EXPECT_EQ(n, std::string(c.id).size());
  }
  // Ten bytes cannot hold the shortest ID, so the call returns 0 and leaves an empty string
  // instead of a cut ID.
  char small[10] = "x";
  EXPECT_EQ(BuildImageContentId(small, sizeof small, 1, 0, 0, 0, 0), 0u);
  EXPECT_STREQ(small, "");
  EXPECT_EQ(BuildImageContentId(nullptr, 64, 1, 0, 0, 0, 0), 0u);
}

}  // namespace
