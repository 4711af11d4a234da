// Import and export filters: finding a filter in EDITIMP / EDITEXP, the .CD
// file of an item, NurvoRTItem::Export, and the real test filter libraries
// (tests/filters) run through the platform's library loader.
#include "engine/item/bound_item_fixture.h"

#include "item/edit_filters.h"

#include "nnotes/oslibrary.h"

#include <dirent.h>

#include <fstream>
#include <iterator>

namespace nntest {
namespace {

// A file that cannot be opened reads as an empty string, so a missing output shows up as a failed
// comparison, not as an exception.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Exists(const std::string& path) { return std::ifstream(path).good(); }

// Reads low byte first: the bytes 40 01 give 0x0140, which is 320. The casts to BYTE matter where
// char is signed, since 0x85 would otherwise widen to a negative int and spoil the OR. There is no
// bounds check, so callers establish the length first.
WORD Word(const std::string& b, std::size_t at) {
  return static_cast<WORD>(static_cast<BYTE>(b[at]) | static_cast<BYTE>(b[at + 1]) << 8);
}
DWORD Dword(const std::string& b, std::size_t at) {
  // The high word is widened before the shift; as a promoted int, a value of 0x8000 or more would
  // be shifted into the sign bit.
  return Word(b, at) | static_cast<DWORD>(Word(b, at + 2)) << 16;
}

std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// The names in a folder that begin with prefix.
std::vector<std::string> FilesStartingWith(const std::string& folder, const std::string& prefix) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  // A folder that cannot be opened gives the same empty list as a folder without a match.
  if (dir == nullptr) return names;
  while (dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    if (name.compare(0, prefix.size(), prefix) == 0) names.push_back(name);
  }
  ::closedir(dir);
  return names;
}

// A text run record in canonical form.
Bytes TextRun(const std::string& text) {
  Bytes b;
  PutWord(&b, 0xFF85);
  // The length counts the 8 header bytes (signature, length, font id) and the text, but not the
  // pad byte: "Hello" declares 13 and occupies 14 bytes.
  PutWord(&b, static_cast<WORD>(8 + text.size()));
  PutDword(&b, MakeFontId(1, 0, 0, 10));
  for (char c : text) b.push_back(static_cast<BYTE>(c));
  // The pad keeps the next record on an even offset.
  if (text.size() & 1) b.push_back(0);
  return b;
}

Bytes ParagraphRecord() { return Bytes{0x81, 2}; }

// A document whose Body is two items and whose $Fonts holds two faces; the
// engine's temporary folder is the data directory, the test filters are
// EDITIMP1 and EDITEXP1 as the platform lists filters.
class EditFilterTest : public ItemTest {
 protected:
  void SetUp() override {
    ItemTest::SetUp();
    // With the data directory as the temporary folder, the tests can look there for exchange files
    // left behind and for the converted image file.
    SetIni("$LarimTempDirectory", DataDir());
    SetIni("EDITIMP1", "Test GIF Image,0,nntest_IGIF,,.GIF,");
    SetIni("EDITEXP1", "Test Text,0,nntest_ETEXT,plain,.TXT,");
    note_ = NewNote();
    fonts_ = FontTable(2);
    // The records are kept in members because the export tests compare the written file with
    // exactly these bytes. Body is stored as two values, so an export that stopped after the first
    // would lose "second line".
    first_ = Join({ParagraphRecord(), TextRun("Hello")});
    second_ = Join({ParagraphRecord(), TextRun("second line")});
    AppendComposite(note_, "$Fonts", fonts_);
    AppendComposite(note_, "Body", first_);
    AppendComposite(note_, "Body", second_);
    item_.reset(NewItem());
    ASSERT_EQ(item_->ConnectBackend(note_, "Body", 0), NOERROR);
  }
  void TearDown() override {
    // The item is bound to note_, so it is released before the base fixture takes its own things
    // down.
    item_.reset();
    ItemTest::TearDown();
  }

  // A GIF-like file: the signature, the logical screen size and filler
  // bytes up to size.
  std::string WriteGif(const std::string& name, WORD width, WORD height, std::size_t size) {
    std::string gif = "GIF89a";
    // Both sizes are stored low byte first, so a width of 320 becomes 40 01. The import test reads
    // the same numbers back from the image header.
    gif += static_cast<char>(width & 0xFF);
    gif += static_cast<char>(width >> 8);
    gif += static_cast<char>(height & 0xFF);
    gif += static_cast<char>(height >> 8);
    // The filler starts at offset 10 with the value 73 and differs from byte to byte, repeating
    // only after 256, so lost or shifted bytes show in a comparison. A size of 10 or less adds no
    // filler.
    for (std::size_t i = gif.size(); i < size; ++i) gif += static_cast<char>(i * 7 + 3);
    WriteTextFile(DataFile(name), gif);
    return gif;
  }

