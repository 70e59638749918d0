#include "link/serial_loop.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "app/messages/messages.h"
#include "link/link.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "platform/serial.h"
#include "platform/thread.h"

std::atomic<uint64_t> SerialLinkGeneration{0};

namespace {

constexpr std::size_t kReadBlock = 16384;
// Reads one wake may take before it looks at its poll and watchdog again
// (256 KiB: far more than these links carry between two waits).
constexpr int kMaxReadsPerWake = 16;
// On a fast stream (frames less than kFastStreamGapMs apart), the thread
// lets the line gather kGatherMs after each read before it waits on the port
// again: the frames are then read, handed over and shown several at a time
// (one wake of each thread and one repaint) instead of one by one, some 12
// times a second, which is as often as anyone can read a readout.  Bytes
// wait in the port's buffer meanwhile (a few hundred at these speeds); polls
// and the watchdog keep their times, and a slower stream (the picoammeter's
// 10 Hz) is read as each frame comes.  While the program waits on the
// instrument (a sweep's next records, a calibration transfer) nothing is
// held back: the gathering would add its wait to every request and reply.
constexpr int kGatherMs = 80;
constexpr int kFastStreamGapMs = 90;
constexpr int64_t kGatherMostBytes = 1024; // more in one wake: no gathering ...
constexpr int64_t kFullLineHoldMs = 1000;   // ... for this long
std::atomic<int> g_gatherMs{kGatherMs};
std::atomic<void (*)(bool)> g_gatherObserver{nullptr};

// Closes port 224 from the communication thread.  Caller holds the
// transport mutex.
void closeFromThread(const SerialLoop& loop) {
  if (loop.linkLost != nullptr) {
    loop.linkLost();
  }
  plat::closeSerialPort(kSerialLinkPort);
  LinkRunning.store(0);
}

// How long the thread may wait on the port: until the next poll or the
// watchdog, whichever comes first.
int waitMsFor(const SerialLoop& loop) {
  if (loop.pollIntervalMs <= 0 && loop.watchdogMs <= 0) {
    return loop.waitMs;
  }
  const int64_t now = plat::msNow();
  int64_t deadline = INT64_MAX;
  if (loop.pollIntervalMs > 0) {
    deadline = std::min(deadline, LastPollTime.load() + loop.pollIntervalMs);
  }
  if (loop.watchdogMs > 0) {
    deadline = std::min(deadline, LastRxTime.load() + loop.watchdogMs + 1);
  }
  const int64_t longest = loop.pollIntervalMs > 0 ? loop.pollIntervalMs : loop.waitMs;
  return static_cast<int>(std::clamp<int64_t>(deadline - now, 1, longest));
}

// What one wake's read found.
struct WakeRead {
  bool handed = false; // at least one good frame handed over
  int64_t bytes = 0;   // bytes taken from the port
};

// Link_SerialReadFrames.
WakeRead readFrames(const SerialLoop& loop, FrameFinder& rx) {
  static thread_local std::vector<uint8_t> block(kReadBlock);
  static thread_local uint64_t generation = 0;
  bool wakeMainLoop = false;
  WakeRead result;
  for (int reads = 0; reads < kMaxReadsPerWake; ++reads) {
    int64_t got = 0;
    {
      std::lock_guard<std::recursive_mutex> lock(LinkTransportMutex());
      if (LinkRunning.load() != 1) {
        break;
      }
      if (generation != SerialLinkGeneration.load()) {
        // A new link: nothing of the old stream belongs to its frames.
        generation = SerialLinkGeneration.load();
        Link_FinderReset(rx);
      }
      // One non-blocking read takes whatever waits: no count first, and a
      // port that is gone (closed under us, adapter unplugged, peer hung up)
      // reads -1.
      got = plat::readSerial(kSerialLinkPort, block.data(), block.size(), 0);
      if (got < 0) {
        closeFromThread(loop);
      }
    }
    if (got < 0) {
      if (loop.portGoneLog != nullptr) {
        WriteLog(loop.portGoneLog);
      }
      wakeMainLoop = true; // the indicator shows the closed link
      break;
    }
    if (got == 0) {
      break;
    }
    result.bytes += got;
    Link_FinderAppend(rx, block.data(), static_cast<std::size_t>(got));
    // Every good frame goes to the handler, in order.  A bad one was counted
    // by the finder; frames queued before it stay.
    const uint8_t* frame = nullptr;
    for (int r; (r = Link_FinderNext(rx, loop.format, &frame)) != 0;) {
      if (r > 0) {
        loop.handOver(frame);
        wakeMainLoop = true;
        result.handed = true;
      }
    }
    if (static_cast<std::size_t>(got) < block.size()) {
      break; // the port's buffer is empty
    }
  }
  if (wakeMainLoop) {
    plat::wake();
  }
  return result;
}

} // namespace

