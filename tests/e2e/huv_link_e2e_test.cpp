// The voltage reference end to end: the real window, handler, link and
// communication thread against the simulated HUV72Z streaming on a
// pseudo-terminal, with the real widgets offscreen and the real clock.
// User actions go through the toolkit and the main loop's own passes.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <random>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/resources/com_port_window.h"
#include "app/resources/layout.h"
#include "app/resources/text.h"
#include "main/main.h"
#include "sim/huv_sim.h"
#include "support/files.h"
#include "voltage_reference/huv_fixture.h"

namespace {

constexpr int kCom = 63;
const char* const kNoUsb = "Info #xxxx No USB detected - Please connect to device and retry";

class HuvLinkE2e : public ::testing::Test {
protected:
  std::unique_ptr<velk_sim::HuvSim> sim;
  std::mutex dialogMutex;
  std::vector<std::string> messages;

  void SetUp() override {
    plat::initGui();
    plat::testing::closeAllWindows();
    huv_test::ResetHuvState();
    sim = std::make_unique<velk_sim::HuvSim>(kCom, 10);
    ASSERT_TRUE(sim->ok());
    sim->setMode(1);
    sim->setAdc(velk_sim::HuvRamp::Fixed(612));
    sim->setPwm(velk_sim::HuvRamp::Fixed(30123));
    std::ofstream("settings.txt", std::ios::binary)
        << "ActiveInstrument=HUV72Z\r\nHUV_ComPort=" << kCom << "\r\n";
    plat::setDialogHook([this](const plat::DialogRequest& r) {
      std::lock_guard<std::mutex> lock(dialogMutex);
      messages.push_back(r.title + " " + r.text);
      return plat::DialogAnswer{};
    });
    ASSERT_EQ(plat::openWindow(kMainWindow, 0, 0, 500, 500, "VELK", plat::WinNormal), kMainWindow);
    HUV_InitSettleMs = 0;
    FamilyFor("HUV72Z").initWindow();
    ASSERT_EQ(HUV_ComPortNumber, kCom);
    Pass();
    Messages(true);
  }
  void TearDown() override {
    {
      std::lock_guard<std::recursive_mutex> lock(LinkTransportMutex());
      plat::closeSerialPort(kSerialLinkPort);
      LinkRunning = 0;
    }
    huv_test::StopCommThread();
    plat::testing::closeAllWindows();
    plat::setDialogHook({});
    sim.reset();
    huv_test::ResetHuvState();
  }
  void Pass() { MainLoopPass(FamilyFor("HUV72Z")); }
  bool RunUntil(const std::function<bool()>& pred, int timeoutMs = 10000) {
    const int64_t end = velk_sim::SteadyMs() + timeoutMs;
    while (!pred()) {
      if (velk_sim::SteadyMs() > end) return false;
      Pass();
    }
    return true;
  }
  // Passes for a while (real time).
  void RunFor(int ms) {
    RunUntil([] { return false; }, ms);
  }
  std::vector<std::string> Messages(bool clear = false) {
    std::lock_guard<std::mutex> lock(dialogMutex);
    std::vector<std::string> out = messages;
    if (clear) messages.clear();
    return out;
  }
  std::string Text(int n) { return plat::getText(n); }
  void Connect() {
    ASSERT_TRUE(plat::testing::clickControl(kHuvLinkImage));
    ASSERT_TRUE(RunUntil([] { return LinkRunning.load() == 1; }));
    ASSERT_TRUE(RunUntil([] { return FrameCount.load() >= 3; }));
  }
  void SetRow(int n, const char* adc, const char* pwm) {
    plat::setText(HUV_RowControl(n, 1), adc);
    plat::setText(HUV_RowControl(n, 2), pwm);
  }
  // A click and the passes that handle its control event and button-up.
  void Click(int control) {
    ASSERT_TRUE(plat::testing::clickControl(control));
    Pass();
    Pass();
  }
};

TEST_F(HuvLinkE2e, FramesShowCountsRecoverAndSetCaptures) {
  Connect();
  EXPECT_EQ(Text(kHuvModeText), "1");
  EXPECT_EQ(Text(kHuvAdcText), "612");
  EXPECT_EQ(Text(kHuvPwmText), "30123");
  EXPECT_TRUE(plat::menuCheck(kMainMenu, 225));
  EXPECT_EQ(LinkIndicatorState, 1);

  // A damaged frame counts one; a lost or an extra byte one or two (the
  // frame it spoils, and the bytes thrown away finding the next).  Each
  // fault is judged once the stream runs clean again, however late the
  // instrument's frames come in.
  ASSERT_EQ(RxErrorCount.load(), 0);
  struct Fault {
    const char* name;
    std::function<void()> inject;
    int64_t most;
  };
  const Fault faults[] = {
      {"damaged frame", [&] { sim->corruptNextFrames(1); }, 1},
      {"lost byte", [&] { sim->dropByteOfNextFrame(); }, 2},
      {"extra byte", [&] { sim->insertByteBeforeNextFrame(); }, 2},
  };
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.name);
    const int64_t before = RxErrorCount.load();
    fault.inject();
    const int sentBefore = sim->framesSent();
    ASSERT_TRUE(RunUntil([before] { return RxErrorCount.load() > before; }, 30000))
        << "frames sent since the fault was set: " << sim->framesSent() - sentBefore
        << ", frames taken: " << FrameCount.load() << ", link running: " << LinkRunning.load();
    const int64_t framesThen = FrameCount.load();
    ASSERT_TRUE(RunUntil([framesThen] { return FrameCount.load() >= framesThen + 5; }, 30000));
    EXPECT_LE(RxErrorCount.load() - before, fault.most);
  }
  const int64_t after = FrameCount.load();
  sim->setAdc(velk_sim::HuvRamp::Fixed(640));
  ASSERT_TRUE(RunUntil([&] { return FrameCount.load() > after + 10 && Text(kHuvAdcText) == "640"; }));
  const int64_t errors = RxErrorCount.load();
  EXPECT_EQ(Text(kHuvCountsText).substr(Text(kHuvCountsText).find(" / ")), " / " + std::to_string(errors));

  // Set 2 takes the live reading.
  Click(HUV_RowControl(2, 0));
  EXPECT_EQ(Text(HUV_RowControl(2, 1)), "640");
  EXPECT_EQ(Text(HUV_RowControl(2, 2)), "30123");

  // The mirror: location 3 as the instrument reports it, through the edit.
  sim->setLocation(3, 4660);
  ASSERT_TRUE(plat::testing::typeText(kHuvReadLocationEdit, "3"));
  ASSERT_TRUE(RunUntil([&] { return Text(kHuvLocationText) == "4660"; }));
  EXPECT_EQ(Text(kHuvReadLocationEdit), "3");
  ASSERT_TRUE(plat::testing::typeText(kHuvReadLocationEdit, "9")); // "39"
  ASSERT_TRUE(RunUntil([] { return HUV_ReadLocation == 39; }));
  EXPECT_EQ(Text(kHuvReadLocationEdit), "39");
  ASSERT_TRUE(plat::testing::typeText(kHuvReadLocationEdit, "9")); // "399"
  ASSERT_TRUE(RunUntil([] { return HUV_ReadLocation == 63; }));
  EXPECT_EQ(Text(kHuvReadLocationEdit), "63");
  EXPECT_TRUE(Messages().empty());
}

