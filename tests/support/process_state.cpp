// The process state every test starts from (see process_state.h).
#include "support/process_state.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "app/resources/layout.h"
#include "link/link.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/gui_testing.h"
#include "platform/platform.h"
#include "platform/serial.h"
#include "platform/thread.h"

// The layers above the platform are in a test program only when it links
// them: weak, so that a program without them has nothing of theirs to reset.
void CalMirror_ForgetRun() __attribute__((weak));
std::recursive_mutex& LinkTransportMutex() __attribute__((weak));
bool Link_CloseUsbIf(const std::function<bool()>& stillWanted) __attribute__((weak));
void Link_SetPauseHookForTest(std::function<void(int phase)> hook) __attribute__((weak));
void Link_SetSerialGatherMsForTest(int ms) __attribute__((weak));
void Link_SetSerialGatherObserverForTest(void (*observer)(bool gathers)) __attribute__((weak));
#pragma weak LinkRunning
#pragma weak CommThreadHandle
#pragma weak CommThreadQuit
#pragma weak CommTick
#pragma weak LastPollTime
#pragma weak LastRxTime
#pragma weak FrameValid
#pragma weak FrameCount
#pragma weak RxResync
#pragma weak RxErrorCount
#pragma weak LinkIndicatorState
#pragma weak FtdiHandle
#pragma weak RegisterImage
std::recursive_mutex& ScopeFrameMutex() __attribute__((weak));
#pragma weak ScopeFrame
#pragma weak ScopeBackgroundDirty
#pragma weak LeftPanelRect
#pragma weak RightPanelRect
#pragma weak ScopeAreaRect
#pragma weak GadgetRect
#pragma weak LayoutGap
#pragma weak LayoutZoom

namespace velk_test {
namespace {

// Bound on ending a communication thread a test left running.
constexpr int kThreadEndMs = 30000;

bool linkLayer() { return &LinkRunning != nullptr && LinkTransportMutex != nullptr; }

// Ends the family's communication thread when one still runs, closes the
// link and puts the link record back to its values at program start.  A
// thread that does not end within the bound would go on using what the next
// test sets up: the process ends instead, naming the test.
void endLink() {
  if (!linkLayer()) {
    return;
  }
  if (const int handle = CommThreadHandle.load(); handle != 0 && plat::threadRunning(handle)) {
    CommThreadQuit = 1;
    plat::wakeThread(handle);
    if (!plat::joinThread(handle, kThreadEndMs)) {
      const testing::TestInfo* t = testing::UnitTest::GetInstance()->current_test_info();
      std::fprintf(stderr, "%s.%s left its communication thread running, and it did not end within %d s\n",
                   t != nullptr ? t->test_suite_name() : "?", t != nullptr ? t->name() : "?", kThreadEndMs / 1000);
      std::fflush(nullptr);
      std::abort();
    }
  }
  {
    std::lock_guard<std::recursive_mutex> lock(LinkTransportMutex());
    if (FtdiHandle.load() != 0 && Link_CloseUsbIf != nullptr) {
      Link_CloseUsbIf({});
    }
    plat::closeSerialPort(kSerialLinkPort);
  }
  LinkRunning = 0;
  CommThreadHandle = 0;
  CommThreadQuit = 0;
  CommTick = 0;
  LastPollTime = 0;
  LastRxTime = 0;
  FrameValid = 0;
  FrameCount = 0;
  RxResync = 0;
  RxErrorCount = 0;
  LinkIndicatorState = 1;
  FtdiHandle = 0;
  std::memset(RegisterImage, 0, sizeof(int64_t) * kRegisterCount);
}

// The shared layout records as the program started with them.
struct Layout {
  ScopeFrameRecord scopeFrame;
  PanelRect left, right, scopeArea, gadget;
  int64_t gap = 0;
  float zoom = 0;
};
std::optional<Layout> g_layoutAtStart;

void restoreLayout() {
  if (&ScopeFrame == nullptr || ScopeFrameMutex == nullptr) {
    return;
  }
  std::lock_guard<std::recursive_mutex> lock(ScopeFrameMutex());
  if (!g_layoutAtStart) {
    g_layoutAtStart =
        Layout{ScopeFrame, LeftPanelRect, RightPanelRect, ScopeAreaRect, GadgetRect, LayoutGap, LayoutZoom};
    return;
  }
  ScopeFrame = g_layoutAtStart->scopeFrame;
  LeftPanelRect = g_layoutAtStart->left;
  RightPanelRect = g_layoutAtStart->right;
  ScopeAreaRect = g_layoutAtStart->scopeArea;
  GadgetRect = g_layoutAtStart->gadget;
  LayoutGap = g_layoutAtStart->gap;
  LayoutZoom = g_layoutAtStart->zoom;
  ScopeBackgroundDirty = 0; // as at start
}

// Constructed on first use: the fixture headers register during static
// initialisation.
std::vector<void (*)()>& familyResets() {
  static std::vector<void (*)()> resets;
  return resets;
}

} // namespace

bool ResetBeforeEveryTest(void (*reset)()) {
  familyResets().push_back(reset);
  return true;
}

void StartFromCleanState() {
  endLink();
  plat::testing::closeAllWindows();
  plat::setMsClockForTest(nullptr);
  plat::setLocalTimeForTest(nullptr);
  plat::setDialogHook({});
  plat::setOpenUrlHook({});
  plat::setFileWriteFaultForTest(plat::FileWriteFault::None);
  if (Link_SetPauseHookForTest != nullptr) {
    Link_SetPauseHookForTest(nullptr);
  }
  if (Link_SetSerialGatherMsForTest != nullptr) {
    Link_SetSerialGatherMsForTest(-1);
  }
  if (Link_SetSerialGatherObserverForTest != nullptr) {
    Link_SetSerialGatherObserverForTest(nullptr);
  }
  if (CalMirror_ForgetRun != nullptr) {
    CalMirror_ForgetRun();
  }
  restoreLayout();
  for (void (*reset)() : familyResets()) {
    reset();
  }
}

void EndLeavingNothingRunning() { endLink(); }

} // namespace velk_test
