// Image resources made from graphic records and read back (file, base64,
// digest), the mail template fallback, the allocator of large base64
// output, and the first graphic of a list written to a file (and written
// again over it).
#include "item/image_export.h"

#include "EngineServices.h"

#include "codec/base64.h"
#include "codec/md5.h"
#include "item/image_file.h"
#include "item/image_resource.h"
#include "item_fixture.h"
#include "records/image_chain.h"
#include "records/record_list.h"
#include "session/memory_pool.h"
#include "support/cd_builder.h"
#include "support/cd_corpus.h"
#include "support/run_program.h"
#include "support/zip_probe.h"
#include "zipstorage.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace nntest {
namespace {

// Turns graphic records into image resources and files and compares what comes back with the bytes
// that went in. Records are built or taken from the corpus, stored as values of a new note and
// loaded as a list, whose graphic node is what the export calls take. The fixture holds one list
// at a time: each Load frees the one before, so nodes from an earlier Load must not be used
// afterwards. The test bytes come from a fixed formula, so the same size and seed give the same
// image again for the comparison.
std::string Pattern(std::size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 37 + seed * 11 + i / 9) & 0xFF);
  return s;
}

class ImageExportTest : public NoteStoreTest {
 protected:
  // The list goes first, then the item it was loaded from, then the base fixture, since freeing
  // the records needs the session.
  void TearDown() override {
    FreeList();
    item_.reset();
    NoteStoreTest::TearDown();
  }
  // Frees the records and then the list structure itself. Clearing the pointer makes a second call
  // harmless, as when TearDown follows a Load that gave no list.
  void FreeList() {
    if (list_ == nullptr) return;
    FreeItemRecords(Session(), list_);
    NurvoDealloc(Session(), list_);
    list_ = nullptr;
  }
  // The records of the values (type word first) as a loaded list; its first node.
  RecordNode* Load(const std::vector<std::string>& values) {
    // Has to come before item_ is replaced below, while the item behind the old list still exists.
    FreeList();
    NOTEHANDLE note = NewNote(false);
    // The type is passed to NSFItemAppend as an argument, so the two bytes of the type word are
    // left out of the data.
    for (const std::string& v : values)
      EXPECT_EQ(NSFItemAppend(note, 0, "Body", MAXWORD, TYPE_COMPOSITE, v.data() + 2,
                              static_cast<DWORD>(v.size() - 2)),
                NOERROR);
    item_ = std::make_unique<NurvoRTItem>(Session());
    EXPECT_EQ(item_->ConnectBackend(note, "Body", 0), NOERROR);
    list_ = LoadItemRecords(item_.get(), 0, nullptr, note, "Body");
    return list_ != nullptr ? list_->FirstNode : nullptr;
  }
  RecordNode* Load(const CdBuilder& b) { return Load(b.Pieces()); }
  // The "$ImageData" values of the resource's note, type word first.
  std::vector<std::string> ImageData(const char* name) {
    NOTEID id = 0;
    std::vector<std::string> out;
    // A name that is not found gives an empty vector, which the tests read as no resource.
    if (NIFFindDesignNoteExt(Db(), name, NOTE_CLASS_FORM, "+i", &id, 0) != NOERROR) return out;
    NOTEHANDLE note = NULLHANDLE;
    EXPECT_EQ(NSFNoteOpen(Db(), id, 0, &note), NOERROR);
    BLOCKID item{}, value{};
    DWORD length = 0;
    STATUS s = NSFItemInfo(note, "$ImageData", MAXWORD, &item, nullptr, &value, &length);
    while (s == NOERROR) {
      // The type word stays in the copy, so an offset into the record data is two higher here.
      out.emplace_back(static_cast<const char*>(OSLockBlock(value)), length);
      OSUnlockBlock(value);
      BLOCKID prev = item;
      s = NSFItemInfoNext(note, prev, "$ImageData", MAXWORD, &item, nullptr, &value, &length);
    }
    NSFNoteClose(note);
    return out;
  }
  std::string Exported(const char* name) {
    const std::string path = DataFile("exported.bin");
    // Removes the result of an earlier export, so that old bytes cannot pass for new ones.
    std::remove(path.c_str());
    STATUS s = ExportImageResourceToFile(Session(), "", kDbPath, name, path.c_str());
    // A failure comes back as its status in angle brackets, such as <1028>, which cannot be
    // mistaken for the expected image.
    return s == NOERROR ? ReadTextFile(path) : "<" + std::to_string(s) + ">";
  }

