// The File menu through the station's own path: each item chosen in the
// real menu bar reaches ORM_HandleEvent as a menu event, and must run its
// own command (the right requester, the right recent slot).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "signature_analyser/station_fixture.h"

namespace {

using orm_test::StationTest;

class OrmFileMenu : public StationTest {
protected:
  void SetUp() override {
    StationTest::SetUp();
    Settings_Write("settings.txt", "ORM_Mode", "Advanced");
    BuildWindow("ORM310");
    stopCommThread();
    plat::setDialogHook([this](const plat::DialogRequest& r) {
      requests_.push_back(r);
      plat::DialogAnswer a;
      if (r.kind == plat::DialogOpenFile || r.kind == plat::DialogSaveFile) a.path = answer_;
      return a;
    });
    // Eight plans, one per recent slot, each with its own component.
    for (int k = 1; k <= kOrmRecentPlans; ++k) {
      MakePlan({{"P" + std::to_string(k), "1", "Untested", "No"}}, Slot(k));
      ASSERT_TRUE(ORM_WriteTestPlan(Slot(k)));
    }
    MakePlan({{"Here", "1", "Good", "Yes"}}, "here.qtp");
    ASSERT_TRUE(ORM_WriteTestPlan("here.qtp"));
  }
  static std::string Slot(int k) { return "slot" + std::to_string(k) + ".qtp"; }
  // The recent list slot1..slot8, with the items titled so.
  static void SetRecent() {
    for (int k = 1; k <= kOrmRecentPlans; ++k) ORM_RecentPlan(k) = Slot(k);
    ORM_TestPlanFileName = Slot(1);
    ORM_UpdateRecentList();
  }

  // The user picks `item` in the menu bar; one pass of the handler takes it.
  void Choose(int item) {
    plat::testing::clearEvents();
    requests_.clear();
    ASSERT_TRUE(plat::testing::triggerMenuItem(item)) << item;
    const plat::Event e = plat::waitEvent(0);
    ASSERT_EQ(e.kind, plat::EventMenu);
    EventCode = e.kind;
    ORM_HandleEvent();
    EventCode = 0;
  }

  std::vector<plat::DialogRequest> requests_;
  std::string answer_;
};

TEST_F(OrmFileMenu, NewOpenAndSaveRunTheirOwnCommands) {
  const struct {
    int item;
    int dialog;
    const char* title;
    const char* defaultFile;
    const char* answer;
    const char* nameAfter;     // ORM_TestPlanFileName afterwards
    const char* componentAfter; // record 2's Component afterwards ("": no record)
  } cases[] = {
      {25, plat::DialogSaveFile, "Please choose file to save", "here.qtp", "new.qtp", "new.qtp", ""},
      {26, plat::DialogOpenFile, "Please choose a file to open", "*.qtp", "slot3.qtp", "slot3.qtp", "P3"},
      {27, plat::DialogSaveFile, "Please choose file to save", "here.qtp", "copy.qtp", "here.qtp", "Here"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    MakePlan({{"Here", "1", "Good", "Yes"}}, "here.qtp");
    ORM_CurrentRecord = 2;
    plat::setState(kOrmCaptureCheckBox, 0);
    const std::string topBefore = ORM_RecentPlan(1);
    answer_ = c.answer;
    Choose(c.item);
    ASSERT_EQ(requests_.size(), 1u);
    EXPECT_EQ(requests_[0].kind, c.dialog);
    EXPECT_EQ(requests_[0].title, c.title);
    EXPECT_EQ(requests_[0].defaultFile, c.defaultFile);
    EXPECT_EQ(ORM_TestPlanFileName, c.nameAfter);
    EXPECT_EQ(ORM_TestPlan.field(2, kOrmFieldComponent), c.componentAfter);
    EXPECT_TRUE(std::filesystem::exists(c.answer));
    EXPECT_EQ(plat::getState(kOrmCaptureCheckBox), c.item == 25 ? 1 : 0) << "New ticks capture mode";
    EXPECT_EQ(ORM_RecentPlan(1), c.item == 27 ? topBefore : std::string(c.nameAfter));
  }
  // Save wrote the plan in hand under the new name.
  EXPECT_NE(velk_test::readFile("copy.qtp").find("Here"), std::string::npos);
}

TEST_F(OrmFileMenu, EachRecentItemOpensItsOwnSlot) {
  for (int k = 1; k <= kOrmRecentPlans; ++k) {
    SCOPED_TRACE(k);
    SetRecent();
    MakePlan({{"Here", "1", "Good", "Yes"}}, "here.qtp");
    ASSERT_EQ(plat::menuItemText(kMainMenu, 1360 + k), Slot(k));
    Choose(1360 + k);
    EXPECT_TRUE(requests_.empty()) << "no requester";
    EXPECT_EQ(ORM_TestPlanFileName, Slot(k));
    EXPECT_EQ(ORM_TestPlan.field(2, kOrmFieldComponent), "P" + std::to_string(k));
    EXPECT_EQ(ORM_RecentPlan(1), Slot(k)) << "now on top";
    EXPECT_EQ(plat::menuItemText(kMainMenu, 1361), Slot(k));
  }
}

} // namespace