  NOTEHANDLE note_ = NULLHANDLE;
  Bytes fonts_, first_, second_;
  std::unique_ptr<NurvoRTItem> item_;
};

}  // namespace

TEST_F(EditFilterTest, FindsTheFirstQualifyingSetting) {
  SetIni("EDITIMP2", "Short,0,nntest_SHORT,.JPG");             // three commas: passed over
  // The .JPG extension occurs in EDITIMP2, EDITIMP3 and EDITIMP4. The expected library is that of
  // EDITIMP3: the setting before it does not qualify, and the lower number wins over EDITIMP4.
  SetIni("EDITIMP3", "JPEG Image,0,nntest_IJPEG,,.JPG,.JPEG");  // empty fourth field
  SetIni("EDITIMP4", "Other JPEG,0,nntest_OTHER,x,.JPG,");
  struct Case {
    const char* text;
    int import;
    // With 1 the text is taken as a filter's name; with 0 it is a file name, of which the
    // extension counts. Case is ignored there, and a dot in a folder name, as in
    // "/folder.d/noextension", is no extension.
    int asIs;
    int found;
    const char* library;
    const char* fourth;
  } cases[] = {
      {"photo.jpg", 1, 0, 1, "nntest_IJPEG", ""},
      {"/a.b/PHOTO.Jpg", 1, 0, 1, "nntest_IJPEG", ""},
      {"picture.gif", 1, 0, 1, "nntest_IGIF", ""},
      {"notes.txt", 0, 0, 1, "nntest_ETEXT", "plain"},
      {"notes.txt", 1, 0, 0, "", ""},   // no import filter for .TXT
      {"Test Text", 0, 1, 1, "nntest_ETEXT", "plain"},  // by name
      {"noextension", 1, 0, 0, "", ""},
      {"/folder.d/noextension", 1, 0, 0, "", ""},
      {"report.docx", 0, 0, 0, "", ""},
  };
  for (const Case& c : cases) {
    char text[64];
    // The search gets a writable copy, which lets the last check of the loop prove that the text
    // was not altered on the way.
    std::snprintf(text, sizeof text, "%s", c.text);
    char library[kEditFilterFieldSize] = "";
    char fourth[kEditFilterFieldSize] = "";
    EXPECT_EQ(FindEditFilter(Session(), text, library, fourth, c.import, c.asIs), c.found) << c.text;
    EXPECT_STREQ(library, c.library) << c.text;
    EXPECT_STREQ(fourth, c.fourth) << c.text;
    EXPECT_STREQ(text, c.text) << "the caller's text stays as it was";
  }
}

TEST_F(EditFilterTest, CdExportWithoutFilterWritesFontsAndBodyValues) {
  // The extension alone selects the .CD format, in either case, although no filter is named and
  // EDITEXP1 lists only .TXT.
  for (const char* target : {"out.cd", "OUT2.CD"}) {
    std::string path = DataFile(target);
    ASSERT_EQ(item_->Export(path.c_str(), nullptr), NOERROR) << target;
    // The length 2 is given because the type word contains a zero byte, at which a plain C string
    // would end. The word stands once at the front; the font table and both Body values follow
    // without type words of their own.
    EXPECT_EQ(ReadBytes(path), std::string("\x01\x00", 2) + Text(fonts_) + Text(first_) + Text(second_));
  }
  // A filter text ending in .CD writes the target as a .CD file whatever its name.
  std::string named = DataFile("body.bin");
  ASSERT_EQ(item_->Export(named.c_str(), "exchange.cd"), NOERROR);
  EXPECT_EQ(ReadBytes(named).size(), 2 + fonts_.size() + first_.size() + second_.size());
}

TEST_F(EditFilterTest, NonCompositeValuesRefuseTheCdFile) {
  std::string path = DataFile("out.cd");
  // Two composite values precede the text value, so the export meets the wrong type only after
  // values it could write. That is why the absence of the target is checked as well.
  ASSERT_EQ(NSFItemSetText(note_, "Body", "plain", MAXWORD), NOERROR);  // a third Body value, text
  EXPECT_EQ(item_->Export(path.c_str(), nullptr), nnstatus::kGeneralFailure);
  // The caller gets the general status, while the precise reason is kept in ErrorNumber.
  EXPECT_EQ(item_->ErrorNumber, nnstatus::kEngineNotComposite);
  EXPECT_FALSE(Exists(path)) << "no partial .CD file is left";
}

