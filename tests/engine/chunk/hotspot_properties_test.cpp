// The property steps of hotspots, buttons, section bars, targets, file
// names and URL links, run through the chunk's property methods over items
// built with the CD kit, and read back from what the note then holds.
#include "engine/chunk/removal_fixture.h"

#include "NurvoRTChunk.h"
#include "support/cd_builder.h"

#include <cstring>
#include <string>
#include <vector>

namespace nntest {
namespace {

constexpr DWORD kPlain = 0x0A000001;

// Get and Set define a new chunk at each call, so a Get after a Set reads what was saved and not
// what an earlier chunk still holds.
class HotspotPropertyTest : public RewritingPassTest {
 protected:
  std::string Get(const char* definition, const char* property) {
    std::unique_ptr<NurvoRTChunk> chunk(Item()->DefineChunk(definition));
    if (!chunk) return "(no chunk)";
    // One byte is kept back for the closing zero.
    char buffer[256];
    chunk->GetPropertyText(property, buffer, 255);
    return buffer;
  }
  int Set(const char* definition, const char* property, const char* value) {
    std::unique_ptr<NurvoRTChunk> chunk(Item()->DefineChunk(definition));
    // Minus one tells a definition that matched nothing from the method's own results, 1 for a
    // change made and 0 for none.
    if (!chunk) return -1;
    return chunk->SetPropertyText(property, value, 0);
  }
  // The first stored record of signature s.
  RecordNode* First(WORD s) {
    // Gives null when there is no such record, so the tests assert on it before reading. Call it
    // again after a change, since a node fetched before shows the old record.
    for (RecordNode* n : StoredNodes())
      if (n->Signature == s) return n;
    return nullptr;
  }
};

// The body of a section bar: flags, font, a colour word only if flag 0x04000000 is set, then the
// title. After the four bytes of signature and length the title starts at 12, or at 14 with the
// colour word.
std::string Bar(const std::string& title, bool colour = false) {
  LeBytes b;
  b.D(colour ? 0x04000000 : 0).D(kPlain);
  if (colour) b.W(5);
  return b.Str(title).str();
}

TEST_F(HotspotPropertyTest, SectionTitles) {
  CdBuilder b;
  // Length 4 takes in the closing zero of "Old", while "Tinted" below is stored without one. Both
  // forms have to be read and replaced.
  b.PabDef(1).PabRef(1).HotspotBegin(13, 0, "", 0xFFAD).Opaque(0xFFAC, Bar(std::string("Old", 4)));
  b.Text(kPlain, "inside").HotspotEnd(0x00AE);
  b.HotspotBegin(13, 0, "", 0xFFAD).Opaque(0xFFAC, Bar(std::string("Tinted", 6), true)).HotspotEnd(0x00AE);
  Store(b);
  EXPECT_EQ(Get("Everything", "SectionTitle"), "Old");
  EXPECT_EQ(Set("Everything", "SectionTitle", "Hello"), 1);
  RecordNode* bar = First(0xFFAC);
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->Length, 18u);  // 12 + 5 + 1
  EXPECT_EQ(Get("Everything", "SectionTitle"), "Hello");
  // Every bar is retitled; the coloured one keeps its colour word.
  int bars = 0;
  for (RecordNode* n : StoredNodes()) {
    if (n->Signature != 0xFFAC) continue;
    ++bars;
    // The flags are at 4 to 7, low byte first, so 0x04000000 shows up as 0x04 in byte 7.
    const bool coloured = (n->Data[7] & 0x04) != 0;
    const DWORD fixed = coloured ? 14 : 12;
    // Looking for the title at the wrong offset would mean that the colour word was lost or added.
    EXPECT_STREQ(reinterpret_cast<const char*>(n->Data) + fixed, "Hello");
    if (coloured) {
      EXPECT_EQ(n->Data[12], 5);
    }
  }
  EXPECT_EQ(bars, 2);
}

TEST_F(HotspotPropertyTest, ButtonsBordersAndTargets) {
  CdBuilder b;
  b.PabDef(1).PabRef(1).HotspotBegin(3, 0x08 | 0x200, "");
  // The label's 13 characters and a closing zero make 14 bytes.
  b.Add(0xFFAB, {{"Width", 2880}, {"Lines", 1}, {"Font", kPlain}}, std::string("I am a button", 14));
  b.HotspotEnd();
  b.Opaque(0xFFF2, LeBytes().W(6).W(0).D(0).Str("_blank").str());
  Store(b);
  EXPECT_EQ(Get("Everything", "ButtonText"), "I am a button");
  EXPECT_EQ(Set("Everything", "ButtonText", "ok"), 1);
  RecordNode* button = First(0xFFAB);
  ASSERT_NE(button, nullptr);
  // The label starts at 16, and "ok" is stored without a closing zero: 16 + 2 = 18.
  EXPECT_EQ(button->Length, 18u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(button->Data) + 16, 2), "ok");
  DWORD font = 0;
  // Copied bytewise, as a record's data need not be aligned for a direct read.
  std::memcpy(&font, button->Data + 12, 4);
  EXPECT_EQ(font, kPlain);  // width, lines and font kept

