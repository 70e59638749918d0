// The calibration window built offscreen: its controls, the values in use,
// the opening without a link, and the control handlers (no link: every send
// still fills register 7, which shows what would have gone out).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "link/link.h"
#include "picoammeter/calibration/calibration.h"
#include "picoammeter/meter/jot.h"
#include "platform/platform.h"

namespace {

// Must match the handle that JOT_BuildCalibrationWindow uses, because TearDown closes the window
// through it.
constexpr int kWindow = 1816;

// Collects the tick images: six with fixed numbers, plus one per polarity in each of the eight
// range rows at offsets 7 and 16, 22 in total.
std::vector<int> allTicks() {
  std::vector<int> t = {350, 351, 352, 353, 379, 380};
  for (int r = 1; r <= 8; ++r) {
    t.push_back(JOT_CalRowBase(r) + 7);
    t.push_back(JOT_CalRowBase(r) + 16);
  }
  return t;
}

class CalWindow : public testing::Test {
protected:
  // The link flag, dialog hook and calibration records are globals, so each test sets them afresh
  // before it builds the window.
  void SetUp() override {
    plat::initGui();
    LinkRunning = 0;
    // Answers every dialog at once with a default answer and keeps title and text joined by a
    // space, so tests can compare whole messages.
    plat::setDialogHook([this](const plat::DialogRequest& r) {
      messages.push_back(r.title + " " + r.text);
      return plat::DialogAnswer{};
    });
    for (auto& rc : JOT_RangeCal) {
      rc = {};
    }
  }
  void TearDown() override {
    plat::closeWindow(kWindow);
    // The hook captures this fixture, so it has to go before the fixture is destroyed.
    plat::setDialogHook({});
  }
  // Builds the window as the opening does, without entering its loop.
  void open(int calDacPos = 60000, int calDacNeg = 5000) {
    ASSERT_TRUE(JOT_BuildCalibrationWindow());
    JOT_CalDacPos = calDacPos;
    JOT_CalDacNeg = calDacNeg;
    JOT_FillCalValuesInUse();
  }
  // Runs a control's handler; true when it sent the registers.
  bool press(int control) {
    RegisterImage[7] = -12345;
    JOT_CalControlEvent(control);
    return RegisterImage[7] != -12345;
  }
  std::vector<std::string> messages;
};

TEST_F(CalWindow, ControlsCensus) {
  open();
  EXPECT_EQ(plat::windowTitle(kWindow), "Calibrate JOT ADC/DAC");
  EXPECT_EQ(plat::windowWidth(kWindow), 1270);
  for (int n : allTicks()) {
    EXPECT_EQ(plat::controlType(n), plat::CtlImage) << n;
    EXPECT_TRUE(plat::isHidden(n)) << n;
  }
  EXPECT_TRUE(plat::isHidden(JOT_CalProgressBar));
  EXPECT_EQ(plat::controlType(JOT_CalProgressBar), plat::CtlProgress);
  EXPECT_TRUE(plat::isHidden(JOT_CalCheckText)); // STORE's read-back, in the bar's place
  EXPECT_EQ(plat::controlType(JOT_CalCheckText), plat::CtlText);
  for (int n : {295, 296, 297, 298, 554, 559, 2152, 2153, 2154, 2155, 2156, 2157, 324, 325}) {
    EXPECT_EQ(plat::controlType(n), plat::CtlButton) << n;
  }
  for (int n : {2148, 2149, 2150, 2158, 2159, 2160, 2161, 2116, 2131, 2132, 2147}) {
    EXPECT_EQ(plat::controlType(n), plat::CtlEdit) << n;
  }
  // Row controls are addressed as row base plus offset. Offsets 5 and 14 are gaps in the
  // numbering, so nothing may be created there.
  for (int r = 1; r <= 8; ++r) {
    const int m = JOT_CalRowBase(r);
    EXPECT_FALSE(plat::isControl(m + 5));
    EXPECT_FALSE(plat::isControl(m + 14));
    EXPECT_EQ(plat::getText(m + 9), "--");
  }
  EXPECT_EQ(plat::getText(554), "++Course Adj.");
  EXPECT_EQ(plat::getText(1964), "2mA");
  EXPECT_EQ(plat::getText(1964 + 8), "Set +20V");
  EXPECT_EQ(plat::getText(1964 + 10), "-20");
  EXPECT_EQ(plat::getText(1964 + 15), "Cal. -2mA");
  EXPECT_EQ(plat::getText(2097 + 17), "Set -0.2V");
  EXPECT_EQ(plat::getText(2097 + 11), "1000");
  EXPECT_EQ(plat::getText(2097 + 6), "Cal. +200pA");
  EXPECT_EQ(plat::getText(325), "STORE Cal. coefficients");
  // The sixteenth field of this line starts at 82 + 72 * 15 = 1162, inside the window width of
  // 1270.
  EXPECT_EQ(plat::controlX(2116 + 15), 82 + 72 * 15);
}

TEST_F(CalWindow, ValuesInUseShowTheLoadedCalibration) {
  // The order is positive and negative ADC counts, then positive and negative current in amperes.
  // Currents show from 2116 and counts from 2132, two fields per range, so range 8's currents are
  // in 2130 and 2131.
  JOT_RangeCal[1] = {123, -5, 0.002, -0.002};
  JOT_RangeCal[8] = {1, 2, 4e-23, -2.5e-10};
  open();
  EXPECT_EQ(plat::getText(2116), "2");
  EXPECT_EQ(plat::getText(2117), "-2");
  EXPECT_EQ(plat::getText(2131), "-250");
  // 4e-23 A is 4e-11 in range 8's picoampere unit, which is below the ten decimals shown.
  EXPECT_EQ(plat::getText(2130), "0");
  EXPECT_EQ(plat::getText(2132), "123");
  EXPECT_EQ(plat::getText(2133), "-5");
  EXPECT_EQ(plat::getText(2134), "0");
}

TEST_F(CalWindow, OpeningWithoutALinkSaysSoAndCloses) {
  // Plants stale state from an earlier session. The opening has to reset all of it even though it
  // then gives up for want of a link.
  JOT_CalState = 14;
  JOT_LedState = "Off";
  JOT_LastRangeIndex = 3;
  JOT_CalStable = 1;
  JOT_CalibrationWindow();
  EXPECT_EQ(messages,
            std::vector<std::string>{
                "Info #xxxx No USB detected - Please connect to device and retry"});
  EXPECT_FALSE(plat::isWindow(kWindow));
  EXPECT_EQ(JOT_CalState, 0);
  EXPECT_EQ(JOT_LedState, "On");
  EXPECT_EQ(JOT_LastRangeIndex, -1);
  EXPECT_EQ(JOT_CalStable, 0);
  EXPECT_EQ(JOT_CalDacPos, JOT_DacPos40);
}

TEST_F(CalWindow, SourceButtonsAndAdjustClamps) {
  open();
  JOT_DacOverride = 0;
  EXPECT_TRUE(press(295));
  EXPECT_EQ(RegisterImage[7], 60000);
  EXPECT_FALSE(plat::isHidden(350));
  // Close enough to the top that one coarse step would pass 65535, so the result must stop at the
  // limit.
  JOT_DacRaw = 65400;
  EXPECT_TRUE(press(554));
  EXPECT_EQ(JOT_DacRaw, 65535);
  EXPECT_FALSE(press(554)) << "no change, no send";
  // Capturing copies the trimmed source code into the working +40 V code and sends nothing.
  EXPECT_FALSE(press(296));
  EXPECT_EQ(JOT_CalDacPos, 65535);
  JOT_DacRaw = 100;
  EXPECT_TRUE(press(559));
  EXPECT_EQ(JOT_DacRaw, 0);
  // -40 V: trim, capture, and the source goes to the new pair's midpoint.
  EXPECT_TRUE(press(297));
  EXPECT_EQ(JOT_DacRaw, 5000);
  // One fine step down, from 5000 to 4999, which the capture below then stores.
  press(557);
  EXPECT_TRUE(press(298));
  EXPECT_EQ(JOT_CalDacNeg, 4999);
  // At 0 V only the midpoint remains: (65535 + 4999) / 2 = 35267.
  EXPECT_EQ(JOT_DacRaw, JOT_DacCodeFor(65535, 4999, 0.0f));
  EXPECT_EQ(RegisterImage[7], JOT_DacRaw);
  JOT_DacOverride = 0;
}

TEST_F(CalWindow, SetButtonWithoutOverrideLeavesTheSourceAlone) {
  open();
  JOT_DacOverride = 0;
  // No real code equals -1, so the readout cannot take the new code for one already shown.
  JOT_ShownDacRaw = -1;
  EXPECT_TRUE(press(1964 + 8));
  EXPECT_EQ(JOT_DacRaw, 46250);
  // With the override off, the register carries the main panel's source code, while 46250 is only
  // held in JOT_DacRaw.
  EXPECT_EQ(RegisterImage[7], JOT_SourceDacCode());
  JOT_CalDacReadouts();
  EXPECT_EQ(plat::getText(2148), "46250");
}

// The Set buttons and the register block compute the source code by one
// rule: every button, over many pairs of working codes, gives what the main
// panel would send for the same pair, polarity and volts.
TEST_F(CalWindow, SetButtonsAgreeWithTheRegisterBlockForManyPairs) {
  open();
  // The comparison borrows the main panel's global source settings, so they are saved here and put
  // back at the end.
  const int savedPos = JOT_DacPos40, savedNeg = JOT_DacNeg40;
  const std::string savedPolarity = JOT_SourcePolarity, savedOutput = JOT_SourceOutput;
  const float savedVolts = JOT_SourceVolts;
  const int savedOverride = JOT_DacOverride;
  JOT_DacOverride = 0;
  JOT_SourceOutput = "On";
  // A fixed seed gives the same pairs on every run. The unsigned arithmetic wraps by definition,
  // and a pair may well have its positive code below the negative one.
  uint32_t seed = 12345;
  const auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 8) % 65536);
  };
  for (int i = 0; i < 1500; ++i) {
    // The first pair is the one whose +20 V code differs between float and double sums, 16504
    // against 16503; random pairs might miss it.
    const int pos = i == 0 ? 19000 : next();
    const int neg = i == 0 ? 9014 : next();
    JOT_DacPos40 = pos;
    JOT_DacNeg40 = neg;
    for (int r = 1; r <= 8; ++r) {
      for (bool positive : {true, false}) {
        // The button works from the calibration pair and JOT_SourceDacCode from the main panel's
        // pair, so both must hold the same codes for the comparison to mean anything.
        JOT_CalDacPos = pos;
        JOT_CalDacNeg = neg;
        press(JOT_CalRowBase(r) + (positive ? 8 : 17));
        JOT_SourcePolarity = positive ? "Positive" : "Negative";
        JOT_SourceVolts = static_cast<float>(JOT_CalSetupTable[r].volts);
        const int expected = std::clamp(JOT_SourceDacCode(), 0, 65535); // the adjust step's limits
        ASSERT_EQ(JOT_DacRaw, expected) << pos << "/" << neg << " range " << r << (positive ? " +" : " -");
      }
    }
  }
  JOT_DacPos40 = savedPos;
  JOT_DacNeg40 = savedNeg;
  JOT_SourcePolarity = savedPolarity;
  JOT_SourceOutput = savedOutput;
  JOT_SourceVolts = savedVolts;
  JOT_DacOverride = savedOverride;
}

