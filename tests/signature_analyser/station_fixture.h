// Shared set-up of the station's window, handler and sequencer tests: the
// engine's fixture (orm_fixture.h) plus the window's globals as at program
// start, the run-time files of data/ in the test's folder, the sounds loaded
// and played into a list, small plans, and the window built for real
// (offscreen) when a test asks for it.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "app/resources/graphics.h"
#include "app/settings/settings.h"
#include "platform/gui_testing.h"
#include "signature_analyser/orm_fixture.h"
#include "signature_analyser/station/window.h"
#include "support/files.h"
#include "support/test_dir.h"

namespace orm_test {

// The window's and handler's globals as the program holds them at start.
inline void ResetStationWindow() {
  ORM_RunState = 1;
  ORM_LastRunState = -1;
  ORM_AutoFreeze = ORM_AutoFreezeStep = ORM_AutoTestStep = ORM_AutoCaptureStep = 0;
  ORM_ButtonAPressed = ORM_ButtonBPressed = 0;
  ORM_CaptureFlashCount = 0;
  ORM_ButtonAImage = 2223;
  ORM_ButtonBImage = 2225;
  ORM_AwaitFreshSignature = 0;
  ORM_FrozenGolden = ORM_FrozenDut = {};
  UsbRailVolts = UsbRailShown = 0;
  ORM_LastMode.clear();
  ORM_LastView.clear();
  std::fill(std::begin(ORM_ViewShown), std::end(ORM_ViewShown), 0);
  ORM_ViewShown[0] = 1;
  ORM_LastShownRecord = -100;
  ORM_ResistanceCycleDirection = "Down";
  for (auto& size : ORM_MiniScopeSize) size[0] = size[1] = 1;
  ORM_BoardPanelSize[0] = ORM_BoardPanelSize[1] = 1;
  ORM_PcbZoomOut = 0;
  RedrawPending = 0;
  LeftClickPending = RightClickPending = 0;
  GeometryChanged = 0;
  LayoutTime = 0;
  EventCode = 0;
  LinkIndicatorState = 1;
}

class StationTest : public OrmTest {
protected:
  void SetUp() override {
    OrmTest::SetUp();
    plat::testing::closeAllWindows();
    ResetStationWindow();
    std::filesystem::copy(velk_test::sourceDir() / "data", velk_test::testDir(),
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::skip_existing);
    velk_test::writeFile("settings.txt", "ORM_SignatureCaptureDelay=2 cycles\r\n");
    Settings_SetDefaults(); // no setting left over from an earlier test
    Settings_ResetFirstLoadForTest();
    Settings_Load();
    StartSoundSystem();
    LoadSounds();
    plat::testing::setSoundSink([this](int n) {
      std::lock_guard<std::mutex> lk(soundsMutex_);
      sounds_.push_back(n);
    });
    ORM_InitSettleMs = 0;
  }
  void TearDown() override {
    plat::testing::setSoundSink({});
    OrmTest::TearDown();
    plat::testing::closeAllWindows();
    ResetStationWindow();
  }

  // Window 1 opened as the core opens it, then the station's set-up for a
  // model (its communication thread is ended by the tear-down).
  void BuildWindow(const std::string& model = "ORM310") {
    activeinstrument = model;
    ASSERT_EQ(plat::openWindow(kMainWindow, 0, 0, 500, 500, "VELK test", plat::WinNormal), kMainWindow);
    ORM_InitWindow();
    plat::testing::settle();
  }

  std::vector<int> sounds() {
    std::lock_guard<std::mutex> lk(soundsMutex_);
    return sounds_;
  }
  void clearSounds() {
    std::lock_guard<std::mutex> lk(soundsMutex_);
    sounds_.clear();
  }

  // A plan of records with these (Component, Pin, Status, Signature).
  struct Rec {
    std::string component, pin, status, signature;
    std::string user = "";
  };
  static void MakePlan(const std::vector<Rec>& records, const std::string& name = "testplans\\t.qtp") {
    ORM_TestPlan = ORM_PlanTable(1 + static_cast<int>(records.size()), kOrmPlanStartFields);
    ORM_TestPlan.setField(1, kOrmFieldRecord, "1");
    for (std::size_t i = 0; i < records.size(); ++i) {
      const int r = static_cast<int>(i) + 2;
      const Rec& rec = records[i];
      ORM_TestPlan.setIntegerField(r, kOrmFieldRecord, r);
      ORM_TestPlan.setField(r, kOrmFieldGenVoltage, "1000");
      ORM_TestPlan.setField(r, kOrmFieldGenResistance, "1000");
      ORM_TestPlan.setField(r, kOrmFieldGenFrequency, "50");
      ORM_TestPlan.setField(r, kOrmFieldDescription, rec.component + ", Pin " + rec.pin);
      ORM_TestPlan.setField(r, kOrmFieldStatus, rec.status);
      ORM_TestPlan.setField(r, kOrmFieldComponent, rec.component);
      ORM_TestPlan.setField(r, kOrmFieldPin, rec.pin);
      ORM_TestPlan.setField(r, kOrmFieldUserText, rec.user);
      ORM_TestPlan.setField(r, kOrmFieldSignature, rec.signature);
    }
    ORM_TestPlanFileName = name;
  }

private:
  std::mutex soundsMutex_;
  std::vector<int> sounds_;
};

} // namespace orm_test
