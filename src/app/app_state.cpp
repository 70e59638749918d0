// The globals of app.h: running model, event record, loop control and the
// pass requests of the handlers.
#include "app/app.h"

#include <atomic>
#include <climits>

#include "platform/platform.h"

std::string activeinstrument = "ORM310";
std::string ChosenInstrument;
const float ProgramVersion = 21.012f;
int SoundAvailable = 0;
std::string TodayText;

int EventCode = 0;
int LeftClickPending = 0;
int RightClickPending = 0;
int GeometryChanged = 0;
int64_t LayoutTime = 0;
int QuitFlag = 0;
int ActiveWindowNo = 0;

namespace {
// Written by any thread through RequestPassAt, read and released by the main
// loop on the GUI thread.  Atomic: the communication threads request passes.
std::atomic<int64_t> g_nextPassAt{INT64_MAX};
} // namespace

int MouseX() { return plat::mouseX(kMainWindow); }
int MouseY() { return plat::mouseY(kMainWindow); }

void RequestPassAt(int64_t atMs) {
  int64_t current = g_nextPassAt.load();
  bool earlier = false;
  while (atMs < current) {
    if (g_nextPassAt.compare_exchange_weak(current, atMs)) {
      earlier = true;
      break;
    }
  }
  // A request from another thread must shorten a wait that is already
  // running.  The GUI thread computes its next wait after the handler, so it
  // never needs the wake (and a wake per pass would make the loop spin).
  if (earlier && !plat::onGuiThread()) {
    plat::wake();
  }
}

int64_t RequestedPassAt() { return g_nextPassAt.load(); }

void ClearRequestedPassesDue(int64_t nowMs) {
  int64_t current = g_nextPassAt.load();
  while (current <= nowMs) {
    if (g_nextPassAt.compare_exchange_weak(current, INT64_MAX)) {
      break;
    }
  }
}

void ResetAppState() {
  activeinstrument = "ORM310";
  ChosenInstrument.clear();
  SoundAvailable = 0;
  TodayText.clear();
  EventCode = 0;
  LeftClickPending = 0;
  RightClickPending = 0;
  GeometryChanged = 0;
  LayoutTime = 0;
  QuitFlag = 0;
  ActiveWindowNo = 0;
  g_nextPassAt.store(INT64_MAX);
}