TEST_F(CalWindow, ModeButtonSelectsTheRangeAndResetsStability) {
  open();
  // Starts from another range and a stable reading, so the checks below can only pass if the
  // button changes both.
  JOT_Range = 1;
  JOT_CalStable = 1;
  EXPECT_TRUE(press(2040)); // range 5
  EXPECT_EQ(JOT_Range, 5);
  EXPECT_EQ(JOT_SampleRate, 2);
  EXPECT_EQ(JOT_Averager, 10);
  EXPECT_EQ(JOT_CalStable, 0);
  EXPECT_EQ(plat::getText(2161), "200nA (RL2/PGA1), 2Hz, avrgr=10x");
  EXPECT_EQ(RegisterImage[2], 50000);
  EXPECT_EQ(RegisterImage[5], 18);
  EXPECT_EQ(RegisterImage[3], 2);
  EXPECT_EQ(RegisterImage[4], 1);
}

TEST_F(CalWindow, CurrentAndCapture) {
  open();
  const int m = JOT_CalRowBase(8);
  // Range 8 opens with 0.2 V and 1000 in its positive half, which gives 200 pA. The negative half
  // repeats the layout nine offsets higher.
  press(m + 3); // I=V/R with the opening values
  EXPECT_EQ(plat::getText(m + 4), "200.00000");
  plat::setText(m + 11, "0");
  press(m + 12);
  EXPECT_EQ(plat::getText(m + 13), "") << "R = 0 writes no number";
  // Puts an unusable current into the field that the capture button reads together with the ADC
  // mean.
  plat::setText(m + 13, "inf");
  struct Case {
    double mean;
    int stable;
    int32_t adc;
  } cases[] = {{2.5, 1, 2}, {3.5, 0, 4}, {-2.5, 1, -2}};
  for (const auto& c : cases) {
    JOT_AdcMean = c.mean;
    JOT_CalStable = c.stable;
    press(m + 15);
    EXPECT_EQ(JOT_RangeCal[8].AdcNeg, c.adc);
    EXPECT_EQ(plat::getText(m + 18), std::to_string(c.adc));
    EXPECT_EQ(plat::isHidden(m + 16), c.stable == 0) << c.mean;
  }
  EXPECT_EQ(JOT_RangeCal[8].CurNeg, 0.0) << "\"inf\" is not a number";
  plat::setText(m + 4, "-150");
  press(m + 6);
  // The field is in picoamperes and the record in amperes. The typed sign is kept, even in the
  // positive half of the row.
  EXPECT_DOUBLE_EQ(JOT_RangeCal[8].CurPos, -150e-12);
}

