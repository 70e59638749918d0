// Window 1567: the small-current offset and parasitic slope, live edits,
// Default Values, Save into settings.txt, and how the window ends.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/app.h"
#include "app/resources/numbers.h"
#include "curve_tracer/calibration/drx_cal.h"
#include "curve_tracer/drx_fixture.h"
#include "platform/gui_testing.h"

namespace {

std::string ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class OffsetWindowTest : public drx_test::EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    plat::initGui();
    ASSERT_NE(plat::openWindow(1, 0, 0, 800, 600, "main", plat::WinTitleBar | plat::WinSystemMenu), 0);
  }
  void TearDown() override {
    plat::testing::closeAllWindows();
    EngineTest::TearDown();
  }
  // Hands the queued events to the window; true when one of them ends it.
  bool Handle() {
    plat::testing::settle();
    bool end = false;
    for (plat::Event e = plat::waitEvent(0); e.kind != plat::EventNone; e = plat::waitEvent(0)) {
      end = DRX_OffsetWindowEvent(e) || end;
    }
    return end;
  }
  void Type(int field, const std::string& text) {
    plat::setText(field, "");
    ASSERT_TRUE(plat::testing::typeText(field, text));
    EXPECT_FALSE(Handle());
  }
  std::vector<std::string> Fields() {
    const DRX_OffsetControlsType& k = DRX_OffsetControls;
    return {plat::getText(k.Offset), plat::getText(k.Voltage), plat::getText(k.Current), plat::getText(k.Slope)};
  }
  const DRX_OffsetControlsType& K = DRX_OffsetControls;
};

TEST_F(OffsetWindowTest, EditsTakeEffectAtOnce) {
  ASSERT_TRUE(DRX_OpenOffsetWindow());
  EXPECT_EQ(Fields(), (std::vector<std::string>{"0.000", "0.000", "0.000", "0.000"}));

  ASSERT_TRUE(plat::testing::clickControl(K.DefaultValues));
  EXPECT_FALSE(Handle());
  EXPECT_EQ(Fields(), (std::vector<std::string>{"2.00", "100.00", "180.00", "1.800"}));
  if (const char* pictures = std::getenv("VELK_SCREENSHOT_DIR")) {
    plat::testing::settle();
    plat::testing::saveRenderedWindow(kDrxOffsetWindow, std::string(pictures) + "/offset-window.png");
  }
  EXPECT_DOUBLE_EQ(DRX_SmallCurrentOffset, 2e-6);
  EXPECT_DOUBLE_EQ(DRX_SlopeOffsetMeasuredVoltage, 100.0);
  EXPECT_DOUBLE_EQ(DRX_SlopeOffsetMeasuredCurrent, 1.8e-4);

  // The conversion subtracts the offset and the slope times Vc at once:
  // 5e-3 A at 50 V becomes 5e-3 - 2e-6 - 50 x 1.8e-6 A.
  DRX_SampleCounts = {1, 1, 1, 1};
  DRX_CalCoefficients.Vc = {1e-3, 0.0};
  DRX_CalCoefficients.Ic[0] = {1e-6, 0.0};
  DRX_CurrentRecord = drx_test::Rec(0, 0, 5000, 50000);
  DRX_ConvertReadings();
  EXPECT_NEAR(DRX_Readings.Latest.Ic, 4.908e-3, 1e-12);

  // Edits in the slope field change nothing; a voltage of 0 gives slope 0;
  // text that is no number reads as 0, whatever the locale.
  Type(K.Slope, "55");
  EXPECT_DOUBLE_EQ(DRX_SlopeOffsetMeasuredCurrent, 1.8e-4);
  Type(K.Voltage, "0");
  EXPECT_EQ(plat::getText(K.Slope), "0.000");
  EXPECT_EQ(DRX_SlopeOffsetMeasuredVoltage, 0.0);
  Type(K.Voltage, "12,5");
  EXPECT_DOUBLE_EQ(DRX_SlopeOffsetMeasuredVoltage, 12.0);
  Type(K.Offset, "abc");
  EXPECT_EQ(DRX_SmallCurrentOffset, 0.0);
  Type(K.Current, "-3.5e1");
  EXPECT_DOUBLE_EQ(DRX_SlopeOffsetMeasuredCurrent, -3.5e-5);

  // The values open again as they were left.
  DRX_CloseOffsetWindow();
  ASSERT_TRUE(DRX_OpenOffsetWindow());
  EXPECT_EQ(Fields(), (std::vector<std::string>{"0.000", "12.000", "-35.000", "-2.917"}));
}

