// Link icons in converted bodies: a bare link becomes a URL hotspot holding
// the 12 by 14 icon of its kind (graphic, image header, one segment with
// the GIF, alternate text), and the GIF written there is one an independent
// decoder (Pillow) reads with the kind's palette.
#include "link_fixture.h"

#include "EngineServices.h"

#include "support/run_program.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

namespace {

using linktest::kLinkFont;
using linktest::kNormalFont;
using nntest::CdBuilder;
using nntest::DumpStream;

// Converts a bare link of each target kind and compares the result with records put together by
// hand, then gives the icon bytes from the same conversion to Python for decoding. One case table
// drives both tests through Convert, which rewrites the setting, $Links and Body before it runs
// the conversion, so the cases can follow each other on one note. The order of the table matters:
// the first test derives the icon's kind from it, the second matches Python's output lines to it.
struct IconCase {
  const char* name;
  LinkTargetId target;
  DWORD gifSize;
  int paletteEntries;
  const char* altText;
  std::string url;
};

const std::vector<IconCase>& IconCases() {
  static const std::vector<IconCase> cases = {
      {"Database", linktest::kDbTarget, 204, 32, "Notes dblink", std::string("notes://Mail1/") + linktest::kR},
      {"View", linktest::kViewTarget, 210, 32, "Notes viewlink",
       std::string("notes://Mail1/") + linktest::kR + "/" + linktest::kV},
      {"Document", linktest::kDocTarget, 926, 256, "Notes doclink",
       std::string("notes://Mail1/") + linktest::kR + "/" + linktest::kV + "/" + linktest::kN},
  };
  return cases;
}

class LinkIconTest : public linktest::LinkTest {
 protected:
  // The body a bare link between two texts becomes; the GIF written.
  std::string Convert(const IconCase& c) {
    SetIni("ZELKDocLinkType", "8");
    // The link record carries index 0, so its target has to be the first $Links entry.
    SetLinks({c.target});
    CdBuilder in;
    in.Text(kNormalFont, "one");
    // The hint CN=Mail1/O=Acme appears in the expected URLs as plain Mail1.
    linktest::Link2(in, 0, "", linktest::kMail1Hint);
    in.Text(kNormalFont, "two");
    SetBody(in);
    EXPECT_EQ(Run(), NOERROR);
    return BodyStream();
  }
};

TEST_F(LinkIconTest, BareLinkBecomesHotspotWithTheIconOfItsKind) {
  for (const IconCase& c : IconCases()) {
    SCOPED_TRACE(c.name);
    const std::string body = Convert(c);
    // Position in the table plus one: Database 1, View 2, Document 3. This needs c to be a
    // reference into the static vector; with a copied element the pointer subtraction would be
    // meaningless.
    const WORD kind = static_cast<WORD>(&c - IconCases().data() + 1);
    const LinkIconPicture picture = GetLinkIconPicture(kind);
    ASSERT_EQ(picture.GifSize, c.gifSize);
    const std::string gif(reinterpret_cast<const char*>(picture.Gif), picture.GifSize);
    CdBuilder want;
    want.Text(kNormalFont, "one");
    want.Text(kNormalFont, "");
    linktest::HotspotBeginUrl(want, c.url);
    want.Text(kLinkFont, "");
    want.Graphic(0, 0);
    want.ImageHeader(1, 12, 14, c.gifSize, 1);
    want.ImageSegment(gif);
    // The length word comes first, 12 for "Notes dblink", and the text has no terminator.
    want.Opaque(0xFFCA, nntest::LeBytes().W(std::strlen(c.altText)).W(0).D(0).Str(c.altText).str());
    want.HotspotEnd(0x00AE);
    want.Text(kNormalFont, "");
    want.Text(kNormalFont, "two");
    EXPECT_EQ(DumpStream(body), DumpStream(want.Stream()));
    EXPECT_EQ(body, want.Stream());
  }
}

TEST_F(LinkIconTest, PillowReadsTheWrittenIcons) {
  const char* python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
  std::vector<std::string> argv = {
      python, "-c",
      "import os, sys\n"
      "try:\n"
      "  from PIL import Image\n"
      "except ImportError:\n"
      "  sys.exit(3)\n"
      "for name in sys.argv[1:]:\n"
      "  im = Image.open(name)\n"
      "  im.load()\n"
      "  print(im.format, im.info['version'].decode(), im.size[0], im.size[1], len(im.getpalette()) // 3,\n"
      "        os.path.getsize(name))\n"};
  for (const IconCase& c : IconCases()) {
    const std::string body = Convert(c);
    const std::size_t at = body.find("GIF89a");
    ASSERT_NE(at, std::string::npos) << c.name;
    // The temporary stream closes the file at the end of this statement, so the bytes are written
    // out before Python opens it.
    std::ofstream(DataFile(std::string(c.name) + ".gif"), std::ios::binary) << body.substr(at, c.gifSize);
    argv.push_back(DataFile(std::string(c.name) + ".gif"));
  }
  const nntest::ProgramResult r = nntest::RunProgram(argv, DataDir());
  // Exit code 3 is the script's own answer to a missing Pillow; a decoding error ends with another
  // code and fails below.
  if (r.status == 3 || r.status == -1) GTEST_SKIP() << "Pillow not available";
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream lines(r.out);
  for (const IconCase& c : IconCases()) {
    std::string format, version;
    int width = 0, height = 0, entries = 0;
    DWORD size = 0;
    lines >> format >> version >> width >> height >> entries >> size;
    EXPECT_EQ(format + " " + version, "GIF GIF89a") << c.name;
    EXPECT_EQ(width, 12) << c.name;
    EXPECT_EQ(height, 14) << c.name;
    // The script counts three palette bytes as one entry, so 96 bytes give 32.
    EXPECT_EQ(entries, c.paletteEntries) << c.name;
    EXPECT_EQ(size, c.gifSize) << c.name;
  }
}

}  // namespace
