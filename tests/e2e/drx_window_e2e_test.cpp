// The curve tracer's window end to end: clicks on the real widgets, the main
// loop's own passes (clicks, events, timed passes) and the simulated DRX725
// on a pseudo-terminal, in a working directory seeded from data/.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <chrono>
#include <functional>
#include <memory>
#include <set>

#include "app/app.h"
#include "app/resources/files.h"
#include "app/resources/plot_store.h"
#include "app/resources/numbers.h"
#include "curve_tracer/drx_window_fixture.h"
#include "curve_tracer/tracer/plot.h"
#include "e2e/drx_family_e2e.h"
#include "support/files.h"

namespace {

constexpr int kCom = 48;

class DrxWindowE2e : public drx_test::FamilyE2eTest {
protected:
  DrxWindowE2e() : FamilyE2eTest(kCom) {}
  void Prepare() override {
    plat::testing::closeAllWindows();
    drx_test::ResetWindowState();
    drx_test::SeedWorkingDirectory();
    const std::vector<uint8_t> cal = velk_sim::DrxCalFileBytes(velk_sim::DrxSimCalibration().lines);
    ASSERT_TRUE(WriteFileAtomic(kDrxCalFileName, std::string(cal.begin(), cal.end())));
  }
  void SetUp() override {
    FamilyE2eTest::SetUp();
    if (!HasFatalFailure()) {
      sim->setSpeed(5);
      Pass();
    }
  }
  void TearDown() override {
    FamilyE2eTest::TearDown();
    drx_test::ResetWindowState();
  }
  void Pass() override {
    MainLoopPass(*family);
    shown.insert(plat::getText(kDrxSweepStatusText));
  }
  void Click(int control) {
    ASSERT_TRUE(plat::testing::clickControl(control)) << control;
    Pass(); // the control event, if any
    Pass(); // the click
  }
  void ConnectByClick() {
    Click(kDrxConnectionImage);
    ASSERT_EQ(LinkRunning.load(), 1);
    ASSERT_TRUE(RunUntil([] { return DRX_CalDownloadState >= 2; }));
  }
  int ShownImagePixel(int control) { return plat::testing::shownPixel(control, 30, 11); }
  // The user picks the item of a list that reads `text`.
  void Pick(int list, const std::string& text) {
    for (int i = 0; i < plat::countItems(list); ++i) {
      if (plat::itemText(list, i) == text) {
        ASSERT_TRUE(plat::testing::selectItem(list, i, true)) << text;
        Pass();
        Pass();
        ASSERT_EQ(plat::itemText(list, plat::getState(list)), text);
        return;
      }
    }
    FAIL() << text << " is not an item of " << list;
  }
  void Type(int edit, const std::string& text) {
    plat::setText(edit, "");
    ASSERT_TRUE(plat::testing::typeText(edit, text));
    for (std::size_t i = 0; i < 2 * text.size() + 2; ++i) {
      Pass(); // the edit's events reach the handler and change nothing
    }
    ASSERT_EQ(plat::getText(edit), text);
  }

