// The session: temporary directory, teardown of listed objects, object
// lists, alias name space, re-initialisation and a session without state.
#include "session_fixture.h"

#include "session/match_list_cache.h"
#include "session/memory_pool.h"
#include "session/messages.h"
#include "session/temp_directory.h"

#include "nnotes/osmem.h"
#include "nnotes/status.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

using nntest::SessionTest;

namespace {

// Stands in for an item, chunk or collection: counts its destructions and,
// like the real classes, unlinks itself when destroyed.
class ListedObject : public SessionObject {
 public:
  // Tells the destructor which list to unlink from. Collection has no unlinking there, so a test
  // that lists one on the stack must remove it before it goes out of scope.
  enum class List { Item, Chunk, Collection };
  ListedObject(LSXLsiSession* s, List list, int* destroyed)
      : session_(s), list_(list), destroyed_(destroyed) {}
  // The counter lies outside the object, so it can still be read after the destruction and must
  // outlive the session that deletes the object.
  ~ListedObject() override {
    ++*destroyed_;
    if (list_ == List::Item) session_->RemoveFromRTITEMList(this);
    if (list_ == List::Chunk) session_->RemoveFromRTCHUNKList(this);
  }

 private:
  LSXLsiSession* session_;
  List list_;
  int* destroyed_;
};

// Collects the objects from the head on, the newest first. A list linked into a circle would keep
// this loop from ending.
std::vector<const SessionObject*> Walk(const SessionObject* head) {
  std::vector<const SessionObject*> out;
  for (const SessionObject* o = head; o != nullptr; o = o->NextInSessionList()) out.push_back(o);
  return out;
}

// No value unsets the variable, which is a different case from setting it to an empty text.
void SetEnv(const char* name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name, value->c_str(), 1);
  } else {
    ::unsetenv(name);
  }
}

} // namespace

TEST_F(SessionTest, TemporaryDirectoryComesFromTheFirstUsableSource) {
  using Value = std::optional<std::string>;
  const std::string tooLong(300, 'a');
  // 1 + 254 characters make 255, the longest path accepted; the separator at the end brings it to
  // 256.
  const std::string longest = "/" + std::string(254, 'b') + "/";  // 256 with the separator
  // 1 + 255 characters make 256 before any separator is added, one past the limit.
  const std::string oneTooMany = "/" + std::string(255, 'b');      // 256 + separator
  struct Case {
    // In the order they are tried: the notes.ini setting, TEMP, then TMP. With none usable, the
    // directory is /tmp/.
    Value ini, temp, tmp;
    // Ends in exactly one separator, added if the source lacks it, and has backslashes turned into
    // slashes: "D:\work" becomes "D:/work/".
    std::string expected;
    bool logsTooLong;
  } cases[] = {
      {"/data/tmp", "/t", "/u", "/data/tmp/", false},
      {std::nullopt, "", "D:\\work", "D:/work/", false},  // TEMP empty, TMP set
      {"", "/t1", std::nullopt, "/t1/", false},            // empty setting counts as absent
      {tooLong, "/t2/", std::nullopt, "/t2/", true},       // refused, never cut
      {std::nullopt, tooLong, "/t3", "/t3/", true},
      {std::nullopt, longest, std::nullopt, longest, false},
      {std::nullopt, oneTooMany, "/t4", "/t4/", true},
      {std::nullopt, std::nullopt, std::nullopt, "/tmp/", false},
  };
  for (const Case& c : cases) {
    if (c.ini) {
      SetIni("$LarimTempDirectory", *c.ini);
    } else {
      // Removes the setting, or the value of an earlier case would win over TEMP and TMP.
      OSSetEnvironmentVariable("$LarimTempDirectory", nullptr);
    }
    SetEnv("TEMP", c.temp);
    SetEnv("TMP", c.tmp);
    // Starts the capture afresh, so the count below covers this case alone.
    nn::StartLogCapture();
    // Constructing a session works out the directory, so each case needs a new one made after its
    // settings are in place.
    LSXLsiSession session;
    EXPECT_EQ(std::string(EngineTempDirectory), c.expected) << c.expected;
    EXPECT_EQ(EngineTempDirectoryLength, c.expected.size()) << c.expected;
    EXPECT_EQ(LogCount("is longer than 255 characters; ignored"), c.logsTooLong ? 1 : 0)
        << c.expected;
  }
}

