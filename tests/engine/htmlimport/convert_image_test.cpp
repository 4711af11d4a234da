// Pictures of the HTML import: lengths in pixels, data: addresses, message
// parts by cid, link icons, the decoration pair, alignment, and sources
// that are not converted.
#include "engine/htmlimport/import_writer_fixture.h"

#include "htmlimport/convert_image.h"
#include "htmlimport/tree_walk.h"
#include "item/mime_part_readers.h"
#include "nnotes/log.h"
#include "records/signatures.h"
#include "session/session_globals.h"
#include "zipstorage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace nntest {
namespace {

std::string Base64(const std::string& bytes) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
    out += kDigits[v >> 18 & 63];
    out += kDigits[v >> 12 & 63];
    out += i + 1 < bytes.size() ? kDigits[v >> 6 & 63] : '=';
    out += i + 2 < bytes.size() ? kDigits[v & 63] : '=';
  }
  return out;
}

// A PNG of the given size: signature, IHDR, a little data and IEND (the
// bytes need not decode, only show their size).
std::string Png(BYTE width, BYTE height) {
  std::string png("\x89PNG\r\n\x1a\n", 8);
  png += std::string("\0\0\0\x0dIHDR", 8);
  png += std::string("\0\0\0", 3) + static_cast<char>(width) + std::string("\0\0\0", 3) + static_cast<char>(height);
  png += std::string("\x08\x02\0\0\0", 5) + std::string(4, '\x11');
  png += std::string("\0\0\0\0IEND\xae\x42\x60\x82", 12);
  return png;
}

std::string Gif() { return std::string("GIF89a\x07\0\x05\0\x80\0\0", 13) + std::string(20, '\x01'); }

class ConvertImageTest : public ImportWriterTest {
 protected:
  void SetUp() override {
    ImportWriterTest::SetUp();
    InitHtmlImportContext(&context_, Session());
  }
  void TearDown() override {
    nn::StopLogCapture();
    ReleaseHtmlImportContext(&context_);
    ImportWriterTest::TearDown();
  }
  // Parses and walks the body into the queue.
  void Walk(const std::string& html) {
    ReleaseHtmlImportContext(&context_);
    InitHtmlImportContext(&context_, Session());
    ASSERT_EQ(ParseHTMLFromBuffer(html.data(), static_cast<std::uint32_t>(html.size()), "", &context_.parse), 0);
    StartImportPass();
    SetActiveImport(Pass(), &context_);
    HtmlNode* body = Element(context_.parse.root, "body");
    ConvertNodes(Pass(), &context_, body != nullptr ? body : context_.parse.root, 1);
    SetActiveImport(Pass(), nullptr);
  }
  // The queue's signatures, BEGIN and END as "B153" and "E153".
  std::string Queue() const {
    std::string out;
    for (const RecordNode* n = context_.queue.First; n != nullptr; n = n->Next) {
      if (n->Signature == cdsig::kText || n->Signature == cdsig::kParagraph || n->Signature == cdsig::kPabReference ||
          n->Signature == cdsig::kPabDefinition) {
        continue;
      }
      char buf[16];
      WORD enclosed = 0;
      if (n->Signature == 221 || n->Signature == 222) std::memcpy(&enclosed, n->Data + 4, 2);
      if (enclosed != 0) {
        std::snprintf(buf, sizeof buf, "%s%u", n->Signature == 221 ? "B" : "E", enclosed);
      } else {
        std::snprintf(buf, sizeof buf, "%X", n->Signature);
      }
      out += (out.empty() ? "" : " ") + std::string(buf);
    }
    return out;
  }
  const RecordNode* Find(WORD signature) const {
    for (const RecordNode* n = context_.queue.First; n != nullptr; n = n->Next) {
      if (n->Signature == signature) return n;
    }
    return nullptr;
  }
  WORD HeaderWord(DWORD offset) const {
    const RecordNode* header = Find(cdsig::kImageHeader);
    WORD value = 0;
    if (header != nullptr) std::memcpy(&value, header->Data + offset, 2);
    return value;
  }

  HtmlImportContext context_;
};

TEST_F(ConvertImageTest, LengthsInPixels) {
  struct Case {
    const char* text;
    WORD pixels;
  } cases[] = {{"1in", 96}, {"2.54cm", 96}, {"72pt", 96}, {"6pc", 96}, {"40px", 40}, {"10em", 144},
               {"10ex", 144}, {"50", 50}, {"0", 7}, {"auto", 7}, {"50%", 7}, {"", 7}};
  for (const Case& c : cases) EXPECT_EQ(ImageLengthToPixels(&context_, c.text, 7), c.pixels) << c.text;
  context_.allowZeroSize = 1;
  EXPECT_EQ(ImageLengthToPixels(&context_, "0", 7), 0);
}