  EXPECT_EQ(Get("Everything", "HotspotBorder"), "FALSE");
  std::unique_ptr<NurvoRTChunk> chunk(Item()->DefineChunk("Everything"));
  // The flags start as 0x208. Bit 0x08 means no border, which is why the property reads FALSE
  // before; the operation clears that bit and leaves 0x200.
  chunk->AlterRichText(19, 0, 1, 0, 0, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(chunk->StatusWord, NOERROR);
  EXPECT_EQ(Get("Everything", "HotspotBorder"), "TRUE");
  RecordNode* hotspot = First(0xFFA9);
  ASSERT_NE(hotspot, nullptr);
  DWORD flags = 0;
  std::memcpy(&flags, hotspot->Data + 8, 4);
  EXPECT_EQ(flags, 0x200u);  // other flags kept

  EXPECT_EQ(Get("Everything", "TargetFrame"), "_blank");
}

TEST_F(HotspotPropertyTest, FileNamesAndUrls) {
  CdBuilder b;
  // The data holds two names with a zero after each: 5 bytes for the first and 11 for the second,
  // 16 in all. The explicit length keeps the string from ending at the first zero.
  b.PabDef(1).PabRef(1).HotspotBegin(4, 0, std::string("ATT1\0report.doc\0", 16)).HotspotEnd();
  Store(b);
  EXPECT_EQ(Get("Everything", "FileName"), "ATT1");
  EXPECT_EQ(Get("Everything", "OriginalFileName"), "report.doc");
  CdBuilder one;
  one.PabDef(1).PabRef(1).HotspotBegin(4, 0, std::string("only.txt\0", 9)).HotspotEnd();
  Store(one);
  // With just one name stored, that name is also given as the original one.
  EXPECT_EQ(Get("Everything", "OriginalFileName"), "only.txt");

  // A URL hotspot takes a new URL through op 55.
  CdBuilder url;
  url.PabDef(1).PabRef(1).HotspotBegin(11, 0x1000 | 0x4, "http://a.example/").Text(kPlain, "x").HotspotEnd();
  Store(url);
  std::unique_ptr<NurvoRTChunk> chunk(Item()->DefineChunk("Everything"));
  // The new address is longer than the old one, so the record has to grow and its data length be
  // set anew.
  chunk->AlterRichText(55, 2341, 0, 0, 0, "http://longer.example/path", nullptr, nullptr, nullptr);
  EXPECT_EQ(chunk->StatusWord, NOERROR);
  RecordNode* hotspot = First(0xFFA9);
  ASSERT_NE(hotspot, nullptr);
  WORD dataLength = 0;
  // The data length is a word at 12 and the data starts at 16; the length, not a closing zero,
  // marks the end.
  std::memcpy(&dataLength, hotspot->Data + 12, 2);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(hotspot->Data) + 16, dataLength),
            "http://longer.example/path");
  DWORD flags = 0;
  std::memcpy(&flags, hotspot->Data + 8, 4);
  // Only the data changes: both flag bits, 0x1000 and 0x4, are kept.
  EXPECT_EQ(flags, 0x1004u);
  // Another sub-code changes nothing.
  chunk->AlterRichText(55, 1, 0, 0, 0, "x", nullptr, nullptr, nullptr);
  // Fetched again, so that the check looks at the item after the second call; 26 is the length of
  // the address set before.
  hotspot = First(0xFFA9);
  std::memcpy(&dataLength, hotspot->Data + 12, 2);
  EXPECT_EQ(dataLength, 26);
}

