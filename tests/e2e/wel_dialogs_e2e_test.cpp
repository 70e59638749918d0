// The power analyser's dialogs end to end: the program's window, its main
// loop and the dialogs' own loops against the simulated WEL310 streaming in
// real time, with the real widgets offscreen.  A full calibration against
// the instrument's hidden converters; the display configuration changing
// what a box shows; a scope colour reaching the next picture; screenshots
// saved while streaming.
#include <cmath>
#include <filesystem>
#include <functional>

#include "app/resources/numbers.h"
#include "power_analyser/calibration/calibration.h"
#include "power_analyser/wel_window_fixture.h"
#include "support/bmp.h"

namespace {

using velk_sim::SteadyMs;

class WelDialogsE2e : public wel_test::SimWindowTest {
protected:
  void SetUp() override {
    extraSettings = "WEL_Scope1UpdateRate=0.1s\r\n"; // ten updates a second
    SimWindowTest::SetUp();
    plat::resizeWindow(kMainWindow, 1402, 700 + plat::menuBarHeight(kMainWindow));
    PassUntilLaidOut();
  }
  void TearDown() override {
    plat::setLocalTimeForTest(nullptr);
    SimWindowTest::TearDown();
  }
  // Runs the main loop as the program does, or a dialog's loop, for `ms`.
  void RunFor(int64_t ms, const std::function<void(const plat::Event&)>& dialog = nullptr) {
    const int64_t end = SteadyMs() + ms;
    while (SteadyMs() < end) {
      if (dialog) {
        dialog(plat::waitEvent(10));
      } else {
        RequestPassAt(plat::msNow() + 10);
        MainLoopPass(FamilyFor("WEL310"));
      }
    }
  }
  bool RunUntil(const std::function<bool()>& done, int64_t timeoutMs,
                const std::function<void(const plat::Event&)>& dialog = nullptr) {
    const int64_t end = SteadyMs() + timeoutMs;
    while (!done()) {
      if (SteadyMs() > end) {
        return false;
      }
      RunFor(20, dialog);
    }
    return true;
  }
  void ToggleLink() {
    const int was = LinkRunning.load();
    ASSERT_TRUE(plat::testing::clickControl(kWelLinkImage));
    ASSERT_TRUE(RunUntil([was] { return LinkRunning.load() != was; }, 5000));
    RunFor(400);
  }
  std::string Value(int slot) { return plat::getText(WEL_BoxBase(slot) + kWelBoxValue); }
  double Number(int slot) { return ParseLeadingNumber(Value(slot)).value_or(-1); }
  // The save button shows the picture of image `image`.
  static bool ButtonShows(int image) { return wel_test::ControlShows(kWelSaveImageButton, image); }
  bool ClickAt(int control) {
    return plat::testing::mouseRelease(kMainWindow, plat::controlWindowX(control) + 10,
                                       plat::controlWindowY(control) + 10);
  }
  // Pixels in columns x0..x1 of the canvas as shown that `is` picks.
  int CanvasPixels(const std::function<bool(int)>& is, int x0, int x1) {
    int n = 0;
    for (int y = 0; y < plat::controlHeight(kWelScopeCanvas); y += 2) {
      for (int x = x0; x < x1; ++x) {
        n += is(plat::testing::shownPixel(kWelScopeCanvas, x, y)) ? 1 : 0;
      }
    }
    return n;
  }
  // Bright green, as smoothed text in 0x00FF00 is drawn.
  static bool Green(int p) { return ((p >> 8) & 0xFF) > 0xC0 && (p & 0xFF) < 0x40 && (p >> 16) < 0x40; }
};

// The calibration window's loop, one event at a time.
void CalEvent(const plat::Event& ev) { WEL_CalibrationWindowEvent(ev); }

TEST_F(WelDialogsE2e, AFullCalibrationFindsTheInstrumentsOwnGainsAndOffsets) {
  velk_sim::WelSimTruth truth;
  truth.voltsPerCount = 0.0000712;
  truth.amps04PerCount = 0.0000019;
  truth.amps20PerCount = 0.0000061;
  truth.voltageDcCounts = 1234;
  truth.current04DcCounts = -321;
  truth.current20DcCounts = 2345;
  sim->setTruth(truth);
  velk_sim::WelSimWaveform shorted;
  shorted.voltsRms = 0;
  shorted.ampsRms = 0;
  sim->setWaveform(shorted);
  ToggleLink();
  ASSERT_EQ(LinkRunning.load(), 1);
  ASSERT_TRUE(WEL_OpenCalibrationWindow());
  auto click = [&](int control) {
    ASSERT_TRUE(plat::testing::clickControl(control)) << control;
    RunFor(30, CalEvent);
  };
  auto shows = [&](int control, int32_t word) {
    const std::string text = FormatInteger(word & 0xFFFFFF);
    return RunUntil([&] { return plat::getText(control) == text; }, 3000, CalEvent);
  };

  // 1-6: the voltage DC offset.
  for (int step : {648, 649, 650, 651}) {
    click(step);
  }
  ASSERT_TRUE(shows(652, 1234));
  click(653);
  EXPECT_EQ(plat::getText(633), "0.0001471043");
  // 7-12A: the current DC offsets of both ranges.
  for (int step : {654, 655, 668, 656, 670}) {
    click(step);
  }
  ASSERT_TRUE(shows(658, -321));
  click(672);
  for (int step : {669, 657, 671}) {
    click(step);
  }
  ASSERT_TRUE(shows(659, 2345));
  click(673);
  // 13-20: the AC gains, at 240 V, 4 A and 16 A.
  auto applied = [&](double volts, double amps) {
    velk_sim::WelSimWaveform w;
    w.voltsRms = volts;
    w.ampsRms = amps;
    sim->setWaveform(w);
  };
  auto rawReads = [&](const std::atomic<float>& raw, double value, double perCount) {
    return RunUntil([&] { return std::fabs(raw.load() * perCount - value) < value * 1e-5; }, 3000, CalEvent);
  };
  applied(240, 0);
  ASSERT_TRUE(rawReads(WEL_RawUrms, 240, truth.voltsPerCount));
  click(661);
  applied(240, 4);
  click(666);
  ASSERT_TRUE(rawReads(WEL_RawIrms, 4, truth.amps04PerCount));
  click(664);
  applied(240, 16);
  click(667);
  ASSERT_TRUE(rawReads(WEL_RawIrms, 16, truth.amps20PerCount));
  click(665);
  click(632);
  EXPECT_TRUE(dialogs.empty()) << Messages().front();
  const std::string saved = velk_test::readFile("WEL_cal.txt");
  EXPECT_EQ(velk_sim::WelSim::userAreaText(), saved);
  WEL_CloseCalibrationWindow();

  // After a reconnect the program reads the instrument's text back and
  // measures what is applied.
  ToggleLink();
  ASSERT_EQ(LinkRunning.load(), 0);
  ToggleLink();
  ASSERT_EQ(LinkRunning.load(), 1);
  EXPECT_EQ(velk_test::readFile("WEL_cal.txt"), saved);
  EXPECT_EQ(sim->registers()[7], 1234u) << "the voltage offset word";
  EXPECT_EQ(sim->registers()[5], 2345u) << "the 20 A current offset word";
  EXPECT_EQ(sim->registers()[12] & 1, 0u) << "the range of the settings again";
  EXPECT_NEAR(WEL_VoltageScale.load(), truth.voltsPerCount, truth.voltsPerCount * 1e-5);
  EXPECT_NEAR(WEL_CurrentScale.load(), truth.amps20PerCount, truth.amps20PerCount * 1e-5);
  EXPECT_TRUE(RunUntil([&] { return Value(1) == "240.0"; }, 3000)) << Value(1);
  EXPECT_NEAR(Number(2), 16.0, 0.01);
  EXPECT_TRUE(dialogs.empty());
}

TEST_F(WelDialogsE2e, TheDisplayConfigurationChangesWhatTheFifthBoxShows) {
  velk_sim::WelSimReadings r;
  r.urms = 230.0;
  r.irms = 5.0;
  r.frequency = 50.0;
  sim->setReadings(r);
  ToggleLink();
  ASSERT_TRUE(RunUntil([&] { return Value(2) == "5.000"; }, 3000)) << Value(2);
  EXPECT_NE(Value(5), "5.000") << "Q1 at first";
  ASSERT_TRUE(WEL_OpenDisplayConfigWindow());
  plat::testing::settle();
  ASSERT_TRUE(plat::testing::selectItem(WEL_DisplayConfigList(5), 2, true));
  RunFor(50, [](const plat::Event& ev) { WEL_DisplayConfigEvent(ev); });
  WEL_CloseDisplayConfigWindow();
  EXPECT_TRUE(RunUntil([&] { return Value(5) == "5.000"; }, 3000)) << Value(5);
  EXPECT_EQ(plat::getText(WEL_BoxBase(5) + kWelBoxName), plat::getText(WEL_BoxBase(2) + kWelBoxName));
  EXPECT_NE(velk_test::readFile("settings.txt").find("WEL_Display05=2\r\n"), std::string::npos);
}

TEST_F(WelDialogsE2e, AScopeColourReachesTheNextPictureAndTheTracesKeepTheirs) {
  ToggleLink();
  const int labels = 25; // the voltage scale's labels lie left of the plot area
  auto pictureAfter = [&](uint64_t n) {
    return RunUntil([&] { return WEL_ScopePictures.load() > n + 1; }, 3000);
  };
  ASSERT_TRUE(pictureAfter(WEL_ScopePictures.load()));
  EXPECT_EQ(CanvasPixels(Green, 0, labels), 0);
  plat::setDialogHook([](const plat::DialogRequest&) {
    plat::DialogAnswer a;
    a.rgb = 0x00FF00;
    return a;
  });
  ASSERT_TRUE(OpenColourWindow(WEL_ColourWindowTable));
  ASSERT_TRUE(plat::testing::clickControl(1100)); // "Scope Primary Trace > "
  RunFor(50, [](const plat::Event& ev) { HandleColourWindowEvent(WEL_ColourWindowTable, ev); });
  CloseColourWindow(WEL_ColourWindowTable);
  EXPECT_EQ(WEL_ColourScopeXTracePrimary, 0x00FF00);
  EXPECT_NE(velk_test::readFile("settings.txt").find("WEL_ColourScopeXTracePrimary=65280\r\n"), std::string::npos);
  ASSERT_TRUE(pictureAfter(WEL_ScopePictures.load()));
  RunFor(50);
  EXPECT_GT(CanvasPixels(Green, 0, labels), 0) << "the voltage scale labels";
  const int width = plat::controlWidth(kWelScopeCanvas);
  const int volts = static_cast<int>(ORM_ColourScopeXTraceLiveSig);
  EXPECT_GT(CanvasPixels([volts](int p) { return p == volts; }, labels, width - labels), 0)
      << "the voltage trace keeps its colour";
}

TEST_F(WelDialogsE2e, ScreenshotsWhileStreaming) {
  ToggleLink();
  ASSERT_TRUE(RunUntil([&] { return WEL_ScopePictures.load() > 2; }, 3000));
  plat::LocalTime now = plat::localNow();
  plat::setLocalTimeForTest([now] { return now; }); // both clicks in one second
  const std::string secs = std::to_string(plat::secondsNow());
  ASSERT_TRUE(ClickAt(kWelSaveImageButton));
  ASSERT_TRUE(RunUntil([&] { return std::filesystem::exists("savedimages/" + secs + ".bmp"); }, 5000));
  ASSERT_TRUE(ClickAt(kWelSaveImageButton));
  ASSERT_TRUE(RunUntil([&] { return std::filesystem::exists("savedimages/" + secs + "-1.bmp"); }, 5000));
  EXPECT_TRUE(ButtonShows(kWelImageSaveGreen));
  for (const std::string& name : {secs + ".bmp", secs + "-1.bmp"}) {
    velk_test::Bmp bmp;
    ASSERT_TRUE(velk_test::decodeBmp(velk_test::readFile("savedimages/" + name), bmp)) << name;
    EXPECT_EQ(bmp.width, plat::controlWidth(kWelScopeCanvas));
    EXPECT_EQ(bmp.height, plat::controlHeight(kWelScopeCanvas));
    // One whole picture: the background with both traces drawn on it.
    int volts = 0, amps = 0;
    for (int c : bmp.rgb) {
      volts += c == static_cast<int>(ORM_ColourScopeXTraceLiveSig) ? 1 : 0;
      amps += c == static_cast<int>(ORM_ColourScopeXTraceGoldenSig) ? 1 : 0;
    }
    EXPECT_GT(volts, 100) << name;
    EXPECT_GT(amps, 100) << name;
  }
  RunFor(300);
  EXPECT_TRUE(ButtonShows(kWelImageSaveGrey));
  EXPECT_TRUE(dialogs.empty());
}

} // namespace
