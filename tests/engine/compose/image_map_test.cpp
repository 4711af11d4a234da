// Image-map areas: opening and joining maps, coordinates of each shape and
// from keys, the identity, action and target records, and areas equal to
// stored ones.
#include "compose/compose_inputs.h"
#include "compose/image_map.h"

#include "support/cd_corpus.h"
#include "writer_fixture.h"

#include "nnotes/status.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace nntest {
namespace {

// Checks how shape text becomes coordinate bytes, then how whole areas are appended to the output
// as records. The map tests first write a record that ends a picture, because ComposeImageMap
// refuses to work without a source record; which record in.SourceRecord points at then decides
// whether a map is opened, joined or written again. Output piles up over a test, so signatures are
// compared across its calls and nodes are picked by index. At32 copies its bytes because polygon
// points start two bytes in and may be unaligned.
DWORD At32(const BYTE* p) {
  DWORD v;
  std::memcpy(&v, p, 4);
  return v;
}

// A wrong size gives an empty vector, so the comparison fails instead of reading past the end. The
// order is left, top, right, bottom.
std::vector<DWORD> Rect(const std::vector<BYTE>& c) {
  if (c.size() != 16) return {};
  return {At32(c.data()), At32(c.data() + 4), At32(c.data() + 8), At32(c.data() + 12)};
}

TEST(AreaCoordinates, ShapesAndKeys) {
  EXPECT_EQ(Rect(ParseAreaCoordinates("rect", "10,20,110,70")), (std::vector<DWORD>{10, 20, 110, 70}));
  // A circle is stored as its bounding box: centre 50 less and plus radius 10 gives 40 and 60.
  EXPECT_EQ(Rect(ParseAreaCoordinates("circle", "50,50,10")), (std::vector<DWORD>{40, 40, 60, 60}));
  EXPECT_EQ(Rect(ParseAreaCoordinates("CIRCLE", "494,188,59")), (std::vector<DWORD>{435, 129, 553, 247}));
  // Values are held to the range 0 to 65535.
  EXPECT_EQ(Rect(ParseAreaCoordinates("rect", "-5,3,70000,9")), (std::vector<DWORD>{0, 3, 65535, 9}));
  // Fewer than four numbers drop the whole list in favour of the default 20 by 20 box.
  EXPECT_EQ(Rect(ParseAreaCoordinates("rect", "1,2,3")), (std::vector<DWORD>{0, 0, 20, 20}));
  EXPECT_EQ(Rect(ParseAreaCoordinates("rect left=30", nullptr)), (std::vector<DWORD>{30, 0, 50, 20}));
  // A height of 0 counts as not given, so the default 20 applies and the bottom is 5 + 20 = 25.
  EXPECT_EQ(Rect(ParseAreaCoordinates("rect top=5 height=0", nullptr)), (std::vector<DWORD>{0, 5, 20, 25}));
  EXPECT_EQ(Rect(ParseAreaCoordinates("rect right=5 bottom=50 width=x", nullptr)), (std::vector<DWORD>{0, 0, 20, 50}));

  std::vector<BYTE> poly = ParseAreaCoordinates("poly", "0,0,10,0,10,10,0,0");
  // A point count word and 8 bytes for each point. The fourth point repeats the first and is
  // dropped, which leaves 3 points and 24 bytes.
  ASSERT_EQ(poly.size(), 2u + 24);
  EXPECT_EQ(poly[0], 3);
  EXPECT_EQ(At32(poly.data() + 2 + 8 + 0), 10u);
  EXPECT_TRUE(ParseAreaCoordinates("poly", "12").empty());
  EXPECT_EQ(ParseAreaCoordinates("poly", "1,2,3,4,5").size(), 2u + 16);  // the unpaired 5 is left out
  std::string many;
  // A list of 150 points is cut to 100, whereas NumPoints=101 further down is refused outright.
  for (int i = 0; i < 150; ++i) many += std::to_string(i) + ",2,";
  EXPECT_EQ(ParseAreaCoordinates("poly", many.c_str()).size(), 2u + 8 * 100);

  poly = ParseAreaCoordinates("poly NumPoints=2 x1=5 y1=6 y2=8", nullptr);
  ASSERT_EQ(poly.size(), 2u + 16);
  // With the count in front, x1 is at 2, y1 at 6, x2 at 10 and y2 at 14. The x2 that was not given
  // reads as 0.
  EXPECT_EQ(At32(poly.data() + 2), 5u);
  EXPECT_EQ(At32(poly.data() + 10), 0u);
  EXPECT_EQ(At32(poly.data() + 14), 8u);
  EXPECT_TRUE(ParseAreaCoordinates("poly NumPoints=101", nullptr).empty());
  EXPECT_TRUE(ParseAreaCoordinates("poly NumPoints=0", nullptr).empty());
}

class ImageMapTest : public WriterTest {
 protected:
  // A picture's records to stand on, written first.
  const RecordNode* Picture() {
    // The word at 4 names what this END closes: 0x99 here, whereas the END of a map holds 0xFFF4
    // there.
    const BYTE end[6] = {0xDE, 6, 1, 0, 0x99, 0};
    WriteCDRecord(end, 0xDE, sizeof end, Writer());
    return OutNodes().back();
  }
};

TEST_F(ImageMapTest, AMapOfFourAreas) {
  ComposeInputs in;
  // Without a source record the call is refused and nothing is written.
  EXPECT_EQ(ComposeImageMap("rect", "1,1,2,2", nullptr, nullptr, nullptr, true, true, nullptr, in, Writer()),
            nnstatus::kMissingArgument);
  EXPECT_EQ(Signatures(), "");
  in.SourceRecord = Picture();
  const RecordNode* rewritten = nullptr;
  in.Rewritten = &rewritten;
  ASSERT_EQ(ComposeImageMap("rect", "10,20,110,70", "http://x.example/", nullptr, "_top", true, true,
                            "HotspotHTMLID=NormalRect TabIndex=3", in, Writer()),
            NOERROR);
  EXPECT_EQ(Signatures(), "DE DD FFF4 DD FFF5 FF7A FFF6 FFF2 DE DE");
  const std::vector<RecordNode*> nodes = OutNodes();
  const RecordNode* map = nodes[2];
  EXPECT_EQ(map->Length, 36u);
  // The counts start at 1, so one rectangle makes the word at 12 read 2 while the other three stay
  // at 1.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Word(map->Data + 10 + 2 * i), i == 1 ? 2 : 1) << i;
  const RecordNode* area = nodes[4];
  // 32 fixed bytes and four coordinates of 4 bytes.
  EXPECT_EQ(area->Length, 48u);
  EXPECT_EQ(Word(area->Data + 8), 1);
  EXPECT_EQ(Word(area->Data + 10), 3);
  EXPECT_EQ(At32(area->Data + 32), 10u);
  EXPECT_EQ(Word(nodes[7]->Data + 4), 4);  // target length

  // The next areas stand on the map's END and join it: no map record, no
  // second map END (the caller's records carry it).
  const RecordNode* mapEnd = OutNodes().back();
  EXPECT_EQ(Word(mapEnd->Data + 4), 0xFFF4);
  in.SourceRecord = mapEnd;
  ASSERT_EQ(ComposeImageMap("circle", "50,50,10", nullptr, "c1", nullptr, true, true, nullptr, in, Writer()),
            NOERROR);
  // An empty URL still writes the action record 0xFFF6, while the null one given for the circle
  // writes none.
  ASSERT_EQ(ComposeImageMap("poly", "0,0,10,0,10,10,0,0", "", nullptr, nullptr, true, true, nullptr, in, Writer()),
            NOERROR);
  ASSERT_EQ(ComposeImageMap("default", nullptr, nullptr, nullptr, nullptr, true, true, nullptr, in, Writer()),
            NOERROR);
  EXPECT_EQ(Signatures(),
            "DE DD FFF4 DD FFF5 FF7A FFF6 FFF2 DE DE DD FFF5 FF7A DE DD FFF5 FFF6 DE DD FFF5 DE");
  const std::vector<RecordNode*> all = OutNodes();
  EXPECT_EQ(Word(all[11]->Data + 8), 2);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(all[12]->Data) + 26, 2), "c1");
  // 32 fixed bytes, the 2-byte point count and 3 points of 8 bytes; the closing point is dropped
  // here too.
  EXPECT_EQ(all[15]->Length, 58u);
  EXPECT_EQ(Word(all[15]->Data + 32), 3);
  EXPECT_EQ(Word(all[19]->Data + 8), 4);
  // A default area has no coordinates, so the fixed part is all there is.
  EXPECT_EQ(all[19]->Length, 32u);
  // Joining at the map's END repeats no earlier records, so the pointer is left null.
  EXPECT_EQ(rewritten, nullptr);
}