  std::set<std::string> shown; // every text 1600 showed after a pass
};

TEST_F(DrxWindowE2e, ClicksOnTheConnectionImageConnectAndDisconnect) {
  sim->setSpeed(20);
  ConnectByClick();
  // The calibration download ends first: records it has not taken yet when
  // the link goes down would still write its status.
  ASSERT_TRUE(RunUntil([] { return DRX_CalDownloadState == 14; }, 30000));
  EXPECT_TRUE(sim->waitFor([&] { return sim->state().afterConnects == 1; })) << "the after-connect block";
  Pass();
  EXPECT_EQ(ShownImagePixel(kDrxConnectionImage), plat::imagePixel(kDrxImageConnected, 30, 11));
  EXPECT_TRUE(plat::menuCheck(kMainMenu, 1569));
  EXPECT_NE(plat::getText(kDrxStatusText), "Disconnected");

  // A keyboard choice in the rate list, the pointer still on the image:
  // no click, the link stays.
  ASSERT_TRUE(plat::testing::selectItem(kDrxRateList, 2, false));
  Pass();
  Pass();
  EXPECT_EQ(DRX_SampleRate, 30);
  EXPECT_EQ(LinkRunning.load(), 1);

  Click(kDrxConnectionImage);
  EXPECT_EQ(LinkRunning.load(), 0);
  Pass();
  EXPECT_EQ(plat::getText(kDrxStatusText), "Disconnected");
  EXPECT_EQ(ShownImagePixel(kDrxConnectionImage), plat::imagePixel(kDrxImageNotConnected, 30, 11));
}

// The measurement type shown from the start is picked like any other: the
// first pick applies its presets, undoing the user's own changes.
TEST_F(DrxWindowE2e, PickingTheShownMeasurementTypeAppliesItsPresets) {
  ASSERT_EQ(plat::getText(kDrxMeasurementList), "BJT (NPN) - Vce/Ic");
  Click(kDrxCollectorPolarityButton);
  Click(kDrxStepModeButton);
  ASSERT_EQ(DRX_CollectorPolarity, "Negative");
  ASSERT_EQ(DRX_StepMode, "Voltage");
  Pick(kDrxMeasurementList, "BJT (NPN) - Vce/Ic");
  EXPECT_EQ(DRX_CollectorPolarity, "Positive");
  EXPECT_EQ(DRX_StepMode, "Current");
  EXPECT_EQ(plat::getText(kDrxStepModeButton), "Current");
  EXPECT_EQ(DRX_AppliedMeasurementType, "BJT (NPN) - Vce/Ic");
}

TEST_F(DrxWindowE2e, RunFromThePanelSweepsEveryStepAndShowsItsProgress) {
  ASSERT_TRUE(plat::testing::triggerMenuItem(1569));
  Pass();
  ASSERT_EQ(LinkRunning.load(), 1);
  ASSERT_TRUE(RunUntil([] { return DRX_CalDownloadState >= 2; }));
  ASSERT_TRUE(plat::testing::selectItem(kDrxMaxVoltageList, 1, true)); // "6.5V"
  Pass();
  Click(kDrxRunButton);
  EXPECT_EQ(plat::getText(kDrxRunButton), "STOP");
  ASSERT_TRUE(RunUntil([] { return DRX_SweepState == 0; }, 60000));
  Pass();
  EXPECT_EQ(plat::getText(kDrxRunButton), "RUN");
  EXPECT_EQ(plat::getText(kDrxEndReasonText), "+Vc LIMIT");
  // Steps 0-6 of the default 6 in Current mode, 10 uA apart.
  for (int step = 0; step <= 6; ++step) {
    EXPECT_GT(DRX_SweepPoints.Count[step], 50) << step;
  }
  EXPECT_EQ(sim->state().rampsStarted, 7);
  // The sweep status followed every step's ramp, and is back to idle.
  for (int step = 0; step <= 6; ++step) {
    const std::string ramping = "Ramping, Step " + std::to_string(step) + "/";
    EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [&](const std::string& s) { return s.rfind(ramping, 0) == 0; }))
        << ramping;
  }
  // "Run completed" stands for a pass of the sweep, then the status idles.
  EXPECT_TRUE(RunUntil([] { return plat::getText(kDrxSweepStatusText) == "Idling"; }))
      << plat::getText(kDrxSweepStatusText);

  // The canvas shows the finished run: the plot drawn at the size the
  // layout gave the canvas, one legend square per step in its curve's
  // colour, and each curve's own colour inked in the picture shown.
  const int64_t ended = plat::msNow();
  ASSERT_TRUE(RunUntil([&] { return LastRedrawTime > ended; }));
  const int W = plat::controlWidth(kDrxScopeControl), H = plat::controlHeight(kDrxScopeControl);
  EXPECT_EQ(plat::imageWidth(kDrxPlotImage), W);
  EXPECT_EQ(plat::imageHeight(kDrxPlotImage), H);
  const int h = plat::fontTextHeight(kDrxPlotFont);
  for (int k = 0; k <= 6; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(PlotTraceLabel[k], FormatFixed(10.0 * k, 1) + " uA");
    EXPECT_EQ(plat::testing::shownPixel(kDrxScopeControl, W - h - 5 + h / 2, 50 + k * (h + 5) + h / 2),
              PlotTraceColour[k]);
  }
  for (int k = 1; k <= 6; ++k) { // step 0 lies on the frame
    int inked = 0;
    for (int y = 50 + 7 * (h + 5); y < H - 100; y += 2) {
      for (int x = 80; x < W - h - 10; x += 2) {
        inked += plat::testing::shownPixel(kDrxScopeControl, x, y) == PlotTraceColour[k] ? 1 : 0;
      }
    }
    EXPECT_GT(inked, 20) << "the curve of step " << k;
  }
}

