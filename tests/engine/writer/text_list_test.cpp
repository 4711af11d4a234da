// JoinTextList: joining, room limits and separators.
#include "writer/text_list.h"

#include "nnotes/itemvalue.h"

#include <gtest/gtest.h>

#include <cstring>

#include <string>
#include <vector>

namespace {

// Checks the text and length that JoinTextList returns, and that it keeps within the room it is
// given. ListOf encodes entries into the byte form the function reads, and each test holds that
// vector while passing its data pointer.
std::vector<BYTE> ListOf(const std::vector<std::string>& entries) {
  std::vector<BYTE> value;
  EXPECT_TRUE(nn::EncodeTextList(entries, &value));
  return value;
}

}  // namespace

TEST(JoinTextList, JoinsWhileEntriesAndASeparatorFit) {
  struct {
    std::vector<std::string> entries;
    const char* separator;
    // Bytes of room, terminator included. "a, bb" is five long but counts as seven with a
    // separator after it, so 5 stops at "a" and 7 takes both.
    WORD size;
    const char* text;
  } cases[] = {
      {{"a", "bb"}, ", ", 100, "a, bb"},
      {{"a", "bb"}, ", ", 4, "a"},
      {{"a", "bb"}, ", ", 5, "a"},
      {{"a", "bb"}, ", ", 7, "a, bb"},  // the last separator needs room too
      {{"abc"}, ";", 3, ""},
      {{}, ";", 10, ""},
      {{""}, ";", 10, ""},
      {{"", "x"}, ";", 10, ";x"},
      {{"a", "b", "c"}, "", 3, "ab"},   // the terminator keeps its byte
      {{"a", "b", "c"}, "", 4, "abc"},
      {{"a", "b"}, nullptr, 10, "ab"},
  };
  for (const auto& c : cases) {
    std::vector<BYTE> list = ListOf(c.entries);
    // Four bytes past the stated size keep their 'x' unless the function overruns.
    std::vector<char> dest(c.size + 4, 'x');
    WORD length = JoinTextList(list.data(), dest.data(), c.separator, c.size);
    EXPECT_EQ(length, std::strlen(c.text)) << c.text;
    EXPECT_STREQ(dest.data(), c.text);
    for (std::size_t i = c.size; i < dest.size(); ++i) EXPECT_EQ(dest[i], 'x') << "overrun";
  }
}

TEST(JoinTextList, MissingArgumentsGiveNothing) {
  std::vector<BYTE> list = ListOf({"a"});
  char dest[8] = "old";
  EXPECT_EQ(JoinTextList(nullptr, dest, ";", sizeof dest), 0);
  EXPECT_STREQ(dest, "");
  EXPECT_EQ(JoinTextList(list.data(), nullptr, ";", 8), 0);
  EXPECT_EQ(JoinTextList(list.data(), dest, ";", 0), 0);
}
