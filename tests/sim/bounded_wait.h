// Bounds on the waits of the simulators and fakes.
//
// Nothing in tests/sim waits without end: a wait on another thread (an
// action posted to a simulator, a server's acknowledgement, a thread's end)
// gives up after kWaitBoundMs on the steady clock and says what it waited
// for.  A test program (tests/support/test_main.cpp) turns that into a
// failure of the running test; a stand-alone simulator prints it and ends.
// A thread that does not end cannot be left behind (it uses the object
// being destroyed): that ends the process, with the message.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace velk_sim {

// Far beyond what any step takes on a loaded machine, well short of ctest's
// time-out of a test.
constexpr int kWaitBoundMs = 30000;

// A wait ran out: fails the running test with `what` (in a test program), or
// prints it and aborts.  The caller goes on as if the wait had ended.
void WaitFailed(const std::string& what);
// A wait nothing can go on after: prints `what` and aborts.
[[noreturn]] void WaitAbandoned(const std::string& what);

// A thread whose end can be waited for with a bound.
class BoundedThread {
public:
  BoundedThread() = default;
  explicit BoundedThread(std::function<void()> body);
  BoundedThread(BoundedThread&&) = default;
  BoundedThread& operator=(BoundedThread&&) = default; // onto a joinable one: std::terminate

  bool joinable() const { return thread_.joinable(); }
  std::thread::id get_id() const { return thread_.get_id(); }
  void detach() { thread_.detach(); }
  // Waits up to kWaitBoundMs for the thread to end, then joins it; a thread
  // still running then aborts the process with "`what` did not end".
  void joinWithin(const std::string& what);

private:
  struct End {
    std::mutex m;
    std::condition_variable cv;
    bool ended = false;
  };
  std::shared_ptr<End> end_;
  std::thread thread_;
};

} // namespace velk_sim
