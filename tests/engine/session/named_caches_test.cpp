// Named output caches and the one-segment buffer.
#include "session_fixture.h"

#include "nnotes/nls.h"
#include "nnotes/osmem.h"
#include "support/plane_characters.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using nntest::SessionTest;

namespace {

// Capacity and fill of one segment. The defaulted comparison lets whole vectors of them be
// compared in one check.
struct Seg {
  DWORD capacity, used;
  bool operator==(const Seg&) const = default;
};

// GetNextCache starts at the first segment of the name when given null, and otherwise continues
// behind the segment passed in. The result shows how a text was split.
std::vector<Seg> Segments(LSXLsiSession* s, const char* name) {
  std::vector<Seg> out;
  for (cachedstuff_info* c = s->GetNextCache(name, nullptr); c != nullptr;
       c = s->GetNextCache(name, c)) {
    out.push_back({c->capacity, c->used});
  }
  return out;
}

// Repeats the 23 letters a to w. Neither 16351 nor 65406 is a multiple of 23, so a segment that is
// lost, repeated or swapped breaks the pattern and shows up in a comparison.
std::string Pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 23);
  return s;
}

// The buffer is sized by the reported length and then cut to what was really copied, so a
// disagreement between the two calls makes the comparison with the expected text fail.
std::string ReadAll(LSXLsiSession* s, const char* name) {
  std::string out(s->LengthOfCachedStuff(name), '\0');
  out.resize(s->CopyFromCachedStuff(DWORD(out.size()), name, out.data()));
  return out;
}

} // namespace

TEST_F(SessionTest, ActOnTextIsAppendedInSmallSegments) {
  auto* s = Session();
  std::string text = Pattern(40000);
  // 40000 bytes fill two segments of 16351 and leave 40000 - 32702 = 7298 for the third.
  EXPECT_EQ(s->CopyToCachedStuff(DWORD(text.size()), "ActOnText", text.data(), 0), 40000u);
  EXPECT_EQ(Segments(s, "ActOnText"),
            (std::vector<Seg>{{16351, 16351}, {16351, 16351}, {16351, 7298}}));
  EXPECT_EQ(s->LengthOfCachedStuff("ActOnText"), 40000u);
  EXPECT_EQ(ReadAll(s, "ActOnText"), text);

  // Another name gets the largest segments, and appending fills the last
  // open one first.
  EXPECT_EQ(s->CopyToCachedStuff(70000, "Other", Pattern(70000).data(), 0), 70000u);
  // The first copy left 70000 - 65406 = 4594 bytes in the second segment; these three join them,
  // giving 4597 and no third segment.
  EXPECT_EQ(s->CopyToCachedStuff(3, "Other", "xyz", 0), 3u);
  EXPECT_EQ(Segments(s, "Other"), (std::vector<Seg>{{65406, 65406}, {65406, 4597}}));
  EXPECT_EQ(ReadAll(s, "Other"), Pattern(70000) + "xyz");
  EXPECT_EQ(s->CopyToCachedStuff(0, "Other", "x", 0), 0u);
  EXPECT_EQ(s->CopyToCachedStuff(1, nullptr, "x", 0), 0u);
  EXPECT_EQ(s->CopyToCachedStuff(1, "Other", nullptr, 0), 0u);
}

TEST_F(SessionTest, ExactCopyClosesEarlierSegmentsAndStandsAlone) {
  auto* s = Session();
  s->CopyToCachedStuff(4, "JournalHeader", "head", 0);
  // A nonzero last argument asks for an exact copy: a segment of its own with room for the 10
  // bytes and a terminating zero, closed at once. The return value counts the 10 bytes without the
  // zero.
  EXPECT_EQ(s->CopyToCachedStuff(10, "JournalHeader", "0123456789", 5), 10u);
  cachedstuff_info* first = s->GetNextCache("JournalHeader", nullptr);
  cachedstuff_info* exact = s->GetNextCache("JournalHeader", first);
  ASSERT_NE(exact, nullptr);
  // The earlier segment had plenty of room but is closed too. Otherwise later text could be
  // appended in front of the exact copy and change the order.
  EXPECT_NE(first->closed, 0);
  EXPECT_EQ(exact->capacity, 11u);
  EXPECT_EQ(exact->used, 11u);
  EXPECT_NE(exact->closed, 0);
  EXPECT_EQ(exact->value, 5);
  EXPECT_EQ(std::memcmp(exact->data, "0123456789", 11), 0);
  // The length adds up the used bytes, 4 + 11, so the terminator of the exact copy is part of it.
  EXPECT_EQ(s->LengthOfCachedStuff("JournalHeader"), 15u);

  // Both earlier segments are closed, so these three bytes need a new one.
  s->CopyToCachedStuff(3, "JournalHeader", "end", 0);
  EXPECT_EQ(Segments(s, "JournalHeader"),
            (std::vector<Seg>{{65406, 4}, {11, 11}, {65406, 3}}));

  // Too large for an exact copy: appended as usual.
  std::string big = Pattern(70000);
  EXPECT_EQ(s->CopyToCachedStuff(DWORD(big.size()), "Big", big.data(), 2), 70000u);
  EXPECT_EQ(ReadAll(s, "Big"), big);
  EXPECT_EQ(HostMessages(), "");
}