  std::unique_ptr<NurvoRTItem> item_;
  ItemRecords* list_ = nullptr;
};

TEST_F(ImageExportTest, ResourceFromCorpusRecordsExistsAndReplace) {
  if (CdCorpusItems().empty()) GTEST_SKIP() << "corpus absent";
  std::string gif;
  // The corpus file starts after the type word, so two bytes are put in front for Load to drop
  // again. The explicit length 2 is needed because the second byte is zero.
  for (const auto& files : CdCorpusItems())
    if (files[0].find("jnx-109-") != std::string::npos)
      gif = std::string("\x01\x00", 2) + ReadBinaryFile(files[0]);
  RecordNode* graphic = Load({gif});
  ASSERT_NE(graphic, nullptr);
  ASSERT_EQ(graphic->Signature, 0x99);
  ImageChain chain{};
  // The chain begins at the record after the graphic. The bytes are read straight from the
  // records, which gives a reference that does not pass through a resource.
  ASSERT_TRUE(OpenImageChain(graphic->Next, &chain));
  std::string bytes(ImageChainLength(chain), '\0');
  ImageChainPeek(chain, reinterpret_cast<BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()));

  EXPECT_EQ(CreateImageResource("pic.gif", graphic, Db(), 0), NOERROR);
  EXPECT_TRUE(Exported("pic.gif") == bytes);
  EXPECT_EQ(ImageData("pic.gif").size(), 1u);
  char digest[kMd5HexSize] = "";
  EXPECT_EQ(ImageResourceMd5(Session(), Db(), "pic.gif", digest), NOERROR);
  Md5Context md5;
  Md5Init(&md5);
  Md5Update(&md5, bytes.data(), static_cast<DWORD>(bytes.size()));
  char expected[kMd5HexSize];
  Md5FinalHex(&md5, expected);
  EXPECT_STREQ(digest, expected);

  // Exists: nothing changes without replace; replaced with it.
  CdBuilder other;
  other.Graphic(5, 5).Image(1, 2, 2, "GIF89a" + Pattern(100, 1));
  RecordNode* second = Load(other);
  // The name differs only in case. The call reports success although pic.gif keeps its first
  // bytes, so NOERROR alone does not tell that an image was written.
  EXPECT_EQ(CreateImageResource("PIC.GIF", second, Db(), 0), NOERROR);
  EXPECT_TRUE(Exported("pic.gif") == bytes);
  EXPECT_EQ(CreateImageResource("pic.gif", second, Db(), 1), NOERROR);
  EXPECT_EQ(Exported("pic.gif"), "GIF89a" + Pattern(100, 1));
  // The graphic keeps no display size in a resource: bytes 6-9 (canonical
  // destination size) of the stored graphic are zero.
  std::string stored = ImageData("pic.gif").at(0);
  // The type word takes 2 bytes, so the field is at 8 to 11 of the value. The graphic was built
  // with 5 by 5, so zeros here show that the size was cleared.
  EXPECT_EQ(stored.substr(2 + 6, 4), std::string(4, '\0'));
  // The design collection was refreshed without a complaint.
  EXPECT_EQ(LogCount("design collection"), 0);
  EXPECT_EQ(RefreshDesignCollection(Db()), NOERROR);
}

