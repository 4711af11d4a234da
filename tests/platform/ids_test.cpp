// UNID and replica-ID text forms.
#include "nnotes/ids.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

// Checks the hex text forms of UNIDs and replica IDs both ways, and that generated UNIDs do not
// repeat. Both forms put the high word Innards[1] before Innards[0], each as eight digits, and a
// UNID writes its File pair before its Note pair. Writing gives upper case, while reading takes
// lower case too.
TEST(Ids, UnidTextIsFileHighWordFirstUpperCase) {
  UNID u{};
  u.File.Innards[0] = 0x00000F0A;
  u.File.Innards[1] = 0xABCDEF01;
  u.Note.Innards[0] = 0x1;
  u.Note.Innards[1] = 0x8025DEAD;
  char text[UNID_TEXT_SIZE];
  UnidToText(&u, text);
  EXPECT_STREQ(text, "ABCDEF0100000F0A8025DEAD00000001");
  UNID back{};
  ASSERT_TRUE(TextToUnid("abcdef0100000f0a8025dead00000001", &back));
  EXPECT_EQ(std::memcmp(&u, &back, sizeof u), 0);
  // Length must be exact: the cases have 0, 31 and 33 digits, then 32 with a G that is no hex
  // digit.
  for (const char* bad : {"", "ABCDEF0100000F0A8025DEAD0000000", "ABCDEF0100000F0A8025DEAD000000012",
                          "GBCDEF0100000F0A8025DEAD00000001"}) {
    EXPECT_FALSE(TextToUnid(bad, &back)) << bad;
  }
  EXPECT_FALSE(TextToUnid(nullptr, &back));
}

TEST(Ids, ReplicaIdTextIsHighWordFirst) {
  DBREPLICAID r{};
  r.Innards[0] = 0x0000BEEF;
  r.Innards[1] = 0x852574A1;
  char text[REPLICAID_TEXT_SIZE];
  ReplicaIdToText(&r, text);
  EXPECT_STREQ(text, "852574A10000BEEF");
  DBREPLICAID back{};
  ASSERT_TRUE(TextToReplicaId("852574a10000beef", &back));
  EXPECT_EQ(back.Innards[0], r.Innards[0]);
  EXPECT_EQ(back.Innards[1], r.Innards[1]);
  EXPECT_FALSE(TextToReplicaId("852574A1", &back));
}

TEST(Ids, NewUnidsAreDistinct) {
  // Text is compared because std::set needs an ordering, and std::string has one.
  std::set<std::string> seen;
  for (int i = 0; i < 2000; ++i) {
    UNID u;
    NewUnid(&u);
    char text[UNID_TEXT_SIZE];
    UnidToText(&u, text);
    EXPECT_TRUE(seen.insert(text).second) << text;
  }
}