TEST_F(OffsetWindowTest, SaveReplacesTheThreeKeysWithoutAddingAny) {
  const std::string before =
      "ActiveInstrument=DRX725\r\nDRX_SmallCurrentOffset=0.0\r\nDRX_SlopeOffsetMeasuredVoltage=0.0\r\n"
      "DRX_SlopeOffsetMeasuredCurrent=0.0\r\nDRX_ComPort=3\r\n";
  std::ofstream("settings.txt", std::ios::binary) << before;
  ASSERT_TRUE(DRX_OpenOffsetWindow());
  ASSERT_TRUE(plat::testing::clickControl(K.DefaultValues));
  Handle();
  ASSERT_TRUE(plat::testing::clickControl(K.Save));
  Handle();
  EXPECT_EQ(ReadFile("settings.txt"),
            "ActiveInstrument=DRX725\r\nDRX_SmallCurrentOffset=0.000002\r\nDRX_SlopeOffsetMeasuredVoltage=100\r\n"
            "DRX_SlopeOffsetMeasuredCurrent=0.00018\r\nDRX_ComPort=3\r\n");
}

TEST(OffsetSaveText, AtMostTenDecimalsWithoutTrailingZeros) {
  const std::pair<double, const char*> cases[] = {
      {2e-6, "0.000002"}, {100.0, "100"}, {1.8e-4, "0.00018"}, {0.0, "0"},
      {-2.5e-6, "-0.0000025"}, {1e-11, "0"}, {123.45678901234, "123.4567890123"},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(FormatFixedTrimmed(value, 10), text) << value;
  }
  EXPECT_EQ(DRX_OffsetSlope(0.0, 1e-4), 0.0);
  EXPECT_DOUBLE_EQ(DRX_OffsetSlope(100.0, 1.8e-4), 1.8e-6);
}

TEST_F(OffsetWindowTest, EndsOnAClickOnTheMainWindowOrAClose) {
  ASSERT_TRUE(DRX_OpenOffsetWindow());
  Type(K.Offset, "7");
  ASSERT_TRUE(plat::testing::activate(1));
  EXPECT_TRUE(Handle());
  DRX_CloseOffsetWindow();
  EXPECT_FALSE(plat::isWindow(kDrxOffsetWindow));
  EXPECT_DOUBLE_EQ(DRX_SmallCurrentOffset, 7e-6) << "edits are kept without Save";

  ASSERT_TRUE(DRX_OpenOffsetWindow());
  ASSERT_TRUE(plat::testing::requestClose(kDrxOffsetWindow));
  EXPECT_TRUE(Handle());
  DRX_CloseOffsetWindow();
}

// Another application in front leaves no window of the program active: the
// window ends as for a click on the main window.  A box of the program in
// front keeps it open while the box is up.
TEST_F(OffsetWindowTest, EndsWhenAnotherApplicationTakesTheFocusButNotForABoxOfItsOwn) {
  ASSERT_TRUE(DRX_OpenOffsetWindow());
  ASSERT_TRUE(plat::testing::activate(kDrxOffsetWindow));
  EXPECT_FALSE(Handle());

  // A box shown for the window (from a helper thread here, so that the test
  // can answer it): the box is active, the window stays.
  plat::setDialogHook(nullptr);
  std::thread box([] { plat::messageBox("Error", "Error #0009 'settings.txt' error", plat::MsgOk); });
  for (int i = 0; i < 1000 && plat::testing::openMessageBoxText().empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    plat::testing::settle();
  }
  if (plat::testing::openMessageBoxText().empty()) {
    box.detach();
    FAIL() << "the box never opened";
  }
  EXPECT_TRUE(plat::dialogActive());
  EXPECT_FALSE(Handle()) << "its own box keeps it open";
  EXPECT_TRUE(plat::testing::answerMessageBox(plat::ResultOk));
  box.join();
  EXPECT_FALSE(Handle());

  ASSERT_TRUE(plat::testing::activate(kDrxOffsetWindow));
  EXPECT_FALSE(Handle());
  plat::testing::activateOtherApplication();
  EXPECT_EQ(plat::activeWindow(), -1);
  EXPECT_FALSE(plat::dialogActive());
  EXPECT_TRUE(Handle()) << "another application in front ends it";
  DRX_CloseOffsetWindow();
  EXPECT_FALSE(plat::isWindow(kDrxOffsetWindow));
}

} // namespace
