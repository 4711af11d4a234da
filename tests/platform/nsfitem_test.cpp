// Items of a note: walks, append and delete, copies and scans, typed
// values and their text, text lists, and the CD-record walk.
#include "nnotes/nnotes.h"
#include "support/datadir.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Each test starts with a new database and an open note that has not been stored. Most tests work
// on the note in memory; the storage test updates it and opens it again.
class NsfItemTest : public nntest::DataDirTest {
 protected:
  // The base class goes first, because the database is created by a relative name in the data
  // directory it sets up.
  void SetUp() override {
    DataDirTest::SetUp();
    ASSERT_EQ(NSFDbCreate("items.nsf", 0, FALSE), NOERROR);
    ASSERT_EQ(NSFDbOpen("items.nsf", &db_), NOERROR);
    ASSERT_EQ(NSFNoteCreate(db_, &note_), NOERROR);
  }
  // Undone in reverse: the note before its database, and both before the data directory.
  void TearDown() override {
    NSFNoteClose(note_);
    NSFDbClose(db_);
    DataDirTest::TearDown();
  }
  // The text is passed without a type word; the library adds it, so "a" is stored with length 3. A
  // failed ASSERT leaves just this helper, and the test goes on.
  void AppendText(const char* name, const char* text, WORD flags = ITEM_SUMMARY) {
    ASSERT_EQ(NSFItemAppend(note_, flags, name, static_cast<WORD>(std::strlen(name)), TYPE_TEXT, text,
                            static_cast<DWORD>(std::strlen(text))),
              NOERROR);
  }
  // A value block starts with its two-byte type word, which length includes: length 3 gives one
  // character. length must be at least 2, or the unsigned subtraction wraps.
  std::string ValueText(BLOCKID value, DWORD length) {
    const char* p = static_cast<const char*>(OSLockBlock(value));
    std::string s(p + 2, length - 2);
    OSUnlockBlock(value);
    return s;
  }
  DBHANDLE db_ = NULLHANDLE;
  NOTEHANDLE note_ = NULLHANDLE;
};

TEST_F(NsfItemTest, WalksAnswerZeroWhileFoundAndNotFoundAtTheEndNeverMoreItems) {
  AppendText("SendTo", "a");
  AppendText("Subject", "s");
  AppendText("sendto", "b");
  BLOCKID item, value;
  WORD type;
  DWORD length;
  // Names match whatever their case, so "SENDTO" finds the items stored as "SendTo" and "sendto".
  ASSERT_EQ(NSFItemInfo(note_, "SENDTO", 6, &item, &type, &value, &length), NOERROR);
  EXPECT_EQ(type, TYPE_TEXT);
  EXPECT_EQ(length, 3u);  // the type word counts
  EXPECT_EQ(ValueText(value, length), "a");
  // The same variable is both the item to go on from and the place for the next one, as callers
  // write their loops.
  ASSERT_EQ(NSFItemInfoNext(note_, item, "SendTo", 6, &item, &type, &value, &length), NOERROR);
  EXPECT_EQ(ValueText(value, length), "b");
  EXPECT_EQ(NSFItemInfoNext(note_, item, "SendTo", 6, &item, &type, &value, &length), nnstatus::kNotFound);

  std::vector<std::string> all;
  // A null name with length 0 walks the items of all names, in the order they were appended.
  STATUS s = NSFItemInfo(note_, nullptr, 0, &item, nullptr, &value, &length);
  for (; s == NOERROR; s = NSFItemInfoNext(note_, item, nullptr, 0, &item, nullptr, &value, &length)) {
    all.push_back(ValueText(value, length));
  }
  EXPECT_EQ(s, nnstatus::kNotFound);
  EXPECT_EQ(all, (std::vector<std::string>{"a", "s", "b"}));
  EXPECT_EQ(NSFItemInfo(note_, "Absent", 6, &item, &type, &value, &length), nnstatus::kNotFound);
  EXPECT_EQ(NSFItemInfo(NULLHANDLE, "Subject", 7, &item, &type, &value, &length), nnstatus::kInvalidHandle);

  char name[16];
  WORD nameLength = 0, flags = 0;
  // item still names the last item of the full walk. The calls that failed since then must not
  // have overwritten it, or this would not read "sendto"; the same holds for value, used at the
  // end.
  ASSERT_EQ(NSFItemQuery(note_, item, name, sizeof name, &nameLength, &flags, &type), NOERROR);
  EXPECT_STREQ(name, "sendto");
  EXPECT_EQ(flags, ITEM_SUMMARY);
  ASSERT_EQ(NSFItemDelete(note_, "SENDTO", MAXWORD), NOERROR);  // every item of the name
  EXPECT_FALSE(NSFItemIsPresent(note_, "SendTo", 6));
  EXPECT_EQ(NSFItemDelete(note_, "SendTo", MAXWORD), nnstatus::kNotFound);
  EXPECT_EQ(OSLockBlock(value), nullptr);  // the deleted item's value is gone
}

