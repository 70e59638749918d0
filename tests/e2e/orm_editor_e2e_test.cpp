// The record editor opened from a station that is connected to the
// simulated ORM310 streaming in real time: the editor's own loop runs while
// the communication thread goes on, a component added in it is on the
// station's board panel and takes a golden signature once the editor has
// closed, and an instrument falling silent meanwhile ends the link without
// harm.  Real widgets offscreen, the real clock.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <thread>

#include "main/main.h"
#include "platform/gui_testing.h"
#include "signature_analyser/orm_fixture.h"
#include "signature_analyser/station/window.h"
#include "support/files.h"

namespace {

namespace orm = velk_sim::ormsim;

class OrmEditorE2e : public orm_test::OrmTest {
protected:
  void SetUp() override {
    OrmTest::SetUp();
    orm::Options o;
    o.UserArea = orm::CalFileFor(o.Truth, false);
    startSim(o, orm::Pacing::RealTime);
    orm::setPin({orm::Part::Resistor, 1000});
    ASSERT_NE(plat::openWindow(kMainWindow, 0, 0, 500, 500, "VELK", plat::WinNormal), 0);
    family = &FamilyFor("ORM310");
    family->initWindow();
    ASSERT_NE(CommThreadHandle.load(), 0);
    clearMessages();
    // A 640 x 640 board shown whole: a panel pixel is a picture pixel.
    ASSERT_NE(plat::createImage(9001, 640, 640, 24, 0x305030), 0);
    ASSERT_TRUE(plat::saveImagePng(9001, "board.png"));
    ORM_TestPlan = ORM_PlanTable(1, kOrmPlanStartFields);
    ORM_TestPlan.setField(1, kOrmHeaderPicture, "board.png");
    ORM_TestPlan.setField(1, kOrmHeaderViewX, "320");
    ORM_TestPlan.setField(1, kOrmHeaderViewY, "320");
    ORM_TestPlan.setField(1, kOrmHeaderZoom, "1");
    ORM_CurrentRecord = 1;
  }
  void TearDown() override {
    ORM_EditorPassHook = nullptr;
    ORM_PlacementStep = 0;
    ORM_EditorPrompt.clear();
    plat::testing::closeAllWindows();
    OrmTest::TearDown();
  }
  void Pass() { MainLoopPass(*family); }
  bool RunUntil(const std::function<bool()>& pred, int timeoutMs = 10000) {
    const int64_t end = velk_sim::SteadyMs() + timeoutMs;
    while (!pred()) {
      if (velk_sim::SteadyMs() > end) return false;
      Pass();
    }
    return true;
  }
  void Connect() {
    ASSERT_TRUE(plat::testing::triggerMenuItem(225));
    Pass();
    ASSERT_EQ(LinkRunning.load(), 1);
    ASSERT_TRUE(RunUntil([] { return SettingsSendPending == 0; }));
    const uint64_t seen = ORM_FrameSequence();
    ASSERT_TRUE(RunUntil([seen] { return ORM_FrameSequence() >= seen + 2; }));
  }
  // Runs the editor with the script: one step per pass of its loop, each
  // repeated until it returns true; then the editor's window is closed.
  void RunEditor() {
    int passes = 0;
    bool closing = false;
    // Bounded by passes and by time: a loaded machine can take many quick
    // passes before the analyser's next frames arrive.
    const int64_t deadline = velk_sim::SteadyMs() + 20000;
    ORM_EditorPassHook = [this, &passes, &closing, deadline] {
      if (++passes > 20000 && velk_sim::SteadyMs() > deadline) {
        ADD_FAILURE() << "the script did not finish";
        script.clear();
      }
      if (!script.empty()) {
        if (script.front()()) script.pop_front();
      } else if (!closing) {
        closing = plat::testing::requestClose(kOrmEditorWindow);
      }
      plat::wake(); // no waiting between the script's passes
    };
    ORM_RecordEditorWindow();
    ORM_EditorPassHook = nullptr;
  }
  std::deque<std::function<bool()>> script;
  const FamilyEntry* family = nullptr;
};

TEST_F(OrmEditorE2e, AComponentAddedWhileConnectedIsOnTheStationAndCaptures) {
  Connect();
  uint64_t framesAtOpen = 0;
  script.push_back([&] {
    framesAtOpen = ORM_FrameSequence();
    for (int i = 0; i < plat::countItems(kOrmEditorPackageList); ++i) {
      if (plat::itemText(kOrmEditorPackageList, i) == "  2 pin") plat::testing::selectItem(kOrmEditorPackageList, i, true);
    }
    return true;
  });
  script.push_back([] { return plat::testing::clickControl(kOrmEditorCreateComponent); });
  script.push_back([] { return plat::testing::clickControlAt(kOrmEditorPanel, 100, 200); });
  script.push_back([] { return plat::testing::clickControlAt(kOrmEditorPanel, 300, 200); });
  // The communication thread goes on receiving while the editor is open.
  script.push_back([&] { return ORM_FrameSequence() >= framesAtOpen + 3; });
  RunEditor();

  EXPECT_FALSE(plat::isWindow(kOrmEditorWindow));
  EXPECT_EQ(LinkRunning.load(), 1);
  EXPECT_TRUE(messages().empty());
  ASSERT_EQ(ORM_TestPlan.lastRow(), 3);
  EXPECT_EQ(ORM_TestPlan.field(2, kOrmFieldDescription), "Unknown_1, Pin 1");
  EXPECT_EQ(ORM_TestPlan.field(3, kOrmFieldTestX), "300");
  EXPECT_EQ(ORM_CurrentRecord, 3);
  // The station's TestTree refilled with the new component.
  ASSERT_EQ(plat::countItems(kOrmTestTree), 4);
  EXPECT_EQ(plat::itemText(kOrmTestTree, 1), "Unknown_1");

  // The station's board panel shows the new pins: pink, no golden yet.
  ORM_DrawPcbPanel(640, 640, 320, 320, 1, 0, 0, "board.png");
  EXPECT_EQ(plat::imagePixel(kOrmPcbImage, 100, 200), ColourPink);
  EXPECT_EQ(plat::imagePixel(kOrmPcbImage, 300, 200), ColourPink);

  // Frames flow into the live signature again, and the new record takes a
  // golden signature from it.
  const uint64_t seen = ORM_FrameSequence();
  ASSERT_TRUE(RunUntil([seen] { return ORM_FrameSequence() >= seen + 3 && FrameValid.load() == 0; }));
  ORM_StoreSignature(3, 0);
  ORM_TestPlan.setField(3, kOrmFieldSignature, "Yes");
  EXPECT_EQ(ORM_TestPlan.field(3, kOrmFieldPointCount), "64");
  EXPECT_NE(ORM_TestPlan.field(3, ORM_PointVoltageField(16, 0)), "0");
  ORM_CompareGoldenLive();
  EXPECT_LT(ORM_Difference, 0.5f);
  ORM_DrawPcbPanel(640, 640, 320, 320, 1, 0, 0, "board.png");
  EXPECT_EQ(plat::imagePixel(kOrmPcbImage, 300, 200), ColourYellow) << "untested, with a golden signature";
}

TEST_F(OrmEditorE2e, AnInstrumentFallingSilentWhileTheEditorIsOpenEndsTheLinkOnly) {
  Connect();
  int64_t silentAt = 0;
  script.push_back([&] {
    orm::setSilent(true);
    silentAt = velk_sim::SteadyMs();
    return true;
  });
  // The watchdog ends the link after two seconds without a frame; the
  // editor goes on meanwhile (a button still works).
  script.push_back([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return LinkRunning.load() == 0;
  });
  script.push_back([] { return plat::testing::clickControl(kOrmEditorZoomIn); });
  script.push_back([] { return ORM_EditorZoom == 2.0f; });
  RunEditor();
  // Counted from the last frame, which may have come just before the
  // instrument fell silent.
  EXPECT_GE(velk_sim::SteadyMs() - silentAt, kOrmWatchdogMs - 100);
  EXPECT_EQ(LinkRunning.load(), 0);
  EXPECT_FALSE(plat::isWindow(kOrmEditorWindow));
  EXPECT_TRUE(plat::isWindow(kMainWindow));
  EXPECT_TRUE(messages().empty());
  EXPECT_NE(velk_test::readFile("log.txt").find("ORM_StopConnection()"), std::string::npos);
  // The station goes on afterwards.
  Pass();
  EXPECT_EQ(QuitFlag, 0);
}

} // namespace
