// Font-change texts and the font filter built on them.
#include "htmlimport/font_filters.h"
#include "session/color_parsers.h"
#include "session/font_change_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Checks how a font-change text is parsed into a spec and its given flags, and how a font ID is
// matched against that pair. Parse runs the parser with a small face table, which the parser reads
// through the FaceAt callback, and GivenBits packs the given flags into one number that a table
// row can state. The filter test uses the same Parse, so its rows depend on the parser as well as
// on the matching.
struct Face {
  BYTE id;
  const char* name;
};

// The IDs have gaps, so a position in the table is not a face ID. Arial is also the start of Arial
// Black, which tests that the longer name wins, and the empty name must match no text, or rows
// without a face would report face 7.
constexpr Face kFaces[] = {{0, "Times"}, {1, "Helv"}, {4, "Courier"}, {5, "Arial"},
                           {6, "Arial Black"}, {7, ""}};

// The index is not checked, so it must stay below the count stored in kFaceList.
const char* FaceAt(const void* table, WORD i, BYTE* face) {
  const Face* faces = static_cast<const Face*>(table);
  *face = faces[i].id;
  return faces[i].name;
}

const FaceNameList kFaceList = {kFaces, sizeof kFaces / sizeof kFaces[0], FaceAt};

ParsedFont Parse(const char* text) {
  ParsedFont font;
  // The fill shows every field that the parser fails to write, since the rows expect zeros for
  // parts that are not given.
  std::memset(&font, 0xCC, sizeof font);
  EXPECT_EQ(ParseFontText(text, &kFaceList, &font), 0) << text;
  return font;
}

// The given parts as a word: face, size, colour, set, added, removed,
// flags set, flags added, flags removed, one bit each from bit 0.
unsigned GivenBits(const FontChangeFlags& f) {
  // The order here fixes the bit values and must agree with the enum below.
  const DWORD parts[] = {f.Face, f.Size, f.Color, f.AttributesSet, f.AttributesAdded,
                         f.AttributesRemoved, f.ColorFlagsSet, f.ColorFlagsAdded,
                         f.ColorFlagsRemoved};
  unsigned bits = 0, bit = 1;
  for (DWORD part : parts) {
    // Any non-zero flag sets its bit: size and colour given make 2 + 4 = 6.
    if (part) bits |= bit;
    bit <<= 1;
  }
  return bits;
}

// The same order as in GivenBits; a new part needs its place in both.
enum : unsigned {
  kFace = 1, kSize = 2, kColor = 4, kSet = 8, kAdded = 16, kRemoved = 32,
  kFlagsSet = 64, kFlagsAdded = 128, kFlagsRemoved = 256,
};

} // namespace

