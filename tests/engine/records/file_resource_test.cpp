// Record headers, and the file data of file-resource items: reading it into
// one buffer (with comment stripping and blanking) and exporting it.
#include "engine/session/note_store_fixture.h"

#include "session/database_helpers.h"
#include "records/file_resource.h"
#include "records/record_header.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace {

using nntest::Bytes;
using nntest::FileHeaderRecord;
using nntest::FileSegmentRecord;
using nntest::Join;

// Corrupt records are logged: the log goes to a test data directory.
using RecordHeaderTest = nntest::SessionTest;

TEST_F(RecordHeaderTest, ReadsWordLongAndByteHeaders) {
  struct Case {
    Bytes bytes;
    STATUS status;
    DWORD length;
    WORD signature;
  } cases[] = {
      {{0x85, 0xFF, 0x0A, 0x00}, NOERROR, 10, 0xFF85},
      {{0x60, 0x00, 0x35, 0x00, 0x01, 0x00}, NOERROR, 0x10035, 96},
      {{0x83, 0x04}, NOERROR, 4, 0x83},
      {{0x85, 0xFF, 0x00, 0x00}, nnstatus::kNotFound, 0, 0},
      {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, nnstatus::kNotFound, 0, 0},
      {{0x00, 0x04}, nnstatus::kNotFound, 0, 0},
  };
  for (const Case& c : cases) {
    DWORD length = 0;
    WORD signature = 0;
    EXPECT_EQ(ReadRecordHeader(c.bytes.data(), &length, &signature), c.status);
    EXPECT_EQ(length, c.length);
    EXPECT_EQ(signature, c.signature);
  }
  EXPECT_EQ(RecordHeaderSize(0xFF85), 4u);
  EXPECT_EQ(RecordHeaderSize(0x0060), 6u);
  EXPECT_EQ(RecordHeaderSize(0x0483), 2u);
}

TEST_F(RecordHeaderTest, WalkChecksEveryLengthAgainstTheBytesLeft) {
  struct Case {
    Bytes bytes;
    STATUS status;
    int visited;
  } cases[] = {
      {{0x83, 0x04, 1, 0, 0x85, 0xFF, 5, 0, 'x', 0}, NOERROR, 2},  // odd length, padded
      {{0x83, 0x04, 1, 0, 0, 0}, NOERROR, 1},                      // zero padding ends it
      {{0x85, 0xFF, 9, 0, 0, 0}, nnstatus::kGeneralFailure, 0},    // past the end
      {{0x85, 0xFF, 3, 0}, nnstatus::kGeneralFailure, 0},          // shorter than its header
      {{0x60, 0x00, 0x06}, nnstatus::kGeneralFailure, 0},          // header cut off
  };
  for (const Case& c : cases) {
    int visited = 0;
    STATUS s = WalkRecords(c.bytes.data(), static_cast<DWORD>(c.bytes.size()), [&](const RecordView&) -> STATUS {
      ++visited;
      return NOERROR;
    });
    EXPECT_EQ(s, c.status);
    EXPECT_EQ(visited, c.visited);
  }
  EXPECT_EQ(LogCount("Corrupt record skipped"), 3);
}

class FileResourceTest : public nntest::NoteStoreTest {
 protected:
  // Reads itemName with the flags; the text as returned (up to its zero).
  std::string Read(NOTEHANDLE note, const char* itemName, int blank, int strip, DWORD* length = nullptr) {
    char* buffer = nullptr;
    DWORD size = 0;
    EXPECT_EQ(ReadCompositeItemContent(note, itemName, &buffer, &size, blank, strip), NOERROR);
    std::unique_ptr<char[]> owned(buffer);
    if (length != nullptr) *length = size;
    return buffer != nullptr ? std::string(buffer) : std::string();
  }
  // A note whose $FileData carries the text in one segment.
  NOTEHANDLE StyleSheet(const std::string& text) {
    NOTEHANDLE note = NewNote(false);
    AppendComposite(note, "$FileData",
                    Join({FileHeaderRecord(static_cast<DWORD>(text.size()), 1), FileSegmentRecord(text)}));
    return note;
  }
};

