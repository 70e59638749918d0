// The simulated FTDI device's clock, its receive path (feeding, the latency,
// the input wait) and the streaming thread (see ftdi_sim.h).
#include "sim/ftdi_sim_state.h"

#include <pthread.h>

#include <algorithm>

namespace velk_sim::ftdisim {

int64_t clockUsLocked(State& s) {
  if (s.manualClock) {
    return s.manualUs;
  }
  auto since = std::chrono::steady_clock::now() - s.epoch;
  return s.offsetUs + std::chrono::duration_cast<std::chrono::microseconds>(since).count();
}

void releaseDueLocked(State& s) {
  if (s.inFlight.empty()) {
    return;
  }
  const int64_t now = clockUsLocked(s);
  bool released = false;
  while (!s.inFlight.empty() && s.inFlight.front().releaseUs <= now) {
    const std::vector<uint8_t>& b = s.inFlight.front().bytes;
    s.rx.insert(s.rx.end(), b.begin(), b.end());
    s.inFlight.pop_front();
    released = true;
  }
  if (released) {
    s.input.signal();
  }
}

void sendLocked(State& s, const uint8_t* data, std::size_t size) {
  if (size == 0) {
    return;
  }
  if (s.latencyUs <= 0 && s.inFlight.empty()) {
    s.rx.insert(s.rx.end(), data, data + size);
    s.input.signal();
    return;
  }
  s.inFlight.push_back({clockUsLocked(s) + s.latencyUs, std::vector<uint8_t>(data, data + size)});
  releaseDueLocked(s);
}

namespace {

int64_t msUntil(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return std::max<int64_t>(0, left.count());
}

// The count a waiter is told: what a status call would report.  s.m is held.
uint32_t reportedLocked(State& s) {
  std::size_t n = s.rx.size();
  if (s.statusMax != 0) n = std::min<std::size_t>(n, s.statusMax);
  return static_cast<uint32_t>(n);
}

} // namespace

drv::Status simWaitInput(drv::Handle h, uint32_t timeoutMs, uint32_t* rxQueue) {
  State& s = st();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  if (rxQueue != nullptr) *rxQueue = 0;
  for (;;) {
    int64_t slice = msUntil(deadline);
    {
      std::lock_guard<std::mutex> lk(s.m);
      drv::Status r = checkLocked(s, h);
      if (r == drv::InvalidHandle) return r;
      // A failed device has no bytes to wait for: it sleeps out the time,
      // woken only by a close.
      if (r == drv::Ok) {
        releaseDueLocked(s);
        if (!s.rx.empty()) {
          if (rxQueue != nullptr) *rxQueue = reportedLocked(s);
          return drv::Ok;
        }
        if (!s.inFlight.empty() && !s.manualClock) {
          // Wake when the next bytes are due (rounded up to a millisecond).
          int64_t dueUs = s.inFlight.front().releaseUs - clockUsLocked(s);
          slice = std::min(slice, std::max<int64_t>(0, (dueUs + 999) / 1000));
        }
      }
      s.input.clear();
      ++s.waiters;
    }
    plat::FdWait w = plat::pollWithWake(s.input.fd(), static_cast<int>(slice));
    {
      std::lock_guard<std::mutex> lk(s.m);
      --s.waiters;
    }
    if (w == plat::FdWait::Wake) {
      plat::threadTakeWake();
    } else if (w == plat::FdWait::Ready || msUntil(deadline) > 0) {
      continue;
    }
    std::lock_guard<std::mutex> lk(s.m);
    drv::Status r = checkLocked(s, h);
    if (r != drv::Ok) return r;
    releaseDueLocked(s);
    if (rxQueue != nullptr) *rxQueue = reportedLocked(s);
    return drv::Ok;
  }
}

// ---------------------------------------------------------------- clock

int64_t clockMs() {
  std::lock_guard<std::mutex> lk(st().m);
  return clockUsLocked(st()) / 1000;
}

void useManualClock(int64_t startMs) {
  State& s = st();
  std::lock_guard<std::mutex> lk(s.m);
  s.manualClock = true;
  s.manualUs = startMs * 1000;
  s.streamCv.notify_all();
}

void advanceClock(int64_t ms) {
  State& s = st();
  std::lock_guard<std::mutex> lk(s.m);
  if (!s.manualClock || ms <= 0) {
    return;
  }
  s.manualUs += ms * 1000;
  releaseDueLocked(s);
  s.streamCv.notify_all();
}

void useRealClock() {
  State& s = st();
  std::lock_guard<std::mutex> lk(s.m);
  if (!s.manualClock) {
    return;
  }
  s.offsetUs = s.manualUs;
  s.epoch = std::chrono::steady_clock::now();
  s.manualClock = false;
  s.streamCv.notify_all();
}

// ---------------------------------------------------------------- receive side

void setLatencyMs(int64_t latencyMs) {
  std::lock_guard<std::mutex> lk(st().m);
  st().latencyUs = std::max<int64_t>(0, latencyMs) * 1000;
}

void feed(const void* data, std::size_t size) {
  std::lock_guard<std::mutex> lk(st().m);
  sendLocked(st(), static_cast<const uint8_t*>(data), size);
}

void feed(const std::vector<uint8_t>& bytes) { feed(bytes.data(), bytes.size()); }

int waitersInInput() {
  std::lock_guard<std::mutex> lk(st().m);
  return st().waiters;
}

std::size_t queued() {
  std::lock_guard<std::mutex> lk(st().m);
  releaseDueLocked(st());
  return st().rx.size();
}

// ---------------------------------------------------------------- stream

namespace {

void streamLoop(FrameSource source, double framesPerSecond, uint64_t generation) {
  // Named, so that a benchmark can tell the simulator's CPU from the program's.
  pthread_setname_np(pthread_self(), "sim-stream");
  State& s = st();
  std::unique_lock<std::mutex> lk(s.m);
  const int64_t startUs = clockUsLocked(s);
  uint64_t n = 0;
  while (!s.streamStop && s.streamGeneration == generation) {
    const int64_t dueUs = startUs + static_cast<int64_t>(static_cast<double>(n) * 1e6 / framesPerSecond);
    const int64_t now = clockUsLocked(s);
    if (now >= dueUs) {
      lk.unlock();
      std::vector<uint8_t> frame = source(n);
      lk.lock();
      ++n;
      if (s.handle != 0 && checkLocked(s, s.handle) == drv::Ok && !frame.empty()) {
        sendLocked(s, frame.data(), frame.size());
        ++s.streamed;
      }
      continue;
    }
    ++s.streamWaits; // caught up with the clock read above
    s.streamCv.notify_all();
    if (s.manualClock) {
      s.streamCv.wait(lk); // advanceClock, a stop, the real clock again or a look (streamCaughtUp)
    } else {
      // At least a millisecond: frames due meanwhile go out together.
      s.streamCv.wait_for(lk, std::chrono::microseconds(std::max<int64_t>(dueUs - now, 1000)));
    }
  }
}

} // namespace

void stopStreamThread() {
  State& s = st();
  BoundedThread t;
  {
    std::lock_guard<std::mutex> lk(s.m);
    s.streamStop = true;
    s.streamCv.notify_all();
    if (s.streamThread.joinable() && s.streamThread.get_id() == std::this_thread::get_id()) {
      s.streamThread.detach(); // stopped by its own source: it ends when the source returns
    } else if (s.streamThread.joinable()) {
      t = std::move(s.streamThread);
    }
  }
  t.joinWithin("the simulated FTDI device's stream thread");
}

void startStream(FrameSource source, double framesPerSecond) {
  stopStreamThread();
  if (!source || !(framesPerSecond > 0)) {
    return;
  }
  State& s = st();
  std::lock_guard<std::mutex> lk(s.m);
  s.streamStop = false;
  s.streamThread = BoundedThread(
      [source = std::move(source), framesPerSecond, generation = ++s.streamGeneration]() mutable {
        streamLoop(std::move(source), framesPerSecond, generation);
      });
}

void stopStream() { stopStreamThread(); }

bool streamCaughtUp() {
  State& s = st();
  std::unique_lock<std::mutex> lk(s.m);
  if (!s.streamThread.joinable() || s.streamStop) {
    return true;
  }
  // The thread reads the clock and waits under the lock: a wait counted
  // from now on comes after a look at the clock as it is now.
  const uint64_t seen = s.streamWaits;
  const uint64_t generation = s.streamGeneration;
  s.streamCv.notify_all();
  return s.streamCv.wait_for(lk, std::chrono::milliseconds(kWaitBoundMs), [&] {
    return s.streamWaits > seen || s.streamStop || s.streamGeneration != generation;
  });
}

uint64_t framesStreamed() {
  std::lock_guard<std::mutex> lk(st().m);
  return st().streamed;
}

} // namespace velk_sim::ftdisim
