// The pty simulators' shared core (see sim_thread.h).
#include "sim/sim_thread.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace velk_sim {

// Hands posted actions to the simulator thread and splits the host's byte stream into register
// packets. A poster waits on a ticket until done_ reaches it; the simulator loop is woken through
// an eventfd, drains it, takes the queue, runs the actions and calls done() with their number. The
// packet scan keeps its state in the caller's rx buffer between calls.
SimActions::SimActions() { wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC); }

SimActions::~SimActions() {
  if (wakeFd_ >= 0) {
    ::close(wakeFd_);
  }
}

void SimActions::wake() {
  if (wakeFd_ >= 0) {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t w = ::write(wakeFd_, &one, sizeof one);
  }
}

void SimActions::drainWake() {
  if (wakeFd_ >= 0) {
    uint64_t count = 0;
    // One read resets the counter however many wakes it has added up. With none pending the
    // non-blocking read fails at once.
    [[maybe_unused]] const ssize_t r = ::read(wakeFd_, &count, sizeof count);
  }
}

void SimActions::idle(int ms) {
  pollfd pfd{wakeFd_, POLLIN, 0};
  ::poll(&pfd, wakeFd_ >= 0 ? 1 : 0, ms);
}

void SimActions::post(std::function<void()> action) {
  std::unique_lock<std::mutex> lock(m_);
  if (stopped_) {
    return;
  }
  actions_.push_back(std::move(action));
  const uint64_t ticket = ++posted_;
  wake();
  // There is no time limit: only done() or stop() ends this wait, so an action must not post
  // another from the simulator thread.
  cv_.wait(lock, [&] { return done_ >= ticket || stopped_; });
}

std::vector<std::function<void()>> SimActions::take() {
  std::vector<std::function<void()>> out;
  std::lock_guard<std::mutex> lock(m_);
  out.swap(actions_);
  return out;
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

void SimActions::stop() {
  {
    std::lock_guard<std::mutex> lock(m_);
    stopped_ = true;
  }
  cv_.notify_all();
  wake();
}

bool SimActions::stopped() const {
  std::lock_guard<std::mutex> lock(m_);
  return stopped_;
}

int64_t SimSteadyMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool SimWaitFor(const std::function<bool()>& pred, int timeoutMs) {
  const int64_t deadline = SimSteadyMs() + timeoutMs;
  while (!pred()) {
    if (SimSteadyMs() >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

int ScanRegisterPackets(std::vector<uint8_t>& rx, const std::vector<uint8_t>& bytes,
                        const std::function<void(const HostPacket&)>& onPacket) {
  constexpr std::size_t kPacketBytes = 8;
  rx.insert(rx.end(), bytes.begin(), bytes.end());
  int bad = 0;
  std::size_t at = 0;
  while (rx.size() - at >= kPacketBytes) {
    const uint8_t* p = rx.data() + at;
    // Example: 80 05 00 00 00 01 gives 0x8005 + 0 + 1 + 0x5555 = 0xD55B, so the packet must end in
    // D5 5B.
    const unsigned sum = ((p[0] << 8) | p[1]) + ((p[2] << 8) | p[3]) + ((p[4] << 8) | p[5]) + 0x5555u;
    if ((sum & 0xFFFF) != static_cast<unsigned>((p[6] << 8) | p[7])) {
      ++bad; // not a packet boundary
      ++at;
      continue;
    }
    const uint32_t value = (static_cast<uint32_t>(p[2]) << 24) | (static_cast<uint32_t>(p[3]) << 16) |
                           (static_cast<uint32_t>(p[4]) << 8) | p[5];
    onPacket(HostPacket{(p[0] & 0x80) != 0, ((p[0] & 0x7F) << 8) | p[1], value});
    at += kPacketBytes;
  }
  // Erased once, after the loop, because p points into rx; at most seven bytes stay for the next
  // call.
  rx.erase(rx.begin(), rx.begin() + static_cast<std::ptrdiff_t>(at));
  return bad;
}

} // namespace velk_sim
