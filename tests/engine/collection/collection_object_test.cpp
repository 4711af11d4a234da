// The collection object: its session list, entries and their lookups, the
// database slots, and the host's callbacks with their answers.
#include "collection_fixture.h"

#include "collection/collection_events.h"
#include "session/collection_services.h"
#include "session/conversion_context.h"

#include <string>
#include <vector>

namespace nntest {
namespace {

// Both collections are on the session's list when the first is deleted directly, so the list has
// to close up around it; an entry left behind would point to freed memory.
TEST_F(CollectionTest, DestructorLeavesTheSessionList) {
  auto* listed = new NurvoCollection(Session());
  // This one is not deleted in the test: once listed it goes with the session, and a delete here
  // as well would free it twice.
  auto* other = new NurvoCollection(Session());
  Session()->AddToCOLLList(listed);
  Session()->AddToCOLLList(other);
  delete listed;  // unlinks itself: the session meets only the other one
  ASSERT_EQ(Session()->FirstCOLL(), other);
  EXPECT_EQ(other->NextInSessionList(), nullptr);
  EndSession();  // destroys other
}

// Two lookups are compared. By UNID alone the first match in list order is returned, so u1 gives
// e1; with a replica as well, e1 and e3 can be told apart although both carry u1. Positions count
// from 1.
TEST_F(CollectionTest, EntriesAreFoundFirstInListOrder) {
  DBHANDLE a = MakeDb("a.nsf");
  DBHANDLE b = MakeDb("b.nsf");
  UNID u1 = MakeDoc(a, {{"Subject", "one"}});
  UNID u2 = MakeDoc(a, {{"Subject", "two"}});
  nurvo_collection* e1 = Append(a, u1);
  nurvo_collection* e2 = Append(a, u2);
  // The same UNID from another database: a link may add it (replica differs).
  nurvo_collection* e3 = Append(b, u1);
  NurvoCollection* c = Collection();
  EXPECT_EQ(c->EntryCount, 3u);
  EXPECT_EQ(c->ExistsInCollection(&u1), e1);
  EXPECT_EQ(c->ExistsInCollection(&u2), e2);
  TIMEDATE rb = ReplicaOf(b);
  EXPECT_EQ(c->ExistsInCollection(&rb, &u1), e3);
  // u2 is in the list, but under a's replica, so the pair does not match.
  EXPECT_EQ(c->ExistsInCollection(&rb, &u2), nullptr);
  UNID none{};
  EXPECT_EQ(c->ExistsInCollection(&none), nullptr);
  EXPECT_EQ(c->DocumentPosition(&u2), 2u);

  // Reordered by hand as a sort does: the first in the new order wins, and
  // an entry out of the list is not found.
  c->FirstEntry = e3;
  e3->Next = e2;
  e2->Next = nullptr;
  c->LastEntry = e2;
  // The links were changed directly, so the collection has to be told. The call comes after the
  // relinking is complete and before the lookups that are expected to follow the new order.
  c->EntryListReordered();
  EXPECT_EQ(c->ExistsInCollection(&u1), e3);
  // The list is now e3, e2: u2 stays at 2 because e3 has taken the place of e1.
  EXPECT_EQ(c->DocumentPosition(&u2), 2u);
  EXPECT_EQ(c->DocumentPosition(&u1), 1u);
  // e1 is out of the list but still owned: the destructor releases it
  // (the sanitizer build sees a leak otherwise).
}

// Five databases compete for four slots. CurrentSlot counts from 0 and follows the database
// registered last, also when that one already had a slot.
TEST_F(CollectionTest, FourSlotsAtMost) {
  std::vector<DBHANDLE> dbs;
  for (int i = 0; i < 5; ++i) dbs.push_back(MakeDb("db" + std::to_string(i) + ".nsf"));
  NurvoCollection* c = Collection();
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(c->RegisterDatabase(dbs[i]), 1);
    EXPECT_EQ(c->CurrentSlot, i);
  }
  EXPECT_EQ(c->RegisterDatabase(dbs[4]), 0);
  EXPECT_EQ(c->SlotCount, 4);
  EXPECT_EQ(c->RegisterDatabase(dbs[1]), 1);  // known replica: no new slot
  EXPECT_EQ(c->CurrentSlot, 1);
  EXPECT_STREQ(c->SlotPaths[2].get(), "db2.nsf");
  EXPECT_STREQ(c->SlotServers[2].get(), "");

