// The memory pool: size classes, reuse, the shared empty text, strings,
// unknown pointers, locking, bulk release, failures and the leak report.
#include "session_fixture.h"

#include "session/memory_pool.h"
#include "session/messages.h"

#include "nnotes/osmem.h"

#include <cstring>
#include <vector>

using nntest::SessionTest;

namespace {

// Copies each block's Size in list order, free blocks and blocks in use alike. Comparing one
// snapshot with a later one shows whether a call left a header behind or removed one. An empty
// list gives an empty vector.
std::vector<DWORD> Sizes(const PoolBlock* head) {
  std::vector<DWORD> out;
  for (const PoolBlock* b = head; b != nullptr; b = b->Next) out.push_back(b->Size);
  return out;
}

// A free block is known by its empty CallerFile, which NurvoDealloc clears while the header stays
// in the list. The comparison yields 0 or 1, so the sum is the number of free blocks.
int CountFree(const PoolBlock* head) {
  int n = 0;
  for (const PoolBlock* b = head; b != nullptr; b = b->Next) n += b->CallerFile[0] == '\0';
  return n;
}

} // namespace

TEST_F(SessionTest, RequestsAreServedByTheirSizeClass) {
  // The rows sit on both sides of the class bounds: 32 still fits class 32, while 33 moves up to
  // 128. They start at 2 because a one-byte request gets the shared constant instead of a block of
  // its own.
  struct {
    DWORD request, block;
  } cases[] = {{2, 32},        {32, 32},       {33, 128},      {128, 128},     {129, 256},
               {256, 256},     {257, 512},     {4096, 4096},   {4097, 6144},   {16384, 16384},
               {16385, 32768}, {49152, 49152}, {49153, 65406}, {65406, 65406}};
  for (auto c : cases) {
    PoolBlock* b = NurvoAllocBlock(Session(), __LINE__, "lsxsessi", c.request, 0);
    ASSERT_NE(b, nullptr) << c.request;
    EXPECT_EQ(b->Size, c.block) << c.request;
    EXPECT_STREQ(b->CallerFile, "lsxsessi");
  }
  // The list stays in descending size order.
  std::vector<DWORD> sizes = Sizes(Globals()->BlockList);
  // Equal neighbours are allowed, since requests of 2 and 32 bytes both leave a block of size 32.
  // Starting at 1 keeps sizes[i - 1] in range, also for an empty list.
  for (std::size_t i = 1; i < sizes.size(); ++i) EXPECT_GE(sizes[i - 1], sizes[i]);
  EXPECT_EQ(HostMessages(), "");
}

TEST_F(SessionTest, OversizedRequestIsRefusedWithALogLineAndAMessage) {
  std::vector<DWORD> before = Sizes(Globals()->BlockList);
  // 65407 is one more than the largest class, 65406, so no class can serve it. The 77 and
  // "rtproc5" given here come back in the log line but not in the host message.
  EXPECT_EQ(NurvoAlloc(Session(), 77, "rtproc5", 65407, 0), nullptr);
  EXPECT_EQ(LogCount("Larim: Memory allocation error at 77 in rtproc5"), 1) << Log();
  // Reading the host messages also empties them; the later comparisons with an empty string depend
  // on that.
  EXPECT_EQ(HostMessages(), "6|Larim: Memory allocation error\n");
  EXPECT_EQ(Sizes(Globals()->BlockList), before);
  // The large-block call refuses silently.
  nn::StartLogCapture();
  EXPECT_EQ(NurvoAllocLargeBlock(Session(), 78, "rtproc5", 65407, 0), nullptr);
  EXPECT_EQ(Log(), "");
  EXPECT_EQ(HostMessages(), "");
  // One byte less is served, so the null above came from the size alone.
  EXPECT_NE(NurvoAllocLargeBlock(Session(), 79, "rtproc5", 65406, 0), nullptr);
  // Null session, null file and size 0 give null without a report.
  EXPECT_EQ(NurvoAlloc(nullptr, 1, "x", 10, 0), nullptr);
  EXPECT_EQ(NurvoAlloc(Session(), 1, nullptr, 10, 0), nullptr);
  EXPECT_EQ(NurvoAlloc(Session(), 1, "x", 0, 0), nullptr);
  EXPECT_EQ(HostMessages(), "");
}