TEST_F(SessionTest, CleaningOneCacheLeavesTheOthersInOrder) {
  SetIni("ZelkJournalDebug", "1");  // the pool reports a leak at a debug level only
  auto* s = Session();
  // The nonzero value gives each copy its own segment, so the two names alternate in the list and
  // cleaning one has to unlink from between the other's.
  s->CopyToCachedStuff(3, "A", "a1-", 1);
  s->CopyToCachedStuff(3, "B", "b1-", 1);
  s->CopyToCachedStuff(3, "A", "a2-", 1);
  s->CopyToCachedStuff(3, "B", "b2-", 1);
  s->CleanUpCachedStuff("B");
  EXPECT_EQ(s->CachedStuffExists("B"), 0);
  EXPECT_EQ(s->LengthOfCachedStuff("A"), 8u);
  // The explicit length of 8 is needed because each exact copy carries its zero into the text;
  // without it the expected string would end at the first one.
  EXPECT_EQ(ReadAll(s, "A"), std::string("a1-\0a2-\0", 8));
  // A null name clears the caches of every name.
  s->CleanUpCachedStuff(nullptr);
  EXPECT_EQ(Globals()->CacheList, nullptr);
  EndSession();
  EXPECT_EQ(LogCount("NurvoDeallocate all"), 0) << "segments went back to the pool";
}

TEST_F(SessionTest, CopyFromCachedStuffStopsAtTheMaximum) {
  auto* s = Session();
  s->CopyToCachedStuff(6, "X", "abcdef", 0);
  s->CopyToCachedStuff(2, "Y", "yy", 0);
  char out[8];
  // The filler shows which bytes were written: the fifth must still be '#' after a copy of four.
  std::memset(out, '#', sizeof out);
  EXPECT_EQ(s->CopyFromCachedStuff(4, "X", out), 4u);
  EXPECT_EQ(std::string(out, 5), "abcd#") << "no terminating zero";
  EXPECT_EQ(s->CopyFromCachedStuff(0, "X", out), 0u);
  EXPECT_EQ(s->CopyFromCachedStuff(4, "X", nullptr), 0u);
  EXPECT_EQ(s->CopyFromCachedStuff(4, "Z", out), 0u);
}

TEST_F(SessionTest, GetCacheBufferReturnsRoomOrANewSegment) {
  auto* s = Session();
  cachedstuff_info* seg = s->CreateCachedStuff(150, "Room");
  ASSERT_NE(seg, nullptr);
  seg->used = 100;  // 50 free
  // The segment has 50 bytes left, and a request is not split over two segments, so a new one is
  // made.
  cachedstuff_info* fresh = s->GetCacheBuffer(100, "Room");
  ASSERT_NE(fresh, seg);
  EXPECT_EQ(fresh->capacity, 65406u);
  seg->used = 50;  // 100 free, but the newer segment has room too: the last wins
  EXPECT_EQ(s->GetCacheBuffer(100, "Room"), fresh);
  // With the newer segment full the search falls back to the older one, whose 100 free bytes are
  // exactly enough.
  fresh->used = fresh->capacity;
  EXPECT_EQ(s->GetCacheBuffer(100, "Room"), seg);

  EXPECT_EQ(s->GetCacheBuffer(16351, "ActOnText")->capacity, 16351u);
  // One byte more than the small segment holds does not fail for this name; it gets a segment of
  // the largest size instead.
  EXPECT_EQ(s->GetCacheBuffer(16352, "ActOnText")->capacity, 65406u);
  EXPECT_EQ(s->GetCacheBuffer(0, "Room"), nullptr);
  EXPECT_EQ(s->GetCacheBuffer(10, nullptr), nullptr);
}

