// Dates of mail headers and log timestamps, from platform times.
#pragma once

#include "nnotes/global.h"
#include "nnotes/timedate.h"

// Room for the longest RFC 822 date text ("Wed, 31 Dec 9999 23:59:59 +1445")
// and a terminator, with a margin.
constexpr int kRfc822DateSize = 40;
constexpr int kLogTimestampSize = 32;

// The instant as an RFC 822 date in the process's local time zone:
// "Tue,  5 Mar 2024 09:05:03 +0100" (day padded with a blank to two places;
// the zone is the local clock minus the instant, "+hhmm" / "-hhmm"). text
// holds kRfc822DateSize bytes. 1 on success; 0 when the time cannot be
// converted (text empty).
int FormatRFC822Date(const TIMEDATE* time, char* text);

// The instant in local time as "yyyy hh:mm:ss.hh" (year, clock, hundredths).
// text holds kLogTimestampSize bytes. 1 on success, 0 on failure (text empty).
int FormatLogTimestamp(const TIMEDATE* time, char* text);