TEST(ParseFontSpec, WordsNumbersAndFaces) {
  // Values and given bits are listed apart because they can differ: in "12 250" the 12 marks the
  // size as given, then 250 replaces the stored number without removing the mark. Attribute words
  // without a sign add up, so bold and underline make 0x01 | 0x04 = 0x05, while -italic goes to
  // the remove mask as 0x02. Adding superscript (0x10) also removes 0x80, because both bits
  // together are emboss (0x90). RGB values keep red in the low byte, so 1,2,3 becomes 0x030201.
  struct {
    const char* text;
    unsigned given;
    BYTE face, attributes, color, size, add, remove;
    WORD flags, flagsAdd, flagsRemove;
    DWORD rgb;
  } cases[] = {
      {"RED +BOLD", kColor | kAdded, 0, 0, 2, 0, 0x01, 0, 0, 0, 0, 0x0000FF},
      {"12 RED", kSize, 0, 0, 0, 12, 0, 0, 0, 0, 0, 0},            // a size hides the colour
      {"COLOR3 12", kColor | kSize, 0, 0, 3, 12, 0, 0, 0, 0, 0, 0},
      {"BOLDFACE", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {"ITALICS", kSet, 0, 0x02, 0, 0, 0, 0, 0, 0, 0, 0},
      {"XITALIC ITALIC", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {"bold -italic underline", kSet | kRemoved, 0, 0x05, 0, 0, 0, 0x02, 0, 0, 0, 0},
      {"+SUPERSCRIPT", kAdded | kRemoved, 0, 0, 0, 0, 0x10, 0x80, 0, 0, 0, 0},
      {"emboss", kSet, 0, 0x90, 0, 0, 0, 0, 0, 0, 0, 0},
      {"-PLAIN", kSet | kFlagsSet | kFlagsRemoved, 0, 0, 0, 0, 0, 0, 0, 0, 0xE000, 0},
      {"HIGHLIGHTYELLOW", kFlagsSet, 0, 0, 0, 0, 0, 0, 0x8000, 0x8000, 0, 0},
      {"+HighlightPink", kFlagsAdded, 0, 0, 0, 0, 0, 0, 0x4000, 0x4000, 0, 0},
      {"-SYSTEMCOLOR", kFlagsRemoved, 0, 0, 0, 0, 0, 0, 0, 0, 0x0009, 0},
      {"ARIAL BLACK 10", kFace | kSize, 6, 0, 0, 10, 0, 0, 0, 0, 0, 0},   // the longest name
      {"arial 9", kFace | kSize, 5, 0, 0, 9, 0, 0, 0, 0, 0, 0},
      {"12px sans-serif", kFace | kSize, 1, 0, 0, 12, 0, 0, 0, 0, 0, 0},
      {"Arial monospace", kFace, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0},           // the table wins
      {"RGB1,2,3", kColor, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x030201},    // numbers of the colour skipped
      {"RGB(255,0,0)", kColor, 0, 0, 2, 255, 0, 0, 0, 0, 0, 0x0000FF},  // 255: stored, not given
      {"12 250", kSize, 0, 0, 0, 250, 0, 0, 0, 0, 0, 0},            // the mark stays
      {"", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    ParsedFont f = Parse(c.text);
    EXPECT_EQ(GivenBits(f.Given), c.given) << c.text;
    EXPECT_EQ(f.Spec.Face, c.face) << c.text;
    EXPECT_EQ(f.Spec.Attributes, c.attributes) << c.text;
    EXPECT_EQ(f.Spec.ColorIndex, c.color) << c.text;
    EXPECT_EQ(f.Spec.PointSize, c.size) << c.text;
    EXPECT_EQ(f.Spec.AttributesToAdd, c.add) << c.text;
    EXPECT_EQ(f.Spec.AttributesToRemove, c.remove) << c.text;
    EXPECT_EQ(f.Spec.ColorFlags, c.flags) << c.text;
    EXPECT_EQ(f.Spec.ColorFlagsToAdd, c.flagsAdd) << c.text;
    EXPECT_EQ(f.Spec.ColorFlagsToRemove, c.flagsRemove) << c.text;
    EXPECT_EQ(f.Spec.Rgb, c.rgb) << c.text;
  }
}

TEST(ParseFontSpec, TwoTextsAndLimits) {
  FontChangeSpec specs[2];
  FontChangeFlags flags[2];
  std::memset(specs, 0xCC, sizeof specs);
  // The first text is required; a second text does not make up for it.
  EXPECT_EQ(ParseFontSpec(nullptr, "BOLD", nullptr, specs, flags), 1028);
  EXPECT_EQ(specs[0].Face, 0xCC);  // nothing written

  // Each text fills its own element, so the colour of the first does not reach the second.
  EXPECT_EQ(ParseFontSpec("BLUE", "14 +UNDERLINE", nullptr, specs, flags), 0);
  EXPECT_EQ(specs[0].ColorIndex, 4);
  EXPECT_EQ(flags[0].Color, 1u);
  EXPECT_EQ(specs[1].PointSize, 14);
  EXPECT_EQ(specs[1].AttributesToAdd, 0x04);
  EXPECT_EQ(flags[1].Color, 0u);

  EXPECT_EQ(ParseFontSpec("BOLD", nullptr, nullptr, specs, flags), 0);
  EXPECT_EQ(specs[1].PointSize, 0);  // element 1 zeroed
  // Bold is 0x01 in the attribute byte, the second lowest of the ID, and the other three bytes are
  // zero.
  EXPECT_EQ(FontIdOf(specs[0]), 0x00000100u);

  // Only the first 99 characters are read.
  std::string longText(99, ' ');
  // The 99 blanks use up the limit, so BOLD begins just past it and sets no attribute.
  longText += "BOLD";
  ParsedFont f;
  EXPECT_EQ(ParseFontText(longText.c_str(), nullptr, &f), 0);
  EXPECT_EQ(f.Given.AttributesSet, 0u);
  EXPECT_EQ(ParseFontText(nullptr, nullptr, &f), 1028);
}

TEST(FontIdMatchesFilter, GivenPartsMustHold) {
  auto font = [](BYTE face, BYTE attributes, BYTE color, BYTE size) {
    // The face is the lowest byte and the size the highest: font(1, 0x03, 0, 10) is 0x0A000301.
    return static_cast<DWORD>(face | attributes << 8 | color << 16 | size << 24);
  };
  // A plus sign asks that the bit is set and a minus sign that it is clear, whatever the other
  // bits are. Without a sign the whole attribute byte must agree, so Bold rejects 0x03, where
  // italic is set too.
  struct {
    const char* filter;
    DWORD fontId;
    int match;
  } cases[] = {
      {"", font(3, 0x07, 5, 40), 1},            // nothing given: every font
      {"+Bold", font(1, 0x01, 0, 10), 1},
      {"+Bold", font(1, 0x03, 0, 10), 1},
      {"+Bold", font(1, 0x00, 0, 10), 0},
      {"-Bold", font(1, 0x02, 0, 10), 1},
      {"-Bold", font(1, 0x03, 0, 10), 0},
      {"Bold", font(1, 0x03, 0, 10), 0},        // exact attributes
      {"Bold", font(1, 0x01, 0, 10), 1},
      {"RED", font(1, 0, 2, 10), 1},
      {"RED", font(1, 0, 4, 10), 0},
      {"12", font(1, 0, 0, 12), 1},
      {"12", font(1, 0, 0, 10), 0},
      {"Arial", font(5, 0, 0, 10), 1},
      {"Arial", font(6, 0, 0, 10), 0},
  };
  for (const auto& c : cases) {
    // The face table turns Arial into ID 5, so a font with face 6 does not match although that
    // name starts the same way.
    ParsedFont f = Parse(c.filter);
    EXPECT_EQ(FontIdMatchesFilter(c.fontId, f.Spec, f.Given), c.match) << c.filter;
  }
}
