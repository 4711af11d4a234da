// Image records written from bytes and files: segment cuts, sizes read from
// the bytes, the PNG size record, decoration records, refusals that write
// nothing, and the bytes read back as a data: URI.
#include "compose/image_records.h"

#include "codec/base64.h"
#include "records/image_chain.h"
#include "records/record_fields.h"
#include "writer_fixture.h"

#include "nnotes/attach.h"

#include <gtest/gtest.h>

#include <string>

namespace nntest {
namespace {

// These tests write pictures into a record list from a buffer, a file or an attachment, then
// compare the signatures and fields of the nodes that appear. The picture helpers build just
// enough of a GIF, JPEG or PNG header for the width and height to be found and fill the rest with
// filler bytes, so none of them is a decodable image. The fixture remembers how many nodes were
// there at the last ClearOutput, and its lookups see only later nodes, which lets many cases share
// one writer.
std::string Pattern(std::size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 29 + seed * 3 + i / 11) & 0xFF);
  return s;
}

// Width and height follow the six signature bytes, low byte first, so 39 becomes 27 00. The header
// takes ten bytes and size must be at least that, because the subtraction for the filler is
// unsigned and would wrap.
std::string Gif(WORD w, WORD h, std::size_t size) {
  std::string s = "GIF89a" + std::string(1, static_cast<char>(w)) + std::string(1, static_cast<char>(w >> 8)) +
                  std::string(1, static_cast<char>(h)) + std::string(1, static_cast<char>(h >> 8));
  return s + Pattern(size - s.size(), 1);
}

// A JPEG with APP segments up to a frame header at offset at.
std::string Jpeg(std::size_t at, WORD w, WORD h) {
  std::string s = "\xFF\xD8";
  // Each pass adds n + 2 bytes: the two marker bytes plus n, which counts its own two length
  // bytes. For at = 40000 the first pass starts at size 2, takes n = 39996 and ends at exactly
  // 40000. The cap of 60000 keeps n within the 16-bit length field.
  while (s.size() + 4 < at) {
    std::size_t n = std::min<std::size_t>(at - s.size() - 2, 60000);
    if (n < 2) n = 2;
    s += "\xFF\xE1";
    s += static_cast<char>(n >> 8);
    s += static_cast<char>(n & 0xFF);
    s += std::string(n - 2, 'a');
  }
  // The explicit count of 5 is needed because the literal holds a zero byte, where a plain C
  // string would end.
  s += std::string("\xFF\xC0\x00\x11\x08", 5);
  // Height goes ahead of width and the high byte ahead of the low one, the reverse of Gif on both
  // counts; 480 becomes 01 E0.
  s += static_cast<char>(h >> 8);
  s += static_cast<char>(h);
  s += static_cast<char>(w >> 8);
  s += static_cast<char>(w);
  return s + std::string(40, 'z');
}

std::string Png(std::size_t size, DWORD w, DWORD h) {
  // Eight signature bytes, a four-byte length and the chunk name make 16; the count is spelled out
  // because of the zero bytes. With the two four-byte sizes the header takes 24 bytes, the least
  // that size may be.
  std::string s("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16);
  for (DWORD v : {w, h})
    for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>(v >> shift);
  return s + Pattern(size - s.size(), 2);
}

class ImageRecordsTest : public WriterTest {
 protected:
  // A zero w or h leaves that side to the size found in the bytes, each on its own: 200 and 0 on a
  // 2 by 2 GIF give 200 by 2.
  STATUS FromBuffer(const std::string& bytes, WORD type, WORD w = 0, WORD h = 0, const char* alt = nullptr,
                    const char* align = nullptr, const char* hs = nullptr, const char* vs = nullptr) {
    return InsertGraphicFromBuffer(bytes.data(), static_cast<DWORD>(bytes.size()), type, Writer(), w, h, alt,
                                   align, hs, vs, 0);
  }
  // Later checks see only what is written from here on.
  void ClearOutput() { mark_ = OutNodes().size(); }
  std::vector<RecordNode*> NewNodes() {
    // The mark is limited to the present count, since an iterator past the end would be undefined
    // if the list were ever shorter than at the mark.
    std::vector<RecordNode*> all = OutNodes();
    return std::vector<RecordNode*>(all.begin() + static_cast<std::ptrdiff_t>(std::min(mark_, all.size())), all.end());
  }
  std::string Sigs() {
    std::string out;
    for (RecordNode* n : NewNodes()) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "%s%X", out.empty() ? "" : " ", n->Signature);
      out += buf;
    }
    return out;
  }
  // Gives the first match in list order, so of several 0x7C segments only the first, and null when
  // there is none.
  RecordNode* Find(WORD signature) {
    for (RecordNode* n : NewNodes())
      if (n->Signature == signature) return n;
    return nullptr;
  }
  std::vector<DWORD> SegmentSizes() {
    std::vector<DWORD> out;
    for (RecordNode* n : NewNodes())
      if (n->Signature == 0x7C) out.push_back(recfield::Word(n, cdoff::kSegmentDataSize));
    return out;
  }
  // An index into the node list. It stays 0 in tests that never call ClearOutput, which therefore
  // see the whole output.
  std::size_t mark_ = 0;
};

