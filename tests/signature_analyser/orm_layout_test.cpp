// The view layout as rectangles: the zoom from the window's width, the big
// scope, the mini-scopes on their grid or where a view moves them, the
// filler, the board panel and the tree panels; and the window's size in
// each mode.
#include <gtest/gtest.h>

#include <string>

#include "app/resources/layout.h"
#include "signature_analyser/station/window.h"

namespace {

std::string R(const PanelRect& r) {
  return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
         std::to_string(r.height);
}

class OrmLayout : public testing::Test {
protected:
  void SetUp() override { LeftPanelRect = {2, 2, 144, 100}; }
  void TearDown() override { LeftPanelRect = {2, 2, 100, 100}; }
};

TEST_F(OrmLayout, TheWorkedExampleAndTheBasicModes) {
  // 1148 wide: (1148 - 148) / 10 = 100 pixels per unit.
  ORM_ViewRects r = ORM_ComputeViewLayout("Advanced", "PCB", 1148, 600);
  EXPECT_FLOAT_EQ(r.zoom, 100.0f);
  EXPECT_EQ(R(r.ribbon), "2,2 144x596");
  EXPECT_EQ(R(r.bigScope), "148,2 498x498");
  EXPECT_EQ(R(r.mini[0]), "648,2 165x165") << "1.666 x 100 - 2 = 164.6, rounded";
  EXPECT_EQ(R(r.board), "648,2 498x498");
  EXPECT_EQ(R(r.filler), "148,502 998x96");
  // Basic and Basic-Auto: five units across, the big scope fills them.
  for (const char* mode : {"Basic", "Basic-Auto"}) {
    r = ORM_ComputeViewLayout(mode, "PCB", 1148, 600);
    EXPECT_FLOAT_EQ(r.zoom, 200.0f) << mode;
    EXPECT_EQ(R(r.bigScope), "148,2 998x998") << mode;
  }
  // Any other mode is laid out as Advanced.
  EXPECT_FLOAT_EQ(ORM_ComputeViewLayout("Expert", "PCB", 1148, 600).zoom, 100.0f);
}

TEST_F(OrmLayout, SmallWindowsKeepTheirLimits) {
  // Narrow: 25.2 pixels per unit would make 40-pixel mini-scopes; they are
  // held at 102 (and overlap).
  ORM_ViewRects r = ORM_ComputeViewLayout("Advanced", "9miniscopes", 400, 600);
  EXPECT_EQ(R(r.mini[0]), "274,2 102x102");
  EXPECT_EQ(R(r.mini[1]), "316,2 102x102");
  // Short: the filler under the scopes keeps a height of 1.
  r = ORM_ComputeViewLayout("Advanced", "9miniscopes", 1148, 300);
  EXPECT_EQ(R(r.filler), "148,502 998x1");
  // Narrower than the ribbon: a negative zoom, held by the clamps.
  r = ORM_ComputeViewLayout("Advanced", "9miniscopes", 100, 50);
  EXPECT_EQ(R(r.bigScope), "148,2 102x102");
  EXPECT_EQ(R(r.mini[0]), "124,2 102x102");
  EXPECT_EQ(R(r.filler), "148,1 1x48");
  EXPECT_EQ(R(r.ribbon), "2,2 144x46");
}

// Every view at 100 pixels per unit: columns 648, 815, 981; rows 2, 169,
// 335; a cell 165, 3.333 units 331, 5 units 498.
TEST_F(OrmLayout, EveryViewPlacesItsElements) {
  const struct {
    const char* view;
    std::vector<std::pair<int, std::string>> minis; // mini-scope k and its rectangle
    std::string board, test, bad;
  } cases[] = {
      {"9miniscopes",
       {{1, "648,2 165x165"}, {2, "815,2 165x165"}, {3, "981,2 165x165"}, {4, "648,169 165x165"},
        {5, "815,169 165x165"}, {6, "981,169 165x165"}, {7, "648,335 165x165"}, {8, "815,335 165x165"},
        {9, "981,335 165x165"}},
       "648,2 498x498", "648,2 498x498", "648,2 498x498"},
      {"6miniscopes+TestTree",
       {{2, "648,2 165x165"}, {3, "815,2 165x165"}, {4, "648,169 165x165"}, {5, "815,169 165x165"},
        {6, "648,335 165x165"}, {7, "815,335 165x165"}, {1, "648,2 165x165"}, {8, "815,335 165x165"}},
       "648,2 498x498", "981,2 165x498", "981,2 165x498"},
      {"3miniscopes+TestTree",
       {{4, "648,2 165x165"}, {5, "648,169 165x165"}, {6, "648,335 165x165"}},
       "648,2 498x498", "815,2 331x498", "815,2 331x498"},
      {"3miniscopes+TestTree+BadTree",
       {{4, "648,2 165x165"}, {5, "648,169 165x165"}, {6, "648,335 165x165"}},
       "648,2 498x498", "815,2 165x498", "981,2 165x498"},
      {"3miniscopes+PCB",
       {{4, "648,2 165x165"}, {5, "815,2 165x165"}, {6, "981,2 165x165"}},
       "648,169 498x331", "648,169 498x331", "648,169 498x331"},
      {"3miniscopes+PCB+TestTree",
       {{4, "648,2 165x165"}, {5, "815,2 165x165"}, {6, "981,2 165x165"}},
       "648,169 331x331", "981,169 165x331", "981,169 165x331"},
      {"2miniscopes+PCB+TestTree",
       {{4, "648,2 165x165"}, {6, "815,2 165x165"}, {5, "815,169 165x165"}},
       "648,169 331x331", "981,2 165x498", "981,2 165x498"},
      {"2miniscopes+PCB+TestTree+BadTree",
       {{4, "648,2 165x165"}, {6, "815,2 165x165"}},
       "648,169 331x331", "981,169 165x331", "981,2 165x165"},
      {"miniscope+PCB+TestTree+BadTree",
       {{4, "648,2 165x165"}, {5, "815,169 165x165"}},
       "648,169 331x331", "981,2 165x498", "815,2 165x165"},
      {"PCB", {{4, "648,169 165x165"}}, "648,2 498x498", "648,2 498x498", "648,2 498x498"},
      {"no such view", {{4, "648,169 165x165"}, {9, "981,335 165x165"}}, "648,2 498x498", "648,2 498x498",
       "648,2 498x498"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.view);
    const ORM_ViewRects r = ORM_ComputeViewLayout("Advanced", c.view, 1148, 600);
    for (const auto& [k, rect] : c.minis) EXPECT_EQ(R(r.mini[k - 1]), rect) << "mini-scope " << k;
    EXPECT_EQ(R(r.board), c.board);
    EXPECT_EQ(R(r.testPanel), c.test);
    EXPECT_EQ(R(r.badPanel), c.bad);
    EXPECT_EQ(R(r.bigScope), "148,2 498x498");
  }
}

// The grid in decimals as written (1.666, 3.333, 6.666, 8.333), not in
// thirds: at these widths 1.667 would make every cell a pixel larger.
TEST_F(OrmLayout, TheGridKeepsItsDecimalsAtOtherWidths) {
  const struct {
    int width;
    const char* first;  // mini-scope 1 at 5, 0
    const char* middle; // mini-scope 5 at 6.666, 1.666
    const char* last;   // mini-scope 9 at 8.333, 3.333
  } cases[] = {
      {1153, "651,2 165x165", "818,169 165x165", "985,337 165x165"},
      {1279, "713,2 186x186", "902,190 186x186", "1090,379 186x186"},
      {1555, "851,2 232x232", "1086,236 232x232", "1320,471 232x232"},
      {1921, "1035,2 293x293", "1330,297 293x293", "1625,593 293x293"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    const ORM_ViewRects r = ORM_ComputeViewLayout("Advanced", "9miniscopes", c.width, 1000);
    EXPECT_EQ(R(r.mini[0]), c.first);
    EXPECT_EQ(R(r.mini[4]), c.middle);
    EXPECT_EQ(R(r.mini[8]), c.last);
  }
}

// 534 x 408 and 1545 x 725, raised where the mode's lowest ribbon control
// would fall below the window: the Basic freeze controls end at 439, 465 and
// 517, the Advanced ones at 621, 647 and 699 (ORM310, ORM420, ORM460); the
// ribbon starts 2 below the menu bar and ends 2 above the bottom.
TEST_F(OrmLayout, WindowSizeOfEachMode) {
  const struct {
    const char* mode;
    const char* model;
    int menuBar, width, height;
  } cases[] = {
      {"Basic", "ORM310", 0, 534, 443},      {"Basic", "ORM311B", 22, 534, 465},
      {"Basic-Auto", "ORM420", 22, 534, 491}, {"Basic", "ORM460", 22, 534, 543},
      {"Advanced", "ORM310", 22, 1545, 725}, {"Advanced", "ORM460", 22, 1545, 725},
      {"Advanced", "ORM460", 30, 1545, 733}, {"Expert", "ORM460", 22, 0, 0},
  };
  for (const auto& c : cases) {
    const ORM_Size s = ORM_ModeWindowSize(c.mode, c.model, c.menuBar);
    EXPECT_EQ(s.width, c.width) << c.mode << " " << c.model;
    EXPECT_EQ(s.height, c.height) << c.mode << " " << c.model << " menu " << c.menuBar;
  }
}

} // namespace
