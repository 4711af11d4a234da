// The server log and the host message routine.
#include "nnotes/nnotes.h"
#include "support/background_program.h"
#include "support/datadir.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

class LogTest : public nntest::DataDirTest {
 protected:
  // The texts of a log file's lines, without their time stamps.
  static std::vector<std::string> Lines(const std::string& file) {
    std::istringstream in(nntest::ReadTextFile(file));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line.substr(line.find("  ") + 2));
    return lines;
  }
};

TEST_F(LogTest, TextAsGivenAndStatusTextAppended) {
  AddInLogMessageText("Plenthorn Journal: started %d", 0, 7);
  AddInLogMessageText("Plenthorn Journal: open failed for %s", nnstatus::kNotFound, "mail.box");
  AddInLogMessageText("two\nlines", 0);
  EXPECT_EQ(Log(),
            "Plenthorn Journal: started 7\n"
            "Plenthorn Journal: open failed for mail.box: Entry not found\n"
            "two lines\n");
  std::string file = nntest::ReadTextFile(DataFile("log.txt"));
  EXPECT_NE(file.find("  Plenthorn Journal: started 7\n"), std::string::npos);
  EXPECT_NE(file.find("mail.box: Entry not found\n"), std::string::npos);
}

// The log speaks UTF-8: LMBCS text (the platform's own set) is translated,
// in the file and in what the console shows alike; text that is UTF-8
// already is kept.
TEST_F(LogTest, LmbcsTextIsWrittenInUtf8) {
  const struct {
    const char* what;
    std::string given;
    const char* written;
  } cases[] = {
      {"accented letters of the default group", "Journaled email 'Gr\x81\xe1" "e from the K\x94" "ln office'",
       "Journaled email 'Gr\u00fc\u00dfe from the K\u00f6ln office'"},
      {"a character of another group", nn::Utf8ToLmbcs("Subject \u65e5\u672c \u2014 ok"),
       "Subject \u65e5\u672c \u2014 ok"},
      {"ASCII", "plain text", "plain text"},
      {"UTF-8 already", "K\u00f6ln \u2014 translated by the caller", "K\u00f6ln \u2014 translated by the caller"},
  };
  for (const auto& c : cases) {
    AddInLogMessageText("%s", 0, c.given.c_str());
  }
  const std::vector<std::string> lines = Lines(DataFile("log.txt"));
  ASSERT_EQ(lines.size(), std::size(cases));
  std::string captured;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i], cases[i].written) << cases[i].what;
    captured += std::string(cases[i].written) + "\n";
  }
  EXPECT_EQ(Log(), captured);
}

// Each line carries the second it was written in (UTC), also the first
// line of a new second.
TEST_F(LogTest, EachLineCarriesTheSecondItWasWrittenIn) {
  auto text = [](std::time_t t) {
    std::tm tm{};
    gmtime_r(&t, &tm);
    char stamp[32];
    return std::string(stamp, std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm));
  };
  std::vector<std::pair<std::string, std::string>> allowed;  // stamps before and after each line
  for (int line = 0; line < 3; ++line) {
    const std::time_t start = std::time(nullptr);
    if (line == 2) {
      while (std::time(nullptr) == start) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const std::time_t before = std::time(nullptr);
    AddInLogMessageText("stamped %d", 0, line);
    allowed.emplace_back(text(before), text(std::time(nullptr)));
  }
  std::istringstream in(nntest::ReadTextFile(DataFile("log.txt")));
  std::size_t n = 0;
  for (std::string line; std::getline(in, line) && n < allowed.size(); ++n) {
    const std::string stamp = line.substr(0, line.find("  "));
    EXPECT_TRUE(stamp == allowed[n].first || stamp == allowed[n].second) << line;
    EXPECT_EQ(line.substr(stamp.size()), "  stamped " + std::to_string(n));
  }
  EXPECT_EQ(n, allowed.size());
}

