// The globals of app.h: running model, event record, click position, loop
// control, the pass requests of the handlers and the re-layout band.
#include "app/app.h"

#include <atomic>
#include <climits>

#include "platform/clock.h"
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

int PanelDirty = 0;
int RedrawPending = 0;
int SettingsSendPending = 0;
int64_t LastRedrawTime = 0;
std::string FilePath;

namespace {
// Written by any thread through RequestPassAt, read and released by the main
// loop on the GUI thread.  Atomic: the communication threads request passes.
std::atomic<int64_t> g_nextPassAt{INT64_MAX};
std::atomic<bool> g_framePass{false};

// Where the button went up for this pass's click (GUI thread only).
int g_clickX = -1;
int g_clickY = -1;
} // namespace

int MouseX() { return g_clickX; }
int MouseY() { return g_clickY; }

void SetClickPosition(int x, int y) {
  const bool inside = x >= 0 && y >= 0;
  g_clickX = inside ? x : -1;
  g_clickY = inside ? y : -1;
}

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

void RequestFramePass() {
  g_framePass.store(true);
  RequestPassAt(plat::msNow());
}

bool TakeFramePassRequest() { return g_framePass.exchange(false); }

int64_t RequestedPassAt() { return g_nextPassAt.load(); }

void ClearRequestedPassesDue(int64_t nowMs) {
  int64_t current = g_nextPassAt.load();
  while (current <= nowMs) {
    if (g_nextPassAt.compare_exchange_weak(current, INT64_MAX)) {
      break;
    }
  }
}

bool LayoutDue() {
  if (GeometryChanged != 1) {
    return false;
  }
  const int64_t now = plat::secondsNow();
  if (now < LayoutTime + 1) {
    RequestPassAt(plat::msNow() + kLayoutRetryMs);
    return false;
  }
  LayoutTime = now;
  GeometryChanged = 0;
  return true;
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
  g_clickX = g_clickY = -1;
  g_nextPassAt.store(INT64_MAX);
  PanelDirty = 0;
  RedrawPending = 0;
  SettingsSendPending = 0;
  LastRedrawTime = 0;
  FilePath.clear();
}
