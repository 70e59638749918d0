// File > New, Open and Save with scripted requesters, and the recent list.
#include <filesystem>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/resources/layout.h"
#include "app/settings/settings.h"
#include "platform/gui_testing.h"
#include "signature_analyser/plan_fixture.h"
#include "signature_analyser/station/window.h"
#include "support/files.h"
#include "support/test_dir.h"

namespace {

using velk_test::readFile;
using velk_test::writeFile;

// Drives the New, Open, Save and recent-list commands as a user would and compares what they leave
// behind. Paths queued in the fixture stand for the user's picks, and a command receives them one
// at a time through the dialog hook, while file requests and message boxes pile up in one list.
// The tests then look at the plan globals, the files on disk, settings.txt, the recent slots and
// the window's tree and menu. Tests that expect a refusal copy the settings and slots before the
// command, so that a change made too early shows up.
const char* const kFilter = "Test (*.qtp)|*.qtp|All files (*.*)|*.*";

// The globals reset in SetUp outlive a single test, so a value left by an earlier test would
// otherwise pass for a result of the command under test. PlanTest::SetUp runs first, because it
// makes the plan empty and installs the dialog hook.
class OrmPlanCommands : public orm_test::PlanTest {
protected:
  void SetUp() override {
    PlanTest::SetUp();
    Settings_SetDefaults();
    Settings_ResetFirstLoadForTest();
    Settings_Load(); // a complete settings.txt of defaults
    ORM_LastMode.clear(); // the station's state refresh not run yet
    ORM_LastView.clear();
    // -100 is a marker: New and Open set this to 0 when they succeed, so a value still at -100
    // means the command stopped before that step.
    ORM_LastShownRecord = -100;
    ScopeBackgroundDirty = 0;
    RedrawPending = 0;
    FilePath.clear();
  }
  // Windows and menus are closed after each test because the last test here relies on there being
  // no menu.
  void TearDown() override {
    plat::testing::closeAllWindows();
    PlanTest::TearDown();
  }

  // Window 1 with the test tree (holding an item), the capture check box and
  // the File menu's recent items.
  static void OpenStationWindow() {
    plat::initGui();
    plat::openWindow(kMainWindow, 0, 0, 800, 600, "main", plat::WinNormal);
    plat::createTree(240, 0, 0, 100, 100);
    // The old item makes clearing visible. An untouched tree still counts 1 item, an opened plan
    // leaves 0, and a new plan leaves 1 again but with its own title as text.
    plat::addItem(240, -1, "old plan");
    plat::createCheckBox(1412, 0, 120, 100, 23, "Edit/Capture signature");
    plat::createMenuBar(kMainMenu, kMainWindow);
    plat::menuTitle("File");
    plat::openSubMenu("Open Recent");
    for (int k = 1; k <= 8; ++k) plat::menuItem(1360 + k, "recent" + std::to_string(k) + ".qtp");
    plat::closeSubMenu();
  }

  // The one requester asked for so far, with its title and default file.
  void ExpectOneRequester(int kind, const std::string& title, const std::string& defaultFile) {
    // The hook also records message boxes, so a size of 1 proves that no box came up. A failed
    // ASSERT leaves only this helper, which keeps requests[0] from being read on an empty list
    // while the calling test goes on.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].kind, kind);
    EXPECT_EQ(requests[0].title, title);
    EXPECT_EQ(requests[0].defaultFile, defaultFile);
    EXPECT_EQ(requests[0].filter, kFilter);
    EXPECT_EQ(requests[0].filterIndex, 0);
  }

  static std::vector<std::string> RecentSlots() {
    std::vector<std::string> slots;
    for (int k = 1; k <= kOrmRecentPlans; ++k) slots.push_back(ORM_RecentPlan(k));
    return slots;
  }

