// The readout refresh and the scope trigger the decoder calls.  Until the
// power analyser's readouts and scope exist they do nothing but call the spy
// a test has set.
#include "power_analyser/acquisition/acquisition.h"

namespace {
std::atomic<void (*)()> g_refreshSpy{nullptr};
std::atomic<void (*)()> g_triggerSpy{nullptr};
} // namespace

int WEL_RefreshReadouts() {
  if (void (*spy)() = g_refreshSpy.load(std::memory_order_relaxed)) {
    spy();
  }
  return 0;
}

void WEL_ScopeTrigger() {
  if (void (*spy)() = g_triggerSpy.load(std::memory_order_relaxed)) {
    spy();
  }
}

void WEL_SetStandInSpiesForTest(void (*refresh)(), void (*trigger)()) {
  g_refreshSpy.store(refresh);
  g_triggerSpy.store(trigger);
}
