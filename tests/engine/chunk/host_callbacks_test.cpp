// The raisers of the host callbacks: nothing without a routine; the texts
// and the replica ID and UNIDs the link-data routine receives.
#include "pass_fixture.h"

#include "chunk/chunk_state.h"
#include "chunk/host_callbacks.h"

#include "nnotes/log.h"

#include <cstdio>
#include <sstream>
#include <string>

namespace nntest {
namespace {

// Holds what the routines were given. It is a global because the routines are registered as plain
// function pointers, and a lambda that captures a local can't be converted to one.
struct Seen {
  int calls = 0;
  std::string text;
  DWORD length = 0;
  WORD kind = 0, replicaLength = 0, length3 = 0;
  DBID replica{};
  UNID view{}, note{};
};
Seen seen;

TEST_F(PassTest, RaisersCallTheRegisteredRoutines) {
  CdBuilder b;
  b.PabDef(1).PabRef(1).Text(0x0A000001, "x");
  Store(b);
  auto chunk = Define("Everything");
  // The record is shared by the tests in this file, so a test clears it before counting calls.
  seen = Seen{};
  chunk->RaiseActOnText("ignored", 7);  // no routine: nothing happens
  chunk->RaiseQueryExportNames("a", "b", "c");
  chunk->RaiseQueryLinkData(nullptr, 0, 1, "x", "y", "z", nullptr, nullptr, nullptr);
  EXPECT_EQ(seen.calls, 0);

  ActOnTextRoutine act = [](NurvoRTChunk*, const char* text, DWORD length) {
    ++seen.calls;
    // The text is taken by its length, not up to a closing zero: the raiser below passes 5 for a
    // longer string.
    seen.text.assign(text, length);
  };
  QueryExportNamesRoutine names = [](NurvoRTChunk*, const char* a, const char* b2, const char* c) {
    ++seen.calls;
    seen.text = std::string(a) + b2 + c;
  };
  QueryLinkDataRoutine link = [](NurvoRTChunk*, WORD kind, const char*, WORD replicaLength,
                                 DBID replica, UNID view, UNID note, const char*, WORD, const char*,
                                 WORD, const char*, WORD length3) {
    ++seen.calls;
    seen.kind = kind;
    seen.replicaLength = replicaLength;
    seen.replica = replica;
    seen.view = view;
    seen.note = note;
    seen.length3 = length3;
  };
  // The state keeps the routines as untyped pointers, so the compiler no longer checks their
  // parameters. The typed variables above do that: a lambda that doesn't match its routine type
  // won't compile.
  chunk->State->ActOnText = reinterpret_cast<void*>(act);
  chunk->State->QueryExportNames = reinterpret_cast<void*>(names);
  chunk->State->QueryLinkData = reinterpret_cast<void*>(link);

  chunk->RaiseActOnText("hello there", 5);
  EXPECT_EQ(seen.text, "hello");
  chunk->RaiseQueryExportNames("a", "b", "c");
  EXPECT_EQ(seen.text, "abc");
  // Two of the closing texts are null, and the routine is still called. The raiser works out the
  // lengths itself: 17 for the replica text (8 + 1 + 8) and 3 for "abc".
  chunk->RaiseQueryLinkData(nullptr, 0, 3, "85255E01:001356A8", "0123456789ABCDEF0011223344556677",
                            "0123456789ABCDEF001122334455667", nullptr, nullptr, "abc");
  EXPECT_EQ(seen.calls, 3);
  EXPECT_EQ(seen.kind, 3);
  EXPECT_EQ(seen.replicaLength, 17);
  // The ID is written high half first, but Innards[0] is the low half, so the digits after the
  // colon land in 0 and those before it in 1.
  EXPECT_EQ(seen.replica.Innards[0], 0x001356A8u);
  EXPECT_EQ(seen.replica.Innards[1], 0x85255E01u);
  // The 32 digits fall into four groups of eight, in the order File 1, File 0, Note 1, Note 0.
  EXPECT_EQ(seen.view.File.Innards[1], 0x01234567u);
  EXPECT_EQ(seen.view.File.Innards[0], 0x89ABCDEFu);
  EXPECT_EQ(seen.view.Note.Innards[1], 0x00112233u);
  EXPECT_EQ(seen.view.Note.Innards[0], 0x44556677u);
  EXPECT_EQ(seen.note.File.Innards[0], 0u);  // 31 characters: a zero UNID
  EXPECT_EQ(seen.length3, 3);
}

// A host routine's work: log.txt renamed to log.txt.N (N counting the
// calls), then a line of its own.
std::string hostLogDir;
void HostMovesTheLog() {
  const std::string log = hostLogDir + "/log.txt";
  // An ASSERT that fails leaves only this function, so the test goes on and its file comparison
  // fails as well.
  ASSERT_EQ(std::rename(log.c_str(), (log + "." + std::to_string(++seen.calls)).c_str()), 0);
  // The old file now has another name, so this line has to begin a new log.txt.
  AddInLogMessageText("host", 0);
}

// The host's routines run outside the rendering's log write group: a log
// the host moves is seen by its own lines and by the group's next one.
TEST_F(PassTest, HostRoutinesRunOutsideTheLogWriteGroup) {
  CdBuilder b;
  b.PabDef(1).PabRef(1).Text(0x0A000001, "x");
  Store(b);
  auto chunk = Define("Everything");
  hostLogDir = DataDir();
  ActOnTextRoutine act = [](NurvoRTChunk*, const char*, DWORD) { HostMovesTheLog(); };
  QueryExportNamesRoutine names = [](NurvoRTChunk*, const char*, const char*, const char*) { HostMovesTheLog(); };
  QueryLinkDataRoutine link = [](NurvoRTChunk*, WORD, const char*, WORD, DBID, UNID, UNID, const char*, WORD,
                                 const char*, WORD, const char*, WORD) { HostMovesTheLog(); };
  chunk->State->ActOnText = reinterpret_cast<void*>(act);
  chunk->State->QueryExportNames = reinterpret_cast<void*>(names);
  chunk->State->QueryLinkData = reinterpret_cast<void*>(link);
  // The call count makes the file suffix, so it has to start from 0 for the names to be .1 to .3.
  seen = Seen{};
  {
    // The block ends the write group before the files are read.
    const nn::LogWriteGroup rendering;
    AddInLogMessageText("before", 0);
    chunk->RaiseActOnText("t", 1);
    AddInLogMessageText("after 1", 0);
    chunk->RaiseQueryExportNames("a", "b", "c");
    AddInLogMessageText("after 2", 0);
    chunk->RaiseQueryLinkData(nullptr, 0, 1, "x", "y", "z", nullptr, nullptr, nullptr);
    AddInLogMessageText("after 3", 0);
  }
  // The first call renames the log holding "before" to .1 and writes "host" to a new one; "after
  // 1" joins it there until the second call renames that to .2. The last log keeps its plain name.
  const struct {
    const char* file;
    const char* lines;
  } cases[] = {{"log.txt.1", "before\n"},
               {"log.txt.2", "host\nafter 1\n"},
               {"log.txt.3", "host\nafter 2\n"},
               {"log.txt", "host\nafter 3\n"}};
  for (const auto& c : cases) {
    std::istringstream in(ReadTextFile(DataFile(c.file)));
    std::string lines;
    // Cuts off what stands before the first double space, so that only the message texts are
    // compared.
    for (std::string line; std::getline(in, line);) lines += line.substr(line.find("  ") + 2) + "\n";
    EXPECT_EQ(lines, c.lines) << c.file;
  }
}

TEST_F(PassTest, TheCacheRoutineAppendsToActOnText) {
  CdBuilder b;
  b.PabDef(1).PabRef(1).Text(0x0A000001, "x");
  Store(b);
  auto chunk = Define("Everything");
  // The cache belongs to the session, so text left from earlier work is cleared before anything is
  // appended.
  Session()->CleanUpCachedStuff("ActOnText");
  AppendToActOnTextCache(chunk.get(), "first ", 6);
  // The given length counts, not the string's end: six characters of this text are "second".
  AppendToActOnTextCache(chunk.get(), "second and more", 6);
  AppendToActOnTextCache(nullptr, "lost", 4);  // no chunk, no session: nothing
  AppendToActOnTextCache(chunk.get(), nullptr, 4);
  char text[32] = {};
  // One byte less than the buffer is offered, and the buffer starts zeroed. The number returned,
  // 12 for the two pieces, bounds the comparison.
  DWORD n = Session()->CopyFromCachedStuff(sizeof text - 1, "ActOnText", text);
  EXPECT_EQ(std::string(text, n), "first second");
}

TEST(ReplicaIdFromText, TheTextFormsItReads) {
  // The columns are Innards[0] and Innards[1], so the second half of the text comes first. Leading
  // underscores and a colon between the halves are skipped. A text too short gives zero for both,
  // while one of full length with a wrong character keeps the digits before it: 001356G8 is read
  // as 0x001356.
  struct {
    const char* text;
    DWORD first, second;
  } cases[] = {
      {"85255E01001356A8", 0x001356A8, 0x85255E01},
      {"85255E01:001356A8", 0x001356A8, 0x85255E01},
      {"__85255E01001356A8", 0x001356A8, 0x85255E01},
      {"85255E01:0013", 0, 0},
      {"85255E01001356G8", 0x001356, 0x85255E01},  // read up to the first non-hex character
      {"", 0, 0},
  };
  for (const auto& c : cases) {
    DBID id = ReplicaIdFromText(c.text);
    EXPECT_EQ(id.Innards[0], c.first) << c.text;
    EXPECT_EQ(id.Innards[1], c.second) << c.text;
  }
  // A null text gives a zero ID, as an empty one does.
  EXPECT_EQ(ReplicaIdFromText(nullptr).Innards[0], 0u);
}

} // namespace
} // namespace nntest
