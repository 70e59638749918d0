// The program's clocks: a monotonic millisecond clock and the local date and
// time, each replaceable by a test through one seam.
#include "platform/clock.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <mutex>

namespace plat {
namespace {

// The test overrides.  Set and cleared by tests on any thread; read by every
// clock call.  The flags let the common case (no override) skip the lock.
std::mutex overrideMutex;
std::function<int64_t()> msOverride;        // guarded by overrideMutex
std::function<LocalTime()> localOverride;   // guarded by overrideMutex
std::atomic<bool> msOverrideSet{false};
std::atomic<bool> localOverrideSet{false};

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t daysFromCivil(int64_t y, int m, int d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

} // namespace

int64_t msNow() {
  if (msOverrideSet.load(std::memory_order_acquire)) {
    std::function<int64_t()> f;
    {
      std::lock_guard<std::mutex> lock(overrideMutex);
      f = msOverride;
    }
    if (f) return f();
  }
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

LocalTime localNow() {
  if (localOverrideSet.load(std::memory_order_acquire)) {
    std::function<LocalTime()> f;
    {
      std::lock_guard<std::mutex> lock(overrideMutex);
      f = localOverride;
    }
    if (f) return f();
  }
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  LocalTime t;
  if (localtime_r(&now, &tm) == nullptr) return t;
  t.year = tm.tm_year + 1900;
  t.month = tm.tm_mon + 1;
  t.day = tm.tm_mday;
  t.hour = tm.tm_hour;
  t.minute = tm.tm_min;
  t.second = tm.tm_sec;
  return t;
}

// Seconds since 1970 counted on the local calendar, so that it follows a
// LocalTime override as well.
int64_t secondsNow() {
  const LocalTime t = localNow();
  return daysFromCivil(t.year, t.month, t.day) * 86400 + int64_t(t.hour) * 3600 +
         int64_t(t.minute) * 60 + t.second;
}

void setMsClockForTest(std::function<int64_t()> f) {
  std::lock_guard<std::mutex> lock(overrideMutex);
  msOverrideSet.store(static_cast<bool>(f), std::memory_order_release);
  msOverride = std::move(f);
}

void setLocalTimeForTest(std::function<LocalTime()> f) {
  std::lock_guard<std::mutex> lock(overrideMutex);
  localOverrideSet.store(static_cast<bool>(f), std::memory_order_release);
  localOverride = std::move(f);
}

} // namespace plat