TEST_F(CalWindow, CopyButtonsReinstateTheValuesInUse) {
  for (int r = 1; r <= 8; ++r) {
    JOT_RangeCal[r] = {-8000000 + r, 8000000 - r, 1.5e-3 / (r * r), -1.5e-3 / (r * r)};
  }
  const auto loaded = std::vector<JOT_RangeCalRecord>(JOT_RangeCal + 1, JOT_RangeCal + 9);
  open();
  // Wiping the records after the window was filled proves that the copy buttons read the values
  // back from the edit fields.
  for (auto& rc : JOT_RangeCal) {
    rc = {};
  }
  press(2156);
  press(2157);
  for (int r = 1; r <= 8; ++r) {
    EXPECT_EQ(JOT_RangeCal[r].AdcPos, loaded[r - 1].AdcPos);
    EXPECT_EQ(JOT_RangeCal[r].AdcNeg, loaded[r - 1].AdcNeg);
    // The values pass through text with ten decimals. In range 1 the last decimal of a milliampere
    // is 1e-13 A, so rounding costs up to 5e-14 A, within the tolerance of 1.5e-13 A.
    EXPECT_NEAR(JOT_RangeCal[r].CurPos, loaded[r - 1].CurPos, 1e-10 * loaded[0].CurPos);
    EXPECT_FALSE(plat::isHidden(JOT_CalRowBase(r) + 7));
    EXPECT_FALSE(plat::isHidden(JOT_CalRowBase(r) + 16));
  }
  press(2152);
  for (int n : allTicks()) {
    // Row ticks have numbers above 1000. The six fixed ticks are left out because the clear button
    // is only checked for the rows.
    if (n > 1000) {
      EXPECT_TRUE(plat::isHidden(n)) << n;
    }
  }
  // 2004 is the positive resistance of range 3, its base 2002 plus 2. The button copies it to that
  // range's negative half at offset 11 and to both halves of ranges 4 and 5.
  plat::setText(2004, "4700");
  press(2154);
  for (int n : {2013, 2023, 2032, 2042, 2051}) {
    EXPECT_EQ(plat::getText(n), "4700") << n;
  }
}

