// The power analyser end to end: the program's window and main loop against
// the simulated WEL310 streaming in real time, with the real widgets
// offscreen.  Connect with the ribbon's button; the readouts show the
// instrument's values; the scope shows both traces about four times a
// second with the voltage's rising crossing at the centre; freeze holds
// readouts and picture; a stream that stops is restarted by itself, and an
// instrument unplugged is reported.
#include "power_analyser/wel_window_fixture.h"

#include <algorithm>
#include <functional>

namespace {

using velk_sim::SteadyMs;
using velk_sim::WaitUntil;

class WelWindowE2e : public wel_test::SimWindowTest {
protected:
  void SetUp() override {
    SimWindowTest::SetUp();
    velk_sim::WelSimReadings r;
    r.urms = 230.0;
    r.irms = 5.0;
    r.p1 = 1000.0;
    r.s1 = 1150.0;
    r.q1 = 567.89;
    r.pf = 0.87;
    r.frequency = 50.0;
    sim->setReadings(r); // the sample pairs keep the waveform (230 V, 5 A, 50 Hz)
    plat::resizeWindow(kMainWindow, 1402, 700 + plat::menuBarHeight(kMainWindow));
    PassUntilLaidOut();
  }
  // Runs the main loop as the program does for `ms`.
  void RunFor(int64_t ms) {
    const int64_t end = SteadyMs() + ms;
    while (SteadyMs() < end) {
      RequestPassAt(plat::msNow() + 10);
      MainLoopPass(FamilyFor("WEL310"));
    }
  }
  bool RunUntil(const std::function<bool()>& done, int64_t timeoutMs) {
    const int64_t end = SteadyMs() + timeoutMs;
    while (!done()) {
      if (SteadyMs() > end) {
        return false;
      }
      RunFor(20);
    }
    return true;
  }
  // Pixels of the canvas on a coarse grid.
  std::vector<int> Snapshot() {
    std::vector<int> out;
    for (int y = 20; y < 400; y += 7) {
      for (int x = 20; x < 960; x += 13) {
        out.push_back(plat::testing::shownPixel(kWelScopeCanvas, x, y));
      }
    }
    return out;
  }
  std::string Value(int slot) { return plat::getText(WEL_BoxBase(slot) + kWelBoxValue); }
  // The column at which the voltage trace crosses the centre row of the
  // canvas near its centre column, or -1.
  int CrossingColumn() {
    const int cy = 414 / 2, cx = 978 / 2;
    for (int dx = 0; dx <= 8; ++dx) {
      for (int x : {cx + dx, cx - dx}) {
        if (plat::testing::shownPixel(kWelScopeCanvas, x, cy) == 0x0000FF) {
          return x;
        }
      }
    }
    return -1;
  }
};

TEST_F(WelWindowE2e, ConnectReadScopeFreezeAndRecover) {
  const int offThread = plat::testing::offGuiThreadCalls();
  ASSERT_TRUE(plat::testing::clickControl(kWelLinkImage));
  ASSERT_TRUE(RunUntil([] { return LinkRunning.load() == 1; }, 5000));
  // The pass after the connect clears the status text.
  EXPECT_TRUE(RunUntil([] { return plat::getText(kWelLinkText).empty(); }, 3000));
  // One update (1 s) brings the readouts.
  ASSERT_TRUE(RunUntil([&] { return Value(1) == "230.0"; }, 3000));
  EXPECT_EQ(Value(2), "5.000");
  EXPECT_EQ(Value(3), "1000");
  EXPECT_EQ(Value(8), "50.00");
  EXPECT_EQ(plat::getText(WEL_BoxBase(7) + kWelBoxMarker), "reset ");

  // About four pictures a second; in each the rising crossing of the
  // voltage lies at the centre column, within a pixel or two.
  const uint64_t pictures = WEL_ScopePictures.load();
  std::vector<int> crossings;
  const int64_t end = SteadyMs() + 2000;
  while (SteadyMs() < end) {
    const uint64_t before = WEL_ScopePictures.load();
    RunUntil([&] { return WEL_ScopePictures.load() != before; }, 1000);
    RunFor(30);
    crossings.push_back(CrossingColumn());
  }
  const uint64_t made = WEL_ScopePictures.load() - pictures;
  EXPECT_GE(made, 6u);
  EXPECT_LE(made, 10u);
  for (int x : crossings) {
    EXPECT_GE(x, 489 - 1);
    EXPECT_LE(x, 489 + 3);
  }
  const auto [lo, hi] = std::minmax_element(crossings.begin(), crossings.end());
  EXPECT_LE(*hi - *lo, 2) << "jitter reduction holds the crossing still";
  EXPECT_NE(plat::testing::shownPixel(kWelScopeCanvas, 300, 300), -1);

  // Freeze: the readouts and the picture stay while the link runs on.
  ASSERT_TRUE(plat::testing::mouseRelease(kMainWindow, plat::controlWindowX(kWelFreezeButton) + 10,
                                          plat::controlWindowY(kWelFreezeButton) + 10));
  ASSERT_TRUE(RunUntil([] { return WEL_Frozen.load() == 1; }, 3000));
  const std::vector<int> frozenPicture = Snapshot();
  velk_sim::WelSimReadings r;
  r.urms = 120.0;
  r.frequency = 60.0;
  sim->setReadings(r);
  velk_sim::WelSimWaveform smaller;
  smaller.voltsRms = 100;
  sim->setWaveform(smaller);
  const uint64_t tables = WEL_MeasurementTableSequence();
  const uint64_t frozenPictures = WEL_ScopePictures.load();
  ASSERT_TRUE(RunUntil([&] { return WEL_MeasurementTableSequence() >= tables + 2; }, 4000));
  EXPECT_EQ(Value(1), "230.0");
  EXPECT_GT(WEL_ScopePictures.load(), frozenPictures) << "pictures are still composed";
  EXPECT_EQ(Snapshot(), frozenPicture);
  ASSERT_TRUE(plat::testing::mouseRelease(kMainWindow, plat::controlWindowX(kWelFreezeButton) + 10,
                                          plat::controlWindowY(kWelFreezeButton) + 10));
  EXPECT_TRUE(RunUntil([&] { return Value(1) == "120.0"; }, 3000)) << "the first refresh after the freeze";

  // The stream stops: the handler restarts the instrument by itself.
  const size_t packets = sim->packets().size();
  sim->setSilent(true);
  const auto stopSent = [&] {
    const std::vector<velk_sim::WelSimPacket> sent = sim->packets();
    for (size_t i = packets; i < sent.size(); ++i) {
      if (sent[i].address == 1 && sent[i].value == 0) {
        return true;
      }
    }
    return false;
  };
  EXPECT_TRUE(RunUntil(stopSent, 5000)) << "the handler stops the silent instrument";
  sim->setSilent(false);
  EXPECT_TRUE(RunUntil([&] { return sim->streaming() && WEL_NoDataFlag.load() == 0; }, 3000));
  bool stopped = false, restarted = false;
  const std::vector<velk_sim::WelSimPacket> all = sim->packets();
  for (size_t i = packets; i < all.size(); ++i) {
    stopped = stopped || (all[i].address == 1 && all[i].value == 0);
    restarted = restarted || (stopped && all[i].address == 1 && all[i].value == 6);
  }
  EXPECT_TRUE(stopped && restarted);
  const uint64_t resumed = WEL_MeasurementTableSequence();
  EXPECT_TRUE(RunUntil([&] { return WEL_MeasurementTableSequence() > resumed; }, 3000));
  EXPECT_TRUE(dialogs.empty());

  // Unplugged: the restart fails and says so; the link is closed.
  velk_sim::ftdisim::setUnplugged(true);
  EXPECT_TRUE(RunUntil([&] { return LinkRunning.load() == 0; }, 5000));
  EXPECT_TRUE(RunUntil([&] { return DialogsTitled("Warning #0037") >= 1 && plat::getText(kWelLinkText) != ""; }, 5000));
  EXPECT_EQ(DialogsTitled("Warning #0037"), 1);
  EXPECT_EQ(plat::getText(kWelLinkText), " USB disconnected");
  EXPECT_EQ(plat::testing::offGuiThreadCalls(), offThread) << "a widget was touched off the GUI thread";
}

} // namespace
