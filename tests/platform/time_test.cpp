// Platform time: TIMEDATE encoding, local conversions across daylight-saving
// changes, the TIME conventions, differences and text forms.
#include "nnotes/nnotes.h"
#include "support/datadir.h"

#include <string>

namespace {

// Checks the platform's time types from their bit layout up to their text forms. Most tests build
// an instant from UTC fields with Utc, set the process zone with SetZone, convert, and compare
// fields, seconds or text. The zone is process state that the local conversions, the text forms
// and the zone bits of a new TIMEDATE depend on, so it has to be set before the call under test.
class TimeTest : public nntest::DataDirTest {};

// A GM TIMEDATE from a UTC civil time.
TIMEDATE Utc(int y, int mo, int d, int h, int mi, int s = 0, int hs = 0) {
  TIME t{};
  t.year = y, t.month = mo, t.day = d, t.hour = h, t.minute = mi, t.second = s, t.hundredth = hs;
  // With zone and dst both 0 the fields are read as UTC, so the result is the same instant
  // whatever zone the process is in.
  t.zone = 0;
  t.dst = 0;
  // The conversion functions return TRUE on failure, hence the expectation of FALSE.
  EXPECT_FALSE(TimeLocalToGM(&t));
  return t.GM;
}

TEST_F(TimeTest, EncodingIsHundredthsSinceMidnightGmtAndJulianDay) {
  TIMEDATE td = Utc(1970, 1, 1, 0, 0, 1, 50);
  EXPECT_EQ(td.Innards[0], 150u);
  // The top byte holds zone bits, so it is masked off to leave the day number. 1 January 2000 is
  // 10957 days later, which gives 2451545.
  EXPECT_EQ(td.Innards[1] & 0xFFFFFF, 2440588u);
  TIMEDATE y2k = Utc(2000, 1, 1, 12, 0);
  EXPECT_EQ(y2k.Innards[1] & 0xFFFFFF, 2451545u);
  EXPECT_EQ(y2k.Innards[0], 12u * 3600 * 100);
  EXPECT_EQ(nn::TimeDateToUnix(y2k), 946728000);
  // The result is the first time minus the second in whole seconds; td lies 1.5 s after the start
  // of 1970 but counts as 1.
  EXPECT_EQ(TimeDateDifference(&y2k, &td), 946728000 - 1);
  EXPECT_EQ(TimeDateDifference(&td, &y2k), -(946728000 - 1));
}

// One instant and the local fields expected for it in the zone tz.
struct ZoneCase {
  const char* tz;
  TIMEDATE gm;
  int year, month, day, hour, minute;
  int dst;
  // Positive is west of Greenwich, with minutes times 100 plus hours: 3003 is 3h30 west, -3005 is
  // 5h30 east. It keeps the standard offset in summer, so New York has 5 on both sides of the
  // change and dst carries the extra hour.
  int zone;
  // Counted from 1 for Sunday to 7 for Saturday.
  int weekday;
};

TEST_F(TimeTest, GmToLocalFollowsTheZoneConventionsAcrossDaylightSaving) {
  const ZoneCase cases[] = {
      // New York: standard -5, summer -4; the March 2026 change at 07:00 UTC.
      {"America/New_York", Utc(2026, 3, 8, 6, 59), 2026, 3, 8, 1, 59, 0, 5, 1},
      {"America/New_York", Utc(2026, 3, 8, 7, 0), 2026, 3, 8, 3, 0, 1, 5, 1},
      {"America/New_York", Utc(2026, 11, 1, 6, 0), 2026, 11, 1, 1, 0, 0, 5, 1},
      // Berlin: +1, summer +2.
      {"Europe/Berlin", Utc(2026, 3, 29, 0, 59), 2026, 3, 29, 1, 59, 0, -1, 1},
      {"Europe/Berlin", Utc(2026, 3, 29, 1, 0), 2026, 3, 29, 3, 0, 1, -1, 1},
      // New Zealand summer: 13 hours east, the local date a day ahead.
      {"Pacific/Auckland", Utc(2026, 1, 14, 20, 30), 2026, 1, 15, 9, 30, 1, -12, 5},
      {"Pacific/Auckland", Utc(2026, 7, 14, 20, 30), 2026, 7, 15, 8, 30, 0, -12, 4},
      // Half-hour zones: India 5h30 east, Newfoundland 3h30 west.
      {"Asia/Kolkata", Utc(2026, 6, 1, 0, 0), 2026, 6, 1, 5, 30, 0, -3005, 2},
      {"America/St_Johns", Utc(2026, 1, 10, 12, 0), 2026, 1, 10, 8, 30, 0, 3003, 7},
  };
  for (const ZoneCase& c : cases) {
    SetZone(c.tz);
    TIME t{};
    t.GM = c.gm;
    ASSERT_FALSE(TimeGMToLocal(&t)) << c.tz;
    EXPECT_EQ(t.year, c.year) << c.tz;
    EXPECT_EQ(t.month, c.month) << c.tz;
    EXPECT_EQ(t.day, c.day) << c.tz;
    EXPECT_EQ(t.hour, c.hour) << c.tz << " " << c.month << "/" << c.day;
    EXPECT_EQ(t.minute, c.minute) << c.tz;
    EXPECT_EQ(t.dst, c.dst) << c.tz << " " << c.month << "/" << c.day;
    EXPECT_EQ(t.zone, c.zone) << c.tz;
    EXPECT_EQ(t.weekday, c.weekday) << c.tz;
    // The zone word's packing: hours in Z mod 100, minutes in Z div 100.
    EXPECT_EQ(t.zone % 100 * 60 + t.zone / 100, c.zone % 100 * 60 + c.zone / 100);
    // And back: local fields with zone and dst give the same instant.
    TIME back = t;
    // Cleared so that the instant compared below can only come from the local fields.
    back.GM = TIMEDATE{};
    ASSERT_FALSE(TimeLocalToGM(&back));
    EXPECT_EQ(back.GM.Innards[0], c.gm.Innards[0]) << c.tz;
    // Only the day is compared, since the zone bits depend on the process zone and c.gm was made
    // before SetZone.
    EXPECT_EQ(back.GM.Innards[1] & 0xFFFFFF, c.gm.Innards[1] & 0xFFFFFF) << c.tz;
  }
}

TEST_F(TimeTest, RoundTripEveryHalfHourAcrossTheChangesInThreeZones) {
  for (const char* tz : {"America/New_York", "Europe/Berlin", "Pacific/Auckland"}) {
    SetZone(tz);
    // These months hold the spring and autumn changes of both hemispheres.
    for (int month : {3, 4, 9, 10, 11}) {
      TIMEDATE start = Utc(2026, month, 1, 0, 0);
      long long base = nn::TimeDateToUnix(start);
      // Each run covers 40 days in half-hour steps. When clocks go back, one local hour comes
      // twice: in New York on 1 November 2026, 05:00 and 06:00 UTC are both 01:00, and only dst
      // tells them apart.
      for (long long s = base; s < base + 40LL * 86400; s += 1800) {
        TIME t{};
        t.GM = nn::TimeDateFromUnix(s, 25);
        ASSERT_FALSE(TimeGMToLocal(&t));
        TIME back = t;
        ASSERT_FALSE(TimeLocalToGM(&back));
        ASSERT_EQ(nn::TimeDateToUnix(back.GM), s) << tz << " at " << s;
        // The 25 hundredths given above must survive both conversions.
        ASSERT_EQ(back.GM.Innards[0] % 100, 25u);
      }
    }
  }
}

TEST_F(TimeTest, ZoneBitsOfTheTimedateCarryTheProcessZone) {
  SetZone("Asia/Kolkata");
  TIMEDATE td = nn::TimeDateFromUnix(1780000000, 0);
  EXPECT_EQ((td.Innards[1] >> 24) & 0xF, 5u);          // hours
  EXPECT_EQ((td.Innards[1] >> 28) & 0x3, 2u);          // two quarter hours
  EXPECT_NE(td.Innards[1] & 0x40000000u, 0u);          // east
  EXPECT_EQ(td.Innards[1] & 0x80000000u, 0u);          // no daylight saving
  SetZone("America/New_York");
  // The zone bits are set when the TIMEDATE is made, so the same second has to be converted again
  // after the zone changes.
  td = nn::TimeDateFromUnix(1780000000, 0);
  // This instant falls in May 2026, when New York is 4 hours behind, yet the bits say 5: they hold
  // the standard offset, and daylight saving has a bit of its own.
  EXPECT_EQ((td.Innards[1] >> 24) & 0xF, 5u);
  EXPECT_EQ(td.Innards[1] & 0x40000000u, 0u);          // west
  EXPECT_NE(td.Innards[1] & 0x80000000u, 0u);          // observes daylight saving
}

TEST_F(TimeTest, InvalidInputIsRefused) {
  TIME t{};
  // ALLDAY stands in place of a time of day, so there is no instant to convert.
  t.GM.Innards[0] = ALLDAY;
  EXPECT_TRUE(TimeGMToLocal(&t));
  t.GM.Innards[0] = 8640000;  // one past the last hundredth of a day
  t.GM.Innards[1] = 2451545;
  EXPECT_TRUE(TimeGMToLocal(&t));
  EXPECT_TRUE(TimeGMToLocal(nullptr));
  TIME bad{};
  bad.year = 2026, bad.month = 13, bad.day = 1;
  EXPECT_TRUE(TimeLocalToGM(&bad));
}

TEST_F(TimeTest, TextFormsWithTheDefaultAnd24HourClock) {
  SetZone("Europe/Berlin");
  TIMEDATE td = Utc(2026, 7, 4, 13, 5, 9);  // 15:05:09 local, summer
  char buf[MAXALPHATIMEDATE + 1];
  WORD len = 0;
  ASSERT_EQ(ConvertTIMEDATEToText(nullptr, nullptr, &td, buf, sizeof buf, &len), NOERROR);
  EXPECT_STREQ(buf, "07/04/2026 03:05:09 PM");
  // Ten characters of date, eight of time, two for PM and two spaces; the terminator is not
  // counted.
  EXPECT_EQ(len, 22);
  INTLFORMAT intl;
  // Starting from the default settings and adding one flag changes the clock and leaves the date
  // order and separators alone.
  OSGetIntlSettings(&intl, sizeof intl);
  intl.Flags |= CLOCK_24_HOUR;
  // TSFMT_TIME leaves the date out even though a full date format is given.
  TFMT timeOnly{TDFMT_FULL, TTFMT_FULL, TZFMT_NEVER, TSFMT_TIME};
  ASSERT_EQ(ConvertTIMEDATEToText(&intl, &timeOnly, &td, buf, sizeof buf, &len), NOERROR);
  EXPECT_STREQ(buf, "15:05:09");
  // The partial time drops the seconds. The text writes east as plus, the opposite of the sign in
  // the zone word of TIME.
  TFMT withZone{TDFMT_FULL, TTFMT_PARTIAL, TZFMT_ALWAYS, TSFMT_DATETIME};
  ASSERT_EQ(ConvertTIMEDATEToText(&intl, &withZone, &td, buf, sizeof buf, &len), NOERROR);
  EXPECT_STREQ(buf, "07/04/2026 15:05 GMT+2");
  // Cut at the caller's length.
  char small[6];
  // Six bytes take five characters and the terminator, and the cut is not reported as an error.
  ASSERT_EQ(ConvertTIMEDATEToText(nullptr, nullptr, &td, small, sizeof small, &len), NOERROR);
  EXPECT_STREQ(small, "07/04");
  // Date only and time only.
  TIMEDATE dateOnly = td;
  dateOnly.Innards[0] = ALLDAY;
  ASSERT_EQ(ConvertTIMEDATEToText(nullptr, nullptr, &dateOnly, buf, sizeof buf, &len), NOERROR);
  EXPECT_STREQ(buf, "07/04/2026");
  TIMEDATE timeOnlyTd = td;
  // Without a day the time is printed as stored, in GMT: 13:05:09 and not Berlin's 15:05:09.
  timeOnlyTd.Innards[1] = ANYDAY;
  ASSERT_EQ(ConvertTIMEDATEToText(&intl, nullptr, &timeOnlyTd, buf, sizeof buf, &len), NOERROR);
  EXPECT_STREQ(buf, "13:05:09");
}

TEST_F(TimeTest, PairTextAndParsing) {
  SetZone("America/New_York");
  // New York is 5 hours behind in January, so 15:00 and 17:30 UTC become 10:00 AM and 12:30 PM.
  TIMEDATE_PAIR pair{Utc(2026, 1, 2, 15, 0), Utc(2026, 1, 2, 17, 30)};
  char buf[MAXALPHATIMEDATEPAIR + 1];
  WORD len = 0;
  ASSERT_EQ(ConvertTIMEDATEPAIRToText(nullptr, nullptr, &pair, buf, sizeof buf, &len), NOERROR);
  EXPECT_STREQ(buf, "01/02/2026 10:00:00 AM - 01/02/2026 12:30:00 PM");
  TIMEDATE parsed{};
  // The 40 is an upper limit; the shorter text ends at its terminator.
  ASSERT_EQ(ConvertTextToTIMEDATE(nullptr, nullptr, "01/02/2026 12:30:00 PM", 40, &parsed), NOERROR);
  EXPECT_EQ(nn::TimeDateToUnix(parsed), nn::TimeDateToUnix(pair.Upper));
  ASSERT_EQ(ConvertTextToTIMEDATE(nullptr, nullptr, "2026-07-04 08:00", 40, &parsed), NOERROR);
  // The year-first form is read as local time too: 08:00 in July, 4 hours behind, is 12:00 UTC.
  EXPECT_EQ(nn::TimeDateToUnix(parsed), nn::TimeDateToUnix(Utc(2026, 7, 4, 12, 0)));
  EXPECT_NE(ConvertTextToTIMEDATE(nullptr, nullptr, "not a date", 40, &parsed), NOERROR);
  // The shape is that of a date, but month 13 and day 45 are out of range, so it must be refused.
  EXPECT_NE(ConvertTextToTIMEDATE(nullptr, nullptr, "13/45/2026", 40, &parsed), NOERROR);
}

} // namespace
