// Work handed to a simulator's own thread, and the wake-up that ends that
// thread's wait on its pty.  The simulators run all pty traffic on one
// thread; other threads post actions here and wait until they have run.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "sim/bounded_wait.h"

namespace velk_sim {

class SimActions {
public:
  SimActions();
  ~SimActions();
  SimActions(const SimActions&) = delete;
  SimActions& operator=(const SimActions&) = delete;

  // Readable while a wake-up is pending: the simulator thread polls it
  // beside its pty.
  int wakeFd() const { return wakeFd_; }
  void wake();
  // Queues the action for the simulator thread and waits until it has run
  // (or the simulator stops).  A thread that has not run it within
  // kWaitBoundMs fails the test with `what` (bounded_wait.h).
  void post(std::function<void()> action, const std::string& what);
  // Simulator thread: clears the wake-up and runs what was posted.
  void runPosted();
  // The same in steps, for a loop that must take the posted work before it
  // reads its settings: clear the wake-up, take the work, run it, then
  // report how many actions ran.
  void drainWake();
  std::vector<std::function<void()>> take();
  void done(std::size_t count);
  // Simulator thread with nothing to read: waits up to ms or a wake-up.
  void idle(int ms);
  bool stopped() const;
  // The simulator thread is ending: releases every waiting post, and later
  // posts return at once without running.
  void stop();

private:
  int wakeFd_ = -1;
  std::atomic<bool> woken_{false}; // a wake-up waits in wakeFd_ (saves a read per pass)
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::function<void()>> queue_;
  uint64_t posted_ = 0, done_ = 0;
  bool stopped_ = false;
};

// Waits (real time, polling every 2 ms) until pred() holds or timeoutMs
// passes; true when it held.
[[nodiscard]] bool WaitUntil(const std::function<bool()>& pred, int timeoutMs = kWaitBoundMs);

// The steady clock in milliseconds (plat::msNow's base when no test clock is
// set).
int64_t SteadyMs();

} // namespace velk_sim
