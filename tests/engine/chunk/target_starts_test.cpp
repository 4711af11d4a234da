// Target starts: stepping through a chunk's graphics with the starts kept
// sees at every graphic what stepping without them sees (the first target
// counter, GraphicFormat, GraphicOffset, the image AddImageToZip writes,
// the status word and the item's current text record afterwards), for
// graphics nested in hotspots, sections and tables, wrapped in BEGIN
// records, without images, at the item's end, and in the corpus items;
// the walks do go on from the starts; a rewriting walk drops them.
#include "engine/chunk/removal_fixture.h"

#include "chunk/chunk_state.h"
#include "chunk/target_starts.h"
#include "support/zip_probe.h"
#include "zipstorage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace nntest {
namespace {

constexpr DWORD kPlain = 0x0A000001;

std::string Gif(int seed) {
  std::string s = "GIF89a";
  for (int i = 0; i < 40; ++i) s += static_cast<char>(seed * 31 + i);
  return s;
}

std::string Jpeg(int seed) {
  std::string s = "\xFF\xD8\xFF\xE0";
  for (int i = 0; i < 40; ++i) s += static_cast<char>(seed * 17 + i);
  return s + "\xFF\xD9";
}

struct GraphicStep {
  DWORD first = 0;
  STATUS status = NOERROR;
  std::string format, offset;
  std::string text;  // the item's current text record after the step's walks

  bool operator==(const GraphicStep& o) const {
    return first == o.first && status == o.status && format == o.format && offset == o.offset && text == o.text;
  }
};

std::ostream& operator<<(std::ostream& out, const GraphicStep& s) {
  return out << "{first " << s.first << ", status " << s.status << ", " << s.format << ", " << s.offset << "}";
}

struct Stepped {
  std::vector<GraphicStep> steps;
  std::vector<std::pair<std::string, std::string>> images;  // names and bytes written
  DWORD resumed = 0;                                        // walks that went on from a start
};

class TargetStartsTest : public RewritingPassTest {
 protected:
  // Steps through "Graphic 1" as the ePub export does; between runs after
  // each graphic's walks (with its index).
  Stepped Step(bool keep, const std::function<void(NurvoRTChunk*, int)>& between = {}) {
    Stepped out;
    std::unique_ptr<NurvoRTChunk> chunk(Item()->DefineChunk("Graphic 1"));
    if (keep) {
      EXPECT_EQ(chunk->KeepTargetStarts(), 1);
    }
    zipstorage zip(Session());
    EXPECT_EQ(zip.Create(0, nullptr), 0);
    int k = 1;
    for (int more = chunk->Exists(); more != 0 && k < 200; more = chunk->GetNextTarget(1), ++k) {
      GraphicStep s;
      s.first = Session()->Globals->Pass.FirstTarget;
      char buffer[1025] = {};
      chunk->GetPropertyText("GraphicFormat", buffer, 1024);
      s.format = buffer;
      chunk->GetPropertyText("GraphicOffset", buffer, 1024);
      s.offset = buffer;
      const std::string name = "images/p" + std::to_string(k) + ".gif";
      s.status = chunk->AddImageToZip(&zip, name.c_str());
      const CDTEXT& text = Item()->State->CurrentText;
      s.text.assign(reinterpret_cast<const char*>(&text), sizeof text);
      out.steps.push_back(s);
      if (between) between(chunk.get(), k);
    }
    if (chunk->State->Starts != nullptr) out.resumed = chunk->State->Starts->Resumed;
    EXPECT_EQ(zip.Close(), 0);
    if (zip.Entries() == nullptr) return out;
    const std::string path = DataFile(keep ? "kept.zip" : "plain.zip");
    EXPECT_EQ(zip.WriteToFile(path.c_str()), 0);
    const ZipProbeResult r = ProbeZip(path, DataDir());
    EXPECT_TRUE(r.ok) << r.error;
    for (const ZipProbeEntry& e : r.entries) out.images.emplace_back(e.name, e.bytes);
    return out;
  }

