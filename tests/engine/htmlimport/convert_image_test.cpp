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
#include "nnotes/nnotes.h"
#include "session/attachment_services.h"
#include "support/image_resource_kit.h"
#include "support/view_kit.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace nntest {
namespace {

// Takes three bytes at a time as one 24-bit number and cuts it into four 6-bit digits, so "\x89PN"
// (0x89504E) becomes 34, 21, 1, 14 and reads "iVBO". A last group of one byte ends in "==", one of
// two bytes in "=". Empty input gives an empty string.
std::string Base64(const std::string& bytes) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    // The casts matter where char is signed: a byte such as 0x89 in second or third place would
    // otherwise be extended with ones and overwrite the bits of the bytes before it.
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
  // The lengths are given explicitly throughout, because the literals contain zero bytes and a
  // plain C string would end at the first of them.
  std::string png("\x89PNG\r\n\x1a\n", 8);
  png += std::string("\0\0\0\x0dIHDR", 8);
  // PNG sizes are four bytes, high byte first; only the last one is filled, so sizes up to 255 can
  // be made. The two sizes and the five bytes that follow make up the 13 (0x0d) announced for
  // IHDR.
  png += std::string("\0\0\0", 3) + static_cast<char>(width) + std::string("\0\0\0", 3) + static_cast<char>(height);
  // The four 0x11 bytes stand where the checksum of IHDR belongs; they are filler and do not match
  // the data.
  png += std::string("\x08\x02\0\0\0", 5) + std::string(4, '\x11');
  png += std::string("\0\0\0\0IEND\xae\x42\x60\x82", 12);
  return png;
}

// A GIF header that says 7 by 5, low byte first, followed by filler in place of colours and
// picture data. The tests recognise this picture by width 7 and image type 1.
std::string Gif() { return std::string("GIF89a\x07\0\x05\0\x80\0\0", 13) + std::string(20, '\x01'); }