TEST_F(SessionTest, CacheNamesAreCutAndCompareExactly) {
  auto* s = Session();
  const char* twenty = "ABCDEFGHIJKLMNOPQRST";
  ASSERT_NE(s->CreateCachedStuff(10, twenty), nullptr);
  // The stored name is cut to 15 characters but the name searched for is not, so the full 20
  // letters no longer match while the first 15 do.
  EXPECT_EQ(s->CachedStuffExists(twenty), 0);
  EXPECT_EQ(s->CachedStuffExists("ABCDEFGHIJKLMNO"), 1);
  EXPECT_EQ(s->CachedStuffExists("abcdefghijklmno"), 0);
  cachedstuff_info* unnamed = s->CreateCachedStuff(10, nullptr);
  ASSERT_NE(unnamed, nullptr);
  // A segment made without a name is stored as "n/a", whereas a lookup with a null or empty name
  // finds nothing.
  EXPECT_STREQ(unnamed->name, "n/a");
  EXPECT_EQ(s->CachedStuffExists(""), 0);
  EXPECT_EQ(s->CachedStuffExists(nullptr), 0);

  // One byte over the largest pool class is refused with null and, unlike NurvoAlloc, without a
  // message to the host.
  EXPECT_EQ(s->CreateCachedStuff(65407, "Huge"), nullptr);
  EXPECT_NE(s->CreateCachedStuff(65406, "Huge"), nullptr);
  EXPECT_EQ(HostMessages(), "");
}

TEST_F(SessionTest, PoolFailureLeavesAnEmptySegmentThatReadersSkip) {
  auto* s = Session();
  // Hold the free largest block, so every new segment needs platform memory.
  void* hold = s->NurvoAllocPtr(__LINE__, "test", 65406, 0);
  s->CopyToCachedStuff(16000, "ActOnText", Pattern(16000).data(), 0);
  // The first segment is filled; the next one cannot be had.
  nn::FailNextAllocations(1);
  // The open segment has 16351 - 16000 = 351 bytes free. The other 649 are lost with the failed
  // segment, and the short count is the caller's sign of it.
  EXPECT_EQ(s->CopyToCachedStuff(1000, "ActOnText", Pattern(1000).data(), 0), 351u);
  EXPECT_EQ(Segments(s, "ActOnText"), (std::vector<Seg>{{16351, 16351}, {0, 0}}));
  EXPECT_EQ(ReadAll(s, "ActOnText"), Pattern(16000) + Pattern(351));
  // The next append skips the empty segment.
  EXPECT_EQ(s->CopyToCachedStuff(2, "ActOnText", "zz", 0), 2u);
  // The two bytes went into a further segment: 16351 + 0 + 2.
  EXPECT_EQ(s->LengthOfCachedStuff("ActOnText"), 16353u);
  nn::FailNextAllocations(1);
  EXPECT_EQ(s->CreateCachedStuff(100, "New"), nullptr);
  nn::FailNextAllocations(1);
  // Here a failure does not give null as CreateCachedStuff does, but a segment with no capacity
  // and no data. A caller has to check data before writing.
  cachedstuff_info* none = s->GetCacheBuffer(100, "New");
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->capacity, 0u);
  EXPECT_EQ(none->data, nullptr);
  s->NurvoDeallocPtr(hold);
}

TEST_F(SessionTest, OneSegmentBufferCopiesAtMost65404Bytes) {
  auto* s = Session();
  BYTE* buffer = s->GetOneSegBuffer();
  ASSERT_NE(buffer, nullptr);
  std::memset(buffer, 'm', LSXLsiSession::kOneSegBufferSize);
  std::vector<char> out(70000, '#');
  // A request over the limit is refused as a whole, not cut: the first byte of the target is
  // untouched.
  EXPECT_EQ(s->CopyFromOneSegBuffer(65405, out.data()), 0);
  EXPECT_EQ(out[0], '#');
  EXPECT_EQ(s->CopyFromOneSegBuffer(65404, out.data()), 1);
  EXPECT_EQ(out[65403], 'm');
  // Exactly 65404 bytes were written, with no terminating zero behind them.
  EXPECT_EQ(out[65404], '#');
  EXPECT_EQ(s->CopyFromOneSegBuffer(0, out.data()), 0);
  EXPECT_EQ(s->CopyFromOneSegBuffer(10, nullptr), 0);
}

