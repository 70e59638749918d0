// The shared Display Colours window, driven through a test family of its own
// (keys and control numbers that belong to no instrument).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "app/app.h"
#include "app/resources/colour_window.h"
#include "platform/gui_testing.h"
#include "platform/platform.h"
#include "support/files.h"

namespace {

int64_t g_colours[kColourRows];
const char* const kKeys[kColourRows] = {"TST_C01", "TST_C02", "TST_C03", "TST_C04", "TST_C05",
                                        "TST_C06", "TST_C07", "TST_C08", "TST_C09", "TST_C10",
                                        "TST_C11", "TST_C12", "TST_C13", "TST_C14"};

class ColourWindowTest : public ::testing::Test {
protected:
  ColourWindowFamily family;
  int chooserAnswer = -1;
  int chooserCalls = 0;
  int chooserInitial = -2;

  void SetUp() override {
    plat::initGui();
    plat::testing::closeAllWindows();
    plat::setDialogHook([this](const plat::DialogRequest& r) {
      plat::DialogAnswer a;
      if (r.kind == plat::DialogColor) {
        ++chooserCalls;
        chooserInitial = r.initialRgb;
        a.rgb = chooserAnswer;
      }
      return a;
    });
    family.window = 5;
    family.firstControl = 5000;
    std::ofstream out("settings.txt", std::ios::binary);
    out << "Other=1\r\n";
    for (int i = 0; i < kColourRows; ++i) {
      family.keys[i] = kKeys[i];
      family.colours[i] = &g_colours[i];
      g_colours[i] = 1000 + i;
      out << kKeys[i] << "=" << 1000 + i << "\r\n";
    }
    out.close();
    ASSERT_EQ(plat::openWindow(1, 0, 0, 600, 400, "main", plat::WinNormal), 1);
    ASSERT_TRUE(OpenColourWindow(family));
    plat::testing::settle();
  }
  void TearDown() override {
    plat::testing::closeAllWindows();
    plat::setDialogHook({});
  }

  // Clicks a control of the window and hands its events to the window.
  bool click(int control) {
    if (!plat::testing::clickControl(control)) {
      ADD_FAILURE() << "cannot click " << control;
      return false;
    }
    bool close = false;
    for (plat::Event ev = plat::waitEvent(0); ev.kind != plat::EventNone; ev = plat::waitEvent(0)) {
      close = HandleColourWindowEvent(family, ev) || close;
    }
    return close;
  }
  int swatchColour(int row) { return plat::testing::shownPixel(ColourWindowSwatch(family, row), 5, 5); }
};

TEST_F(ColourWindowTest, LayoutTextsAndSwatches) {
  EXPECT_EQ(plat::windowTitle(5), "Display Colours");
  EXPECT_EQ(plat::getText(5000), "Change colours used on the scope display(s):");
  EXPECT_EQ(plat::getText(ColourWindowLabelButton(family, 9)), "Background > ");
  EXPECT_EQ(plat::getText(ColourWindowDefaultButton(family, 14)), " < set to default");
  EXPECT_EQ(plat::getText(ColourWindowPresetButton(family, 1)), "Set colours: white version");
  struct Row {
    int row, y;
  };
  for (const Row& r : {Row{1, 35}, Row{8, 210}, Row{9, 260}, Row{14, 385}}) {
    EXPECT_EQ(plat::controlY(ColourWindowLabelButton(family, r.row)), r.y) << r.row;
    EXPECT_EQ(plat::controlX(ColourWindowSwatch(family, r.row)), 220);
  }
  EXPECT_EQ(plat::controlY(5003), 435);
  EXPECT_EQ(swatchColour(3), 1002);
  EXPECT_EQ(plat::imageWidth(2284), 100);
  EXPECT_EQ(plat::imageHeight(2284), 20);
}

TEST_F(ColourWindowTest, CancelledChooserWritesNothing) {
  const std::string before = velk_test::readFile("settings.txt");
  chooserAnswer = -1;
  EXPECT_FALSE(click(ColourWindowLabelButton(family, 5)));
  EXPECT_EQ(chooserCalls, 1);
  EXPECT_EQ(chooserInitial, 1004) << "the chooser starts from the row's colour";
  EXPECT_EQ(g_colours[4], 1004);
  EXPECT_EQ(velk_test::readFile("settings.txt"), before);
}

TEST_F(ColourWindowTest, ChosenColourSavesAllKeysAndRedrawsTheSwatch) {
  chooserAnswer = 0x123456;
  click(ColourWindowLabelButton(family, 5));
  EXPECT_EQ(g_colours[4], 0x123456);
  const std::string text = velk_test::readFile("settings.txt");
  EXPECT_NE(text.find("TST_C05=1193046\r\n"), std::string::npos);
  EXPECT_NE(text.find("Other=1\r\n"), std::string::npos);
  EXPECT_EQ(swatchColour(5), 0x123456);
}

TEST_F(ColourWindowTest, RowDefaultRewritesAllFourteenKeys) {
  // The file is out of step with the values in use: a default on any row
  // writes every key from the values the rows hold.
  g_colours[1] = 77;
  click(ColourWindowDefaultButton(family, 11));
  EXPECT_EQ(g_colours[10], 8327734);
  const std::string text = velk_test::readFile("settings.txt");
  EXPECT_NE(text.find("TST_C02=77\r\n"), std::string::npos);
  EXPECT_NE(text.find("TST_C11=8327734\r\n"), std::string::npos);
  EXPECT_NE(text.find("TST_C14=1013\r\n"), std::string::npos);
}

TEST_F(ColourWindowTest, Presets) {
  click(ColourWindowPresetButton(family, 1));
  for (int i = 0; i < kColourRows; ++i) {
    EXPECT_EQ(g_colours[i], kColourPresetWhite[i]) << i;
  }
  EXPECT_EQ(g_colours[8], 0);
  EXPECT_EQ(g_colours[9], 6684672);
  EXPECT_EQ(swatchColour(10), 6684672);
  EXPECT_NE(velk_test::readFile("settings.txt").find("TST_C09=0\r\n"), std::string::npos);
  click(ColourWindowPresetButton(family, 0));
  EXPECT_EQ(g_colours[6], 55295);
  EXPECT_EQ(g_colours[8], 3028526);
  EXPECT_EQ(g_colours[13], 42495);
}

TEST_F(ColourWindowTest, ClosesOnCloseOrWhenAnotherWindowIsActivated) {
  plat::Event close;
  close.kind = plat::EventClose;
  for (int window : {5, 1}) {
    close.window = window;
    EXPECT_TRUE(HandleColourWindowEvent(family, close)) << "close request from window " << window;
  }
  plat::Event otherControl;
  otherControl.kind = plat::EventControl;
  otherControl.window = 1;
  otherControl.control = ColourWindowDefaultButton(family, 1);
  EXPECT_FALSE(HandleColourWindowEvent(family, otherControl)) << "events of other windows are ignored";

  CloseColourWindow(family);
  // The whole window: activating the main window while it runs closes it.
  // Posted from another thread, the activation runs inside the window's loop.
  std::thread([] { plat::runOnGuiThread([] { plat::testing::activate(1); }, false); }).join();
  DisplayColoursWindow(family);
  EXPECT_FALSE(plat::isWindow(5));
}

} // namespace
