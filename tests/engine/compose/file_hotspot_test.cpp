// File-attachment hotspots and the records of CD files appended at the
// writer: the attach, the hotspot's data and display text, the built-in
// icon, converted pictures, texts, signing, and the failures that leave no
// file and no records.
#include "compose/file_hotspot.h"
#include "compose/compose_inputs.h"
#include "compose/rendered_note.h"

#include "engine/session/note_store_fixture.h"
#include "writer_fixture.h"

#include "session/link_icons.h"
#include "session/session_globals.h"

#include "LSXLsiSession.h"

#include "nnotes/hotspot_sign.h"
#include "nnotes/nsfitem.h"
#include "nnotes/status.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace nntest {
namespace {

// Composes file hotspots and appends CD files at the writer, then checks the records' bytes, the
// note's $FILE item, the log and the error number. Hotspot tests go through Compose, which
// attaches the file unless AlreadyAttached is set and writes DD, FFA9, a picture and texts, AA and
// DE. CD tests build a stream in memory, save it to the data directory and append it from there.
// Both halves hold failures to one rule: an output list that was empty stays empty.
std::string Data(const RecordNode* n, DWORD from, DWORD count) {
  return std::string(reinterpret_cast<const char*>(n->Data) + from, count);
}

// Gives each test a real file to attach and one import filter, for .GIF. Pictures with another
// extension therefore have no filter, which the display table relies on with pic.xyz.
class FileHotspotTest : public WriterTest {
 protected:
  void SetUp() override {
    WriterTest::SetUp();
    SetIni("$LarimTempDirectory", DataDir());
    SetIni("EDITIMP1", "Test GIF Image,0,nntest_IGIF,,.GIF,");
    file_ = DataFile("report.txt");
    WriteTextFile(file_, "the report");
  }
  STATUS Compose(const char* path, const char* stored, const char* display, const char* options) {
    ComposeInputs in;
    in.Item = Item();
    // The composer reports its own error number here, apart from the status it returns; a test
    // that composes again after a failure has to set it back to 0 first.
    in.ErrorNumber = &error_;
    return ComposeFileHotspot(path, stored, display, options, in, Writer());
  }
  bool AnyFile() { return NSFItemIsPresent(Note(), "$FILE", MAXWORD) != 0; }
  // Starts at index from, so a table row sees only the texts of its own hotspot and not those of
  // earlier rows.
  std::vector<const RecordNode*> Texts(std::size_t from = 0) {
    std::vector<const RecordNode*> out;
    const std::vector<RecordNode*> nodes = OutNodes();
    for (std::size_t i = from; i < nodes.size(); ++i)
      if (nodes[i]->Signature == 0xFF85) out.push_back(nodes[i]);
    return out;
  }
  // A text record has 8 bytes before its characters: signature, length and font.
  std::string TextOf(const RecordNode* n) { return Data(n, 8, n->Length - 8); }
  // Writes a GIF signature and a little-endian size of 16 by 9, then filler up to 40 bytes that is
  // no real image data. The size is what the picture test looks for in the 7D record.
  std::string WriteGif(const std::string& name) {
    std::string gif = "GIF89a";
    // The explicit length keeps the zero bytes; without it the string would end after \x10.
    gif += std::string("\x10\x00\x09\x00", 4);
    for (std::size_t i = gif.size(); i < 40; ++i) gif += static_cast<char>(i * 7 + 3);
    WriteTextFile(DataFile(name), gif);
    return DataFile(name);
  }