TEST_F(HotspotPropertyTest, ShortRecordsAreKeptAndReadAsAbsent) {
  CdBuilder b;
  // A target whose length says more than it holds; a hotspot whose data
  // length passes its end.
  b.PabDef(1).PabRef(1).Opaque(0xFFF2, LeBytes().W(200).W(0).D(0).Str("ab").str());
  b.HotspotBegin(4, 0, "A.txt").HotspotEnd();
  Store(b);
  EXPECT_EQ(Get("Everything", "TargetFrame"), "");
  RecordNode* hotspot = First(0xFFA9);
  ASSERT_NE(hotspot, nullptr);
  EXPECT_EQ(Get("Everything", "FileName"), "A.txt");
}

}  // namespace
}  // namespace nntest

namespace nntest {
namespace {

// The repeated digits in the IDs give each 32-bit word its own mark, so a swapped pair or a mix-up
// of view and note shows in the text.
TEST_F(HotspotPropertyTest, LinkData) {
  // CDLINKEXPORT2: the NOTELINK (replica, view UNID, note UNID) and a comment
  // holding only its pop-up text.
  LeBytes link;
  link.D(0x89abcdef).D(0x01234567);                            // replica, low word first
  link.D(0x11111111).D(0x22222222).D(0x33333333).D(0x44444444);  // view
  link.D(0x55555555).D(0x66666666).D(0x77777777).D(0x88888888);  // note
  CdBuilder b;
  b.PabDef(1).PabRef(1).Opaque(0xFF92, link.Str(std::string("see this\0", 9)).str());
  Store(b);
  EXPECT_EQ(Get("Everything", "LinkReplicaID"), "0123456789ABCDEF");
  // Within each pair the second word is written first: 5s then 6s in the record read as 6s then
  // 5s, and 7s then 8s as 8s then 7s.
  EXPECT_EQ(Get("Everything", "LinkNoteUniversalID"), "66666666555555558888888877777777");
  EXPECT_EQ(Get("Everything", "LinkViewUniversalID"), "22222222111111114444444433333333");
  EXPECT_EQ(Get("Everything", "LinkPopupText"), "see this");
  EXPECT_EQ(Get("Everything", "PopupText"), "see this");
  // The comment ends after the pop-up text. The two texts that could follow it are read as empty.
  EXPECT_EQ(Get("Everything", "LinkAnchorText"), "");
  EXPECT_EQ(Get("Everything", "LinkHintServer"), "");
  // The pop-up text of a link can be read but not set this way: 0 means no change, and the text
  // stays.
  EXPECT_EQ(Set("Everything", "PopupText", "x"), 0);
  EXPECT_EQ(Get("Everything", "PopupText"), "see this");
}

}  // namespace
}  // namespace nntest

namespace nntest {
namespace {

TEST_F(HotspotPropertyTest, TargetFrameInsertedThenReplaced) {
  CdBuilder b;
  b.PabDef(1).PabRef(1).Text(kPlain, "see ");
  b.HotspotBegin(11, 0x1000, "http://a.example/").Text(kPlain, "here").HotspotEnd();
  Store(b);
  // The link has no target yet, so this has to insert a record. Reading it back by the same
  // definition shows that the new record lies inside the link.
  EXPECT_EQ(Set("URLLink 1", "TargetFrame", "_top"), 1);
  EXPECT_EQ(Get("URLLink 1", "TargetFrame"), "_top");
  std::vector<RecordNode*> nodes = StoredNodes();
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i]->Signature != 0xFFF2) continue;
    // Guards the look at the record before, which would be out of range at 0.
    ASSERT_GT(i, 0u);
    EXPECT_EQ(nodes[i - 1]->Signature, 0xFFA9) << "after the element's first record";
  }
  // The same length: in place; another: rebuilt. One target either way.
  EXPECT_EQ(Set("URLLink 1", "TargetFrame", "_new"), 1);
  EXPECT_EQ(Get("URLLink 1", "TargetFrame"), "_new");
  EXPECT_EQ(Set("URLLink 1", "TargetFrame", "content"), 1);
  EXPECT_EQ(Get("URLLink 1", "TargetFrame"), "content");
  int targets = 0;
  for (RecordNode* n : StoredNodes()) targets += n->Signature == 0xFFF2 ? 1 : 0;
  EXPECT_EQ(targets, 1);
  // The text and its two runs have come through the inserting and rebuilding unchanged.
  EXPECT_EQ(StoredText(), "see |here");
}

}  // namespace
}  // namespace nntest
