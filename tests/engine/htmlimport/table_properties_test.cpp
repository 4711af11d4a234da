// Table keys of property strings read into the table records.
#include "htmlimport/table_properties.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Copies the bytes instead of casting the pointer, as a field in a byte vector need not be
// aligned.
WORD W(const std::vector<BYTE>& r, DWORD at) {
  WORD v;
  std::memcpy(&v, r.data() + at, 2);
  return v;
}
DWORD D(const std::vector<BYTE>& r, DWORD at) {
  DWORD v;
  std::memcpy(&v, r.data() + at, 4);
  return v;
}

// The record is taken by value and returned, so the caller's copy stays as it was. Passing
// newRecord 0 with an earlier result edits that record instead of starting one.
std::vector<BYTE> Parsed(WORD signature, const char* options, int newRecord = 1, std::vector<BYTE> r = {}) {
  EXPECT_EQ(ParseTableProperties(signature, &r, options, newRecord, nullptr), 0) << options;
  return r;
}

// The start value shows which bits a key may touch. Emboss turns 0x0A into 0x06 by clearing 0x08
// and setting 0x04, solid clears both, and bit 0x02 survives throughout. An unknown style such as
// PLAID changes nothing.
TEST(ParseTableProperties, TableBeginFlags) {
  struct Case {
    const char* options;
    WORD start;
    WORD flags;
  } cases[] = {
      {"TableWidth=FIT_TO_WINDOW", 2, 3},
      {"RowDisplay=TABBED", 2, 0x42},
      {"RowDisplay=BASIC", 0x42, 2},
      {"TabSide=Left", 2, 0x42},
      {"CellBorderStyle=Emboss", 0x0A, 0x06},
      {"CellBorderStyle=Extrude", 2, 0x0A},
      {"CellBorderStyle=solid", 0x0E, 0x02},
      {"TableColorStyle=LEFT", 2, 0x0202},
      {"TableColorStyle=SOLID", 2, 0x6F82},
      {"TableColorStyle=NONE", 0x6F82, 2},
      {"TableColorStyle=PLAID", 2, 2},
  };
  for (const Case& c : cases) {
    std::vector<BYTE> r(kTableBeginSize);
    std::memcpy(r.data() + 12, &c.start, 2);
    EXPECT_EQ(W(Parsed(kTableBeginSignature, c.options, 1, r), 12), c.flags) << c.options;
  }
}

TEST(ParseTableProperties, TablePropertiesRecord) {
  std::vector<BYTE> r = Parsed(kTablePropertiesSignature, "TableWidth=FIT_TO_WINDOW");
  EXPECT_EQ(D(r, 4), 0x41u);
  EXPECT_EQ(W(r, 36), 1);  // the colour flags of a new record

  r = Parsed(kTablePropertiesSignature,
             "TableWidth=FIT TableColorStyle=LEFT TableBodyColor=#e1e1e1 TableColor=#ffffff CellBorderColor=red");
  EXPECT_EQ(D(r, 4), 0x21u);
  EXPECT_EQ(D(r, 28), 0xE1E1E1u);
  EXPECT_EQ(D(r, 32), 0xFFFFFFu);
  EXPECT_EQ(r[38], 255);
  EXPECT_EQ(r[39], 0);

  r = Parsed(kTablePropertiesSignature, "RowDisplay=TABBED MinRowHeight=0.5 BorderEffects=DROP_SHADOW TabSide=Left");
  EXPECT_EQ(r[20], 4);
  // Heights are given in inches: 0.5 * 1440 = 720.
  EXPECT_EQ(W(r, 22), 720);
  EXPECT_EQ(D(r, 4), 0x104u);
  // Changed back to basic: mode 0 and the programmable-tab bit cleared.
  r = Parsed(kTablePropertiesSignature, "RowDisplay=TABBED_PROGRAMMABLE");
  EXPECT_EQ(r[20], 5);
  EXPECT_EQ(D(r, 4), 0x88u);
  r = Parsed(kTablePropertiesSignature, "RowDisplay=BASIC", 0, r);
  EXPECT_EQ(r[20], 0);
  EXPECT_EQ(D(r, 4), 0x08u);
  // The transition selects another mode: ANIMATED alone is 1, and with ONCE_ON_CLICK it is 6.
  EXPECT_EQ(Parsed(kTablePropertiesSignature, "RowDisplay=ANIMATED Transition=ONCE_ON_CLICK")[20], 6);
  EXPECT_EQ(Parsed(kTablePropertiesSignature, "RowDisplay=ANIMATED")[20], 1);
  // A height too large for the 16-bit field must not wrap round, and one that is not a number
  // becomes 0.
  EXPECT_EQ(Parsed(kTablePropertiesSignature, "MinRowHeight=1e9")[22], 0xFF);
  EXPECT_EQ(W(Parsed(kTablePropertiesSignature, "MinRowHeight=nan"), 22), 0);

  const std::string name(300, 'n');
  r = Parsed(kTablePropertiesSignature, ("TableName=" + name).c_str());
  EXPECT_EQ(r.size(), 348u);
  EXPECT_EQ(W(r, 2), 348);
  EXPECT_EQ(W(r, 42), 300);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.data() + 48), 300), name);
  // Names are padded to an even length: "abc" is counted as 4 with a zero byte at 51, so the
  // record has 48 + 4 = 52 bytes, while 300 characters need no padding.
  r = Parsed(kTablePropertiesSignature, "TableName=abc");
  EXPECT_EQ(W(r, 42), 4);
  EXPECT_EQ(r.size(), 52u);
  EXPECT_EQ(r[51], 0);
}

TEST(ParseTableProperties, TabRecord) {
  std::vector<BYTE> r(kTabPropertiesSize);
  // The word at 40 must be nonzero for TabFont to be read, so it is filled in before parsing.
  r[40] = 14;
  r = Parsed(kTabPropertiesSignature, "TabIndent=0.25 TabsEqual=Yes TabFont=Bold", 1, r);
  // A quarter inch is 0.25 * 1440 = 360.
  EXPECT_EQ(W(r, 14), 360);
  EXPECT_EQ(W(r, 12), 1);
  EXPECT_EQ(r[48], 1);
  EXPECT_EQ(r[49] & 1, 1);
  EXPECT_EQ(r[51], 10);
  EXPECT_EQ(W(r, 56), 1);
  // Without the word at 40 the font is not read.
  r = Parsed(kTabPropertiesSignature, "TabFont=Bold");
  EXPECT_EQ(r[48], 0);
}

// A signature the parser does not know returns 0 and leaves the buffer empty. A name of 66000
// characters would overflow the 16-bit record length, so it is cut to 4096.
TEST(ParseTableProperties, OtherKindsAndTooLongNames) {
  std::vector<BYTE> r;
  EXPECT_EQ(ParseTableProperties(0x1234, &r, "TableWidth=FIT", 1, nullptr), 0);
  EXPECT_TRUE(r.empty());
  const std::string options = "TableName=" + std::string(66000, 'x');
  EXPECT_EQ(ParseTableProperties(kTablePropertiesSignature, &r, options.c_str(), 1, nullptr), 0);
  EXPECT_EQ(r.size(), 48u + 4096u);
  r = Parsed(kTableBorderSignature, "BorderStyle=SOLID BorderThickness=2");
  EXPECT_EQ(r.size(), 60u);
}

}  // namespace
