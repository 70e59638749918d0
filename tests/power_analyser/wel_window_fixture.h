// A power-analyser window built for real (offscreen): the run-time tree's
// graphics beside the test, window 1 opened as the core opens it, then
// WEL_InitWindow; dialogs answered by a hook that records them; passes of
// the main loop at once; the communication thread and any link stopped at
// the end.
#pragma once

#include <functional>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/resources/layout.h"
#include "app/settings/settings.h"
#include "link/link.h"
#include "main/main.h"
#include "platform/gui_testing.h"
#include "platform/platform.h"
#include "platform/thread.h"
#include "power_analyser/application/wel.h"
#include "power_analyser/wel_fixture.h"
#include "sim/bounded_wait.h"
#include "sim/ftdi_sim.h"
#include "sim/sim_actions.h"
#include "sim/wel_sim.h"
#include "support/comm_pass.h"
#include "support/files.h"
#include "support/test_dir.h"

namespace wel_test {

// The window's globals as at program start (the acquisition's too).
inline void ResetWindowFamily() {
  ResetFamily();
  Settings_SetDefaults();
  WEL_ResetWindowStateForTest();
  GeometryChanged = 0;
  LayoutTime = 0;
  LeftClickPending = RightClickPending = 0;
  LinkIndicatorState = 1;
  std::lock_guard<std::recursive_mutex> lock(ScopeFrameMutex());
  ScopeFrame = ScopeFrameRecord{};
  ScopeBackgroundDirty = 0;
}

class WindowTest : public testing::Test {
protected:
  std::vector<plat::DialogRequest> dialogs;
  int yesNoAnswer = plat::ResultOk; // what a Yes/No box is answered

  void SetUp() override {
    plat::initGui();
    plat::testing::closeAllWindows();
    plat::setDialogHook([this](const plat::DialogRequest& r) {
      dialogs.push_back(r);
      plat::DialogAnswer a;
      if ((r.flags & plat::MsgYesNo) != 0) {
        a.result = yesNoAnswer;
      }
      return a;
    });
    ResetWindowFamily();
    std::filesystem::copy(velk_test::sourceDir() / "data", ".",
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::skip_existing);
    WriteSettings();
    ASSERT_EQ(plat::openWindow(kMainWindow, 0, 0, 500, 500, "VELK test", plat::WinNormal), kMainWindow);
    WEL_InitWindow();
    plat::testing::settle();
  }

  void TearDown() override {
    if (LinkRunning.load() == 1) {
      Link_CloseUsb();
    }
    StopThread();
    plat::testing::closeAllWindows();
    plat::setDialogHook({});
    ResetWindowFamily();
  }

  // settings.txt before the window reads it: a first start of the WEL310
  // unless a test says more.
  virtual void WriteSettings() { velk_test::writeFile("settings.txt", "ActiveInstrument=WEL310\r\n" + extraSettings); }
  std::string extraSettings;

  void StopThread() {
    if (CommThreadHandle.load() != 0) {
      CommThreadQuit = 1;
      Link_WakeCommThread();
      EXPECT_TRUE(plat::joinThread(CommThreadHandle.load(), velk_sim::kWaitBoundMs))
          << "the communication thread did not end";
      CommThreadHandle = 0;
    }
  }

  // One pass of the main loop without waiting for anything.
  void Pass() {
    RequestPassAt(plat::msNow());
    MainLoopPass(FamilyFor("WEL310"));
  }
  // Passes until pred holds (a loaded machine may need more than one: the
  // pass can take an event queued before the thread's wake); false when it
  // did not within kWaitBoundMs.
  bool PassUntil(const std::function<bool()>& pred) {
    const int64_t end = velk_sim::SteadyMs() + velk_sim::kWaitBoundMs;
    while (!pred()) {
      if (velk_sim::SteadyMs() > end) return false;
      Pass();
    }
    return true;
  }
  static bool WaitCommPass() { return velk_test::WaitCommPass(); }
  // Passes enough for every event queued so far (one event a pass: a click
  // on a control brings its control event and then its button release).
  void PassAll() {
    for (int i = 0; i < 4; ++i) {
      Pass();
    }
  }
  // Passes until the first re-layout has been made (one calendar second
  // apart at most).
  void PassUntilLaidOut() {
    const int64_t end = velk_sim::SteadyMs() + velk_sim::kWaitBoundMs;
    Pass();
    while (GeometryChanged == 1) {
      if (velk_sim::SteadyMs() > end) {
        ADD_FAILURE() << "the window was never laid out again";
        return;
      }
      plat::delayKeepingEvents(50);
      Pass();
    }
  }

  int DialogsTitled(const std::string& title) const {
    int n = 0;
    for (const plat::DialogRequest& d : dialogs) {
      n += d.title == title ? 1 : 0;
    }
    return n;
  }
  std::vector<std::string> Messages() const {
    std::vector<std::string> out;
    for (const plat::DialogRequest& d : dialogs) {
      out.push_back(d.title + " " + d.text);
    }
    return out;
  }
};

// The window with a simulated WEL310 on the FTDI driver (streaming in real
// time once connected).
class SimWindowTest : public WindowTest {
protected:
  std::unique_ptr<velk_sim::WelSim> sim;

  void SetUp() override {
    velk_sim::ftdisim::install();
    sim = std::make_unique<velk_sim::WelSim>();
    WindowTest::SetUp();
  }
  void TearDown() override {
    WindowTest::TearDown();
    sim.reset();
    velk_sim::ftdisim::reset();
    velk_sim::ftdisim::uninstall();
  }
  // The packets of each write call, in order.
  std::vector<std::vector<velk_sim::WelSimPacket>> Writes() const {
    std::vector<std::vector<velk_sim::WelSimPacket>> out;
    for (const velk_sim::WelSimPacket& p : sim->packets()) {
      if (out.size() <= static_cast<size_t>(p.write)) {
        out.resize(static_cast<size_t>(p.write) + 1);
      }
      out[static_cast<size_t>(p.write)].push_back(p);
    }
    return out;
  }
};

// Whether image control n shows the picture of image `image` (a grid of
// its pixels compared).
inline bool ControlShows(int n, int image) {
  for (int y = 0; y < plat::imageHeight(image); y += 3) {
    for (int x = 0; x < plat::imageWidth(image); x += 3) {
      if (plat::testing::shownPixel(n, x, y) != plat::imagePixel(image, x, y)) {
        return false;
      }
    }
  }
  return true;
}

// A control's rectangle in window 1's client area.
inline PanelRect ShownRect(int control) {
  return {plat::controlWindowX(control), plat::controlWindowY(control), plat::controlWidth(control),
          plat::controlHeight(control)};
}

} // namespace wel_test
