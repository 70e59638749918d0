// The picoammeter end to end: the real window, handler, link and
// communication thread against the simulated JOT310 streaming on a
// pseudo-terminal, with the real widgets offscreen and the real clock.
// User actions go through the toolkit (menu items, list selections, clicks),
// and the main loop's own pass runs the handler.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "main/main.h"
#include "picoammeter/jot_fixture.h"
#include "platform/gui_testing.h"
#include "platform/serial.h"
#include "sim/bounded_wait.h"

namespace {

constexpr int kCom = 43;

class JotMeterE2e : public jot_test::EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    plat::setMsClockForTest(nullptr); // real time: the instrument streams
    plat::initGui();
    sim = std::make_unique<velk_sim::JotSim>(kCom);
    writtenBefore = plat::serialBytesWritten();
    ASSERT_TRUE(sim->ok());
    sim->setCurrent(1.23456e-6);
    jot_test::InstallSimCalibration();
    ASSERT_NE(plat::openWindow(1, 0, 0, 500, 500, "VELK", plat::WinNormal), 0);
    family = &FamilyFor("JOT310");
    family->initWindow();
    JOT_ComPort = kCom; // the window set-up loaded settings.txt
    ASSERT_NE(CommThreadHandle.load(), 0);
    Pass();
  }
  void TearDown() override {
    if (LinkRunning.load() == 1) {
      JOT_StopConnection();
    }
    CommThreadQuit = 1;
    JOT_WakeCommThread();
    EXPECT_TRUE(plat::joinThread(CommThreadHandle.load(), velk_sim::kWaitBoundMs));
    CommThreadHandle = 0;
    CommThreadQuit = 0;
    plat::testing::closeAllWindows();
    sim.reset();
    EngineTest::TearDown();
  }
  void Pass() { MainLoopPass(*family); }
  // Runs passes of the main loop until pred holds (real time, bounded).
  bool RunUntil(const std::function<bool()>& pred, int timeoutMs = 10000) {
    const int64_t end = velk_sim::SteadyMs() + timeoutMs;
    while (!pred()) {
      if (velk_sim::SteadyMs() > end) {
        return false;
      }
      Pass();
    }
    return true;
  }
  // Performs a user action and runs the one pass that handles it; returns
  // how many register blocks reached the instrument because of it.
  int BlocksFromOnePass(const std::function<void()>& action) {
    // Everything sent before the action has reached the instrument.
    const uint64_t sent = plat::serialBytesWritten() - writtenBefore;
    EXPECT_TRUE(sim->waitFor([&] { return sim->handled(sent); }));
    const int before = sim->blockCount();
    action();
    Pass();
    // Everything sent up to the end of the pass has reached the instrument.
    const uint64_t after = plat::serialBytesWritten() - writtenBefore;
    EXPECT_TRUE(sim->waitFor([&] { return sim->handled(after); }));
    // A click also leaves a button-up event behind; it changes nothing.
    plat::testing::clearEvents();
    return sim->blockCount() - before;
  }
  std::string Text(int n) { return plat::getText(n); }

  std::unique_ptr<velk_sim::JotSim> sim;
  uint64_t writtenBefore = 0; // bytes written to serial ports before the simulator
  const FamilyEntry* family = nullptr;
};