// Resources and files as package entries, read back by Python: the bytes
// are the image's (spread over items and segments) and the file's (longer
// than one piece of the result buffer).
TEST_F(ImageExportTest, ResourcesAndFilesBecomeZipEntries) {
  // 102406 bytes, enough to need several items in the resource.
  const std::string big = "GIF89a" + Pattern(100 * 1024, 4);
  CdBuilder b;
  b.Graphic(0, 0).Image(1, 10, 10, big).Paragraph();
  ASSERT_EQ(CreateImageResource("big.gif", Load(b), Db(), 0), NOERROR);
  const std::string file = Pattern(150000, 5);
  WriteTextFile(DataFile("cover.jpg"), file);
  WriteTextFile(DataFile("empty.jpg"), "");

  zipstorage zip(Session());
  ASSERT_EQ(zip.Create(0, nullptr), 0);
  // The entry name and the resource name are separate arguments; only the entry name carries the
  // folder.
  EXPECT_EQ(AddImageResourceToZip(Session(), &zip, "imageres/big.gif", "", kDbPath, "big.gif"), 0);
  EXPECT_EQ(AddFileToZip(Session(), &zip, "cover.jpg", DataFile("cover.jpg").c_str()), 0);
  // Not found, empty, refused names, no package: statuses, no entries.
  EXPECT_EQ(AddImageResourceToZip(Session(), &zip, "imageres/x.gif", "", kDbPath, "absent.gif"),
            nnstatus::kMissingArgument);
  EXPECT_EQ(AddImageResourceToZip(Session(), nullptr, "e", "", kDbPath, "big.gif"), nnstatus::kMissingArgument);
  // Entry names that climb out of the package with .. or start at the root are refused with -102,
  // even though the source exists.
  EXPECT_EQ(AddImageResourceToZip(Session(), &zip, "../big.gif", "", kDbPath, "big.gif"), -102);
  EXPECT_EQ(AddFileToZip(Session(), &zip, "e.jpg", DataFile("empty.jpg").c_str()), -1);
  EXPECT_EQ(AddFileToZip(Session(), &zip, "a.jpg", DataFile("absent.jpg").c_str()), -1);
  EXPECT_NE(Log().find("zip entry a.jpg not written: the file does not open"), std::string::npos);
  EXPECT_EQ(AddFileToZip(Session(), &zip, "/etc/cover.jpg", DataFile("cover.jpg").c_str()), -102);
  EXPECT_EQ(AddFileToZip(Session(), nullptr, "e", "x"), -1);
  // The package is closed before it is written out, so the file holds the finished archive.
  ASSERT_EQ(zip.Close(), 0);
  ASSERT_EQ(zip.WriteToFile(DataFile("package.zip").c_str()), 0);

  ZipProbeResult r = ProbeZip(DataFile("package.zip"), DataDir());
  ASSERT_TRUE(r.ok) << r.error;
  // Two entries show that none of the refused calls in between left one behind.
  ASSERT_EQ(r.entries.size(), 2u);
  EXPECT_EQ(r.entries[0].name, "imageres/big.gif");
  EXPECT_TRUE(r.entries[0].bytes == big);
  EXPECT_EQ(r.entries[1].name, "cover.jpg");
  EXPECT_TRUE(r.entries[1].bytes == file);
}

TEST_F(ImageExportTest, LargeImagesSpreadOverItemsAndPngKeepsItsSizeRecord) {
  const std::string big = "GIF89a" + Pattern(100 * 1024, 2);
  CdBuilder b;
  b.Graphic(0, 0).Image(1, 10, 10, big).Paragraph();
  EXPECT_EQ(CreateImageResource("big.gif", Load(b), Db(), 0), NOERROR);
  std::vector<std::string> items = ImageData("big.gif");
  // The image is too large for one item, and each value has to stay within kImageDataItemMax. The
  // export must then join the three in their order.
  EXPECT_EQ(items.size(), 3u);
  for (const std::string& v : items) EXPECT_LE(v.size(), kImageDataItemMax);
  EXPECT_TRUE(Exported("big.gif") == big);

  const std::string png = Pattern(20481, 3);
  CdBuilder p;
  // The header gives zero for length and segment count; the size record after it carries them,
  // 20481 bytes in 3 segments.
  p.Graphic(0, 0).ImageHeader(3, 9, 15, 0, 0).ImageSize(20481, 3);
  // The pieces are 10240, 10240 and 1 byte, so a reader that drops a short last segment fails
  // here.
  for (std::size_t at = 0; at < png.size(); at += 10240) p.ImageSegment(png.substr(at, 10240));
  EXPECT_EQ(CreateImageResource("logo.png", Load(p), Db(), 0), NOERROR);
  EXPECT_TRUE(Exported("logo.png") == png);
  EXPECT_EQ(ImageResourceBase64Length(Session(), Db(), "logo.png", 1, 1),
            Base64EncodedLength(20481, Base64LineEnd::kLf));
}