TEST_F(ImageMapTest, JoiningAMapThatFollowsWritesItAgainWithOneMoreArea) {
  ComposeInputs in;
  in.SourceRecord = Picture();
  ASSERT_EQ(ComposeImageMap("rect", "1,1,5,5", nullptr, nullptr, nullptr, true, true, nullptr, in, Writer()),
            NOERROR);
  // Standing on the picture again, whose next record begins the map.
  const RecordNode* rewritten = nullptr;
  in.Rewritten = &rewritten;
  // ActionData points into this string, so it must outlive the call. The length is 7, without the
  // NUL.
  std::string action = "formula";
  in.ImageHotspotLanguage = 1;
  in.ActionData = reinterpret_cast<const BYTE*>(action.data());
  in.ActionLength = static_cast<WORD>(action.size());
  ASSERT_EQ(ComposeImageMap("circle", "5,5,2", nullptr, nullptr, nullptr, true, true, "CommonJavaScript=yes", in,
                            Writer()),
            NOERROR);
  // The first seven records are the originals, which stay in the output. After them come the map
  // and its first area again, then the new circle, and the map's own END is not repeated.
  EXPECT_EQ(Signatures(), "DE DD FFF4 DD FFF5 DE DE DD FFF4 DD FFF5 DE DD FFF5 FFF9 FF66 DE");
  ASSERT_NE(rewritten, nullptr);
  EXPECT_EQ(rewritten->Signature, 0xDE);  // the first area's END
  const std::vector<RecordNode*> nodes = OutNodes();
  EXPECT_EQ(Word(nodes[8]->Data + 12), 2);  // rectangles: 2
  EXPECT_EQ(Word(nodes[8]->Data + 14), 2);  // circles: 1 + 1
  EXPECT_EQ(nodes[14]->Length, 32u + 8);  // odd records are written padded
  EXPECT_EQ(Word(nodes[14]->Data + 2), 32 + 7);
  EXPECT_EQ(Word(nodes[14]->Data + 10), 1);
  EXPECT_EQ(nodes[15]->Signature, 0xFF66);
}

