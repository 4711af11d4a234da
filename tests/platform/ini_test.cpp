// notes.ini: reads, writes, case, presence, limits, and other processes;
// what the platform's start sets up.
#include "nnotes/nnotes.h"
#include "support/datadir.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

class IniTest : public nntest::DataDirTest {};

// Runs fn in a child process and waits for it; the child's exit code.
template <class Fn>
int InChild(Fn fn) {
  pid_t pid = ::fork();
  if (pid == 0) {
    ::_exit(fn());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(IniTest, KeysMatchWithoutCaseAndIntegersDefaultToZero) {
  SetIni("ZelkJournalDebug", "3");
  EXPECT_EQ(OSGetEnvironmentLong("ZELKJournalDebug"), 3);
  EXPECT_EQ(OSGetEnvironmentInt("zelkjournaldebug"), 3);
  SetIni("ZELKJOURNALDEBUG", "5");  // the same key: replaced, not added
  EXPECT_EQ(OSGetEnvironmentLong("ZelkJournalDebug"), 5);
  EXPECT_EQ(nntest::ReadTextFile(IniPath()).find("ZelkJournalDebug="), std::string::npos);
  EXPECT_EQ(OSGetEnvironmentLong("NoSuchKey"), 0);
  SetIni("Words", "12abc");
  EXPECT_EQ(OSGetEnvironmentLong("Words"), 12);
  SetIni("Negative", "-7");
  EXPECT_EQ(OSGetEnvironmentLong("Negative"), -7);
}

TEST_F(IniTest, TextReadReportsPresenceAndCutsAtCapacity) {
  char buf[8] = "xxxxxxx";
  EXPECT_FALSE(OSGetEnvironmentString("Absent", buf, sizeof buf));
  EXPECT_STREQ(buf, "");
  SetIni("Empty", "");
  EXPECT_TRUE(OSGetEnvironmentString("Empty", buf, sizeof buf));
  EXPECT_STREQ(buf, "");
  SetIni("Long", "abcdefghijkl");
  EXPECT_TRUE(OSGetEnvironmentString("long", buf, 5));
  EXPECT_STREQ(buf, "abcd");
  EXPECT_EQ(buf[5], 'x');
  SetIni("Equals", "a=b=c");
  EXPECT_EQ(GetIni("EQUALS"), "a=b=c");
}

TEST_F(IniTest, WritesRefuseLineBreaksAndRemoveWithNull) {
  EXPECT_EQ(OSSetEnvironmentVariable("Bad", "one\ntwo"), nnstatus::kBadArgument);
  EXPECT_EQ(OSSetEnvironmentVariable("Bad=Key", "v"), nnstatus::kBadArgument);
  EXPECT_EQ(OSSetEnvironmentVariable("", "v"), nnstatus::kBadArgument);
  EXPECT_FALSE(OSGetEnvironmentString("Bad", nullptr, 0));
  SetIni("Gone", "1");
  ASSERT_EQ(OSSetEnvironmentVariable("GONE", nullptr), NOERROR);
  EXPECT_FALSE(OSGetEnvironmentString("Gone", nullptr, 0));
  EXPECT_EQ(OSSetEnvironmentInt("Count", 42), NOERROR);
  EXPECT_EQ(GetIni("count"), "42");
}

TEST_F(IniTest, AWriteByOneProcessIsSeenByTheNextReadOfAnother) {
  SetIni("Shared", "before");
  ASSERT_EQ(InChild([] { return OSSetEnvironmentVariable("SHARED", "after") == NOERROR ? 0 : 1; }), 0);
  EXPECT_EQ(GetIni("Shared"), "after");
  SetIni("Back", "parent");
  EXPECT_EQ(InChild([] {
              char buf[32];
              return OSGetEnvironmentString("back", buf, sizeof buf) && std::string(buf) == "parent" ? 0 : 1;
            }),
            0);
}

// Reads of a settled notes.ini are served from memory; an edit in place by
// another program (same size, no rename) must still be seen, also when it
// falls within the clock tick of the file's last write, so that the file's
// time does not change (made here by setting the time back).
TEST_F(IniTest, AnEditInPlaceIsSeenWhetherTheFileWasOldOrJustWritten) {
  auto editInPlace = [&](const char* text) {
    std::ofstream out(IniPath(), std::ios::binary | std::ios::trunc);
    out << text;
  };
  auto modified = [&] {
    struct stat st = {};
    EXPECT_EQ(::stat(IniPath().c_str(), &st), 0);
    return st.st_mtim;
  };
  auto setModified = [&](struct timespec when) {
    struct timespec times[2] = {{0, UTIME_NOW}, when};
    ASSERT_EQ(::utimensat(AT_FDCWD, IniPath().c_str(), times, 0), 0);
  };
  struct Case {
    const char* name;
    bool oldFile;
  } cases[] = {{"settled file", true}, {"just written", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    editInPlace("Mode=1\nOther=a\n");
    if (c.oldFile) setModified({::time(nullptr) - 3600, 0});
    EXPECT_EQ(OSGetEnvironmentLong("Mode"), 1);
    EXPECT_EQ(OSGetEnvironmentLong("Mode"), 1);
    struct timespec before = modified();
    editInPlace("Mode=2\nOther=a\n");
    if (!c.oldFile) setModified(before);  // the same tick
    EXPECT_EQ(OSGetEnvironmentLong("Mode"), 2);
    ASSERT_EQ(InChild([] { return OSSetEnvironmentVariable("MODE", "4") == NOERROR ? 0 : 1; }), 0);
    EXPECT_EQ(OSGetEnvironmentLong("Mode"), 4);
    ASSERT_EQ(std::remove(IniPath().c_str()), 0);
    EXPECT_EQ(OSGetEnvironmentLong("Mode"), 0);
  }
}

// A write within the clock tick of the previous one can leave the file's
// size and times as they were: the value it wrote must still be read. Made
// here by two writes in a row, and by stores through a shared mapping, where
// only the first store into the page stamps the file.
TEST_F(IniTest, AWriteWithinTheClockTickOfTheLastIsSeen) {
  auto rewrite = [&](const char* text) {
    std::ofstream out(IniPath(), std::ios::binary | std::ios::trunc);
    out << text;
  };
  struct Case {
    const char* name;
    bool mapped;
  } cases[] = {{"written twice", false}, {"stored through a mapping", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rewrite("Mode=1\nOther=a\n");
    if (!c.mapped) {
      EXPECT_EQ(OSGetEnvironmentLong("Mode"), 1);
      rewrite("Mode=2\nOther=a\n");
      EXPECT_EQ(OSGetEnvironmentLong("Mode"), 2);
      continue;
    }
    int fd = ::open(IniPath().c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    void* map = ::mmap(nullptr, 16, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ASSERT_NE(map, MAP_FAILED);
    char* mode = static_cast<char*>(map) + 5;
    for (char value : {'1', '3', '5'}) {
      *mode = value;
      EXPECT_EQ(OSGetEnvironmentLong("Mode"), value - '0');
    }
    ::munmap(map, 16);
    ::close(fd);
  }
}

TEST_F(IniTest, ConcurrentWritersFromSeveralProcessesLoseNoKey) {
  constexpr int kProcs = 4, kKeys = 25;
  std::vector<pid_t> pids;
  for (int p = 0; p < kProcs; ++p) {
    pid_t pid = ::fork();
    if (pid == 0) {
      int bad = 0;
      for (int k = 0; k < kKeys; ++k) {
        std::string key = "P" + std::to_string(p) + "K" + std::to_string(k);
        bad += OSSetEnvironmentInt(key.c_str(), p * 100 + k) != NOERROR;
      }
      ::_exit(bad);
    }
    pids.push_back(pid);
  }
  for (pid_t pid : pids) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (int p = 0; p < kProcs; ++p)
    for (int k = 0; k < kKeys; ++k)
      EXPECT_EQ(OSGetEnvironmentLong(("p" + std::to_string(p) + "k" + std::to_string(k)).c_str()), p * 100 + k);
}

TEST_F(IniTest, DataDirectoryFromDirectoryKeyElseTheIniFolder) {
  char dir[MAXPATH];
  OSGetDataDirectory(dir);
  EXPECT_EQ(std::string(dir), DataDir());
  SetIni("Directory", DataDir() + "\\data\\");
  OSGetDataDirectory(dir);
  EXPECT_EQ(std::string(dir), DataDir() + "/data");
  ASSERT_EQ(OSSetEnvironmentVariable("Directory", nullptr), NOERROR);
  OSGetDataDirectory(dir);
  EXPECT_EQ(std::string(dir), DataDir());
}

TEST_F(IniTest, InitFindsTheIniFromALeadingEqualsArgument) {
  nntest::TempDir other;
  nntest::WriteTextFile(other.File("notes.ini"), "Directory=" + other.path() + "\nWho=other\n");
  std::string arg = "=" + other.File("notes.ini");
  char prog[] = "prog";
  char* argv[] = {prog, arg.data(), nullptr};
  ASSERT_EQ(NotesInitExtended(2, argv), NOERROR);
  EXPECT_EQ(GetIni("who"), "other");
  std::string missing = "=" + other.File("absent.ini");
  char* argv2[] = {prog, missing.data(), nullptr};
  EXPECT_EQ(NotesInitExtended(2, argv2), nnstatus::kFileNotFound);
}

// A server allocates and frees the same few hundred kilobytes for every
// message: after the start, a block of a few megabytes comes from the heap
// rather than a mapping of its own, and freeing it gives nothing back to the
// system (the next message would fault the pages in again).
TEST_F(IniTest, InitKeepsTheHeapForReuse) {
  constexpr std::size_t kBlock = std::size_t{3} << 20;
  const struct mallinfo2 before = ::mallinfo2();
  char* block = static_cast<char*>(std::malloc(kBlock));
  ASSERT_NE(block, nullptr);
  std::memset(block, 1, kBlock);
  asm volatile("" : : "r"(block) : "memory");  // the block is really made and written
  const struct mallinfo2 held = ::mallinfo2();
  EXPECT_EQ(held.hblks, before.hblks);
  std::free(block);
  EXPECT_GE(::mallinfo2().arena, held.arena);
}

} // namespace
