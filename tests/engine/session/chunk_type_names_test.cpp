// The chunk element-type names and their three lookups.
#include "session/chunk_type_names.h"

#include <gtest/gtest.h>

namespace {

TEST(ChunkTypeNames, TableAndLookups) {
  EXPECT_STREQ(ChunkTypeNames[0], "Everything");
  EXPECT_STREQ(ChunkTypeNames[27], "HR");
  EXPECT_STREQ(ChunkTypeNames[42], "NumberList");
  EXPECT_STREQ(ChunkTypeName(33, "x"), "GraphicHotspot");
  EXPECT_STREQ(ChunkTypeName(43, "default"), "default");
  EXPECT_EQ(ChunkTypeByName("xml"), 22);
  EXPECT_EQ(ChunkTypeByName("Nothing"), 0);
  EXPECT_EQ(ChunkTypeByName(nullptr), 0);
  // Prefix lookups take the first name in table order.
  EXPECT_EQ(ChunkTypeByPrefix("TextParagraph"), 9);
  EXPECT_EQ(ChunkTypeByPrefix("GraphicHotspot"), 15);
  EXPECT_EQ(ChunkTypeByPrefix("Paragraphs"), 21);
  EXPECT_EQ(ChunkTypeByPrefix("Nothing"), 0);
  for (WORD type = 0; type < kChunkTypeCount; ++type) EXPECT_EQ(ChunkTypeByName(ChunkTypeNames[type]), type);
}

} // namespace