TEST_F(FileResourceTest, StyleSheetLosesCommentsAndControls) {
  std::string css = "body {\tcolor: red; }\r\n/* the heading */\nh1 { margin: 0 }\n\n";
  NOTEHANDLE note = StyleSheet(css);
  DWORD length = 0;
  EXPECT_EQ(Read(note, "$FileData", 1, 1, &length), "body { color: red; }   h1 { margin: 0 }");
  EXPECT_EQ(length, css.size());  // the file header's size
  EXPECT_EQ(Read(note, "$FileData", 0, 0), css);
}

TEST_F(FileResourceTest, CommentStripping) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"a/* x */b", "ab"},
      {"a/*/b", "ab"},                // the opening's star starts the closing search
      {"a/*/ b */c", "a b */c"},      // "/*/" is a comment of its own
      {"a/* open", "a/* open"},       // no closing: nothing removed
      {"a/*/", "a/*/"},               // needs two characters after the opening
      {"a/**/", "a"},
      {"/*1*//*2*/z", "/*2*/z"},      // a comment right after a removed one stays
      {"x /* end */   ", "x"},        // cut at the end, trailing blanks go
      {"   ", " "},                   // at least one character stays
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Read(StyleSheet(c.in), "$FileData", 0, 1), c.out) << c.in;
  }
}

TEST_F(FileResourceTest, DataSpansPiecesAndIsBoundByTheFileSize) {
  NOTEHANDLE note = NewNote(false);
  AppendComposite(note, "$FileData", Join({FileHeaderRecord(9, 3), FileSegmentRecord("abc")}));
  AppendComposite(note, "$FileData", Join({FileSegmentRecord("def"), FileSegmentRecord("ghiEXTRA")}));
  DWORD length = 0;
  EXPECT_EQ(Read(note, "$FileData", 0, 0, &length), "abcdefghi");
  EXPECT_EQ(length, 9u);
}

TEST_F(FileResourceTest, CallerBufferIsReusedOnlyWithRoomForTheZero) {
  NOTEHANDLE note = StyleSheet("12345");
  char mine[6] = "zzzzz";
  char* buffer = mine;
  DWORD size = sizeof mine;
  ASSERT_EQ(ReadCompositeItemContent(note, "$FileData", &buffer, &size, 0, 0), NOERROR);
  EXPECT_EQ(buffer, mine);
  EXPECT_STREQ(mine, "12345");

  size = 5;  // exactly the data: no room for the terminating zero
  ASSERT_EQ(ReadCompositeItemContent(note, "$FileData", &buffer, &size, 0, 0), NOERROR);
  EXPECT_NE(buffer, mine);
  EXPECT_STREQ(buffer, "12345");
  delete[] buffer;

  EXPECT_EQ(ReadCompositeItemContent(note, "$FileData", nullptr, &size, 0, 0), nnstatus::kNoMemory);
  EXPECT_EQ(ReadCompositeItemContent(note, "$FileData", &buffer, nullptr, 0, 0), nnstatus::kNoMemory);
}

TEST_F(FileResourceTest, BadPiecesAndRecordsAreRefusedOrSkipped) {
  NOTEHANDLE text = NewNote(false);
  NSFItemSetText(text, "$FileData", "not rich text", MAXWORD);
  char* buffer = nullptr;
  DWORD size = 0;
  EXPECT_EQ(ReadCompositeItemContent(text, "$FileData", &buffer, &size, 0, 0), nnstatus::kGeneralFailure);
  EXPECT_EQ(buffer, nullptr);

  // A file size far beyond what the item holds is not believed.
  NOTEHANDLE huge = NewNote(false);
  AppendComposite(huge, "$FileData", Join({FileHeaderRecord(0x7FFFFFF0, 1), FileSegmentRecord("abc")}));
  DWORD length = 1;
  EXPECT_EQ(Read(huge, "$FileData", 0, 0, &length), "");
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(LogCount("file size larger than the item holds"), 1);

  // A segment declaring more data than its record holds is skipped.
  Bytes lying = FileSegmentRecord("xy");
  lying[6] = 40;
  NOTEHANDLE bad = NewNote(false);
  AppendComposite(bad, "$FileData", Join({FileHeaderRecord(4, 2), lying, FileSegmentRecord("ok")}));
  EXPECT_EQ(Read(bad, "$FileData", 0, 0), "ok");
  EXPECT_EQ(LogCount("file segment data past the end of the record"), 1);

  // An absent item reads as an empty file.
  EXPECT_EQ(Read(NewNote(false), "$FileData", 1, 1), "");
}

