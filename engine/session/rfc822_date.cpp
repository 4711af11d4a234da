// RFC 822 dates and log timestamps.
//
// The zone of a date is measured, not derived from the platform's zone word
// and daylight-saving flag: local clock fields minus the instant, in whole
// minutes. Adding one hour for summer time to the standard offset is wrong
// where the summer step is not one hour (Lord Howe: 30 minutes) and wraps
// east of +1100 (Auckland summer is +1300, Chatham +1345).
#include "session/rfc822_date.h"

#include <cstdio>
#include <cstdlib>

namespace {

constexpr const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Days since 1970-01-01 of a civil date (proleptic Gregorian calendar).
long long DaysFromCivil(long long y, int m, int d) {
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const long long yoe = y - era * 400;
  const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

bool ToLocal(const TIMEDATE* time, TIME* local) {
  if (time == nullptr) return false;
  *local = TIME{};
  local->GM = *time;
  return TimeGMToLocal(local) == FALSE;
}

} // namespace

int FormatRFC822Date(const TIMEDATE* time, char* text) {
  if (text == nullptr) return 0;
  text[0] = '\0';
  TIME t{};
  if (!ToLocal(time, &t)) return 0;
  const char* weekday = t.weekday >= 1 && t.weekday <= 7 ? kWeekdays[t.weekday - 1] : "???";
  const char* month = t.month >= 1 && t.month <= 12 ? kMonths[t.month - 1] : "???";

  long long clock = DaysFromCivil(t.year, t.month, t.day) * 86400LL + t.hour * 3600LL +
                    t.minute * 60LL + t.second;
  long long offsetMinutes = (clock - nn::TimeDateToUnix(*time)) / 60;
  char sign = offsetMinutes < 0 ? '-' : '+';
  long long magnitude = std::llabs(offsetMinutes);
  std::snprintf(text, kRfc822DateSize, "%s, %2d %s %4d %02d:%02d:%02d %c%02lld%02lld", weekday, t.day,
                month, t.year, t.hour, t.minute, t.second, sign, magnitude / 60 % 100, magnitude % 60);
  return 1;
}

int FormatLogTimestamp(const TIMEDATE* time, char* text) {
  if (text == nullptr) return 0;
  text[0] = '\0';
  TIME t{};
  if (!ToLocal(time, &t)) return 0;
  std::snprintf(text, kLogTimestampSize, "%4d %02d:%02d:%02d.%02d", t.year, t.hour, t.minute, t.second,
                t.hundredth);
  return 1;
}