TEST_F(CalWindow, FrameReadoutsShowTheStabilityClass) {
  open();
  JOT_AdcRaw = -123;
  JOT_AdcMean = 8380001;
  // Its magnitude is within 0.05 percent, so the mean of 8380001 alone makes this reading
  // unstable. The readout drops the sign.
  JOT_StabilityPct = -0.01234;
  JOT_CalFrameReadouts();
  EXPECT_EQ(JOT_CalStable, 0);
  EXPECT_EQ(plat::getColor(2160, plat::ColorBack), 0x00FFFF);
  EXPECT_EQ(plat::getText(2160), "0.0123%");
  EXPECT_EQ(plat::getText(2158), "-123");
  EXPECT_EQ(plat::getText(2159), "8380001");
  JOT_AdcMean = 2.5;
  JOT_CalFrameReadouts();
  EXPECT_EQ(JOT_CalStable, 1);
  EXPECT_EQ(plat::getColor(2160, plat::ColorBack), 0x00FF00);
  EXPECT_EQ(plat::getText(2159), "2");
}

TEST_F(CalWindow, EraseAndStoreWithTheLinkDownConfirmNothing) {
  open();
  // Replaces the handlers' waits with nothing, so the test does not sit through them. The hook is
  // global and is cleared after the two presses.
  JOT_CalWaitHook = [](int) {};
  press(324);
  press(325);
  JOT_CalWaitHook = {};
  EXPECT_TRUE(plat::isHidden(379));
  EXPECT_TRUE(plat::isHidden(380));
  EXPECT_TRUE(plat::isHidden(JOT_CalProgressBar));
  // One message for each button; neither may show its tick or leave the progress bar visible.
  EXPECT_EQ(messages.size(), 2u);
  EXPECT_EQ(JOT_EraseStrobe + JOT_StoreStrobe, 0);
}

} // namespace