  std::string file_;
  WORD error_ = 0;
};

TEST_F(FileHotspotTest, BuiltInIconWithItsText) {
  ASSERT_EQ(Compose(file_.c_str(), "report.txt", nullptr, nullptr), NOERROR);
  EXPECT_TRUE(AnyFile());
  EXPECT_EQ(Signatures(), "DD FFA9 99 7D 7C FF85 AA DE");
  const RecordNode* begin = Find(0xFFA9);
  // The data is two NUL-terminated strings, the stored name and the shown name. No display name is
  // given here, so the shown name comes from the path.
  const std::string data = std::string("report.txt") + '\0' + file_ + '\0';
  EXPECT_EQ(Word(begin->Data + 4), 4);
  EXPECT_EQ(Dword(begin, 8), 0x8u);
  EXPECT_EQ(Word(begin->Data + 12), data.size());
  EXPECT_EQ(Data(begin, 16, static_cast<DWORD>(data.size())), data);  // forward slashes: the whole path
  // DD and DE name the pair FFAD and AE even though this hotspot begins with FFA9 and ends with
  // AA.
  EXPECT_EQ(Word(Find(0xDD)->Data + 4), 0xFFAD);
  EXPECT_EQ(Word(Find(0xDE)->Data + 4), 0xAE);
  const RecordNode* header = Find(0x7D);
  // Offsets 10 and 12 hold width and height, 23 by 32 for the built-in icon. Its 180 bytes fit one
  // 7C segment, whose picture data begins at offset 12.
  EXPECT_EQ(Word(header->Data + 8), 1);
  EXPECT_EQ(Word(header->Data + 10), 23);
  EXPECT_EQ(Word(header->Data + 12), 32);
  EXPECT_EQ(Dword(header, 16), 180u);
  EXPECT_EQ(Dword(header, 20), 1u);
  const LinkIcon& icon = GetLinkIcon(LinkIconKind::kAttachment);
  const RecordNode* segment = Find(0x7C);
  EXPECT_EQ(Word(segment->Data + 8), 180);
  EXPECT_EQ(std::memcmp(segment->Data + 12, icon.Gif, 180), 0);
  EXPECT_EQ(Find(0x99)->Data[26], 2);
  EXPECT_EQ(TextOf(Texts()[0]), " - " + file_);
}

TEST_F(FileHotspotTest, DisplayTextsPicturesAndTexts) {
  // AlreadyAttached lets these paths name files that do not exist, as nothing is attached. The
  // icon brings a text of " - " and the shown name; UseText adds its own text after that. An empty
  // UseGraphic drops both icon and name, and so does a picture without a filter, which is no error
  // and leaves UseText alone.
  const struct {
    const char* what;
    const char* path;
    const char* display;
    const char* options;
    const char* signatures;
    const char* shown;
    std::vector<std::string> texts;
  } cases[] = {
      {"display name given", "C:\\files\\a.txt", "Annual", "AlreadyAttached='Yes'", "DD FFA9 99 7D 7C FF85 AA DE",
       "Annual", {" - Annual"}},
      {"after the last backslash", "C:\\files\\a.txt", nullptr, "AlreadyAttached=yes",
       "DD FFA9 99 7D 7C FF85 AA DE", "a.txt", {" - a.txt"}},
      {"empty UseGraphic", "C:\\a.txt", nullptr, "AlreadyAttached=Yes UseGraphic=''", "DD FFA9 AA DE", "a.txt", {}},
      {"no filter for the picture, UseText", "C:\\a.txt", nullptr,
       "AlreadyAttached=Yes UseGraphic='pic.xyz' UseText='Open me'", "DD FFA9 FF85 AA DE", "a.txt", {"Open me"}},
      {"icon and UseText", "C:\\a.txt", nullptr, "AlreadyAttached=Yes UseText=More", "DD FFA9 99 7D 7C FF85 FF85 AA DE",
       "a.txt", {" - a.txt", "More"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t before = OutNodes().size();
    ASSERT_EQ(Compose(c.path, "a.txt", c.display, c.options), NOERROR);
    EXPECT_FALSE(AnyFile());
    EXPECT_EQ(SignaturesFrom(before), c.signatures);
    const std::string data = std::string("a.txt") + '\0' + c.shown + '\0';
    EXPECT_EQ(Data(OutNodes()[before + 1], 16, static_cast<DWORD>(data.size())), data);
    std::vector<std::string> texts;
    for (const RecordNode* t : Texts(before)) texts.push_back(TextOf(t));
    EXPECT_EQ(texts, c.texts);
  }
}

// The picture also replaces the icon's text: "Report" is given as display name, but no FF85 record
// follows the picture.
TEST_F(FileHotspotTest, ConvertedPictureTakesTheIconsPlace) {
  const std::string options = "UseGraphic='" + WriteGif("pic.gif") + "'";
  ASSERT_EQ(Compose(file_.c_str(), "report.txt", "Report", options.c_str()), NOERROR);
  EXPECT_TRUE(AnyFile());
  EXPECT_EQ(Signatures(), "DD FFA9 99 7D 7C AA DE");
  EXPECT_EQ(Word(Find(0x7D)->Data + 10), 16);
  EXPECT_EQ(Word(Find(0x7D)->Data + 12), 9);
  EXPECT_EQ(error_, 0);
}

TEST_F(FileHotspotTest, FailuresLeaveNoFileAndNoRecords) {
  WriteTextFile(DataFile("fake.gif"), "not a picture at all");
  const std::string options = "UseGraphic='" + DataFile("fake.gif") + "'";
  // The .gif extension finds the filter, but the content cannot be converted. Unlike a picture
  // with no filter, this fails the whole hotspot, and the report, which exists and could be
  // attached, must not be left in the note.
  EXPECT_EQ(Compose(file_.c_str(), "report.txt", nullptr, options.c_str()), 0x3F01);
  EXPECT_EQ(error_, kFileHotspotPictureFailed);
  EXPECT_FALSE(AnyFile());
  EXPECT_EQ(Output()->FirstNode, nullptr);

  error_ = 0;
  const std::string missing = DataFile("missing.txt");
  EXPECT_NE(Compose(missing.c_str(), "missing.txt", nullptr, nullptr), NOERROR);
  EXPECT_NE(Log().find("Failed to attach '" + missing + "'"), std::string::npos) << Log();
  EXPECT_EQ(Output()->FirstNode, nullptr);
  EXPECT_EQ(Compose(nullptr, "x", nullptr, nullptr), nnstatus::kMissingArgument);
  // The data length is a 16-bit word in the begin record, and 70000 letters would wrap to 4464
  // there, so such a name is refused outright.
  EXPECT_EQ(Compose(file_.c_str(), std::string(70000, 'n').c_str(), nullptr, nullptr), nnstatus::kMissingArgument);
  EXPECT_EQ(Output()->FirstNode, nullptr);
  EXPECT_FALSE(AnyFile());
}

TEST_F(FileHotspotTest, SigningSetsTheFlagAndAddsTheSignature) {
  // The third row asks for a signature that fails to be made, and must give the same record as the
  // second, which asks for none.
  const struct {
    const char* options;
    bool failSign;
    bool signedHotspot;
  } cases[] = {
      {"AlreadyAttached=Yes Sign=Yes", false, true},
      {"AlreadyAttached=Yes Sign=No", false, false},
      {"AlreadyAttached=Yes Sign=Yes", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.options) + (c.failSign ? ", signing fails" : ""));
    const std::size_t before = OutNodes().size();
    if (c.failSign) nn::FailNextHotspotSign();
    ASSERT_EQ(Compose("C:\\a.txt", "a.txt", nullptr, c.options), NOERROR);
    const RecordNode* begin = OutNodes()[before + 1];
    ASSERT_EQ(begin->Signature, 0xFFA9);
    EXPECT_EQ(Dword(begin, 8), c.signedHotspot ? 0x10008u : 0x8u);
    // Five letters and a NUL, twice. Unsigned, the begin record is 16 + 12 = 28 bytes; signed, a
    // length word and 24 bytes of signature make it 54.
    const DWORD data = 12;  // "a.txt\0a.txt\0"
    EXPECT_EQ(Word(begin->Data + 12), data);
    EXPECT_EQ(Word(begin->Data + 2), c.signedHotspot ? 16 + data + 2 + 24 : 16 + data);
    if (c.signedHotspot) {
      EXPECT_EQ(Word(begin->Data + 16 + data), 24);
    }
  }
}

// CD files: a canonical record stream with a font table, paragraph records
// and text in a face the merge renumbers.
class RenderedNoteTest : public WriterTest {
 protected:
  // Stores the note's own font table before anything is appended, so the merge has an id for Face0
  // to match by name.
  void SetUp() override {
    WriterTest::SetUp();
    // The note knows Face0 as face 5; the file calls it 6.
    Bytes own = FaceTable({{"Face0", 5}});
    ASSERT_EQ(NSFItemAppend(Note(), 0, "$Fonts", MAXWORD, TYPE_COMPOSITE, own.data(), static_cast<DWORD>(own.size())),
              NOERROR);
  }
  // Builds a font table record: signature, length and count as words, then 34 bytes a face, with
  // the id first and the name padded with NULs to 32. One face makes 40 bytes, two make 74. A name
  // over 32 characters would be cut.
  static Bytes FaceTable(const std::vector<std::pair<std::string, BYTE>>& faces) {
    Bytes b;
    PutWord(&b, 0xFF8B);
    PutWord(&b, static_cast<WORD>(6 + 34 * faces.size()));
    PutWord(&b, static_cast<WORD>(faces.size()));
    for (const auto& [name, id] : faces) {
      b.push_back(id);
      b.push_back(0x20);
      std::string n = name;
      n.resize(32, '\0');
      b.insert(b.end(), n.begin(), n.end());
    }
    return b;
  }
  // The file: type word, font table, a paragraph definition and reference
  // with id 3, a text in face 6 and one in face 2.
  static Bytes CdFile() {
    // Offsets matter to the damage test: the type word takes 0 to 1, the table starts at 2, the
    // paragraph definition at 76, its reference at 146, and the two texts at 150 and 160, for 170
    // bytes in all.
    Bytes b;
    PutWord(&b, 1);
    // "Other" holds id 5, which the note already uses for Face0, so the ids of the file cannot be
    // taken over as they are.
    Bytes table = FaceTable({{"Other", 5}, {"Face0", 6}});
    b.insert(b.end(), table.begin(), table.end());
    PutWord(&b, 0xFF82);
    PutWord(&b, 70);
    PutWord(&b, 3);
    for (int i = 0; i < 32; ++i) PutWord(&b, 0);
    // This record has the short header, one byte of signature and one of length, so its id is at
    // offset 2 and not at 4 as in the definition.
    b.insert(b.end(), {0x83, 4, 3, 0});
    for (BYTE face : {6, 2}) {
      PutWord(&b, 0xFF85);
      PutWord(&b, 10);
      // The face is the first byte after the 4-byte header, at offset 4, where the merge test
      // reads it back.
      b.insert(b.end(), {face, 0, 0, 10, 'h', 'i'});
    }
    return b;
  }
  std::string Save(const Bytes& b, const std::string& name = "in.cd") {
    const std::string path = DataFile(name);
    // Binary mode matters because the stream holds bytes of value 10, which text mode may rewrite
    // as line ends. The temporary stream closes at the end of the statement, so the file is
    // complete before its path is returned.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
    return path;
  }
};

TEST_F(RenderedNoteTest, FontsMergedFacesAndParagraphIdsMoved) {
  // The base must be set before the append, as it goes into the new paragraph ids: 3 + 10 + 125 =
  // 138.
  Session()->Globals->PabIdBase = 10;
  WORD error = 0;
  ASSERT_EQ(AppendRenderedNote(Save(CdFile()).c_str(), Writer(), &error), NOERROR);
  EXPECT_EQ(error, 0);
  // The type word and the font table do not reach the output; the table only steers the
  // renumbering of faces.
  EXPECT_EQ(Signatures(), "FF82 83 FF85 FF85");
  EXPECT_EQ(Word(Find(0xFF82)->Data + 4), 3 + 10 + 125);
  // Definition and reference must move by the same amount, or the paragraph would point at another
  // definition.
  EXPECT_EQ(Word(Find(0x83)->Data + 2), 3 + 10 + 125);
  const std::vector<RecordNode*> n = OutNodes();
  EXPECT_EQ(n[2]->Data[4], 5) << "Face0 takes the note's id";
  EXPECT_EQ(n[3]->Data[4], 2) << "a standard face keeps its id";
  EXPECT_TRUE(NSFItemIsPresent(Note(), "$Fonts", MAXWORD));
  EXPECT_EQ(Book().CurrentPabDef[4], 1);
}

TEST_F(RenderedNoteTest, DamagedFilesAppendNothing) {
  Bytes cut = CdFile();
  // Leaves 167 bytes, so the last text, at 160, claims 10 bytes and has 7. The records before it
  // are whole, yet none of them may reach the output.
  cut.resize(cut.size() - 3);
  Bytes zero = CdFile();
  // Puts a record header of length 0 right behind the type word. A reader that steps by record
  // length would never get past it.
  zero.insert(zero.begin() + 2, {0x85, 0xFF, 0, 0});
  Bytes notComposite = CdFile();
  // The first byte is the low half of the type word, which turns from 1 into 2.
  notComposite[0] = 2;
  const struct {
    const char* what;
    Bytes bytes;
    const char* where;
  } cases[] = {
      {"cut record", cut, "offset 160"},
      {"zero length", zero, "offset 2"},
      {"no composite type word", notComposite, "offset 0"},
      {"empty file", Bytes{}, "offset 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WORD error = 0;
    const std::string path = Save(c.bytes);
    EXPECT_EQ(AppendRenderedNote(path.c_str(), Writer(), &error), kRenderedNoteUnreadable);
    EXPECT_EQ(error, kRenderedNoteUnreadable);
    EXPECT_EQ(Output()->FirstNode, nullptr);
    EXPECT_NE(Log().find("CD file " + path), std::string::npos);
    EXPECT_NE(Log().find(c.where), std::string::npos) << Log();
  }
  // Here the number is already set when the append fails: the status still tells of the failure,
  // but the number is not overwritten as the 0 was in the rows above.
  WORD error = 20001;
  EXPECT_EQ(AppendRenderedNote(DataFile("none.cd").c_str(), Writer(), &error), kRenderedNoteUnreadable);
  EXPECT_EQ(error, 20001) << "an earlier error number stays";
}

}  // namespace
}  // namespace nntest