  // The same at every graphic with the starts kept as without; the walks
  // went on from them. The number of graphics.
  std::size_t ExpectSameSteps() {
    const Stepped plain = Step(false);
    const Stepped kept = Step(true);
    EXPECT_EQ(kept.steps, plain.steps);
    EXPECT_EQ(kept.images, plain.images);
    // Each graphic's navigation, two property walks and its image walk.
    EXPECT_EQ(kept.resumed, 4 * plain.steps.size());
    return plain.steps.size();
  }
};

CdBuilder& Start(CdBuilder& b) { return b.PabDef(1).PabRef(1).Text(kPlain, "start"); }

struct NestingCase {
  const char* name;
  std::function<void(CdBuilder&)> build;
  std::size_t graphics;
};

TEST_F(TargetStartsTest, GraphicsNestedAnywhereAreSteppedAsWithoutStarts) {
  using namespace std::string_literals;
  const std::string resource = "shared.gif";
  const NestingCase cases[] = {
      {"top level, GIF and JPEG, one after another",
       [](CdBuilder& b) {
         b.Graphic(10, 10).Image(1, 10, 10, Gif(1)).Text(kPlain, "between");
         b.Graphic(20, 20).Image(2, 20, 20, Jpeg(2));
         b.Graphic(30, 30).Image(1, 30, 30, Gif(3), 16).Paragraph().PabRef(1).Text(kPlain, "after");
       },
       3},
      {"in hotspots",
       [](CdBuilder& b) {
         b.HotspotBegin(1, 0, "http://example.com/\0"s).Graphic(10, 10).Image(1, 10, 10, Gif(4)).HotspotEnd();
         b.Text(kPlain, "x");
         b.HotspotBegin(4, 0, "a.txt\0a.txt\0"s, 0xFFAD).Graphic(10, 10).Image(1, 10, 10, Gif(5)).Text(kPlain, "a");
         b.HotspotEnd(0x00AE);
         b.Begin(0xFFA9).HotspotBegin(1, 0, "http://x/\0"s).Graphic(12, 12).Image(1, 12, 12, Gif(6));
         b.HotspotEnd().End(0x00AA).Graphic(14, 14).Image(2, 14, 14, Jpeg(7));
       },
       4},
      {"in a section",
       [](CdBuilder& b) {
         b.HotspotBegin(13, 0, "", 0xFFAD).Text(kPlain, "title").Paragraph().PabRef(1);
         b.Graphic(10, 10).Image(1, 10, 10, Gif(8)).Text(kPlain, "in");
         b.Graphic(11, 11).Image(2, 11, 11, Jpeg(9)).HotspotEnd(0x00AE).Graphic(12, 12).Image(1, 12, 12, Gif(10));
       },
       3},
      {"in tables, a cell of graphics only",
       [](CdBuilder& b) {
         b.Paragraph().PabRef(1).TableBegin().TableCell(0, 0).PabRef(1).Graphic(10, 10).Image(1, 10, 10, Gif(11));
         b.TableCell(0, 1).PabRef(1).Text(kPlain, "cell").Graphic(10, 10).Image(2, 10, 10, Jpeg(12));
         b.Graphic(11, 11).Image(1, 11, 11, Gif(13));
         b.TableCell(1, 0).PabRef(1).Graphic(12, 12).Image(1, 12, 12, Gif(14)).TableEnd();
         b.Paragraph().PabRef(1).Graphic(13, 13).Image(1, 13, 13, Gif(15));
       },
       5},
      {"wrapped in BEGIN records, without images, and a shared resource",
       [&resource](CdBuilder& b) {
         b.Begin(0x0099).Graphic(10, 10).Image(1, 10, 10, Gif(16)).End(0x0099).Text(kPlain, "x");
         b.Graphic(10, 10).Text(kPlain, "no image");
         b.Graphic(10, 10).ImageHeader(1, 10, 10, 0, 0);
         b.Add(0xFFF6, {{"Kind", 3}, {"Class", 19}, {"DataLength", resource.size()}}, std::string(8, '\0') + resource);
         b.ImageSegment("GIF89a").Text(kPlain, "y");
         b.Graphic(10, 10).Graphic(10, 10).Image(1, 10, 10, Gif(17));
       },
       5},
      {"the last record a graphic's",
       [](CdBuilder& b) { b.Graphic(10, 10).Image(1, 10, 10, Gif(18)).Text(kPlain, "x").Graphic(9, 9).Image(1, 9, 9, Gif(19)); },
       2},
      {"no graphic", [](CdBuilder& b) { b.Text(kPlain, "only text"); }, 0},
  };
  for (const NestingCase& c : cases) {
    SCOPED_TRACE(c.name);
    CdBuilder b;
    Start(b);
    c.build(b);
    Store(b);
    EXPECT_EQ(ExpectSameSteps(), c.graphics);
  }
}

// Every corpus item: its graphics (bitmaps, images, resources, graphics in
// tables and hotspots of real forms and documents) the same with the starts.
TEST_F(TargetStartsTest, CorpusItemsAreSteppedAsWithoutStarts) {
  const std::vector<std::vector<std::string>> items = CdCorpusItems();
  if (items.empty()) GTEST_SKIP() << "corpus folder absent: " << CdCorpusDir();
  std::size_t graphics = 0;
  for (const std::vector<std::string>& item : items) {
    if (item[0].find("-Body-") == std::string::npos) continue;
    SCOPED_TRACE(item[0]);
    StoreFiles(item);
    graphics += ExpectSameSteps();
  }
  EXPECT_GT(graphics, 10u);
}

// A rewriting walk of the chunk between two graphics drops the starts (the
// records they point into are replaced): the rest is walked from the first
// record, and sees what stepping without starts sees.
TEST_F(TargetStartsTest, ARewriteBetweenGraphicsDropsTheStarts) {
  CdBuilder b;
  Start(b);
  for (int i = 0; i < 4; ++i) b.Graphic(10, 10).Image(1, 10, 10, Gif(20 + i)).Text(kPlain, "t");
  Store(b);
  const auto widen = [](NurvoRTChunk* chunk, int k) {
    if (k == 2) {
      EXPECT_EQ(chunk->SetPropertyText("GraphicStorage", "storage", 0), 1);
      EXPECT_EQ(chunk->State->Starts, nullptr);
    }
  };
  const Stepped plain = Step(false, widen);
  Store(b);
  const Stepped kept = Step(true, widen);
  ASSERT_EQ(plain.steps.size(), 4u);
  EXPECT_EQ(kept.steps, plain.steps);
  EXPECT_EQ(kept.images, plain.images);
}

}  // namespace
}  // namespace nntest
