// A picoammeter window built for real (offscreen): window 1 opened as the
// core opens it, then JOT_InitWindow.  Dialogs are answered by a hook that
// records them; the communication thread is stopped again at the end.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app.h"
#include "app/settings/settings.h"
#include "link/link.h"
#include "picoammeter/meter/jot.h"
#include "picoammeter/meter/window.h"
#include "platform/gui_testing.h"
#include "platform/platform.h"
#include "platform/thread.h"

// Operating settings back to their start values (globals live for the run).
inline void ResetJotWindowState() {
  JOT_RangeIndex = 0;
  JOT_Range = 1;
  JOT_SampleRate = 10;
  JOT_Averager = 2;
  JOT_ShortInput = 0;
  JOT_SourcePolarity = "Positive";
  JOT_SourceOutput = "Off";
  JOT_SourceVolts = 0;
  JOT_StatusLedOption = 1;
  JOT_StableMarker = 5;
  JOT_DecimalPlaces = 3;
  JOT_MinMaxLinked = 1;
  JOT_NullOn = 0;
  JOT_NullValue = 0;
  JOT_RecordOn = 1;
  JOT_XRolling = 1;
  JOT_XSpan = 60;
  JOT_XStart = 0;
  JOT_XShift = 0;
  JOT_YPolarity = 0;
  JOT_YScale = 0;
  JOT_ShowMinMax = 1;
  JOT_ShowResistance = 1;
  JOT_GraticuleState = "On";
  JOT_SawtoothOn = 0;
  JOT_AverageFill = 0;
  JOT_Current = 0;
  JOT_OverloadText.clear();
  JOT_GraphMax = 0;
  JOT_GraphMin = 0;
  JOT_RibbonDirty = 1;
  JOT_ClearRecording();
  // Nothing sent yet: the first pass sends the whole block.
  JOT_LastRangeIndex = -1;
  JOT_SentShortInput = JOT_SentSampleRate = JOT_SentAverager = JOT_SentStatusLed = -1;
  JOT_SentPolarity.clear();
  JOT_SentOutput.clear();
  JOT_SentSourceVolts = 0;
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
    plat::joinThread(CommThreadHandle, 5000);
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
