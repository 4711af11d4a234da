// Text replacement by mode in text runs, labels, titles, hotspots and
// formulas; the last occurrence (2398); links made of occurrences (2385).
// Items built with the CD kit, read back from what the note then holds.
#include "engine/chunk/removal_fixture.h"

#include "NurvoRTChunk.h"
#include "support/cd_builder.h"

#include "nnotes/formula.h"
#include "nnotes/osmem.h"

#include <cstring>
#include <string>
#include <vector>

namespace nntest {
namespace {

// In the byte layout that Font() of the run property tests packs, this is face 1, no attributes,
// colour 0 and 10 points. Tests compare against it to tell an untouched run from a restyled one.
constexpr DWORD kPlain = 0x0A000001;

// The caption follows two DWORDs, so with the record's 4-byte header it starts at offset 12, where
// the tests read it back. It is a std::string because a compiled formula, or a title with its
// closing zero, may hold zero bytes.
std::string Bar(const std::string& caption, DWORD flags = 0) { return LeBytes().D(flags).D(kPlain).str() + caption; }

// The compiled bytes are copied out while the handle is locked, then the handle is unlocked and
// freed, so callers own a plain string. The length comes from n, not from a terminator, since
// compiled formulas are binary.
std::string Compiled(const char* formula) {
  FORMULAHANDLE h = NULLHANDLE;
  WORD n = 0;
  EXPECT_EQ(NSFFormulaCompile(nullptr, 0, formula, static_cast<WORD>(std::strlen(formula)), &h, &n, nullptr, nullptr,
                              nullptr, nullptr, nullptr),
            NOERROR);
  std::string out(static_cast<const char*>(OSLockObject(h)), n);
  OSUnlockObject(h);
  OSMemFree(h);
  return out;
}

std::string FormulaOf(const BYTE* bytes, DWORD n) {
  DHANDLE text = NULLHANDLE;
  WORD length = 0;
  std::string compiled(reinterpret_cast<const char*>(bytes), n);
  if (NSFFormulaDecompile(compiled.data(), FALSE, &text, &length) != NOERROR) return "(unreadable)";
  std::string out(static_cast<const char*>(OSLockObject(text)), length);
  OSUnlockObject(text);
  OSMemFree(text);
  return out;
}

class TextReplacementTest : public RewritingPassTest {
 protected:
  // Each call defines a new chunk, so a second replacement in the same test works on the item as
  // the first one left it. A definition that yields no chunk is reported as a general failure.
  STATUS Replace(const char* find, const char* replacement, const char* mode, const char* definition = "Everything") {
    std::unique_ptr<NurvoRTChunk> chunk(Item()->DefineChunk(definition));
    if (!chunk) return nnstatus::kGeneralFailure;
    return chunk->ReplaceTextQuick(find, 0, replacement, 0, mode);
  }
  // The nodes keep their stored order, so index 0 is the first such record in the note. Tests call
  // this after a replacement, to see the rewritten records.
  std::vector<RecordNode*> All(WORD s) {
    std::vector<RecordNode*> out;
    for (RecordNode* n : StoredNodes())
      if (n->Signature == s) out.push_back(n);
    return out;
  }
  // Offsets count from the record's signature, header included. The offset must not exceed the
  // length, as the unsigned difference would wrap. Zero bytes at the end are kept, so callers who
  // want only the text go through c_str().
  static std::string Tail(const RecordNode* n, DWORD at) {
    return std::string(reinterpret_cast<const char*>(n->Data) + at, n->Length - at);
  }
};

TEST_F(TextReplacementTest, ModesChooseTheRecords) {
  // One item holds all five places a mode can reach: a run, a button label, a title, a title
  // formula and a hide-when formula. It is built anew for each case because a replacement changes
  // the stored records.
  auto build = [this] {
    CdBuilder b;
    b.PabDef(1).PabRef(1).Text(kPlain, "old text");
    b.Add(0xFFAB, {{"Width", 2880}, {"Lines", 1}, {"Font", kPlain}}, "old");
    b.HotspotBegin(13, 0, "", 0xFFAD).Opaque(0xFFAC, Bar(std::string("old title", 10))).HotspotEnd(0x00AE);
    // This title is a compiled formula and its flags hold 0x2000. The cases expect it to change
    // with FORMULA and to stay as it is with NONTEXT, unlike the plain title above.
    b.HotspotBegin(13, 0, "", 0xFFAD).Opaque(0xFFAC, Bar(Compiled("\"old\"") , 0x2000)).HotspotEnd(0x00AE);
    // Five WORDs and the 4-byte header put this formula at offset 14, which is where the hide-when
    // check reads it.
    b.Opaque(0xFFBB, LeBytes().W(1).W(0).W(0).W(0).W(0).str() + Compiled("Form = \"old\""));
    Store(b);
  };
  struct Case {
    const char* mode;
    const char* text;
    const char* button;
    const char* title;
    const char* titleFormula;
    const char* hideWhen;
  };
  // Each row gives all five places, so a mode that reaches too far fails as surely as one that
  // does too little. Without a mode the result is that of text alone, and modes combine when
  // separated by a space.
  const Case cases[] = {
      {"NONTEXT", "old text", "new", "new title", "\"old\"", "Form = \"old\""},
      {"TEXT NONTEXT", "new text", "new", "new title", "\"old\"", "Form = \"old\""},
      {nullptr, "new text", "old", "old title", "\"old\"", "Form = \"old\""},
      {"FORMULA", "old text", "old", "old title", "\"new\"", "Form = \"old\""},
      {"HIDEWHEN", "old text", "old", "old title", "\"old\"", "Form = \"new\""},
      {"EVERYTHING", "new text", "new", "new title", "\"new\"", "Form = \"new\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode != nullptr ? c.mode : "(none)");
    build();
    EXPECT_EQ(Replace("old", "new", c.mode), NOERROR);
    EXPECT_EQ(StoredText(), c.text);
    const auto buttons = All(0xFFAB);
    ASSERT_EQ(buttons.size(), 1u);
    EXPECT_EQ(Tail(buttons[0], 16).c_str(), std::string(c.button));
    const auto bars = All(0xFFAC);
    ASSERT_EQ(bars.size(), 2u);
    EXPECT_EQ(Tail(bars[0], 12).c_str(), std::string(c.title));
    EXPECT_EQ(FormulaOf(bars[1]->Data + 12, bars[1]->Length - 12), c.titleFormula);
    const auto hides = All(0xFFBB);
    ASSERT_EQ(hides.size(), 1u);
    EXPECT_EQ(FormulaOf(hides[0]->Data + 14, hides[0]->Length - 14), c.hideWhen);
  }
}

TEST_F(TextReplacementTest, LengthsOfRewrittenRecords) {
  CdBuilder b;
  b.PabDef(1).PabRef(1).Text(kPlain, "x");
  b.Add(0xFFAB, {{"Width", 2880}, {"Lines", 1}, {"Font", kPlain}}, "ok");
  b.Add(0xFFAB, {{"Width", 2880}, {"Lines", 1}, {"Font", kPlain}}, "go");
  Store(b);
  // Grown: one longer record; the same length: changed in place.
  EXPECT_EQ(Replace("ok", "okay", "NONTEXT"), NOERROR);
  // This runs on the item the first replacement has already rewritten. The final check of both
  // labels thus also shows that the second change left the grown record alone.
  EXPECT_EQ(Replace("go", "up", "NONTEXT"), NOERROR);
  const auto buttons = All(0xFFAB);
  ASSERT_EQ(buttons.size(), 2u);
  // The label starts at offset 16, so "okay" makes 16 + 4 = 20 bytes and "up" makes 16 + 2 = 18.
  EXPECT_EQ(buttons[0]->Length, 20u);
  EXPECT_EQ(Tail(buttons[0], 16), "okay");
  EXPECT_EQ(buttons[1]->Length, 18u);
  EXPECT_EQ(Tail(buttons[1], 16), "up");
}

TEST_F(TextReplacementTest, TableLabelIsCutAt127) {
  CdBuilder b;
  b.PabDef(1).PabRef(1).TableBegin().TableCell(0, 0);
  // The label field is 136 bytes whatever its text, here 120 letters and 16 zeros. Doubling each
  // letter would need 240 bytes.
  b.Opaque(0xFFE3, std::string(120, 'a') + std::string(16, '\0'));
  b.PabRef(1).Text(kPlain, "cell").TableEnd();
  Store(b);
  EXPECT_EQ(Replace("a", "bb", "NONTEXT"), NOERROR);
  const auto labels = All(0xFFE3);
  ASSERT_EQ(labels.size(), 1u);
  // The record stays at 4 + 136 = 140 bytes. Of the 240 letters 127 remain, and the zero after
  // them is what ends the string read on the next line.
  EXPECT_EQ(labels[0]->Length, 140u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(labels[0]->Data) + 4), std::string(127, 'b'));
}

TEST_F(TextReplacementTest, UrlHotspotLosesItsSignature) {
  CdBuilder b;
  b.PabDef(1).PabRef(1);
  // Both links start with the same flags, 0x1000 and 0x10000. "old" to "newer" changes the length
  // of the first address, while "abc" to "xyz" keeps that of the second.
  b.HotspotBegin(11, 0x1000 | 0x10000, "http://old.example", 0xFFAD).Text(kPlain, "link").HotspotEnd(0x00AE);
  b.HotspotBegin(11, 0x1000 | 0x10000, "http://abc.example", 0xFFAD).Text(kPlain, "same").HotspotEnd(0x00AE);
  Store(b);
  EXPECT_EQ(Replace("old", "newer", "URL"), NOERROR);
  EXPECT_EQ(Replace("abc", "xyz", "URL"), NOERROR);
  const auto hotspots = All(0xFFAD);
  ASSERT_EQ(hotspots.size(), 2u);
  EXPECT_EQ(Tail(hotspots[0], 16), "http://newer.example");
  DWORD flags;
  std::memcpy(&flags, hotspots[0]->Data + 8, 4);
  // Only 0x10000 is gone: a link whose address changed length gives up that bit and keeps 0x1000.
  EXPECT_EQ(flags, 0x1000u);
  // The same length keeps the record and its flags.
  EXPECT_EQ(Tail(hotspots[1], 16), "http://xyz.example");
  std::memcpy(&flags, hotspots[1]->Data + 8, 4);
  EXPECT_EQ(flags, 0x11000u);
  EXPECT_EQ(StoredText(), "link|same");
}

TEST_F(TextReplacementTest, KeepLengthAndLongRuns) {
  CdBuilder b;
  b.PabDef(1).PabRef(1).Text(kPlain, "banana");
  Store(b);
  std::unique_ptr<NurvoRTChunk> chunk(Item()->DefineChunk("Everything"));
  // 2399 with a replacement shorter than the text it replaces: refused.
  chunk->AlterRichText(2399, 0, 0, 1, 0, "x", "an", nullptr, nullptr);
  // "x" has one byte and cannot fill the two of "an", so the call fails and the run stays whole.
  EXPECT_EQ(chunk->StatusWord, nnstatus::kGeneralFailure);
  EXPECT_EQ(StoredText(), "banana");
  // 2399 keeps each match's length: the first bytes of the replacement.
  chunk->AlterRichText(2399, 0, 0, 1, 0, "xyz", "an", nullptr, nullptr);
  EXPECT_EQ(chunk->StatusWord, NOERROR);
  // "an" occurs at offsets 1 and 3. Each match takes "xy" from "xyz", which gives b + xy + xy + a.
  EXPECT_EQ(StoredText(), "bxyxya");

  // A run grown to 70000 bytes: several records, the text whole.
  CdBuilder longer;
  // One "a" leads and nine trail, so the result has 10 * 3500 + 34990 = 69990 bytes, more than a
  // 16-bit record length can express.
  longer.PabDef(1).PabRef(1).Text(kPlain, "a" + std::string(34990, 'z') + "aaaaaaaaa");
  Store(longer);
  const std::string grown(3500, 'g');
  EXPECT_EQ(Replace("a", grown.c_str(), "TEXT"), NOERROR);
  std::string joined;
  int records = 0;
  for (RecordNode* n : All(0xFF85)) {
    joined += Tail(n, 8);
    ++records;
  }
  // The number of records is only bounded from below, as where the text is split is left open. The
  // joined text must match exactly, so no byte may be lost or doubled at a split.
  EXPECT_GE(records, 3);
  EXPECT_EQ(joined, grown + std::string(34990, 'z') + [&] {
    std::string s;
    for (int i = 0; i < 9; ++i) s += grown;
    return s;
  }());
}

TEST_F(TextReplacementTest, PermanentPenMarksTheReplacement) {
  CdBuilder b;
  b.PabDef(1).PabRef(1).Text(kPlain, "one two one");
  Store(b);
  // The pen is set after Store, because storing replaces the item the setting belongs to.
  Item()->PermanentPen = 1;
  EXPECT_EQ(Replace("two", "2", "TEXT"), NOERROR);
  EXPECT_EQ(StoredText(), "one |2| one");
  std::vector<DWORD> fonts;
  for (RecordNode* n : All(0xFF85)) {
    DWORD f;
    std::memcpy(&f, n->Data + 4, 4);
    fonts.push_back(f);
  }
  ASSERT_EQ(fonts.size(), 3u);
  EXPECT_EQ(fonts[0], kPlain);
  EXPECT_NE(fonts[1] & 0x0100, 0u);  // bold
  EXPECT_EQ(fonts[2], kPlain);
}

TEST_F(TextReplacementTest, LastOccurrenceIsSpelledAsInTheText) {
  CdBuilder b;
  // The last match in the first run is "aB", at offset 6. The second run has no match and must not
  // wipe out the result found before it.
  b.PabDef(1).PabRef(1).Text(kPlain, "ab Ab aB").Text(kPlain, "none here");
  Store(b);
  std::unique_ptr<NurvoRTChunk> chunk(Item()->DefineChunk("Everything"));
  chunk->AlterRichText(2398, 0, 0, 0, 0, nullptr, "ab", nullptr, nullptr);
  EXPECT_EQ(chunk->StatusWord, NOERROR);
  EXPECT_STREQ(Session()->ScratchBuffer1, "aB");
  chunk->AlterRichText(2398, 0, 0, 0, 0, nullptr, "zz", nullptr, nullptr);
  // A search without a match leaves an empty string, so a caller can't mistake the earlier "aB"
  // for its result.
  EXPECT_STREQ(Session()->ScratchBuffer1, "");
  EXPECT_EQ(StoredText(), "ab Ab aB|none here");
}

TEST_F(TextReplacementTest, OccurrencesBecomeLinks) {
  CdBuilder b;
  b.PabDef(1).PabRef(1).Text(0x0C020101, "see wiki and wiki.");
  // This popup holds the searched word too, but text already inside a hotspot must not become a
  // link.
  b.HotspotBegin(1, 0, "popup", 0xFFA9).Text(kPlain, "wiki inside").HotspotEnd();
  Store(b);
  std::unique_ptr<NurvoRTChunk> chunk(Item()->DefineChunk("Everything"));
  // No target: refused before the walk.
  chunk->AlterRichText(2385, 0, 0, 0, 0, nullptr, "wiki", nullptr, nullptr);
  EXPECT_EQ(chunk->StatusWord, nnstatus::kMissingArgument);
  const char target[] = "http://example.org/wiki";
  // The chunk owns this array once it is reset into the slot. The size of the literal includes its
  // closing zero, so the copy is a complete C string.
  chunk->EventRetStrings[0].reset(new char[sizeof target]);
  std::memcpy(chunk->EventRetStrings[0].get(), target, sizeof target);
  chunk->AlterRichText(2385, 0, 0, 0, 0, nullptr, "wiki", nullptr, nullptr);
  EXPECT_EQ(chunk->StatusWord, NOERROR);
  EXPECT_EQ(StoredText(), "see |wiki| and |wiki|.|wiki inside");
  // The text around the links takes the default font, not the run's.
  const auto texts = All(0xFF85);
  ASSERT_GE(texts.size(), 1u);
  DWORD font;
  std::memcpy(&font, texts[0]->Data + 4, 4);
  EXPECT_NE(font, 0x0C020101u);
  // Two URL links, the hotspot's text untouched.
  int urls = 0;
  // Each comparison adds 0 or 1. The popup begins with another signature, so it is not among these
  // records.
  for (RecordNode* n : All(0xFFAD)) urls += Tail(n, 16).find("example.org") != std::string::npos;
  EXPECT_EQ(urls, 2);
}

}  // namespace
}  // namespace nntest
