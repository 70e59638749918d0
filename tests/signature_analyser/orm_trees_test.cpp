// The TestTree and the Bad TestTree on the real tree controls: the items a
// plan gives, the component and pin images, the selection, and trees that
// shrink with the plan without leaving ghost items.
#include <gtest/gtest.h>

#include <filesystem>

#include "signature_analyser/station_fixture.h"

namespace {

using orm_test::StationTest;

class OrmTrees : public StationTest {
protected:
  void SetUp() override {
    StationTest::SetUp();
    ASSERT_EQ(plat::openWindow(kMainWindow, 0, 0, 600, 600, "VELK test", plat::WinNormal), kMainWindow);
    LoadGraphics();
    ORM_CreateBadTreePanel();
    ORM_CreateTestTreePanel();
  }
  static std::vector<std::string> Items(int tree) {
    std::vector<std::string> out;
    for (int i = 0; i < plat::countItems(tree); ++i) out.push_back(plat::itemText(tree, i));
    return out;
  }
  static std::vector<int> Data(int tree) {
    std::vector<int> out;
    for (int i = 0; i < plat::countItems(tree); ++i) out.push_back(plat::itemData(tree, i));
    return out;
  }
  // Whether item i shows image `image` (a pixel inside its badge).
  static bool Shows(int tree, int i, int image) {
    return plat::testing::shownItemPixel(tree, i, 11, 11) == plat::imagePixel(image, 11, 11);
  }
  static void Fill() {
    ORM_FillTestTree();
    ORM_FillBadTree();
  }
};

TEST_F(OrmTrees, ComponentsWithTheirPinsAndTheBadOnes) {
  MakePlan({{"U1", "1", "Good", "Yes"}, {"U1", "2", "Bad", "Yes", "check C5"}, {"U2", "1", "Good", "Yes"}});
  ORM_CurrentRecord = 3;
  Fill();
  EXPECT_EQ(Items(kOrmTestTree),
            (std::vector<std::string>{"testplans\\t.qtp", "U1", "1", "2  check C5", "U2", "1"}));
  EXPECT_EQ(Data(kOrmTestTree), (std::vector<int>{2, 2, 2, 3, 4, 4}));
  EXPECT_EQ(plat::getState(kOrmTestTree), 3) << "the pin of the current record";
  EXPECT_EQ(Items(kOrmBadTree), (std::vector<std::string>{"testplans\\t.qtp", "U1, Pin 2  check C5"}));
  EXPECT_EQ(Data(kOrmBadTree), (std::vector<int>{2, 3}));
  EXPECT_TRUE(Shows(kOrmTestTree, 0, 2242));
  EXPECT_TRUE(Shows(kOrmTestTree, 1, 2238)) << "Good + Bad: bad";
  EXPECT_TRUE(Shows(kOrmTestTree, 2, 2237));
  EXPECT_TRUE(Shows(kOrmTestTree, 3, 2238));
  EXPECT_TRUE(Shows(kOrmBadTree, 1, 2238));

  // A selected component item stays selected while the current record is
  // its first pin.
  plat::setState(kOrmTestTree, 1);
  ORM_CurrentRecord = 2;
  Fill();
  EXPECT_EQ(plat::getState(kOrmTestTree), 1);
}

TEST_F(OrmTrees, TheComponentImageSumsItsPins) {
  const struct {
    std::vector<Rec> pins;
    int image;
  } cases[] = {
      {{{"U1", "1", "Good", "Yes"}, {"U1", "2", "NoTest", "Yes"}, {"U1", "3", "Good", "Yes"}}, 2237},
      {{{"U1", "1", "Good", "Yes"}, {"U1", "2", "Bad", "Yes"}}, 2238},
      {{{"U1", "1", "Bad", "Yes"}, {"U1", "2", "Untested", "Yes"}}, 2241},
      {{{"U1", "1", "Bad", "Yes"}, {"U1", "2", "Good", "No"}}, 2239},
      {{{"U1", "1", "Untested", "Yes"}, {"U1", "2", "Good", "No"}}, 2239},
  };
  for (const auto& c : cases) {
    MakePlan(c.pins);
    Fill();
    EXPECT_TRUE(Shows(kOrmTestTree, 1, c.image)) << c.image;
  }
  EXPECT_TRUE(Shows(kOrmTestTree, 3, 2239)) << "a pin without a golden signature";
}

TEST_F(OrmTrees, ShrinkingPlansLeaveNoGhosts) {
  MakePlan({{"U1", "1", "Bad", "Yes"}, {"U1", "2", "Bad", "Yes"}, {"U2", "1", "Bad", "Yes"}});
  Fill();
  plat::setItemExpanded(kOrmTestTree, 1, true);
  ASSERT_EQ(plat::countItems(kOrmBadTree), 4);
  ORM_TestPlan.setField(3, kOrmFieldStatus, "Good");
  Fill();
  EXPECT_EQ(Items(kOrmBadTree), (std::vector<std::string>{"testplans\\t.qtp", "U1, Pin 1", "U2, Pin 1"}));
  EXPECT_TRUE(plat::itemExpanded(kOrmTestTree, 1)) << "unchanged items are kept";

  // Records deleted: U2 goes, and U1's second pin too.
  MakePlan({{"U1", "1", "Bad", "Yes"}});
  Fill();
  EXPECT_EQ(Items(kOrmTestTree), (std::vector<std::string>{"testplans\\t.qtp", "U1", "1"}));
  EXPECT_EQ(Data(kOrmTestTree), (std::vector<int>{2, 2, 2}));

  // A plan of its header only: the title with the block image.
  MakePlan({});
  Fill();
  EXPECT_EQ(Items(kOrmTestTree), std::vector<std::string>{"testplans\\t.qtp"});
  EXPECT_TRUE(Shows(kOrmTestTree, 0, 2242));
  EXPECT_EQ(Items(kOrmBadTree), std::vector<std::string>{"testplans\\t.qtp"});
}

// An edit of one record's text replaces that item only: the components
// after it keep their expansion, depth, row and image.
TEST_F(OrmTrees, AnEditReplacesOnlyTheItemThatDiffers) {
  MakePlan({{"U1", "1", "Good", "Yes"}, {"U1", "2", "Good", "Yes"}, {"U2", "1", "Bad", "Yes"}, {"U2", "2", "Good", "Yes"}});
  Fill();
  plat::setItemExpanded(kOrmTestTree, 4, true); // U2
  ASSERT_TRUE(plat::itemExpanded(kOrmTestTree, 4));
  ORM_TestPlan.setField(2, kOrmFieldUserText, "check C5");
  Fill();
  EXPECT_EQ(Items(kOrmTestTree),
            (std::vector<std::string>{"testplans\\t.qtp", "U1", "1  check C5", "2", "U2", "1", "2"}));
  EXPECT_EQ(Data(kOrmTestTree), (std::vector<int>{2, 2, 2, 3, 4, 4, 5}));
  EXPECT_TRUE(plat::itemExpanded(kOrmTestTree, 4)) << "U2 stays expanded";
  EXPECT_EQ(plat::itemLevel(kOrmTestTree, 4), 0);
  EXPECT_EQ(plat::itemLevel(kOrmTestTree, 5), 1);
  EXPECT_TRUE(Shows(kOrmTestTree, 2, 2237)) << "the new item gets its image";
  EXPECT_TRUE(Shows(kOrmTestTree, 4, 2238));
  EXPECT_TRUE(Shows(kOrmTestTree, 5, 2238));

  // A pin inserted into U1: the items from there on move, each replaced at
  // its index, and the rows follow the plan.
  MakePlan({{"U1", "1", "Good", "Yes", "check C5"}, {"U1", "2", "Good", "Yes"}, {"U1", "3", "Good", "Yes"},
            {"U2", "1", "Bad", "Yes"}, {"U2", "2", "Good", "Yes"}});
  Fill();
  EXPECT_EQ(Items(kOrmTestTree),
            (std::vector<std::string>{"testplans\\t.qtp", "U1", "1  check C5", "2", "3", "U2", "1", "2"}));
  EXPECT_EQ(Data(kOrmTestTree), (std::vector<int>{2, 2, 2, 3, 4, 5, 5, 6}));

  // A text that stays while its row moves: the item keeps its place but
  // leads to the new row.
  MakePlan({{"U1", "1", "Good", "Yes"}, {"U2", "1", "Bad", "Yes"}, {"U1", "1", "Good", "Yes"}});
  Fill();
  ORM_TestPlan.eraseRows(2, 1);
  Fill();
  EXPECT_EQ(Items(kOrmTestTree), (std::vector<std::string>{"testplans\\t.qtp", "U2", "1", "U1", "1"}));
  EXPECT_EQ(Data(kOrmTestTree), (std::vector<int>{2, 2, 2, 3, 3}));
}

TEST(OrmPlanTitle, TheWorkingFolderOnlyAsALeadingPrefix) {
  EXPECT_EQ(ORM_PlanTitle("/home/b/velk/testplans/a.qtp", "/home/b/velk"), "testplans/a.qtp");
  EXPECT_EQ(ORM_PlanTitle("/home/b/velk/testplans/a.qtp", "/home/b/velk/"), "testplans/a.qtp");
  EXPECT_EQ(ORM_PlanTitle("\\home\\b\\velk\\testplans\\a.qtp", "/home/b/velk"), "testplans\\a.qtp");
  EXPECT_EQ(ORM_PlanTitle("testplans\\demo1.qtp", "/home/b/velk"), "testplans\\demo1.qtp");
  EXPECT_EQ(ORM_PlanTitle("/other/home/b/velk/a.qtp", "/home/b/velk"), "/other/home/b/velk/a.qtp");
  EXPECT_EQ(ORM_PlanTitle("/home/b/velkX/a.qtp", "/home/b/velk"), "/home/b/velkX/a.qtp");
  EXPECT_EQ(ORM_PlanTitle("/HOME/b/velk/a.qtp", "/home/b/velk"), "/HOME/b/velk/a.qtp");
}

} // namespace
