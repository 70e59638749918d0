// The record editor's window through its real widgets offscreen: its
// controls, its state when it opens, a window that cannot open, and its own
// loop over the one event queue (a close request of the main window closes
// the editor only).
#include "signature_analyser/editor_fixture.h"

#include <set>
#include <tuple>

namespace {

using orm_test::EditorTest;

TEST_F(EditorTest, TheWindowHoldsEveryControlOfItsTableWhereItSays) {
  ASSERT_TRUE(ORM_BuildRecordEditorWindow());
  plat::testing::settle();
  EXPECT_EQ(plat::windowTitle(kOrmEditorWindow), "Edit/Add Records & Images");
  EXPECT_EQ(plat::windowWidth(kOrmEditorWindow), 1280);
  EXPECT_EQ(plat::windowHeight(kOrmEditorWindow), 760);
  EXPECT_EQ(plat::windowX(kOrmEditorWindow), 0);
  EXPECT_EQ(plat::windowY(kOrmEditorWindow), 0);
  // Every control of the window is a row of the table and every row a
  // control: same place, size and text (unnumbered labels matched by those).
  using Shape = std::tuple<int, int, int, int, std::string>;
  std::multiset<Shape> shown, listed;
  for (int n : plat::testing::windowControls(kOrmEditorWindow)) {
    shown.insert({plat::controlWindowX(n), plat::controlWindowY(n), plat::controlWidth(n), plat::controlHeight(n),
                  plat::getText(n)});
  }
  for (const OrmEditorControl& c : ORM_EditorControls()) {
    listed.insert({c.x, c.y, c.w, c.h, c.text});
    if (c.number == 0) continue;
    SCOPED_TRACE(c.number);
    EXPECT_EQ(plat::controlWindowX(c.number), c.x);
    EXPECT_EQ(plat::controlWindowY(c.number), c.y);
    EXPECT_EQ(plat::controlWidth(c.number), c.w);
    EXPECT_EQ(plat::controlHeight(c.number), c.h);
    EXPECT_EQ(plat::getText(c.number), c.text);
    EXPECT_EQ(plat::testing::toolTip(c.number), c.toolTip);
  }
  EXPECT_EQ(shown, listed);
  // A few captions and tips as the user meets them.
  EXPECT_EQ(plat::getText(1496), "#record");
  EXPECT_EQ(plat::getText(1498), "Description");
  EXPECT_EQ(plat::testing::toolTip(1538), "Goto FIRST record/pin/component in the sequence (index=2)");
  EXPECT_EQ(plat::testing::toolTip(1479),
            "Updates the current Component name (will also rebuild Description record)");
  EXPECT_EQ(plat::controlType(kOrmEditorPanel), plat::CtlImage);
  EXPECT_EQ(plat::testing::shownPixel(kOrmEditorPanel, 639, 639), 0) << "black until the first redraw";
  // The package list: 64 items, leading blanks kept.
  ASSERT_EQ(plat::countItems(kOrmEditorPackageList), 64);
  EXPECT_EQ(plat::itemText(kOrmEditorPackageList, 0), ".... Components ....");
  EXPECT_EQ(plat::itemText(kOrmEditorPackageList, 1), "  1 pin");
  EXPECT_EQ(plat::itemText(kOrmEditorPackageList, 35), "100 pin QFP (square)");
  EXPECT_EQ(plat::itemText(kOrmEditorPackageList, 63), " 96 pin DIN41612 (3 row)");
}

TEST_F(EditorTest, OpeningShowsTheCurrentRecordTheFirstPackageAndNoCountFields) {
  MakePlan({{"U1", 4}, {"R1", 2}});
  ORM_CurrentRecord = 3;
  ORM_TestPlan.setField(3, kOrmFieldZoom, "2");
  ORM_TestPlan.setField(3, kOrmFieldViewX, "300");
  ORM_PcbZoomOut = 1;
  Open();
  EXPECT_EQ(ORM_PcbZoomOut, 0);
  EXPECT_EQ(Text(kOrmEditorRecordText), "3/7");
  EXPECT_EQ(Text(1501), "U1");
  EXPECT_EQ(Text(1503), "2");
  EXPECT_EQ(Text(1509), "300");
  EXPECT_EQ(Text(1513), "2.0");
  EXPECT_EQ(Text(1515), "30");
  EXPECT_EQ(Text(kOrmEditorImageFileText), " ");
  EXPECT_EQ(plat::getState(kOrmEditorPackageList), 0);
  EXPECT_EQ(plat::getState(kOrmEditorAutoIncrement), 1);
  for (int k = 0; k < 4; ++k) {
    EXPECT_TRUE(plat::isHidden(kOrmEditorCountEdit + k));
    EXPECT_TRUE(plat::isHidden(kOrmEditorCountLabel + k));
    EXPECT_EQ(Text(kOrmEditorCountEdit + k), "?");
  }
  EXPECT_EQ(Text(kOrmEditorComponentName), "Unknown_1");
}

TEST_F(EditorTest, AWindowThatCannotOpenSaysSoAndLeavesTheTreesAlone) {
  plat::testing::failNextWindowOpen(kOrmEditorWindow);
  EXPECT_EQ(ORM_RecordEditorWindow(), 0);
  EXPECT_FALSE(plat::isWindow(kOrmEditorWindow));
  ASSERT_EQ(boxTitles(), std::vector<std::string>{"Error #xxxx"});
  EXPECT_EQ(requests[0].text, "Edit Image window won't start");
  EXPECT_EQ(plat::countItems(kOrmTestTree), 0) << "the trees were not refilled";
}

TEST_F(EditorTest, AMainWindowCloseRequestClosesTheEditorOnly) {
  MakePlan({{"U1", 2}});
  int passes = 0;
  ORM_EditorPassHook = [&] {
    if (++passes == 1) {
      EXPECT_TRUE(plat::testing::requestClose(kMainWindow));
    }
    if (passes > 50) ORM_EditorSession.Quit = true; // a failing test still ends
    plat::wake();
  };
  EXPECT_EQ(ORM_RecordEditorWindow(), 0);
  EXPECT_LT(passes, 50);
  EXPECT_FALSE(plat::isWindow(kOrmEditorWindow));
  EXPECT_TRUE(plat::isWindow(kMainWindow));
  EXPECT_EQ(QuitFlag, 0);
  // The trees refilled: the title, U1 and its two pins; no Bad pin.
  EXPECT_EQ(plat::countItems(kOrmTestTree), 4);
  EXPECT_EQ(plat::countItems(kOrmBadTree), 1);
  EXPECT_EQ(ORM_TestPlan.lastRow(), 3) << "nothing saved or changed";
}

TEST_F(EditorTest, ControlEventsOfTheMainWindowAreNotTheEditors) {
  MakePlan({{"U1", 2}, {"R1", 2}});
  ORM_CurrentRecord = 2;
  Open();
  plat::useWindow(kMainWindow);
  // Another window's control of the same number as a navigation button.
  ASSERT_NE(plat::createButton(9100, 10, 10, 60, 20, "Next"), 0);
  plat::Event e;
  e.kind = plat::EventControl;
  e.window = kMainWindow;
  e.control = kOrmEditorNext;
  e.subtype = plat::ChangeClick;
  ORM_RecordEditorPass(e);
  EXPECT_EQ(ORM_CurrentRecord, 2);
  e.window = kOrmEditorWindow;
  ORM_RecordEditorPass(e);
  EXPECT_EQ(ORM_CurrentRecord, 3);
}

} // namespace
