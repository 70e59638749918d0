// The scope's trigger: one step per sample pair on the communication thread.
// A hold-off, an armed wait for a rising zero crossing of the voltage (or a
// forced trigger after a time-out), a wait until enough samples after the
// crossing are in the ring, then one picture.
#include "power_analyser/acquisition/acquisition.h"

int64_t WEL_TriggerState = 0;
int64_t WEL_TriggerHoldoff = 0;
int64_t WEL_TriggerWaitCount = 0;
int64_t WEL_TriggerPostCount = 0;
int64_t WEL_TriggerRow = 0;

std::atomic<void (*)()> WEL_RefreshSpy{nullptr};
std::atomic<void (*)()> WEL_TriggerSpy{nullptr};

namespace {

constexpr int64_t kHoldoffPairs = 500;
constexpr int64_t kForcedAfterPairs = 1000;
constexpr int64_t kPostTriggerPairs = 450;

void Trigger(int64_t row) {
  WEL_TriggerState = 2;
  WEL_TriggerPostCount = kPostTriggerPairs;
  WEL_TriggerRow = row;
}

} // namespace

void WEL_ScopeTrigger() {
  if (void (*spy)() = WEL_TriggerSpy.load(std::memory_order_relaxed)) {
    spy();
  }
  // One step of the state as it was on entry: a new state acts from the
  // next sample pair on.
  switch (WEL_TriggerState) {
  case 0:
    if (--WEL_TriggerHoldoff <= 0) {
      WEL_TriggerState = 1;
      WEL_TriggerWaitCount = 0;
    }
    break;
  case 1: {
    const int64_t n = WEL_WaveIndex;
    const int64_t p = n - 1 <= 0 ? kWelRingRows : n - 1;
    if (WEL_WaveRing[n][2] > 0.0f && WEL_WaveRing[p][2] < 0.0f) {
      Trigger(p);
    }
    if (++WEL_TriggerWaitCount > kForcedAfterPairs) {
      Trigger(p);
    }
    break;
  }
  case 2:
    if (--WEL_TriggerPostCount <= 0) {
      WEL_TriggerState = 3;
    }
    break;
  case 3:
    WEL_TriggerHoldoff = kHoldoffPairs;
    WEL_TriggerState = 0;
    WEL_DrawScope();
    break;
  default:
    WEL_TriggerState = 0; // never set elsewhere; a bad state starts again
    break;
  }
}

void WEL_SetThreadSpiesForTest(void (*refresh)(), void (*trigger)()) {
  WEL_RefreshSpy.store(refresh);
  WEL_TriggerSpy.store(trigger);
}