// Each line goes to the log.txt the data directory names at that moment:
// a file renamed away (rotated) or removed keeps only the lines written
// before, and a new data directory gets the lines after the change.
TEST_F(LogTest, LinesGoToTheFileThePathNamesNow) {
  const std::string log = DataFile("log.txt");
  AddInLogMessageText("line one", 0);
  ASSERT_EQ(std::rename(log.c_str(), DataFile("log.old").c_str()), 0);
  AddInLogMessageText("line two", 0);
  ASSERT_EQ(std::remove(log.c_str()), 0);
  AddInLogMessageText("line three", 0);
  const std::string other = DataDir() + "/elsewhere";
  ASSERT_EQ(::mkdir(other.c_str(), 0700), 0);
  SetIni("Directory", other);
  AddInLogMessageText("line four", 0);
  struct Case {
    std::string file;
    std::vector<std::string> lines;
  } cases[] = {{DataFile("log.old"), {"line one"}},
               {log, {"line three"}},
               {other + "/log.txt", {"line four"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(Lines(c.file), c.lines);
  }
}

// Within a write group the lines go where the group's first line found the
// log, until the outermost group ends; a pause lifts the group (the lines
// written during it, and the group's next one, look again).
TEST_F(LogTest, AWriteGroupSharesOneLookUntilItEndsOrPauses) {
  const std::string log = DataFile("log.txt");
  auto rotate = [&](const char* to) { ASSERT_EQ(std::rename(log.c_str(), DataFile(to).c_str()), 0); };
  {
    const nn::LogWriteGroup outer;
    AddInLogMessageText("one", 0);
    rotate("log.1");
    AddInLogMessageText("two", 0);
    {
      const nn::LogWriteGroup inner;
      AddInLogMessageText("three", 0);
    }
    AddInLogMessageText("four", 0);
    {
      const nn::LogWriteGroupPause host;
      AddInLogMessageText("five", 0);
      rotate("log.2");
    }
    AddInLogMessageText("six", 0);
    rotate("log.3");
    AddInLogMessageText("seven", 0);
  }
  AddInLogMessageText("eight", 0);
  const struct {
    const char* file;
    std::vector<std::string> lines;
  } cases[] = {{"log.1", {"one", "two", "three", "four"}},
               {"log.2", {"five"}},
               {"log.3", {"six", "seven"}},
               {"log.txt", {"eight"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(Lines(DataFile(c.file)), c.lines);
  }
}

// A group's look gives way to this process's moves of the log: a notes.ini
// written (a new data directory) and the log opened anew by another thread.
TEST_F(LogTest, AWriteGroupFollowsThisProcessesMovesOfTheLog) {
  const std::string other = DataDir() + "/elsewhere";
  ASSERT_EQ(::mkdir(other.c_str(), 0700), 0);
  const nn::LogWriteGroup group;
  AddInLogMessageText("one", 0);
  SetIni("Directory", other);
  AddInLogMessageText("two", 0);
  ASSERT_EQ(std::rename((other + "/log.txt").c_str(), (other + "/log.old").c_str()), 0);
  std::thread([] { AddInLogMessageText("three", 0); }).join();
  AddInLogMessageText("four", 0);
  const struct {
    std::string file;
    std::vector<std::string> lines;
  } cases[] = {{DataFile("log.txt"), {"one"}},
               {other + "/log.old", {"two"}},
               {other + "/log.txt", {"three", "four"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(Lines(c.file), c.lines);
  }
}

TEST_F(LogTest, LongLinesAreCutNotOverrun) {
  std::string big(10000, 'a');
  AddInLogMessageText("%s", 0, big.c_str());
  EXPECT_EQ(Log().size(), MAXLOGLINE);  // MAXLOGLINE-1 characters and the '\n'
  // The status text still follows a text cut at its limit, and a line end
  // in the text becomes a blank there too.
  nn::StartLogCapture();
  big[5] = '\r';
  AddInLogMessageText("%s", nnstatus::kNotFound, big.c_str());
  const std::string line = Log();
  EXPECT_EQ(line, "aaaaa " + std::string(MAXLOGLINE - 7, 'a') + ": Entry not found\n");
  const std::string file = nntest::ReadTextFile(DataFile("log.txt"));
  EXPECT_NE(file.find("  " + line), std::string::npos);
}

// A line cut at its room keeps whole characters, in UTF-8 and in LMBCS
// alike, and reaches the file whole with its line end, even where its
// UTF-8 is longer than the room.
TEST_F(LogTest, LongLinesAreCutBetweenCharacters) {
  auto repeated = [](const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
  };
  const std::string emoji = "\xF0\x9F\x98\x80";
  const std::string han = "\xE4\xB8\xAD";
  const struct {
    const char* what;
    std::string given;
    std::string written;  // UTF-8
  } cases[] = {
      {"UTF-8 of two bytes", repeated("\xC3\xBC", 3000), repeated("\xC3\xBC", 2047)},
      {"UTF-8 of four bytes", repeated(emoji, 1100), repeated(emoji, 1023)},
      {"LMBCS of three bytes", nn::Utf8ToLmbcs("a" + repeated(han, 1500)), "a" + repeated(han, 1364)},
      {"LMBCS pairs", nn::Utf8ToLmbcs("abcd" + repeated(emoji, 700)), "abcd" + repeated(emoji, 681)},
      {"LMBCS of one byte", nn::Utf8ToLmbcs(repeated("\xC3\xBC", 5000)), repeated("\xC3\xBC", MAXLOGLINE - 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    nn::StartLogCapture();
    AddInLogMessageText("%s", 0, c.given.c_str());
    AddInLogMessageText("next", 0);
    EXPECT_EQ(Log(), c.written + "\nnext\n");
    EXPECT_NE(nntest::ReadTextFile(DataFile("log.txt")).find("  " + c.written + "\n"), std::string::npos);
  }
}

TEST_F(LogTest, HostRoutineAbsentByDefaultAndCallableWhenInstalled) {
  nn::InstallHostMessageRoutine(nullptr);
  EXPECT_EQ(OSGetHostRoutine(HOST_ROUTINE_MESSAGE), nullptr);
  nn::InstallCapturingHostRoutine();
  EXPECT_EQ(OSGetHostRoutine(1), nullptr);
  auto routine = reinterpret_cast<HostMessageRoutine>(OSGetHostRoutine(HOST_ROUTINE_MESSAGE));
  ASSERT_NE(routine, nullptr);
  routine("LARIM: hello", 6);
  EXPECT_EQ(HostMessages(), "6|LARIM: hello\n");
}

} // namespace

namespace {

TEST_F(LogTest, TwoProcessesWritingLongLinesAtOnceLeaveEveryLineWhole) {
  constexpr int kLines = 2000, kSize = 3000;
  nntest::BackgroundProgram a, b;
  ASSERT_TRUE(a.Start({NN_PROC_HELPER, "log", std::to_string(kLines), std::to_string(kSize), "A"}));
  ASSERT_TRUE(b.Start({NN_PROC_HELPER, "log", std::to_string(kLines), std::to_string(kSize), "B"}));
  ASSERT_TRUE(a.Wait(60000));
  ASSERT_TRUE(b.Wait(60000));
  std::istringstream in(nntest::ReadTextFile(DataFile("log.txt")));
  std::map<char, std::set<int>> seen;
  int bad = 0;
  for (std::string line; std::getline(in, line);) {
    // "YYYY-MM-DD HH:MM:SS  " then the text.
    std::size_t gap = line.find("  ");
    std::string text = gap == std::string::npos ? "" : line.substr(gap + 2);
    char tag = text.empty() ? '?' : text[0];
    std::size_t blank = text.find(' ');
    bool whole = (tag == 'A' || tag == 'B') && text.size() == kSize && blank != std::string::npos &&
                 text.find_first_not_of(tag, blank + 1) == std::string::npos;
    if (!whole) {
      ++bad;
      continue;
    }
    seen[tag].insert(std::stoi(text.substr(1, blank - 1)));
  }
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(seen['A'].size(), static_cast<std::size_t>(kLines));
  EXPECT_EQ(seen['B'].size(), static_cast<std::size_t>(kLines));
}

} // namespace
