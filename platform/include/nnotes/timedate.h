// Platform time: TIMEDATE, the broken-down TIME, conversions and text.
//
// TIMEDATE (8 bytes, as the platform encodes it):
//   Innards[0]  hundredths of a second since midnight GMT (0..8639999), or
//               ALLDAY (0xFFFFFFFF) for a date without a time
//   Innards[1]  bits 0-23  Julian day number (1970-01-01 is 2440588), or the
//                          whole word ANYDAY (0xFFFFFFFF) for a time only
//               bits 24-27 zone offset, whole hours
//               bits 28-29 zone offset, additional quarter hours
//               bit  30    zone is east of Greenwich
//               bit  31    zone observes daylight-saving time
//
// TIME conventions: weekday 1 = Sunday .. 7 = Saturday; dst 1 when daylight
// saving is in force at that instant; zone Z is the standard offset, positive
// west of Greenwich, with whole hours in Z mod 100 and minutes in Z div 100
// (both carrying the sign of Z): 5h30 west is 3005, 5h30 east is -3005.
//
// Local time is the process's zone (the TZ environment variable), so results
// never depend on anything but TZ.
#pragma once

#include "nnotes/global.h"

struct TIMEDATE {
  DWORD Innards[2];
};

struct TIMEDATE_PAIR {
  TIMEDATE Lower;
  TIMEDATE Upper;
};

constexpr DWORD ALLDAY = 0xFFFFFFFFu;
constexpr DWORD ANYDAY = 0xFFFFFFFFu;

struct TIME {
  int year;       // four digits
  int month;      // 1..12
  int day;        // 1..31
  int weekday;    // 1 = Sunday .. 7 = Saturday
  int hour;       // 0..23
  int minute;     // 0..59
  int second;     // 0..59
  int hundredth;  // 0..99
  int dst;        // 1 when daylight saving is in force
  int zone;       // standard offset, positive west, hours + 100 * minutes
  TIMEDATE GM;    // the instant
};

// International settings (only what the stand-in formats with).
constexpr WORD CLOCK_24_HOUR = 0x0001;
constexpr WORD DATE_DMY = 0x0002;
constexpr WORD DATE_YMD = 0x0004;

struct INTLFORMAT {
  WORD Flags;          // CLOCK_24_HOUR, DATE_DMY, DATE_YMD (else month/day/year)
  char AMString[8];
  char PMString[8];
  char DateSep[4];
  char TimeSep[4];
};

// What ConvertTIMEDATEToText writes.
enum : WORD { TDFMT_FULL = 0, TDFMT_CPARTIAL = 1 };            // date: 4- or 2-digit year
enum : WORD { TTFMT_FULL = 0, TTFMT_PARTIAL = 1, TTFMT_HOUR = 2 };  // h:m:s, h:m, h
enum : WORD { TZFMT_NEVER = 0, TZFMT_SOMETIMES = 1, TZFMT_ALWAYS = 2 };
enum : WORD { TSFMT_DATE = 0, TSFMT_TIME = 1, TSFMT_DATETIME = 2, TSFMT_CDATETIME = 3 };

struct TFMT {
  WORD Date;
  WORD Time;
  WORD Zone;
  WORD Structure;
};

// Longest time text and time-pair text (terminator not counted).
constexpr WORD MAXALPHATIMEDATE = 80;
constexpr WORD MAXALPHATIMEDATEPAIR = 163;

constexpr DWORD TICKS_PER_SECOND = 1000;

extern "C" {
NN_EXPORT void OSCurrentTIMEDATE(TIMEDATE* result);
// Seconds from t2 to t1 (t1 - t2).
NN_EXPORT LONG TimeDateDifference(const TIMEDATE* t1, const TIMEDATE* t2);
// Milliseconds of a monotonic clock.
NN_EXPORT DWORD OSGetCurrentTicks();
// Fills the local fields of t from t->GM in the process's zone. As on the
// platform, FALSE means success and TRUE failure.
NN_EXPORT BOOL TimeGMToLocal(TIME* t);
// As TimeGMToLocal, but in the zone and dst already in t.
NN_EXPORT BOOL TimeGMToLocalZone(TIME* t);
// Sets t->GM from the local fields and t->zone / t->dst. FALSE on success.
NN_EXPORT BOOL TimeLocalToGM(TIME* t);
// The international settings; the caller may force CLOCK_24_HOUR in its copy.
NN_EXPORT void OSGetIntlSettings(INTLFORMAT* settings, WORD size);
// Time to text, at most buflen-1 characters (buflen >= MAXALPHATIMEDATE+1
// recommended). A null intl or format uses the defaults.
NN_EXPORT STATUS ConvertTIMEDATEToText(const INTLFORMAT* intl, const TFMT* format,
                                       const TIMEDATE* td, char* buffer, WORD buflen,
                                       WORD* retLength);
NN_EXPORT STATUS ConvertTIMEDATEPAIRToText(const INTLFORMAT* intl, const TFMT* format,
                                           const TIMEDATE_PAIR* pair, char* buffer,
                                           WORD buflen, WORD* retLength);
// Parses "MM/DD/YYYY [HH:MM[:SS] [AM|PM]]" or "YYYY-MM-DD[ HH:MM[:SS]]" as local time.
NN_EXPORT STATUS ConvertTextToTIMEDATE(const INTLFORMAT* intl, const TFMT* format,
                                       const char* text, WORD length, TIMEDATE* result);
}

namespace nn {
// Unix seconds and hundredths <-> TIMEDATE (zone bits of the process zone).
NN_EXPORT TIMEDATE TimeDateFromUnix(long long seconds, int hundredths);
NN_EXPORT long long TimeDateToUnix(const TIMEDATE& td, int* hundredths = nullptr);
} // namespace nn
