// The control panel as built: numbers, kinds, places, captions and lists.
#include "picoammeter/jot_window_fixture.h"

namespace {

// Compares the control panel, as the window set-up leaves it, with a table of expected values. The
// fixture builds a fresh window for each test and does not refresh the ribbon itself, so captions
// such as "-" are those given at creation. One test walks the table control by control, and the
// other checks the contents of the lists and which entry is selected. Moving, resizing or renaming
// a tabled control means changing its row here as well.
struct Expected {
  int n, kind, x, y, w, h;
  const char* text; // nullptr: not checked (lists, images)
};

// Relative to container 243, before the first ribbon refresh.
const Expected kControls[] = {
    {246, plat::CtlImage, 0, 23, 142, 23, nullptr},
    {247, plat::CtlText, 144, 29, 141, 23, "--"},
    {1868, plat::CtlCombo, 144, 78, 69, 23, nullptr},
    {1869, plat::CtlCombo, 215, 78, 69, 23, nullptr},
    {1866, plat::CtlButton, 144, 104, 141, 23, "-"},
    {1871, plat::CtlButton, 144, 156, 69, 23, ""},
    {1870, plat::CtlCombo, 215, 156, 69, 23, nullptr},
    {1872, plat::CtlButton, 144, 182, 141, 23, "-"},
    {1873, plat::CtlText, 0, 233, 40, 26, ""},
    {1874, plat::CtlText, 0, 259, 40, 26, " x10"},
    {1875, plat::CtlText, 40, 233, 188, 52, "0.000"},
    {1876, plat::CtlText, 228, 233, 60, 32, "?A"},
    {1877, plat::CtlText, 228, 265, 60, 20, ""},
    {1878, plat::CtlText, 0, 287, 40, 26, " Reset"},
    {1882, plat::CtlText, 228, 319, 60, 20, "Max. "},
    {1883, plat::CtlText, 0, 341, 40, 26, " Reset"},
    {1887, plat::CtlText, 228, 373, 60, 20, "Min. "},
    {1890, plat::CtlText, 40, 395, 188, 52, "0.000"},
    {1891, plat::CtlText, 228, 395, 60, 32, "?R"},
    {1892, plat::CtlText, 228, 427, 60, 20, "Res. "},
    {1893, plat::CtlButton, 144, 476, 69, 23, "-"},
    {1894, plat::CtlButton, 215, 476, 69, 23, "Clear"},
    {1903, plat::CtlText, 144, 504, 69, 20, "000:00"},
    {1896, plat::CtlCombo, 144, 554, 69, 23, nullptr},
    {1898, plat::CtlButton, 215, 554, 69, 23, "Rolling/Manual"},
    {1897, plat::CtlText, 144, 582, 69, 20, "000:00"},
    {1895, plat::CtlButton, 215, 580, 69, 23, "Goto 0:00"},
    {1902, plat::CtlButton, 144, 606, 33, 23, "--"},
    {1901, plat::CtlButton, 180, 606, 33, 23, "-"},
    {1900, plat::CtlButton, 215, 606, 33, 23, "+"},
    {1899, plat::CtlButton, 251, 606, 33, 23, "++"},
    {1904, plat::CtlCombo, 144, 658, 69, 23, nullptr},
    {1905, plat::CtlButton, 215, 658, 69, 23, ""},
    {1906, plat::CtlCombo, 144, 684, 141, 23, nullptr},
};

TEST_F(JotWindowTest, PanelControlsAsTabled) {
  for (const Expected& e : kControls) {
    // A missing control ends the test here, while the checks below carry on after a mismatch, so
    // one run reports all wrong values up to that point.
    ASSERT_TRUE(plat::isControl(e.n)) << e.n;
    EXPECT_EQ(plat::controlType(e.n), e.kind) << e.n;
    EXPECT_EQ(plat::controlX(e.n), e.x) << e.n;
    EXPECT_EQ(plat::controlY(e.n), e.y) << e.n;
    EXPECT_EQ(plat::controlWidth(e.n), e.w) << e.n;
    EXPECT_EQ(plat::controlHeight(e.n), e.h) << e.n;
    // An empty string in the table is still compared and demands an empty caption; only nullptr
    // skips the check.
    if (e.text != nullptr) {
      EXPECT_EQ(plat::getText(e.n), e.text) << e.n;
    }
  }
  // The lowest control ends 707 pixels below the top of the panel.
  EXPECT_EQ(plat::controlY(1906) + plat::controlHeight(1906), 707);
  // Readouts: panel text on red.
  EXPECT_EQ(plat::getColor(1875, plat::ColorBack), 0x0000FF);
  // Colours keep red in the low byte, which is why 0x0000FF above means red.
  EXPECT_EQ(plat::getColor(1875, plat::ColorFront), JOT_ColourPanelText);
  EXPECT_EQ(plat::getColor(243, plat::ColorBack), JOT_ColourPanel);
}

TEST_F(JotWindowTest, PanelListsAndInitialSelections) {
  // Both ends count, so 0V to 40V makes 41 entries and the index equals the voltage. The count is
  // asserted first because entry 40 is read below.
  ASSERT_EQ(plat::countItems(1870), 41);
  EXPECT_EQ(plat::itemText(1870, 0), "0V");
  EXPECT_EQ(plat::itemText(1870, 40), "40V");
  EXPECT_EQ(plat::countItems(1868), 8);
  // The list counts from 0 and the ranges from 1, so range 8 (200pA) sits at index 7.
  EXPECT_EQ(plat::itemText(1868, 7), "200pA");
  EXPECT_EQ(plat::countItems(1906), 1);
  EXPECT_EQ(plat::itemText(1906, 0), "Auto");
  EXPECT_EQ(plat::itemText(1896, 8), "120 min");
  EXPECT_EQ(plat::itemText(1904, 2), "- only");
  struct Sel {
    int n, state;
  };
  // The state is the index of the selected entry, and -1 means that nothing is selected.
  for (const Sel& s : {Sel{1868, 0}, Sel{1869, -1}, Sel{1870, 0}, Sel{1896, 1}, Sel{1904, 0}, Sel{1906, 0}}) {
    EXPECT_EQ(plat::getState(s.n), s.state) << s.n;
  }
}

} // namespace