TEST_F(SessionTest, OneByteRequestsShareTheConstantEmptyText) {
  void* a = NurvoAlloc(Session(), 1, "a", 1, 0);
  // The second request asks for zero fill and still gets the same address, as the shared text is
  // one zero byte already.
  void* b = NurvoAlloc(Session(), 2, "b", 1, 1);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_EQ(*static_cast<char*>(a), '\0');
  PoolBlock* constant = Globals()->ConstantBlock;
  ASSERT_NE(constant, nullptr);
  EXPECT_STREQ(constant->CallerFile, "*CONSTANT");
  EXPECT_EQ(constant->Kind, kPoolKindConstant);
  // Both requests were counted on the one constant block, though no new memory was handed out.
  EXPECT_EQ(constant->UseCount, 2u);
  // Freeing the shared text is accepted quietly, here as often as it was requested. The address
  // stays valid for other holders, and the next one-byte request returns it again.
  NurvoDealloc(Session(), a);
  NurvoDealloc(Session(), a);
  EXPECT_EQ(Log(), "");
  EXPECT_EQ(NurvoAlloc(Session(), 3, "c", 1, 0), a);
}

TEST_F(SessionTest, FreedBlockIsReusedOnlyForItsOwnClass) {
  PoolBlock* first = NurvoAllocBlock(Session(), 10, "first", 512, 0);
  ASSERT_NE(first, nullptr);
  // The pattern marks the memory, so that the later reuse can show whether the old contents were
  // kept or cleared.
  std::memset(first->Data, 0x5A, 512);
  NurvoDealloc(Session(), first->Data);
  EXPECT_EQ(first->CallerFile[0], '\0');
  EXPECT_EQ(first->CallerLine, 0);

  // A free block of 512 bytes is at hand and large enough, yet 200 bytes must not take it: a
  // request looks in its own class, with no fallback to a larger one.
  PoolBlock* small = NurvoAllocBlock(Session(), 20, "small", 200, 0);
  EXPECT_NE(small, first) << "200 bytes is class 256";
  PoolBlock* again = NurvoAllocBlock(Session(), 30, "rtitemi", 300, 0);
  EXPECT_EQ(again, first);
  // UseCount counts how often the block was handed out. Freeing does not lower it, so the second
  // use makes it 2.
  EXPECT_EQ(again->UseCount, 2u);
  EXPECT_EQ(again->CallerLine, 30);
  EXPECT_STREQ(again->CallerFile, "rtitemi");
  EXPECT_EQ(static_cast<BYTE*>(again->Data)[0], 0x5A) << "no zero fill asked";

  NurvoDealloc(Session(), again->Data);
  NurvoDealloc(Session(), again->Data);  // twice: nothing changes
  EXPECT_EQ(again->UseCount, 2u);
  EXPECT_EQ(Log(), "");
  PoolBlock* zeroed = NurvoAllocBlock(Session(), 40, "a_very_long_file_name", 300, 1);
  ASSERT_EQ(zeroed, first);
  // The header keeps the first nine characters of the file name; a longer one is cut, not refused.
  EXPECT_STREQ(zeroed->CallerFile, "a_very_lo");
  // Zero fill covers the whole 512 bytes of the class, not just the 300 requested, so no 0x5A is
  // left behind the caller's part.
  for (int i = 0; i < 512; ++i) ASSERT_EQ(static_cast<BYTE*>(zeroed->Data)[i], 0) << i;
}

TEST_F(SessionTest, PoolStrings) {
  LSXLsiSession* s = Session();
  // A count of 0 means the whole text. An empty text needs one byte for its terminator, so it
  // becomes a one-byte request and shares the constant.
  char* empty = NurvoAllocString(s, 1, "t", "", 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty, NurvoAlloc(s, 1, "t", 1, 0));

  // Three characters plus the terminator make 4 bytes, hence the block of class 32 checked below.
  char* three = NurvoAllocString(s, 1, "t", "abcdef", 3);
  EXPECT_STREQ(three, "abc");
  PoolBlock* b = Globals()->BlockList;
  while (b != nullptr && b->Data != three) b = b->Next;
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->Size, 32u);

  char* padded = NurvoAllocString(s, 1, "t", "ab", 6);  // count past the text's end
  ASSERT_NE(padded, nullptr);
  // Six bytes plus the terminator are compared with memcmp, because a string comparison would stop
  // at the first zero and miss rubbish in the padding.
  EXPECT_EQ(std::memcmp(padded, "ab\0\0\0\0\0", 7), 0);
  EXPECT_STREQ(NurvoAllocString(s, 1, "t", "whole", 0), "whole");
  EXPECT_EQ(NurvoAllocString(s, 1, "t", nullptr, 0), nullptr);
  EXPECT_EQ(NurvoAllocString(s, 1, nullptr, "x", 0), nullptr);
  EXPECT_EQ(NurvoAllocString(nullptr, 1, "t", "x", 0), nullptr);

  // The key is matched without regard to case, and the quotes around the value are dropped while
  // the blank inside them stays.
  EXPECT_STREQ(NurvoAllocOptionValue(s, 1, "t", "A=1 Title='two words'", "title="),
               "two words");
  // An empty value gives null just as a missing key does, so a caller cannot tell the two apart by
  // the result.
  EXPECT_EQ(NurvoAllocOptionValue(s, 1, "t", "A=1 Title=", "Title="), nullptr);
  EXPECT_EQ(NurvoAllocOptionValue(s, 1, "t", "A=1", "Title="), nullptr);
}