class ConvertImageTest : public ImportWalkTest {
 protected:
  // The queue's signatures, BEGIN and END as "B153" and "E153".
  std::string Queue() const {
    std::string out;
    for (const RecordNode* n = context_.queue.First; n != nullptr; n = n->Next) {
      // Text and paragraph records are left out so that the expected strings list just the
      // picture's own records and do not depend on the text around it.
      if (n->Signature == cdsig::kText || n->Signature == cdsig::kParagraph || n->Signature == cdsig::kPabReference ||
          n->Signature == cdsig::kPabDefinition) {
        continue;
      }
      char buf[16];
      WORD enclosed = 0;
      // BEGIN and END carry the signature of what they enclose at offset 4. It is printed in
      // decimal while other records print in hex: "B153 99" is a BEGIN for 153, which is 0x99,
      // followed by the graphic itself. If the enclosed word is 0, the record prints as plain "DD"
      // or "DE".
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

  // Gives 0 when the queue holds no image header, so an expectation of a nonzero type or width
  // also proves that a picture was made. The word is copied out with memcpy because record data
  // need not be aligned.
  WORD HeaderWord(DWORD offset) const {
    const RecordNode* header = Find(cdsig::kImageHeader);
    WORD value = 0;
    if (header != nullptr) std::memcpy(&value, header->Data + offset, 2);
    return value;
  }

};

TEST_F(ConvertImageTest, LengthsInPixels) {
  // The first four texts are the same inch at 96 pixels: 2.54 cm, 72 points, 6 picas. An em or ex
  // counts 14.4 pixels, so ten give 144, and a bare number is taken as pixels. For "0", "auto", a
  // percentage and an empty text the result is the fallback passed as third argument, here 7.
  struct Case {
    const char* text;
    WORD pixels;
  } cases[] = {{"1in", 96}, {"2.54cm", 96}, {"72pt", 96}, {"6pc", 96}, {"40px", 40}, {"10em", 144},
               {"10ex", 144}, {"50", 50}, {"0", 7}, {"auto", 7}, {"50%", 7}, {"", 7}};
  for (const Case& c : cases) EXPECT_EQ(ImageLengthToPixels(&context_, c.text, 7), c.pixels) << c.text;
  // With this switch a zero is a real length, so the same "0" that gave the fallback above now
  // gives 0.
  context_.allowZeroSize = 1;
  EXPECT_EQ(ImageLengthToPixels(&context_, "0", 7), 0);
}

TEST_F(ConvertImageTest, DataAddressesOfAnImageType) {
  Walk("<body><img src=\"data:image/png;base64," + Base64(Png(3, 2)) + "\"></body>");
  EXPECT_EQ(Queue(), "99 7D 52 7C") << "graphic, header, size record, one segment";
  // The type tells the formats apart: 3 for this PNG, where the GIF of the later tests gives 1.
  // The width 3 can come only from the bytes of the decoded address, as the element has no width
  // attribute.
  EXPECT_EQ(HeaderWord(cdoff::kImageHeaderType), 3);
  EXPECT_EQ(HeaderWord(cdoff::kImageHeaderWidth), 3);

  Walk("<body><img src=\"data:image/gif," + Base64(Gif()) + "\"></body>");
  EXPECT_EQ(Find(cdsig::kImageHeader), nullptr) << "the comma right after the type: not a data address";
  EXPECT_NE(Find(cdsig::kStorageLink), nullptr) << "kept as an address";
}

TEST_F(ConvertImageTest, MessagePartsByContentIdWithTheirDecoration) {
  std::string gif = Gif();
  char cid[] = "logo@x";
  char name[] = "logo.gif";
  MimeImageEntry part{};
  // The entry points straight into gif's buffer, so gif must stay alive and unchanged until the
  // last walk of this test.
  part.Bytes = reinterpret_cast<BYTE*>(gif.data());
  part.Length = static_cast<DWORD>(gif.size());
  part.ImageType = 1;
  part.ContentId = cid;
  part.AttachmentName = name;
  // The parts have to be hung on the pass before Walk, since the walk looks the cid: addresses up
  // there.
  Pass()->MimeParts = &part;

  // The address is written in other case than the part's id and must still match. The alt text and
  // the border are what bring the BEGIN and END pair with FFCA and FFFC; the walk by file name
  // below has neither and yields the bare picture.
  Walk("<body><img src=\"cid:LOGO@x\" alt=\"Logo\" style=\"border:2px solid blue\"></body>");
  EXPECT_EQ(Queue(), "B153 99 7D 7C FFCA FFFC E153");
  const RecordNode* segment = Find(0x7C);
  ASSERT_NE(segment, nullptr);
  // Searched for, not compared, because the segment record has bytes of its own in front of the
  // picture data.
  EXPECT_NE(std::string(reinterpret_cast<const char*>(segment->Data), segment->Length).find(gif), std::string::npos);
  EXPECT_EQ(HeaderWord(cdoff::kImageHeaderWidth), 7);

  Walk("<body><img src=\"cid:logo.gif\"></body>");
  EXPECT_EQ(Queue(), "99 7D 7C") << "found by its file name";
  // A cid: address without a matching part leaves nothing behind, not even a kept address, and
  // counts as no error. This differs from an ordinary address that is not found, which stays in
  // the document as a link.
  for (const char* dropped : {"cid:_a_doclink", "cid:other@x"}) {
    Walk(std::string("<body><img src=\"") + dropped + "\"></body>");
    EXPECT_EQ(Queue(), "") << dropped;
    EXPECT_EQ(context_.conversionStatus, NOERROR) << dropped;
  }
}

TEST_F(ConvertImageTest, PicturesOfTheSessionsPackage) {
  const std::string path = DataFile("pictures.zip");
  {
    // The writing object lives in a block of its own, so it is gone before the file is opened
    // again for reading.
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
  // The walk finds the package through the session's globals. The test keeps ownership: it deletes
  // the object at the end and clears the pointer, so that the session is not left with a freed
  // package.
  Session()->Globals->ZipPackage = package;
  // The leading "../" does not hinder the match with the entry "img/logo.gif". The second source
  // names no entry, which shows in one queue how both outcomes look side by side.
  Walk("<body><img src=\"../img/logo.gif\"><img src=\"img/none.gif\"></body>");
  EXPECT_EQ(Queue(), "99 7D 7C B153 99 FFC4 95 FF7A E153")
      << "the entry found; the missing one goes on to the other sources and stays an address";
  EXPECT_EQ(HeaderWord(cdoff::kImageHeaderType), 1);
  EXPECT_EQ(context_.conversionStatus, NOERROR);
  delete package;
  Session()->Globals->ZipPackage = nullptr;
}

TEST_F(ConvertImageTest, LinkIconsInsideALinkAreDropped) {
  Walk("<body><a href=\"http://e.example/\"><img src=\"/icons/doclink.gif\">x</a></body>");
  // Neither a picture nor a kept address may remain, so the icon is dropped altogether and not
  // passed on to the other sources. The link around it still converts without an error.
  EXPECT_EQ(Find(cdsig::kImageHeader), nullptr);
  EXPECT_EQ(Find(cdsig::kStorageLink), nullptr);
  EXPECT_EQ(context_.conversionStatus, NOERROR);
}

TEST_F(ConvertImageTest, AlignmentFromFloatAndWordWrap) {
  const std::string png = "data:image/png;base64," + Base64(Png(1, 1));
  Walk("<body><img src=\"" + png + "\" style=\"float:right\"></body>");
  EXPECT_EQ(Queue(), "B153 99 7D 52 7C E0 FFFC E153");
  // Byte 2 of the 0xE0 record holds the side: 2 for right here, 1 for left in the second half.
  const RecordNode* floating = Find(0xE0);
  ASSERT_NE(floating, nullptr);
  EXPECT_EQ(floating->Data[2], 2) << "right";

  // No float is given here. The wrap element is a sibling that follows the picture, so the
  // alignment must be taken from outside the picture's own element.
  Walk("<body><p><v:imagedata src=\"" + png + "\"></v:imagedata><w:wrap type=Square></w:wrap></p></body>");
  // Looked up again because the second walk filled the queue anew; the earlier pointer belongs to
  // the first walk's records.
  floating = Find(0xE0);
  ASSERT_NE(floating, nullptr) << Queue();
  EXPECT_EQ(floating->Data[2], 1) << "left";
}

// -- sources outside the HTML ---------------------------------------------------------

// An image resource note and a database the item lives in, shared by the
// source tests.
class PictureSourcesTest : public ConvertImageTest {
 protected:
  void SetUp() override {
    ConvertImageTest::SetUp();
    ASSERT_EQ(NSFDbOpen("records.nsf", &db_), NOERROR);
    // The item under test gets the database as its own, so that sources which look in the
    // document's database find the notes the tests create there.
    Item()->DatabaseHandle = db_;
  }
  void TearDown() override {
    // TearDown runs even when an assertion in SetUp failed, so the database may never have been
    // opened. It is closed before the base class takes the session down.
    if (db_ != NULLHANDLE) NSFDbClose(db_);
    ConvertImageTest::TearDown();
  }
  // Walks with the driver's settings of a context: the database as the
  // resource database, then the given switches.
  void WalkWith(const std::string& html, bool resolveLocal, const std::string& base = "",
                const char* options = nullptr) {
    // A test may call this several times, so each walk begins with a released and freshly
    // initialised context. The settings follow further down because they must be made on the new
    // context.
    ReleaseHtmlImportContext(&context_);
    InitHtmlImportContext(&context_, Session());
    ASSERT_EQ(ParseHTMLFromBuffer(html.data(), static_cast<std::uint32_t>(html.size()), "", &context_.parse), 0);
    context_.resourceDb = db_;
    context_.resolveLocalResources = resolveLocal ? 1 : 0;
    // Depending on the test this is a directory, for local files, or a database path such as
    // "mail/me.nsf", for addresses that point into that database.
    std::snprintf(context_.basePathname, sizeof context_.basePathname, "%s", base.c_str());
    std::snprintf(context_.imageView, sizeof context_.imageView, "$QMIV");  // the drivers' default
    context_.parse.optionCopy = options;
    // The order is fixed: the pass is started first, then made the active one together with its
    // context, and only then are the children of body converted. Afterwards the active import is
    // cleared again.
    StartImportPass();
    SetActiveImport(Pass(), &context_);
    ConvertNodes(Pass(), &context_, Element(context_.parse.root, "body"), 1);
    SetActiveImport(Pass(), nullptr);
  }
  // The name the picture's resource record (0xFFF6) gives, "" for none.
  std::string ResourceName() const {
    const RecordNode* r = context_.queue.First;
    for (; r != nullptr; r = r->Next) {
      WORD kind = 0;
      // Shorter records are passed over, which keeps the reads at offsets 10 to 17 inside the
      // data. Records of the same signature but another kind than 19 are skipped as well.
      if (r->Signature == 0xFFF6 && r->Length > 28) std::memcpy(&kind, r->Data + 10, 2);
      if (kind == 19) break;
    }
    if (r == nullptr) return "";
    WORD name = 0, server = 0, path = 0;
    std::memcpy(&name, r->Data + 12, 2);
    std::memcpy(&server, r->Data + 14, 2);
    std::memcpy(&path, r->Data + 16, 2);
    // The name stands behind the 28 fixed bytes, the server and path texts and eight more bytes,
    // which hold the replica. With server and path empty it therefore starts at offset 36.
    return std::string(reinterpret_cast<const char*>(r->Data) + 28 + server + path + 8, name);
  }
  // The kept address: "<kind>/<load type>/<text>" (kind 4 an address, 1 an
  // attachment), "" for none.
  std::string Stored() const {
    const RecordNode* r = Find(cdsig::kStorageLink);
    if (r == nullptr) return "";
    WORD kind = 0, load = 0, length = 0;
    std::memcpy(&kind, r->Data + 4, 2);
    std::memcpy(&load, r->Data + 6, 2);
    std::memcpy(&length, r->Data + 10, 2);
    // The text is appended as it was stored, so an address with a leading slash shows two: kind 4,
    // load type 1 and "/images/logo.gif" give "4/1//images/logo.gif".
    return std::to_string(kind) + "/" + std::to_string(load) + "/" +
           std::string(reinterpret_cast<const char*>(r->Data) + 24, length);
  }
  // The record's data is returned unparsed, as its entries are plain text such as "WBase40;" and
  // the tests look for parts of it.
  std::string Identity() const {
    const RecordNode* r = Find(0xFF7A);
    return r != nullptr ? std::string(reinterpret_cast<const char*>(r->Data), r->Length) : "";
  }
  DBHANDLE db_ = NULLHANDLE;
};

TEST_F(PictureSourcesTest, ImageResourcesByTheirAddress) {
  MakeImageResource(db_, "images/logo.gif", Gif());
  MakeImageResource(db_, "plain.gif", Gif());
  MakeImageResource(db_, "icons/fileatt.gif", Gif());
  // Plain addresses are looked up as resources only with resolveLocal: "/images/logo.gif" then
  // finds "images/logo.gif", while "/images/plain.gif" finds "plain.gif" without its folder. An
  // OpenImageResource address needs neither the switch nor an existing note. A $File address
  // becomes an attachment reference, kind 1, and the rest stay addresses.
  struct Case {
    const char* html;
    bool resolveLocal;
    const char* resource;
    const char* stored;
  } cases[] = {
      {"<img src=\"/images/logo.gif\">", true, "images/logo.gif", ""},
      {"<img src=\"/images/plain.gif\">", true, "plain.gif", ""},
      {"<img src=\"/images/logo.gif\">", false, "", "4/1//images/logo.gif"},
      {"<a href=\"x.pdf\"><img src=\"/icons/fileatt.gif\"></a>", true, "icons/fileatt.gif", ""},
      {"<img src=\"/__0123456789abcdef.nsf/remote.gif?OpenImageResource\">", false, "remote.gif", ""},
      {"<img src=\"/$File/a.gif/?OpenElement\" alt=\"x' y\">", false, "", "1/0/a.gif"},
      {"<img src=\"http://e.example/a.gif\" alt=\"A\">", false, "", "4/1/http://e.example/a.gif"},
      // Too short for a UNID after "/0/": an address like any other.
      {"<img src=\"a/0/x.gif\">", false, "", "4/1/a/0/x.gif"},
  };
  for (const Case& c : cases) {
    WalkWith(std::string("<body>") + c.html + "</body>", c.resolveLocal);
    EXPECT_EQ(ResourceName(), c.resource) << c.html;
    EXPECT_EQ(Stored(), c.stored) << c.html;
    EXPECT_EQ(context_.conversionStatus, NOERROR) << c.html;
  }
  // The replica of the address names the resource's database.
  WalkWith("<body><img src=\"/__0123456789abcdef.nsf/remote.gif?OpenImageResource\"></body>", false);
  const RecordNode* r = Find(0xFFF6);
  ASSERT_NE(r, nullptr);
  DWORD words[2] = {};
  std::memcpy(words, r->Data + 28, 8);
  // The sixteen digits are split into two halves with the low one first: "89abcdef" goes to word 0
  // and "01234567" to word 1.
  EXPECT_EQ(words[0], 0x89abcdefu);
  EXPECT_EQ(words[1], 0x01234567u);
}

TEST_F(PictureSourcesTest, AddressesKeptWithTheirLoadTypeAndBaseClass) {
  // The load type is 1 unless the options ask for LoadType='Immediate', which makes it 2. The base
  // class in the identity record tells which size the HTML gave: NBase for none, WBase with the
  // width, HBase with the height.
  struct Case {
    const char* html;
    const char* options;
    const char* stored;
    const char* identity;  // a part of the HTML identity record
  } cases[] = {
      {"<img src=\"http://e.example/a.gif\">", nullptr, "4/1/http://e.example/a.gif", "NBase;"},
      {"<img src=\"http://e.example/a.gif\" width=40>", "LoadType='Immediate'", "4/2/http://e.example/a.gif",
       "WBase40;"},
      {"<img src=\"b.png\" height=\"30\">", nullptr, "4/1/b.png", "HBase30;"},
      {"<table><tr><td width=50><img src=\"c.png\"></td></tr></table>", nullptr, "4/1/c.png", ""},
  };
  for (const Case& c : cases) {
    WalkWith(std::string("<body>") + c.html + "</body>", false, "", c.options);
    EXPECT_EQ(Stored(), c.stored) << c.html;
    EXPECT_NE(Identity().find(c.identity), std::string::npos) << c.html;
  }
}

TEST_F(PictureSourcesTest, LocalFilesOnlyUnderTheBasePath) {
  const std::string base = DataFile("pages");
  ASSERT_EQ(mkdir(base.c_str(), 0700), 0);
  WriteTextFile(base + "/in.gif", Gif());
  // This file lies beside the folder, not in it, and is a valid GIF like the other. If it were
  // converted, only the base path check could be at fault.
  WriteTextFile(DataFile("out.gif"), Gif());
  nn::StartLogCapture();
  WalkWith("<body><img src=\"" + base + "/in.gif\"></body>", false, base);
  EXPECT_EQ(HeaderWord(cdoff::kImageHeaderType), 1) << "the file's picture: " << Queue();
  EXPECT_EQ(Stored(), "");
  // The second address begins with the base path but climbs out of it again, so comparing the
  // beginnings of the two texts would not be enough. The third is inside the folder but does not
  // exist. All three end as kept addresses.
  for (const std::string& outside : {DataFile("out.gif"), base + "/../out.gif", base + "/missing.gif"}) {
    WalkWith("<body><img src=\"" + outside + "\"></body>", false, base);
    EXPECT_EQ(Find(cdsig::kImageHeader), nullptr) << outside;
    EXPECT_EQ(Stored(), "4/1/" + outside) << outside;
  }
  EXPECT_NE(std::string(nn::CapturedLog()).find("is not under BasePathname="), std::string::npos);
}

TEST_F(PictureSourcesTest, ProfilePictureRemovesOnlyTheProfileItsWholeKeyNames) {
  // Opening a profile does not store it; the update does, and without it the later delete calls
  // would have nothing to find.
  auto profile = [&](const char* name) {
    NOTEHANDLE note = NULLHANDLE;
    ASSERT_EQ(NSFProfileOpen(db_, name, static_cast<WORD>(std::strlen(name)), nullptr, 0, TRUE, &note), NOERROR);
    ASSERT_EQ(NSFNoteUpdate(note, 0), NOERROR);
    NSFNoteClose(note);
  };
  // A picture document with its key; its UNID in the address.
  auto pictureNote = [&](const char* key) {
    NOTEHANDLE note = NULLHANDLE;
    // EXPECT is used in this lambda because it returns a string, and the ASSERT macros work only
    // where the function returns void.
    EXPECT_EQ(NSFNoteCreate(db_, &note), NOERROR);
    const std::string gif = Gif();
    EXPECT_EQ(AttachBuffer(db_, note, "photo.gif", gif.data(), static_cast<DWORD>(gif.size())), NOERROR);
    EXPECT_EQ(NSFItemSetText(note, "AttachKey", key, MAXWORD), NOERROR);
    EXPECT_EQ(NSFNoteUpdate(note, 0), NOERROR);
    ORIGINATORID oid{};
    // The UNID is read after the note was stored and before it is closed. As text it is 32 hex
    // digits, in the order file high, file low, note high, note low, plus the terminator.
    NSFNoteGetInfo(note, _NOTE_OID, &oid);
    NSFNoteClose(note);
    char unid[33];
    std::snprintf(unid, sizeof unid, "%.8X%.8X%.8X%.8X", oid.File.Innards[1], oid.File.Innards[0],
                  oid.Note.Innards[1], oid.Note.Innards[0]);
    return "<body><img src=\"/mail/me.nsf/0/" + std::string(unid) + "/$File/photo.gif\"></body>";
  };
  // One name is the beginning of the other on purpose: a comparison by prefix would let the key
  // "abcdef" remove "abc" too.
  profile("abc");
  profile("abcdef");
  WalkWith(pictureNote("abcdef"), false, "mail/me.nsf");
  EXPECT_EQ(HeaderWord(cdoff::kImageHeaderType), 1) << Queue();
  // Deleting serves as the probe here: "not found" means the import already removed the profile.
  // For "abc" the probe really deletes it, which is why the profile is made again for the second
  // half.
  EXPECT_EQ(NSFProfileDelete(db_, "abcdef", 6, nullptr, 0), nnstatus::kNotFound) << "deleted by the import";
  EXPECT_EQ(NSFProfileDelete(db_, "abc", 3, nullptr, 0), NOERROR) << "kept";

  profile("abc");
  nn::StartLogCapture();
  // A key without a profile does not stop the picture; it is converted as before and only a log
  // line tells that nothing was removed.
  WalkWith(pictureNote("nobody"), false, "mail/me.nsf");
  EXPECT_EQ(HeaderWord(cdoff::kImageHeaderType), 1);
  EXPECT_NE(std::string(nn::CapturedLog()).find("no profile document 'nobody'"), std::string::npos);
  EXPECT_EQ(NSFProfileDelete(db_, "abc", 3, nullptr, 0), NOERROR) << "nothing else deleted";
}

TEST_F(PictureSourcesTest, GraphicOfAnotherNotesFieldCopiedResized) {
  NOTEHANDLE other = NULLHANDLE;
  ASSERT_EQ(NSFNoteCreate(db_, &other), NOERROR);
  CdBuilder b;
  b.PabDef(1).Paragraph().PabRef(1).Text(0x0A000001, "a").Begin(cdsig::kGraphic).Graphic(7, 5).Image(1, 7, 5, Gif());
  b.End(cdsig::kGraphic).Text(0x0A000001, "b");
  // The built value begins with its two-byte item type. NSFItemAppend takes the type as an
  // argument, so those two bytes are left out of both pointer and length.
  const std::string value = b.ItemValue();
  ASSERT_EQ(NSFItemAppend(other, 0, "Pics", MAXWORD, TYPE_COMPOSITE, value.data() + 2,
                          static_cast<DWORD>(value.size() - 2)),
            NOERROR);
  ASSERT_EQ(NSFNoteUpdate(other, 0), NOERROR);
  ORIGINATORID oid{};
  NSFNoteGetInfo(other, _NOTE_OID, &oid);
  // Where a rendering puts the graphic: its piece and offset.
  NurvoRTItem reader(Session());
  ASSERT_EQ(reader.ConnectBackend(other, "Pics", 0), NOERROR);
  ItemRecords* list = LoadItemRecords(&reader, 0, nullptr, other, "Pics");
  ASSERT_NE(list, nullptr);
  std::string position;
  for (RecordNode* n = NextRecord(list, nullptr); n != nullptr; n = NextRecord(list, n)) {
    if (n->Signature != cdsig::kGraphic || n->SideData == nullptr) continue;
    const auto* side = static_cast<const GraphicSide*>(n->SideData);
    char text[32];
    // The address names the graphic by piece number in decimal and offset in hex, separated by a
    // dot. It is copied into a string because the side data goes away with the record list.
    std::snprintf(text, sizeof text, "%d.%x", side->PieceNumber, static_cast<unsigned>(side->ListSize));
    position = text;
  }
  FreeItemRecords(Session(), list);
  NSFNoteClose(other);
  // Checked only after the list and the note are released, so that a failure here leaves neither
  // of them open.
  ASSERT_FALSE(position.empty());
  char unid[33];
  std::snprintf(unid, sizeof unid, "%.8X%.8X%.8X%.8X", oid.File.Innards[1], oid.File.Innards[0], oid.Note.Innards[1],
                oid.Note.Innards[0]);
  // The source graphic is 7 by 5 and the HTML asks for 30 by 20, so the destination size below can
  // come only from the attributes.
  WalkWith("<body><img width=30 height=20 alt=\"Copied\" src=\"/mail/me.nsf/0/" + std::string(unid) + "/Pics/" +
               position + "?OpenElement&FieldElemFormat=gif\"></body>",
           false, "mail/me.nsf");
  EXPECT_EQ(Queue(), "B153 99 7D 7C FFCA E153");
  const RecordNode* graphic = Find(cdsig::kGraphic);
  ASSERT_NE(graphic, nullptr);
  WORD width = 0, height = 0;
  std::memcpy(&width, graphic->Data + cdoff::kGraphicDestWidth, 2);
  std::memcpy(&height, graphic->Data + cdoff::kGraphicDestHeight, 2);
  EXPECT_EQ(width, 30);
  EXPECT_EQ(height, 20);
  // The flag says that the destination size is in pixels. It is masked out so that other flags may
  // be set without failing the test.
  EXPECT_EQ(graphic->Data[cdoff::kGraphicFlags] & cdoff::kGraphicPixels, cdoff::kGraphicPixels);

  // The position is well formed, but the field has no such piece, so the address and the database
  // are right and only the graphic is missing.
  WalkWith("<body><img src=\"/mail/me.nsf/0/" + std::string(unid) + "/Pics/9.999?OpenElement&FieldElemFormat=gif\">"
           "</body>",
           false, "mail/me.nsf");
  EXPECT_EQ(Find(cdsig::kImageHeader), nullptr) << "no such graphic: the address is kept";
  EXPECT_NE(Find(cdsig::kStorageLink), nullptr);
}

TEST_F(PictureSourcesTest, ImageDocumentsOfTheImageViewGoOnceShownUnlessKept) {
  MakeView(db_, "$QMIV", {"S|Key|Key"});
  // The Key item is what the view lists, and the addresses below name a document by this key in
  // place of a UNID.
  auto imageNote = [&](const char* key) {
    NOTEHANDLE note = NULLHANDLE;
    EXPECT_EQ(NSFNoteCreate(db_, &note), NOERROR);
    const std::string gif = Gif();
    EXPECT_EQ(AttachBuffer(db_, note, "shot.gif", gif.data(), static_cast<DWORD>(gif.size())), NOERROR);
    EXPECT_EQ(NSFItemSetText(note, "Key", key, MAXWORD), NOERROR);
    EXPECT_EQ(NSFNoteUpdate(note, 0), NOERROR);
    NOTEID id = 0;
    NSFNoteGetInfo(note, _NOTE_ID, &id);
    NSFNoteClose(note);
    return id;
  };
  // Any failure to open counts as gone, so the tests ask this only for ids of notes they stored
  // themselves.
  auto exists = [&](NOTEID id) {
    NOTEHANDLE note = NULLHANDLE;
    if (NSFNoteOpen(db_, id, 0, &note) != NOERROR) return false;
    NSFNoteClose(note);
    return true;
  };
  const NOTEID first = imageNote("k1");
  const NOTEID kept = imageNote("k2");
  std::snprintf(context_.imageView, sizeof context_.imageView, "$QMIV");
  // Follows the steps of WalkWith but also sets preserveImageNotes, which has to be done after the
  // context is initialised and before the nodes are converted.
  auto walk = [&](const char* key, bool preserve) {
    ReleaseHtmlImportContext(&context_);
    InitHtmlImportContext(&context_, Session());
    const std::string html = std::string("<body><img src=\"/mail/me.nsf/$QMIV/") + key + "/$File/shot.gif\"></body>";
    ASSERT_EQ(ParseHTMLFromBuffer(html.data(), static_cast<std::uint32_t>(html.size()), "", &context_.parse), 0);
    std::snprintf(context_.imageView, sizeof context_.imageView, "$QMIV");
    std::snprintf(context_.basePathname, sizeof context_.basePathname, "mail/me.nsf");
    context_.preserveImageNotes = preserve ? 1 : 0;
    StartImportPass();
    SetActiveImport(Pass(), &context_);
    ConvertNodes(Pass(), &context_, Element(context_.parse.root, "body"), 1);
    SetActiveImport(Pass(), nullptr);
  };
  // The picture has to be converted although its document is deleted: the bytes must be taken over
  // before the note goes.
  walk("k1", false);
  EXPECT_EQ(HeaderWord(cdoff::kImageHeaderType), 1) << Queue();
  EXPECT_FALSE(exists(first)) << "the image document goes";
  walk("k2", true);
  EXPECT_EQ(HeaderWord(cdoff::kImageHeaderType), 1) << Queue();
  EXPECT_TRUE(exists(kept)) << "PreserveImageNotes=Yes keeps it";
  nn::StartLogCapture();
  walk("none", false);
  EXPECT_EQ(Find(cdsig::kImageHeader), nullptr);
  EXPECT_NE(std::string(nn::CapturedLog()).find("no note id"), std::string::npos);
}

TEST_F(PictureSourcesTest, PicturesThatCannotBeMadeAreLeftOutWithALine) {
  MakeView(db_, "$QMIV", {"S|Key|Key"});
  const char* cases[] = {
      "<img src=\"/mail/me.nsf/0/0123456789ABCDEF0123456789ABCDEF/$File/p.gif\">",
      "<img src=\"/mail/me.nsf/$QMIV/nobody/$File/p.gif\">",
  };
  for (const char* html : cases) {
    // Each case captures its own log, so the line written for the first address cannot satisfy the
    // check of the second. The first names a UNID without a note, the second a key the view does
    // not hold.
    nn::StartLogCapture();
    WalkWith(std::string("<body>") + html + "</body>", false, "mail/me.nsf");
    EXPECT_EQ(Find(cdsig::kImageHeader), nullptr) << html;
    EXPECT_EQ(context_.conversionStatus, NOERROR) << html;
    EXPECT_NE(std::string(nn::CapturedLog()).find("is left out"), std::string::npos) << html;
    nn::StopLogCapture();
  }
}

TEST_F(PictureSourcesTest, ImageMapsWhereThePictureStands) {
  const std::string png = "data:image/png;base64," + Base64(Png(4, 4));
  auto count = [this](WORD signature) {
    int n = 0;
    for (const RecordNode* r = context_.queue.First; r != nullptr; r = r->Next) n += r->Signature == signature;
    return n;
  };
  // The reference "#m" must find the map named "M". The circle's coordinates are not numbers, yet
  // its area still counts because it has a target.
  WalkWith("<body><img src=\"" + png + "\" usemap=\"#m\"><map name=M><area shape=rect coords=\"0,0,2,2\" "
           "href=\"http://a.example/\"><area shape=circle coords=\"x,y,z\" href=\"http://b.example/\">"
           "<area shape=rect coords=\"1,1,3,3\"></map></body>",
           false);
  EXPECT_EQ(count(0xFFF5), 2) << "an area without href makes none: " << Queue();
  const std::string adjacent = Queue();
  EXPECT_LT(adjacent.find("99"), adjacent.find("FFF5")) << "after the picture";
  // The last 13 characters are exactly the two final END records: 65525 is 0xFFF5, the area, and
  // 65524 is 0xFFF4, the map around it.
  EXPECT_EQ(adjacent.substr(adjacent.size() - 13), "E65525 E65524") << "the last area with a target closes the map";
  EXPECT_EQ(context_.conversionStatus, NOERROR);

  WalkWith("<body><img src=\"" + png + "\" usemap=\"#m\"><map name=m> <area href=\"http://a.example/\" "
           "coords=\"0,0,1,1\"> text <area href=\"http://b.example/\" coords=\"0,0,1,1\"> </map></body>",
           false);
  EXPECT_EQ(count(0xFFF5), 2) << Queue();
  // Text between the areas splits the map, so each area has an END of its own and one for its map:
  // two times two makes four.
  EXPECT_EQ(count(cdsig::kEnd), 4) << "each area between texts closes the map: " << Queue();

  // In a table cell the areas stay in the cell, after its picture.
  WalkWith("<body><table><tr><td><img src=\"" + png + "\" usemap=\"#m\">one</td><td>two</td></tr></table>"
           "<map name=m><area href=\"http://a.example/\" coords=\"0,0,1,1\"></map></body>",
           false);
  std::vector<WORD> order;
  for (const RecordNode* r = context_.queue.First; r != nullptr; r = r->Next) order.push_back(r->Signature);
  // An absent signature gives order.size(), which is larger than any position. A missing record
  // therefore fails every comparison in which it has to come first.
  auto at = [&](WORD signature, std::size_t from = 0) {
    for (std::size_t i = from; i < order.size(); ++i) {
      if (order[i] == signature) return i;
    }
    return order.size();
  };
  // Two signatures are accepted as the start of a cell, and the earlier one counts. The second
  // search begins one past the first hit, or it would find the same cell again.
  const std::size_t firstCell = std::min(at(0xA4), at(0xD0));
  const std::size_t secondCell = std::min(at(0xA4, firstCell + 1), at(0xD0, firstCell + 1));
  ASSERT_LT(secondCell, order.size()) << Queue();
  EXPECT_LT(firstCell, at(cdsig::kGraphic)) << Queue();
  EXPECT_LT(at(cdsig::kGraphic), at(0xFFF5)) << Queue();
  EXPECT_LT(at(0xFFF5), secondCell) << "the area inside the first cell: " << Queue();

  nn::StartLogCapture();
  // A reference to a map that does not exist costs only the map: the picture is still made and the
  // log names the missing map.
  WalkWith("<body><img src=\"" + png + "\" usemap=\"#none\"></body>", false);
  EXPECT_NE(Find(cdsig::kImageHeader), nullptr);
  EXPECT_NE(std::string(nn::CapturedLog()).find("no map '#none'"), std::string::npos);

  std::string areas;
  for (int i = 0; i < 1000; ++i) areas += "<area href=\"#a\" coords=\"1,2,3,4\">";
  // The image has no source, so no picture comes of it, but its map must be converted in full even
  // with a thousand areas.
  WalkWith("<body>x<img usemap=\"#big\"><map name=big>" + areas + "</map></body>", false);
  EXPECT_EQ(count(0xFFF5), 1000) << "no picture, the map still converted";
}

}  // namespace
}  // namespace nntest