TEST_F(FileResourceTest, ExportWritesTheSegmentsInOrder) {
  std::string parts[3] = {"first segment,", std::string("\0\x01\x02 binary ", 11), "last part"};
  NOTEHANDLE note = NewNote(false);
  AppendComposite(note, "$FileData",
                  Join({FileHeaderRecord(34, 3), FileSegmentRecord(parts[0]), FileSegmentRecord(parts[1])}));
  AppendComposite(note, "$FileData", FileSegmentRecord(parts[2]));
  std::string path = DataFile("out.bin");
  ASSERT_EQ(ExportFileResource(note, path.c_str()), NOERROR);
  std::ifstream in(path, std::ios::binary);
  std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(written, parts[0] + parts[1] + parts[2]);

  EXPECT_EQ(ExportFileResource(note, ""), nnstatus::kGeneralFailure);
  EXPECT_EQ(ExportFileResource(note, DataFile("no/such/folder/x").c_str()), nnstatus::kGeneralFailure);
  NOTEHANDLE text = NewNote(false);
  NSFItemSetText(text, "$FileData", "plain", MAXWORD);
  EXPECT_EQ(ExportFileResource(text, path.c_str()), nnstatus::kGeneralFailure);
  // A failed export leaves the file it would have replaced as it was.
  std::ifstream again(path, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>()), written);
}

TEST_F(FileResourceTest, ExportReplacesALinkInsteadOfWritingThroughIt) {
  NOTEHANDLE note = StyleSheet("p{color:red}");
  const std::string victim = DataFile("victim.txt");
  const std::string link = DataFile("sheet.css");
  { std::ofstream(victim) << "keep"; }
  ASSERT_EQ(::symlink(victim.c_str(), link.c_str()), 0);
  ASSERT_EQ(ExportFileResource(note, link.c_str()), NOERROR);
  auto contents = [](const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  EXPECT_EQ(contents(victim), "keep");
  EXPECT_EQ(contents(link), "p{color:red}");
  struct stat info{};
  ASSERT_EQ(::lstat(link.c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  // Nothing else is left in the folder.
  int entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(link).parent_path())) {
    if (e.path().filename().string().find(".tmp") != std::string::npos) ++entries;
  }
  EXPECT_EQ(entries, 0);
}

// A stored file resource in five pieces, each read from the corpus.
TEST_F(FileResourceTest, CorpusFileResourceReadsWhole) {
  std::string dir = std::string(NN_CORPORA_DIR) + "/cd/";
  const char* pieces[] = {"jnx-103-FileData-1.cd", "jnx-104-FileData-2.cd", "jnx-105-FileData-3.cd",
                          "jnx-106-FileData-4.cd", "jnx-107-FileData-5.cd"};
  NOTEHANDLE note = NewNote(false);
  for (const char* piece : pieces) {
    std::ifstream in(dir + piece, std::ios::binary);
    if (!in) GTEST_SKIP() << "corpus not found: " << dir + piece;
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    AppendComposite(note, "$FileData", bytes);
  }
  DWORD length = 0;
  std::string text = Read(note, "$FileData", 0, 0, &length);
  EXPECT_EQ(text.size(), length);
  EXPECT_GT(length, 80000u);
  std::string path = DataFile("largels.js");
  ASSERT_EQ(ExportFileResource(note, path.c_str()), NOERROR);
  std::ifstream out(path, std::ios::binary);
  std::string exported((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
  EXPECT_EQ(exported, text);
}

} // namespace
