// Shared set-up of the voltage reference's tests: every global back to its
// value at program start, and a fixture that builds the real window
// offscreen on a clock the test owns, records the dialogs, and stops the
// communication thread and the link again at the end.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/resources/plot_store.h"
#include "app/settings/settings_keys.h"
#include "link/link.h"
#include "platform/clock.h"
#include "platform/gui_testing.h"
#include "platform/platform.h"
#include "platform/serial.h"
#include "platform/thread.h"
#include "sim/bounded_wait.h"
#include "support/process_state.h"
#include "voltage_reference/huv.h"

namespace huv_test {

inline void ResetHuvState() {
  HUV_DropWaitingFrames();
  HUV_Frame = HUV_FrameFields{};
  HUV_LinkComPort = 0;
  std::fill(std::begin(HUV_EepromImage), std::end(HUV_EepromImage), 0);
  HUV_ReadLocation = 0;
  HUV_LocationValue = 0;
  HUV_LocationShown = -1;
  std::fill(std::begin(HUV_CalTable), std::end(HUV_CalTable), 0.0);
  std::fill(std::begin(HUV_ProgramImage), std::end(HUV_ProgramImage), 0);
  HUV_ControlWord = 0;
  HUV_ProgramStep = HUV_ProgramStepState{};
  HUV_GraphTablePending = 0;
  HUV_PointAdcMin = HUV_PointAdcMax = 0;
  HUV_GraphDirty = 1;
  HUV_GraphYMin = HUV_GraphYMax = 0.0;
  HUV_MenuRefreshPending = 0;
  FilePath.clear();
  HUV_GraphTime = 0;
  // The store is shared by the graphing families: another family's test in
  // this process may have left curves in any trace.
  for (int t = 0; t < kPlotTraces; ++t) {
    TraceLength[t] = 0;
    PlotReleaseTrace(t);
  }
  RegisterImage[kHuvControlRegister] = 0;
  LinkRunning = 0;
  LastRxTime = 0;
  FrameValid = 0;
  FrameCount = 0;
  RxErrorCount = 0;
  EventCode = 0;
  LeftClickPending = RightClickPending = GeometryChanged = 0;
  LayoutTime = 0;
  LinkIndicatorState = 1;
  CheckWebsiteForUpdate = 1;
}
// Before every test of a program that includes this header, whatever ran
// before it.
inline const bool kResetBeforeEveryTest = velk_test::ResetBeforeEveryTest(&ResetHuvState);

// Ends the communication thread HUV_InitWindow started.
inline void StopCommThread() {
  if (CommThreadHandle.load() == 0) {
    return;
  }
  CommThreadQuit = 1;
  HUV_WakeCommThread();
  EXPECT_TRUE(plat::joinThread(CommThreadHandle.load(), velk_sim::kWaitBoundMs)) << "the communication thread did not end";
  CommThreadHandle = 0;
  CommThreadQuit = 0;
}

// The window built for real, on the test's clock.
class WindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    plat::initGui();
    plat::testing::closeAllWindows();
    ResetHuvState();
    plat::setMsClockForTest([this] { return nowMs.load(); });
    plat::setLocalTimeForTest([this] {
      const int64_t s = 9 * 3600 + nowMs.load() / 1000;
      return plat::LocalTime{2026, 3, 5, static_cast<int>(s / 3600), static_cast<int>(s / 60 % 60),
                             static_cast<int>(s % 60)};
    });
    plat::setDialogHook([this](const plat::DialogRequest& r) {
      std::lock_guard<std::mutex> lock(dialogMutex);
      dialogs.push_back(r);
      return plat::DialogAnswer{};
    });
    ASSERT_EQ(plat::openWindow(kMainWindow, 0, 0, 500, 500, "VELK test", plat::WinNormal), kMainWindow);
    HUV_InitSettleMs = 0;
    HUV_InitWindow();
    plat::testing::settle();
    std::lock_guard<std::mutex> lock(dialogMutex);
    dialogs.clear(); // the set-up's own (no graphics scheme in a test folder)
  }
  void TearDown() override {
    {
      std::lock_guard<std::recursive_mutex> lock(LinkTransportMutex());
      plat::closeSerialPort(kSerialLinkPort);
      LinkRunning = 0;
    }
    StopCommThread();
    plat::testing::closeAllWindows();
    plat::setDialogHook({});
    plat::setMsClockForTest({});
    plat::setLocalTimeForTest({});
    ResetHuvState();
  }

  // Texts of the message boxes shown so far ("title text").
  std::vector<std::string> Messages() {
    std::lock_guard<std::mutex> lock(dialogMutex);
    std::vector<std::string> out;
    for (const auto& d : dialogs) {
      if (d.kind == plat::DialogMessage) {
        out.push_back(d.title + " " + d.text);
      }
    }
    return out;
  }
  // A handler pass at the present time with no event.
  void Pass() {
    EventCode = 0;
    ClearRequestedPassesDue(nowMs.load());
    HUV_HandleEvent();
  }
  // The handler pass the main loop would run next: at the earliest pass a
  // step asked for.  Returns its time.
  int64_t NextRequestedPass() {
    const int64_t at = RequestedPassAt();
    if (at != INT64_MAX && at > nowMs.load()) {
      nowMs = at;
    }
    Pass();
    return nowMs.load();
  }
  std::string Text(int n) { return plat::getText(n); }

  std::atomic<int64_t> nowMs{100000};
  std::mutex dialogMutex;
  std::vector<plat::DialogRequest> dialogs;
};

} // namespace huv_test