TEST_F(EditFilterTest, ExportThroughTheTestFilterWritesTheBodyText) {
  std::string path = DataFile("out.txt");
  // No filter is named, so the target's .txt extension leads to EDITEXP1. Each of the two Body
  // paragraphs comes out as one line ended by a newline.
  ASSERT_EQ(item_->Export(path.c_str(), nullptr), NOERROR) << Log();
  EXPECT_EQ(ReadBytes(path), "Hello\nsecond line\n");
  EXPECT_TRUE(FilesStartingWith(DataDir(), "default-").empty()) << "the exchange file is removed";
  // The filter chosen by name, whatever the target's extension.
  std::string named = DataFile("out.data");
  ASSERT_EQ(item_->Export(named.c_str(), "Test Text"), NOERROR);
  EXPECT_EQ(ReadBytes(named), "Hello\nsecond line\n");
  EXPECT_EQ(nn::LoadedLibraryCount(), 0u) << "every filter library is unloaded";
}

TEST_F(EditFilterTest, ExportWithoutFilterOrCdTargetIsRefused) {
  std::string path = DataFile("out.docx");
  EXPECT_EQ(item_->Export(path.c_str(), nullptr), nnstatus::kMissingArgument);
  // The refusal must come before the target is created, or an empty out.docx would remain.
  EXPECT_FALSE(Exists(path));
  EXPECT_NE(Log().find("no export filter for"), std::string::npos);
  EXPECT_EQ(item_->Export(nullptr, nullptr), nnstatus::kMissingArgument);
}

TEST_F(EditFilterTest, MissingLibraryGivesTheLoaderStatusAndItsText) {
  // This replaces the fixture's EDITEXP1. The search still finds a setting for .TXT, so the
  // failure arises only when the library is loaded.
  SetIni("EDITEXP1", "Gone,0,nntest_MISSING,,.TXT,");
  std::string path = DataFile("out.txt");
  EXPECT_EQ(item_->Export(path.c_str(), nullptr), nnstatus::kLibraryNotLoaded);
  EXPECT_NE(HostMessages().find("LARIM: Unable to load the library"), std::string::npos) << HostMessages();
  EXPECT_NE(Log().find("FileName=" + path + ", ModulePath=nntest_MISSING, EntryPoint=, inputFileName="),
            std::string::npos)
      << Log();
  // The exchange file must be gone after a failed load too, not just after a successful export.
  EXPECT_TRUE(FilesStartingWith(DataDir(), "default-").empty());

  // The buffer is deliberately left uninitialised: the later comparison with "" holds only if the
  // failing import itself clears the path.
  char cdPath[kEditFilterPathSize];
  std::string gif = DataFile("a.gif");
  WriteGif("a.gif", 4, 4, 64);
  EXPECT_EQ(RunImportFilter(Session(), gif.c_str(), "nntest_MISSING", "", cdPath, 1, nullptr),
            nnstatus::kLibraryNotLoaded);
  EXPECT_STREQ(cdPath, "");
}

TEST_F(EditFilterTest, NativeGifImportKeepsTheImageBytes) {
  // Odd size over two segments: the last segment is padded.
  std::string gif = WriteGif("photo.gif", 320, 200, 2 * kConvertedSegmentSize + 1001);
  char library[kEditFilterFieldSize];
  char fourth[kEditFilterFieldSize];
  ASSERT_EQ(FindEditFilter(Session(), "photo.gif", library, fourth, 1, 0), 1);
  char cdPath[kEditFilterPathSize];
  std::string input = DataFile("photo.gif");
  ASSERT_EQ(RunImportFilter(Session(), input.c_str(), library, fourth, cdPath, 1, nullptr), NOERROR) << Log();
  std::string path = cdPath;
  // The 10 is the length of "/CONVRTED-"; what follows that prefix in the file name is left open.
  EXPECT_EQ(path.compare(0, DataDir().size() + 10, DataDir() + "/CONVRTED-"), 0) << path;
  EXPECT_TRUE(FilesStartingWith(DataDir(), "default-").empty()) << "the filter's own file is removed";
  std::string cd = ReadBytes(path);
  // These are the type word, the graphic record and the image header, 28 bytes each for the two
  // records. The fixed offsets read below rely on this check.
  ASSERT_GE(cd.size(), 2u + 28 + 28);
  EXPECT_EQ(Word(cd, 0), 1);
  EXPECT_EQ(Word(cd, 2), SIG_CD_GRAPHIC);
  EXPECT_EQ(static_cast<BYTE>(cd[2 + 24]), 2) << "graphic version";
  std::size_t at = 2 + 28;
  EXPECT_EQ(Word(cd, at), SIG_CD_IMAGEHEADER);
  EXPECT_EQ(Word(cd, at + 6), kConvertedGif);
  EXPECT_EQ(Word(cd, at + 8), 320);
  EXPECT_EQ(Word(cd, at + 10), 200);
  EXPECT_EQ(Dword(cd, at + 12), gif.size());
  EXPECT_EQ(Dword(cd, at + 16), 3u);
  at += 28;
  std::string bytes;
  // Each segment has a 10-byte header with the data length at offset 6 and the padded length at
  // offset 8. The last one holds 1001 and 1002, so its record size is 1012. A wrong signature ends
  // the test at once, because the step to the next record would then rest on misread sizes.
  while (at + 10 <= cd.size()) {
    ASSERT_EQ(Word(cd, at), SIG_CD_IMAGESEGMENT);
    WORD data = Word(cd, at + 6);
    WORD seg = Word(cd, at + 8);
    EXPECT_EQ(seg, data + (data & 1));
    EXPECT_EQ(Dword(cd, at + 2), 10u + seg);
    // Only the data length is taken, which leaves the pad byte out of the comparison with the
    // original image.
    bytes.append(cd, at + 10, data);
    at += 10 + seg;
  }
  // The loop also stops when fewer than 10 bytes remain; this check catches such a remainder.
  EXPECT_EQ(at, cd.size());
  EXPECT_EQ(bytes, gif);
  std::remove(path.c_str());
}