// A walk goes on from the item it stands on however the items before and
// after it were deleted or appended meanwhile: each step gives the next
// item in the note's order as it is now.
TEST_F(NsfItemTest, AWalkFollowsItemsDeletedAndAppendedOnTheWay) {
  // Enough items that the walk passes many deletions and three appends on its way.
  for (int i = 0; i < 300; ++i) AppendText(("I" + std::to_string(i)).c_str(), "v");
  BLOCKID item, value, behind{};
  DWORD length;
  char name[16];
  WORD nameLength = 0;
  std::vector<std::string> walked;
  STATUS s = NSFItemInfo(note_, nullptr, 0, &item, nullptr, &value, &length);
  // Step n stands on item n of the expected order, since neither the deletions behind the walk nor
  // the appends at the end shift what lies ahead of it.
  for (int step = 0; s == NOERROR; ++step) {
    ASSERT_EQ(NSFItemQuery(note_, item, name, sizeof name, &nameLength, nullptr, nullptr), NOERROR);
    walked.emplace_back(name);
    // Every third item deleted once the walk stands past it; one appended
    // every hundred steps.
    if (step % 3 == 1) {
      // behind is the item of the step before: step 1 deletes I0, step 4 deletes I3, and so on, so
      // the items at positions divisible by 3 go.
      ASSERT_EQ(NSFItemDeleteByBLOCKID(note_, behind), NOERROR);
    }
    if (step % 100 == 99) AppendText(("A" + std::to_string(step)).c_str(), "v");
    // Saved before the next call overwrites item. The item the walk stands on is not deleted until
    // it has moved on.
    behind = item;
    s = NSFItemInfoNext(note_, item, nullptr, 0, &item, nullptr, &value, &length);
  }
  EXPECT_EQ(s, nnstatus::kNotFound);
  std::vector<std::string> expected;
  for (int i = 0; i < 300; ++i) expected.push_back("I" + std::to_string(i));
  // The appends happen at steps 99, 199 and 299, giving A99, A199 and A299 after I299. The walk
  // meets them too, 303 items in all.
  for (int step = 99; step < 303; step += 100) expected.push_back("A" + std::to_string(step));
  EXPECT_EQ(walked, expected);

  // What is left, walked again: each item deleted is gone, the rest in order.
  std::vector<std::string> left;
  for (s = NSFItemInfo(note_, nullptr, 0, &item, nullptr, &value, &length); s == NOERROR;
       s = NSFItemInfoNext(note_, item, nullptr, 0, &item, nullptr, &value, &length)) {
    ASSERT_EQ(NSFItemQuery(note_, item, name, sizeof name, &nameLength, nullptr, nullptr), NOERROR);
    left.emplace_back(name);
  }
  std::vector<std::string> kept;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // An item is deleted one step after its visit, so the last one would stay even at a position
    // divisible by 3. Here the last position is 302, and positions 0, 3 up to 300 are gone: 101
    // deleted, 202 left.
    if (i % 3 != 0 || i + 1 == expected.size()) kept.push_back(expected[i]);
  }
  EXPECT_EQ(left, kept);
}

