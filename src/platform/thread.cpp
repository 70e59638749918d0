// Worker threads with a cooperative, counted pause (see thread.h).
//
// Each thread has a record in a registry that is never destroyed, and the
// std::thread itself is detached at once, so the process can end with a
// communication thread still inside its loop.  A suspension is a counter in
// the record: the worker parks at its next safe point while the counter is
// above zero and tells the suspender through the condition variable.
#include "platform/thread.h"
#include "platform/fault.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace plat {
namespace {

struct ThreadRec {
  std::mutex m;
  std::condition_variable cv;
  int suspendCount = 0; // suspensions asked by other threads (guarded by m)
  int selfCount = 0;    // suspensions the thread counted on itself (guarded by m)
  bool parked = false;  // the thread waits in a safe point (guarded by m)
  bool finished = false;
  int wakeFd = -1;      // eventfd, closed when the thread ends (guarded by m)
  bool wakeArmed = false; // wakeFd was written and not yet drained (guarded by m)
  bool wakeRequested = false; // wakeThread asked, no wait has taken it yet (guarded by m)
};

// The registry: written by any thread that starts one, guarded by its mutex.
// Deliberately leaked so that no destructor runs while threads still use it.
struct Registry {
  std::mutex m;
  std::map<int, std::shared_ptr<ThreadRec>> threads;
  int next = 1;
};

Registry& registry() {
  static Registry* r = new Registry;
  return *r;
}

// The record of the calling worker thread (nullptr on other threads).
thread_local ThreadRec* tlsRec = nullptr;

std::shared_ptr<ThreadRec> find(int handle) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lk(r.m);
  auto it = r.threads.find(handle);
  return it == r.threads.end() ? nullptr : it->second;
}

// Makes the wake descriptor readable (once until it is drained).  rec.m is held.
void armWake(ThreadRec& rec) {
  if (rec.wakeFd >= 0 && !rec.wakeArmed) {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t put = ::write(rec.wakeFd, &one, sizeof one);
    rec.wakeArmed = true;
  }
}

// Empties the wake descriptor, but only when someone wrote to it: safe
// points run once per frame on a communication thread, and a read that finds
// nothing would be a wasted system call each time.  A pending wake request
// keeps it readable, so that the next wait still sees it.  rec.m is held.
void drainWake(ThreadRec& rec) {
  if (rec.wakeRequested) {
    return;
  }
  if (rec.wakeArmed && rec.wakeFd >= 0) {
    uint64_t v = 0;
    [[maybe_unused]] ssize_t got = ::read(rec.wakeFd, &v, sizeof v);
  }
  rec.wakeArmed = false;
}

// Parks while suspended by others; lk holds rec.m.
void parkWhileSuspended(ThreadRec& rec, std::unique_lock<std::mutex>& lk) {
  drainWake(rec);
  while (rec.suspendCount > 0) {
    rec.parked = true;
    rec.cv.notify_all();
    rec.cv.wait(lk);
  }
  rec.parked = false;
}

} // namespace

int startThread(ThreadProc proc, int64_t arg) {
  if (proc == nullptr) {
    return 0;
  }
  auto rec = std::make_shared<ThreadRec>();
  rec->wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  int handle = 0;
  {
    Registry& r = registry();
    std::lock_guard<std::mutex> lk(r.m);
    handle = r.next++;
    r.threads[handle] = rec;
  }
  try {
    std::thread t([rec, proc, arg] {
      tlsRec = rec.get();
      plat::installFaultStackForThisThread(); // so a fault here is reported too
      proc(arg);
      tlsRec = nullptr;
      std::lock_guard<std::mutex> lk(rec->m);
      rec->finished = true;
      rec->parked = false;
      if (rec->wakeFd >= 0) {
        ::close(rec->wakeFd);
        rec->wakeFd = -1;
      }
      rec->cv.notify_all();
    });
    t.detach();
  } catch (...) {
    std::lock_guard<std::mutex> lk(rec->m);
    rec->finished = true;
    if (rec->wakeFd >= 0) {
      ::close(rec->wakeFd);
      rec->wakeFd = -1;
    }
    return 0;
  }
  return handle;
}

bool threadRunning(int handle) {
  auto rec = find(handle);
  if (!rec) {
    return false;
  }
  std::lock_guard<std::mutex> lk(rec->m);
  return !rec->finished;
}

bool suspendThread(int handle, int timeoutMs) {
  auto rec = find(handle);
  if (!rec) {
    return false;
  }
  std::unique_lock<std::mutex> lk(rec->m);
  if (rec.get() == tlsRec) {
    ++rec->selfCount; // a thread cannot wait for itself to park
    return true;
  }
  if (rec->finished) {
    return true;
  }
  ++rec->suspendCount;
  armWake(*rec);
  rec->cv.notify_all();
  return rec->cv.wait_for(lk, std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs),
                          [&] { return rec->parked || rec->finished; });
}

