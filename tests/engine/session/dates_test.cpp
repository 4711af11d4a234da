// RFC 822 dates in many zones (each zone in a child process of its own, so
// the zone rules read are that zone's alone), log timestamps, and the
// dates read back by Python's email.utils.
#include "engine/session/session_fixture.h"

#include "session/rfc822_date.h"
#include "support/run_program.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace nntest {
namespace {

// The date of instant as a child process in zone tz formats it.
std::string DateInZone(const char* tz, long long instant) {
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  // The fork gives the child its own copy of the environment and time state, so setting TZ there
  // leaves the zone of the test process alone. The pipe must exist before the fork, since it is
  // the only way the text comes back.
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    setenv("TZ", tz, 1);
    tzset();
    char text[kRfc822DateSize] = {};
    TIMEDATE t = nn::TimeDateFromUnix(instant, 0);
    int ok = FormatRFC822Date(&t, text);
    // A formatter that refuses the instant sends this word back as the date, so the caller's
    // comparison fails and shows it.
    std::string out = ok != 0 ? text : "failed";
    ssize_t written = write(fds[1], out.data(), out.size());
    // _exit skips the exit handlers and stdio buffers inherited from the test process, which exit
    // would run and flush a second time.
    _exit(written == static_cast<ssize_t>(out.size()) ? 0 : 1);
  }
  // The parent has to drop its own write end before reading. While it stays open, read never sees
  // the end of the pipe and the loop below hangs.
  close(fds[1]);
  std::string out;
  char buffer[128];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return out;
}

class DatesTest : public SessionTest {};

TEST_F(DatesTest, ZonesTheirOffsetsAndTheInstant) {
  // 2024-01-05 09:05:03 UTC (a Friday) and 2024-07-15 12:00:00 UTC.
  constexpr long long kJanuary = 1704445503;
  constexpr long long kJuly = 1721044800;
  // The rows cover summer and winter time, negative offsets and offsets of 30 and 45 minutes. Noon
  // UTC in July at +1200 is midnight in Auckland, so the weekday and day move on to Tue, 16 Jul.
  struct Case {
    const char* tz;
    long long instant;
    const char* expected;
  } cases[] = {
      {"Europe/Berlin", kJanuary, "Fri,  5 Jan 2024 10:05:03 +0100"},
      {"Europe/Berlin", kJuly, "Mon, 15 Jul 2024 14:00:00 +0200"},
      {"America/New_York", kJanuary, "Fri,  5 Jan 2024 04:05:03 -0500"},
      {"Asia/Kolkata", kJanuary, "Fri,  5 Jan 2024 14:35:03 +0530"},
      {"America/St_Johns", kJuly, "Mon, 15 Jul 2024 09:30:00 -0230"},
      {"Pacific/Auckland", kJanuary, "Fri,  5 Jan 2024 22:05:03 +1300"},
      {"Pacific/Auckland", kJuly, "Tue, 16 Jul 2024 00:00:00 +1200"},
      {"Pacific/Chatham", kJanuary, "Fri,  5 Jan 2024 22:50:03 +1345"},
      {"Australia/Lord_Howe", kJanuary, "Fri,  5 Jan 2024 20:05:03 +1100"},
      {"Asia/Kathmandu", kJanuary, "Fri,  5 Jan 2024 14:50:03 +0545"},
      {"UTC", kJanuary, "Fri,  5 Jan 2024 09:05:03 +0000"},
  };
  std::string lines;
  for (const Case& c : cases) {
    std::string date = DateInZone(c.tz, c.instant);
    EXPECT_EQ(date, c.expected) << c.tz;
    lines += date + "\n";
  }
  // The comparisons above have already run, so without Python only the read-back is skipped.
  if (!HavePython()) GTEST_SKIP() << "python3 is not available";
  TempDir dir;
  WriteTextFile(dir.File("dates.txt"), lines);
  ProgramResult r = RunProgram(
      {"python3", "-c",
       "import sys, email.utils\n"
       "for line in sys.stdin.read().splitlines():\n"
       "    print(int(email.utils.parsedate_to_datetime(line).timestamp()))\n"},
      dir.path(), dir.File("dates.txt"));
  ASSERT_EQ(r.status, 0) << r.err;
  std::string expected;
  // Python reduces each date to Unix seconds, so rows of different zones agree again: 10:05:03
  // +0100 and 14:35:03 +0530 both give 1704445503.
  for (const Case& c : cases) expected += std::to_string(c.instant) + "\n";
  EXPECT_EQ(r.out, expected);
}

TEST_F(DatesTest, LogTimestampsAndTimesThatDoNotConvert) {
  SetZone("UTC");
  char text[kLogTimestampSize];
  TIMEDATE t = nn::TimeDateFromUnix(1704445503, 42);
  ASSERT_EQ(FormatLogTimestamp(&t, text), 1);
  EXPECT_STREQ(text, "2024 09:05:03.42");

  TIMEDATE anyDay{{0, ANYDAY}};
  // The old text shows that a failed call empties the buffer; likewise text still holds the
  // timestamp formatted above.
  char date[kRfc822DateSize] = "stale";
  EXPECT_EQ(FormatRFC822Date(&anyDay, date), 0);
  EXPECT_STREQ(date, "");
  EXPECT_EQ(FormatLogTimestamp(&anyDay, text), 0);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(FormatRFC822Date(nullptr, date), 0);
}

} // namespace
} // namespace nntest