TEST_F(SessionTest, FreeingAnUnknownPointerIsReportedWithHints) {
  PoolBlock* b = NurvoAllocBlock(Session(), 123, "rtproc", 300, 0);
  ASSERT_NE(b, nullptr);
  // The address lies inside the block but is not its start. The pool frees by exact start address,
  // so this is reported and the block is left alone.
  NurvoDealloc(Session(), static_cast<char*>(b->Data) + 10);
  EXPECT_EQ(LogCount("Attempted to deallocate a pointer not allocated through system."), 1);
  // The hint gives the class size, 512, not the 300 bytes requested, with the line and file of the
  // allocation.
  EXPECT_EQ(LogCount("1) Might be related to item of size 512 allocated at line 123 in file rtproc"),
            1)
      << Log();
  EXPECT_EQ(LogCount("2)"), 0);
  EXPECT_EQ(HostMessages(), "6|Attempted to deallocate a pointer not allocated through system.\n");
  EXPECT_STREQ(b->CallerFile, "rtproc") << "the block stays in use";

  // Past the end but within 100 bytes still hints; further away does not.
  nn::StartLogCapture();
  NurvoDealloc(Session(), static_cast<char*>(b->Data) + 512 + 100);
  EXPECT_EQ(LogCount("Might be related to item of size 512"), 1);
  nn::StartLogCapture();
  NurvoDealloc(Session(), static_cast<char*>(b->Data) + 512 + 101);
  EXPECT_EQ(LogCount("Might be related to item of size 512"), 0);
}

TEST_F(SessionTest, ReleaseMemoryUnlocksFreedBlocks) {
  SetIni("ZELKReleaseMemory", "1");
  ASSERT_EQ(Globals()->KeepLocked, 0u);
  PoolBlock* b = NurvoAllocBlock(Session(), 1, "t", 300, 0);
  ASSERT_NE(b->Data, nullptr);
  NurvoDealloc(Session(), b->Data);
  // With this setting a free block keeps its Handle but has no address. Data is null until the
  // block is handed out again, so it must not be read from a free header.
  EXPECT_EQ(b->Data, nullptr);
  EXPECT_NE(b->Handle, NULLHANDLE);
  EXPECT_EQ(NurvoAllocBlock(Session(), 2, "t", 300, 1), b);
  EXPECT_NE(b->Data, nullptr);
}

TEST_F(SessionTest, OldMemoryModelUsesTheGeneralAllocator) {
  SetIni("ZELKOldMemoryModel", "1");
  ASSERT_EQ(Globals()->MemoryModel, 1u);
  // The block that exists from the start of the session follows the model too, not just those
  // requested later.
  EXPECT_EQ(Globals()->BlockList->Kind, kPoolKindHandle);
  PoolBlock* b = NurvoAllocBlock(Session(), 1, "t", 300, 0);
  EXPECT_EQ(b->Kind, kPoolKindHandle);
  DWORD size = 0;
  EXPECT_EQ(OSMemGetSize(b->Handle, &size), NOERROR);
  // The platform allocation has the size of the class, 512, for a request of 300 bytes.
  EXPECT_EQ(size, 512u);
}