TEST_F(SessionTest, TranslateFromCachedStuffFitsTheBufferOnCharacterBoundaries) {
  auto* s = Session();
  // "caf" + e-acute (LMBCS 0x82: code page 850) + the euro (group 0x14).
  const std::string lmbcs = "caf\x82 \x14\x20\xAC";
  const std::string utf8 = "caf\xC3\xA9 \xE2\x82\xAC";
  s->CopyToCachedStuff(DWORD(lmbcs.size()), "X", lmbcs.data(), 0);
  std::vector<char> out(32, '#');
  EXPECT_EQ(s->TranslateFromCachedStuff(DWORD(out.size()), "X", out.data(), NLS_CS_UTF8),
            utf8.size());
  EXPECT_EQ(std::string(out.data()), utf8);

  // Room for the euro's first byte only: the cut keeps whole characters.
  std::fill(out.begin(), out.end(), '#');
  // The text up to the blank takes 6 bytes and the terminating zero the seventh. The euro would
  // need three more, so it is dropped whole, and the count leaves out the zero.
  DWORD n = s->TranslateFromCachedStuff(7, "X", out.data(), NLS_CS_UTF8);
  EXPECT_EQ(n, 6u);
  EXPECT_EQ(std::string(out.data(), 7), std::string("caf\xC3\xA9 ") + '\0');
  EXPECT_EQ(out[7], '#');

  // A character split between two "ActOnText" segments comes out whole.
  std::string text = std::string(16350, 'a') + "\x14\x20\xAC" + "z";
  s->CopyToCachedStuff(DWORD(text.size()), "ActOnText", text.data(), 0);
  ASSERT_EQ(Segments(s, "ActOnText").size(), 2u);
  std::vector<char> all(20000, '#');
  n = s->TranslateFromCachedStuff(DWORD(all.size()), "ActOnText", all.data(), NLS_CS_UTF8);
  EXPECT_EQ(std::string(all.data(), n), std::string(16350, 'a') + "\xE2\x82\xAC" + "z");
  // So does a character of every plane, split after each of its bytes (a
  // surrogate pair between its halves too).
  for (const nntest::PlaneCharacter& c : nntest::kPlaneCharacters) {
    // Taking k letters off the segment size puts the first k bytes of the character at the end of
    // the first segment and the rest in the second.
    for (std::size_t k = 1; k < c.lmbcs.size(); ++k) {
      // Without this the new text would be appended to the previous one and the split would fall
      // elsewhere.
      s->CleanUpCachedStuff("ActOnText");
      const std::string split = std::string(LSXLsiSession::kActOnTextSegment - k, 'a') + c.lmbcs + "z";
      s->CopyToCachedStuff(DWORD(split.size()), "ActOnText", split.data(), 0);
      n = s->TranslateFromCachedStuff(DWORD(all.size()), "ActOnText", all.data(), NLS_CS_UTF8);
      EXPECT_EQ(std::string(all.data(), n), std::string(LSXLsiSession::kActOnTextSegment - k, 'a') + c.utf8 + "z")
          << c.utf8 << " split after byte " << k;
    }
  }

  EXPECT_EQ(s->TranslateFromCachedStuff(0, "X", out.data(), NLS_CS_UTF8), 0u);
  EXPECT_EQ(s->TranslateFromCachedStuff(8, "X", nullptr, NLS_CS_UTF8), 0u);
  EXPECT_EQ(s->TranslateFromCachedStuff(8, "Absent", out.data(), NLS_CS_UTF8), 0u);
  EXPECT_EQ(s->TranslateFromCachedStuff(8, "X", out.data(), 0xFFF0), 0u) << "unknown set";
}

TEST_F(SessionTest, MultibyteCharactersAreThoseOutsideTheFirstGroups) {
  auto* s = Session();
  struct {
    std::string text;
    int expected;
  } cases[] = {
      {"plain text", 0},
      {"caf\x82 \x01\x76 \x02\xA4 \x03\x41", 0},  // groups 1 to 3
      {std::string("euro \x14\x20\xAC"), 0},     // UCS-2 group
      {std::string("cyr \x05\xC0"), 1},
      {std::string("far east \x10\x88\xA0"), 1},
      {std::string("cut at the end \x10"), 0},    // one byte only: not a character of two
  };
  for (const auto& c : cases) {
    // The check covers all the text under the name, so the previous case has to go first.
    s->CleanUpCachedStuff("M");
    s->CopyToCachedStuff(DWORD(c.text.size()), "M", c.text.data(), 0);
    EXPECT_EQ(s->MultibyteCharactersInCachedStuff("M", 0), c.expected) << c.text;
  }
  // An exact copy (value set) counts only when the flag says so.
  s->CleanUpCachedStuff("M");
  // The value 3 makes this an exact copy. Its first two bytes are the group 5 character that
  // counted above, yet it is passed over unless the flag is set.
  s->CopyToCachedStuff(5, "M", "\x05\xC0 ok", 3);
  EXPECT_EQ(s->MultibyteCharactersInCachedStuff("M", 0), 0);
  EXPECT_EQ(s->MultibyteCharactersInCachedStuff("M", 1), 1);
  EXPECT_EQ(s->MultibyteCharactersInCachedStuff("", 1), 0);
  EXPECT_EQ(s->MultibyteCharactersInCachedStuff(nullptr, 1), 0);
}
