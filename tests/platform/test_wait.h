// The bound of the platform and app tests' waits on another thread, the
// toolkit or the system.  These test programs do not link the simulators;
// the bound and its use are those of tests/sim/bounded_wait.h: a wait ends
// on its event, gives up only after kWaitBoundMs on the steady clock, and
// the test then fails saying what it waited for.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace velk_test {

// Far beyond what any step takes on a loaded machine, well short of ctest's
// time-out of a test.
constexpr int kWaitBoundMs = 30000;

// Runs between() until done() holds or kWaitBoundMs pass on the steady
// clock; true when it held.  between() is what the waiting thread does
// meanwhile (by default: sleeps 2 ms).
[[nodiscard]] inline bool WaitUntil(const std::function<bool()>& done, const std::function<void()>& between = {}) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitBoundMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    if (between) {
      between();
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  return true;
}

} // namespace velk_test
