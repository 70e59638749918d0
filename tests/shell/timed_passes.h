// Runs the real main loop's passes for a family on a clock the test owns.
//
// Before each pass the clock (both the millisecond clock and the date clock
// behind plat/clock.h) jumps to the time at which the loop would wake: the
// earliest pass a handler requested, or the loop's idle time-out.  The passes
// therefore come at the times they would come in real time, without the test
// waiting for them, and a test can see when a family's timer gets its pass.
// Events that the test queued are handed over by PassNow, at the present time.
// GUI thread only.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "app/app.h"
#include "main/main.h"
#include "platform/clock.h"
#include "platform/platform.h"

namespace shell_test {

class TimedPasses {
public:
  // The clock starts at startMs, which is 09:00:00.000 on the date clock.
  explicit TimedPasses(const FamilyEntry& family, int64_t startMs = 50'000'000)
      : family_(family), start_(startMs), now_(startMs) {
    plat::setMsClockForTest([this] { return now_.load(); });
    plat::setLocalTimeForTest([this] {
      const int64_t s = 9 * 3600 + (now_.load() - start_) / 1000;
      plat::LocalTime t{2026, 3, 5, 0, 0, 0};
      t.hour = static_cast<int>(s / 3600);
      t.minute = static_cast<int>(s / 60 % 60);
      t.second = static_cast<int>(s % 60);
      return t;
    });
  }
  ~TimedPasses() {
    plat::setMsClockForTest(nullptr);
    plat::setLocalTimeForTest(nullptr);
  }
  TimedPasses(const TimedPasses&) = delete;
  TimedPasses& operator=(const TimedPasses&) = delete;

  int64_t Now() const { return now_.load(); }
  // Milliseconds since the start of the present second of the date clock.
  int64_t IntoSecond() const { return (Now() - start_) % 1000; }
  void Advance(int64_t ms) { now_ += ms; }

  // One pass at the present time (for an event the test has just queued).
  void PassNow() { RunPass(); }

  // One pass at the time the loop wakes next; returns that time.
  int64_t NextPass() {
    now_ += MainLoopWaitMs(now_.load());
    RunPass();
    return now_.load();
  }

  // Passes while the loop's next wake lies before endMs; their times.  The
  // clock then stands at endMs.
  std::vector<int64_t> PassesUntil(int64_t endMs) {
    std::vector<int64_t> times;
    while (now_.load() + MainLoopWaitMs(now_.load()) < endMs) {
      times.push_back(NextPass());
    }
    now_ = endMs;
    return times;
  }

private:
  void RunPass() {
    // The loop's own wait then returns at once: the clock already stands at
    // the time it would have slept to.
    plat::wake();
    MainLoopPass(family_);
  }

  const FamilyEntry& family_;
  const int64_t start_;
  std::atomic<int64_t> now_;
};

} // namespace shell_test