// Line noise on the cable (a wrong baud rate sounds the same): the "good /
// bad" readout's bad count rises by about one per eight bytes of noise.
TEST_F(HuvLinkE2e, LineNoiseRaisesTheBadCountShown) {
  Connect();
  const int64_t before = RxErrorCount.load();
  std::mt19937 random(13u); // fixed seed: the same noise every run
  std::vector<uint8_t> noise(8000);
  for (auto& b : noise) b = static_cast<uint8_t>(random() >> 24);
  sim->sendBytes(noise);
  ASSERT_TRUE(RunUntil([before] { return RxErrorCount.load() >= before + 900; }, 30000))
      << RxErrorCount.load() - before;
  // The next good frames show the count.
  const int64_t framesThen = FrameCount.load();
  ASSERT_TRUE(RunUntil([framesThen] { return FrameCount.load() >= framesThen + 3; }, 30000));
  const int64_t bad = RxErrorCount.load() - before;
  EXPECT_LE(bad, 1100);
  const std::string counts = Text(kHuvCountsText);
  ASSERT_NE(counts.find(" / "), std::string::npos) << counts;
  EXPECT_EQ(counts.substr(counts.find(" / ") + 3), std::to_string(RxErrorCount.load()));
}

TEST_F(HuvLinkE2e, GenerateAndProgramReachTheInstrumentsEeprom) {
  Connect();
  SetRow(1, "300", "3000");
  SetRow(2, "100", "1000");
  Click(kHuvGenerateButton);
  Click(kHuvProgramButton);
  std::vector<std::string> statuses;
  ASSERT_TRUE(RunUntil(
      [&] {
        if (statuses.empty() || statuses.back() != Text(kHuvStatusText)) statuses.push_back(Text(kHuvStatusText));
        return Text(kHuvStatusText) == "done";
      },
      20000));
  ASSERT_EQ(statuses.size(), 65u);
  for (int n = 0; n < 64; ++n) {
    EXPECT_EQ(statuses[static_cast<std::size_t>(n)],
              "address: " + std::to_string(n) + ", data: " + std::to_string(HUV_ProgramImage[n]));
  }
  const auto stores = sim->stores();
  ASSERT_EQ(stores.size(), 64u);
  for (int n = 0; n < 64; ++n) {
    EXPECT_EQ(stores[static_cast<std::size_t>(n)].store.location, n);
    EXPECT_EQ(sim->location(n), HUV_ProgramImage[n]) << n;
  }
  EXPECT_EQ(HUV_ProgramImage[0], 100);
  EXPECT_EQ(HUV_ProgramImage[63], 300);
  // The instrument reports its EEPROM back, one byte per frame: the mirror
  // comes to hold the same 64 locations.
  ASSERT_TRUE(RunUntil(
      [] {
        for (int n = 0; n < 64; ++n) {
          if (HUV_MirrorLocation(HUV_EepromImage, n) != HUV_ProgramImage[n]) return false;
        }
        return true;
      },
      15000));
  EXPECT_EQ(sim->badPackets(), 0);
  EXPECT_TRUE(Messages().empty());
}