TEST_F(ImageExportTest, WhatIsNotAGraphicOrResourceGivesNothing) {
  CdBuilder b;
  // The header announces an image, but a paragraph follows where its segment should be.
  b.Paragraph().Graphic(0, 0).ImageHeader(1, 1, 1, 5, 1).Paragraph();
  RecordNode* first = Load(b);
  EXPECT_EQ(CreateImageResource("x.gif", first, Db(), 0), nnstatus::kMissingArgument);
  // This node is a graphic, but without image data; the call before it started at the paragraph.
  EXPECT_EQ(CreateImageResource("x.gif", first->Next, Db(), 0), nnstatus::kMissingArgument);
  EXPECT_EQ(CreateImageResource("", first->Next, Db(), 0), nnstatus::kMissingArgument);
  EXPECT_EQ(ImageData("x.gif").size(), 0u);
  EXPECT_EQ(Exported("absent.gif"), "<1028>");
  EXPECT_EQ(ImageResourceBase64Length(Session(), Db(), "absent.gif", 0, 1), 0u);
  // Starts at 7 so that the zero checked below must have been set by the call.
  DWORD length = 7;
  int general = 7;
  EXPECT_EQ(ImageResourceToBase64Output(Session(), Db(), "absent.gif", &length, &general, 0, 1), nullptr);
  EXPECT_EQ(length, 0u);
}

TEST_F(ImageExportTest, Base64OutputTakesTheGeneralAllocatorForLargeText) {
  // 52116 bytes: 69488 characters, 70000 with the slack.
  const struct {
    std::size_t size;
    // Which allocator is expected: 1 for the general one, 0 for the session's. The 1000 byte image
    // makes only 1336 characters.
    int general;
  } cases[] = {{52116, 1}, {1000, 0}};
  for (const auto& c : cases) {
    const std::string bytes = Pattern(c.size, 4);
    CdBuilder b;
    b.Graphic(0, 0).Image(2, 3, 3, bytes);
    const std::string name = "img" + std::to_string(c.size) + ".jpg";
    ASSERT_EQ(CreateImageResource(name.c_str(), Load(b), Db(), 0), NOERROR);
    DWORD length = 0;
    // Starts at a value that is neither answer, so a flag left unset would fail the comparison.
    int general = -1;
    char* text = ImageResourceToBase64Output(Session(), Db(), name.c_str(), &length, &general, 0, 0);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(general, c.general);
    // The length announced beforehand, the length returned and the terminated text must all agree,
    // with the terminator not counted.
    EXPECT_EQ(length, ImageResourceBase64Length(Session(), Db(), name.c_str(), 0, 0));
    EXPECT_EQ(std::strlen(text), length);
    std::string decoded(c.size + 3, '\0');
    DWORD n = Base64Decode(text, reinterpret_cast<BYTE*>(decoded.data()), length,
                           static_cast<DWORD>(decoded.size()));
    EXPECT_TRUE(decoded.substr(0, n) == bytes);
    // The caller has to free the text with the allocator the flag names; the other one does not
    // own the block.
    if (general) {
      std::free(text);
    } else {
      NurvoDealloc(Session(), text);
    }
  }
}

TEST_F(ImageExportTest, MissingResourceIsReadFromTheMailTemplate) {
  CdBuilder b;
  b.Graphic(0, 0).Image(1, 3, 3, "GIF89a" + Pattern(300, 5));
  RecordNode* graphic = Load(b);
  DBHANDLE other = NULLHANDLE;
  ASSERT_EQ(NSFDbCreate("mailtpl.nsf", DBCLASS_NOTEFILE, FALSE), NOERROR);
  ASSERT_EQ(NSFDbOpen("mailtpl.nsf", &other), NOERROR);
  ASSERT_EQ(CreateImageResource("tpl.gif", graphic, other, 0), NOERROR);
  // The template is closed here because the lookup is given only its file name and has to open it
  // by itself.
  NSFDbClose(other);
  // Zero before the setting is made shows that the resource is not in the session's own database.
  EXPECT_EQ(ImageResourceBase64Length(Session(), Db(), "tpl.gif", 0, 0), 0u);
  SetIni("ZELKMailTemplate", "mailtpl.nsf");
  // The image has 6 + 300 = 306 bytes, which is 102 groups of three and so 408 characters.
  EXPECT_EQ(ImageResourceBase64Length(Session(), Db(), "tpl.gif", 0, 0), 408u);
}