TEST_F(DrxWindowE2e, StopEndsTheRunAndTheHighVoltageImageSendsItsOneShots) {
  velk_sim::DrxRampModel slow;
  slow.rampFrames = 3000;
  slow.timeoutFrames = -1;
  sim->setRamp(slow);
  ConnectByClick();

  // High voltage: the start one-shot while the instrument does not run.
  sim->clearObservations();
  Click(kDrxHighVoltageImage);
  ASSERT_TRUE(sim->waitFor([&] { return !sim->controlWrites().empty(); }));
  EXPECT_NE(sim->controlWrites().back().value & kDrxBitStartOneShot, 0u);
  ASSERT_TRUE(RunUntil([] { return DRX_HvState == 3; }));
  Pass();
  EXPECT_EQ(ShownImagePixel(kDrxHighVoltageImage), plat::imagePixel(kDrxImageHvOn, 30, 11));
  EXPECT_NE(plat::getText(kDrxLiveVc), "-") << "live readings while the high voltage is on";
  // ... and the stop one-shot while it runs.
  sim->clearObservations();
  Click(kDrxHighVoltageImage);
  ASSERT_TRUE(sim->waitFor([&] { return !sim->controlWrites().empty(); }));
  EXPECT_NE(sim->controlWrites().back().value & kDrxBitStopOneShot, 0u);
  ASSERT_TRUE(RunUntil([] { return DRX_HvState != 3; }));
  Pass();
  EXPECT_EQ(plat::getText(kDrxLiveVc), "-");

  // RUN, then STOP during the ramp.
  Click(kDrxRunButton);
  ASSERT_TRUE(RunUntil([] { return DRX_SweepState == 4 && DRX_PointIndex > 20; }));
  Click(kDrxRunButton);
  ASSERT_TRUE(RunUntil([] { return DRX_SweepState == 0; }));
  Pass();
  EXPECT_EQ(plat::getText(kDrxEndReasonText), "MANUAL REQUEST");
  EXPECT_EQ(plat::getText(kDrxRunButton), "RUN");
  EXPECT_EQ(DRX_SweepPoints.Count[1], 0);
}

TEST_F(DrxWindowE2e, AResizeIsLaidOutOnceItsSecondHasPassed) {
  plat::resizeWindow(kMainWindow, 1000, 600);
  GeometryChanged = 1; // what the main loop sets on the user's resize
  LayoutTime = plat::secondsNow() + 1000; // not yet due
  Pass();
  EXPECT_EQ(GeometryChanged, 1);
  LayoutTime = 0;
  ASSERT_TRUE(RunUntil([] { return GeometryChanged == 0; }, 3000));
  EXPECT_EQ(plat::controlWidth(kDrxScopeControl), 1000 - 2 - 288 - 2 - 2 - 2);
}