// About one byte in a hundred towards the instrument has a bit flipped, so
// several of the 64 words never store.  The run ends "done" only when the
// instrument holds every location as sent; otherwise it says which failed.
TEST_F(HuvLinkE2e, ProgramOverANoisyLineNeverSaysDoneWithAMismatch) {
  Connect();
  sim->setFramePeriod(2);
  velk_sim::LineFaults faults;
  faults.flipReadPerMille = 10;
  faults.seed = 7;
  sim->setLineFaults(faults);
  SetRow(1, "100", "1000");
  SetRow(2, "300", "3000");
  Click(kHuvGenerateButton);
  Click(kHuvProgramButton);
  ASSERT_TRUE(RunUntil([] { return HUV_ProgramStep.Active == 0; }, 60000));
  EXPECT_GT(sim->badPackets(), 0) << "the line garbled some words";
  std::vector<int> differ;
  for (int n = 0; n < 64; ++n) {
    if (sim->location(n) != HUV_ProgramImage[n]) differ.push_back(n);
  }
  if (Text(kHuvStatusText) == "done") {
    EXPECT_TRUE(differ.empty()) << "done, but the instrument holds other values at " << FormatNumberRuns(differ);
    EXPECT_GT(sim->hostBytes().size(), 64u * 8u) << "the lost words were sent again";
    EXPECT_TRUE(Messages().empty());
  } else {
    EXPECT_EQ(Text(kHuvStatusText).rfind("failed: ", 0), 0u) << Text(kHuvStatusText);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].rfind("Warning #0085 HUV72Z EEPROM not programmed - location(s) ", 0), 0u);
  }
}

TEST_F(HuvLinkE2e, ProgramNeedsTheLinkAndALostLinkNeverShowsDone) {
  Click(kHuvProgramButton);
  EXPECT_EQ(Messages(true), std::vector<std::string>{kNoUsb});
  EXPECT_TRUE(sim->packets().empty());
  EXPECT_EQ(Text(kHuvStatusText), "");

  Connect();
  Click(kHuvProgramButton);
  ASSERT_TRUE(RunUntil([&] { return Text(kHuvStatusText).rfind("address: 3,", 0) == 0; }));
  sim->hangUp();
  ASSERT_TRUE(RunUntil([] { return LinkRunning.load() == 0; }));
  ASSERT_TRUE(RunUntil([] { return HUV_ProgramStep.Active == 0; }));
  RunFor(300);
  EXPECT_NE(Text(kHuvStatusText), "done");
  EXPECT_EQ(Text(kHuvStatusText).rfind("address: ", 0), 0u);
  EXPECT_EQ(Messages(), std::vector<std::string>{kNoUsb});
}