TEST_F(ImageRecordsTest, BytesAreCutIntoSegmentsAndSizedFromTheirHeader) {
  const std::string jpeg = Jpeg(40000, 640, 480);
  const auto jpegSize = static_cast<DWORD>(jpeg.size());
  const struct {
    const char* what;
    std::string bytes;
    WORD type;
    const char* signatures;
    // Segments are filled to 10240 bytes and the last takes the rest: 25000 is 10240 + 10240 +
    // 4520. The 20481-byte PNG leaves a last segment of a single byte.
    std::vector<DWORD> segments;
    // For PNG bytes these differ from the true figures: the size is 0 and the count covers full
    // segments only, 2 for 20481 bytes and 0 for 100. The true ones are in the 0x52 record.
    DWORD headerSize, headerCount;
    WORD width, height;
  } cases[] = {
      {"GIF 25000", Gif(39, 31, 25000), 1, "99 7D 7C 7C 7C", {10240, 10240, 4520}, 25000, 3, 39, 31},
      {"JPEG frame at 40000", jpeg, 2, "99 7D 7C 7C 7C 7C", {10240, 10240, 10240, jpegSize - 30720}, jpegSize, 4,
       640, 480},
      // A PNG keeps the low 16 bits of its size.
      {"PNG 20481", Png(20481, 0x10000 + 32, 9), 3, "99 7D 52 7C 7C 7C", {10240, 10240, 1}, 0, 2, 32, 9},
      {"PNG bytes under a JPEG type", Png(100, 5, 6), 2, "99 7D 52 7C", {100}, 0, 0, 5, 6},
      {"no size found", std::string(20, 'q'), 0, "99 7D 7C", {20}, 20, 1, 100, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ClearOutput();
    ASSERT_EQ(FromBuffer(c.bytes, c.type), NOERROR);
    EXPECT_EQ(Sigs(), c.signatures);
    EXPECT_EQ(SegmentSizes(), c.segments);
    RecordNode* header = Find(0x7D);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(recfield::Dword(header, cdoff::kImageHeaderDataSize), c.headerSize);
    EXPECT_EQ(recfield::Dword(header, cdoff::kImageHeaderSegments), c.headerCount);
    EXPECT_EQ(recfield::Word(header, cdoff::kImageHeaderWidth), c.width);
    EXPECT_EQ(recfield::Word(header, cdoff::kImageHeaderHeight), c.height);
    // Only the cases with PNG bytes have this record, even when the caller's type says JPEG; the
    // signature check above already proved whether it should be there.
    if (RecordNode* size = Find(0x52)) {
      EXPECT_EQ(recfield::Dword(size, cdoff::kImageSizeDataSize), c.bytes.size());
      EXPECT_EQ(recfield::Dword(size, cdoff::kImageSizeSegments), c.segments.size());
    }
    // The chain reads back the bytes; as a data: URI they decode to them.
    ImageChain chain;
    ASSERT_TRUE(OpenImageChain(header, &chain));
    std::string text(Base64ImageLength(header, 0, 0) + 1, '\0');
    DWORD n = Base64ImageToBuffer(text.data(), static_cast<DWORD>(text.size()), header, nullptr, 0, 0, nullptr);
    std::string decoded(c.bytes.size() + 3, '\0');
    DWORD m = Base64Decode(text.data(), reinterpret_cast<BYTE*>(decoded.data()), n, static_cast<DWORD>(decoded.size()));
    // Cuts off the unused tail of the buffer before comparing. A plain truth check keeps a failure
    // from printing thousands of binary bytes.
    EXPECT_TRUE(decoded.substr(0, m) == c.bytes);
  }
}

TEST_F(ImageRecordsTest, DecorationsAndAlignment) {
  const struct {
    const char* align;
    const char* signatures;
    // A signature of 0 means that no alignment record is expected, as for baseline, which still
    // gets the DD and DE pair around the picture.
    WORD alignSignature, value;
  } cases[] = {
      {"absmiddle", "DD 99 7D 7C FFCA FF7A DF DE", 0xDF, 1},
      {"baseline", "DD 99 7D 7C FFCA FF7A DE", 0, 0},
      {"LEFT", "DD 99 7D 7C FFCA FF7A E0 DE", 0xE0, 1},
      {"right", "DD 99 7D 7C FFCA FF7A E0 DE", 0xE0, 2},
      {"texttop", "DD 99 7D 7C FFCA FF7A DF DE", 0xDF, 2},
      {"bottom", "DD 99 7D 7C FFCA FF7A DF DE", 0xDF, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.align);
    ClearOutput();
    ASSERT_EQ(FromBuffer(Gif(2, 2, 30), 1, 0, 0, "a picture", c.align, "5", "3"), NOERROR);
    EXPECT_EQ(Sigs(), c.signatures);
    // Find(0) would return null here, so the value is read only where a record is due.
    if (c.alignSignature != 0) {
      EXPECT_EQ(recfield::Word(Find(c.alignSignature), 2), c.value);
    }
    RecordNode* spacing = Find(0xFF7A);
    ASSERT_NE(spacing, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(spacing->Data) + cdoff::kIdNameTexts, 21),
              "hspace='5' vspace='3'");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(Find(0xFFCA)->Data) + cdoff::kAltTextStart, 9), "a picture");
    // A floating picture says so in its graphic record.
    EXPECT_EQ(recfield::Byte(Find(0x99), 27), c.alignSignature == 0xE0 ? 0x02 : 0x00);
  }
  // Given sizes go into the header; no alignment: no pair.
  ClearOutput();
  ASSERT_EQ(FromBuffer(Gif(2, 2, 30), 1, 200, 0), NOERROR);
  EXPECT_EQ(Sigs(), "99 7D 7C");
  EXPECT_EQ(recfield::Word(Find(0x7D), cdoff::kImageHeaderWidth), 200);
  EXPECT_EQ(recfield::Word(Find(0x7D), cdoff::kImageHeaderHeight), 2);
}