  TIMEDATE fifth = ReplicaOf(dbs[4]);
  EXPECT_EQ(c->MakeDatabaseAvailable(&fifth), 0);
  EXPECT_EQ(c->GetAvailableDatabase(&fifth, 1), 0);
  // The refused calls moved CurrentSlot from 1 to 0. As 0 is also the index of the first slot,
  // only the return value tells a refusal from a hit.
  EXPECT_EQ(c->CurrentSlot, 0);

  // The name counts from 0: dbs[3] is the fourth database and lies in slot 3.
  TIMEDATE third = ReplicaOf(dbs[3]);
  // The second argument asks for the database to be opened. Registering it from an open handle did
  // not fill the slot's handle, so with 0 it is still null.
  EXPECT_EQ(c->GetAvailableDatabase(&third, 0), 1);
  EXPECT_EQ(c->SlotHandles[3], NULLHANDLE);  // not asked to open
  EXPECT_EQ(c->GetAvailableDatabase(&third, 1), 1);
  EXPECT_NE(c->SlotHandles[3], NULLHANDLE);
  // Slot 3 already has a handle here, so opening all must cope with a slot that is open. Closing
  // all must also reset the handles, since a handle that is not null counts as open.
  c->OpenAllDatabases();
  for (int i = 0; i < 4; ++i) EXPECT_NE(c->SlotHandles[i], NULLHANDLE) << i;
  c->CloseAllDatabases();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(c->SlotHandles[i], NULLHANDLE) << i;
}

// A link brings only a replica ID, so its slot starts without a path. The path is filled in when
// the database is first asked for with opening and is found by its replica.
TEST_F(CollectionTest, SlotOfALinkIsLocatedByReplica) {
  DBHANDLE far = MakeDb("sub/far.nsf");
  TIMEDATE replica = ReplicaOf(far);
  NurvoCollection* c = Collection();
  ASSERT_EQ(c->MakeDatabaseAvailable(&replica), 1);
  EXPECT_EQ(c->SlotPaths[0], nullptr);
  ASSERT_EQ(c->GetAvailableDatabase(&replica, 1), 1);
  EXPECT_NE(c->SlotHandles[0], NULLHANDLE);
  EXPECT_STREQ(c->SlotPaths[0].get(), "sub/far.nsf");  // recorded once located

  // No database has this replica, yet it gets a slot and the lookup returns 1. The result speaks
  // for the slot, not for an open database, so a caller must check the handle before using it.
  TIMEDATE missing{{0x1234, 0x5678}};
  ASSERT_EQ(c->MakeDatabaseAvailable(&missing), 1);
  EXPECT_EQ(c->GetAvailableDatabase(&missing, 1), 1);  // found, open failed
  EXPECT_EQ(c->SlotHandles[1], NULLHANDLE);
}

// What the host's callbacks saw.
struct Seen {
  int calls = 0;
  std::vector<WORD> lengths;
  std::string replica;
  WORD replicaLength = 0;
  TIMEDATE replicaId{};
  UNID view{}, note{};
  WORD length1 = 0;
};
// The callbacks capture nothing, so they leave what they are given in this shared object. A test
// resets it before the calls it checks, or earlier values would be counted too.
Seen seen;

TEST_F(CollectionTest, QueryLinkDataReadsTheTextsAsTheCollectionDoes) {
  NurvoCollection* c = Collection();
  c->QueryLinkData = [](NurvoCollection* owner, WORD, const char* replica, WORD replicaLength, TIMEDATE* id,
                        UNID* view, UNID* note, const char*, WORD length1, const char*, WORD, const char*,
                        WORD) -> WORD {
    ++seen.calls;
    seen.replica = replica != nullptr ? replica : "(null)";
    seen.replicaLength = replicaLength;
    seen.replicaId = *id;
    seen.view = *view;
    seen.note = *note;
    seen.length1 = length1;
    owner->LinkAnswer = 2;
    // String numbers start at 1 but the array behind them at 0, so this is read back as
    // EventRetStrings[0]. The length 9 leaves out the terminator.
    owner->SetEventRetString(1, "http://x/", 9);
    return 0;
  };
  struct Case {
    const char* replica;
    DWORD high, low;
  };
  // Longer than a WORD can count: cut to 16 bits, 70000 would become 4464. Such a text must give
  // no ID.
  const std::string longText(70000, 'A');
  const Case cases[] = {
      {"12345678ABCDEF01", 0x12345678, 0xABCDEF01},  // the 16 digits the writer passes
      {"0000abcd89ABcdEF", 0x0000ABCD, 0x89ABCDEF},  // either case
      {"12345678:9ABCDEF", 0x12345678, 0},           // 16 with ':': the low word stops at ':'
      {"1234:678ABCDEF01", 0x1234, 0xABCDEF01},      // each word stops at its first non-digit
      {"12345678:ABCDEF01", 0, 0},                   // 17 characters: no ID
      {"12345678ABCDEF0", 0, 0},                     // 15 characters: no ID
      {"_:12345678ABCDEF01", 0x12345678, 0xABCDEF01},
      {"_x12345678ABCDEF01", 0, 0},                  // no ':'
      {"", 0, 0},
      {nullptr, 0, 0},
      {longText.c_str(), 0, 0},
  };
  for (const Case& k : cases) {
    seen = Seen{};
    c->RaiseQueryLinkData("not read", 7, 2, k.replica, "0123456789ABCDEF0123456789ABCDEF", "short", "t1",
                          nullptr, nullptr);
    ASSERT_EQ(seen.calls, 1);
    // The first eight digits go to Innards[1] and the last eight to Innards[0]. For
    // "1234:678ABCDEF01" the first group is "1234:678", read as 0x1234, and the second is read
    // whole as 0xABCDEF01.
    EXPECT_EQ(seen.replicaId.Innards[1], k.high) << (k.replica ? k.replica : "null");
    EXPECT_EQ(seen.replicaId.Innards[0], k.low) << (k.replica ? k.replica : "null");
    // The first group of eight digits lands in File.Innards[1], the last in Note.Innards[0].
    EXPECT_EQ(seen.view.File.Innards[1], 0x01234567u);
    EXPECT_EQ(seen.view.Note.Innards[0], 0x89ABCDEFu);
    EXPECT_EQ(seen.note.File.Innards[0] | seen.note.Note.Innards[1], 0u);  // not 32 characters
    EXPECT_EQ(seen.length1, 2);
  }
  seen = Seen{};
  c->RaiseQueryLinkData("", 0, 2, "hhhhhhhh:hhhhhhhh", nullptr, nullptr, nullptr, nullptr, nullptr);
  // The host gets the text as it was given, with its length 8 + 1 + 8 = 17, even when it holds no
  // hex digits.
  EXPECT_EQ(seen.replica, "hhhhhhhh:hhhhhhhh");
  EXPECT_EQ(seen.replicaLength, 17);
  EXPECT_EQ(c->LinkAnswer, 2);
  EXPECT_STREQ(c->EventRetStrings[0].get(), "http://x/");

  // Without a callback the answer is cleared and nothing is called.
  c->QueryLinkData = nullptr;
  c->RaiseQueryLinkData("", 0, 2, "x", nullptr, nullptr, nullptr, nullptr, nullptr);
  // The answer 2 and the address of the previous call must both go, or they would be taken as the
  // answer for this link.
  EXPECT_EQ(c->LinkAnswer, 0);
  EXPECT_EQ(c->EventRetStrings[0], nullptr);
}

// The callback takes its length as a WORD, so one call can carry 65535 characters at most. The
// remaining 70000 - 65535 = 4465 go in a second call.
TEST_F(CollectionTest, ActOnTextGoesInPiecesOfAWord) {
  NurvoCollection* c = Collection();
  std::string text(70000, 'x');
  seen = Seen{};
  c->RaiseActOnText(text.data(), static_cast<DWORD>(text.size()));  // no callback
  EXPECT_EQ(seen.calls, 0);
  c->ActOnText = [](NurvoCollection*, const char*, WORD length) -> WORD {
    ++seen.calls;
    seen.lengths.push_back(length);
    return 0;
  };
  c->RaiseActOnText(text.data(), static_cast<DWORD>(text.size()));
  EXPECT_EQ(seen.calls, 2);
  EXPECT_EQ(seen.lengths, (std::vector<WORD>{65535, 4465}));
}

// The table of routines lets code below the collection work on it through a plain pointer. Its
// slot numbers start at 1, unlike the indexes of SlotPaths: 2 is b.nsf, while 0 and 3 are refused.
TEST_F(CollectionTest, LowerLevelsReachTheCollectionThroughItsRoutines) {
  DBHANDLE a = MakeDb("a.nsf");
  DBHANDLE b = MakeDb("b.nsf");
  NurvoCollection* c = Collection();
  UNID u = MakeDoc(b, {{"Subject", "x"}});
  AppendDoc(a, {{"Subject", "y"}});
  Append(b, u);
  const CollectionServices* s = StoredCollectionServices();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->SlotCount(c), 2);
  EXPECT_EQ(s->DocumentPosition(c, &u), 2u);
  // Starts at 1 so that the null handle found afterwards must have been written by the routine.
  // The slot is not open yet, but its path is already known.
  DBHANDLE handle = 1;
  const char* server = nullptr;
  const char* path = nullptr;
  EXPECT_EQ(s->SlotDatabase(c, 2, &handle, &server, &path), 1);
  EXPECT_EQ(handle, NULLHANDLE);
  EXPECT_STREQ(path, "b.nsf");
  EXPECT_EQ(s->SlotDatabase(c, 3, &handle, &server, &path), 0);
  EXPECT_EQ(s->SlotDatabase(c, 0, &handle, &server, &path), 0);

  EXPECT_EQ(s->HasActOnText(c), 0);
  seen = Seen{};
  // The routine takes a void*, so the unary + first turns the lambda into a function pointer. The
  // cast drops type checking: the parameters must match the ActOnText callback exactly.
  s->SetActOnText(c, reinterpret_cast<void*>(+[](NurvoCollection*, const char*, WORD) -> WORD {
                    ++seen.calls;
                    return 0;
                  }));
  EXPECT_EQ(s->HasActOnText(c), 1);
  s->ActOnText(c, "abc", 3);
  EXPECT_EQ(seen.calls, 1);

  // A cut cell is reported through the collection's error number, not through a return value.
  s->MarkCsvCellCut(c);
  EXPECT_EQ(c->ErrorNumber, 20034);

  c->QueryExportNames = [](NurvoCollection* owner, const char*, const char*, const char*) {
    owner->SetEventRetString(1, "p.html", 6);
    owner->SetEventRetString(2, "http://u/", 9);
  };
  HostEventAnswer answer{};
  s->QueryExportNames(c, "n", "path", "url", &answer);
  EXPECT_STREQ(answer.Text[0], "p.html");
  EXPECT_STREQ(answer.Text[1], "http://u/");
}

}  // namespace
}  // namespace nntest
