// The voltage reference's window through the real main loop on a clock the
// test owns: the first pass, the deferred re-layout, clicks on the link
// indicator, the menu items, and every numbered control where it belongs.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/resources/layout.h"
#include "main/main.h"
#include "platform/gui_testing.h"
#include "shell/timed_passes.h"
#include "support/files.h"
#include "voltage_reference/huv_fixture.h"

namespace {

// Port 97 with no device behind it makes each attempt to connect fail with a warning, which the
// indicator test counts. The update check starts at 1, so the first trigger of item 228 must store
// 0. There is no graticule key, and items 49 and 50 must not add one.
constexpr const char* kSettings = "ActiveInstrument=HUV72Z\r\nCheckWebsiteForUpdate=1\r\nHUV_ComPort=97\r\n";

// Builds the window afresh for each test and leaves it before its first main loop pass. A test
// then changes something (clock, size, mouse, menu), asks `passes` for passes, and reads the
// result from the widgets, the globals, the settings file or `messages`. Layout and click handling
// happen in those passes, so a check made before one still sees the old state.
class HuvWindowE2e : public ::testing::Test {
protected:
  std::unique_ptr<shell_test::TimedPasses> passes;
  std::vector<std::string> messages;

  void SetUp() override {
    plat::initGui();
    plat::testing::closeAllWindows();
    huv_test::ResetHuvState();
    unsetenv("VELK_COM97"); // a COM port that leads nowhere
    // The temporary stream closes at the end of this statement, so the file is complete before
    // initWindow runs further down. Binary mode keeps the \r\n line ends as written on every
    // platform.
    std::ofstream("settings.txt", std::ios::binary) << kSettings;
    // The hook answers at once, so no dialog waits for a user. It holds `this`, so TearDown must
    // replace it before the fixture goes away.
    plat::setDialogHook([this](const plat::DialogRequest& r) {
      messages.push_back(r.title + " " + r.text);
      return plat::DialogAnswer{};
    });
    passes = std::make_unique<shell_test::TimedPasses>(FamilyFor("HUV72Z"));
    ASSERT_EQ(plat::openWindow(kMainWindow, 0, 0, 500, 500, "VELK", plat::WinNormal), kMainWindow);
    HUV_InitSettleMs = 0;
    FamilyFor("HUV72Z").initWindow();
    plat::testing::settle();
    // Without this, the tests that compare the whole list or expect it empty would also see the
    // set-up's messages.
    messages.clear(); // the set-up's own (no graphics scheme here)
  }
  // Runs even when an assertion in SetUp failed. The communication thread stops first, while the
  // windows, the hook and the clock still exist, and the shared state is reset last so that the
  // next test starts clean.
  void TearDown() override {
    huv_test::StopCommThread();
    plat::testing::closeAllWindows();
    plat::setDialogHook({});
    passes.reset();
    huv_test::ResetHuvState();
  }
  // Reads the disk on each call, so a check sees what was really stored and not a value held in
  // memory.
  std::string Settings() { return velk_test::readFile("settings.txt"); }
};

TEST_F(HuvWindowE2e, FirstPassLaysOutDrawsAndMarks) {
  EXPECT_EQ(GeometryChanged, 1);
  // The set-up must leave no control event waiting, or the first pass would handle it as if the
  // user had clicked.
  EXPECT_EQ(plat::testing::takeEvents(plat::EventControl).size(), 0u);
  passes->PassNow();
  EXPECT_EQ(GeometryChanged, 0);
  const int clientHeight = plat::windowHeight(1) - plat::menuBarHeight(1);
  // The window was opened at 500 by 500, so this width comes from initWindow.
  EXPECT_EQ(plat::windowWidth(1), 1402);
  EXPECT_EQ(plat::controlHeight(kHuvPanel), clientHeight - 4);
  EXPECT_EQ(plat::controlWidth(kHuvPanel), 432);
  EXPECT_EQ(plat::controlX(kHuvGraphControl), 436);
  // The graph takes what the panel leaves: 1402 - 440 = 962 wide from x 436, ending at 1398, four
  // pixels short of the window's edge.
  EXPECT_EQ(plat::controlWidth(kHuvGraphControl), 1402 - 440);
  // The graph was drawn at the area's size and shown.
  EXPECT_EQ(HUV_GraphTime, passes->Now());
  EXPECT_EQ(plat::imageWidth(kHuvGraphImage), 1402 - 440);
  EXPECT_EQ(plat::imageHeight(kHuvGraphImage), clientHeight - 4);
  EXPECT_TRUE(plat::menuCheck(kMainMenu, 228));
  EXPECT_TRUE(plat::menuCheck(kMainMenu, 236));
  EXPECT_FALSE(plat::menuCheck(kMainMenu, 237));
  EXPECT_TRUE(plat::menuCheck(kMainMenu, 226));
  EXPECT_FALSE(plat::menuCheck(kMainMenu, 225));
  EXPECT_EQ(LinkIndicatorState, 0);
  EXPECT_EQ(plat::getText(kHuvLocationText), "0");
  // Nothing changes: the loop sleeps (no graph tick, no link).
  passes->NextPass();
  // Noted only after a second pass, so the comparison below is between two passes in which nothing
  // has changed.
  const int64_t drawn = HUV_GraphTime;
  EXPECT_EQ(MainLoopWaitMs(passes->Now()), kIdleWaitMs);
  passes->NextPass();
  EXPECT_EQ(HUV_GraphTime, drawn);
}

TEST_F(HuvWindowE2e, TwoResizesInASecondLayOutNowAndInTheNextSecond) {
  passes->PassNow();
  // Goes to the next whole second and 200 ms past it. From 350 ms into a second, that is 650 + 200
  // = 850 ms.
  passes->Advance(1000 - passes->IntoSecond() + 200); // 200 ms into a new second
  ASSERT_TRUE(plat::testing::resizeByUser(1, 1200, 700));
  passes->PassNow();
  const int h1 = 700 - plat::menuBarHeight(1) - 4;
  EXPECT_EQ(plat::controlHeight(kHuvPanel), h1);
  EXPECT_EQ(plat::controlWidth(kHuvGraphControl), 1200 - 440);

  // Brings the clock to about 500 ms into the second that already had its layout, so the new size
  // has to wait.
  passes->Advance(300);
  ASSERT_TRUE(plat::testing::resizeByUser(1, 1300, 760));
  passes->PassNow();
  EXPECT_EQ(plat::controlHeight(kHuvPanel), h1); // waits for its second
  // The loop comes back for it, at the latest 100 ms after the second turns.
  int64_t laidOutAt = 0;
  // The limit on the clock ends the loop if the layout never comes; the height check below then
  // fails instead of the test hanging.
  while (laidOutAt == 0 && passes->Now() < 100000000) {
    const int64_t t = passes->NextPass();
    if (plat::controlHeight(kHuvPanel) != h1) laidOutAt = t;
  }
  EXPECT_EQ(plat::controlHeight(kHuvPanel), 760 - plat::menuBarHeight(1) - 4);
  EXPECT_EQ(plat::controlWidth(kHuvGraphControl), 1300 - 440);
  EXPECT_LT(passes->IntoSecond(), 100);
  // A graph area narrower than nothing still draws.
  ASSERT_TRUE(plat::testing::resizeByUser(1, 300, 200));
  // A full second later the clock has left the second of the last layout, so this resize is not
  // held back.
  passes->Advance(1000);
  passes->PassNow();
  passes->Advance(200);
  passes->PassNow();
  // 300 - 440 would be -140, so the image is kept at one pixel wide.
  EXPECT_EQ(plat::imageWidth(kHuvGraphImage), 1);
}

TEST_F(HuvWindowE2e, TheIndicatorTogglesOnItsEdgesOnly) {
  passes->PassNow();
  const int left = plat::controlWindowX(kHuvLinkImage);
  const int top = plat::controlWindowY(kHuvLinkImage);
  EXPECT_EQ(left, 2);
  EXPECT_EQ(top, 25);
  // Both edges belong to the indicator: from (2, 25), right is 144 and bottom is 48, so a release
  // at (144, 48) counts while x 145 or y 49 misses.
  const int right = left + 142, bottom = top + 23;
  const std::string warning = "Warning #xxxx USB service unable to start - Please check instrument is connected via "
                              "USB and COM port number is correct.";
  struct Click {
    int x, y;
    bool hits;
  };
  // The misses are (145, 30) and (7, 49), each one pixel past a single edge. The hits are (144,
  // 30), (7, 48) and the corner (144, 48).
  for (const Click& c : {Click{right + 1, top + 5, false}, Click{left + 5, bottom + 1, false},
                         Click{right, top + 5, true}, Click{left + 5, bottom, true}, Click{right, bottom, true}}) {
    messages.clear();
    ASSERT_TRUE(plat::testing::mouseRelease(1, c.x, c.y));
    // Three passes leave room for a click that takes more than one to handle, and show that one
    // release gives one warning, not several.
    for (int i = 0; i < 3; ++i) passes->PassNow();
    // COM 97 leads nowhere: a toggle tries to connect and says so.
    EXPECT_EQ(messages, c.hits ? std::vector<std::string>{warning} : std::vector<std::string>{})
        << c.x << "," << c.y;
    // The link stays down after each hit, so the next hit tries to connect again and gives the
    // same warning.
    EXPECT_EQ(LinkRunning.load(), 0);
  }
  EXPECT_TRUE(plat::menuCheck(kMainMenu, 226)); // still shown closed (image 2222)
  EXPECT_EQ(LinkIndicatorState, 0);

  // A keyboard Send while the pointer rests on the indicator clicks nothing.
  messages.clear();
  // The list was cleared just before, so this release inside the indicator, at (7, 30), must not
  // toggle the link either.
  ASSERT_TRUE(plat::testing::mouseRelease(1, left + 5, top + 5, true));
  passes->PassNow();
  ASSERT_TRUE(plat::testing::activate(1));
  ASSERT_TRUE(plat::testing::focusControl(kHuvSendButton));
  // The pointer has not moved, so a handler that looked only at its position would try to connect
  // here and add a warning.
  ASSERT_TRUE(plat::testing::keyClickControl(kHuvSendButton));
  for (int i = 0; i < 3; ++i) passes->PassNow();
  EXPECT_TRUE(messages.empty());
}

TEST_F(HuvWindowE2e, MenuItemsStoreTheirSettings) {
  passes->PassNow();
  ASSERT_TRUE(plat::testing::triggerMenuItem(228));
  passes->PassNow();
  EXPECT_EQ(CheckWebsiteForUpdate, 0);
  EXPECT_FALSE(plat::menuCheck(kMainMenu, 228));
  EXPECT_NE(Settings().find("CheckWebsiteForUpdate=0\r\n"), std::string::npos);
  ASSERT_TRUE(plat::testing::triggerMenuItem(228));
  passes->PassNow();
  EXPECT_TRUE(plat::menuCheck(kMainMenu, 228));

  // The graticule choice has no key in the settings file: nothing is written.
  const std::string before = Settings();
  for (int item : {49, 50}) {
    ASSERT_TRUE(plat::testing::triggerMenuItem(item));
    passes->PassNow();
  }
  EXPECT_EQ(Settings(), before);
  EXPECT_TRUE(messages.empty());

  // An instrument item only stores the choice for the next start.
  const std::vector<int> controls = plat::testing::windowControls(1);
  ASSERT_TRUE(plat::testing::triggerMenuItem(235));
  passes->PassNow();
  EXPECT_EQ(messages, std::vector<std::string>{"Info Change will take effect when you restart VELK"});
  EXPECT_NE(Settings().find("ActiveInstrument=DRX725\r\n"), std::string::npos);
  EXPECT_TRUE(plat::menuCheck(kMainMenu, 235));
  EXPECT_FALSE(plat::menuCheck(kMainMenu, 236));
  EXPECT_EQ(plat::testing::windowControls(1), controls);
  EXPECT_EQ(plat::windowWidth(1), 1402);
}

TEST_F(HuvWindowE2e, TheMenuTreeInOrder) {
  // Two spaces of indent stand for one level, " >" marks a submenu and "-" a separator. The number
  // is the one triggerMenuItem takes. The whole list is compared, so adding, moving or renaming an
  // item means changing it here.
  const std::vector<std::string> want = {
      "File >", "  26 Open", "  27 Save",
      "Instrument >", "  225 Connect", "  226 Disconnect", "  -", "  229 Select COM Port", "  -",
      "  Change Instrument >",
      "    ORM - Analog Signature Analysers >", "      230 ORM310", "      231 ORM311B", "      232 ORM420",
      "      233 ORM460",
      "    WEL - Power Analysers >", "      234 WEL310",
      "    DRX - Curve Tracers >", "      235 DRX725",
      "    JOT - Source Picoammeters >", "      237 JOT310",
      "    HUV - Voltage References >", "      236 HUV72Z",
      "Graph >", "  Graticule >", "    49 On (default)", "    50 Off",
      "Utilities >", "  228 Daily Update Check",
      "Help >", "  146 About", "  Support >", "    149 Support Info",
  };
  EXPECT_EQ(plat::testing::menuOutline(kMainMenu), want);
}

TEST_F(HuvWindowE2e, ThePanelsHeadingsLabelsAndColumnTitles) {
  // The kind decides the expected look: a Label is right-aligned and the others centred, and a
  // Heading has the header colours while the others have the panel's.
  enum Kind { Heading, Label, Title };
  struct Free {
    Kind kind;
    int x, y, w;
    const char* text;
  };
  // Positions are relative to the panel. Label rows are 26 apart and column titles 71 apart (69
  // wide and a gap of 2). The space that ends each label is part of the text looked up.
  const Free want[] = {
      {Heading, 0, 0, 432, "Communication"},
      {Label, 2, 55, 141, "Mode(0), ADC(1/2): "},
      {Label, 2, 81, 141, "EE Address(3), Data(4): "},
      {Label, 2, 107, 141, "PWM(5/6), Checksum(7): "},
      {Label, 2, 133, 141, "RX Packets (Good/Bad): "},
      {Label, 2, 159, 141, "Read EEPROM (0-63): "},
      {Label, 2, 185, 141, "Comms/Mode: "},
      {Label, 2, 211, 141, "Program EEPROM: "},
      {Label, 2, 237, 141, "Location (0-63): "},
      {Label, 2, 263, 141, "PWM Data (0-65535): "},
      {Label, 2, 289, 141, "Send Data to HUV72Z: "},
      {Heading, 0, 312, 432, "Calibration Points"},
      {Title, 2, 341, 69, "Capture"},
      {Title, 73, 341, 69, "ADC"},
      {Title, 144, 341, 69, "PWM"},
      {Title, 215, 341, 69, "Voltage"},
      {Title, 286, 341, 69, "Temp"},
      {Title, 357, 341, 69, "Clear"},
      {Heading, 0, 624, 432, "Calculation & Graphing"},
      {Label, 2, 653, 141, "Calculate CAL Table: "},
      {Label, 2, 679, 141, "Show Table on Graph: "},
      {Label, 2, 705, 141, "Program HUV72Z w/Table: "},
      {Label, 2, 731, 141, "Data Sent to HUV72Z: "},
  };
  // The texts without a number of their own, by their text.
  std::vector<int> free;
  for (int n : plat::testing::windowControls(kMainWindow)) {
    // Controls with a number of their own, such as 1811, lie below this bound.
    if (n >= 100000) free.push_back(n);
  }
  EXPECT_EQ(free.size(), std::size(want)) << "no other text without a number";
  // Only the low 24 bits are compared, so a value such as 0xFF123456 is checked as 0x123456.
  const int panelFront = static_cast<int>(ORM_ColourPanelText & 0xFFFFFF);
  const int panelBack = static_cast<int>(ORM_ColourPanel & 0xFFFFFF);
  const int headerFront = static_cast<int>(ORM_ColourHeaderText & 0xFFFFFF);
  const int headerBack = static_cast<int>(ORM_ColourHeader & 0xFFFFFF);
  for (const Free& f : want) {
    SCOPED_TRACE(f.text);
    // Zero means not found yet. A second match is reported in the loop, and no match at all stops
    // the test, since the checks below need a real control.
    int n = 0;
    for (int c : free) {
      if (plat::getText(c) == f.text) {
        EXPECT_EQ(n, 0) << "one control of this text";
        n = c;
      }
    }
    ASSERT_NE(n, 0);
    EXPECT_EQ(plat::controlType(n), plat::CtlText);
    EXPECT_EQ(plat::controlX(n), f.x);
    EXPECT_EQ(plat::controlY(n), f.y);
    EXPECT_EQ(plat::controlWidth(n), f.w);
    EXPECT_EQ(plat::controlHeight(n), 23);
    EXPECT_EQ(plat::controlWindowX(n), 2 + f.x) << "inside the panel";
    EXPECT_EQ(plat::testing::textAlignment(n), f.kind == Label ? 'R' : 'C');
    EXPECT_EQ(plat::getColor(n, plat::ColorFront), f.kind == Heading ? headerFront : panelFront);
    EXPECT_EQ(plat::getColor(n, plat::ColorBack), f.kind == Heading ? headerBack : panelBack);
  }
}

TEST_F(HuvWindowE2e, EveryNumberedControlAtItsRectangle) {
  struct Rect {
    int n, type, x, y, w;
  };
  // Within a row, texts sit three pixels lower than edits, check boxes and buttons: 159 against
  // 156 for the EEPROM row. A button, edit and button together fill the width of one wide button:
  // 34 + 2 + 69 + 2 + 34 = 141.
  std::vector<Rect> rects = {
      {kHuvLinkImage, plat::CtlImage, 0, 23, 142},   {1734, plat::CtlText, 144, 55, 69},
      {1735, plat::CtlText, 215, 55, 69},             {1736, plat::CtlText, 144, 81, 69},
      {1737, plat::CtlText, 215, 81, 69},             {1738, plat::CtlText, 144, 107, 69},
      {1739, plat::CtlText, 215, 107, 69},            {1740, plat::CtlText, 144, 133, 141},
      {1741, plat::CtlEdit, 144, 156, 69},            {1742, plat::CtlText, 215, 159, 69},
      {1743, plat::CtlCheckBox, 144, 182, 69},        {1744, plat::CtlCheckBox, 215, 182, 69},
      {1745, plat::CtlCheckBox, 144, 208, 69},        {1747, plat::CtlButton, 144, 234, 34},
      {1746, plat::CtlEdit, 180, 234, 69},            {1748, plat::CtlButton, 251, 234, 34},
      {1750, plat::CtlButton, 144, 260, 34},          {1749, plat::CtlEdit, 180, 260, 69},
      {1751, plat::CtlButton, 251, 260, 34},          {1723, plat::CtlButton, 144, 286, 141},
      {1812, plat::CtlButton, 144, 650, 141},         {1813, plat::CtlButton, 144, 676, 141},
      {1814, plat::CtlButton, 144, 702, 141},         {1815, plat::CtlText, 144, 731, 141},
  };
  const int columnX[] = {2, 73, 144, 215, 286, 357};
  for (int n = 1; n <= 10; ++n) {
    for (int c = 0; c < 6; ++c) {
      // Numbers run along each row, six to a row, with buttons at both ends and edits between. Row
      // 10, column 5 gives 1752 + 54 + 5 = 1811, at y 364 + 234 = 598.
      rects.push_back({1752 + 6 * (n - 1) + c, c == 0 || c == 5 ? plat::CtlButton : plat::CtlEdit, columnX[c],
                       364 + 26 * (n - 1), 69});
    }
  }
  for (const Rect& r : rects) {
    EXPECT_EQ(plat::controlType(r.n), r.type) << r.n;
    EXPECT_EQ(plat::controlX(r.n), r.x) << r.n;
    EXPECT_EQ(plat::controlY(r.n), r.y) << r.n;
    EXPECT_EQ(plat::controlWidth(r.n), r.w) << r.n;
    EXPECT_EQ(plat::controlHeight(r.n), 23) << r.n;
    EXPECT_EQ(plat::controlWindowX(r.n), 2 + r.x) << r.n; // inside the panel
  }
  // The first and last controls of the grid confirm the numbering. No pass has run in this test,
  // so these are the texts and states as initWindow leaves them.
  EXPECT_EQ(plat::getText(1752), "Set 1");
  EXPECT_EQ(plat::getText(1811), "Clear 10");
  EXPECT_EQ(plat::getText(1741), "0");
  EXPECT_EQ(plat::getText(1734), "--");
  EXPECT_EQ(plat::getState(1743), 1);
  EXPECT_EQ(plat::getState(1744), 0);
  EXPECT_EQ(plat::getText(1815), "");
  EXPECT_EQ(plat::testing::textAlignment(1815), 'C');
}

} // namespace