TEST_F(ImageExportTest, FirstGraphicToAFile) {
  const std::string jpeg = Pattern(500, 6);
  CdBuilder b;
  b.Graphic(0, 0).Image(2, 3, 3, jpeg).Paragraph().Graphic(0, 0).Image(1, 3, 3, "GIF89a");
  RecordNode* first = Load(b);
  const std::string path = DataFile("graphic.jpg");
  // Only the first image is written, although the list holds a second one after the paragraph.
  EXPECT_EQ(ExportGraphicToFile(item_.get(), path.c_str(), first), NOERROR);
  EXPECT_TRUE(ReadTextFile(path) == jpeg);
  // From the paragraph on: a paragraph comes before the next graphic.
  RecordNode* paragraph = first;
  while (paragraph->Signature != 0x81) paragraph = paragraph->Next;
  EXPECT_EQ(ExportGraphicToFile(item_.get(), DataFile("none.gif").c_str(), paragraph), 1028);
  // Starting at the second graphic itself succeeds, under the same file name that the failed call
  // was given.
  EXPECT_EQ(ExportGraphicToFile(item_.get(), DataFile("none.gif").c_str(), paragraph->Next), NOERROR);
  EXPECT_EQ(ReadTextFile(DataFile("none.gif")), "GIF89a");
}

TEST_F(ImageExportTest, AFileWrittenAgainHoldsOnlyItsNewBytes) {
  CdBuilder b;
  b.Graphic(0, 0).Image(2, 3, 3, Pattern(500, 6)).Paragraph().Graphic(0, 0).Image(1, 3, 3, "GIF89a");
  RecordNode* jpeg = Load(b);
  RecordNode* paragraph = jpeg;
  while (paragraph->Signature != 0x81) paragraph = paragraph->Next;
  const std::string path = DataFile("again.gif");
  ASSERT_EQ(ExportGraphicToFile(item_.get(), path.c_str(), jpeg), NOERROR);
  // The shorter picture over the longer one: the same file, cut to it.
  const int held = open(path.c_str(), O_RDONLY);
  // The open descriptor keeps hold of this very file, so the test can tell later whether it was
  // rewritten or replaced.
  ASSERT_GE(held, 0);
  ASSERT_EQ(ExportGraphicToFile(item_.get(), path.c_str(), paragraph->Next), NOERROR);
  // Six bytes over 500: without the cut, the rest of the longer picture would still follow.
  EXPECT_EQ(ReadTextFile(path), "GIF89a");
  struct stat old;
  ASSERT_EQ(fstat(held, &old), 0);
  // One link means the file still has its name. Had a new file been moved over it, the held one
  // would have no links left.
  EXPECT_EQ(old.st_nlink, 1u);
  close(held);

  // With a second name the file is replaced, and the other name keeps it.
  const std::string other = DataFile("other.gif");
  // A hard link gives the file two names, and writing in place would change what both of them
  // show.
  ASSERT_EQ(link(path.c_str(), other.c_str()), 0);
  ASSERT_EQ(ExportGraphicToFile(item_.get(), path.c_str(), jpeg), NOERROR);
  EXPECT_TRUE(ReadTextFile(path) == Pattern(500, 6));
  EXPECT_EQ(ReadTextFile(other), "GIF89a");

  // A file that fails part way is removed, written over or not.
  ImageFileWriter file;
  ASSERT_EQ(file.Open(path.c_str()), NOERROR);
  ASSERT_EQ(file.Write("GIF", 3), NOERROR);
  // Closing with false reports NOERROR although the file is removed: the status tells of the
  // removal, not of the image. The complete picture that was there before is gone as well.
  EXPECT_EQ(file.Close(false), NOERROR);
  EXPECT_NE(access(path.c_str(), F_OK), 0);
}

}  // namespace
}  // namespace nntest