TEST_F(NsfItemTest, ItemsSurviveStorageInOrderWithFlagsAndTypes) {
  // Two items share the name Body but differ in flags and have another item between them, so
  // merging or reordering them on storage would show.
  AppendText("Body", "one", ITEM_SIGN | ITEM_SEAL);
  NUMBER n = 2.5;
  ASSERT_EQ(NSFItemSetNumber(note_, "Size", &n), NOERROR);
  AppendText("Body", "two", ITEM_READERS);
  BYTE raw[] = {1, 2, 3};
  ASSERT_EQ(NSFItemAppend(note_, 0, "Raw", 3, TYPE_RFC822_TEXT, raw, sizeof raw), NOERROR);
  ASSERT_EQ(NSFNoteUpdate(note_, 0), NOERROR);
  NOTEID id;
  NSFNoteGetInfo(note_, _NOTE_ID, &id);
  NOTEHANDLE back;
  // Opened again by id, so the checks read a second handle and not the note the items were
  // appended to.
  ASSERT_EQ(NSFNoteOpen(db_, id, 0, &back), NOERROR);
  struct Seen {
    std::string name;
    WORD flags;
    WORD type;
    DWORD length;
  };
  std::vector<Seen> seen;
  // The lambda captures nothing, as it has to convert to a plain function pointer; the results go
  // out through ctx, which must point to the vector.
  ASSERT_EQ(NSFItemScan(back,
                        [](WORD, WORD flags, char* name, WORD nameLength, void* value, DWORD length,
                           void* ctx) -> STATUS {
                          // The type word is put together from its bytes, low byte first, so the
                          // value needs no alignment.
                          WORD type = static_cast<BYTE*>(value)[0] | static_cast<BYTE*>(value)[1] << 8;
                          static_cast<std::vector<Seen>*>(ctx)->push_back(
                              {std::string(name, nameLength), flags, type, length});
                          return NOERROR;
                        },
                        &seen),
            NOERROR);
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].name, "Body");
  EXPECT_EQ(seen[0].flags, ITEM_SIGN | ITEM_SEAL);
  EXPECT_EQ(seen[1].type, TYPE_NUMBER);
  // Two bytes of type word and eight of the number.
  EXPECT_EQ(seen[1].length, 10u);
  EXPECT_EQ(seen[2].flags, ITEM_READERS);
  EXPECT_EQ(seen[3].type, TYPE_RFC822_TEXT);
  // A non-zero callback result stops the scan and comes back.
  int calls = 0;
  // The note has four items, but the second call returns 1234, so the third and fourth are not
  // visited.
  EXPECT_EQ(NSFItemScan(back,
                        [](WORD, WORD, char*, WORD, void*, DWORD, void* ctx) -> STATUS {
                          return ++*static_cast<int*>(ctx) == 2 ? 1234 : NOERROR;
                        },
                        &calls),
            1234);
  EXPECT_EQ(calls, 2);
  NUMBER got = 0;
  EXPECT_TRUE(NSFItemGetNumber(back, "size", &got));
  EXPECT_EQ(got, 2.5);
  NSFNoteClose(back);
}

TEST_F(NsfItemTest, AppendFromAMemoryBlockTakesOwnershipAndCopyCrossesNotes) {
  DHANDLE mem;
  ASSERT_EQ(OSMemAlloc(0, 6, &mem), NOERROR);
  BYTE* p = static_cast<BYTE*>(OSLockObject(mem));
  // Unlike the bytes given to NSFItemAppend, a value passed as a block brings its own type word,
  // and the length of 6 includes it.
  const BYTE value[] = {0x00, 0x05, 'h', 'e', 'y', '!'};  // TYPE_TEXT, "hey!"
  std::memcpy(p, value, sizeof value);
  // Unlocked before the append so that the block can be handed over.
  OSUnlockObject(mem);
  DWORD blocks = nn::CountMemoryBlocks();
  ASSERT_EQ(NSFItemAppendObject(note_, ITEM_SUMMARY, "Greeting", MAXWORD, {mem, NULLBLOCK}, 6, TRUE), NOERROR);
  // TRUE gives the block to the library, so it drops out of the count and the caller must not free
  // it.
  EXPECT_EQ(nn::CountMemoryBlocks(), blocks - 1);
  char text[16];
  NSFItemGetText(note_, "Greeting", text, sizeof text);
  EXPECT_STREQ(text, "hey!");

  NOTEHANDLE other;
  ASSERT_EQ(NSFNoteCreate(db_, &other), NOERROR);
  BLOCKID item;
  ASSERT_EQ(NSFItemInfo(note_, "Greeting", MAXWORD, &item, nullptr, nullptr, nullptr), NOERROR);
  ASSERT_EQ(NSFItemCopy(other, item), NOERROR);
  // Source and target are the same note here: the item is read while the list it belongs to grows.
  ASSERT_EQ(NSFItemCopy(note_, item), NOERROR);  // into its own note
  EXPECT_EQ(NSFItemGetText(other, "Greeting", text, sizeof text), 4);
  NSFNoteClose(other);

  // The refusal is used up by one append: the first try fails and leaves no item, and the same
  // call succeeds right after.
  nn::FailNextItemAppends(1);
  EXPECT_EQ(NSFItemAppend(note_, 0, "X", 1, TYPE_TEXT, "x", 1), nnstatus::kGeneralFailure);
  EXPECT_FALSE(NSFItemIsPresent(note_, "X", 1));
  EXPECT_EQ(NSFItemAppend(note_, 0, "X", 1, TYPE_TEXT, "x", 1), NOERROR);
  EXPECT_EQ(NSFItemAppend(note_, 0, "", 0, TYPE_TEXT, "x", 1), nnstatus::kBadArgument);
}