// RUN from the panel with a choice other than the first in every control
// the run start and the register block read: the run's first block carries
// each of them where the instrument expects it.
TEST_F(DrxWindowE2e, RunFromThePanelSendsEveryChoiceInItsFirstBlock) {
  velk_sim::DrxRampModel slow;
  slow.rampFrames = 3000;
  slow.timeoutFrames = -1;
  sim->setRamp(slow);
  ConnectByClick();
  Pick(kDrxRateList, "20Hz");
  Click(kDrxCollectorPolarityButton); // "Neg (-)"
  Pick(kDrxMaxVoltageList, "30V");
  Pick(kDrxMaxCurrentList, "5mA");
  Pick(kDrxResistanceList, "270 R"); // collector current range 2
  Pick(kDrxCollectorModeList, "Pulsed - 80us");
  Pick(kDrxStepOutputModeList, "Pulsed - 80us");
  Click(kDrxStepPolarityButton); // "Neg (-)"
  Pick(kDrxStepsList, "4");
  Pick(kDrxAmplitudeList, "20uA");
  Type(kDrxOffsetEdit, "5");
  Pick(kDrxOffsetUnitList, "uA");
  ASSERT_EQ(plat::getText(kDrxCollectorPolarityButton), "Neg (-)");
  ASSERT_EQ(plat::getText(kDrxStepPolarityButton), "Neg (-)");

  sim->clearObservations();
  Click(kDrxRunButton);
  ASSERT_TRUE(RunUntil([&] { return sim->blockCount() >= 1; }));
  const velk_sim::DrxRegisters b = sim->blocks().front();
  const velk_sim::DrxPairs& cal = sim->calibration().pairs;

  // Register 1: run and start, step output and collector pulsed, high
  // voltage; no clamp (the offset is not 0).
  EXPECT_EQ(b[1], kDrxBitRun | kDrxBitStartOneShot | kDrxBitStepPulsed | kDrxBitCollectorPulsed |
                      kDrxBitHighVoltage);
  // 20 Hz: the sample period in ticks, the run rate and ten times it.
  EXPECT_EQ(b[2], 1172);
  EXPECT_EQ(b[3], 20);
  EXPECT_EQ(b[5], 200);
  // The 80 us pulse timing, step output pulsed, collector pulsed (22).
  const std::pair<int, int64_t> timing[] = {{4, 104},  {6, 100},  {7, 102},  {8, 92},  {9, 103},
                                            {10, 103}, {11, 104}, {18, 103}, {19, 100}, {20, 100},
                                            {21, 102}, {22, 104}, {27, 104}, {28, 96},  {29, 103}};
  for (const auto& [reg, value] : timing) {
    EXPECT_EQ(b[static_cast<std::size_t>(reg)], value) << "register " << reg;
  }
  // The limits as the instrument reads them: +-30 V, +-5 mA in range 2.
  const auto limitVolts = [&](int reg) { return velk_sim::DrxDecodeLimitCode(b[reg]) * cal.vc.gain + cal.vc.offset; };
  const auto limitAmps = [&](int reg) {
    return velk_sim::DrxDecodeLimitCode(b[reg]) * cal.ic[2].gain + cal.ic[2].offset;
  };
  EXPECT_NEAR(limitVolts(12), -30.0, 1e-5);
  EXPECT_NEAR(limitVolts(13), 30.0, 1e-5);
  EXPECT_NEAR(limitAmps(14), -5e-3, 1e-7);
  EXPECT_NEAR(limitAmps(15), 5e-3, 1e-7);
  // Step 0 at the 5 uA offset, on both DACs, in the 200 uA range (the run
  // reaches 5 - 4 x 20 = -75 uA).
  EXPECT_EQ(b[24], 1);
  EXPECT_NEAR(velk_sim::DrxDacQuantity(cal.ibOffsetDac[1], static_cast<double>(b[16])), 5e-6, 1e-7);
  EXPECT_NEAR(velk_sim::DrxDacQuantity(cal.ibActiveDac[1], static_cast<double>(b[17])), 5e-6, 1e-7);
  EXPECT_EQ(b[23], 2);
  EXPECT_EQ(b[25], 1);
  EXPECT_EQ(b[26], 1);
  EXPECT_EQ(b[30], 0);
  EXPECT_EQ(b[31], 0);
  EXPECT_EQ(DRX_LastStep, 4);
  EXPECT_NEAR(DRX_StepTable[4][2], 5e-6 - 4 * 20e-6, 1e-15);
}

