// Dates and times as the program writes them, with English month names and
// leading zeros whatever the locale.  The time to format comes from the
// clock seam: pass plat::localNow() (platform/clock.h), which tests can set.
// Pure functions; any thread.  (The crash report keeps a signal-safe
// formatter of its own.)
#pragma once

#include <cstdint>
#include <string>

#include "platform/clock.h"

// "Jan" .. "Dec" for months 1..12; "???" for any other number.
const char* MonthName(int month);

// Day, month name and year joined by `separator`: "09-Dec-2026" (the log),
// "09/Dec/2026" (calibration dates).
std::string FormatDateWithMonthName(const plat::LocalTime& t, char separator = '-');
// "09/12/2026": two-digit day and month, four-digit year.
std::string FormatDateDigits(const plat::LocalTime& t);
// "14:03:22": hours 00-23, minutes and seconds, two digits each.
std::string FormatTime(const plat::LocalTime& t);
// The same of a time of day given in seconds since midnight (negative
// counts as 0; hours past 99 keep their last two digits).
std::string FormatTimeOfDay(int64_t secondsOfDay);
