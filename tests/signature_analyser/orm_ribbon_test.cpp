// The control ribbon as the user meets it on each model, written out here
// control by control (place, size, caption, tool tip, picture, list entries)
// rather than taken from the program's own table, so that a control built
// in the wrong place or with the wrong text shows.
#include <gtest/gtest.h>

#include "signature_analyser/station_fixture.h"

namespace {

using orm_test::StationTest;

// The fixture makes only the window and its ribbon, so values such as the unselected lists are
// those that ORM_CreateRibbon itself leaves behind.
class OrmRibbon : public StationTest {
protected:
  // Window 1 with the ribbon alone, as the set-up creates it (before the
  // state refresh changes pictures and texts).
  void BuildRibbon(const std::string& model) {
    // The test calls this once per model with the same window number, so the window of the model
    // before is closed first and its controls cannot be counted as the next model's.
    plat::testing::closeAllWindows();
    // Set before ORM_CreateRibbon, which takes no argument: this global is the only thing here
    // that tells it which model's rows to build.
    activeinstrument = model;
    // An ASSERT_ macro returns from the function it stands in without a value, which is why this
    // helper has to return void.
    ASSERT_EQ(plat::openWindow(kMainWindow, 0, 0, 500, 700, "VELK test", plat::WinNormal), kMainWindow);
    LoadGraphics();
    ORM_CreateRibbon();
    plat::testing::settle();
  }
};

// Cannot be mistaken for a place, as the rows start at y = 0.
constexpr int kNone = -1;

// One expected control. Place across, size and texts are the same on each model that has the
// control; only the height in the ribbon differs, so only y has a value per model.
struct Want {
  int number; // 0: a section header found by its caption
  int type;
  const char* text; // nullptr: not a text control
  int x, w, h;
  // Indexed by the variant of the model under test; ORM310 and ORM311B have the same layout and
  // share slot 0.
  int y[3]; // ORM310/ORM311B, ORM420, ORM460; kNone: absent
  const char* tip;
  int image; // pictures: the image shown at start
};

// Most rows lie 26 apart, 23 for the control and 3 for the gap. The later columns follow from the
// rows a model gains or lacks: without control 247 everything below moves up by 26 (78 becomes
// 52), the two DC Generator rows add 52 (so Test Controls goes from 338 to 364), and the two
// Scanner rows add 52 more (416). Some controls overlap on purpose in this table: toggle 1402, 46
// high, lies over buttons 1407 and 1409, and toggle 1388 over 1404 and 1405.
const Want kRibbon[] = {
    {238, plat::CtlText, "Instrument Status", 0, 144, 23, {0, 0, 0}, "", 0},
    {246, plat::CtlImage, nullptr, 0, 70, 23, {23, 23, 23}, "", 2222},
    {247, plat::CtlText, "--", 2, 140, 23, {52, kNone, kNone}, "", 0},
    {1370, plat::CtlText, "Signature Generator", 0, 144, 23, {78, 52, 52}, "", 0},
    {1373, plat::CtlButton, "V+", 2, 70, 23, {104, 78, 78}, "", 0},
    {1374, plat::CtlButton, "V-", 73, 70, 23, {104, 78, 78}, "", 0},
    {1377, plat::CtlButton, "Ohm+", 2, 70, 23, {130, 104, 104}, "", 0},
    {1378, plat::CtlButton, "Ohm-", 73, 70, 23, {130, 104, 104}, "", 0},
    {1381, plat::CtlButton, "Freq+", 2, 70, 23, {156, 130, 130}, "", 0},
    {1382, plat::CtlButton, "Freq-", 73, 70, 23, {156, 130, 130}, "", 0},
    {1371, plat::CtlCombo, nullptr, 2, 140, 23, {182, 156, 156}, "", 0},
    {1375, plat::CtlCombo, nullptr, 2, 140, 23, {208, 182, 182}, "", 0},
    {1379, plat::CtlCombo, nullptr, 2, 140, 23, {234, 208, 208}, "", 0},
    {1394, plat::CtlImageButton, nullptr, 2, 70, 23, {260, 234, 234}, "", 2223},
    {1395, plat::CtlImageButton, nullptr, 73, 70, 23, {260, 234, 234}, "", 2225},
    {1398, plat::CtlCombo, nullptr, 2, 140, 23, {286, 260, 260}, "", 0},
    {1399, plat::CtlCombo, nullptr, 2, 140, 23, {312, 286, 286}, "", 0},
    {0, plat::CtlText, "DC Generator", 0, 144, 23, {kNone, 312, 312}, "", 0},
    {1384, plat::CtlCombo, nullptr, 2, 70, 23, {kNone, 338, 338}, "", 0},
    {1385, plat::CtlCombo, nullptr, 73, 70, 23, {kNone, 338, 338}, "", 0},
    {0, plat::CtlText, "Scanner", 0, 144, 23, {kNone, kNone, 364}, "", 0},
    {1386, plat::CtlCombo, nullptr, 2, 70, 23, {kNone, kNone, 390}, "", 0},
    {1387, plat::CtlCombo, nullptr, 73, 70, 23, {kNone, kNone, 390}, "", 0},
    {1357, plat::CtlText, "Test Controls", 0, 144, 23, {338, 364, 416}, "", 0},
    {1407, plat::CtlButton, "<", 2, 70, 23, {364, 390, 442}, "Goto previous Pin/record", 0},
    {1406, plat::CtlButton, ">", 73, 70, 23, {364, 390, 442}, "Goto next Pin/record", 0},
    {1402, plat::CtlToggle, "Freeze Golden", 2, 70, 46, {364, 390, 442}, "", 0},
    {1403, plat::CtlToggle, " Freeze   DUT ", 73, 70, 46, {364, 390, 442}, "", 0},
    {1409, plat::CtlButton, "<<", 2, 70, 23, {390, 416, 468}, "Goto previous Component", 0},
    {1408, plat::CtlButton, ">>", 73, 70, 23, {390, 416, 468}, "Goto next Component", 0},
    {1404, plat::CtlButton, "First", 2, 70, 23, {416, 442, 494}, "Goto first record", 0},
    {1405, plat::CtlButton, "Last", 73, 70, 23, {416, 442, 494}, "Goto last record", 0},
    {1388, plat::CtlToggle, "Auto Freeze", 2, 140, 23, {416, 442, 494}, "", 0},
    {1413, plat::CtlCheckBox, "V/R/Hz", 2, 70, 23, {442, 468, 520},
     "(I) Use V/R/Hz settings from file, (O) Use current V/R/Hz settings", 0},
    {1419, plat::CtlButton, "Reset test", 73, 70, 23, {442, 468, 520}, "Clear all GOOD/BAD results ready for new test",
     0},
    {1420, plat::CtlText, "0.00%", 2, 70, 23, {470, 496, 548}, "", 0},
    {1421, plat::CtlText, "0.00%", 73, 70, 23, {470, 496, 548}, "", 0},
    {1414, plat::CtlImage, nullptr, 0, 70, 23, {494, 520, 572}, "", 2230},
    {1415, plat::CtlImage, nullptr, 73, 70, 46, {494, 520, 572}, "", 2232},
    {1424, plat::CtlImage, nullptr, 0, 140, 23, {520, 546, 598}, "", 2245},
    {1358, plat::CtlText, "Edit Controls", 0, 144, 23, {546, 572, 624}, "", 0},
    {1412, plat::CtlCheckBox, "Edit/Capture signature", 2, 140, 23, {572, 598, 650},
     "(I) Capture/edit mode, (O) Test board mode", 0},
    {1423, plat::CtlButton, "Edit/Add Records", 2, 140, 23, {598, 624, 676},
     "Opens the 'Edit/Add Records & Images' window", 0},
};

// Finds a section header that has no fixed number to ask for. Only text controls are compared, so
// a button with the same caption is passed over; the first match wins, and 0 means there is none,
// which the caller reads as absent.
int HeaderWithText(const std::string& text) {
  for (int n : plat::testing::windowControls(kMainWindow)) {
    if (plat::controlType(n) == plat::CtlText && plat::getText(n) == text) return n;
  }
  return 0;
}

// Keeps the order of the list, so comparing the result checks the entries, their order and their
// number at once; an empty list gives an empty vector.
std::vector<std::string> Entries(int list) {
  std::vector<std::string> out;
  for (int i = 0; i < plat::countItems(list); ++i) out.push_back(plat::itemText(list, i));
  return out;
}

TEST_F(OrmRibbon, EveryControlOfEachModelWhereTheUserMeetsIt) {
  const struct {
    const char* model;
    // Selects the slot of Want::y and the model's lists: 0 has no DC generator, 1 has one, 2 has
    // the scanner as well.
    int variant;
  } models[] = {{"ORM310", 0}, {"ORM311B", 0}, {"ORM420", 1}, {"ORM460", 2}};
  for (const auto& m : models) {
    SCOPED_TRACE(m.model);
    BuildRibbon(m.model);
    EXPECT_EQ(plat::controlX(kOrmRibbon), 2);
    EXPECT_EQ(plat::controlY(kOrmRibbon), 2);
    EXPECT_EQ(plat::controlWidth(kOrmRibbon), 144);
    // Counts the table rows found on this model. The total is compared with the window's own list
    // of controls, plus one for the ribbon itself, so a control missing from the table also fails
    // the test.
    std::size_t present = 0;
    for (const Want& c : kRibbon) {
      SCOPED_TRACE(c.number != 0 ? std::to_string(c.number) : std::string(c.text));
      // Looked up again for each model, because a header's number may differ from one build of the
      // window to the next.
      const int n = c.number != 0 ? c.number : HeaderWithText(c.text);
      // An absent header gives n = 0, while an absent numbered control keeps its number but must
      // not exist. Either way there is nothing more to compare.
      if (c.y[m.variant] == kNone) {
        EXPECT_TRUE(n == 0 || !plat::isControl(n)) << "not on this model";
        continue;
      }
      ++present;
      // Stops the test here, since place, size and text mean nothing for a control that does not
      // exist.
      ASSERT_TRUE(plat::isControl(n));
      EXPECT_EQ(plat::controlType(n), c.type);
      EXPECT_EQ(plat::controlX(n), c.x);
      EXPECT_EQ(plat::controlY(n), c.y[m.variant]);
      EXPECT_EQ(plat::controlWidth(n), c.w);
      EXPECT_EQ(plat::controlHeight(n), c.h);
      if (c.text != nullptr) {
        EXPECT_EQ(plat::getText(n), c.text);
      }
      EXPECT_EQ(plat::testing::toolTip(n), c.tip);
      if (c.image != 0) {
        // Three samples along row 11, the middle of a 23-high picture, are enough to tell the
        // wrong image from the right one; x = 60 still lies inside the narrowest picture, which is
        // 70 wide.
        for (int x : {5, 35, 60}) {
          EXPECT_EQ(plat::testing::shownPixel(n, x, 11), plat::imagePixel(c.image, x, 11)) << x;
        }
      }
    }
    // Nothing else in the ribbon.
    EXPECT_EQ(plat::testing::windowControls(kMainWindow).size(), present + 1);

    // The lists, entry by entry, and where they start.
    EXPECT_EQ(Entries(1371), (std::vector<std::string>{"Voltage: 0.2Vpk", "Voltage: 0.4Vpk", "Voltage: 0.6Vpk",
                                                        "Voltage: 0.8Vpk", "Voltage: 1Vpk", "Voltage: 2Vpk",
                                                        "Voltage: 3Vpk", "Voltage: 4Vpk", "Voltage: 5Vpk",
                                                        "Voltage: 10Vpk"}));
    // Variant 0 offers three resistances, the other models eight, so the same list index means
    // different values: index 1 is 1K on an ORM310 but 5K on an ORM420.
    EXPECT_EQ(Entries(1375),
              m.variant == 0
                  ? (std::vector<std::string>{"Resistance: 10K ohms", "Resistance: 1K ohms", "Resistance: 100 ohms"})
                  : (std::vector<std::string>{"Resistance: 10K ohms", "Resistance: 5K ohms", "Resistance: 2K ohms",
                                              "Resistance: 1K ohms", "Resistance: 500 ohms", "Resistance: 200 ohms",
                                              "Resistance: 100 ohms", "Resistance: 50 ohms"}));
    EXPECT_EQ(Entries(1379), (std::vector<std::string>{"Frequency: 10Hz", "Frequency: 20Hz", "Frequency: 50Hz",
                                                        "Frequency: 100Hz", "Frequency: 200Hz", "Frequency: 500Hz",
                                                        "Frequency: 1KHz"}));
    const std::vector<std::string> functions{"No Function",    "Cycle Resistance", "Resistance+", "Resistance-",
                                             "Cycle Frequency", "Frequency+",       "Frequency-",  "Cycle Voltage",
                                             "Voltage+",        "Voltage-",         "GOOD/CAPTURE", "BAD",
                                             "+1 test",         "-1 test",          "FREEZE",      "THAW"};
    // Both lists offer the same sixteen functions and differ only in the prefix, so they are
    // derived from one list and cannot drift apart.
    std::vector<std::string> a, b;
    for (const std::string& f : functions) {
      a.push_back("A= " + f);
      b.push_back("B= " + f);
    }
    EXPECT_EQ(Entries(1398), a);
    EXPECT_EQ(Entries(1399), b);
    // The two start on different functions: index 4 is "A= Cycle Frequency" and index 7 is "B=
    // Cycle Voltage".
    EXPECT_EQ(plat::getState(1398), 4);
    EXPECT_EQ(plat::getState(1399), 7);
    for (int list : {1371, 1375, 1379}) EXPECT_EQ(plat::getState(list), -1) << "selected by the state refresh";
    EXPECT_EQ(plat::getState(1413), 1);
    EXPECT_EQ(plat::getState(1412), 0);
    if (m.variant >= 1) {
      EXPECT_EQ(Entries(1384),
                (std::vector<std::string>{"Off (HiZ)", "Off (0V)", "DC", "Sqr-Hard", "Sqr-Soft", "Pulse"}));
      EXPECT_EQ(plat::getState(1384), 0);
      const std::vector<std::string> levels = Entries(1385);
      // An ASSERT, because the checks below index up to 39 and would read past the end of a
      // shorter list.
      ASSERT_EQ(levels.size(), 40u);
      // Samples where a wrongly built list would show. Around 0V at index 20, +0.25V and -0.25V
      // are one step away and +3.0V and -3.00V twelve, but +10.00V is twenty steps away and
      // -10.00V only nineteen, so the negative half is not a mirror of the positive one. The
      // leading blanks and the number of decimals are part of the expected text.
      EXPECT_EQ(levels[0], "+10.00V");
      EXPECT_EQ(levels[7], " +3.3V");
      EXPECT_EQ(levels[8], " +3.0V");
      EXPECT_EQ(levels[19], " +0.25V");
      EXPECT_EQ(levels[21], " -0.25V");
      EXPECT_EQ(levels[32], " -3.00V");
      EXPECT_EQ(levels[39], " -10.00V");
      EXPECT_EQ(plat::getState(1385), 20);
      EXPECT_EQ(levels[20], " 0V");
    }
    if (m.variant == 2) {
      for (int list : {1386, 1387}) {
        const std::vector<std::string> channels = Entries(list);
        // "Off" and forty channels, so that an entry's index equals its channel number.
        ASSERT_EQ(channels.size(), 41u);
        EXPECT_EQ(channels[0], "Off");
        EXPECT_EQ(channels[1], list == 1386 ? "Sig: 1" : "Com: 1");
        EXPECT_EQ(channels[40], list == 1386 ? "Sig: 40" : "Com: 40");
        EXPECT_EQ(plat::getState(list), 0);
      }
    }
  }
}

// The two freeze toggles are 46 high and their captions wrap at the blanks,
// one word a line; a one-line caption would not fit their 70 pixels.
TEST_F(OrmRibbon, TheFreezeTogglesCarryTwoLineCaptions) {
  // Stored before BuildWindow, so that the window is built in this mode and not switched to it
  // afterwards.
  Settings_Write("settings.txt", "ORM_Mode", "Basic"); // the mode that shows them
  BuildWindow("ORM310");
  stopCommThread();
  for (int n : {1402, 1403}) {
    SCOPED_TRACE(n);
    plat::testing::TextRoom room;
    ASSERT_TRUE(plat::testing::textRoom(n, room));
    EXPECT_EQ(room.lines, 2);
    EXPECT_TRUE(room.fits);
  }
  // Pressed, the new caption wraps too.
  plat::setText(1403, "  DUT   Frozen");
  // Only the line count matters here. Two leading blanks and three between the words must not make
  // lines of their own.
  plat::testing::TextRoom room;
  ASSERT_TRUE(plat::testing::textRoom(1403, room));
  EXPECT_EQ(room.lines, 2);
}

} // namespace