TEST_F(HuvLinkE2e, ConnectAndDisconnectTwiceAndANumberThatLeadsNowhere) {
  ASSERT_TRUE(plat::testing::triggerMenuItem(225));
  Pass();
  ASSERT_EQ(LinkRunning.load(), 1);
  ASSERT_TRUE(plat::testing::triggerMenuItem(225)); // open already: nothing
  Pass();
  EXPECT_EQ(LinkRunning.load(), 1);
  EXPECT_TRUE(Messages().empty());
  ASSERT_TRUE(RunUntil([] { return FrameCount.load() >= 2; }));

  ASSERT_TRUE(plat::testing::triggerMenuItem(226));
  Pass();
  EXPECT_EQ(LinkRunning.load(), 0);
  EXPECT_FALSE(plat::isSerialPort(kSerialLinkPort));
  EXPECT_TRUE(plat::menuCheck(kMainMenu, 226));
  ASSERT_TRUE(plat::testing::triggerMenuItem(226));
  Pass();
  EXPECT_EQ(Messages(true),
            std::vector<std::string>{"Error #xxxx USB service not running - so unable to shutdown device properly"});

  HUV_ComPortNumber = 0;
  ASSERT_TRUE(plat::testing::triggerMenuItem(225));
  Pass();
  EXPECT_EQ(LinkRunning.load(), 0);
  EXPECT_EQ(Messages(), std::vector<std::string>{"Warning #xxxx USB service unable to start - Please check "
                                                 "instrument is connected via USB and COM port number is correct."});
}

TEST_F(HuvLinkE2e, SilenceFreezesAHangUpClosesAReplugReconnects) {
  Connect();
  // Silence: once the last frame sent has been shown, the link stays open
  // and the readouts stop changing.
  sim->setSilent(true);
  sim->sendFrames(0); // returns once the simulator's thread has come round: no frame on its way
  const int lastAddress = sim->lastFrame()[3];
  ASSERT_TRUE(RunUntil([&] { return Text(kHuvAddressText) == std::to_string(lastAddress); }));
  const std::string counts = Text(kHuvCountsText);
  RunFor(2500);
  EXPECT_EQ(LinkRunning.load(), 1);
  EXPECT_EQ(Text(kHuvCountsText), counts);
  sim->setSilent(false);
  ASSERT_TRUE(RunUntil([&] { return Text(kHuvCountsText) != counts; }));

  // The adapter goes away: the link closes and the thread parks, no spin.
  sim->hangUp();
  ASSERT_TRUE(RunUntil([] { return LinkRunning.load() == 0; }));
  Pass();
  EXPECT_TRUE(plat::menuCheck(kMainMenu, 226));
  const std::string frozen = Text(kHuvCountsText);
  const int tick = CommTick.load();
  RunFor(300);
  EXPECT_EQ(CommTick.load(), tick);
  EXPECT_EQ(Text(kHuvCountsText), frozen);
  EXPECT_TRUE(Messages().empty());

  // Plugged in again: a click on the indicator connects to it.
  ASSERT_TRUE(sim->replug());
  sim->setAdc(velk_sim::HuvRamp::Fixed(700));
  ASSERT_TRUE(plat::testing::clickControl(kHuvLinkImage));
  ASSERT_TRUE(RunUntil([&] { return LinkRunning.load() == 1 && Text(kHuvAdcText) == "700"; }));
  EXPECT_TRUE(plat::menuCheck(kMainMenu, 225));
}