TEST_F(ImageRecordsTest, RefusalsWriteNothing) {
  // Six bytes are the signature alone, with no room for the width and height behind it.
  EXPECT_EQ(FromBuffer("GIF89a", 1), nnstatus::kNoMemory);
  // The segment length 4 covers its own two bytes and "zz", so the next marker would have to start
  // at the first 'x'.
  EXPECT_EQ(FromBuffer(std::string("\xFF\xD8\xFF\xE0\x00\x04zz", 8) + std::string(40, 'x'), 2),
            nnstatus::kGeneralFailure);
  // A segment length running past the data is no frame header.
  EXPECT_EQ(FromBuffer(std::string("\xFF\xD8\xFF\xE1\xFF\xFF", 6) + std::string(40, 'x'), 2),
            nnstatus::kGeneralFailure);
  // One check covers all three refused buffers, because nothing has cleared the output since the
  // test began.
  EXPECT_EQ(Sigs(), "");
  const std::string file = DataFile("pic.bin");
  const struct {
    std::string bytes;
    WORD type;
    STATUS status;
  } files[] = {
      {"GIF8", 1, nnstatus::kNoMemory},
      {Pattern(100, 3), 4, nnstatus::kGeneralFailure},
      {Pattern(100, 3), 1, nnstatus::kGeneralFailure},  // taken for a GIF, without its signature
      {std::string("\x89PNG\r\n\x1A\n", 8) + std::string(40, 'x'), 3, nnstatus::kGeneralFailure},  // no IHDR
      {std::string("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16), 3, nnstatus::kGeneralFailure},     // too short
  };
  for (const auto& f : files) {
    WriteTextFile(file, f.bytes);
    // Alt text is passed as well, so a refusal that came only after some decoration had been
    // written would show up in the signature check at the end.
    EXPECT_EQ(InsertGraphicFromFile(file.c_str(), f.type, Writer(), 0, 0, "alt", nullptr, nullptr, nullptr,
                                    nullptr, nullptr),
              f.status);
  }
  EXPECT_EQ(InsertGraphicFromFile(DataFile("absent").c_str(), 1, Writer(), 0, 0, nullptr, nullptr, nullptr,
                                  nullptr, nullptr, nullptr),
            nnstatus::kUnsupported);
  EXPECT_EQ(Sigs(), "");
}

TEST_F(ImageRecordsTest, FromAFileWithBorder) {
  const std::string file = DataFile("pic.png");
  WriteTextFile(file, Png(12000, 40, 30));
  ASSERT_EQ(InsertGraphicFromFile(file.c_str(), 3, Writer(), 200, 0, "alt", "top", "5", nullptr, "2", nullptr),
            NOERROR);
  // 12000 bytes make two segments, 10240 and 1760. The border record FFFC stands between the alt
  // text and the spacing record.
  EXPECT_EQ(Sigs(), "DD 99 7D 52 7C 7C FFCA FFFC FF7A DF DE");
  EXPECT_EQ(recfield::Word(Find(0x7D), cdoff::kImageHeaderWidth), 200);
  EXPECT_EQ(recfield::Word(Find(0x7D), cdoff::kImageHeaderHeight), 30);
  EXPECT_EQ(recfield::Word(Find(0xFFFC), cdoff::kBorderWidths), 2);
  EXPECT_EQ(recfield::Word(Find(0xFFFC), cdoff::kBorderOuter), 0);
}

TEST_F(ImageRecordsTest, FromAnAttachment) {
  const std::string gif = Gif(39, 31, 25000);
  ASSERT_EQ(NSFNoteAttachMemory(Note(), "Picture.GIF", gif.data(), static_cast<DWORD>(gif.size())), NOERROR);
  // The name is one letter short of the attached one and is refused, so a mere prefix does not
  // match. The full name below is found although its case differs.
  EXPECT_EQ(InsertGraphicFromAttachment(NULLHANDLE, Note(), "picture.gi", 1, Writer(), 0, 0, nullptr, nullptr,
                                        nullptr, nullptr, nullptr),
            nnstatus::kMissingArgument);
  EXPECT_EQ(Sigs(), "");
  ASSERT_EQ(InsertGraphicFromAttachment(NULLHANDLE, Note(), "picture.gif", 1, Writer(), 200, 0, "alt", nullptr,
                                        nullptr, "4", "1"),
            NOERROR);
  EXPECT_EQ(Sigs(), "DD 99 7D 7C 7C 7C FFCA FFFC FF7A DE");
  EXPECT_EQ(SegmentSizes(), (std::vector<DWORD>{10240, 10240, 4520}));
  // The width is the graphic's display size; the header keeps the picture's.
  EXPECT_EQ(recfield::Word(Find(0x99), 8), 200);
  EXPECT_EQ(recfield::Word(Find(0x99), 24), 1);
  EXPECT_EQ(recfield::Byte(Find(0x99), 27), 0x01);
  EXPECT_EQ(recfield::Word(Find(0x7D), cdoff::kImageHeaderWidth), 39);
  EXPECT_EQ(recfield::Dword(Find(0x7D), cdoff::kImageHeaderDataSize), 25000u);
  EXPECT_EQ(recfield::Dword(Find(0x7D), cdoff::kImageHeaderSegments), 3u);
}

}  // namespace
}  // namespace nntest
