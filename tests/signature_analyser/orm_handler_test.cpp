// The per-pass handler's bands on the real window (offscreen): the front-panel
// buttons, the record band, the apply and send bands with the link down and
// up, the frame band's USB rail, and the re-layout held to one a second.
#include <gtest/gtest.h>

#include "platform/clock.h"
#include "signature_analyser/station_fixture.h"

namespace {

using orm_test::StationTest;
namespace orm = velk_sim::ormsim;

class OrmHandler : public StationTest {
protected:
  void SetUp() override {
    StationTest::SetUp();
    BuildWindow("ORM310");
    stopCommThread(); // the bands alone: frames are published by the test
    ORM_HandleEvent();
  }
  // A frame published as the communication thread publishes it.
  static void Frame(uint16_t buttons, uint16_t rail = 3102) {
    ORM_Frame f;
    f.Header[1] = rail;
    f.Header[2] = buttons;
    ORM_PublishFrame(f, true);
  }
};

TEST_F(OrmHandler, AHeldButtonRunsItsFunctionOnce) {
  // A = Cycle Frequency (1380), B = Cycle Voltage (1372): two presses of A
  // and one of B.
  ORM_ReqGenFrequency = 50;
  ORM_ReqGenVoltage = 1000;
  ORM_HandleEvent();
  for (uint16_t status : {0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 3}) {
    Frame(status);
    ORM_HandleEvent();
  }
  ORM_HandleEvent(); // a press seen by a pass's frame band runs in the next pass
  EXPECT_EQ(ORM_ReqGenFrequency, 200);
  EXPECT_EQ(ORM_ReqGenVoltage, 2000);
  // Entries 0, 14 and 15 do nothing; 13 is "-1 test".
  MakePlan({{"U1", "1", "Untested", "Yes"}, {"U1", "2", "Untested", "Yes"}, {"U1", "3", "Untested", "Yes"}});
  const int entries[] = {0, 14, 15, 13};
  for (int entry : entries) {
    plat::setState(kOrmListButtonA, entry);
    ORM_CurrentRecord = 3;
    Frame(0);
    ORM_HandleEvent();
    Frame(1);
    ORM_HandleEvent();
    ORM_HandleEvent();
    EXPECT_EQ(ORM_CurrentRecord, entry == 13 ? 2 : 3) << entry;
  }
  // The press is seen by the image number, whether or not the picture loaded.
  EXPECT_EQ(ORM_ButtonAImage, 2224);
  EXPECT_EQ(ORM_ButtonFunctionControl(1), 1376);
  EXPECT_EQ(ORM_ButtonFunctionControl(11), 1415);
}

TEST_F(OrmHandler, ANewRecordAppliesItsSettingsWhenAsked) {
  MakePlan({{"U1", "1", "Untested", "Yes"}, {"U1", "2", "Untested", "Yes"}, {"U1", "3", "Untested", "Yes"},
            {"U1", "4", "Untested", "Yes"}});
  ORM_TestPlan.setField(2, kOrmFieldGenVoltage, "2000");
  ORM_TestPlan.setField(2, kOrmFieldGenResistance, "100");
  ORM_TestPlan.setField(2, kOrmFieldGenFrequency, "200");
  ORM_TestPlan.setField(3, kOrmFieldGenResistance, ""); // empty: keep V/R/Hz
  ORM_TestPlan.setField(3, kOrmFieldScanSig, "3");
  ORM_TestPlan.setField(3, kOrmFieldScanCom, "4");
  ORM_TestPlan.setField(4, kOrmFieldGenVoltage, "-5000"); // below 0: keep
  ORM_TestPlan.setField(5, kOrmFieldGenFrequency, "0");
  auto applied = [] {
    return std::vector<float>{ORM_GenVoltage, ORM_GenResistance, ORM_GenFrequency,
                              static_cast<float>(ORM_AppliedScanSig), static_cast<float>(ORM_AppliedScanCom)};
  };
  ORM_HandleEvent();
  const std::vector<float> before = applied();

  // 1413 clear: a new record changes nothing but the display.
  plat::setState(kOrmUsePlanSettings, 0);
  ORM_CurrentRecord = 2;
  RedrawPending = 0;
  ORM_HandleEvent();
  EXPECT_EQ(applied(), before);
  EXPECT_EQ(ORM_LastShownRecord, 2);

  plat::setState(kOrmUsePlanSettings, 1);
  const struct {
    int record;
    std::vector<float> settings;
  } cases[] = {
      {3, {2000, 100, 200, 3, 4}},  // empty ohms: channels only
      {4, {2000, 100, 200, 0, 0}},  // negative mV: kept
      {9, {2000, 100, 200, 0, 0}},  // past the end: the last row (Hz 0)
  };
  ORM_LastShownRecord = 0;
  ORM_CurrentRecord = 2;
  ORM_HandleEvent();
  EXPECT_EQ(applied(), (std::vector<float>{2000, 100, 200, 0, 0}));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record);
    ORM_CurrentRecord = c.record;
    ORM_HandleEvent();
    EXPECT_EQ(applied(), c.settings);
  }
  EXPECT_EQ(ORM_CurrentRecord, 5);
  EXPECT_EQ(plat::getState(kOrmListVoltage), 5) << "the lists follow the applied values";
}