int Link_SerialWatchdog(const SerialLoop& loop, int64_t asOf) {
  const auto due = [&] {
    return loop.watchdogMs > 0 && LinkRunning.load() == 1 && asOf > LastRxTime.load() + loop.watchdogMs;
  };
  if (!due()) {
    return 0;
  }
  {
    std::lock_guard<std::recursive_mutex> lock(LinkTransportMutex());
    if (due()) { // a connect may have renewed the time meanwhile
      closeFromThread(loop);
    }
  }
  plat::wake(); // the handler shows the link down
  return 0;
}

void Link_SetSerialGatherMsForTest(int ms) { g_gatherMs.store(ms < 0 ? kGatherMs : ms); }

void Link_PublishAwaitingReply(std::atomic<bool>& published, bool waits, void (*wake)()) {
  if (!waits) {
    published.store(false);
  } else if (!published.exchange(true) && wake != nullptr) {
    wake();
  }
}

void Link_SetSerialGatherObserverForTest(void (*observer)(bool gathers)) { g_gatherObserver.store(observer); }

bool Link_SerialGathers(const SerialLoop& loop, const SerialWakeRead& read) {
  // Gather only on a fast stream (the last frames came shortly before): for
  // a slow one it would cost a wake of its own.  A line that brought more
  // than a batch in one wake within the last second is read as it comes, so
  // that no stream, however fast, waits on a full port buffer.
  if (!read.handed || read.sinceFramesMs >= kFastStreamGapMs || read.sinceFullMs <= kFullLineHoldMs ||
      g_gatherMs.load() <= 0) {
    return false;
  }
  return loop.awaitingReply == nullptr || !loop.awaitingReply();
}

int Link_SerialReadFrames(const SerialLoop& loop, FrameFinder& rx) {
  (void)readFrames(loop, rx);
  return 0;
}

void Link_RunSerialLoop(const SerialLoop& loop) {
  FrameFinder rx;
  Link_FinderReset(rx);
  int64_t lastFramesAt = INT64_MIN / 2; // when a read last found frames
  int64_t lastFullAt = INT64_MIN / 2;   // when a read last took a batch's worth or more
  while (CommThreadQuit.load() == 0) {
    plat::threadSafePoint();
    if (LinkRunning.load() != 1) {
      plat::threadWaitWake(loop.waitMs); // a connect, a pause or a quit ends it
      continue;
    }
    Link_AdvanceCommTick();
    if (loop.pollIntervalMs > 0) {
      Link_PollStatus(loop.pollIntervalMs, kTransportSerial);
    }
    // Read first (whatever the wait said: frames may have come after it ran
    // to its deadline), then judge as of this look at the port: a thread held
    // off the processor past the watchdog's time (a loaded machine) finds the
    // frames that came meanwhile, and they renew the link.
    const int64_t lookedAt = plat::msNow();
    const WakeRead read = readFrames(loop, rx);
    const int64_t now = plat::msNow();
    if (read.bytes >= kGatherMostBytes) {
      lastFullAt = now; // more than a batch waited: this line is too fast to gather
    }
    if (read.handed) {
      const bool gathers = Link_SerialGathers(loop, {true, now - lastFramesAt, now - lastFullAt});
      if (void (*observer)(bool) = g_gatherObserver.load(); observer != nullptr) {
        observer(gathers);
      }
      // A pause, a stop, a quit or a family that begins to wait ends the
      // gathering at once.
      if (gathers && LinkRunning.load() == 1) {
        plat::threadWaitWake(std::min(g_gatherMs.load(), waitMsFor(loop)));
      }
      lastFramesAt = now;
    }
    Link_SerialWatchdog(loop, lookedAt);
    if (LinkRunning.load() != 1 || CommThreadQuit.load() != 0) {
      continue;
    }
    plat::waitSerial(kSerialLinkPort, waitMsFor(loop));
  }
}