TEST_F(EditFilterTest, ImportWithoutNativeImagesKeepsTheFilterFile) {
  WriteGif("small.gif", 16, 9, 40);
  char cdPath[kEditFilterPathSize];
  std::string input = DataFile("small.gif");
  ASSERT_EQ(RunImportFilter(Session(), input.c_str(), "nntest_IGIF", "", cdPath, 0, nullptr), NOERROR);
  std::string cd = ReadBytes(cdPath);
  // The type word, the 28-byte graphic record and a 38-byte bitmap header make 68 bytes. With the
  // native flag at 0 no image header or segment is added.
  ASSERT_EQ(cd.size(), 2u + 28 + 38);
  EXPECT_EQ(Word(cd, 2 + 28), SIG_CD_BITMAPHEADER);
  EXPECT_EQ(Word(cd, 2 + 28 + 22), 16);
  EXPECT_EQ(Word(cd, 2 + 28 + 24), 9);
  std::remove(cdPath);
}

TEST_F(EditFilterTest, AFilterFailureShowsTheLibrarysOwnText) {
  WriteTextFile(DataFile("fake.gif"), "not a picture at all");
  char cdPath[kEditFilterPathSize];
  std::string input = DataFile("fake.gif");
  STATUS s = RunImportFilter(Session(), input.c_str(), "nntest_IGIF", "", cdPath, 1, nullptr);
  EXPECT_EQ(s, 0x3F01);
  EXPECT_NE(HostMessages().find("LARIM: Test GIF filter: not a GIF image"), std::string::npos) << HostMessages();
  // A failing filter must clean up as a successful one does: its exchange file is removed and its
  // library unloaded.
  EXPECT_TRUE(FilesStartingWith(DataDir(), "default-").empty());
  EXPECT_EQ(nn::LoadedLibraryCount(), 0u);
}

TEST_F(EditFilterTest, ConvertedImageNeedsAWholeFilterFileAndAnImage) {
  std::string gif = DataFile("p.gif");
  WriteGif("p.gif", 2, 2, 50);
  Bytes whole;
  PutWord(&whole, 1);
  PutWord(&whole, SIG_CD_GRAPHIC);
  PutDword(&whole, 28);
  // The resizes fill each record with zeros up to its declared size, giving a filter file of 68
  // bytes. The rows below cut it inside or between records; 50 bytes, for example, keep the
  // graphic record and only 20 of the bitmap header's 38.
  whole.resize(2 + 28);
  PutWord(&whole, SIG_CD_BITMAPHEADER);
  PutDword(&whole, 38);
  whole.resize(2 + 28 + 38);
  struct Case {
    const char* what;
    std::size_t filterBytes;  // of whole; 0: no filter file
    bool emptyImage;
  } cases[] = {
      {"no filter file", 0, false},
      {"type word only", 2, false},
      {"graphic cut", 20, false},
      {"no bitmap header", 2 + 28, false},
      {"bitmap header cut", 2 + 28 + 20, false},
      {"empty image", whole.size(), true},
  };
  for (const Case& c : cases) {
    std::string filter = DataFile("filter.cd");
    std::string out = DataFile("converted.cd");
    // The file of the preceding row is removed first, so a row with 0 bytes really runs without a
    // filter file.
    std::remove(filter.c_str());
    if (c.filterBytes > 0) WriteTextFile(filter, std::string(whole.begin(), whole.begin() + c.filterBytes));
    std::string image = gif;
    // This row uses the whole filter file, so the empty image is the only possible cause of the
    // refusal.
    if (c.emptyImage) {
      image = DataFile("empty.gif");
      WriteTextFile(image, "");
    }
    EXPECT_EQ(WriteConvertedImageCd(image.c_str(), filter.c_str(), out.c_str(), kConvertedGif),
              nnstatus::kMissingArgument)
        << c.what;
    EXPECT_FALSE(Exists(out)) << c.what;
  }
}
}  // namespace nntest
