// The curve tracer's menu bar and handler through the real menu: the tree in
// order, option toggles written at once with their marks, the guide item,
// the graticule that never reaches settings.txt, inert items, the boxes and
// the windows the items open, and the instrument items.
#include "app/about.h"
#include "curve_tracer/drx_window_fixture.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "sim/bounded_wait.h"
#include "support/files.h"

namespace {

using drx_test::WindowTest;

class DrxMenu : public WindowTest {
protected:
  void SetUp() override {
    WindowTest::SetUp();
    Pass();
  }
  // Chooses the item through the real menu and runs a pass on its event.
  void Choose(int item) {
    plat::testing::clearEvents();
    ASSERT_TRUE(plat::testing::triggerMenuItem(item)) << item;
    Pass();
  }
  std::string SettingsFile() { return velk_test::readFile("settings.txt"); }
  bool InFile(const std::string& line) { return SettingsFile().find(line + "\r\n") != std::string::npos; }
  int DialogsTitled(const std::string& title) {
    int n = 0;
    for (const std::string& m : Messages()) {
      n += m.rfind(title + "|", 0) == 0 ? 1 : 0;
    }
    return n;
  }
};

TEST_F(DrxMenu, TheTreeInOrder) {
  const std::vector<std::string> want = {
      "File >", "  25 New", "  26 Open", "  27 Save",
      "Instrument >", "  1569 Connect", "  1570 Disconnect", "  -", "  229 Select COM Port", "  -",
      "  Change Instrument >",
      "    ORM - Analog Signature Analysers >", "      230 ORM310", "      231 ORM311B", "      232 ORM420",
      "      233 ORM460",
      "    WEL - Power Analysers >", "      234 WEL310",
      "    DRX - Curve Tracers >", "      235 DRX725",
      "    JOT - Source Picoammeters >", "      237 JOT310",
      "    HUV - Voltage References >", "      236 HUV72Z",
      "HV supply >", "  1571 HV Supply Auto-Off",
      "StepGen >", "  1572 Base Clamping in Current Mode (default ON)", "  1573 Include Step 0 Run (default OFF)",
      "Scope >", "  Graticule >", "    1574 On (default)", "    1575 Off",
      "Display >", "  Live Readings >", "    1582 Calibrated Values, Real-time (default)",
      "    1581 Calibrated Values, Smoothed", "    1583 Raw Value", "  -",
      "  Connection Guide (experimental) >", "    1577 On", "    1578 Off (default)", "  -",
      "  1576 Display Colours",
      "Utilities >", "  Calibrate >", "    1579 Calibrate DAC/ADC", "  1580 Calibrate Offset/Parasitics", "  -",
      "  228 Daily Update Check",
      "Help >", "  146 About", "  Support >", "    149 Support Info",
  };
  EXPECT_EQ(plat::testing::menuOutline(kMainMenu), want);
}

TEST_F(DrxMenu, TogglesAreWrittenAtOnceAndMoveTheirMarks) {
  struct Case {
    int item;
    int64_t* option;
    const char* key;
    int64_t before, after;
  };
  const Case cases[] = {
      {1572, &DRX_BaseGate_ClampMenuOption, "DRX_BaseGate_ClampMenuOption", 1, 0},
      {1572, &DRX_BaseGate_ClampMenuOption, "DRX_BaseGate_ClampMenuOption", 0, 1},
      {1573, &DRX_BaseGate_ZeroStepOption, "DRX_BaseGate_ZeroStepOption", 1, 0},
      {1573, &DRX_BaseGate_ZeroStepOption, "DRX_BaseGate_ZeroStepOption", 7, 0}, // hand-edited
      {228, &CheckWebsiteForUpdate, "CheckWebsiteForUpdate", 1, 0},
      {228, &CheckWebsiteForUpdate, "CheckWebsiteForUpdate", 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    *c.option = c.before;
    Choose(c.item);
    EXPECT_EQ(*c.option, c.after);
    EXPECT_TRUE(InFile(std::string(c.key) + "=" + std::to_string(c.after)));
    EXPECT_EQ(plat::menuCheck(kMainMenu, c.item), c.after == 1);
  }

  struct Choice {
    int item;
    std::string* option;
    const char* key;
    const char* value;
    std::vector<int> marked, unmarked;
  };
  const Choice choices[] = {
      {1581, &DRX_LiveReadings, "DRX_LiveReadings", "Smoothed", {1581}, {1582, 1583}},
      {1583, &DRX_LiveReadings, "DRX_LiveReadings", "Raw", {1583}, {1581, 1582}},
      {1582, &DRX_LiveReadings, "DRX_LiveReadings", "Realtime", {1582}, {1581, 1583}},
      {1577, &DRX_ConnectionGuide, "DRX_ConnectionGuide", "On", {1577}, {1578}},
      {1578, &DRX_ConnectionGuide, "DRX_ConnectionGuide", "Off", {1578}, {1577}},
  };
  for (const Choice& c : choices) {
    SCOPED_TRACE(c.item);
    Choose(c.item);
    EXPECT_EQ(*c.option, c.value);
    EXPECT_TRUE(InFile(std::string(c.key) + "=" + c.value));
    for (int m : c.marked) {
      EXPECT_TRUE(plat::menuCheck(kMainMenu, m)) << m;
    }
    for (int m : c.unmarked) {
      EXPECT_FALSE(plat::menuCheck(kMainMenu, m)) << m;
    }
  }
}

TEST_F(DrxMenu, TheGuideItemRewritesAndLaysOutAgainEvenWhenAlreadyOn) {
  // The re-layout waits for its second: held off while the flag is looked
  // at (a second boundary passing must not lay out before), then let go.
  const int64_t heldOff = plat::secondsNow() + 1000;
  LayoutTime = heldOff;
  Choose(1577);
  EXPECT_EQ(GeometryChanged, 1);
  LayoutTime = 0;
  Pass();
  EXPECT_EQ(GeometryChanged, 0);
  EXPECT_FALSE(plat::isHidden(kDrxGuidePanel));
  EXPECT_EQ(plat::controlWidth(kDrxScopeControl), 818);
  // A hand edit meanwhile; choosing "On" again writes it again.
  Settings_Write("settings.txt", "DRX_ConnectionGuide", "Off");
  LayoutTime = heldOff;
  Choose(1577);
  EXPECT_TRUE(InFile("DRX_ConnectionGuide=On"));
  EXPECT_EQ(GeometryChanged, 1);
  Choose(1578);
  LayoutTime = 0;
  Pass();
  EXPECT_TRUE(plat::isHidden(kDrxGuidePanel));
  EXPECT_EQ(plat::controlWidth(kDrxScopeControl), 1106);
}

TEST_F(DrxMenu, GraticuleMarksMoveButTheKeyNeverEntersTheFile) {
  Choose(1575);
  EXPECT_EQ(DRX_Scope1GraticuleMode, "Off");
  EXPECT_TRUE(plat::menuCheck(kMainMenu, 1575));
  EXPECT_FALSE(plat::menuCheck(kMainMenu, 1574));
  Choose(1574);
  EXPECT_TRUE(plat::menuCheck(kMainMenu, 1574));
  EXPECT_EQ(SettingsFile().find("DRX_Scope1GraticuleMode"), std::string::npos);
}

TEST_F(DrxMenu, InertItemsBoxesAndInstrumentItems) {
  const std::string before = SettingsFile();
  for (int item : {25, 26, 27, 1571}) {
    PanelDirty = 0;
    Choose(item);
    EXPECT_EQ(SettingsFile(), before) << item;
  }
  EXPECT_TRUE(Messages().empty());
  Choose(146);
  Choose(149);
  EXPECT_EQ(DialogsTitled("About"), 1);
  EXPECT_EQ(DialogsTitled("Support"), 1);
  // About names the maker; Support its web site and support address.
  ASSERT_EQ(Messages().size(), 2u);
  EXPECT_NE(Messages()[0].find("Vantorix"), std::string::npos) << Messages()[0];
  EXPECT_EQ(Messages()[1], "Support|" + SupportText());
  EXPECT_NE(Messages()[1].find("www.velk-instruments.example"), std::string::npos);
  EXPECT_NE(Messages()[1].find("support@velk-instruments.example"), std::string::npos);
  // Calibrate DAC/ADC opens the calibration wizard, which without a link
  // says so and closes (the offset window's item: below).
  Choose(1579);
  EXPECT_EQ(DialogsTitled("Info #xxxx"), 1);
  EXPECT_FALSE(plat::isWindow(1565));

  Choose(232); // handed on to the instrument choice
  EXPECT_TRUE(InFile("ActiveInstrument=ORM420"));
  EXPECT_EQ(DialogsTitled("Info"), 1);
  EXPECT_TRUE(plat::menuCheck(kMainMenu, 232));
  EXPECT_FALSE(plat::menuCheck(kMainMenu, 235));
}

TEST_F(DrxMenu, ConnectAndDisconnectItemsRequestTheLinkWithoutAPort) {
  DRX_ComPort = 97; // nothing behind it
  Choose(1569);
  EXPECT_EQ(LinkRunning.load(), 0);
  EXPECT_EQ(DialogsTitled("Warning #xxxx"), 1);
  Choose(1570);
  EXPECT_EQ(CommThreadHandle.load(), 0);
}

// Runs `onOpen` on the GUI thread once window `window` is open: posted from a
// thread every 25 ms, so that it runs inside the window's own loop.  A
// window that never opens fails the test.
class WhenOpen {
public:
  WhenOpen(int window, std::function<void()> onOpen) : done_(std::make_shared<std::atomic<bool>>(false)) {
    thread_ = std::thread([done = done_, window, onOpen] {
      const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(velk_sim::kWaitBoundMs);
      while (!done->load()) {
        if (std::chrono::steady_clock::now() > end) {
          ADD_FAILURE() << "window " << window << " never opened";
          return;
        }
        plat::runOnGuiThread(
            [done, window, onOpen] {
              if (!done->load() && plat::isWindow(window)) {
                onOpen();
                done->store(true);
              }
            },
            false);
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
      }
    });
  }
  ~WhenOpen() {
    thread_.join();
    done_->store(true); // what is still queued does nothing
  }

private:
  std::shared_ptr<std::atomic<bool>> done_;
  std::thread thread_;
};

// The windows the menu opens, each closed from inside its own loop.
TEST_F(DrxMenu, DisplayColoursAndComPortItemsOpenTheirWindows) {
  std::string colours, port;
  int scanX = -1;
  {
    WhenOpen closer(5, [&] {
      colours = plat::windowTitle(5);
      plat::testing::activate(kMainWindow);
    });
    Choose(1576);
  }
  EXPECT_EQ(colours, "Display Colours");
  EXPECT_FALSE(plat::isWindow(5));
  {
    WhenOpen closer(1566, [&] {
      port = plat::windowTitle(1566);
      scanX = plat::controlX(1651);
      plat::testing::requestClose(1566);
    });
    Choose(229);
  }
  std::string offset;
  {
    WhenOpen closer(1567, [&] {
      offset = plat::windowTitle(1567);
      plat::testing::requestClose(1567);
    });
    Choose(1580);
  }
  EXPECT_EQ(offset, "Calibrate Small Current Offset and Parasitic Resistance");
  EXPECT_FALSE(plat::isWindow(1567));
  EXPECT_EQ(port, "COM port select");
  EXPECT_EQ(scanX, 310) << "the Scan button";
  EXPECT_FALSE(plat::isWindow(1566));
}

} // namespace
