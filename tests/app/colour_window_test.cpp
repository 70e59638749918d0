// The shared Display Colours window, driven through a test table of its own
// (keys and control numbers that belong to no instrument).
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/resources/colour_window.h"
#include "platform/gui_testing.h"
#include "platform/platform.h"
#include "support/files.h"

namespace {

// Checks that the colour window lays out its rows, changes colours by chooser, row default or
// preset, saves them to settings.txt and ends on the right events. The table's rows point into
// g_colours, and SetUp gives row i the value 1000 + i both there and in the file. Tests open the
// window, send clicks through click(), which hands the queued events to the window's handler, and
// then compare colours, file text, swatch pixels and the count of afterChange runs. A dialog hook
// answers the chooser and the message boxes, so no test waits for a person.
int64_t g_colours[kColourRows];
const char* const kKeys[kColourRows] = {"TST_C01", "TST_C02", "TST_C03", "TST_C04", "TST_C05",
                                        "TST_C06", "TST_C07", "TST_C08", "TST_C09", "TST_C10",
                                        "TST_C11", "TST_C12", "TST_C13", "TST_C14"};
// Runs of the table's afterChange hook. SetUp sets it back to 0, so an expected count covers one
// test's own clicks.
int g_changes = 0;

// Texts 5000-5002, presets 5003 and 5004, label buttons 5010.., default
// buttons 5030.., swatches 5050..; row defaults 2000 + i, presets 3000 + i
// and 4000 + i.
ColourWindowTable TestTable() {
  ColourWindowTable t;
  t.window = 5;
  t.texts[0] = 5000;
  t.texts[1] = 5001;
  t.texts[2] = 5002;
  t.textLines[0] = "Scope heading";
  t.textLines[1] = "Ribbon heading";
  t.textLines[2] = "Note";
  for (int i = 0; i < kColourRows; ++i) {
    // The label skips the key's first four characters, so TST_C09 shows as C09. The number ranges
    // must not meet: with 14 rows the labels end at 5023, the default buttons at 5043 and the
    // swatches at 5063.
    t.rows[i] = {kKeys[i] + 4, kKeys[i], &g_colours[i], 2000 + i, 5010 + i, 5030 + i, 5050 + i, 2284 + i};
    t.presets[0].colours[i] = 3000 + i;
    t.presets[1].colours[i] = 4000 + i;
  }
  t.presetCount = 2;
  t.presets[0].button = 5003;
  t.presets[0].name = "First preset";
  t.presets[1].button = 5004;
  t.presets[1].name = "Second preset";
  // The message box shows this text without its "Error #00xx " start, while log.txt gets it whole.
  t.errorText = "Error #00xx Test colours window won't start";
  t.afterChange = [] { ++g_changes; };
  return t;
}

// The table is a member built anew for each test, so a test can alter it before open() without
// touching the others.
class ColourWindowTest : public ::testing::Test {
protected:
  ColourWindowTable table = TestTable();
  // The colour the hook returns for the chooser; -1 stands for a cancelled one.
  int chooserAnswer = -1;
  int chooserCalls = 0;
  // Starts at -2, neither a colour nor the -1 of a cancel, so a chooser that never ran cannot look
  // like one that did.
  int chooserInitial = -2;
  std::vector<std::string> messages;

  void SetUp() override {
    plat::initGui();
    plat::testing::closeAllWindows();
    // The hook captures the fixture, so TearDown has to take it out before the fixture is
    // destroyed.
    plat::setDialogHook([this](const plat::DialogRequest& r) {
      plat::DialogAnswer a;
      if (r.kind == plat::DialogColor) {
        ++chooserCalls;
        chooserInitial = r.initialRgb;
        a.rgb = chooserAnswer;
      } else {
        messages.push_back(r.text);
      }
      return a;
    });
    g_changes = 0;
    std::ofstream out("settings.txt", std::ios::binary);
    // A key the window does not own; a save has to leave it in the file.
    out << "Other=1\r\n";
    for (int i = 0; i < kColourRows; ++i) {
      g_colours[i] = 1000 + i;
      out << kKeys[i] << "=" << 1000 + i << "\r\n";
    }
    // Closed here so that the text is in the file before anything reads it.
    out.close();
    ASSERT_EQ(plat::openWindow(1, 0, 0, 600, 400, "main", plat::WinNormal), 1);
  }
  void TearDown() override {
    plat::testing::closeAllWindows();
    plat::setDialogHook({});
  }
  void open() {
    ASSERT_TRUE(OpenColourWindow(table));
    plat::testing::settle();
  }