// A block passed with dealloc becomes the item's value without a copy
// where it can; every way (whole, part, too short a part to keep the block,
// still locked, refused, kept by the caller) stores exactly the given bytes,
// and a refused append leaves the block and its bytes to the caller.
TEST_F(NsfItemTest, AppendFromAMemoryBlockStoresExactlyTheGivenBytes) {
  // size is what is allocated and length what is handed over as the value, so a smaller length
  // must leave the rest of the block out of the item.
  struct Case {
    const char* what;
    DWORD size;
    DWORD length;
    bool locked;
    bool refused;
    BOOL dealloc;
  };
  const Case cases[] = {
      {"whole block", 64, 64, false, false, TRUE},
      {"first part of it", 64, 40, false, false, TRUE},
      {"a short part", 64, 10, false, false, TRUE},
      {"block still locked", 64, 64, true, false, TRUE},
      {"append refused", 64, 64, false, true, TRUE},
      {"block kept by the caller", 64, 40, false, false, FALSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DHANDLE mem;
    ASSERT_EQ(OSMemAlloc(0, c.size, &mem), NOERROR);
    auto* p = static_cast<BYTE*>(OSLockObject(mem));
    std::vector<BYTE> bytes(c.size);
    // 7 is odd, so the pattern does not repeat within 64 bytes (3, 10, 17 and on), and a shifted
    // or swapped byte would show. The first two bytes are then replaced by the type word.
    for (DWORD i = 0; i < c.size; ++i) bytes[i] = static_cast<BYTE>(i * 7 + 3);
    bytes[0] = static_cast<BYTE>(TYPE_COMPOSITE);
    bytes[1] = 0;
    std::memcpy(p, bytes.data(), c.size);
    // In the locked case the lock is held through the append, and the library has to cope with it.
    if (!c.locked) OSUnlockObject(mem);
    // Counted with the test's block included, so a block taken over shows as one less.
    const DWORD blocks = nn::CountMemoryBlocks();
    if (c.refused) nn::FailNextItemAppends(1);
    STATUS s = NSFItemAppendObject(note_, 0, "Stored", MAXWORD, {mem, NULLBLOCK}, c.length, c.dealloc);
    if (c.refused) {
      EXPECT_EQ(s, nnstatus::kGeneralFailure);
      EXPECT_FALSE(NSFItemIsPresent(note_, "Stored", MAXWORD));
      ASSERT_EQ(nn::CountMemoryBlocks(), blocks);
      p = static_cast<BYTE*>(OSLockObject(mem));
      ASSERT_NE(p, nullptr);
      // The whole block is compared, not just the part offered, and the free below succeeds
      // because the block still belongs to the caller.
      EXPECT_EQ(std::vector<BYTE>(p, p + c.size), bytes);
      OSUnlockObject(mem);
      EXPECT_EQ(OSMemFree(mem), NOERROR);
      continue;
    }
    ASSERT_EQ(s, NOERROR);
    // The count drops by one for each dealloc case, whether the bytes were copied or the block
    // itself was kept.
    EXPECT_EQ(nn::CountMemoryBlocks(), c.dealloc ? blocks - 1 : blocks);
    BLOCKID value;
    DWORD length = 0;
    WORD type = 0;
    ASSERT_EQ(NSFItemInfo(note_, "Stored", MAXWORD, nullptr, &type, &value, &length), NOERROR);
    EXPECT_EQ(type, TYPE_COMPOSITE);
    ASSERT_EQ(length, c.length);
    const auto* stored = static_cast<const BYTE*>(OSLockBlock(value));
    // Exactly c.length bytes may be stored: for "first part of it" the first 40 of 64, with
    // nothing of the remaining 24.
    EXPECT_EQ(std::vector<BYTE>(stored, stored + length), std::vector<BYTE>(bytes.begin(), bytes.begin() + c.length));
    OSUnlockBlock(value);
    // Removed so that the next case finds its own item under this name.
    EXPECT_EQ(NSFItemDelete(note_, "Stored", MAXWORD), NOERROR);
    if (c.dealloc) {
      // The caller's old handle must be dead after the hand-over. length is just a place for the
      // output here.
      EXPECT_EQ(OSMemGetSize(mem, &length), nnstatus::kInvalidHandle);
    } else {
      EXPECT_EQ(OSMemFree(mem), NOERROR);
    }
  }
}

// Set and list-append calls replace an item: a failed append must leave
// the old item as it was (a readers list that vanished would open a note).
TEST_F(NsfItemTest, AFailedReplaceKeepsTheItemItWouldReplace) {
  ASSERT_EQ(NSFItemAppendTextList(note_, "$Readers", "ann", MAXWORD, FALSE), NOERROR);
  // Stored as plain text, not as a list, with flags that a later list append must carry over.
  ASSERT_EQ(NSFItemAppend(note_, 0x0404, "$Authors", 8, TYPE_TEXT, "bob", 3), NOERROR);
  ASSERT_EQ(NSFItemSetText(note_, "Subject", "old", MAXWORD), NOERROR);
  // One refusal for each of the three calls below. They use up all three, so the appends further
  // down work again.
  nn::FailNextItemAppends(3);
  EXPECT_EQ(NSFItemAppendTextList(note_, "$Readers", "bob", MAXWORD, FALSE), nnstatus::kGeneralFailure);
  EXPECT_EQ(NSFItemAppendTextList(note_, "$Authors", "cy", MAXWORD, FALSE), nnstatus::kGeneralFailure);
  EXPECT_EQ(NSFItemSetText(note_, "Subject", "new", MAXWORD), nnstatus::kGeneralFailure);
  char text[16];
  EXPECT_EQ(NSFItemGetTextListEntries(note_, "$Readers"), 1);
  NSFItemGetText(note_, "$Authors", text, sizeof text);
  EXPECT_STREQ(text, "bob");
  NSFItemGetText(note_, "Subject", text, sizeof text);
  EXPECT_STREQ(text, "old");

  // Appends that succeed keep the item's flags; a text item becomes a list.
  ASSERT_EQ(NSFItemAppendTextList(note_, "$Authors", "cy", MAXWORD, FALSE), NOERROR);
  // FALSE refuses duplicates without an error: "bob" is there already, so the list stays at "bob",
  // "cy" with two entries.
  ASSERT_EQ(NSFItemAppendTextList(note_, "$Authors", "bob", MAXWORD, FALSE), NOERROR);
  BLOCKID item{};
  WORD type = 0, flags = 0;
  ASSERT_EQ(NSFItemInfo(note_, "$Authors", 8, &item, &type, nullptr, nullptr), NOERROR);
  NSFItemQuery(note_, item, nullptr, 0, nullptr, &flags, nullptr);
  EXPECT_EQ(type, TYPE_TEXT_LIST);
  // Turning the text into a list replaces the item, and the new one has to keep the flags of the
  // old.
  EXPECT_EQ(flags, 0x0404);
  EXPECT_EQ(NSFItemGetTextListEntries(note_, "$Authors"), 2);
  NSFItemGetTextListEntry(note_, "$Authors", 1, text, sizeof text);
  EXPECT_STREQ(text, "cy");
  // A list that would pass its size limit stays as it was.
  const std::string big(40000, 'x');
  // Two entries of 40000 bytes make 80000, more than the 65535 a WORD size can hold. TRUE allows
  // duplicates; otherwise the second, equal text would be dropped and the limit not reached.
  ASSERT_EQ(NSFItemAppendTextList(note_, "Big", big.data(), static_cast<WORD>(big.size()), TRUE), NOERROR);
  EXPECT_EQ(NSFItemAppendTextList(note_, "Big", big.data(), static_cast<WORD>(big.size()), TRUE), nnstatus::kListFull);
  EXPECT_EQ(NSFItemGetTextListEntries(note_, "Big"), 1);
}

TEST_F(NsfItemTest, TypedValuesConvertToTextWithSeparatorAndLimit) {
  ASSERT_EQ(NSFItemAppendTextList(note_, "SendTo", "ann", MAXWORD, FALSE), NOERROR);
  ASSERT_EQ(NSFItemAppendTextList(note_, "SendTo", "bob", MAXWORD, FALSE), NOERROR);
  // The second "ann" is dropped because duplicates are not allowed, while CopyTo, filled with
  // TRUE, keeps both of its equal entries.
  ASSERT_EQ(NSFItemAppendTextList(note_, "SendTo", "ann", MAXWORD, FALSE), NOERROR);
  ASSERT_EQ(NSFItemAppendTextList(note_, "CopyTo", "x", MAXWORD, TRUE), NOERROR);
  ASSERT_EQ(NSFItemAppendTextList(note_, "CopyTo", "x", MAXWORD, TRUE), NOERROR);
  EXPECT_EQ(NSFItemGetTextListEntries(note_, "SendTo"), 2);
  EXPECT_EQ(NSFItemGetTextListEntries(note_, "CopyTo"), 2);
  char entry[8];
  EXPECT_EQ(NSFItemGetTextListEntry(note_, "SendTo", 1, entry, sizeof entry), 3);
  EXPECT_STREQ(entry, "bob");
  // Entries count from 0, so index 2 is past the end of a list of two and gives length 0.
  EXPECT_EQ(NSFItemGetTextListEntry(note_, "SendTo", 2, entry, sizeof entry), 0);

  auto numbers = nn::EncodeNumbers({1.5, 100000, 1e21});
  ASSERT_EQ(NSFItemAppend(note_, 0, "Nums", 4, TYPE_NUMBER_RANGE, numbers.data(),
                          static_cast<DWORD>(numbers.size())),
            NOERROR);
  TIMEDATE t = nn::TimeDateFromUnix(1700000000, 0);  // 2023-11-14 22:13:20 UTC
  ASSERT_EQ(NSFItemSetTime(note_, "Date", &t), NOERROR);
  TIMEDATE back;
  EXPECT_TRUE(NSFItemGetTime(note_, "Date", &back));
  EXPECT_EQ(back.Innards[1], t.Innards[1]);

  char timeText[MAXALPHATIMEDATE + 1];
  WORD timeLength;
  // The expected text comes from the library's own conversion, so the case does not depend on how
  // dates are written where the test runs.
  ASSERT_EQ(ConvertTIMEDATEToText(nullptr, nullptr, &t, timeText, sizeof timeText, &timeLength), NOERROR);
  // The capacity includes the closing zero: 5 leaves room for "ann,", so the separator stays
  // although nothing of "bob" fits. An item that is absent gives an empty string, not an error.
  struct Case {
    const char* item;
    char separator;
    WORD capacity;
    std::string want;
  } cases[] = {
      {"SendTo", ';', 64, "ann;bob"},
      {"SendTo", ',', 5, "ann,"},
      {"Nums", ' ', 64, "1.5 100000 1e+21"},
      {"Date", ';', 100, timeText},
      {"Absent", ';', 64, ""},
  };
  for (const Case& c : cases) {
    char buffer[128];
    WORD n = NSFItemConvertToText(note_, c.item, buffer, c.capacity, c.separator);
    EXPECT_EQ(std::string(buffer), c.want) << c.item;
    EXPECT_EQ(n, c.want.size()) << c.item;
  }
  BLOCKID value;
  DWORD length;
  ASSERT_EQ(NSFItemInfo(note_, "SendTo", MAXWORD, nullptr, nullptr, &value, &length), NOERROR);
  char buffer[64];
  // This limit of 5 counts characters without the closing zero: "ann | bob" is cut to "ann |",
  // although the buffer could take all of it.
  EXPECT_EQ(ConvertItemToText(value, length, " | ", 5, buffer, sizeof buffer, FALSE), 5);
  EXPECT_STREQ(buffer, "ann |");
}

TEST(TextListTest, EntriesAddInPlaceUntilTheListIsFull) {
  DHANDLE h;
  void* p = nullptr;
  WORD size = 0;
  ASSERT_EQ(ListAllocate(0, 0, TRUE, &h, &p, &size), NOERROR);
  // ListAllocate returns the block locked, and the adds below work through the handle.
  OSUnlockObject(h);
  // An empty list already has four bytes: the type word, asked for by TRUE, and the entry count.
  EXPECT_EQ(size, 4);
  ASSERT_EQ(ListAddEntry(h, TRUE, &size, 0, "beta", 4), NOERROR);
  // Adding at 0 moves "beta" to place 1, and adding at 2, the count so far, appends. Place 9 lies
  // past the end and is refused.
  ASSERT_EQ(ListAddEntry(h, TRUE, &size, 0, "alpha", 5), NOERROR);
  ASSERT_EQ(ListAddEntry(h, TRUE, &size, 2, "gamma", 5), NOERROR);
  EXPECT_EQ(ListAddEntry(h, TRUE, &size, 9, "x", 1), nnstatus::kBadArgument);
  // Locked again after the adds, since they can resize the block and the earlier pointer may no
  // longer hold.
  p = OSLockObject(h);
  EXPECT_EQ(ListGetNumEntries(p, TRUE), 3);
  EXPECT_EQ(ListGetSize(p, TRUE), size);
  std::vector<std::string> got;
  for (WORD i = 0; i < 3; ++i) {
    char* text;
    WORD length;
    ASSERT_EQ(ListGetText(p, TRUE, i, &text, &length), NOERROR);
    // The text points into the list and is taken by its length.
    got.emplace_back(text, length);
  }
  EXPECT_EQ(got, (std::vector<std::string>{"alpha", "beta", "gamma"}));
  char* text;
  WORD length;
  EXPECT_EQ(ListGetText(p, TRUE, 3, &text, &length), nnstatus::kNotFound);
  OSUnlockObject(h);

  std::string big(60000, 'z');
  ASSERT_EQ(ListAddEntry(h, TRUE, &size, 3, big.c_str(), static_cast<WORD>(big.size())), NOERROR);
  // 60000 and 6000 bytes pass the 65535 that a WORD size can count, while the 60000 alone still
  // fitted.
  EXPECT_EQ(ListAddEntry(h, TRUE, &size, 4, big.c_str(), 6000), nnstatus::kListFull);
  OSMemFree(h);
}

// Builds a composite value: type word then the record bytes.
std::vector<BYTE> Composite(std::vector<BYTE> records) {
  // The type word goes in low byte first. records is a copy, so the caller's vector keeps its bare
  // records.
  records.insert(records.begin(), {0x01, 0x00});
  return records;
}

struct Walk {
  std::vector<std::pair<WORD, DWORD>> records;
};

// ctx must point to a Walk. It answers NOERROR each time, so an error from the walk itself comes
// from the records and not from here.
STATUS Collect(char*, WORD type, DWORD length, void* ctx) {
  static_cast<Walk*>(ctx)->records.emplace_back(type, length);
  return NOERROR;
}

// Item text is LMBCS: a buffer too small for a text is filled with its whole
// characters only, never the first bytes of one (a surrogate pair's first
// half included).
TEST_F(NsfItemTest, TextCutToItsBufferKeepsWholeCharacters) {
  const std::string emoji = nn::Utf8ToLmbcs("\xF0\x9F\x98\x80");  // six bytes: a surrogate pair
  const std::string cjk = nn::Utf8ToLmbcs("\xE4\xB8\xAD");         // three bytes
  // Twelve bytes in all: 2 for "ab", 6, 3 and 1.
  const std::string text = "ab" + emoji + cjk + "\x81";            // u umlaut: one byte
  AppendText("Subject", text.c_str());
  ASSERT_EQ(NSFItemAppendTextList(note_, "SendTo", text.c_str(), MAXWORD, FALSE), NOERROR);
  // room includes the closing zero and runs from 1, where just the zero fits, to 13, where the
  // whole text does.
  for (WORD room = 1; room <= text.size() + 1; ++room) {
    std::string want = "ab";
    // The emoji needs room 9, two bytes before it, its own six and the zero. Rooms 3 to 8
    // therefore all give "ab". The next character needs room 12.
    if (room > 2 + emoji.size()) want += emoji;
    if (room > 2 + emoji.size() + cjk.size()) want += cjk;
    if (room > text.size()) want = text;
    // With room 1 nothing fits and with room 2 just "a".
    if (room <= 2) want = want.substr(0, room - 1);
    std::vector<char> buffer(room + 4, '#');
    SCOPED_TRACE(room);
    EXPECT_EQ(NSFItemGetText(note_, "Subject", buffer.data(), room), want.size());
    EXPECT_EQ(std::string(buffer.data()), want);
    EXPECT_EQ(NSFItemGetTextListEntry(note_, "SendTo", 0, buffer.data(), room), want.size());
    EXPECT_EQ(std::string(buffer.data()), want);
    EXPECT_EQ(NSFItemConvertToText(note_, "Subject", buffer.data(), room, ';'), want.size());
    EXPECT_EQ(std::string(buffer.data()), want);
    // The first byte past the room given to the calls must keep its filler, even though the buffer
    // has four more.
    EXPECT_EQ(buffer[room], '#');
  }
}

TEST_F(NsfItemTest, CompositeWalkVisitsEachHeaderFormAndRefusesMalformedLengths) {
  // The second byte of a record picks its header: 0xFF means a length word follows, 0x00 a
  // four-byte length, and another value is the length itself. Records start at even offsets, so
  // the one of length 7 takes eight bytes.
  std::vector<BYTE> good = {
      0x85, 0xFF, 0x07, 0x00, 'a', 'b', 'c', 0x00,  // word header, odd length 7 + pad
      0x83, 0x04, 0x01, 0x00,                        // byte header, length 4
      0x9E, 0x00, 0x08, 0x00, 0x00, 0x00, 1, 2,      // long header, length 8
  };
  // A length has to cover at least its own header, 2, 4 or 6 bytes by form; with a length of 0 the
  // walk would not move on. In "past the end" the first record is still visited, then the second
  // claims 64 bytes where 4 are left.
  struct Case {
    const char* what;
    std::vector<BYTE> records;
    STATUS want;
    size_t visited;
  } cases[] = {
      {"three header forms", good, NOERROR, 3},
      {"empty", {}, NOERROR, 0},
      {"length 0", {0x85, 0xFF, 0x00, 0x00}, nnstatus::kGeneralFailure, 0},
      {"shorter than word header", {0x85, 0xFF, 0x02, 0x00}, nnstatus::kGeneralFailure, 0},
      {"shorter than long header", {0x9E, 0x00, 0x04, 0x00, 0x00, 0x00}, nnstatus::kGeneralFailure, 0},
      {"byte length 1", {0x83, 0x01}, nnstatus::kGeneralFailure, 0},
      {"past the end", {0x83, 0x04, 0x01, 0x00, 0x85, 0xFF, 0x40, 0x00}, nnstatus::kGeneralFailure, 1},
      {"truncated long header", {0x9E, 0x00, 0x08}, nnstatus::kGeneralFailure, 0},
      {"huge long length", {0x9E, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}, nnstatus::kGeneralFailure, 0},
  };
  for (const Case& c : cases) {
    std::vector<BYTE> value = Composite(c.records);
    // Clears the item of the case before. The result is not checked, as the first case has nothing
    // to delete.
    NSFItemDelete(note_, "Body", 4);
    // NSFItemAppend adds the type word itself, so the one from Composite is skipped.
    ASSERT_EQ(NSFItemAppend(note_, 0, "Body", 4, TYPE_COMPOSITE, value.data() + 2,
                            static_cast<DWORD>(value.size() - 2)),
              NOERROR);
    BLOCKID bv;
    DWORD length;
    ASSERT_EQ(NSFItemInfo(note_, "Body", 4, nullptr, nullptr, &bv, &length), NOERROR);
    Walk walk;
    EXPECT_EQ(EnumCompositeBuffer(bv, length, Collect, &walk), c.want) << c.what;
    EXPECT_EQ(walk.records.size(), c.visited) << c.what;
  }
  Walk walk;
  // This walk takes bare record bytes without a type word, while EnumCompositeBuffer reads a value
  // block that starts with one.
  ASSERT_EQ(nn::EnumCompositeRecords(good.data(), static_cast<DWORD>(good.size()), Collect, &walk), NOERROR);
  ASSERT_EQ(walk.records.size(), 3u);
  // For a word header the type is the whole word, 0xFF85; for the other two forms it is the low
  // byte alone. The length is the one stated, 7, without the pad byte.
  EXPECT_EQ(walk.records[0], (std::pair<WORD, DWORD>{0xFF85, 7}));
  EXPECT_EQ(walk.records[1], (std::pair<WORD, DWORD>{0x83, 4}));
  EXPECT_EQ(walk.records[2], (std::pair<WORD, DWORD>{0x9E, 8}));
  // A callback result other than NOERROR ends the walk and is handed back unchanged.
  EXPECT_EQ(nn::EnumCompositeRecords(good.data(), static_cast<DWORD>(good.size()),
                                     [](char*, WORD, DWORD, void*) -> STATUS { return 77; }, nullptr),
            77);
  EXPECT_NE(Log().find("length 0"), std::string::npos);
  // A value that is not rich text is refused.
  BLOCKID tv;
  DWORD tl;
  NSFItemSetText(note_, "Subject", "x", 1);
  ASSERT_EQ(NSFItemInfo(note_, "Subject", 7, nullptr, nullptr, &tv, &tl), NOERROR);
  // The type word is checked before the records are walked, so a text value is not read as
  // records.
  EXPECT_EQ(EnumCompositeBuffer(tv, tl, Collect, &walk), nnstatus::kGeneralFailure);
}

} // namespace
