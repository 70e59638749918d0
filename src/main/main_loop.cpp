// One pass of the main loop: an event-driven wait, the event record, and the
// running family's per-pass handler.
#include <algorithm>
#include <climits>

#include "app/app.h"
#include "main/main.h"
#include "platform/clock.h"
#include "platform/platform.h"

namespace {
std::function<void()> g_passHook;
// Frame passes in a row without the toolkit's work; the cap keeps the window
// painting and taking input through an endless flood of frames.
constexpr int kMostFramePassesInARow = 64;
int g_framePassesInARow = 0;

// The pass's event: a pass asked for by waiting frames goes on at once,
// leaving painting and input to the next pass that waits (so a burst of
// frames costs one repaint); every other pass waits as MainLoopWaitMs says.
plat::Event NextEvent() {
  const int waitMs = MainLoopWaitMs(plat::msNow());
  if (TakeFramePassRequest() && waitMs == 0 && g_framePassesInARow < kMostFramePassesInARow) {
    ++g_framePassesInARow;
    return plat::queuedEvent();
  }
  g_framePassesInARow = 0;
  return plat::waitEvent(waitMs);
}
} // namespace

void SetPassHookForTest(std::function<void()> hook) { g_passHook = std::move(hook); }

int MainLoopWaitMs(int64_t nowMs) {
  int64_t deadline = nowMs + kIdleWaitMs;
  int64_t requested = RequestedPassAt();
  if (requested != INT64_MAX) {
    deadline = std::min(deadline, requested);
  }
  return static_cast<int>(std::clamp<int64_t>(deadline - nowMs, 0, kIdleWaitMs));
}

void MainLoopPass(const FamilyEntry& family) {
  plat::Event e = NextEvent();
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
    case plat::EventRightUp: {
      // Where the button went up, when that was in window 1's client area;
      // a release elsewhere (another window, the menu bar) hits nothing.
      // Releases in a drop-down popup or a menu reach no window at all.
      const bool inMain = e.window == kMainWindow && e.x >= 0 && e.y >= 0;
      SetClickPosition(inMain ? e.x : -1, inMain ? e.y : -1);
      if (e.kind == plat::EventRightUp) {
        RightClickPending = 1;
      } else if (inMain) {
        LeftClickPending = 1;
      }
      break;
    }
    case plat::EventControl:
      // Never a click: the release that ends a mouse click on a control
      // follows as its own event, and a control event from the keyboard or
      // a drop-down pick must not hit whatever lies under the pointer.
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