  // Clicks a control of the window and hands its events to the window.
  bool click(int control) {
    if (!plat::testing::clickControl(control)) {
      ADD_FAILURE() << "cannot click " << control;
      return false;
    }
    bool close = false;
    for (plat::Event ev = plat::waitEvent(0); ev.kind != plat::EventNone; ev = plat::waitEvent(0)) {
      // The handler stands on the left of ||, so events queued after a closing one are still
      // handled and the result stays true.
      close = HandleColourWindowEvent(table, ev) || close;
    }
    return close;
  }
  // Counts rows from 1 as the keys do: swatchColour(5) reads rows[4].
  int swatchColour(int row) { return plat::testing::shownPixel(table.rows[row - 1].swatch, 5, 5); }
};

TEST_F(ColourWindowTest, LayoutTextsAndSwatches) {
  open();
  EXPECT_EQ(plat::windowTitle(5), "Display Colours");
  EXPECT_EQ(plat::getText(5000), "Scope heading");
  EXPECT_EQ(plat::controlY(5001), 238);
  EXPECT_EQ(plat::controlY(5002), 413);
  EXPECT_EQ(plat::getText(table.rows[8].labelButton), "C09");
  EXPECT_EQ(plat::testing::textAlignment(table.rows[8].labelButton), 'R');
  EXPECT_EQ(plat::getText(table.rows[13].defaultButton), " < set to default");
  EXPECT_EQ(plat::testing::textAlignment(table.rows[13].defaultButton), 'L');
  struct Row {
    int row, y;
  };
  // Rows are 25 apart, with 50 between rows 8 and 9 to make room for the heading at 238: row 8 is
  // at 35 + 7 * 25 = 210, row 14 at 260 + 5 * 25 = 385.
  for (const Row& r : {Row{1, 35}, Row{8, 210}, Row{9, 260}, Row{14, 385}}) {
    EXPECT_EQ(plat::controlY(table.rows[r.row - 1].labelButton), r.y) << r.row;
    EXPECT_EQ(plat::controlX(table.rows[r.row - 1].swatch), 220);
    EXPECT_EQ(plat::controlX(table.rows[r.row - 1].defaultButton), 330);
  }
  EXPECT_EQ(plat::getText(5003), "First preset");
  EXPECT_EQ(plat::controlY(5003), 435);
  EXPECT_EQ(plat::controlY(5004), 460);
  EXPECT_EQ(swatchColour(3), 1002);
  EXPECT_EQ(plat::imageWidth(2284), 100);
  EXPECT_EQ(plat::imageHeight(2284), 20);
}

TEST_F(ColourWindowTest, CancelledChooserWritesNothing) {
  open();
  const std::string before = velk_test::readFile("settings.txt");
  chooserAnswer = -1;
  EXPECT_FALSE(click(table.rows[4].labelButton));
  EXPECT_EQ(chooserCalls, 1);
  EXPECT_EQ(chooserInitial, 1004) << "the chooser starts from the row's colour";
  EXPECT_EQ(g_colours[4], 1004);
  EXPECT_EQ(velk_test::readFile("settings.txt"), before);
  EXPECT_EQ(g_changes, 0);
}

TEST_F(ColourWindowTest, ChosenColourSavesAllKeysRedrawsTheSwatchAndRunsTheHook) {
  open();
  chooserAnswer = 0x123456;
  click(table.rows[4].labelButton);
  EXPECT_EQ(g_colours[4], 0x123456);
  const std::string text = velk_test::readFile("settings.txt");
  // Colours are stored in decimal: 0x123456 is 1193046.
  EXPECT_NE(text.find("TST_C05=1193046\r\n"), std::string::npos);
  EXPECT_NE(text.find("Other=1\r\n"), std::string::npos);
  EXPECT_EQ(swatchColour(5), 0x123456);
  EXPECT_EQ(g_changes, 1);
}

TEST_F(ColourWindowTest, RowDefaultRewritesAllFourteenKeys) {
  open();
  // The file is out of step with the values in use: a default on any row
  // writes every key from the values the rows hold.
  g_colours[1] = 77;
  click(table.rows[10].defaultButton);
  EXPECT_EQ(g_colours[10], 2010);
  const std::string text = velk_test::readFile("settings.txt");
  // The file held 1001 for this key, so 77 can only have come from memory.
  EXPECT_NE(text.find("TST_C02=77\r\n"), std::string::npos);
  EXPECT_NE(text.find("TST_C11=2010\r\n"), std::string::npos);
  EXPECT_NE(text.find("TST_C14=1013\r\n"), std::string::npos);
  EXPECT_EQ(g_changes, 1);
}

TEST_F(ColourWindowTest, Presets) {
  open();
  click(5004);
  for (int i = 0; i < kColourRows; ++i) {
    EXPECT_EQ(g_colours[i], 4000 + i) << i;
  }
  EXPECT_EQ(swatchColour(10), 4009);
  EXPECT_NE(velk_test::readFile("settings.txt").find("TST_C09=4008\r\n"), std::string::npos);
  click(5003);
  EXPECT_EQ(g_colours[6], 3006);
  // The hook runs once per preset click, not once per row changed.
  EXPECT_EQ(g_changes, 2);
}

TEST_F(ColourWindowTest, OnePresetAndFreeNumberedTextsLeaveOtherControlsAlone) {
  // Controls of the main window that the window's texts must not take over.
  plat::useWindow(1);
  for (int n : {5000, 5001, 5002, 5004, 100000}) {
    plat::createButton(n, 0, 0, 50, 20, "main " + std::to_string(n));
  }
  table.presetCount = 1;
  for (int& text : table.texts) {
    text = plat::Any;
  }
  open();
  EXPECT_EQ(plat::controlY(5003), 435);
  for (int n : {5000, 5001, 5002, 5004, 100000}) {
    EXPECT_EQ(plat::controlWindow(n), 1) << n;
    EXPECT_EQ(plat::getText(n), "main " + std::to_string(n));
  }
  // A label button, a default button and a swatch for each row, plus one preset button: 3 * 14 + 1
  // = 43. The texts are not in the list.
  EXPECT_EQ(ColourWindowControls(table).size(), 3u * kColourRows + 1);
  CloseColourWindow(table);
  EXPECT_EQ(plat::getText(5004), "main 5004");
}

TEST_F(ColourWindowTest, ClosesOnCloseOrWhenAnotherWindowIsActivated) {
  open();
  plat::Event close;
  close.kind = plat::EventClose;
  for (int window : {5, 1}) {
    close.window = window;
    EXPECT_TRUE(HandleColourWindowEvent(table, close)) << "close request from window " << window;
  }
  plat::Event otherControl;
  otherControl.kind = plat::EventControl;
  otherControl.window = 1;
  otherControl.control = table.rows[0].defaultButton;
  EXPECT_FALSE(HandleColourWindowEvent(table, otherControl)) << "events of other windows are ignored";

  CloseColourWindow(table);
  // The whole window: activating the main window while it runs closes it.
  // Posted from another thread, the activation runs inside the window's loop.
  std::thread([] { plat::runOnGuiThread([] { plat::testing::activate(1); }, false); }).join();
  // Does not return until the window ends, so the activation has to be posted before this call.
  DisplayColoursWindow(table);
  EXPECT_FALSE(plat::isWindow(5));
}

TEST_F(ColourWindowTest, AWindowThatCannotOpenShowsTheTablesMessage) {
  // Window number 0 makes the opening fail.
  table.window = 0;
  EXPECT_FALSE(OpenColourWindow(table));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "Test colours window won't start");
  EXPECT_NE(velk_test::readFile("log.txt").find("Error #00xx Test colours window won't start"), std::string::npos);
}

} // namespace
