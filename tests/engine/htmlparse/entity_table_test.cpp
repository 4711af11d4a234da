// The entity table: names to codes through the dictionary, codes to names,
// and characters in the platform character set to names.
#include "htmlparse/entity_table.h"

#include "nnotes/nls.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

using namespace std::string_literals;

namespace {

// Loads the dictionary for one test and frees it after.
struct EntityDictionary {
  EntityDictionary() { LoadEntityTable(); }
  // Runs on an early return from a failed ASSERT too, so no loaded dictionary leaks into the test
  // that expects none.
  ~EntityDictionary() { ReleaseEntityTable(); }
};

// Encodes a code below 0x10000 in one to three bytes; larger codes are outside its range. 0xE9
// gives C3 A9, and 0x20AC gives E2 82 AC.
std::string Utf8Of(DWORD code) {
  std::string s;
  if (code < 0x80) {
    s += static_cast<char>(code);
  } else if (code < 0x800) {
    s += static_cast<char>(0xC0 | (code >> 6));
    s += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    s += static_cast<char>(0xE0 | (code >> 12));
    s += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (code & 0x3F));
  }
  return s;
}

const BYTE* Bytes(const char* s) { return reinterpret_cast<const BYTE*>(s); }

}  // namespace

TEST(EntityTable, EveryRowIsFoundByNameAndByItsPlatformForm) {
  EntityDictionary dictionary;
  const EntityRow* rows = EntityTable();
  std::set<std::string> names;
  std::set<std::string> withoutForm;
  for (int i = 0; i < kEntityRowCount; ++i) {
    const EntityRow& row = rows[i];
    names.insert(row.Name);
    std::string reference = std::string("&") + row.Name;
    // The closing semicolon is optional, so both spellings must give the same code.
    EXPECT_EQ(EntityCodeForName(reference.c_str()), row.Code) << row.Name;
    EXPECT_EQ(EntityCodeForName((reference + ";").c_str()), row.Code) << row.Name;
    // A row without a form has nothing to convert or look up; its name is checked against the
    // fixed set after the loop.
    if (row.Form == nullptr) {
      withoutForm.insert(row.Name);
      continue;
    }
    // The form is how the platform spells the character...
    EXPECT_EQ(nn::Utf8ToLmbcs(Utf8Of(row.Code)), row.Form) << row.Name;
    // ...and it leads back to the row.
    const char* found = EntityNameForText(NLS_current_info(), Bytes(row.Form),
                                          static_cast<WORD>(std::strlen(row.Form)));
    ASSERT_NE(found, nullptr) << row.Name;
    EXPECT_STREQ(found, row.Name);
  }
  // The set drops duplicates, so equal sizes prove that no name occurs twice.
  EXPECT_EQ(names.size(), std::size_t(kEntityRowCount));
  EXPECT_EQ(withoutForm, (std::set<std::string>{"nbsp", "quot", "amp", "lt", "gt"}));
  // Pins both ends of the table, so a row count that no longer fits the rows is noticed.
  EXPECT_STREQ(rows[0].Name, "nbsp");
  EXPECT_STREQ(rows[kEntityRowCount - 1].Name, "euro");
}

TEST(EntityTable, NumericAndUnknownReferences) {
  EntityDictionary dictionary;
  // Zero means no code. The hex prefix must be a small x while the digits take either case, and
  // names are case sensitive. One stray letter spoils the whole number. The highest code is
  // 0x10FFFF, so 1114112, one above it, gives 0, as does a number too long for 32 bits.
  struct {
    const char* text;
    DWORD code;
  } cases[] = {
      {"&eacute", 233},  {"&#233", 233},   {"&#xe9", 233},   {"&#xE9;", 233},
      {"&#Xe9", 0},      {"&nbsp", 32},     {"&nosuch", 0},   {"&#", 0},
      {"&#x", 0},        {"&#12a", 0},      {"&#1114112", 0}, {"&#x10FFFF", 0x10FFFF},
      {"&#99999999999999", 0}, {"eacute", 0}, {"&Eacute", 201}, {"&EACUTE", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(EntityCodeForName(c.text), c.code) << c.text;
  EXPECT_EQ(EntityCodeForName(nullptr), 0u);
}

TEST(EntityTable, NamesNeedTheDictionaryButCodesDoNot) {
  // Holds just when no earlier test has left the dictionary loaded. Numeric references are worked
  // out from their digits, so they need no table.
  EXPECT_EQ(EntityCodeForName("&eacute"), 0u);
  EXPECT_EQ(EntityCodeForName("&#233"), 233u);
  {
    EntityDictionary dictionary;
    EXPECT_EQ(EntityCodeForName("&eacute"), 233u);
  }
  EXPECT_EQ(EntityCodeForName("&eacute"), 0u);
}

TEST(EntityTable, NameForCode) {
  // The table gives nbsp the code 32, not 160, so this lookup agrees with the one for the name.
  EXPECT_STREQ(EntityNameForCode(32), "nbsp");
  EXPECT_EQ(EntityNameForCode(160), nullptr);
  EXPECT_STREQ(EntityNameForCode(8364), "euro");
  EXPECT_STREQ(EntityNameForCode(38), "amp");
  EXPECT_EQ(EntityNameForCode(65), nullptr);
}

TEST(EntityTable, NameForTextMatchesOtherSpellingsAndControlBytes) {
  NLS_PINFO info = NLS_current_info();
  struct {
    // A std::string, built from literals with the s suffix, because some texts hold a zero byte
    // that would end a C string early. In the 0x14 group two bytes give the code, high byte first:
    // 14 20 AC is 0x20AC.
    std::string text;
    const char* name;  // null: none
  } cases[] = {
      {"\x82"s, "eacute"},
      {"\x9C"s, "pound"},
      {"\x14\x20\xAC"s, "euro"},
      {"\x14\x00\xE9"s, "eacute"},    // the same character in the UCS group
      {"\x14\x20\x0C"s, "zwnj"},      // an ignorable character is still itself
      {"\x14\x20\x0F"s, "rlm"},
      {"\x07"s, "bull"},              // second pass: a lone byte b as form 01 b
      {"\x1A"s, "rarr"},
      {"\x01\x76"s, "trade"},
      {"\x1F"s, nullptr},           // a stray control byte without a form
      {"\x14\x4E\x00"s, nullptr},     // a character without an entity
  };
  for (const auto& c : cases) {
    const char* found =
        EntityNameForText(info, Bytes(c.text.data()), static_cast<WORD>(c.text.size()));
    if (c.name == nullptr) {
      EXPECT_EQ(found, nullptr) << c.text;
    } else {
      ASSERT_NE(found, nullptr) << c.name;
      EXPECT_STREQ(found, c.name);
    }
  }
  // Null text and zero length both give no name.
  EXPECT_EQ(EntityNameForText(info, nullptr, 1), nullptr);
  EXPECT_EQ(EntityNameForText(info, Bytes("\x82"), 0), nullptr);
}

TEST(EntityTable, ReleaseAndReloadLeaveOneEntryPerName) {
  LoadEntityTable();
  // A second load must not disturb the entries, and a second release must cope with a table that
  // is already empty.
  LoadEntityTable();
  EXPECT_EQ(EntityCodeForName("&euro"), 8364u);
  ReleaseEntityTable();
  ReleaseEntityTable();
  EXPECT_EQ(EntityCodeForName("&euro"), 0u);
}