TEST_F(JotMeterE2e, ConnectMeasureChangeSettingsAndDisconnect) {
  ASSERT_EQ(BlocksFromOnePass([] { plat::testing::triggerMenuItem(225); }), 1);
  ASSERT_EQ(LinkRunning.load(), 1);
  EXPECT_EQ(sim->blocks().back()[1], kJotBitConnect | kJotBitLed);

  // Range "2uA" from the selector: one block, in the pass that saw the event.
  EXPECT_EQ(BlocksFromOnePass([] { plat::testing::selectItem(1868, 3, true); }), 1);
  EXPECT_EQ(sim->reg(3), 1);
  EXPECT_EQ(sim->reg(4), 8);
  ASSERT_TRUE(RunUntil([&] { return Text(kJotTextReadout) == "1.235"; }));
  EXPECT_EQ(Text(kJotTextReadoutUnit), " uA");

  // 2 Hz from the menu; the readout stays right at the slower rate.
  EXPECT_EQ(BlocksFromOnePass([] { plat::testing::triggerMenuItem(1823); }), 1);
  EXPECT_EQ(sim->reg(2), 50000);
  EXPECT_EQ(sim->reg(5), 18);
  sim->setCurrent(-5e-7);
  ASSERT_TRUE(RunUntil([&] { return Text(kJotTextReadout) == "-0.500"; }));

  // Averager, polarity, output and volts: one block each.
  EXPECT_EQ(BlocksFromOnePass([] { plat::testing::triggerMenuItem(1828); }), 1);
  EXPECT_EQ(BlocksFromOnePass([] { plat::testing::clickControl(1871); }), 1);
  EXPECT_EQ(BlocksFromOnePass([] { plat::testing::clickControl(1872); }), 1);
  EXPECT_EQ(BlocksFromOnePass([] { plat::testing::selectItem(1870, 10, true); }), 1);
  EXPECT_EQ(sim->reg(7), 15000 - 10 * 125);
  // Nothing changed: nothing sent.
  EXPECT_EQ(BlocksFromOnePass([] {}), 0);

  // Disconnect from the menu: the LED-off block, then the port closes.
  EXPECT_EQ(BlocksFromOnePass([] { plat::testing::triggerMenuItem(226); }), 1);
  EXPECT_EQ(sim->blocks().back()[1] & kJotBitLed, 0);
  EXPECT_EQ(LinkRunning.load(), 0);
  EXPECT_FALSE(plat::isSerialPort(kSerialLinkPort));
}

TEST_F(JotMeterE2e, UsbIconTogglesTheLinkAndStatusTextRecovers) {
  ASSERT_TRUE(plat::testing::clickControl(kJotLinkImage));
  ASSERT_TRUE(RunUntil([] { return LinkRunning.load() == 1; }));
  ASSERT_TRUE(RunUntil([&] { return FrameCount.load() > 2; }));

  // The instrument goes away: the link closes, the status text says so.
  sim->hangUp();
  ASSERT_TRUE(RunUntil([] { return LinkRunning.load() == 0; }));
  Pass();
  EXPECT_EQ(Text(kJotLinkText), " USB disconnected");

  // A new instrument on the same port, connected by a click on the icon:
  // the status text no longer claims the link is down.
  sim.reset();
  sim = std::make_unique<velk_sim::JotSim>(kCom);
  sim->setCurrent(1e-3);
  ASSERT_TRUE(plat::testing::clickControl(kJotLinkImage));
  ASSERT_TRUE(RunUntil([] { return LinkRunning.load() == 1; }));
  Pass();
  EXPECT_NE(Text(kJotLinkText), " USB disconnected");

  const int blocks = sim->blockCount();
  ASSERT_TRUE(plat::testing::clickControl(kJotLinkImage)); // connected: disconnects
  ASSERT_TRUE(RunUntil([] { return LinkRunning.load() == 0; }));
  ASSERT_TRUE(sim->waitFor([&] { return sim->blockCount() == blocks + 1; }));
  EXPECT_EQ(sim->blocks().back()[1] & kJotBitLed, 0);
}