TEST_F(ConvertImageTest, DataAddressesOfAnImageType) {
  Walk("<body><img src=\"data:image/png;base64," + Base64(Png(3, 2)) + "\"></body>");
  EXPECT_EQ(Queue(), "99 7D 52 7C") << "graphic, header, size record, one segment";
  EXPECT_EQ(HeaderWord(cdoff::kImageHeaderType), 3);
  EXPECT_EQ(HeaderWord(cdoff::kImageHeaderWidth), 3);

  nn::StartLogCapture();
  Walk("<body><img src=\"data:image/gif," + Base64(Gif()) + "\"></body>");
  EXPECT_EQ(Find(cdsig::kImageHeader), nullptr) << "the comma right after the type: not a data address";
  EXPECT_NE(std::string(nn::CapturedLog()).find("not converted yet"), std::string::npos);
  EXPECT_EQ(context_.conversionStatus, 259);
}

TEST_F(ConvertImageTest, MessagePartsByContentIdWithTheirDecoration) {
  std::string gif = Gif();
  char cid[] = "logo@x";
  char name[] = "logo.gif";
  MimeImageEntry part{};
  part.Bytes = reinterpret_cast<BYTE*>(gif.data());
  part.Length = static_cast<DWORD>(gif.size());
  part.ImageType = 1;
  part.ContentId = cid;
  part.AttachmentName = name;
  Pass()->MimeParts = &part;

  Walk("<body><img src=\"cid:LOGO@x\" alt=\"Logo\" style=\"border:2px solid blue\"></body>");
  EXPECT_EQ(Queue(), "B153 99 7D 7C FFCA FFFC E153");
  const RecordNode* segment = Find(0x7C);
  ASSERT_NE(segment, nullptr);
  EXPECT_NE(std::string(reinterpret_cast<const char*>(segment->Data), segment->Length).find(gif), std::string::npos);
  EXPECT_EQ(HeaderWord(cdoff::kImageHeaderWidth), 7);

  Walk("<body><img src=\"cid:logo.gif\"></body>");
  EXPECT_EQ(Queue(), "99 7D 7C") << "found by its file name";
  for (const char* dropped : {"cid:_a_doclink", "cid:other@x"}) {
    Walk(std::string("<body><img src=\"") + dropped + "\"></body>");
    EXPECT_EQ(Queue(), "") << dropped;
    EXPECT_EQ(context_.conversionStatus, NOERROR) << dropped;
  }
}

TEST_F(ConvertImageTest, PicturesOfTheSessionsPackage) {
  const std::string path = DataFile("pictures.zip");
  {
    zipstorage zip(Session());
    const std::string gif = Gif();
    ASSERT_EQ(zip.Create(0, nullptr), 0);
    ASSERT_EQ(zip.AddEntry("img/logo.gif", gif.data(), static_cast<DWORD>(gif.size()), 1, 1, 0), 0);
    ASSERT_EQ(zip.Close(), 0);
    ASSERT_EQ(zip.WriteToFile(path.c_str()), 0);
  }
  auto* package = new zipstorage(Session());
  ASSERT_EQ(package->LoadArchiveFile(path.c_str()), 0);
  ASSERT_EQ(package->OpenArchiveForReading(), 0);
  Session()->Globals->ZipPackage = package;
  Walk("<body><img src=\"../img/logo.gif\"><img src=\"img/none.gif\"></body>");
  EXPECT_EQ(Queue(), "99 7D 7C") << "the entry found; the missing one goes on to the other sources";
  EXPECT_EQ(HeaderWord(cdoff::kImageHeaderType), 1);
  EXPECT_EQ(context_.conversionStatus, 259);
  delete package;
  Session()->Globals->ZipPackage = nullptr;
}

TEST_F(ConvertImageTest, LinkIconsInsideALinkAreDropped) {
  Walk("<body><a href=\"http://e.example/\"><img src=\"/icons/doclink.gif\">x</a></body>");
  EXPECT_EQ(Find(cdsig::kImageHeader), nullptr);
  EXPECT_NE(context_.conversionStatus, 259);
}

TEST_F(ConvertImageTest, AlignmentFromFloatAndWordWrap) {
  const std::string png = "data:image/png;base64," + Base64(Png(1, 1));
  Walk("<body><img src=\"" + png + "\" style=\"float:right\"></body>");
  EXPECT_EQ(Queue(), "B153 99 7D 52 7C E0 FFFC E153");
  const RecordNode* floating = Find(0xE0);
  ASSERT_NE(floating, nullptr);
  EXPECT_EQ(floating->Data[2], 2) << "right";

  Walk("<body><p><v:imagedata src=\"" + png + "\"></v:imagedata><w:wrap type=Square></w:wrap></p></body>");
  floating = Find(0xE0);
  ASSERT_NE(floating, nullptr) << Queue();
  EXPECT_EQ(floating->Data[2], 1) << "left";
}

TEST_F(ConvertImageTest, OtherSourcesAnswer259OncePerImport) {
  nn::StartLogCapture();
  Walk("<body><img src=\"http://e.example/a.gif\"><img src=\"b.png\" width=0></body>");
  EXPECT_EQ(Find(cdsig::kImageHeader), nullptr);
  const std::string log = nn::CapturedLog();
  EXPECT_NE(log.find("HTML import: Pictures of other sources are not converted yet"), std::string::npos) << log;
  EXPECT_EQ(log.find("not converted yet"), log.rfind("not converted yet")) << log;
}

}  // namespace
}  // namespace nntest