// A field-effect transistor's run in Voltage step mode: each step's block
// drives both DACs through the Vb pairs (halves away from zero), the curves
// are recorded against the set gate voltage, and the legend reads in mV.
TEST_F(DrxWindowE2e, AVoltageModeRunDrivesTheGateThroughTheVbPairs) {
  ConnectByClick();
  Pick(kDrxMeasurementList, "FET (N-ch) - Vds/Id");
  ASSERT_EQ(DRX_StepMode, "Voltage");
  ASSERT_EQ(plat::getText(kDrxStepModeButton), "Voltage");
  Pick(kDrxAmplitudeList, "200mV");
  Pick(kDrxStepsList, "3");
  ASSERT_EQ(plat::itemText(kDrxOffsetUnitList, plat::getState(kDrxOffsetUnitList)), "V");
  Type(kDrxOffsetEdit, "0.25");

  sim->clearObservations();
  Click(kDrxRunButton);
  ASSERT_NE(DRX_SweepState, 0);
  ASSERT_TRUE(RunUntil([] { return DRX_SweepState == 0; }, 60000));
  EXPECT_EQ(sim->state().rampsStarted, 4);
  const std::vector<velk_sim::DrxRegisters> blocks = sim->blocks();
  ASSERT_EQ(blocks.size(), 4u);
  const velk_sim::DrxPairs& cal = sim->calibration().pairs;
  ASSERT_EQ(cal.vbOffsetDac.gain, 260.0); // the Vb pairs are whole numbers:
  ASSERT_EQ(cal.vbActiveDac.gain, 258.0); // the expected codes below are exact
  const int64_t active[4] = {3295, 3346, 3398, 3449}; // (0.25 + 0.2 k) x 258 + 3230; 3294.5 rounds up
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    const velk_sim::DrxRegisters& b = blocks[static_cast<std::size_t>(k)];
    EXPECT_EQ(b[26], 0) << "Voltage step mode";
    EXPECT_EQ(b[24], 3);
    EXPECT_EQ(b[kDrxRegOffsetDac], 3265); // 0.25 x 260 + 3200
    EXPECT_EQ(b[kDrxRegActiveDac], active[k]);
    EXPECT_EQ(b[1] & (kDrxBitClampForceOn | kDrxBitClampForceOff | kDrxBitClampOnIdle), 0);
    const int64_t n = DRX_SweepPoints.Count[k];
    ASSERT_GT(n, 50);
    const DRX_SweepPoint& last = DRX_SweepPoints.Points[k][static_cast<std::size_t>(n)];
    EXPECT_NEAR(last.Value[kDrxQSetVb], 0.25 + 0.2 * k, 1e-12);
    EXPECT_EQ(last.Value[kDrxQSetIb], 0.0);
    EXPECT_NEAR(last.Value[kDrxQVb], 0.25 + 0.2 * k, 0.01) << "the gate reads its set voltage";
  }

  const int64_t ended = plat::msNow();
  ASSERT_TRUE(RunUntil([&] { return LastRedrawTime > ended; }));
  const char* const labels[4] = {"250 mV", "450 mV", "650 mV", "850 mV"};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(PlotTraceLabel[k], labels[k]) << k;
  }
  EXPECT_EQ(PlotTraceLabel[4], "");
}

// The download tells a differing DRX_cal.txt in a box; left up for long
// (5 s, the technician away), the box is shown once and the link stays up:
// the communication thread reads the frames all the while, so its watchdog
// never ends the link for it.
TEST_F(DrxWindowE2e, ADifferingFilesBoxComesOnceAndTheLinkStaysUp) {
  sim->setSpeed(20);
  const std::string model = activeinstrument;
  activeinstrument = "DRX725";
  // The local file differs from the instrument's in one value.
  velk_sim::DrxCalLineTexts lines = velk_sim::DrxSimCalibration().lines;
  lines[3] += "1";
  const std::vector<uint8_t> local = velk_sim::DrxCalFileBytes(lines);
  ASSERT_TRUE(WriteFileAtomic(kDrxCalFileName, std::string(local.begin(), local.end())));
  std::vector<std::string> boxes;
  int linkAtBoxEnd = -1;
  plat::setDialogHook([&](const plat::DialogRequest& r) {
    boxes.push_back(r.title + " " + r.text);
    std::this_thread::sleep_for(std::chrono::seconds(5));
    linkAtBoxEnd = LinkRunning.load();
    return plat::DialogAnswer{};
  });
  ASSERT_TRUE(plat::testing::triggerMenuItem(1569));
  Pass();
  ASSERT_EQ(LinkRunning.load(), 1);
  // The download finds the difference, keeps the file as .bak, says so,
  // then downloads again and ends finding file and instrument equal.
  ASSERT_TRUE(RunUntil([] { return DRX_CalDownloadState == 14; }, 60000));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].rfind("Info #0075 DRX725's calibration differs from DRX_cal.txt", 0), 0u) << boxes[0];
  EXPECT_EQ(linkAtBoxEnd, 1) << "the watchdog was fed while the box was up";
  EXPECT_EQ(LinkRunning.load(), 1);
  EXPECT_EQ(sim->state().afterConnects, 1) << "one connect";
  const std::vector<uint8_t> own = velk_sim::DrxCalFileBytes(velk_sim::DrxSimCalibration().lines);
  EXPECT_EQ(velk_test::readFile(kDrxCalFileName), std::string(own.begin(), own.end()));
  activeinstrument = model;
}

} // namespace