TEST_F(JotMeterE2e, OnlyAClickOnTheIconTogglesTheLink) {
  const int iconX = plat::controlWindowX(kJotLinkImage) + 5;
  const int iconY = plat::controlWindowY(kJotLinkImage) + 5;
  // The pointer comes to rest over the icon (a right click does nothing here).
  auto restOverIcon = [&] {
    ASSERT_TRUE(plat::testing::mouseRelease(1, iconX, iconY, true));
    Pass();
  };
  auto passes = [&](int n) {
    for (int i = 0; i < n; ++i) Pass();
  };

  // A range picked from the drop-down with the mouse.
  restOverIcon();
  ASSERT_TRUE(plat::testing::selectItem(1868, 3, true));
  passes(3);
  EXPECT_EQ(JOT_RangeIndex, 3);
  EXPECT_EQ(LinkRunning.load(), 0);

  // Space on the focused polarity button.
  ASSERT_TRUE(plat::testing::activate(1));
  ASSERT_TRUE(plat::testing::focusControl(1871));
  restOverIcon();
  const std::string polarity = JOT_SourcePolarity;
  ASSERT_TRUE(plat::testing::keyClickControl(1871));
  passes(3);
  EXPECT_NE(JOT_SourcePolarity, polarity);
  EXPECT_EQ(LinkRunning.load(), 0);
  EXPECT_EQ(sim->blockCount(), 0);

  // A click on the icon: the link opens, once.
  ASSERT_TRUE(plat::testing::clickControl(kJotLinkImage));
  ASSERT_TRUE(RunUntil([] { return LinkRunning.load() == 1; }));
  passes(5);
  EXPECT_EQ(LinkRunning.load(), 1);
  ASSERT_TRUE(sim->waitFor([&] { return sim->blockCount() >= 1; }));
  int connects = 0;
  for (const auto& block : sim->blocks()) connects += (block[1] & kJotBitConnect) != 0 ? 1 : 0;
  EXPECT_EQ(connects, 1);
}

TEST_F(JotMeterE2e, SilenceClosesTheLinkWithoutAMessage) {
  ASSERT_EQ(BlocksFromOnePass([] { plat::testing::triggerMenuItem(225); }), 1);
  ASSERT_TRUE(RunUntil([&] { return FrameCount.load() > 1; }));
  const std::size_t messages = Messages().size();
  sim->setSilent(true);
  ASSERT_TRUE(RunUntil([] { return LinkRunning.load() == 0; }));
  EXPECT_EQ(Messages().size(), messages);
}

TEST_F(JotMeterE2e, ADamagedFrameCostsNoGoodReading) {
  // Every frame carries its number in the coefficient word (status bits
  // clear, so nothing reads it as a coefficient).
  auto number = std::make_shared<uint16_t>(0);
  sim->setFrameHook([number](uint16_t&, uint16_t& coef) { coef = ++*number; });
  ASSERT_EQ(BlocksFromOnePass([] { plat::testing::triggerMenuItem(225); }), 1);
  ASSERT_TRUE(RunUntil([&] { return FrameCount.load() > 3; }));

  // The numbers of the frames the handler converts, in order, at 10 Hz.
  std::vector<int> converted;
  int64_t frames = FrameCount.load();
  const int64_t records = JOT_RecordCount;
  SetPassHookForTest([&] {
    if (FrameCount.load() != frames) {
      frames = FrameCount.load();
      converted.push_back(JOT_CoefWord);
    }
  });
  const int64_t errors = RxErrorCount.load();
  ASSERT_TRUE(RunUntil([&] { return converted.size() >= 2; }));
  sim->corruptNextFrames(1);
  ASSERT_TRUE(RunUntil([&] { return RxErrorCount.load() > errors; }));
  const std::size_t atDamage = converted.size();
  ASSERT_TRUE(RunUntil([&] { return converted.size() >= atDamage + 3; }));
  SetPassHookForTest(nullptr);

  // One number is missing, the damaged frame's; the good frames on both
  // sides of it (A and B) were converted and recorded.
  int missing = 0;
  for (std::size_t i = 1; i < converted.size(); ++i) {
    const int step = converted[i] - converted[i - 1];
    ASSERT_TRUE(step == 1 || step == 2) << "frames " << converted[i - 1] << " to " << converted[i];
    missing += step - 1;
  }
  EXPECT_EQ(missing, 1);
  EXPECT_EQ(JOT_RecordCount - records, static_cast<int64_t>(converted.size()));
  EXPECT_EQ(RxErrorCount.load(), errors + 1);
}

} // namespace
