// One pass of the main loop: an event-driven wait, the event record, and the
// running family's per-pass handler.
#include <algorithm>
#include <climits>

#include "app/app.h"
#include "main/main.h"
#include "link/link.h"
#include "platform/clock.h"
#include "platform/platform.h"

namespace {
std::function<void()> g_passHook;
} // namespace

void SetPassHookForTest(std::function<void()> hook) { g_passHook = std::move(hook); }

int MainLoopWaitMs(int64_t nowMs) {
  int64_t deadline = nowMs + kIdleWaitMs;
  if (LinkRunning.load() != 0) {
    deadline = std::min<int64_t>(deadline, nowMs + kLinkTickMs);
  }
  if (GeometryChanged == 1) {
    deadline = std::min<int64_t>(deadline, nowMs + kLayoutTickMs);
  }
  int64_t requested = RequestedPassAt();
  if (requested != INT64_MAX) {
    deadline = std::min(deadline, requested);
  }
  return static_cast<int>(std::clamp<int64_t>(deadline - nowMs, 0, kIdleWaitMs));
}

void MainLoopPass(const FamilyEntry& family) {
  plat::Event e = plat::waitEvent(MainLoopWaitMs(plat::msNow()));
  ClearRequestedPassesDue(plat::msNow());
  EventCode = e.kind;
  switch (e.kind) {
    case plat::EventClose:
      // Only a close while window 1 is the active window ends the program.
      ActiveWindowNo = plat::activeWindow();
      if (ActiveWindowNo == kMainWindow) {
        QuitFlag = 1;
      }
      break;
    case plat::EventLeftUp:
      // A release anywhere in window 1 asks for the family's hit test.
      if (e.window == kMainWindow) {
        LeftClickPending = 1;
      }
      break;
    case plat::EventRightUp:
      RightClickPending = 1;
      break;
    case plat::EventControl:
      // Only a mouse click is a click: typing in an edit or choosing a list
      // item with the keys must not hit whatever lies under the pointer.
      if (e.byMouse) {
        LeftClickPending = 1;
      }
      break;
    case plat::EventMoved:
    case plat::EventResized:
      GeometryChanged = 1;
      break;
    default:
      break;
  }
  family.handleEvent();
  if (g_passHook) {
    g_passHook();
  }
}
