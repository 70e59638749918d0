// The power analyser's communication thread: sleeps on the FTDI input wait,
// reads every byte waiting on each wake and decodes the records itself; it
// counts the silence in time and raises WEL_NoDataFlag when records stop.
#include "power_analyser/acquisition/acquisition.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/resources/numbers.h"
#include "link/link.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "platform/thread.h"

std::atomic<int> WEL_NoDataFlag{0};

namespace {

constexpr int64_t kStartSilenceMs = 5000; // the thread starts as if the last record were 5 s ahead
constexpr int64_t kSilenceLimitMs = 101;  // the flag rises when the silence exceeds this
constexpr int64_t kParkMs = 1000;         // longest sleep while the link is closed
constexpr uint32_t kBlockBytes = 16384;   // one read of the driver's queue
// After a drain that took bytes, the thread waits this long before it looks
// again: the records of 10 ms (about 300 bytes at full rate) are taken in one
// wake instead of one wake per USB packet.  Far below what the readouts, the
// scope and the silence limit can show.
constexpr int kGatherMs = 10;

// Comm thread only: the time the silence counts from.
int64_t g_silenceFromMs = kStartSilenceMs;
// GUI thread -> comm thread: the connect sequence holds the silence count;
// its end asks for a fresh count.
std::atomic<int> g_silenceHold{0};
std::atomic<int> g_silenceReset{0};

// The calibration window's live readings on their way to the GUI thread:
// the newest values (-1: none yet) and whether an update is posted already.
std::atomic<int64_t> g_liveCurrentDc{-1};
std::atomic<int64_t> g_liveVoltageDc{-1};
std::atomic<bool> g_livePosted{false};

// GUI thread: writes the newest live readings into the controls that exist.
void showLiveReadings() {
  g_livePosted.store(false);
  const int64_t current = g_liveCurrentDc.load();
  const int64_t voltage = g_liveVoltageDc.load();
  auto show = [](int control, int64_t value) {
    if (value >= 0 && plat::isControl(control)) {
      plat::setText(control, FormatInteger(value));
    }
  };
  show(kWelCalTextCurrentDc1, current);
  show(kWelCalTextCurrentDc2, current);
  show(kWelCalTextVoltageDc, voltage);
}

// The bytes read from the driver and not yet decoded (fewer than a record
// is left over between passes).  Bytes of a link that has since closed are
// dropped.
class DriverBytes {
public:
  // Reads everything waiting (up to the block) after what was left over.
  void Fill() {
    const int64_t handle = FtdiHandle.load();
    if (handle != handle_) {
      size_ = 0;
      handle_ = handle;
    }
    if (LinkRunning.load() != 1 || handle == 0) {
      return;
    }
    uint32_t waiting = 0;
    if (Link_FtGetStatus(&waiting, nullptr, nullptr) != 0) {
      return; // a failed status call: nothing is waiting
    }
    while (waiting > 0 && size_ < kBlockBytes) {
      const uint32_t want = std::min<uint32_t>(waiting, kBlockBytes - size_);
      uint32_t got = 0;
      if (Link_FtRead(block_.data() + size_, want, &got) != 0) {
        return; // a failed read delivers nothing
      }
      size_ += std::min(got, want);
      if (got < want) {
        return;
      }
      waiting -= want;
    }
  }
  const uint8_t* Data() const { return block_.data(); }
  int64_t Size() const { return size_; }
  // Keeps the bytes from `used` on for the next pass.
  void Consumed(int64_t used) {
    const auto left = static_cast<uint32_t>(size_ - used);
    std::memmove(block_.data(), block_.data() + used, left);
    size_ = left;
  }

private:
  std::vector<uint8_t> block_ = std::vector<uint8_t>(kBlockBytes);
  uint32_t size_ = 0;
  int64_t handle_ = 0;
};

} // namespace

void WEL_PostLiveReading(bool voltage, uint32_t u) {
  (voltage ? g_liveVoltageDc : g_liveCurrentDc).store(u);
  if (!plat::guiStarted() || g_livePosted.exchange(true)) {
    return;
  }
  plat::runOnGuiThread(showLiveReadings, false);
}

void WEL_ForgetLiveReadings() {
  g_liveCurrentDc.store(-1);
  g_liveVoltageDc.store(-1);
}

void WEL_CommStart(int64_t nowMs) {
  g_silenceFromMs = nowMs + kStartSilenceMs;
  g_silenceReset.store(0);
}

void WEL_HoldSilence() { g_silenceHold.fetch_add(1); }

void WEL_ReleaseSilence() {
  g_silenceReset.store(1);
  g_silenceHold.fetch_sub(1);
  Link_WakeCommThread();
}

int64_t WEL_CommPass(WEL_ByteSource& src, int64_t nowMs) {
  if (g_silenceReset.exchange(0) != 0) {
    g_silenceFromMs = nowMs;
    WEL_NoDataFlag.store(0);
  }
  if (g_silenceHold.load() > 0) {
    g_silenceFromMs = nowMs;
  }
  const bool open = LinkRunning.load() == 1;
  // What waits is read before the silence is judged: records that came
  // while this thread was busy elsewhere (drawing, paused) are no silence,
  // and the handler never sees the flag raised for a stream that runs.
  if (open && WEL_ReadRecords(src) > 0) {
    g_silenceFromMs = nowMs;
    WEL_NoDataFlag.store(0);
    LastRxTime.store(nowMs);
  } else if (open && nowMs - g_silenceFromMs > kSilenceLimitMs) {
    g_silenceFromMs = nowMs - 1; // raised again after another 101 ms of silence
    WEL_NoDataFlag.store(1);
    plat::wake();
  }
  return g_silenceFromMs + kSilenceLimitMs + 1;
}

void WEL_CommThread(int64_t) {
  WEL_CommStart(plat::msNow());
  DriverBytes bytes;
  while (CommThreadQuit.load() == 0) {
    plat::threadSafePoint();
    Link_AdvanceCommTick();
    const int64_t now = plat::msNow();
    bytes.Fill();
    WEL_MemorySource src(bytes.Data(), bytes.Size());
    const int64_t silenceDue = WEL_CommPass(src, now);
    const bool took = src.Position() > 0;
    bytes.Consumed(src.Position());
    if (took && LinkRunning.load() == 1) {
      // The stream runs: let it gather before the next drain (a pause, a stop
      // or a quit ends this at once).
      plat::threadWaitWake(kGatherMs);
    }
    Link_FtWaitInput(LinkRunning.load() == 1 ? silenceDue : now + kParkMs);
  }
}
