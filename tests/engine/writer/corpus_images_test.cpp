// The corpus items that hold pictures and image maps, rendered by the
// chunk's entry point: what stored maps, bitmaps and image resources
// become, and the XHTML pages xmllint validates with the XHTML 1.0
// Transitional DTD.
#include "engine/item/item_fixture.h"

#include "NurvoRTChunk.h"
#include "NurvoRTItem.h"
#include "session/memory_pool.h"
#include "support/cd_corpus.h"
#include "support/cd_dump.h"
#include "support/cd_kit.h"
#include "support/checkers.h"
#include "support/datadir.h"
#include "support/image_probe.h"
#include "support/page_harness.h"
#include "support/run_program.h"

#include "nnotes/nnotes.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

namespace nntest {
namespace {

class CorpusImagesTest : public ItemTest {
 protected:
  // The item's pieces as one Body, rendered; empty when the corpus is
  // absent. A rendering that fails is a failure of the test, never taken
  // for an absent corpus.
  std::string Render(const std::string& file, const char* language, const std::string& options = "") {
    std::vector<std::string> pieces;
    for (const std::vector<std::string>& files : CdCorpusItems()) {
      if (files[0].find(file) == std::string::npos) continue;
      for (const std::string& f : files) pieces.push_back(ReadBinaryFile(f));
    }
    if (pieces.empty()) return "";
    NOTEHANDLE note = NewNote(false);
    for (const std::string& piece : pieces) {
      EXPECT_EQ(NSFItemAppend(note, 0, "Body", MAXWORD, TYPE_COMPOSITE, piece.data(),
                              static_cast<DWORD>(piece.size())),
                NOERROR);
    }
    std::unique_ptr<NurvoRTItem> item(NewItem());
    EXPECT_EQ(item->ConnectBackend(note, "Body", 0), NOERROR) << file;
    std::unique_ptr<NurvoRTChunk> chunk(item->DefineChunk("Everything"));
    if (!chunk) {
      ADD_FAILURE() << file << ": no chunk \"Everything\"";
      return "";
    }
    const std::string all = "AddNewlines=No Translation=Yes Charset=UTF-8 " + options;
    char* text = chunk->GenerateHTML(nullptr, language, all.c_str(), 0, nullptr, nullptr, nullptr);
    if (text == nullptr) {
      ADD_FAILURE() << file << ": the " << language << " rendering failed, status " << chunk->StatusWord << "\n"
                    << Log();
      return "";
    }
    std::string html = text;
    NurvoDealloc(Session(), text);
    EXPECT_FALSE(html.empty()) << file << ": the " << language << " rendering is empty";
    return html;
  }
};

// The elements of one kind in a page, each from "<tag" to its end.
std::vector<std::string> Elements(const std::string& html, const std::string& tag, const std::string& end) {
  std::vector<std::string> out;
  for (std::size_t at = html.find("<" + tag); at != std::string::npos; at = html.find("<" + tag, at + 1)) {
    const std::size_t stop = html.find(end, at);
    out.push_back(html.substr(at, stop == std::string::npos ? std::string::npos : stop + end.size() - at));
  }
  return out;
}

TEST_F(CorpusImagesTest, StoredMapsBitmapsAndResources) {
  if (CdCorpusItems().empty()) GTEST_SKIP() << "no corpus at " << CdCorpusDir();
  const std::string map = Render("jnx-118-Body", "XHTML");
  // The bitmap's map: every region with its shape, coordinates, id and
  // alternate text; the circle as centre and radius.
  const std::vector<std::string> areas = Elements(map, "area", "/>");
  const std::vector<std::string> expected = {
      "<area shape=\"rect\" coords=\"302,45,377,150\" id=\"NormalRect\" alt=\"I am a normal rectangle.\"",
      "<area shape=\"rect\" coords=\"330,281,425,332\" id=\"Button10\" alt=\"I am a button.\"",
      "<area shape=\"rect\" coords=\"533,64,712,95\" id=\"Text11\" alt=\"I think I am a text box.\"",
      "<area shape=\"rect\" coords=\"82,403,105,471\" id=\"RoundRect13\" alt=\"Round rects are everywhere\"",
      "<area shape=\"rect\" coords=\"228,423,567,456\" id=\"Ellipse13\" alt=\"I&#39;m quite wide\"",
      "<area shape=\"poly\" coords=\"662,457,698,442,777,439,761,475,706,476,664,471\" id=\"Polygon1\" "
      "alt=\"Weird poly\"",
      "<area shape=\"rect\" coords=\"152,73,228,173\" id=\"HotspotRectangle1\" alt=\"\"",
      "<area shape=\"circle\" coords=\"494,188,59\" id=\"HotspotCircle1\" alt=\"\"",
      "<area shape=\"poly\" coords=\"123,231,304,248,269,309,52,343,37,211\" id=\"HotspotPolygon1\" alt=\"\"",
  };
  ASSERT_EQ(areas.size(), expected.size()) << map;
  for (std::size_t i = 0; i < areas.size(); ++i) {
    EXPECT_EQ(areas[i].rfind(expected[i], 0), 0u) << areas[i];
    EXPECT_NE(areas[i].find(" style=\"cursor:pointer;\"/>"), std::string::npos) << areas[i];
  }
  // Map and picture meet under the generated name; the bitmap keeps its size.
  const std::vector<std::string> maps = Elements(map, "map", ">");
  const std::vector<std::string> images = Elements(map, "img", "/>");
  ASSERT_EQ(maps.size(), 1u);
  ASSERT_EQ(images.size(), 1u);
  const std::size_t quote = maps[0].find('"') + 1;
  const std::string name = maps[0].substr(quote, maps[0].find('"', quote) - quote);
  EXPECT_EQ(name.rfind("m", 0), 0u);
  EXPECT_NE(maps[0].find("id=\"" + name + "\""), std::string::npos);
  EXPECT_NE(images[0].find("usemap=\"#" + name + "\""), std::string::npos) << images[0];
  EXPECT_NE(images[0].find(" height=\"513\" width=\"778\" "), std::string::npos) << images[0];
  EXPECT_NE(images[0].find("FieldElemFormat=gif\""), std::string::npos) << images[0];

  // Pictures named by a resource formula this platform cannot compute: no
  // img, one line each; their maps (a default region) stay.
  const std::size_t logged = static_cast<std::size_t>(LogCount("computed text could not be evaluated"));
  const std::string resources = Render("jnx-144-Body", "XHTML");
  EXPECT_EQ(Elements(resources, "img", "/>").size(), 0u);
  EXPECT_EQ(static_cast<std::size_t>(LogCount("computed text could not be evaluated")) - logged, 4u);
  const std::vector<std::string> defaults = Elements(resources, "area", "/>");
  ASSERT_EQ(defaults.size(), 4u) << resources;
  EXPECT_EQ(defaults[0].rfind("<area shape=\"default\" id=\"DefaultHotspot2\" alt=\"\"", 0), 0u) << defaults[0];

  // A picture named by its image resource.
  const std::string named = Render("jnx-135-Body", "HTML");
  EXPECT_NE(named.find("<img src=\"MacAppletImage?OpenImageResource\" height=\"100\" width=\"103\" alt=\"\""),
            std::string::npos);
}

// The image bytes of a stored item: the data of its image segments (124;
// canonical: long header, WORD data size at 6, the data from 10).
std::string SegmentBytes(const std::string& stored) {
  std::string bytes;
  std::size_t at = 0;
  CdHeaderInfo h;
  while (ReadCdHeader(reinterpret_cast<const BYTE*>(stored.data()) + at, stored.size() - at, &h) && h.length >= 2 &&
         at + h.length <= stored.size()) {
    if (h.signature == 0x007C && h.length >= 10) {
      const std::size_t n = GetLe(reinterpret_cast<const BYTE*>(stored.data()) + at + 6, 2);
      bytes.append(stored, at + 10, std::min<std::size_t>(n, h.length - 10));
    }
    at += h.length + (h.length & 1);
  }
  return bytes;
}

std::string Unbase64(const std::string& text) {
  static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (char ch : text) {
    const std::size_t v = kAlphabet.find(ch);
    if (v == std::string::npos) break;
    bits = bits << 6 | static_cast<unsigned>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return out;
}

TEST_F(CorpusImagesTest, StoredImagesAsDataAddresses) {
  struct Stored {
    const char* file;
    const char* type;
    const char* size;  // height and width the bytes state, or null
  } stored[] = {
      {"jnx-109-ImageData", "gif", " height=\"31\" width=\"39\""}, {"jnx-110-ImageData", "gif", nullptr},
      {"jnx-111-ImageData", "gif", nullptr}, {"jnx-112-ImageData", "gif", nullptr},
      {"jnx-113-ImageData", "gif", nullptr}, {"jnx-114-ImageData", "gif", nullptr},
      {"blog-031-ImageData", "png", " height=\"32\" width=\"32\""}, {"odp-004-ImageData", "png", nullptr},
  };
  if (CdCorpusItems().empty()) GTEST_SKIP() << "no corpus at " << CdCorpusDir();
  for (const Stored& s : stored) {
    const std::string html = Render(s.file, "XHTML", "DataImages=Max");
    const std::string head = std::string("<img src=\"data:image/") + s.type + ";base64,";
    const std::size_t at = html.find(head);
    ASSERT_NE(at, std::string::npos) << s.file << "\n" << html.substr(0, 400);
    const std::size_t from = at + head.size();
    const std::size_t end = html.find('"', from);
    std::string bytes;
    for (const std::vector<std::string>& files : CdCorpusItems()) {
      if (files[0].find(s.file) != std::string::npos) bytes = SegmentBytes(ReadBinaryFile(files[0]));
    }
    EXPECT_EQ(Unbase64(html.substr(from, end - from)), bytes) << s.file;
    if (s.size != nullptr) {
      EXPECT_EQ(html.compare(end + 1, std::strlen(s.size), s.size), 0) << html.substr(end, 80);
    }
  }
}

// DISK with ImageMD5AsName: each stored picture becomes one file named by
// the md5sum of its bytes, equal to its segments, that Pillow opens; the
// legacy bitmap of jnx-046 becomes a GIF pixel for pixel equal to the GIF
// jnx-109 stores for the same picture.
TEST_F(CorpusImagesTest, StoredImagesSavedToDisk) {
  if (CdCorpusItems().empty()) GTEST_SKIP() << "no corpus at " << CdCorpusDir();
  const bool pillow = HavePillow();
  if (!pillow) SkipForMissingChecker("python3 with Pillow");
  struct Stored {
    const char* file;
    const char* extension;
    const char* probe;  // what Pillow says, or null: the format alone
  } stored[] = {
      {"jnx-109-ImageData", "gif", "GIF 39 31\n"}, {"jnx-110-ImageData", "gif", nullptr},
      {"jnx-111-ImageData", "gif", nullptr},       {"jnx-112-ImageData", "gif", nullptr},
      {"jnx-113-ImageData", "gif", nullptr},       {"jnx-114-ImageData", "gif", nullptr},
      {"blog-031-ImageData", "png", "PNG 32 32\n"}, {"odp-004-ImageData", "png", nullptr},
  };
  std::string gif109;
  for (const Stored& s : stored) {
    TempDir images;
    const std::string html =
        Render(s.file, "XHTML", "ImageHandling=DISK ImageMD5AsName=Yes ImageDirectory=" + images.path());
    std::string bytes;
    for (const std::vector<std::string>& files : CdCorpusItems()) {
      if (files[0].find(s.file) != std::string::npos) bytes = SegmentBytes(ReadBinaryFile(files[0]));
    }
    const std::vector<std::string> files = FilesIn(images.path());
    ASSERT_EQ(files.size(), 1u) << s.file << "\n" << html;
    const std::string path = images.File(files[0]);
    const ProgramResult sum = RunProgram({"md5sum", path}, DataDir());
    EXPECT_EQ(files[0], sum.out.substr(0, 32) + "." + s.extension) << s.file;
    EXPECT_EQ(ReadBinaryFile(path), bytes) << s.file;
    EXPECT_NE(html.find("<img src=\"" + files[0] + "\""), std::string::npos) << s.file << "\n" << html;
    if (pillow) {
      const std::string said = PillowProbe({"size", path}, DataDir());
      const std::string format = s.extension == std::string("gif") ? "GIF " : "PNG ";
      EXPECT_EQ(said.rfind(format, 0), 0u) << s.file << ": " << said;
      if (s.probe != nullptr) {
        EXPECT_EQ(said, s.probe) << s.file;
      }
    }
    if (gif109.empty()) {
      gif109 = DataFile("jnx-109.gif");
      WriteTextFile(gif109, bytes);
    }
  }
  TempDir images;
  const std::string html = Render("jnx-046-BackgroundR5", "HTML", "ImageHandling=DISK ImageDirectory=" + images.path());
  const std::vector<std::string> bitmaps = FilesIn(images.path());
  ASSERT_EQ(bitmaps.size(), 1u) << html;
  EXPECT_EQ(bitmaps[0].rfind("Body_", 0), 0u) << bitmaps[0];
  EXPECT_NE(html.find("<img src=\"" + bitmaps[0] + "\""), std::string::npos) << html;
  if (pillow) {
    EXPECT_EQ(PillowProbe({"same", images.File(bitmaps[0]), gif109}, DataDir()), "GIF 39 31\nsame\n");
  }
}

// Every Body item with pictures or maps (pass-through HTML aside): the
// XHTML page validates with no message about img, map or area, and the
// HTML page passes the HTML checker but for the presentational img
// attributes StandardFontTags and stored borders and alignment ask for.
std::vector<std::string> PictureItems() {
  std::vector<std::string> names;
  for (const std::vector<std::string>& files : CdCorpusItems()) {
    if (files[0].find("-Body-") == std::string::npos && files[0].find("-$Body-") == std::string::npos) continue;
    bool picture = false, passThrough = false;
    for (const std::string& f : files) {
      const std::string bytes = ReadBinaryFile(f);
      const std::string dump = DumpStream(bytes);
      picture = picture || dump.find("0x0099 ") != std::string::npos || dump.find("0xFFF4 ") != std::string::npos;
      passThrough = passThrough || bytes.find("[<") != std::string::npos || dump.find("0xFFCC ") != std::string::npos;
    }
    if (picture && !passThrough) names.push_back(files[0].substr(files[0].rfind('/') + 1));
  }
  return names;
}

bool MentionsPictures(const std::string& line) {
  for (const char* element : {"element img", "element map", "element area"}) {
    if (line.find(element) != std::string::npos) return true;
  }
  return false;
}

TEST_F(CorpusImagesTest, XhtmlValidatesAndHtmlPassesTheChecker) {
  const std::vector<std::string> items = PictureItems();
  if (items.empty()) GTEST_SKIP() << "no corpus at " << CdCorpusDir();
  if (RunProgram({"xmllint", "--version"}, DataDir()).status != 0) GTEST_SKIP() << "xmllint is not installed";
  EXPECT_GE(items.size(), 6u);
  std::vector<std::string> pages;
  for (const std::string& item : items) {
    for (const char* options : {"", "StandardFontTags=Yes"}) {
      const std::string page = XhtmlPage(Render(item, "XHTML", options));
      const std::string path = DataDir() + "/page.xhtml";
      std::ofstream(path, std::ios::binary) << page;
      ProgramResult r = RunProgram({"xmllint", "--noout", "--nonet", "--loaddtd", "--valid", path}, DataDir());
      std::stringstream errors(ValidityErrors(r.err));
      for (std::string line; std::getline(errors, line);) {
        EXPECT_FALSE(MentionsPictures(line)) << item << " " << options << ": " << line;
      }
      pages.push_back(HtmlPage(Render(item, "HTML", options)));
    }
  }
  const char* given = std::getenv("VNU_JAR");
  const std::string jar = given != nullptr ? given : "/usr/local/lib/nn-vnu/node_modules/vnu-jar/build/dist/vnu.jar";
  if (!std::ifstream(jar).good() || RunProgram({"java", "-version"}, DataDir()).status != 0) {
    GTEST_SKIP() << "the HTML checker (vnu) or java is not installed";
  }
  std::vector<std::string> argv = {"java", "-jar", jar, "--errors-only", "--format", "json"};
  for (std::size_t k = 0; k < pages.size(); ++k) {
    const std::string path = DataDir() + "/page" + std::to_string(k) + ".html";
    std::ofstream(path, std::ios::binary) << pages[k];
    argv.push_back(path);
  }
  ProgramResult r = RunProgram(argv, DataDir());
  const nlohmann::json report = nlohmann::json::parse(r.err.empty() ? r.out : r.err, nullptr, false);
  ASSERT_FALSE(report.is_discarded()) << r.out << r.err;
  // The img attributes of HTML 4.01 that legacy output writes, and the alt
  // HTML 4.01 and XHTML 1.0 require on every area, also without an href.
  static const char* const kObsolete[] = {
      "Element \xE2\x80\x9C" "area\xE2\x80\x9D is missing required attribute \xE2\x80\x9Chref\xE2\x80\x9D",
      "The \xE2\x80\x9C" "border\xE2\x80\x9D attribute on the \xE2\x80\x9Cimg\xE2\x80\x9D element is obsolete",
      "The \xE2\x80\x9Chspace\xE2\x80\x9D attribute on the \xE2\x80\x9Cimg\xE2\x80\x9D element is obsolete",
      "The \xE2\x80\x9Cvspace\xE2\x80\x9D attribute on the \xE2\x80\x9Cimg\xE2\x80\x9D element is obsolete",
      "The \xE2\x80\x9C" "align\xE2\x80\x9D attribute on the \xE2\x80\x9Cimg\xE2\x80\x9D element is obsolete",
  };
  for (const nlohmann::json& m : report.value("messages", nlohmann::json::array())) {
    const std::string message = m.value("message", "");
    if (message.find("\xE2\x80\x9Cimg\xE2\x80\x9D") == std::string::npos &&
        message.find("\xE2\x80\x9C" "area\xE2\x80\x9D") == std::string::npos &&
        message.find("\xE2\x80\x9Cmap\xE2\x80\x9D") == std::string::npos) {
      continue;  // the other writers' messages are their tests' business
    }
    bool allowed = false;
    for (const char* a : kObsolete) allowed = allowed || message.find(a) != std::string::npos;
    EXPECT_TRUE(allowed) << m.value("url", "") << ": " << message;
  }
}

} // namespace
} // namespace nntest