TEST_F(OrmHandler, SettingsGoOutOnceTheLinkIsUp) {
  startSim();
  ORM_ReqGenResistance = 1000;
  ORM_HandleEvent();
  EXPECT_EQ(ORM_GenResistance, 1000.0f);
  EXPECT_EQ(SettingsSendPending, 1) << "no link: the request waits";
  openLink();
  ORM_HandleEvent();
  EXPECT_EQ(SettingsSendPending, 0);
  EXPECT_EQ(orm::registerValue(8), 1000u);
  const std::size_t sent = orm::packets().size();
  EXPECT_GT(sent, 0u);
  ORM_HandleEvent();
  EXPECT_EQ(orm::packets().size(), sent) << "nothing changed: nothing sent";
}

TEST_F(OrmHandler, TheUsbRailMovesOnlyByMoreThanTenMillivolts) {
  const struct {
    uint16_t counts;
    const char* text;
  } steps[] = {{3102, "USB rail: 5.00V"}, {3105, "USB rail: 5.00V"}, {3110, "USB rail: 5.01V"},
               {3104, "USB rail: 5.01V"}, {3090, "USB rail: 4.98V"}};
  for (const auto& s : steps) {
    Frame(0, s.counts);
    ORM_HandleEvent();
    EXPECT_EQ(plat::getText(kOrmLinkText), s.text) << s.counts;
  }
}

TEST_F(OrmHandler, GeometryChangesWithinASecondAreLaidOutOnce) {
  int second = 10;
  plat::setLocalTimeForTest([&second] {
    plat::LocalTime t;
    t.year = 2026;
    t.second = second;
    return t;
  });
  LayoutTime = 0;
  GeometryChanged = 1;
  ORM_HandleEvent();
  EXPECT_EQ(GeometryChanged, 0);
  const int64_t first = LayoutTime;
  plat::resizeWindow(kMainWindow, 1400, 700);
  GeometryChanged = 1;
  ORM_HandleEvent();
  GeometryChanged = 1;
  ORM_HandleEvent();
  EXPECT_EQ(GeometryChanged, 1) << "waits for the next second";
  EXPECT_EQ(LayoutTime, first);
  second = 11;
  ORM_HandleEvent();
  EXPECT_EQ(GeometryChanged, 0);
  EXPECT_EQ(LayoutTime, first + 1);
  EXPECT_FLOAT_EQ(LayoutZoom, (1400.0f - 148.0f) / 10.0f);
}

} // namespace