TEST_F(HuvLinkE2e, CapturedPointsAreGraphedAndTheGraphFollowsAResize) {
  Connect();
  Click(HUV_RowControl(1, 0));
  sim->setAdc(velk_sim::HuvRamp::Fixed(700));
  sim->setPwm(velk_sim::HuvRamp::Fixed(32000));
  ASSERT_TRUE(RunUntil([&] { return Text(kHuvAdcText) == "700" && Text(kHuvPwmText) == "32000"; }));
  Click(HUV_RowControl(2, 0));
  Click(kHuvGenerateButton);
  // Graph: the drawing that takes the new table still has the former
  // vertical range (0 to 0: no curve) and takes the table's range for the
  // next drawing, which shows the curve and asks for no further one.
  ASSERT_TRUE(plat::testing::clickControl(kHuvGraphButton));
  ASSERT_TRUE(RunUntil([] { return HUV_GraphYMin == 30123 && HUV_GraphYMax == 32000; }));
  EXPECT_EQ(HUV_PointAdcMin, 612);
  EXPECT_EQ(HUV_PointAdcMax, 700);
  EXPECT_EQ(HUV_GraphTablePending, 0);
  // The middle of the curve, where the table's range puts it in the
  // picture shown.
  const auto curvePixel = [] {
    const HUV_GraphGeometry g = HUV_GraphGeometryFor(ScopeAreaRect.width, ScopeAreaRect.height);
    const HUV_GraphScale scale = HUV_GraphScaleFor(g, 612, 700, 30123, 32000);
    EXPECT_TRUE(scale.usable);
    const int x = static_cast<int>(std::nearbyint(656.0f * scale.kx + scale.x0));
    const int y = static_cast<int>(std::nearbyint(static_cast<float>(HUV_CalTable[656]) * scale.ky + scale.y0));
    return plat::testing::shownPixel(kHuvGraphControl, x, y);
  };
  EXPECT_NE(curvePixel(), ColourWhite);
  ASSERT_EQ(HUV_GraphDirty, 1);
  ASSERT_TRUE(RunUntil([] { return HUV_GraphDirty == 0; }));
  EXPECT_EQ(curvePixel(), ColourWhite);
  EXPECT_EQ(HUV_GraphYMin, 30123);
  EXPECT_EQ(HUV_GraphYMax, 32000);

  ASSERT_TRUE(plat::testing::resizeByUser(1, 1200, 700));
  ASSERT_TRUE(RunUntil([] { return plat::imageWidth(kHuvGraphImage) == 1200 - 440; }));
  EXPECT_EQ(plat::imageHeight(kHuvGraphImage), 700 - plat::menuBarHeight(1) - 4);
}

TEST_F(HuvLinkE2e, ComPortWindowScansWhileConnectedAndStoresAPick) {
  if (!plat::comPortDevice(1).empty() && std::getenv("VELK_COM1") == nullptr) {
    GTEST_SKIP() << "this machine has real serial ports";
  }
  velk_sim::HuvSim other(kCom - 2, 0);
  ASSERT_TRUE(other.ok());
  Connect();
  const ComPortWindowTable t = HUV_ComPortWindowTable();
  EXPECT_EQ(t.window, 1722);
  EXPECT_EQ(t.trialBaud, 9600);
  ComPortScan scan;
  ASSERT_TRUE(OpenComPortWindow(t, scan));
  EXPECT_EQ(Text(1724), "COM " + std::to_string(kCom));
  auto press = [&](int control) {
    ASSERT_TRUE(plat::testing::clickControl(control));
    for (const plat::Event& ev : plat::testing::takeEvents(plat::EventControl)) {
      EXPECT_FALSE(HandleComPortEvent(t, scan, ev));
    }
  };
  // The window's loop runs instead of the main loop, as in the program; the
  // scan's waits pass on a clock of the test's own, while the communication
  // thread goes on reading the instrument.
  press(1731);
  std::atomic<int64_t> scanClock{plat::msNow()};
  plat::setMsClockForTest([&scanClock] { return scanClock.load(); });
  for (int64_t wait; (wait = StepComPortScan(t, scan)) >= 0;) {
    scanClock += wait;
  }
  plat::setMsClockForTest({});
  std::vector<std::string> found;
  for (int i = 0; i < plat::countItems(1732); ++i) found.push_back(plat::itemText(1732, i));
  EXPECT_EQ(found, (std::vector<std::string>{"COM " + std::to_string(kCom - 2) + " (" + other.devicePath() + ")",
                                             "COM " + std::to_string(kCom) + " (" + sim->devicePath() + ")"}));
  EXPECT_EQ(Text(1726), "...scanning now complete");
  EXPECT_EQ(LinkRunning.load(), 1);
  const int64_t frames = FrameCount.load();
  ASSERT_TRUE(RunUntil([&] { return FrameCount.load() > frames + 3; }));

  ASSERT_TRUE(plat::testing::selectItem(1733, 11, true));
  plat::testing::clearEvents();
  press(1729);
  EXPECT_EQ(HUV_ComPortNumber, 12);
  EXPECT_EQ(Text(1724), "COM 12");
  EXPECT_EQ(Text(1725), "COM 12");
  EXPECT_NE(velk_test::readFile("settings.txt").find("HUV_ComPort=12\r\n"), std::string::npos);
  CloseComPortWindow(t);
  // The open link stays on its port until the next connect.
  EXPECT_EQ(HUV_LinkComPort, kCom);
  EXPECT_EQ(LinkRunning.load(), 1);
}

} // namespace
