// The hotspot nesting level the writer keeps in the context: raised at each
// begin, never past 49, lowered at each end, never below 0; a CDHOTSPOTBEGIN
// right after a version-4 begin counts once.
#include "engine/writer/writer_fixture.h"

#include "writer/hotspot_writer.h"
#include "writer/record_renderer.h"

namespace nntest {
namespace {

class HotspotLevelTest : public WriterTest {
 protected:
  RecordNode* Begin(WORD signature, WORD type = 7) {
    std::vector<BYTE> b = HostRecord(signature, 16);
    Put16(&b, 4, type);
    return AddRecord(b);
  }
  RecordNode* Text(const char* text) {
    std::vector<BYTE> b = HostRecord(0xFF85, 8 + std::strlen(text));
    Put32(&b, 4, 0x0A000001);
    std::memcpy(b.data() + 8, text, std::strlen(text));
    return AddRecord(b);
  }
  WORD Level() { return Context()->Writer.Frame.SectionLevel; }
  STATUS Walk(RecordNode* first) {
    Context()->Writer.CurrentRecord = first;
    return ProcessXMLHotspot(Context(), 0, 1);
  }
};

TEST_F(HotspotLevelTest, BeginsRaiseTheLevelToAtMost49) {
  struct Row {
    int begins;
    bool textBetween;  // nested calls instead of one walk
    WORD level;
  } rows[] = {{1, false, 0}, {50, false, 49}, {300, false, 49}, {50, true, 49}, {300, true, 49}};
  for (const Row& r : rows) {
    ResetRecords();
    Context()->Writer.Frame.SectionLevel = 0;
    // The first begin of a list raises nothing: no record stands before it.
    RecordNode* first = Begin(0xFFA9);
    for (int i = 1; i < r.begins; ++i) {
      if (r.textBetween) Text("x");
      Begin(0xFFA9);
    }
    Text("deep");
    EXPECT_EQ(Walk(first), NOERROR) << r.begins;
    EXPECT_EQ(Level(), r.level) << r.begins << (r.textBetween ? " with text" : "");
    EXPECT_NE(Output().find("deep"), std::string::npos) << r.begins;
  }
}

TEST_F(HotspotLevelTest, PairedBeginsCountOnceAndEndsLowerToZero) {
  Text("a");
  RecordNode* v4 = Begin(0xFFAD, 7);
  Begin(0xFFA9, 7);
  Text("in");
  AddRecord(HostRecord(0x00AA, 2));
  AddRecord(HostRecord(0x00AE, 2));
  EXPECT_EQ(Walk(v4), NOERROR);
  EXPECT_EQ(Level(), 0);
  Context()->Writer.Frame.SectionLevel = 0;
  ResetRecords();
  RecordNode* end = AddRecord(HostRecord(0x00AA, 2));
  EXPECT_EQ(Walk(end), NOERROR);
  EXPECT_EQ(Level(), 0);
}

} // namespace
} // namespace nntest
