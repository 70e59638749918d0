// The station's window as its set-up builds it (offscreen, the real
// widgets): the ribbon of each model against its table, the lists and their
// first selections, the window's size in each mode with every control of the
// mode inside it, the link image, the click on the overlap of the BAD image
// and the auto start image; and the state refresh's run-state, percentage,
// check-mark and mode rules.
#include <gtest/gtest.h>

#include <cstdint>

#include "signature_analyser/station_fixture.h"

namespace {

using orm_test::StationTest;

class OrmWindow : public StationTest {};

int TypeOf(ORM_RibbonKind kind) {
  switch (kind) {
    case ORM_RibbonKind::Header:
    case ORM_RibbonKind::StatusText: return plat::CtlText;
    case ORM_RibbonKind::Image: return plat::CtlImage;
    case ORM_RibbonKind::ImageButton: return plat::CtlImageButton;
    case ORM_RibbonKind::Button: return plat::CtlButton;
    case ORM_RibbonKind::Toggle:
    case ORM_RibbonKind::WrappedToggle: return plat::CtlToggle;
    case ORM_RibbonKind::CheckBox: return plat::CtlCheckBox;
    case ORM_RibbonKind::List: return plat::CtlCombo;
  }
  return 0;
}

// The control of window 1 whose text is `text` (headers with free numbers).
int ControlWithText(const std::string& text) {
  for (int n : plat::testing::windowControls(kMainWindow)) {
    if (plat::controlType(n) == plat::CtlText && plat::getText(n) == text) return n;
  }
  return 0;
}

TEST_F(OrmWindow, EachModelGetsItsRibbon) {
  for (const char* model : {"ORM310", "ORM311B", "ORM420", "ORM460"}) {
    SCOPED_TRACE(model);
    plat::testing::closeAllWindows();
    orm_test::ResetStationWindow();
    Settings_Write("settings.txt", "ORM_Mode", "Advanced");
    BuildWindow(model);
    const int variant = ORM_RibbonVariant(model);
    EXPECT_EQ(variant, std::string(model) == "ORM420" ? 1 : std::string(model) == "ORM460" ? 2 : 0);
    for (const ORM_RibbonControl& c : ORM_Ribbon) {
      SCOPED_TRACE(c.number != 0 ? std::to_string(c.number) : std::string(c.text));
      const int n = c.number != 0 ? c.number : ControlWithText(c.text);
      if (c.y[variant] < 0) {
        EXPECT_EQ(n == 0 || !plat::isControl(n), true) << "not on this model";
        continue;
      }
      ASSERT_TRUE(plat::isControl(n));
      EXPECT_EQ(plat::controlType(n), TypeOf(c.kind));
      EXPECT_EQ(plat::controlX(n), c.x);
      EXPECT_EQ(plat::controlY(n), c.y[variant]);
      EXPECT_EQ(plat::controlWidth(n), c.width);
      EXPECT_EQ(plat::controlHeight(n), c.height);
      if (c.kind != ORM_RibbonKind::Image && c.kind != ORM_RibbonKind::ImageButton &&
          c.kind != ORM_RibbonKind::List && c.number != kOrmGoodPercent && c.number != kOrmBadPercent &&
          c.number != kOrmLinkText) {
        EXPECT_EQ(plat::getText(n), c.text);
      }
      EXPECT_EQ(plat::toolTip(n), c.toolTip);
      if (c.kind == ORM_RibbonKind::List) {
        const std::vector<std::string> entries = ORM_RibbonListEntries(c.number, model);
        ASSERT_EQ(plat::countItems(n), static_cast<int>(entries.size()));
        for (int i = 0; i < plat::countItems(n); ++i) EXPECT_EQ(plat::itemText(n, i), entries[i]);
      }
    }
    EXPECT_EQ(plat::countItems(kOrmListResistance), variant == 0 ? 3 : 8);
    EXPECT_EQ(plat::itemText(kOrmListResistance, variant == 0 ? 2 : 7),
              variant == 0 ? "Resistance: 100 ohms" : "Resistance: 50 ohms");
    // Where the lists start.
    EXPECT_EQ(plat::itemText(kOrmListButtonA, plat::getState(kOrmListButtonA)), "A= Cycle Frequency");
    EXPECT_EQ(plat::itemText(kOrmListButtonB, plat::getState(kOrmListButtonB)), "B= Cycle Voltage");
    EXPECT_EQ(plat::countItems(kOrmListButtonA), 16);
    EXPECT_EQ(plat::itemText(kOrmListButtonB, 15), "B= THAW");
    if (variant > 0) {
      EXPECT_EQ(plat::itemText(kOrmListDcLevel, plat::getState(kOrmListDcLevel)), " 0V");
      EXPECT_EQ(plat::countItems(kOrmListDcLevel), 40);
      EXPECT_EQ(plat::getState(kOrmListDcMode), 0);
    }
    if (variant == 2) {
      EXPECT_EQ(plat::countItems(kOrmListScanSig), 41);
      EXPECT_EQ(plat::itemText(kOrmListScanCom, 40), "Com: 40");
    }
    EXPECT_EQ(plat::getState(kOrmUsePlanSettings), 1);
    EXPECT_EQ(plat::getState(kOrmCaptureCheckBox), 0);
    // The set-up never connects; the thread runs.
    EXPECT_EQ(LinkRunning.load(), 0);
    EXPECT_NE(CommThreadHandle.load(), 0);
    EXPECT_EQ(LinkIndicatorState, 99);
    for (int x : {5, 35, 60}) {
      EXPECT_EQ(plat::testing::shownPixel(kOrmLinkImage, x, 11), plat::imagePixel(2222, x, 11)) << x;
    }
    stopCommThread();
  }
}

// Each mode's window holds every control of the mode in the ribbon, which
// the layout stretches to the window's inner height.
TEST_F(OrmWindow, EveryModeShowsAllItsControls) {
  for (const char* model : {"ORM310", "ORM460"}) {
    for (const char* mode : {"Advanced", "Basic", "Basic-Auto"}) {
      SCOPED_TRACE(std::string(model) + " " + mode);
      plat::testing::closeAllWindows();
      orm_test::ResetStationWindow();
      Settings_Write("settings.txt", "ORM_Mode", mode);
      BuildWindow(model);
      const bool advanced = std::string(mode) == "Advanced";
      EXPECT_EQ(plat::windowWidth(kMainWindow), advanced ? 1545 : 534);
      EXPECT_GE(plat::windowHeight(kMainWindow), advanced ? 725 : 408);
      const int ribbonBottom = plat::controlY(kOrmRibbon) + plat::controlHeight(kOrmRibbon);
      EXPECT_LE(ribbonBottom, plat::windowHeight(kMainWindow) - plat::menuBarHeight(kMainWindow));
      for (const ORM_RibbonControl& c : ORM_Ribbon) {
        if (c.number == 0 || !plat::isControl(c.number)) continue;
        const bool shown = advanced ? !ORM_BasicOnly(c.number) : !ORM_AdvancedOnly(c.number);
        EXPECT_EQ(plat::isHidden(c.number), !shown) << c.number;
        if (shown) {
          EXPECT_LE(plat::controlY(c.number) + c.height, plat::controlHeight(kOrmRibbon)) << c.number;
        }
      }
      // The mini-scope and board sizes the drawing gets are the controls'.
      const int k = advanced ? 4 : 1;
      EXPECT_EQ(ORM_MiniScopeSize[k][0], plat::controlWidth(kOrmMiniScope1 + k - 1));
      EXPECT_EQ(ORM_BoardPanelSize[1], plat::controlHeight(kOrmBoardPanel));
      EXPECT_EQ(plat::isHidden(kOrmBigScope), false);
      EXPECT_EQ(plat::isHidden(kOrmBoardPanel), !advanced);
      stopCommThread();
    }
  }
}

// The auto start image lies over the lower half of the BAD image: a click
// there reaches the auto start image only.
TEST_F(OrmWindow, AClickOnTheOverlapReachesTheImageOnTop) {
  Settings_Write("settings.txt", "ORM_Mode", "Advanced");
  BuildWindow("ORM310");
  plat::testing::clearEvents();
  const int x = plat::controlWindowX(kOrmBadImage) + 30;
  const int y = plat::controlWindowY(kOrmAutoStart) + 10;
  ASSERT_LT(y, plat::controlWindowY(kOrmBadImage) + plat::controlHeight(kOrmBadImage));
  ASSERT_TRUE(plat::testing::mouseRelease(kMainWindow, x, y));
  std::vector<int> clicked;
  for (const plat::Event& e : plat::testing::takeEvents(plat::EventControl)) clicked.push_back(e.control);
  EXPECT_EQ(clicked, std::vector<int>{kOrmAutoStart});
  // Above the overlap: the BAD image.
  ASSERT_TRUE(plat::testing::mouseRelease(kMainWindow, x, plat::controlWindowY(kOrmBadImage) + 5));
  clicked.clear();
  for (const plat::Event& e : plat::testing::takeEvents(plat::EventControl)) clicked.push_back(e.control);
  EXPECT_EQ(clicked, std::vector<int>{kOrmBadImage});
  stopCommThread();
}

TEST_F(OrmWindow, TheStateRefreshFollowsTheRunStateAndThePlan) {
  Settings_Write("settings.txt", "ORM_Mode", "Advanced");
  BuildWindow("ORM310");
  MakePlan({{"U1", "1", "Good", "Yes"}, {"U1", "2", "Bad", "Yes"}, {"U2", "1", "Untested", "Yes"}});
  const struct {
    int state;
    bool navigation, results, edit;
    bool badEmpty;
  } rows[] = {{1, true, true, false, false}, {2, true, false, true, true}, {3, false, true, false, false},
              {4, false, false, true, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.state);
    ORM_RunState = row.state;
    ORM_UpdateMenuState();
    for (int n : {1404, 1405, 1406, 1407, 1408, 1409}) EXPECT_EQ(plat::isDisabled(n), !row.navigation) << n;
    for (int n : {1419, 1420, 1421}) EXPECT_EQ(plat::isDisabled(n), !row.results) << n;
    EXPECT_EQ(plat::isDisabled(kOrmEditRecords), !row.edit);
    EXPECT_EQ(plat::testing::shownPixel(kOrmBadImage, 30, 10) == -1, row.badEmpty);
  }
  EXPECT_EQ(plat::getText(kOrmGoodPercent), "33.33%");
  EXPECT_EQ(plat::getText(kOrmBadPercent), "33.33%");
  // The plan's last record counts too.
  MakePlan({{"U1", "1", "Good", "Yes"}, {"U1", "2", "Untested", "Yes"}, {"U2", "1", "Bad", "Yes"},
            {"U2", "2", "Good", "Yes"}});
  ORM_UpdateMenuState();
  EXPECT_EQ(plat::getText(kOrmGoodPercent), "50.00%");
  EXPECT_EQ(plat::getText(kOrmBadPercent), "25.00%");
  MakePlan({});
  ORM_UpdateMenuState();
  EXPECT_EQ(plat::getText(kOrmGoodPercent), "0.00%");

  // Generator lists from the applied values; a channel beyond the list
  // leaves the selection.
  ORM_GenVoltage = 300;
  ORM_GenResistance = 5000; // no such entry on an ORM310
  ORM_GenFrequency = 1000;
  ORM_UpdateMenuState();
  EXPECT_EQ(plat::getState(kOrmListVoltage), 1);
  EXPECT_EQ(plat::getState(kOrmListResistance), 0);
  EXPECT_EQ(plat::getState(kOrmListFrequency), 6);

  // Mode and view are applied once per change; "Basic-Auto" ticks neither
  // Basic nor Advanced.
  plat::resizeWindow(kMainWindow, 900, 700);
  ORM_UpdateMenuState();
  EXPECT_EQ(plat::windowWidth(kMainWindow), 900) << "nothing changed: the user's size stays";
  ORM_Mode = "Basic-Auto";
  ORM_UpdateMenuState();
  EXPECT_EQ(plat::windowWidth(kMainWindow), 534);
  EXPECT_FALSE(plat::menuCheck(kMainMenu, 162));
  EXPECT_FALSE(plat::menuCheck(kMainMenu, 164));
  EXPECT_EQ(RedrawPending, 1);
  ORM_DisplayView = "PCB";
  ORM_Mode = "Advanced";
  ORM_UpdateMenuState();
  EXPECT_EQ(ORM_ViewShown[10], 1);
  EXPECT_FALSE(plat::isHidden(kOrmBoardPanel));
  EXPECT_TRUE(plat::isHidden(kOrmMiniScope1 + 3));
  EXPECT_TRUE(plat::isHidden(kOrmTestPanel));
  stopCommThread();
}

// Which elements each view shows in Advanced mode, and in Basic the big
// scope alone: the flags the clicks go by and the controls' visibility.
TEST_F(OrmWindow, EachViewShowsItsElements) {
  Settings_Write("settings.txt", "ORM_Mode", "Advanced");
  BuildWindow("ORM310");
  stopCommThread();
  // Big scope, mini-scopes 1..9, board panel, TestTree, Bad TestTree.
  const int elements[kOrmViewElements] = {2365, 2366, 2367, 2368, 2369, 2370, 2371,
                                          2372, 2373, 2374, 2312, 244,  245};
  const struct {
    const char* view;
    std::vector<int> shown;
  } views[] = {
      {"9miniscopes", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0}},
      {"6miniscopes+TestTree", {1, 0, 1, 1, 1, 1, 1, 1, 0, 0, 0, 1, 0}},
      {"3miniscopes+TestTree", {1, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 1, 0}},
      {"3miniscopes+PCB", {1, 0, 0, 0, 1, 1, 1, 0, 0, 0, 1, 0, 0}},
      {"3miniscopes+PCB+TestTree", {1, 0, 0, 0, 1, 1, 1, 0, 0, 0, 1, 1, 0}},
      {"2miniscopes+PCB+TestTree", {1, 0, 0, 0, 1, 0, 1, 0, 0, 0, 1, 1, 0}},
      {"PCB", {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0}},
      {"3miniscopes+TestTree+BadTree", {1, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 1, 1}},
      {"2miniscopes+PCB+TestTree+BadTree", {1, 0, 0, 0, 1, 0, 1, 0, 0, 0, 1, 1, 1}},
      {"miniscope+PCB+TestTree+BadTree", {1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 1, 1}},
  };
  const std::vector<int> basic{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  auto check = [&](const std::vector<int>& want) {
    for (int i = 0; i < kOrmViewElements; ++i) {
      EXPECT_EQ(ORM_ViewShown[i], want[i]) << elements[i];
      EXPECT_EQ(plat::isHidden(elements[i]), want[i] == 0) << elements[i];
    }
  };
  for (const auto& v : views) {
    SCOPED_TRACE(v.view);
    ORM_Mode = "Advanced";
    ORM_DisplayView = v.view;
    ORM_UpdateMenuState();
    check(v.shown);
    ORM_Mode = "Basic";
    ORM_UpdateMenuState();
    check(basic);
  }
  // A view of no such name keeps what the last one showed.
  ORM_Mode = "Advanced";
  ORM_DisplayView = "PCB";
  ORM_UpdateMenuState();
  ORM_DisplayView = "10miniscopes";
  ORM_UpdateMenuState();
  check(views[6].shown);
}

TEST(OrmStateTables, ListIndexesAndPercentages) {
  const struct {
    float mv;
    int index;
  } volts[] = {{0, 0}, {299, 0}, {300, 1}, {499.4f, 1}, {1000, 4}, {12499, 9}, {12500, 4}, {15000, 4},
               {20000, 4}, {-5, 4}};
  for (const auto& v : volts) EXPECT_EQ(ORM_VoltageListIndex(v.mv), v.index) << v.mv;
  EXPECT_EQ(ORM_ResistanceListIndex(5000, "ORM310"), 0);
  EXPECT_EQ(ORM_ResistanceListIndex(5000, "ORM420"), 1);
  EXPECT_EQ(ORM_ResistanceListIndex(50, "ORM460"), 7);
  EXPECT_EQ(ORM_ResistanceListIndex(100, "ORM311B"), 2);
  EXPECT_EQ(ORM_FrequencyListIndex(10), 0);
  EXPECT_EQ(ORM_FrequencyListIndex(1000), 6);
  EXPECT_EQ(ORM_FrequencyListIndex(60), 3);
  EXPECT_EQ(ORM_PercentText(1, 3), "33.33%");
  EXPECT_EQ(ORM_PercentText(2, 3), "66.67%");
  EXPECT_EQ(ORM_PercentText(3, 3), "100.00%");
  EXPECT_EQ(ORM_PercentText(0, 0), "0.00%");
  int flags[kOrmViewElements];
  EXPECT_FALSE(ORM_ViewFlags("10miniscopes", flags));
  ASSERT_TRUE(ORM_ViewFlags("3miniscopes+TestTree+BadTree", flags));
  EXPECT_EQ(std::vector<int>(flags, flags + kOrmViewElements),
            (std::vector<int>{1, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 1, 1}));
}

} // namespace

// The set-up asks for the first pass itself: the loop runs it right after
// the settle instead of sleeping out its idle wait first.
TEST_F(OrmWindow, TheFirstPassComesRightAfterTheSettle) {
  ClearRequestedPassesDue(INT64_MAX); // nothing left over from earlier tests
  BuildWindow();
  EXPECT_LE(RequestedPassAt(), plat::msNow());
  ORM_HandleEvent();
  EXPECT_EQ(GeometryChanged, 0);
  EXPECT_EQ(RedrawPending, 0);
}
