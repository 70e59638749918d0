// Work handed to a simulator's thread (see sim_actions.h).
#include "sim/sim_actions.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "sim/bounded_wait.h"

namespace velk_sim {

// Runs work from other threads on one simulator thread. post() queues an action under m_, takes a
// ticket and sleeps until done_ reaches it, while an eventfd ends the simulator thread's poll.
// That thread clears the wake-up, takes the whole queue, runs it without holding the lock and then
// reports the count. stop() releases the waiting posts and empties the queue.
SimActions::SimActions() { wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC); }

SimActions::~SimActions() {
  stop();
  if (wakeFd_ >= 0) {
    ::close(wakeFd_);
  }
}

void SimActions::wake() {
  // The flag lets one write stand for several wakes until drainWake() clears it.
  if (wakeFd_ >= 0 && !woken_.exchange(true)) {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t w = ::write(wakeFd_, &one, sizeof one);
  }
}

void SimActions::post(std::function<void()> action, const std::string& what) {
  std::unique_lock<std::mutex> lock(m_);
  if (stopped_) {
    return;
  }
  queue_.push_back(std::move(action));
  // Tickets follow queue order: after four posts the next gets 5 and waits until done_ is at least
  // 5.
  const uint64_t ticket = ++posted_;
  wake();
  if (!cv_.wait_for(lock, std::chrono::milliseconds(kWaitBoundMs), [&] { return done_ >= ticket || stopped_; })) {
    lock.unlock();
    WaitFailed("the simulator thread to run " + what);
  }
}

void SimActions::drainWake() {
  if (wakeFd_ >= 0 && woken_.exchange(false)) {
    uint64_t count = 0;
    if (::read(wakeFd_, &count, sizeof count) < 0) {
      woken_ = true; // its write is still on the way: drain it next pass
    }
  }
}

std::vector<std::function<void()>> SimActions::take() {
  std::vector<std::function<void()>> actions;
  std::lock_guard<std::mutex> lock(m_);
  actions.swap(queue_);
  return actions;
}

void SimActions::done(std::size_t count) {
  if (count == 0) {
    return;
  }
  {
    std::lock_guard<std::mutex> lock(m_);
    done_ += count;
  }
  cv_.notify_all();
}

void SimActions::runPosted() {
  // Clear before taking: a post that lands after take() then leaves its wake-up pending, and the
  // next wait ends at once.
  drainWake();
  const std::vector<std::function<void()>> actions = take();
  for (const auto& action : actions) {
    action();
  }
  done(actions.size());
}

void SimActions::idle(int ms) {
  pollfd pfd{wakeFd_, POLLIN, 0};
  ::poll(&pfd, wakeFd_ >= 0 ? 1 : 0, ms);
}

bool SimActions::stopped() const {
  std::lock_guard<std::mutex> lock(m_);
  return stopped_;
}

void SimActions::stop() {
  {
    std::lock_guard<std::mutex> lock(m_);
    stopped_ = true;
    queue_.clear();
    done_ = posted_;
  }
  cv_.notify_all();
  wake();
}

bool WaitUntil(const std::function<bool()>& pred, int timeoutMs) {
  const int64_t deadline = SteadyMs() + timeoutMs;
  // pred() is tested before the clock, so a timeout of 0 still tests it once.
  while (!pred()) {
    if (SteadyMs() >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

int64_t SteadyMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace velk_sim