TEST_F(SessionTest, PlatformAllocationFailureFailsTheRequestOnly) {
  // The two memory models word the failure differently: the text of model 1 has a full stop after
  // "memory".
  struct {
    const char* model;
    const char* line;
  } cases[] = {{"0", "Larim: Unable to allocate 512 bytes of memory: "},
               {"1", "Larim: Unable to allocate 512 bytes of memory.: "}};
  for (auto c : cases) {
    SetIni("ZELKOldMemoryModel", c.model);
    EndSession();
    // Globals() brings the new session up here, before the failure is armed. In the other order
    // the one failure could be spent on setting up the session instead of on the request.
    std::vector<DWORD> before = Sizes(Globals()->BlockList);
    nn::StartLogCapture();
    nn::FailNextAllocations(1);
    EXPECT_EQ(NurvoAlloc(Session(), 55, "rtchunki", 300, 0), nullptr);
    EXPECT_EQ(LogCount(c.line), 1) << Log();
    EXPECT_EQ(LogCount("Larim: Memory allocation error at 55 in rtchunki"), 1) << Log();
    // One failed request gives the host the same message twice, while the log holds two different
    // lines.
    EXPECT_EQ(HostMessages(),
              "6|Larim: Memory allocation error\n6|Larim: Memory allocation error\n");
    EXPECT_EQ(Sizes(Globals()->BlockList), before) << "no header stays behind";
    EXPECT_NE(NurvoAlloc(Session(), 56, "rtchunki", 300, 0), nullptr);
  }
}

TEST_F(SessionTest, FreeUpExcessKeepsFewFreeBlocksAndDropsMany) {
  // All blocks are held before the first is freed, so the pool ends up with that many separate
  // free blocks. Freeing each at once would reuse a single block over and over.
  auto churn = [&](int blocks) {
    std::vector<void*> held;
    for (int i = 0; i < blocks; ++i) held.push_back(NurvoAlloc(Session(), 1, "t", 512, 0));
    for (void* p : held) NurvoDealloc(Session(), p);
  };
  void* busy = NurvoAlloc(Session(), 1, "t", 512, 0);
  churn(100);
  NurvoFreeUpExcess(Session(), 0, 0);
  EXPECT_EQ(CountFree(Globals()->BlockList), 101);  // with the first 65406-byte block

  // This leaves 2000 * 512 + 65406 = 1089406 free bytes, still below the byte limit of 1962180, so
  // it is not the byte total that clears the list here.
  churn(2000);
  NurvoFreeUpExcess(Session(), 0, 4096);
  EXPECT_EQ(CountFree(Globals()->BlockList), 0);
  ASSERT_NE(Globals()->BlockList, nullptr);
  EXPECT_EQ(Globals()->BlockList->Data, busy) << "blocks in use are never touched";
  EXPECT_EQ(Globals()->BlockList->Next, nullptr);

  churn(10);
  // With 1 as the second argument even a few free blocks go, where the first call with 0 kept 101
  // of them.
  NurvoFreeUpExcess(Session(), 1, 0);
  EXPECT_EQ(CountFree(Globals()->BlockList), 0);
  EXPECT_EQ(Sizes(Globals()->BlockList), std::vector<DWORD>{512});
}

TEST_F(SessionTest, FreeUpExcessDropsAllWhenFreeBytesPassTheLimit) {
  // 31 free blocks of 65406 bytes: over 1962180 free bytes.
  std::vector<void*> held;
  // The limit equals 30 * 65406 = 1962180, so 31 blocks, 2027586 bytes, are the first number of
  // largest blocks to pass it.
  for (int i = 0; i < 31; ++i) held.push_back(NurvoAlloc(Session(), 1, "t", 65406, 0));
  for (void* p : held) NurvoDealloc(Session(), p);
  NurvoFreeUpExcess(Session(), 0, 0);
  EXPECT_EQ(Globals()->BlockList, nullptr);
  EXPECT_EQ(nn::CountMemoryBlocks(), 1u) << "only the session state is left";
}