void resumeThread(int handle) {
  auto rec = find(handle);
  if (!rec) {
    return;
  }
  std::lock_guard<std::mutex> lk(rec->m);
  if (rec.get() == tlsRec && rec->selfCount > 0) {
    --rec->selfCount;
    return;
  }
  if (rec->suspendCount > 0 && --rec->suspendCount == 0) {
    rec->cv.notify_all();
  }
}

void wakeThread(int handle) {
  auto rec = find(handle);
  if (!rec) {
    return;
  }
  std::lock_guard<std::mutex> lk(rec->m);
  if (rec.get() == tlsRec || rec->finished) {
    return; // a thread that wakes itself is awake
  }
  rec->wakeRequested = true;
  armWake(*rec);
  rec->cv.notify_all();
}

WakeKind threadTakeWake() {
  ThreadRec* rec = tlsRec;
  if (rec == nullptr) {
    return WakeKind::None;
  }
  std::unique_lock<std::mutex> lk(rec->m);
  bool parks = rec->suspendCount > 0;
  parkWhileSuspended(*rec, lk);
  if (rec->wakeRequested) {
    rec->wakeRequested = false;
    drainWake(*rec);
    return WakeKind::Woken;
  }
  return parks ? WakeKind::Parked : WakeKind::None;
}

bool threadWaitWake(int timeoutMs) {
  ThreadRec* rec = tlsRec;
  if (rec == nullptr) {
    threadSleep(timeoutMs);
    return false;
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  {
    std::unique_lock<std::mutex> lk(rec->m);
    if (!rec->cv.wait_until(lk, deadline, [&] { return rec->suspendCount > 0 || rec->wakeRequested; })) {
      return false;
    }
  }
  threadTakeWake();
  return true;
}

FdWait pollWithWake(int fd, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  for (;;) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    int ms = static_cast<int>(std::clamp<int64_t>(left.count(), 0, INT_MAX));
    // A negative descriptor is left out by poll itself.
    pollfd pfd[2] = {{fd, POLLIN, 0}, {threadWakeFd(), POLLIN, 0}};
    int rc = ::poll(pfd, 2, ms);
    if (rc < 0 && errno == EINTR) {
      if (ms > 0) {
        continue;
      }
      return FdWait::Timeout;
    }
    if (rc < 0) {
      return FdWait::Ready; // let the caller's read report the failure
    }
    if (rc == 0) {
      return FdWait::Timeout;
    }
    if (pfd[0].revents != 0) {
      return FdWait::Ready;
    }
    return FdWait::Wake;
  }
}

WakeSignal::WakeSignal() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

WakeSignal::~WakeSignal() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

void WakeSignal::signal() {
  if (armed_) {
    return;
  }
  uint64_t one = 1;
  [[maybe_unused]] ssize_t put = ::write(fd_, &one, sizeof one);
  armed_ = true;
}

void WakeSignal::clear() {
  if (!armed_) {
    return;
  }
  uint64_t v = 0;
  [[maybe_unused]] ssize_t got = ::read(fd_, &v, sizeof v);
  armed_ = false;
}

void threadSafePoint() {
  ThreadRec* rec = tlsRec;
  if (rec == nullptr) {
    return;
  }
  std::unique_lock<std::mutex> lk(rec->m);
  parkWhileSuspended(*rec, lk);
}

void threadSleep(int ms) {
  ThreadRec* rec = tlsRec;
  if (rec == nullptr) {
    if (ms > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
    return;
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
  std::unique_lock<std::mutex> lk(rec->m);
  for (;;) {
    parkWhileSuspended(*rec, lk);
    if (std::chrono::steady_clock::now() >= deadline) {
      break;
    }
    rec->cv.wait_until(lk, deadline, [&] { return rec->suspendCount > 0; });
  }
  parkWhileSuspended(*rec, lk);
}

bool joinThread(int handle, int timeoutMs) {
  auto rec = find(handle);
  if (!rec) {
    return true;
  }
  if (rec.get() == tlsRec) {
    return false;
  }
  std::unique_lock<std::mutex> lk(rec->m);
  return rec->cv.wait_for(lk, std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs),
                          [&] { return rec->finished; });
}

int threadWakeFd() {
  ThreadRec* rec = tlsRec;
  if (rec == nullptr) {
    return -1;
  }
  std::lock_guard<std::mutex> lk(rec->m);
  return rec->wakeFd;
}

} // namespace plat
