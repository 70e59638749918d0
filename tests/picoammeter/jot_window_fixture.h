// A picoammeter window built for real (offscreen): window 1 opened as the
// core opens it, then JOT_InitWindow.  Dialogs are answered by a hook that
// records them; the communication thread is stopped again at the end.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app.h"
#include "picoammeter/jot_fixture.h"
#include "app/settings/settings.h"
#include "link/link.h"
#include "picoammeter/meter/jot.h"
#include "picoammeter/meter/window.h"
#include "platform/gui_testing.h"
#include "platform/platform.h"
#include "platform/thread.h"
#include "sim/bounded_wait.h"

// Every global of the meter back to its value at program start (globals
// live for the run), then the window's own display state.
inline void ResetJotWindowState() {
  jot_test::ResetEngine();
  JOT_YPolarity = 0;
  JOT_YScale = 0;
  JOT_ShowMinMax = 1;
  JOT_ShowResistance = 1;
  JOT_GraticuleState = "On";
  JOT_ClearRecording();
}

class JotWindowTest : public ::testing::Test {
protected:
  std::vector<plat::DialogRequest> dialogs;
  plat::DialogAnswer answer; // what every dialog answers

  void SetUp() override {
    plat::initGui();
    plat::testing::closeAllWindows();
    plat::setDialogHook([this](const plat::DialogRequest& r) {
      dialogs.push_back(r);
      return answer;
    });
    ResetJotWindowState();
    ASSERT_EQ(plat::openWindow(kMainWindow, 0, 0, 500, 500, "VELK test", plat::WinNormal), kMainWindow);
    JOT_InitSettleMs = 0; // no settling pause between fixtures
    JOT_InitWindow();
    plat::testing::settle();
  }

  void TearDown() override {
    CommThreadQuit = 1;
    JOT_WakeCommThread();
    EXPECT_TRUE(plat::joinThread(CommThreadHandle, velk_sim::kWaitBoundMs)) << "the communication thread did not end";
    CommThreadHandle = 0;
    plat::testing::closeAllWindows();
    plat::setDialogHook({});
    ResetJotWindowState(); // other suites share these globals
  }

  // Dialog requests with this title so far.
  int dialogsTitled(const std::string& title) const {
    int n = 0;
    for (const auto& d : dialogs) {
      n += d.title == title ? 1 : 0;
    }
    return n;
  }
};