TEST_F(SessionTest, TeardownDestroysEveryListedObjectExactlyOnce) {
  using List = ListedObject::List;
  // One counter for each object, so a missed destruction shows as 0 and a double one as 2.
  int item1 = 0, item2 = 0, chunk = 0, collection = 0;
  {
    auto* s = Session();
    // Allocated with new because the session deletes what is still listed when it ends. Items and
    // chunks call back into the session to unlink themselves while it does so, and the teardown
    // has to cope with its list changing.
    s->AddToRTITEMList(new ListedObject(s, List::Item, &item1));
    s->AddToRTITEMList(new ListedObject(s, List::Item, &item2));
    s->AddToRTCHUNKList(new ListedObject(s, List::Chunk, &chunk));
    s->AddToCOLLList(new ListedObject(s, List::Collection, &collection));
    EndSession();
  }
  EXPECT_EQ(item1, 1);
  EXPECT_EQ(item2, 1);
  EXPECT_EQ(chunk, 1);
  EXPECT_EQ(collection, 1);
}

TEST_F(SessionTest, ListsPushOnTheFrontAndUnlinkOnlyWhatTheyHold) {
  using List = ListedObject::List;
  int destroyed = 0;
  auto* s = Session();
  // These live on the stack, so the lists must be empty of them before the session ends, or it
  // would delete them.
  ListedObject a(s, List::Collection, &destroyed), b(s, List::Collection, &destroyed),
      stranger(s, List::Collection, &destroyed);
  s->AddToCOLLList(&a);
  s->AddToCOLLList(&b);
  EXPECT_EQ(Walk(s->FirstCOLL()), (std::vector<const SessionObject*>{&b, &a}));
  // Removing an object that was never listed must leave the list as it is.
  s->RemoveFromCOLLList(&stranger);
  s->RemoveFromRTITEMList(&a);  // in another list: this one is unchanged
  s->AddToCOLLList(&a);         // already listed: a second push would loop
  // An object has a single next link, so b, still in the collection list, is refused here; a push
  // would overwrite the link that leads to a.
  s->AddToRTITEMList(&b);
  EXPECT_EQ(Walk(s->FirstCOLL()), (std::vector<const SessionObject*>{&b, &a}));
  EXPECT_EQ(s->FirstRTITEM(), nullptr);
  // With the list at b, a this unlinks the tail; the removal of b below then takes the head and
  // empties the list.
  s->RemoveFromCOLLList(&a);
  EXPECT_EQ(Walk(s->FirstCOLL()), (std::vector<const SessionObject*>{&b}));
  s->RemoveFromCOLLList(&b);
  EXPECT_EQ(s->FirstCOLL(), nullptr);
}

TEST_F(SessionTest, AliasNameSpace) {
  // One caller-owned buffer holds both areas, the second from byte 3300 on. The 0xAA filling makes
  // the later clearing to zero visible.
  std::vector<BYTE> area(LSXLsiSession::kAliasTableSize + LSXLsiSession::kSecondAliasAreaSize,
                         0xAA);
  auto* g = Globals();
  Session()->SetZKNameSpace(area.data());
  EXPECT_EQ(g->AliasTable, area.data());
  EXPECT_EQ(g->SecondAliasArea, area.data() + 3300);
  EXPECT_STREQ(g->InternetDomain, "xxx");

  g->AliasCount = 7;
  std::strcpy(g->InternetDomain, "example.com");
  // Null resets the count and the domain but does not detach the tables; UnsetZKNameSpace does
  // that.
  Session()->SetZKNameSpace(nullptr);
  EXPECT_EQ(g->AliasTable, area.data()) << "null keeps the tables";
  EXPECT_EQ(g->SecondAliasArea, area.data() + 3300);
  EXPECT_EQ(g->AliasCount, 0);
  EXPECT_STREQ(g->InternetDomain, "xxx");

  g->AliasCount = 3;
  Session()->ClearZKNameSpace();
  EXPECT_EQ(g->AliasCount, 0);
  // Clearing writes zeros through both pointers into the caller's buffer, across its whole length.
  for (BYTE b : area) ASSERT_EQ(b, 0);

  Session()->UnsetZKNameSpace();
  EXPECT_EQ(g->AliasTable, nullptr);
  EXPECT_EQ(g->SecondAliasArea, nullptr);
  Session()->ClearZKNameSpace();  // nothing set: nothing to clear
}

