// The answers a host leaves on a chunk during its callbacks: event return
// strings stored byte for byte, slots outside 1-6 refused, and the link
// answer and return strings cleared before each link-data event.
#include "engine/chunk/pass_fixture.h"

#include "chunk/chunk_state.h"
#include "chunk/host_callbacks.h"
#include "session/conversion_context.h"

#include <cstring>
#include <memory>

namespace nntest {
namespace {

// Each test starts from a chunk over one stored paragraph, so both the answer slots and LinkKind
// can be set by hand without a conversion running.
class EventAnswerTest : public PassTest {
 protected:
  std::unique_ptr<NurvoRTChunk> Chunk() {
    CdBuilder b;
    b.PabDef(1).PabRef(1).Text(0x0A000001, "x");
    Store(b);
    return Define("Everything");
  }
};

TEST_F(EventAnswerTest, ReturnStringsHoldExactlyTheBytesGiven) {
  auto chunk = Chunk();
  ASSERT_TRUE(chunk);
  // LinkKind serves as a sentinel: the refused slots below must not write past the string array
  // into other fields, so it has to read 5 again at the end.
  chunk->LinkKind = 5;
  chunk->SetEventRetString(3, "a\0bc", 4);
  ASSERT_NE(chunk->EventRetStrings[2], nullptr);
  // Slot 3 is index 2. The comparison covers five bytes, the four given and an added NUL, and uses
  // memcmp because a string compare would stop at the embedded NUL.
  EXPECT_EQ(std::memcmp(chunk->EventRetStrings[2].get(), "a\0bc\0", 5), 0);
  chunk->SetEventRetString(3, "new", 3);
  EXPECT_STREQ(chunk->EventRetStrings[2].get(), "new");
  chunk->SetEventRetString(6, "", 0);
  EXPECT_STREQ(chunk->EventRetStrings[5].get(), "");
  for (WORD slot : {0, 7, 0xFFFF}) chunk->SetEventRetString(slot, "x", 1);
  for (int i = 0; i < NurvoRTChunk::kEventRetStringCount; ++i) {
    if (i != 2 && i != 5) {
      EXPECT_EQ(chunk->EventRetStrings[i], nullptr) << i;
    }
  }
  EXPECT_EQ(chunk->LinkKind, 5);
  chunk->CleanupEventRetString(3);
  // Cleaning a slot that is already empty must do nothing.
  chunk->CleanupEventRetString(3);
  EXPECT_EQ(chunk->EventRetStrings[2], nullptr);
}

int gCalls = 0;
void Silent(NurvoRTChunk*, WORD, const char*, WORD, DBID, UNID, UNID, const char*, WORD, const char*, WORD,
            const char*, WORD) {
  // Leaves no answer, so whatever the event hands back could only be left over from before.
  ++gCalls;
}

TEST_F(EventAnswerTest, LinkDataEventsStartWithoutAnAnswer) {
  auto chunk = Chunk();
  ASSERT_TRUE(chunk);
  chunk->LinkAnswer = 4;
  chunk->SetEventRetString(1, "stale", 5);
  chunk->SetEventRetString(4, "kept", 4);
  ConversionContext context{};
  StoreHostEvents(chunk.get(), &context);
  chunk->State->QueryLinkData = reinterpret_cast<void*>(Silent);
  HostEventAnswer answer{};
  context.Render.Events.QueryLinkData(context.Render.Events.Owner, 2, "http://x", nullptr, nullptr, nullptr, nullptr,
                                      nullptr, &answer);
  EXPECT_EQ(gCalls, 1);
  EXPECT_EQ(answer.Code, 0);
  EXPECT_EQ(answer.Text[0], nullptr);
  // Only slot 1 is cleared for this event; slot 4, at index 3, keeps its string.
  EXPECT_STREQ(chunk->EventRetStrings[3].get(), "kept");
  chunk->State->QueryLinkData = nullptr;
}

} // namespace
} // namespace nntest
