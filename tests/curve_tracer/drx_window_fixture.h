// A curve-tracer window built for real (offscreen) in a working directory
// seeded from data/, as the program runs: window 1 opened as the core opens
// it, then DRX_InitWindow.  Dialogs are answered by a hook that records
// them; passes run the handler on the events the real widgets raised.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/resources/csv.h"
#include "app/settings/settings.h"
#include "curve_tracer/drx_fixture.h"
#include "curve_tracer/tracer/window.h"
#include "platform/gui_testing.h"
#include "platform/platform.h"
#include "support/test_dir.h"

namespace drx_test {

// The window's globals back to their values at program start, after the
// engine's (globals live for the whole test program).
inline void ResetWindowState() {
  ResetEngine();
  Settings_SetDefaults();
  DRX_StepCount = 6;
  DRX_XAxis = "Vce";
  DRX_YAxis = "Ic";
  DRX_GraphTitle.clear();
  DRX_RunTime = "23:59:59";
  DRX_RunDate = "31/12/2020";
  DRX_AmplitudeListMode.clear();
  DRX_StepAmplitudeV = 0.1f;
  DRX_StepAmplitudeA = 0.00001f;
  DRX_MeasurementType.clear();
  DRX_AppliedMeasurementType = "old";
  DRX_Scope1GraticuleMode = "On";
  DRX_LiveReadingsHeld = {};
  DRX_LiveReadingsShown = {};
  DRX_LinkComPort = 0;
  SemiconductorTable.clear();
  MeasurementFunctionTable.clear();
  LinkIndicatorState = 0;
  LayoutTime = 0;
}

// The run-time tree beside the program: data/ of the source tree.
inline void SeedWorkingDirectory() {
  std::filesystem::copy(velk_test::sourceDir() / "data", std::filesystem::current_path(),
                        std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
}

class WindowTest : public EngineTest {
protected:
  // settings.txt lines written before the window is built ("" for none).
  virtual std::string Settings() const { return ""; }

  void SetUp() override {
    EngineTest::SetUp();
    plat::initGui();
    plat::testing::closeAllWindows();
    ResetWindowState();
    SeedWorkingDirectory();
    if (!Settings().empty()) {
      std::ofstream("settings.txt", std::ios::binary) << Settings();
    }
    ASSERT_EQ(plat::openWindow(kMainWindow, 0, 0, 500, 500, "VELK test", plat::WinNormal), kMainWindow);
    DRX_InitWindow();
    plat::testing::settle();
  }

  void TearDown() override {
    if (LinkRunning.load() == 1 || CommThreadHandle.load() != 0) {
      DRX_StopConnection();
    }
    plat::testing::closeAllWindows();
    ResetWindowState();
    EngineTest::TearDown();
  }

  // One pass of the handler for each event the widgets queued (at least
  // one pass).
  void Pass() {
    plat::testing::settle();
    do {
      const plat::Event ev = plat::waitEvent(0);
      EventCode = ev.kind;
      DRX_HandleEvent();
    } while (plat::lastEvent().kind != plat::EventNone);
    EventCode = 0;
  }

  // The items of a list.
  static std::vector<std::string> Items(int n) {
    std::vector<std::string> out;
    for (int i = 0; i < plat::countItems(n); ++i) {
      out.push_back(plat::itemText(n, i));
    }
    return out;
  }
  // The selected item's text ("" for none).
  static std::string Selected(int n) {
    const int i = plat::getState(n);
    return i >= 0 ? plat::itemText(n, i) : "";
  }
  // Events of kind `kind` the widgets have queued (the queue is emptied).
  static int QueuedEvents(int kind) { return static_cast<int>(plat::testing::takeEvents(kind).size()); }
};

} // namespace drx_test