TEST_F(SessionTest, NewSessionHasLabelPoolSettingsAndOneFreeLargestBlock) {
  auto* s = Session();
  EXPECT_STREQ(s->ProductLabel, "Larim");
  EXPECT_EQ(s->StatusWord, 0);
  ASSERT_NE(s->Globals, nullptr);
  EXPECT_EQ(Globals()->KeepLocked, 1u);
  EXPECT_EQ(Globals()->MemoryModel, 0u);
  EXPECT_STREQ(Globals()->InternetDomain, "");
  PoolBlock* b = Globals()->BlockList;
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->Size, kPoolLargestBlock);
  // An empty caller file marks the block as free.
  EXPECT_EQ(b->CallerFile[0], '\0');
  EXPECT_EQ(b->Next, nullptr);

  s->SetProductLabel("Plenthorn Journal");
  EXPECT_STREQ(s->ProductLabel, "Plenthorn Journal");
  s->SetProductLabel(std::string(40, 'x').c_str());
  // 40 characters are cut to 31, not refused.
  EXPECT_EQ(std::strlen(s->ProductLabel), 31u);
}

TEST_F(SessionTest, ReinitialisationClearsWorkStateAndKeepsWhatItOwns) {
  // Without this the count of 0 at the end would prove nothing, because a leak would go
  // unreported.
  SetIni("ZelkJournalDebug", "1");  // the pool reports a leak at a debug level only
  auto* s = Session();
  auto* g = Globals();
  int destroyed = 0;
  auto* item = new ListedObject(s, ListedObject::List::Item, &destroyed);
  s->AddToRTITEMList(item);
  ASSERT_EQ(s->CopyToCachedStuff(5, "JournalHeader", "hello", 0), 5u);
  // Still in use across the re-initialisation, which must not take the block back; it is freed by
  // hand further down.
  void* held = s->NurvoAllocPtr(__LINE__, "test", 100, 0);

  // The cache owns two kinds of memory, a handle from OSMemAlloc and an array from the session's
  // pool, and its destruction has to release both.
  auto* cache = new MatchListCache(s);
  ASSERT_EQ(OSMemAlloc(MEM_SHARE_POOL, 64, &cache->ListHandles[0]), NOERROR);
  // Copied out because the cache is gone by the time the handle is checked.
  DHANDLE list = cache->ListHandles[0];
  cache->FirstLetters = static_cast<BYTE*>(s->NurvoAllocPtr(__LINE__, "rtchunki", 16350, 1));
  // From here the session owns the cache, so the test does not delete it.
  g->MatchList = cache;
  std::strcpy(g->MatchIdentity.View, "Keywords");
  g->Pass.FirstTarget = 3;
  g->OneSegBuffer[0] = 'x';
  s->ResultLength = 4;
  std::strcpy(s->ResultBuffer, "text");
  std::strcpy(s->ScratchBuffer2, "work");

  s->InitializeGlobalVariables();
  // The state is cleared in place: pointers to it taken earlier, such as g, stay valid.
  EXPECT_EQ(s->Globals, g);
  EXPECT_EQ(g->MatchList, nullptr);
  EXPECT_EQ(g->MatchIdentity.View[0], '\0');
  EXPECT_EQ(g->Pass.FirstTarget, 0u);
  EXPECT_EQ(g->OneSegBuffer[0], 0);
  EXPECT_EQ(s->ResultLength, 0);
  EXPECT_EQ(s->ResultBuffer[0], '\0');
  EXPECT_EQ(s->ScratchBuffer2[0], '\0');
  // The match list was destroyed: its handle freed, its pool array free.
  DWORD size = 0;
  EXPECT_EQ(OSMemGetSize(list, &size), nnstatus::kInvalidHandle);
  // The listed item, the cached text and the held block survive, while match list, pass state and
  // buffers are emptied.
  EXPECT_EQ(s->FirstRTITEM(), item);
  EXPECT_EQ(s->LengthOfCachedStuff("JournalHeader"), 5u);
  EXPECT_STREQ(s->ProductLabel, "Larim");
  s->NurvoDeallocPtr(held);
  EndSession();
  EXPECT_EQ(destroyed, 1);
  // No block was left in use at the end, so the pool array of the match list was given back too.
  EXPECT_EQ(LogCount("NurvoDeallocate all"), 0) << Log();
}

