// The link-icon table (with the section twisty): every icon is a GIF89a file
// of its fixed size and pixel size, and an independent decoder (Pillow)
// reads each one.
#include "session/link_icons.h"

#include "support/datadir.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace nntest {
namespace {

// What the table must hold for one icon. Both tests walk these rows, one checking the table's own
// fields and bytes, the other what Pillow reads from the files.
struct Expected {
  LinkIconKind kind;
  const char* fileName;
  const char* contentIdSource;  // null: none
  DWORD size;
  // Padded base64 takes four characters for every three bytes begun: 100 bytes make 34 groups, so
  // 136 characters.
  DWORD base64Length;
  WORD width;
  WORD height;
  int paletteEntries;  // 0: any
};

constexpr Expected kExpected[] = {
    {LinkIconKind::kDatabase, "dblink.gif", "cid:_a_dblink", 204, 272, 12, 14, 32},
    {LinkIconKind::kView, "viewlink.gif", "cid:_a_viewlink", 210, 280, 12, 14, 32},
    {LinkIconKind::kDocument, "doclink.gif", "cid:_a_doclink", 926, 1236, 12, 14, 256},
    {LinkIconKind::kAnchor, "textlink.gif", "cid:_a_anchorlink", 222, 296, 12, 14, 0},
    {LinkIconKind::kBroken, "brokenlink.gif", nullptr, 627, 836, 21, 21, 0},
    {LinkIconKind::kTwisty, "collapse.gif", "cid:_a_collapse", 120, 160, 16, 16, 8},
    {LinkIconKind::kChecked, "checked.gif", "cid:_a_checked", 100, 136, 12, 12, 8},
    {LinkIconKind::kUnchecked, "unchecked.gif", "cid:_a_unchecked", 100, 136, 12, 12, 8},
    {LinkIconKind::kAttachment, "fileicon.gif", nullptr, 180, 240, 23, 32, 8},
};

// GIF stores its 16-bit numbers low byte first, so the bytes 0C 00 read as 12 on any host.
WORD LittleWord(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }

TEST(LinkIconsTest, EachIconHasItsNamesSizesAndGifFrame) {
  for (const Expected& e : kExpected) {
    const LinkIcon& icon = GetLinkIcon(e.kind);
    SCOPED_TRACE(e.fileName);
    EXPECT_EQ(icon.Kind, e.kind);
    EXPECT_STREQ(icon.FileName, e.fileName);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(std::string(icon.DefaultSource).rfind("/icons/", 0), 0u);
    // An icon without a content ID has null in both fields. The other branch checks that ContentId
    // is ContentIdSource without its "cid:" prefix.
    if (e.contentIdSource == nullptr) {
      EXPECT_EQ(icon.ContentIdSource, nullptr);
      EXPECT_EQ(icon.ContentId, nullptr);
    } else {
      EXPECT_STREQ(icon.ContentIdSource, e.contentIdSource);
      EXPECT_EQ(std::string("cid:") + icon.ContentId, e.contentIdSource);
    }
    EXPECT_EQ(icon.GifSize, e.size);
    EXPECT_EQ(icon.Base64Length, e.base64Length);
    EXPECT_EQ(icon.Width, e.width);
    EXPECT_EQ(icon.Height, e.height);
    // The checks below read through this pointer, so a null one has to end the test here.
    ASSERT_NE(icon.Gif, nullptr);
    EXPECT_EQ(std::memcmp(icon.Gif, "GIF89a", 6), 0);
    // The screen width and height follow the six signature bytes, at offsets 6 and 8, and must
    // agree with the table's fields.
    EXPECT_EQ(LittleWord(icon.Gif + 6), e.width);
    EXPECT_EQ(LittleWord(icon.Gif + 8), e.height);
    // A GIF ends with the byte 0x3B, so finding it last ties GifSize to the real end of the data.
    EXPECT_EQ(icon.Gif[icon.GifSize - 1], 0x3B) << "trailer";
  }
  EXPECT_STREQ(GetLinkIcon(LinkIconKind::kBroken).DefaultSource, "/icons/actn116.gif");
}

TEST(LinkIconsTest, PillowDecodesEveryIcon) {
  const char* python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
  TempDir dir;
  for (const Expected& e : kExpected) {
    const LinkIcon& icon = GetLinkIcon(e.kind);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before Python opens it. Binary mode keeps the bytes unchanged.
    std::ofstream(dir.File(e.fileName), std::ios::binary)
        .write(reinterpret_cast<const char*>(icon.Gif), icon.GifSize);
  }
  // Decodes every pixel and prints: name, format, version, width, height,
  // colour-table entries.
  const char* script =
      "import os, sys\n"
      "try:\n"
      "  from PIL import Image\n"
      "except ImportError:\n"
      "  sys.exit(3)\n"
      "for name in sys.argv[1:]:\n"
      "  im = Image.open(name)\n"
      "  im.load()\n"
      "  im.convert('RGBA').getdata()\n"
      "  print(os.path.basename(name), im.format, im.info['version'].decode(), im.size[0], im.size[1],\n"
      "        len(im.getpalette()) // 3)\n";
  std::vector<std::string> argv = {python, "-c", script};
  // The output is matched to the rows by position, so the files are passed in the order of
  // kExpected.
  for (const Expected& e : kExpected) argv.push_back(dir.File(e.fileName));
  ProgramResult r = RunProgram(argv, dir.path());
  // The script exits with 3 only when Pillow cannot be imported. An icon that fails to decode
  // raises an exception, which gives another non-zero status and fails the assertion below.
  if (r.status == 3 || r.status == -1) GTEST_SKIP() << "Pillow not available";
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream lines(r.out);
  for (const Expected& e : kExpected) {
    std::string name, format, version;
    int width = 0, height = 0, entries = 0;
    // Extraction splits on white space, which works because no file name in the table contains
    // any. A missing line leaves the strings empty, and the name check fails.
    lines >> name >> format >> version >> width >> height >> entries;
    EXPECT_EQ(name, e.fileName);
    EXPECT_EQ(format, "GIF") << e.fileName;
    EXPECT_EQ(version, "GIF89a") << e.fileName;
    EXPECT_EQ(width, e.width) << e.fileName;
    EXPECT_EQ(height, e.height) << e.fileName;
    if (e.paletteEntries != 0) {
      EXPECT_EQ(entries, e.paletteEntries) << e.fileName;
    }
  }
}

}  // namespace
}  // namespace nntest
