// The signature-analyser station driven by user events against the
// simulated analyser streaming in real time: a three-record plan on a board
// picture in the test's folder, the real window offscreen, the real main
// loop's passes and the communication thread.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "main/main.h"
#include "platform/gui_testing.h"
#include "signature_analyser/station_fixture.h"

namespace orm_e2e {


namespace orm = velk_sim::ormsim;

const orm::Pin kPinA{orm::Part::Resistor, 1000};
const orm::Pin kPinB{orm::Part::Diode, 0};
const orm::Pin kPinC{orm::Part::Resistor, 330};
const orm::Pin kPinBChanged{orm::Part::Resistor, 4700};

// The board picture and where its three pins lie on it.
constexpr int kBoardW = 400, kBoardH = 300;
constexpr int kPinX[3] = {80, 200, 320};
constexpr int kPinY[3] = {150, 80, 220};

class OrmControlsE2e : public orm_test::StationTest {
protected:
  void SetUp() override {
    StationTest::SetUp();
    plat::setDialogHook([this](const plat::DialogRequest& r) {
      plat::DialogAnswer a;
      if (r.kind == plat::DialogOpenFile || r.kind == plat::DialogSaveFile) {
        a.path = fileAnswer;
      } else if (r.kind == plat::DialogColor) {
        a.rgb = colourAnswer;
      } else {
        boxes.push_back(r.title + " " + r.text);
      }
      return a;
    });
  }
  void TearDown() override {
    ORM_WizardPassHook = nullptr;
    plat::testing::closeAllWindows();
    StationTest::TearDown();
  }
  // In the test's folder: a three-record plan on a board picture, named as
  // the plan to open at start, and the settings of an Advanced station.
  void Start(const std::string& model) {
    ASSERT_NE(plat::createImage(9200, kBoardW, kBoardH, 24, 0x305030), 0);
    ASSERT_TRUE(plat::saveImagePng(9200, "testplans/board.png"));
    plat::freeImage(9200);
    MakePlan({{"U1", "1", "Untested", "No"}, {"U1", "2", "Untested", "No"}, {"U2", "1", "Untested", "No"}},
             "testplans\\bench.qtp");
    ORM_TestPlan.setField(1, kOrmHeaderPicture, "testplans\\board.png");
    for (int r = 2; r <= 4; ++r) {
      ORM_TestPlan.setIntegerField(r, kOrmFieldTestX, kPinX[r - 2]);
      ORM_TestPlan.setIntegerField(r, kOrmFieldTestY, kPinY[r - 2]);
      ORM_TestPlan.setIntegerField(r, kOrmFieldViewX, kBoardW / 2);
      ORM_TestPlan.setIntegerField(r, kOrmFieldViewY, kBoardH / 2);
      ORM_TestPlan.setField(r, kOrmFieldZoom, "1");
    }
    ASSERT_TRUE(ORM_WritePlanTable(ORM_TestPlan, "testplans/bench.qtp"));
    ORM_TestPlan = ORM_PlanTable();
    velk_test::writeFile("settings.txt",
                         "ORM_TestPlanFileName=testplans\\bench.qtp\r\nORM_Mode=Advanced\r\n"
                         "ORM_DisplayView=2miniscopes+PCB+TestTree+BadTree\r\n"
                         "ORM_SignatureCaptureDelay=2 cycles\r\n");
    orm::Options o;
    o.Product = "Vantorix " + model;
    o.UserArea = orm::CalFileFor(o.Truth, model == "ORM420" || model == "ORM460");
    startSim(o, orm::Pacing::RealTime);
    orm::setPin(kPinA);
    activeinstrument = model;
    ASSERT_EQ(plat::openWindow(kMainWindow, 0, 0, 500, 500, "VELK", plat::WinNormal), kMainWindow);
    family = &FamilyFor(model);
    family->initWindow();
    ASSERT_NE(CommThreadHandle.load(), 0);
    for (int i = 0; i < 3; ++i) Pass();
    ASSERT_EQ(ORM_TestPlan.lastRow(), 4);
  }
  void Pass() { MainLoopPass(*family); }
  bool RunUntil(const std::function<bool()>& pred, int timeoutMs = 20000) {
    const int64_t end = velk_sim::SteadyMs() + timeoutMs;
    while (!pred()) {
      if (velk_sim::SteadyMs() > end) return false;
      Pass();
    }
    return true;
  }
  // A click on a control, then the passes that take its events.
  void Click(int control) {
    ASSERT_TRUE(plat::testing::clickControl(control)) << control;
    Pass();
    Pass();
  }
  void Choose(int item) {
    ASSERT_TRUE(plat::testing::triggerMenuItem(item)) << item;
    Pass();
  }
  std::vector<std::string> Field(int field) {
    std::vector<std::string> out;
    for (int r = 2; r <= ORM_TestPlan.lastRow(); ++r) out.push_back(ORM_TestPlan.field(r, field));
    return out;
  }
  // Passes until the run state is `until`, the technician's probe following
  // the sequence: lifted while it waits for a lift, on the current record's
  // pin while it waits for a stable signature.
  bool RunSequence(const std::vector<orm::Pin>& pins, const int& step, int until) {
    return RunUntil([&] {
      if (step == 2) {
        orm::setPin(pins[std::clamp(ORM_CurrentRecord - 2, 0, static_cast<int>(pins.size()) - 1)]);
        orm::setProbe(orm::Probe::Settled);
      } else {
        orm::setProbe(orm::Probe::Lifted);
      }
      return ORM_RunState == until;
    });
  }
  // Where picture point (x, y) shows on the board panel, in window 1.
  static void OnPanel(int x, int y, int& wx, int& wy) {
    const int w = plat::controlWidth(kOrmBoardPanel), h = plat::controlHeight(kOrmBoardPanel);
    wx = plat::controlWindowX(kOrmBoardPanel) + (x - ORM_PcbViewLeft) * w / (ORM_PcbViewRight - ORM_PcbViewLeft);
    wy = plat::controlWindowY(kOrmBoardPanel) + (y - ORM_PcbViewTop) * h / (ORM_PcbViewBottom - ORM_PcbViewTop);
  }

  const FamilyEntry* family = nullptr;
  std::string fileAnswer;
  int colourAnswer = -1;
  std::vector<std::string> boxes;
};

} // namespace orm_e2e