TEST_F(SessionTest, StateAllocationIsRetriedOnceThenTheSessionGoesWithout) {
  // Makes the first attempt at the state fail; the retry then succeeds.
  nn::FailNextAllocations(1);
  {
    LSXLsiSession retried;
    EXPECT_NE(retried.Globals, nullptr);
  }
  // Both the first attempt and the retry fail now.
  nn::FailNextAllocations(2);
  LSXLsiSession s;
  // Ends the forced failures, so the results below come from the missing state and not from
  // refused memory.
  nn::FailNextAllocations(0);
  ASSERT_EQ(s.Globals, nullptr);
  EXPECT_EQ(LogCount("Larim: Unable to allocate the session state"), 1);
  // From here on each call runs without Globals and must return null or 0, or do nothing, without
  // touching the state.
  char out[8] = "";
  EXPECT_EQ(s.CopyToCachedStuff(3, "ActOnText", "abc", 0), 0u);
  EXPECT_EQ(s.CreateCachedStuff(10, "x"), nullptr);
  EXPECT_EQ(s.GetCacheBuffer(10, "x"), nullptr);
  EXPECT_EQ(s.LengthOfCachedStuff("ActOnText"), 0u);
  EXPECT_EQ(s.CopyFromCachedStuff(sizeof out, "ActOnText", out), 0u);
  EXPECT_EQ(s.CachedStuffExists("ActOnText"), 0);
  EXPECT_EQ(s.GetNextCache("ActOnText", nullptr), nullptr);
  EXPECT_EQ(s.GetOneSegBuffer(), nullptr);
  EXPECT_EQ(s.CopyFromOneSegBuffer(4, out), 0);
  s.CleanUpCachedStuff(nullptr);
  s.SetZKNameSpace(nullptr);
  s.ClearZKNameSpace();
  s.UnsetZKNameSpace();
  s.NurvoDeallocPtr(out);
  EXPECT_EQ(s.NurvoAllocPtr(__LINE__, "test", 10, 0), nullptr);
  // The host saw exactly one message in the whole test; the failure to allocate the state went to
  // the log instead.
  EXPECT_EQ(HostMessages(), "6|Larim: Memory allocation error\n");
}

TEST_F(SessionTest, ReportMessageUsesTheHostRoutineElseTheLog) {
  ReportMessage("LARIM: shown");
  EXPECT_EQ(HostMessages(), "6|LARIM: shown\n");
  // A message goes to one place: what the host routine has shown is not logged as well.
  EXPECT_EQ(LogCount("LARIM: shown"), 0);
  // Takes the host routine away, which leaves the log as the place to report to.
  nn::InstallHostMessageRoutine(nullptr);
  ReportMessage("LARIM: logged");
  EXPECT_EQ(LogCount("LARIM: logged"), 1);
  // Null must be accepted without a crash.
  ReportMessage(nullptr);

  EXPECT_EQ(GetJournalDebugLevel(), 0);
  SetIni("ZelkJournalDebug", "3");
  // The level changes within the same test, so the setting is read anew on each call rather than
  // kept from the first; when absent it counts as 0.
  EXPECT_EQ(GetJournalDebugLevel(), 3);
}