  // A loaded plan of two records, current record 3, named "a.qtp".
  void LoadPlanA() {
    writeFile("a.qtp", "1,,\r\n2,x,y\r\n3,z,w\r\n");
    ASSERT_TRUE(ORM_ReadTestPlan("a.qtp"));
    // Set away from record 1 so that the jump back to 1 after New or Open can be seen, and so that
    // a refused command can be shown to leave it at 3.
    ORM_CurrentRecord = 3;
    ORM_TestPlanFileName = "a.qtp";
  }
};

TEST_F(OrmPlanCommands, NewWritesTheEmptyPlanAndCallsTheStationInOrder) {
  OpenStationWindow();
  LoadPlanA();
  std::filesystem::create_directory("plans");
  const std::string path = (velk_test::testDir() / "plans" / "fresh.qtp").string();
  answers = {path};
  ORM_NewTestPlan();

  ExpectOneRequester(plat::DialogSaveFile, "Please choose file to save", "a.qtp");
  // 575 commas part 576 empty fields, and the closing CR LF adds no second row, which is why the
  // table checked below is 1 row by 576 fields.
  EXPECT_EQ(readFile(path), std::string(575, ',') + "\r\n");
  EXPECT_EQ(ORM_TestPlan.lastRow(), 1);
  EXPECT_EQ(ORM_TestPlan.lastField(), 576);
  EXPECT_EQ(ORM_CurrentRecord, 1);
  EXPECT_EQ(ORM_LastShownRecord, 0);
  EXPECT_EQ(ORM_TestPlanFileName, path);
  EXPECT_NE(readFile("settings.txt").find("ORM_TestPlanFileName=" + path + "\r\n"), std::string::npos);
  EXPECT_EQ(ORM_RecentPlan(1), path);
  EXPECT_EQ(plat::menuItemText(kMainMenu, 1361), path);
  EXPECT_EQ(plat::getState(1412), 1);
  // The tree cleared, then filled anew: only the new plan's title.
  ASSERT_EQ(plat::countItems(240), 1);
  EXPECT_EQ(plat::itemText(240, 0), "plans/fresh.qtp");
  EXPECT_EQ(ORM_LastMode, ORM_Mode) << "the station's state refreshed";
  EXPECT_EQ(ScopeBackgroundDirty, 1);
  EXPECT_EQ(RedrawPending, 1);
  EXPECT_TRUE(boxTitles().empty());
}

// Cancelled, refused by mode, or the new file cannot be written: nothing
// changes, settings.txt is byte-identical.
TEST_F(OrmPlanCommands, NewThatDoesNotHappenChangesNothing) {
  const struct {
    const char* name;
    const char* mode;
    std::string answer;
    plat::FileWriteFault fault;
    std::vector<std::string> boxes;
    size_t fileRequests;
  } cases[] = {
      {"cancelled", "Advanced", "", plat::FileWriteFault::None, {}, 1},
      {"Basic", "Basic", "n.qtp", plat::FileWriteFault::None, {"Info #0063"}, 0},
      {"Basic-Auto", "Basic-Auto", "n.qtp", plat::FileWriteFault::None, {"Info #0063"}, 0},
      {"another mode", "Foo", "n.qtp", plat::FileWriteFault::None, {}, 0},
      {"cannot be written", "Advanced", "n.qtp", plat::FileWriteFault::Create, {"Error #0064"}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoadPlanA();
    ORM_Mode = c.mode;
    const std::string settings = readFile("settings.txt");
    const std::vector<std::string> recent = RecentSlots();
    requests.clear();
    answers = {c.answer};
    plat::setFileWriteFaultForTest(c.fault);
    ORM_NewTestPlan();
    plat::setFileWriteFaultForTest(plat::FileWriteFault::None);
    EXPECT_EQ(boxTitles(), c.boxes);
    // The list holds boxes and file requesters together, so taking the boxes away leaves the
    // requesters: 1 - 1 = 0 in Basic mode, where the refusal comes before a file is asked for, and
    // 2 - 1 = 1 when the write fails.
    EXPECT_EQ(requests.size() - boxTitles().size(), c.fileRequests);
    EXPECT_EQ(readFile("settings.txt"), settings);
    EXPECT_EQ(RecentSlots(), recent);
    EXPECT_EQ(ORM_TestPlanFileName, "a.qtp");
    EXPECT_EQ(ORM_TestPlan.lastRow(), 3);
    EXPECT_EQ(ORM_TestPlan.field(3, 2), "z");
    EXPECT_EQ(ORM_CurrentRecord, 3);
    EXPECT_EQ(ORM_LastShownRecord, -100);
    EXPECT_TRUE(ORM_LastMode.empty()) << "the station was not refreshed";
    EXPECT_FALSE(std::filesystem::exists("n.qtp"));
  }
  EXPECT_NE(readFile("log.txt").find("Info #0063 This function is only available in Advanced mode."),
            std::string::npos);
}

TEST_F(OrmPlanCommands, OpenReadsTheChosenPlanAndRemembersIt) {
  OpenStationWindow();
  LoadPlanA();
  writeFile("b.qtp", "1,,,\r\n2,,,IC5\r\n");
  answers = {"b.qtp"};
  ORM_OpenTestPlanDialog();
  ExpectOneRequester(plat::DialogOpenFile, "Please choose a file to open", "*.qtp");
  EXPECT_EQ(FilePath, "b.qtp");
  EXPECT_EQ(ORM_TestPlan.field(2, 4), "IC5");
  EXPECT_EQ(ORM_CurrentRecord, 1);
  EXPECT_EQ(ORM_LastShownRecord, 0);
  EXPECT_EQ(ORM_TestPlanFileName, "b.qtp");
  EXPECT_NE(readFile("settings.txt").find("ORM_TestPlanFileName=b.qtp\r\n"), std::string::npos);
  EXPECT_EQ(RecentSlots()[0], "b.qtp");
  // Open leaves the tree empty, where New also adds the plan's title.
  EXPECT_EQ(plat::countItems(240), 0);
  EXPECT_EQ(RedrawPending, 1);
  EXPECT_EQ(ORM_LastMode, ORM_Mode) << "the station's state refreshed before the tree was cleared";

  // Cancelled: nothing at all.
  requests.clear();
  answers = {""};
  RedrawPending = 0;
  ORM_OpenTestPlanDialog();
  EXPECT_EQ(requests.size(), 1u);
  EXPECT_EQ(ORM_TestPlanFileName, "b.qtp");
  EXPECT_EQ(RedrawPending, 0);
}

TEST_F(OrmPlanCommands, APlanThatCannotBeReadLeavesTheOneInHandUnderItsName) {
  OpenStationWindow();
  LoadPlanA();
  std::filesystem::create_directory("locked.qtp"); // opens, but cannot be read
  const std::string settings = readFile("settings.txt");
  const std::vector<std::string> recent = RecentSlots();
  for (const char* name : {"missing.qtp", "locked.qtp"}) {
    SCOPED_TRACE(name);
    requests.clear();
    ORM_OpenTestPlan(name);
    EXPECT_EQ(boxTitles(), std::vector<std::string>{"Error #0065"});
    EXPECT_EQ(ORM_TestPlanFileName, "a.qtp");
    EXPECT_EQ(RecentSlots(), recent);
    EXPECT_EQ(readFile("settings.txt"), settings);
    EXPECT_EQ(ORM_CurrentRecord, 3);
    EXPECT_EQ(ORM_TestPlan.field(3, 2), "z");
    EXPECT_EQ(plat::countItems(240), 1);
    EXPECT_EQ(RedrawPending, 0);
    EXPECT_TRUE(ORM_LastMode.empty());
  }
}

TEST_F(OrmPlanCommands, SaveWritesTheChosenFileButKeepsTheOldName) {
  LoadPlanA();
  answers = {"copy.qtp"};
  ORM_SaveTestPlanAs();
  ExpectOneRequester(plat::DialogSaveFile, "Please choose file to save", "a.qtp");
  EXPECT_EQ(readFile("copy.qtp"), "1,,\r\n2,x,y\r\n3,z,w\r\n");
  EXPECT_EQ(ORM_TestPlanFileName, "a.qtp");
  // A later quick save (a write of the remembered name) goes to the old file.
  ORM_TestPlan.setField(2, 2, "changed");
  ASSERT_TRUE(ORM_WriteTestPlan(ORM_TestPlanFileName));
  EXPECT_EQ(readFile("a.qtp"), "1,,\r\n2,changed,y\r\n3,z,w\r\n");
  EXPECT_EQ(readFile("copy.qtp"), "1,,\r\n2,x,y\r\n3,z,w\r\n");

  // A save that fails leaves the old file byte-identical.
  for (plat::FileWriteFault fault : {plat::FileWriteFault::Create, plat::FileWriteFault::Rename}) {
    requests.clear();
    answers = {"copy.qtp"};
    plat::setFileWriteFaultForTest(fault);
    ORM_SaveTestPlanAs();
    plat::setFileWriteFaultForTest(plat::FileWriteFault::None);
    EXPECT_EQ(boxTitles(), std::vector<std::string>{"Error #0064"});
    // The table holds "changed" in row 2 by now, so a write that got through would show here as
    // 2,changed,y instead of 2,x,y.
    EXPECT_EQ(readFile("copy.qtp"), "1,,\r\n2,x,y\r\n3,z,w\r\n");
  }
  // Cancelled: nothing written.
  requests.clear();
  answers = {""};
  ORM_SaveTestPlanAs();
  EXPECT_TRUE(boxTitles().empty());
}

// A name already in the list moves to the top and only the entries above its old place shift down:
// opening D turns A B C D E into D A B C E. A name not listed pushes everything down and the last
// slot drops out. Names are compared with case, and with duplicates the last match is the one
// removed, so A B A C becomes A A B C.
TEST_F(OrmPlanCommands, RecentList) {
  OpenStationWindow();
  const std::vector<std::string> kAtoH = {"A", "B", "C", "D", "E", "F", "G", "H"};
  const std::vector<std::string> kFresh(8, "untitled.qtp");
  const struct {
    const char* name;
    std::vector<std::string> before;
    std::string open;
    std::vector<std::string> after;
    // True when the command is expected to write the slots to settings.txt, which happens for a
    // name that was not listed; a mere reorder leaves the file as it was.
    bool written;
  } cases[] = {
      {"listed: to the top", kAtoH, "D", {"D", "A", "B", "C", "E", "F", "G", "H"}, false},
      {"listed last", kAtoH, "H", {"H", "A", "B", "C", "D", "E", "F", "G"}, false},
      {"already first", kAtoH, "A", kAtoH, false},
      {"new: the last drops out", kAtoH, "X", {"X", "A", "B", "C", "D", "E", "F", "G"}, true},
      {"fresh list", kFresh, "testplans\\demo1.qtp",
       {"testplans\\demo1.qtp", "untitled.qtp", "untitled.qtp", "untitled.qtp", "untitled.qtp", "untitled.qtp",
        "untitled.qtp", "untitled.qtp"},
       true},
      {"duplicates: the last one counts", {"A", "B", "A", "C", "D", "E", "F", "G"}, "A",
       {"A", "A", "B", "C", "D", "E", "F", "G"}, false},
      {"case counts", kAtoH, "d", {"d", "A", "B", "C", "D", "E", "F", "G"}, true},
      {"empty slots fill", {"A", "", "C", "", "E", "F", "G", ""}, "X",
       {"X", "A", "untitled.qtp", "C", "untitled.qtp", "E", "F", "G"}, true},
      {"an empty name", kAtoH, "", {"untitled.qtp", "A", "B", "C", "D", "E", "F", "G"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (int k = 1; k <= 8; ++k) {
      ORM_RecentPlan(k) = c.before[k - 1];
      // The file is seeded with the same slots as memory, so an unwritten case has known bytes to
      // compare with and a written one has old values to replace.
      Settings_Write("settings.txt", "ORM_TestPlanFileNameRecent" + std::to_string(k), c.before[k - 1]);
    }
    const std::string settings = readFile("settings.txt");
    ORM_TestPlanFileName = c.open;
    ORM_UpdateRecentList();
    EXPECT_EQ(RecentSlots(), c.after);
    for (int k = 1; k <= 8; ++k) EXPECT_EQ(plat::menuItemText(kMainMenu, 1360 + k), c.after[k - 1]) << k;
    if (!c.written) {
      EXPECT_EQ(readFile("settings.txt"), settings);
      continue;
    }
    // All eight keys, in order, with the new slots.
    std::string expected;
    for (int k = 1; k <= 8; ++k) {
      expected += "ORM_TestPlanFileNameRecent" + std::to_string(k) + "=" + c.after[k - 1] + "\r\n";
    }
    // Searching for all eight lines as one string also proves that they stand next to each other
    // and in slot order.
    EXPECT_NE(readFile("settings.txt").find(expected), std::string::npos);
  }
}

TEST_F(OrmPlanCommands, RecentItemsAreLeftAloneWhereTheMenuDoesNotExist) {
  ORM_TestPlanFileName = "X";
  ORM_UpdateRecentList(); // no window, no menu: nothing to retitle, no failure
  EXPECT_EQ(ORM_RecentPlan(1), "X");
  EXPECT_EQ(plat::menuItemText(kMainMenu, 1361), "");
}

} // namespace
