// Bounds on the waits of the simulators and fakes (see bounded_wait.h).
#include "sim/bounded_wait.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

// Defined by the test programs' main: records a failure of the running test.
void VelkTest_WaitFailed(const std::string& what) __attribute__((weak));

namespace velk_sim {

void WaitFailed(const std::string& what) {
  if (VelkTest_WaitFailed != nullptr) {
    VelkTest_WaitFailed("gave up after " + std::to_string(kWaitBoundMs / 1000) + " s waiting: " + what);
    return;
  }
  WaitAbandoned(what);
}

void WaitAbandoned(const std::string& what) {
  std::fprintf(stderr, "velk_sim: gave up after %d s waiting: %s\n", kWaitBoundMs / 1000, what.c_str());
  std::fflush(stderr);
  std::abort();
}

BoundedThread::BoundedThread(std::function<void()> body) : end_(std::make_shared<End>()) {
  thread_ = std::thread([end = end_, body = std::move(body)] {
    body();
    std::lock_guard<std::mutex> lock(end->m);
    end->ended = true;
    end->cv.notify_all();
  });
}

void BoundedThread::joinWithin(const std::string& what) {
  if (!thread_.joinable()) {
    return;
  }
  {
    std::unique_lock<std::mutex> lock(end_->m);
    if (!end_->cv.wait_for(lock, std::chrono::milliseconds(kWaitBoundMs), [this] { return end_->ended; })) {
      WaitAbandoned(what + " did not end");
    }
  }
  thread_.join();
}

} // namespace velk_sim
