// Clocks behind one seam, so that tests can fix "now".
#pragma once

#include <cstdint>
#include <functional>

namespace plat {

struct LocalTime {
  int year = 1970, month = 1, day = 1; // month 1..12
  int hour = 0, minute = 0, second = 0;
};

// Monotonic milliseconds since an arbitrary start (64-bit, never wraps).
int64_t msNow();
// The date clock: whole seconds since 1970 (local time, as the program's
// re-layout timing compares them).
int64_t secondsNow();
// Local calendar date and time of day.
LocalTime localNow();

// Test seams.  A set function replaces the real clock until cleared with an
// empty function.
void setMsClockForTest(std::function<int64_t()> f);
void setLocalTimeForTest(std::function<LocalTime()> f);

} // namespace plat