TEST_F(SessionTest, EndingTheSessionReportsBlocksStillInUse) {
  // A debug-level report: without a level the user sees nothing of it.
  NurvoAlloc(Session(), 10, "leaky", 100, 0);
  // The block in use is released here as well, without a report because no debug level is set. The
  // pool can be used again afterwards.
  NurvoDeallocate(Session(), 1);
  EXPECT_EQ(LogCount("NurvoDeallocate all"), 0) << Log();
  SetIni("ZelkJournalDebug", "1");
  for (int line : {11, 12, 13}) NurvoAlloc(Session(), line, "leaky", 100, 0);
  // The shared constant is in use as well but is no leak: the report below counts three items, not
  // four.
  NurvoAlloc(Session(), 14, "constant", 1, 0);
  EndSession();
  EXPECT_EQ(LogCount("NurvoDeallocate all: Freeing item of size 128 allocated at line "), 3)
      << Log();
  EXPECT_EQ(LogCount("allocated at line 12 in file leaky"), 1);
  EXPECT_EQ(nn::CountMemoryBlocks(), 0u);

  nn::StartLogCapture();
  // The flag silences the report even at debug level, but the memory must still be released. It is
  // a global, so it is set back to 0 to keep later tests unaffected.
  MessageSuppressionFlag = 1;
  for (int line : {11, 12, 13}) NurvoAlloc(Session(), line, "leaky", 100, 0);
  EndSession();
  MessageSuppressionFlag = 0;
  EXPECT_EQ(LogCount("NurvoDeallocate all"), 0);
  EXPECT_EQ(nn::CountMemoryBlocks(), 0u);
}

TEST_F(SessionTest, DeallocateWithAModeNeedsABlockInUse) {
  SetIni("ZelkJournalDebug", "1");
  NurvoDeallocate(Session(), 1);
  EXPECT_NE(Globals()->BlockList, nullptr) << "all free: nothing happens";
  NurvoAlloc(Session(), 1, "t", 100, 0);
  // One block in use is enough for the whole list to go, free blocks included. The single report
  // line shows that the free ones are not listed.
  NurvoDeallocate(Session(), 1);
  EXPECT_EQ(Globals()->BlockList, nullptr);
  EXPECT_EQ(LogCount("NurvoDeallocate all"), 1);
}

// The free block a request gets is always the first free block of its class
// in list order, however many blocks there are and in whatever order they
// were freed, also across a bulk release and with freed blocks unlocked.
TEST_F(SessionTest, RequestsTakeTheFirstFreeBlockOfTheirClassInListOrder) {
  // A plain walk of the list serves as the reference the pool's own choice is compared with, so it
  // must not use the pool's lookup.
  auto firstFreeInList = [&](DWORD cls) -> PoolBlock* {
    for (PoolBlock* b = Globals()->BlockList; b != nullptr; b = b->Next) {
      if (b->Size == cls && b->CallerFile[0] == '\0') return b;
    }
    return nullptr;
  };
  for (const char* release : {"0", "1"}) {
    SetIni("ZELKReleaseMemory", release);
    // The session is ended after the setting changes, so that the next one starts with the new
    // value and an untouched list.
    EndSession();
    const DWORD requests[] = {20, 100, 500, 3000, 20000};
    std::vector<PoolBlock*> held;
    unsigned seed = 12345;
    // The fixed seed makes each run repeat the same steps. The comma operator updates seed first
    // and then returns 15 of its bits, 0 to 32767; unsigned overflow wraps by definition.
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    for (int round = 0; round < 3000; ++round) {
      if (round == 1500) {
        NurvoFreeUpExcess(Session(), 0, 4096);  // drops large free blocks
        NurvoFreeUpExcess(Session(), 1, 0);
      }
      // About two rounds in five free a block and the others allocate, so the number of held
      // blocks grows while free ones keep appearing at random places.
      if (!held.empty() && next() % 5 < 2) {
        std::size_t at = next() % held.size();
        NurvoDeallocBlock(Session(), held[at]);
        // The last entry fills the gap, which removes an element without shifting the rest.
        held[at] = held.back();
        held.pop_back();
        continue;
      }
      DWORD request = requests[next() % 5];
      // The expected block must be looked up before the request, which marks it as taken. A null
      // result means the class has no free block, and then a new block is acceptable.
      PoolBlock* expected = firstFreeInList(PoolSizeClass(request));
      PoolBlock* got = NurvoAllocBlock(Session(), round, "order", request, 0);
      ASSERT_NE(got, nullptr) << round;
      if (expected != nullptr) {
        ASSERT_EQ(got, expected) << "round " << round << " release " << release;
      }
      held.push_back(got);
    }
    // Every block in use is still found by its address.
    for (PoolBlock* b : held) NurvoDealloc(Session(), b->Data);
    EXPECT_EQ(LogCount("Attempted to deallocate"), 0) << Log();
    for (PoolBlock* b = Globals()->BlockList; b != nullptr; b = b->Next) {
      ASSERT_EQ(b->CallerFile[0], '\0') << b->Size;
    }
  }
}