// Areas equal, field for field in host form, those stored in jnx-118.
TEST_F(ImageMapTest, AreasEqualStoredOnes) {
  const std::string bytes = ReadBinaryFile(CdCorpusDir() + "/jnx-118-Body-1.cd");
  // The stored areas come from an outside corpus file, so the test is skipped where that file is
  // absent.
  if (bytes.empty()) GTEST_SKIP() << "no corpus at " << CdCorpusDir();
  StoreItem("Stored", {std::string("\x01\x00", 2) + bytes});
  ItemRecords* list = Load("Stored");
  ASSERT_NE(list, nullptr);
  std::vector<const RecordNode*> stored;
  for (RecordNode* n = NextRecord(list, nullptr); n != nullptr; n = NextRecord(list, n))
    if (n->Signature == 0xFFF5) stored.push_back(n);
  ASSERT_GE(stored.size(), 9u);
  ComposeInputs in;
  in.SourceRecord = Picture();
  const struct {
    const char* shape;
    const char* coords;
    const RecordNode* expected;
  } cases[] = {
      {"rect", "302,45,377,150", stored[0]},
      {"poly", "662,457,698,442,777,439,761,475,706,476,664,471", stored[5]},
      {"circle", "494,188,59", stored[7]},
  };
  for (const auto& c : cases) {
    // The first pass stands on the picture's END and opens a map, the second on that map's END,
    // and the third on the END of the area just joined.
    in.SourceRecord = OutNodes().back();
    ASSERT_EQ(ComposeImageMap(c.shape, c.coords, nullptr, nullptr, nullptr, true, true, nullptr, in, Writer()),
              NOERROR);
    const RecordNode* area = nullptr;
    // Keeps the last area found, which is the one this pass wrote.
    for (RecordNode* n : OutNodes())
      if (n->Signature == 0xFFF5) area = n;
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->Length, c.expected->Length) << c.shape;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(area->Data), area->Length),
              std::string(reinterpret_cast<const char*>(c.expected->Data), c.expected->Length))
        << c.shape;
  }
}

} // namespace
} // namespace nntest
