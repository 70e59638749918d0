// The record editor's window as the user meets it, written out here control
// by control (place, size, kind, caption, tool tip) rather than taken from
// the program's own table, so that a control built in the wrong place or
// with the wrong words shows.
#include "signature_analyser/editor_fixture.h"

#include <set>

namespace {

using orm_test::EditorTest;

constexpr int kAny = -1; // a size the window leaves to the text

// One expected control. A number of 0 sends the test to LabelAt; a width or height of kAny is not
// compared, nor is the text of an image or a combo box.
struct Want {
  int number; // 0: a label, found by its text
  int type;
  int x, y, w, h;
  const char* text;
  const char* tip;
};

constexpr int B = plat::CtlButton, T = plat::CtlText, E = plat::CtlEdit;

// Places are in window coordinates, and the texts are those shown right after the window is built.
// The steps start at x = 670 and their side controls mostly at 910. The buttons under the grid
// line up with its columns: 1478 has the place and width of Description, 1479 those of Component,
// and 1480 spans View X, View Y and Zoom, 610 to 790. A control added to the window must be added
// here too, or the count at the end of the test fails.
const Want kEditor[] = {
    {1527, plat::CtlImage, 10, 10, 640, 640, "", ""},
    // 1.
    {0, T, 670, 13, 420, 20, "1. Select a PCB image to use for this testplan.", ""},
    {1524, B, 670, 35, 120, 20, "Select Image", ""},
    {1525, E, 790, 35, 360, 20, "/testplans/images", ""},
    // 2.
    {0, T, 670, 75, 240, 30, "2. Select record (any new Component will be inserted AFTER current record):", ""},
    {0, T, 910, 75, 180, 30, "2a. Manual insert/delete controls:", ""},
    {1481, B, 670, 110, 60, 20, "<", "Goto PREVIOUS record/pin in the sequence"},
    {1482, B, 730, 110, 60, 20, ">", "Goto NEXT record/pin in the sequence"},
    {1541, B, 910, 110, 120, 20, "< Manual Insert Before", "Inserts single pin record BEFORE the current record/pin"},
    {1540, B, 1030, 110, 120, 20, "Manual Insert After >", "Inserts single pin record AFTER the current record/pin"},
    {1483, B, 670, 135, 60, 20, "<<", "Goto PREVIOUS Component in the sequence"},
    {1484, B, 730, 135, 60, 20, ">>", "Goto NEXT Component in the sequence"},
    {1543, B, 910, 135, 240, 20, "Delete Whole Component", "Deletes an entire Component from records"},
    {1538, B, 670, 160, 60, 20, "First", "Goto FIRST record/pin/component in the sequence (index=2)"},
    {1539, B, 730, 160, 60, 20, "Last", "Goto LAST record/pin/component in the sequence"},
    {1542, B, 910, 160, 240, 20, "Delete Single Pin Record", "Deletes single record/pin"},
    // 3.
    {0, T, 670, 201, 480, 20, "3. Adjust the image to show the Component (e.g. IC17, CONN23, PL7, U56 etc..):", ""},
    {1533, B, 670, 223, 60, 20, "ZOOM +", ""},
    {1536, B, 730, 223, 60, 70, "SELECT ZOOM WINDOW", ""},
    {1528, B, 970, 223, 60, 20, "UP", ""},
    {1534, B, 670, 248, 60, 20, "ZOOM -", ""},
    {1530, B, 910, 248, 60, 20, "LEFT", ""},
    {1532, B, 970, 248, 60, 20, "CENTRE", ""},
    {1531, B, 1030, 248, 60, 20, "RIGHT", ""},
    {1535, B, 670, 273, 60, 20, "ZOOM ALL", ""},
    {1529, B, 970, 273, 60, 20, "DOWN", ""},
    // 4. to 7.
    {0, T, 670, 313, kAny, kAny, "4. Name the Component you want to add (e.g. IC17, CONN23, PL7, U56 etc..):", ""},
    {1472, E, 670, 335, 180, 20, "Unknown_1", ""},
    {1486, plat::CtlCheckBox, 862, 335, 240, 20, "Auto Increment Component Number", ""},
    {0, T, 670, 375, kAny, kAny, "5. Select the Component type & quantity of pins:", ""},
    {1487, plat::CtlCombo, 670, 397, 180, 20, "", ""},
    {1492, T, 856, 400, 36, 20, "Row 1: ", ""},
    {1493, T, 931, 400, 36, 20, "Row 2: ", ""},
    {1494, T, 1006, 400, 36, 20, "Row 3: ", ""},
    {1495, T, 1081, 400, 36, 20, "Row 4: ", ""},
    {1488, E, 893, 397, 30, 20, "?", ""},
    {1489, E, 968, 397, 30, 20, "?", ""},
    {1490, E, 1043, 397, 30, 20, "?", ""},
    {1491, E, 1118, 397, 30, 20, "?", ""},
    {0, T, 670, 437, 180, 30, "6. New Component will be created AFTER the current Component:", ""},
    {0, T, 910, 437, 180, 30, "6a. Move the posistion of a single pin:", ""},
    {1475, B, 670, 472, 180, 40, "Create New Component", ""},
    {1476, B, 910, 472, 120, 40, "Move Pin", ""},
    {0, T, 670, 537, 480, 20,
     "7. Follow instructions on PCB image, use (single left mouse click) to ident pin location.", ""},
    {0, T, 670, 556, 480, 20, "To create another Component record, goto step 2.", ""},
    {0, T, 670, 575, 480, 20, "Ensure you SAVE any changes (or to save as a different file - use the main menu):", ""},
    {1546, B, 670, 597, 120, 40, "Quick Save", ""},
    // Beside and under the grid.
    {1485, B, 1090, 685, 180, 45, "< Update Single Pin Record Only", ""},
    {1478, B, 190, 735, 120, 20, "^Update^", "Updates all the descriptions for the current Component"},
    {1479, B, 310, 735, 120, 20, "^Update^",
     "Updates the current Component name (will also rebuild Description record)"},
    {1480, B, 610, 735, 180, 20, "^Update^", "Updates the View/Zoom for the current Component"},
    {0, T, 10, 688, 60, 20, ".QTP file > ", ""},
    {0, T, 10, 713, kAny, kAny, "To write > ", ""},
};

// The grid's columns: caption, x, width, the stored edit and the "To write"
// edit (0: none).
const struct Column {
  const char* caption;
  // Each column starts where the one before it ends: Data covers 10 to 70, Record begins at 70,
  // and Signature ends at 1090, where button 1485 starts.
  int x, w;
  // Data has neither edit, because the row labels ".QTP file > " and "To write > " stand in that
  // column. Record has a stored edit only.
  int stored, toWrite;
} kGrid[] = {
    {"Data", 10, 60, 0, 0},           {"Record", 70, 60, 1496, 0},        {"Status", 130, 60, 1499, 1500},
    {"Description", 190, 120, 1497, 1498}, {"Component", 310, 120, 1501, 1502}, {"Pin", 430, 60, 1503, 1504},
    {"User Text", 490, 120, 1505, 1506}, {"View X", 610, 60, 1508, 1509},   {"View Y", 670, 60, 1510, 1511},
    {"Zoom", 730, 60, 1512, 1513},     {"Test X", 790, 60, 1514, 1515},    {"Test Y", 850, 60, 1516, 1517},
    {"ScanSig", 910, 60, 1518, 1519},  {"ScanCom", 970, 60, 1520, 1521},   {"Signature", 1030, 60, 1522, 1523},
};

// The grid's edits show their column's caption as well, so text alone would not single out a
// label; type and place are compared too. A label that is misplaced or misspelt gives 0, and
// Expect then reports it as no control.
int LabelAt(int x, int y, const std::string& text) {
  for (int n : plat::testing::windowControls(kOrmEditorWindow)) {
    if (plat::controlType(n) == plat::CtlText && plat::getText(n) == text && plat::controlWindowX(n) == x &&
        plat::controlWindowY(n) == y) {
      return n;
    }
  }
  return 0;
}

void Expect(int n, const Want& c) {
  // ASSERT leaves only this function. The calling test goes on with its next control, so one run
  // reports every missing one.
  ASSERT_TRUE(plat::isControl(n));
  EXPECT_EQ(plat::controlType(n), c.type);
  EXPECT_EQ(plat::controlWindowX(n), c.x);
  EXPECT_EQ(plat::controlWindowY(n), c.y);
  if (c.w != kAny) {
    EXPECT_EQ(plat::controlWidth(n), c.w);
  }
  if (c.h != kAny) {
    EXPECT_EQ(plat::controlHeight(n), c.h);
  }
  if (c.type != plat::CtlImage && c.type != plat::CtlCombo) {
    EXPECT_EQ(plat::getText(n), c.text);
  }
  // Compared for every kind of control: an empty tip in the table means that the control must not
  // have one.
  EXPECT_EQ(plat::testing::toolTip(n), c.tip);
}

TEST_F(EditorTest, EveryControlWhereTheUserMeetsIt) {
  ASSERT_TRUE(ORM_BuildRecordEditorWindow());
  // Lets the window finish its pending work before places and sizes are read.
  plat::testing::settle();
  // Gathers the numbers of the controls met, to be held against the window's own list at the end.
  // Being a set, it counts a control matched twice only once.
  std::set<int> seen;
  for (const Want& c : kEditor) {
    // Labels have no fixed number, so their text names them in a failure message.
    SCOPED_TRACE(c.number != 0 ? std::to_string(c.number) : std::string(c.text));
    const int n = c.number != 0 ? c.number : LabelAt(c.x, c.y, c.text);
    Expect(n, c);
    seen.insert(n);
  }
  for (const Column& col : kGrid) {
    SCOPED_TRACE(col.caption);
    // The grid has three lines: captions at y = 663, stored edits at 685 and "To write" edits at
    // 710.
    const int caption = LabelAt(col.x, 663, col.caption);
    Expect(caption, {0, T, col.x, 663, col.w, 20, col.caption, ""});
    EXPECT_EQ(plat::testing::textAlignment(caption), 'C');
    seen.insert(caption);
    // Until a record is loaded, each stored edit shows its column's caption, except Record, which
    // shows "#record".
    const std::string first = col.stored == 1496 ? "#record" : col.caption;
    if (col.stored != 0) {
      Expect(col.stored, {col.stored, E, col.x, 685, col.w, 20, first.c_str(), ""});
      seen.insert(col.stored);
    }
    if (col.toWrite != 0) {
      Expect(col.toWrite, {col.toWrite, E, col.x, 710, col.w, 20, col.caption, ""});
      seen.insert(col.toWrite);
    }
  }
  // The loops above check that what is expected is there; this checks that nothing else is.
  // kEditor has 53 entries and kGrid adds 15 captions, 14 stored edits and 13 "To write" edits, 95
  // controls in all.
  EXPECT_EQ(seen.size(), plat::testing::windowControls(kOrmEditorWindow).size()) << "no other control";
  EXPECT_EQ(plat::testing::textAlignment(LabelAt(10, 688, ".QTP file > ")), 'R');
  EXPECT_EQ(plat::testing::textAlignment(1492), 'R');
  // The zoom-window button's caption takes three lines.
  plat::testing::TextRoom room;
  // Button 1536 is 60 wide and 70 high, so "SELECT ZOOM WINDOW" has to wrap. An ASSERT, because
  // `room` means nothing if the call fails.
  ASSERT_TRUE(plat::testing::textRoom(1536, room));
  EXPECT_EQ(room.lines, 3);
  EXPECT_TRUE(room.fits);
}

// The stored row cannot be typed into; the "To write" row can.
TEST_F(EditorTest, OnlyTheToWriteRowTakesTyping) {
  ASSERT_TRUE(ORM_BuildRecordEditorWindow());
  // The window is made active first so that the typed keys have a window to go to.
  ASSERT_TRUE(plat::testing::activate(kOrmEditorWindow));
  for (const Column& col : kGrid) {
    SCOPED_TRACE(col.caption);
    if (col.stored != 0) {
      // The result of typeText is left unchecked, as an edit that takes no typing may refuse it;
      // what counts is that the text stays the same.
      plat::testing::typeText(col.stored, "x");
      EXPECT_EQ(plat::getText(col.stored), col.stored == 1496 ? "#record" : col.caption);
    }
    if (col.toWrite != 0) {
      plat::testing::typeText(col.toWrite, "x");
      // The typed letter goes to the end of the text already there: "Status" becomes "Statusx".
      EXPECT_EQ(plat::getText(col.toWrite), std::string(col.caption) + "x");
    }
  }
  plat::testing::typeText(1525, "x");
  // The image folder's edit is for display only, like the stored row.
  EXPECT_EQ(plat::getText(1525), "/testplans/images");
  plat::testing::typeText(1488, "a7");
  // A row's pin count takes digits only: of "a7" the letter is dropped and the 7 joins the "?"
  // that was there, giving "?7". Code that reads this edit can therefore meet a "?" before the
  // digits.
  EXPECT_EQ(plat::getText(1488), "?7");
}

} // namespace
