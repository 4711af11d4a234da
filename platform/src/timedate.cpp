// Platform time on top of the C library's zone rules (TZ).
#include "nnotes/timedate.h"

#include "nnotes/status.h"
#include "nnotes/textutil.h"
#include "task_clock.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

namespace {

// Added to days since 1970 to get the Julian day that Innards[1] stores, and subtracted on the way
// back.
constexpr long long kUnixEpochJulianDay = 2440588;  // 1970-01-01
constexpr long long kSecondsPerDay = 86400;
// The day fills the low 24 bits of Innards[1]; the zone bits lie above it.
constexpr DWORD kJulianMask = 0x00FFFFFF;
constexpr DWORD kZoneEastBit = 0x40000000;
constexpr DWORD kDstObservedBit = 0x80000000;

// Allocated once and not freed, so it can still be locked while static objects are destroyed at
// exit.
std::mutex& ZoneLock() {
  static std::mutex* m = new std::mutex;
  return *m;
}

// Local broken-down time of a unix instant in the process's zone.
bool LocalTm(long long seconds, std::tm* out) {
  // tzset rewrites zone data shared by the whole process, so it and the conversion run under one
  // lock.
  std::lock_guard<std::mutex> g(ZoneLock());
  ::tzset();
  std::time_t t = static_cast<std::time_t>(seconds);
  return ::localtime_r(&t, out) != nullptr;
}

// Rounds down where C++ division rounds toward zero: -1 second falls on day -1, not on day 0.
long long FloorDiv(long long a, long long b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
  // Years are counted from March, which puts the leap day at the end; January and February belong
  // to the year before.
  y -= m <= 2;
  const long long era = FloorDiv(y, 400);
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day of the March-based year. 1970-01-01 has y = 1969, era 4, yoe 369, doy 306 and doe 135080,
  // and 4 * 146097 + 135080 - 719468 = 0.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

// The inverse of DaysFromCivil: day 0 gives era 4, doe 135080, yoe 369, doy 306 and mp 10, hence
// January 1, and the year goes up by one to 1970.
void CivilFromDays(long long z, int* y, int* m, int* d) {
  z += 719468;
  const long long era = FloorDiv(z, 146097);
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *y = static_cast<int>(static_cast<long long>(yoe) + era * 400 + (*m <= 2));
}

// The zone word Z (positive west, hours + 100 * minutes) of an offset in
// seconds east of Greenwich.
int ZoneFromEastSeconds(long eastSeconds) {
  long west = -eastSeconds;
  long mag = west < 0 ? -west : west;
  // 19800 seconds east (5:30) become 5 + 100 * 30 = 3005, returned as -3005 because east is
  // negative.
  int z = static_cast<int>(mag / 3600 + 100 * ((mag % 3600) / 60));
  return west < 0 ? -z : z;
}

// Seconds west of Greenwich of a zone word.
long WestSecondsFromZone(int zone) {
  // Remainder and quotient both keep the sign of zone, so -3005 splits into -5 hours and -30
  // minutes, or -19800 seconds.
  int hours = zone % 100;
  int minutes = zone / 100;
  return static_cast<long>(hours) * 3600 + static_cast<long>(minutes) * 60;
}

// Zone bits of Innards[1] for a standard offset in seconds east.
DWORD ZoneBits(long standardEast, bool observesDst) {
  // Hours go to bits 24-27, quarter hours to bits 28-29, the sign to bit 30 and daylight saving to
  // bit 31. An offset of 5:30 east without daylight saving gives 0x65000000.
  long mag = standardEast < 0 ? -standardEast : standardEast;
  DWORD hours = static_cast<DWORD>(mag / 3600) & 0xF;
  DWORD quarters = static_cast<DWORD>((mag % 3600) / 900) & 0x3;
  DWORD bits = (hours << 24) | (quarters << 28);
  if (standardEast > 0) bits |= kZoneEastBit;
  if (observesDst) bits |= kDstObservedBit;
  return bits;
}

// Standard (non-summer) offset of the process zone at an instant, and
// whether daylight saving is in force then.
bool ProcessZoneAt(long long seconds, long* standardEast, bool* dstNow, bool* observes) {
  std::tm tm{};
  // On failure the outputs stay untouched, so callers set them beforehand or give up.
  if (!LocalTm(seconds, &tm)) return false;
  *dstNow = tm.tm_isdst > 0;
  *standardEast = tm.tm_gmtoff - (*dstNow ? 3600 : 0);
  // A zone observes daylight saving when January and July differ.
  std::tm jan{}, jul{};
  long long year = tm.tm_year + 1900;
  LocalTm(DaysFromCivil(year, 1, 1) * kSecondsPerDay, &jan);
  LocalTm(DaysFromCivil(year, 7, 1) * kSecondsPerDay, &jul);
  *observes = jan.tm_gmtoff != jul.tm_gmtoff;
  return true;
}

// Accepts only a full instant: a date alone or a time alone has no place on the GMT scale. A day
// has 8640000 hundredths, so the last valid value is 8639999.
bool IsValidGm(const TIMEDATE& td) {
  if (td.Innards[0] == ALLDAY || td.Innards[1] == ANYDAY) return false;
  return td.Innards[0] < kSecondsPerDay * 100;
}

void FillFromUnix(TIME* t, long long seconds, int hundredths, long offsetEast) {
  // Shifting by the offset first lets the calendar day change with the zone; the floor division
  // then keeps rest within 0 to 86399 before 1970 too.
  long long local = seconds + offsetEast;
  long long days = FloorDiv(local, kSecondsPerDay);
  long long rest = local - days * kSecondsPerDay;
  CivilFromDays(days, &t->year, &t->month, &t->day);
  // Sunday is 1. Day 0 gives 4 + 1 = 5, Thursday; the added 7 keeps the remainder positive for
  // days before 1970.
  t->weekday = static_cast<int>(((days % 7) + 7 + 4) % 7) + 1;  // 1970-01-01 was a Thursday
  t->hour = static_cast<int>(rest / 3600);
  t->minute = static_cast<int>((rest / 60) % 60);
  t->second = static_cast<int>(rest % 60);
  t->hundredth = hundredths;
}

} // namespace

namespace nn {
TIMEDATE TimeDateFromUnix(long long seconds, int hundredths) {
  TIMEDATE td{};
  long long days = FloorDiv(seconds, kSecondsPerDay);
  long long rest = seconds - days * kSecondsPerDay;
  td.Innards[0] = static_cast<DWORD>(rest * 100 + hundredths);
  long standardEast = 0;
  bool dstNow = false, observes = false;
  // The result is not needed: if the zone cannot be found, the zeros above leave the zone bits
  // clear.
  ProcessZoneAt(seconds, &standardEast, &dstNow, &observes);
  td.Innards[1] = (static_cast<DWORD>(days + kUnixEpochJulianDay) & kJulianMask) | ZoneBits(standardEast, observes);
  return td;
}

// Innards hold GMT, so the zone bits are masked off and do not shift the result. Hundredths are
// returned apart and not rounded into the seconds.
long long TimeDateToUnix(const TIMEDATE& td, int* hundredths) {
  long long days = static_cast<long long>(td.Innards[1] & kJulianMask) - kUnixEpochJulianDay;
  if (hundredths) *hundredths = static_cast<int>(td.Innards[0] % 100);
  return days * kSecondsPerDay + td.Innards[0] / 100;
}
} // namespace nn

void OSCurrentTIMEDATE(TIMEDATE* result) {
  if (result == nullptr) return;
  // A manual clock, when set, takes the place of the system clock. 1234567 ms become 1234 seconds
  // and 56 hundredths.
  if (long long ms = 0; nn::ManualClockRealtimeMs(&ms)) {
    *result = nn::TimeDateFromUnix(ms / 1000, static_cast<int>(ms % 1000 / 10));
    return;
  }
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  *result = nn::TimeDateFromUnix(ts.tv_sec, static_cast<int>(ts.tv_nsec / 10000000));
}

// Seconds from t2 to t1, positive when t1 is later. Each side drops its hundredths before the
// subtraction, so 1.99 and 2.00 differ by a full second.
LONG TimeDateDifference(const TIMEDATE* t1, const TIMEDATE* t2) {
  if (t1 == nullptr || t2 == nullptr) return 0;
  return static_cast<LONG>(nn::TimeDateToUnix(*t1) - nn::TimeDateToUnix(*t2));
}

DWORD OSGetCurrentTicks() {
  if (DWORD ticks = 0; nn::ManualClockTicks(&ticks)) return ticks;
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  // The cast keeps the low 32 bits, so the count wraps after about 49.7 days; compare ticks by
  // unsigned subtraction.
  return static_cast<DWORD>(ts.tv_sec * 1000ull + static_cast<unsigned long long>(ts.tv_nsec) / 1000000ull);
}

// TRUE means failure here and in the two conversions below. GM is the input; zone and dst are
// overwritten with those of the process.
BOOL TimeGMToLocal(TIME* t) {
  if (t == nullptr || !IsValidGm(t->GM)) return TRUE;
  int hundredths = 0;
  long long seconds = nn::TimeDateToUnix(t->GM, &hundredths);
  long standardEast = 0;
  bool dstNow = false, observes = false;
  if (!ProcessZoneAt(seconds, &standardEast, &dstNow, &observes)) return TRUE;
  t->zone = ZoneFromEastSeconds(standardEast);
  t->dst = dstNow ? 1 : 0;
  // Adds back the hour ProcessZoneAt took off, so the sum is the offset the C library reported.
  FillFromUnix(t, seconds, hundredths, standardEast + (dstNow ? 3600 : 0));
  return FALSE;
}

// Unlike TimeGMToLocal, takes zone and dst as the caller set them and leaves the process zone out
// of it.
BOOL TimeGMToLocalZone(TIME* t) {
  if (t == nullptr || !IsValidGm(t->GM)) return TRUE;
  int hundredths = 0;
  long long seconds = nn::TimeDateToUnix(t->GM, &hundredths);
  FillFromUnix(t, seconds, hundredths, -WestSecondsFromZone(t->zone) + (t->dst ? 3600 : 0));
  return FALSE;
}

// Reads the local fields, zone and dst, and fills in GM and weekday. Nothing is written when a
// field is out of range.
BOOL TimeLocalToGM(TIME* t) {
  if (t == nullptr) return TRUE;
  if (t->month < 1 || t->month > 12 || t->day < 1 || t->day > 31 || t->hour < 0 || t->hour > 23 ||
      t->minute < 0 || t->minute > 59 || t->second < 0 || t->second > 59 || t->hundredth < 0 ||
      t->hundredth > 99 || t->year < 1 || t->year > 9999) {
    return TRUE;
  }
  long long local = DaysFromCivil(t->year, static_cast<unsigned>(t->month), static_cast<unsigned>(t->day)) * kSecondsPerDay +
                    t->hour * 3600LL + t->minute * 60LL + t->second;
  // 12:00 in zone 5 with daylight saving is 12 + 5 - 1 = 16:00 GMT.
  long long seconds = local + WestSecondsFromZone(t->zone) - (t->dst ? 3600 : 0);
  long long days = FloorDiv(seconds, kSecondsPerDay);
  long long rest = seconds - days * kSecondsPerDay;
  t->GM.Innards[0] = static_cast<DWORD>(rest * 100 + t->hundredth);
  long standardEast = -WestSecondsFromZone(t->zone);
  t->GM.Innards[1] = (static_cast<DWORD>(days + kUnixEpochJulianDay) & kJulianMask) | ZoneBits(standardEast, t->dst != 0);
  // Taken from the local day, since the GMT day may differ: 22:00 in zone 5 is already tomorrow in
  // GMT.
  t->weekday = static_cast<int>(((FloorDiv(local, kSecondsPerDay) % 7) + 7 + 4) % 7) + 1;
  return FALSE;
}

void OSGetIntlSettings(INTLFORMAT* settings, WORD size) {
  if (settings == nullptr || size < sizeof(INTLFORMAT)) return;
  // Zero flags choose month-day-year order and the 12-hour clock in FormatDate and FormatTime.
  std::memset(settings, 0, sizeof *settings);
  std::strcpy(settings->AMString, "AM");
  std::strcpy(settings->PMString, "PM");
  std::strcpy(settings->DateSep, "/");
  std::strcpy(settings->TimeSep, ":");
}

namespace {

std::string FormatDate(const INTLFORMAT& intl, const TFMT& fmt, const TIME& t) {
  char buf[40];
  // A partial date shows two digits of the year, so 2005 becomes "05".
  int year = fmt.Date == TDFMT_CPARTIAL ? t.year % 100 : t.year;
  const char* yfmt = fmt.Date == TDFMT_CPARTIAL ? "%02d" : "%04d";
  char y[8];
  std::snprintf(y, sizeof y, yfmt, year);
  if (intl.Flags & DATE_YMD) {
    std::snprintf(buf, sizeof buf, "%s%s%02d%s%02d", y, intl.DateSep, t.month, intl.DateSep, t.day);
  } else if (intl.Flags & DATE_DMY) {
    std::snprintf(buf, sizeof buf, "%02d%s%02d%s%s", t.day, intl.DateSep, t.month, intl.DateSep, y);
  } else {
    std::snprintf(buf, sizeof buf, "%02d%s%02d%s%s", t.month, intl.DateSep, t.day, intl.DateSep, y);
  }
  return buf;
}

std::string FormatTime(const INTLFORMAT& intl, const TFMT& fmt, const TIME& t) {
  char buf[48];
  int hour = t.hour;
  const char* suffix = "";
  if (!(intl.Flags & CLOCK_24_HOUR)) {
    suffix = hour < 12 ? intl.AMString : intl.PMString;
    // Hours 0 and 12 both leave 0 and show as 12: 0 is 12 AM, 12 is 12 PM, 13 is 1 PM.
    hour %= 12;
    if (hour == 0) hour = 12;
  }
  const char* sep = intl.TimeSep;
  if (fmt.Time == TTFMT_HOUR) {
    std::snprintf(buf, sizeof buf, "%02d", hour);
  } else if (fmt.Time == TTFMT_PARTIAL) {
    std::snprintf(buf, sizeof buf, "%02d%s%02d", hour, sep, t.minute);
  } else {
    std::snprintf(buf, sizeof buf, "%02d%s%02d%s%02d", hour, sep, t.minute, sep, t.second);
  }
  std::string out = buf;
  // The 24-hour clock, or an empty AM or PM string, adds no trailing space.
  if (*suffix) out += std::string(" ") + suffix;
  return out;
}

std::string FormatZone(const TIME& t) {
  // The zone as the platform names it in text: offset from GMT in effect.
  long east = -WestSecondsFromZone(t.zone) + (t.dst ? 3600 : 0);
  long mag = east < 0 ? -east : east;
  char buf[48];
  // Whole hours stand alone, as in "GMT-4"; others add minutes, as in "GMT+5:30".
  if (mag % 3600 == 0) {
    std::snprintf(buf, sizeof buf, "GMT%c%ld", east < 0 ? '-' : '+', mag / 3600);
  } else {
    std::snprintf(buf, sizeof buf, "GMT%c%ld:%02ld", east < 0 ? '-' : '+', mag / 3600, (mag % 3600) / 60);
  }
  return mag == 0 ? std::string("GMT") : std::string(buf);
}

// The text shared by the single and the pair conversion. Null settings or format take defaults,
// and a value with neither date nor time gives empty text and NOERROR.
STATUS TimeText(const INTLFORMAT* intlIn, const TFMT* fmtIn, const TIMEDATE& td, std::string* out) {
  INTLFORMAT intl;
  if (intlIn) {
    intl = *intlIn;
  } else {
    OSGetIntlSettings(&intl, sizeof intl);
  }
  TFMT fmt = fmtIn ? *fmtIn : TFMT{TDFMT_FULL, TTFMT_FULL, TZFMT_NEVER, TSFMT_DATETIME};
  bool hasDate = td.Innards[1] != ANYDAY;
  bool hasTime = td.Innards[0] != ALLDAY;
  if (!hasDate && !hasTime) {
    out->clear();
    return NOERROR;
  }
  TIME t{};
  if (hasDate && hasTime) {
    t.GM = td;
    if (TimeGMToLocal(&t)) return nnstatus::kBadArgument;
  } else if (hasDate) {
    // A date alone is a calendar day already, so it is not moved by any zone.
    long long days = static_cast<long long>(td.Innards[1] & kJulianMask) - kUnixEpochJulianDay;
    CivilFromDays(days, &t.year, &t.month, &t.day);
  } else {
    // IsValidGm would refuse a value without a day, so the range of the time is checked here. The
    // time is shown as stored.
    if (td.Innards[0] >= kSecondsPerDay * 100) return nnstatus::kBadArgument;
    DWORD s = td.Innards[0] / 100;
    t.hour = static_cast<int>(s / 3600);
    t.minute = static_cast<int>((s / 60) % 60);
    t.second = static_cast<int>(s % 60);
  }
  bool wantDate = hasDate && fmt.Structure != TSFMT_TIME;
  bool wantTime = hasTime && fmt.Structure != TSFMT_DATE;
  std::string text;
  if (wantDate) text = FormatDate(intl, fmt, t);
  if (wantTime) {
    if (!text.empty()) text += ' ';
    text += FormatTime(intl, fmt, t);
    // A time without a date never had t.zone filled in, so it shows no zone.
    if (hasDate && fmt.Zone == TZFMT_ALWAYS) text += " " + FormatZone(t);
  }
  *out = text;
  return NOERROR;
}

STATUS Deliver(const std::string& text, char* buffer, WORD buflen, WORD* retLength) {
  if (buffer == nullptr || buflen == 0) return nnstatus::kBadArgument;
  // CopyBounded keeps one byte for the terminator and cuts between UTF-8 characters; the length
  // reported leaves the terminator out.
  WORD n = static_cast<WORD>(nn::CopyBounded(buffer, buflen, text));
  if (retLength) *retLength = n;
  return NOERROR;
}

} // namespace

STATUS ConvertTIMEDATEToText(const INTLFORMAT* intl, const TFMT* format, const TIMEDATE* td,
                             char* buffer, WORD buflen, WORD* retLength) {
  if (td == nullptr) return nnstatus::kBadArgument;
  std::string text;
  STATUS st = TimeText(intl, format, *td, &text);
  if (st != NOERROR) return st;
  if (text.size() > MAXALPHATIMEDATE) text.resize(MAXALPHATIMEDATE);
  return Deliver(text, buffer, buflen, retLength);
}

// Both ends are converted before the buffer is touched, so a failure at either leaves it as it
// was.
STATUS ConvertTIMEDATEPAIRToText(const INTLFORMAT* intl, const TFMT* format, const TIMEDATE_PAIR* pair,
                                 char* buffer, WORD buflen, WORD* retLength) {
  if (pair == nullptr) return nnstatus::kBadArgument;
  std::string lower, upper;
  STATUS st = TimeText(intl, format, pair->Lower, &lower);
  if (st == NOERROR) st = TimeText(intl, format, pair->Upper, &upper);
  if (st != NOERROR) return st;
  std::string text = lower + " - " + upper;
  if (text.size() > MAXALPHATIMEDATEPAIR) text.resize(MAXALPHATIMEDATEPAIR);
  return Deliver(text, buffer, buflen, retLength);
}

STATUS ConvertTextToTIMEDATE(const INTLFORMAT* intl, const TFMT*, const char* text, WORD length,
                             TIMEDATE* result) {
  if (text == nullptr || result == nullptr) return nnstatus::kBadArgument;
  // length is an upper limit: the copy stops at an earlier NUL, and it gives sscanf the terminator
  // it needs.
  std::string s(text, strnlen(text, length));
  // h stays -1 when no hour is read, which marks a date alone further down.
  int a = 0, b = 0, c = 0, h = -1, mi = 0, se = 0;
  TIME t{};
  // A dash as fifth character selects year-month-day. Three numbers are enough, since the time may
  // be missing.
  if (s.size() > 4 && s[4] == '-' && std::sscanf(s.c_str(), "%d-%d-%d %d:%d:%d", &a, &b, &c, &h, &mi, &se) >= 3) {
    t.year = a, t.month = b, t.day = c;
  } else if (std::sscanf(s.c_str(), "%d/%d/%d %d:%d:%d", &a, &b, &c, &h, &mi, &se) >= 3) {
    bool dmy = intl && (intl->Flags & DATE_DMY);
    t.month = dmy ? b : a;
    t.day = dmy ? a : b;
    // Two-digit years turn at 50: 49 is 2049, 50 is 1950.
    t.year = c < 100 ? c + (c < 50 ? 2000 : 1900) : c;
  } else {
    return nnstatus::kBadArgument;
  }
  if (h >= 0) {
    std::string upper;
    for (char ch : s) upper += static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 32 : ch);
    // 2 PM becomes 14 and 12 PM stays 12; below, 12 AM becomes 0.
    if (upper.find("PM") != std::string::npos && h < 12) h += 12;
    if (upper.find("AM") != std::string::npos && h == 12) h = 0;
    t.hour = h, t.minute = mi, t.second = se;
  }
  // Zone and dst are still zero, so this reads the local time as GMT. It checks the ranges, also
  // for a date alone, and gives the loop its first guess.
  TIME probe = t;
  if (TimeLocalToGM(&probe)) return nnstatus::kBadArgument;
  if (h < 0) {
    // A date alone: the local calendar day, no time.
    result->Innards[0] = ALLDAY;
    result->Innards[1] = static_cast<DWORD>(DaysFromCivil(t.year, static_cast<unsigned>(t.month),
                                                          static_cast<unsigned>(t.day)) + kUnixEpochJulianDay) & kJulianMask;
    return NOERROR;
  }
  // The zone and daylight saving of the process zone at that local time:
  // guess from UTC, then settle on the offset in force at the result.
  for (int pass = 0; pass < 2; ++pass) {
    TIME local{};
    local.GM = probe.GM;
    if (TimeGMToLocal(&local)) return nnstatus::kBadArgument;
    t.zone = local.zone;
    t.dst = local.dst;
    // Starts again from the wanted local fields with the zone just found. Noon in July in New York
    // is first taken as 12:00 GMT, which yields zone 5 with daylight saving and so 16:00 GMT; the
    // second pass looks the zone up at that instant.
    probe = t;
    if (TimeLocalToGM(&probe)) return nnstatus::kBadArgument;
  }
  *result = probe.GM;
  return NOERROR;
}
