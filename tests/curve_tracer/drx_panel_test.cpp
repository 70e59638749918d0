// The control panel as built, before the first refresh: numbers, kinds,
// places, texts, item lists and selections, the hidden Fixed Vds row, the
// numbers left unused, and the connection guide's controls.
#include "curve_tracer/drx_window_fixture.h"

namespace {

using drx_test::WindowTest;

// One row of the table below. The numbers must match the control exactly, while text and the list
// fields are checked only where they apply.
struct Expected {
  int n, kind, x, y, w, h;
  const char* text;  // nullptr: not checked
  // 0 is a list that must be empty, as 1611 is; its first and last are then not compared.
  int items;         // -1: not a list
  const char* first; // first and last item
  const char* last;
  // Counted from 0, with -1 for no selection: 4 in the row for 1591 is "50Hz". It is compared only
  // for lists, so the 0 in the other rows has no meaning.
  int selected;
};

// Short names keep each table row on one line. The list box occurs once and is written out there.
constexpr int T = plat::CtlText, L = plat::CtlCombo, B = plat::CtlButton, E = plat::CtlEdit, I = plat::CtlImage;

// Relative to container 243 (control panel) or 1622 (guide).
const Expected kControls[] = {
    {1612, I, 0, 23, 142, 23, nullptr, -1, "", "", 0},
    {1613, I, 146, 23, 142, 23, nullptr, -1, "", "", 0},
    {1586, T, 44, 55, 241, 23, "--", -1, "", "", 0}, // across the row, beside a short label
    {1588, L, 144, 104, 141, 23, nullptr, 6, "BJT (NPN) - Vce/Ic", "FET (P-ch) - Id/Vgs", 0},
    {1589, T, 2, 133, 141, 23, "Fixed Vds: ", -1, "", "", 0},
    {1590, E, 144, 130, 69, 23, "0.000", -1, "", "", 0},
    {1591, L, 144, 156, 141, 23, nullptr, 7, "10Hz", "100Hz", 4},
    {1595, B, 144, 208, 69, 23, "-", -1, "", "", 0},
    {1592, L, 215, 208, 69, 23, nullptr, 12, "3V", "100V", 2},
    {1594, L, 144, 234, 69, 23, nullptr, 4, "24 R", "27 kR", -1},
    {1593, L, 215, 234, 69, 23, nullptr, 24, "1mA", "3A", 6},
    {1597, L, 144, 260, 141, 23, nullptr, 3, "Continuous", "Pulsed - 300us", -1},
    {1598, B, 144, 312, 69, 23, "-", -1, "", "", 0},
    {1611, L, 215, 312, 69, 23, nullptr, 0, "", "", -1},
    {1618, B, 144, 338, 69, 23, "-", -1, "", "", 0},
    {1610, L, 215, 338, 69, 23, nullptr, 12, "1", "12", -1},
    {1616, E, 144, 364, 69, 23, "0.000", -1, "", "", 0},
    {1617, L, 215, 364, 69, 23, nullptr, 3, "-", "-", 1},
    {1599, L, 144, 390, 141, 23, nullptr, 3, "Continuous", "Pulsed - 300us", -1},
    {1614, B, 144, 442, 141, 23, "RUN", -1, "", "", 0},
    {1600, T, 144, 471, 141, 23, "---", -1, "", "", 0},
    {1601, T, 144, 497, 141, 23, "---", -1, "", "", 0},
    {1620, L, 144, 546, 69, 23, nullptr, 12, "Vce", "*StepGen", -1},
    {1619, L, 215, 546, 69, 23, nullptr, 12, "Vce", "*StepGen", -1},
    {1621, E, 144, 572, 141, 23, "Title Here {DATE} {TIME}", -1, "", "", 0},
    {1602, T, 2, 627, 69, 23, "-", -1, "", "", 0},
    {1603, T, 73, 627, 69, 23, "-", -1, "", "", 0},
    {1604, T, 144, 627, 69, 23, "-", -1, "", "", 0},
    {1605, T, 215, 627, 69, 23, "-", -1, "", "", 0},
    // The connection guide.
    {1623, T, 0, 0, 288, 23, "Connection Guide", -1, "", "", 0},
    {1641, E, 2, 26, 141, 23, "*", -1, "", "", 0},
    {1625, B, 144, 26, 69, 23, "Search", -1, "", "", 0},
    {1631, T, 215, 29, 69, 23, "Found x", -1, "", "", 0},
    {1642, plat::CtlListBox, 2, 52, 284, 49, nullptr, 99, "2N3904", "", -1},
    {1643, I, 3, 104, 284, 23, nullptr, -1, "", "", 0},
    {1632, T, 2, 393, 141, 23, "VCEO(max):", -1, "", "", 0},
    {1633, T, 2, 419, 141, 23, "VBEO(max):", -1, "", "", 0},
    {1634, T, 2, 445, 141, 23, "Pw(max):", -1, "", "", 0},
};

// Adds nothing to the window fixture and leaves its settings as they are, unlike DrxPanelColours
// below.
class DrxPanel : public WindowTest {};

TEST_F(DrxPanel, ControlsAsTabledBeforeTheFirstRefresh) {
  for (const Expected& e : kControls) {
    // All rows run through the same checks, so the control number is what tells a failing row from
    // the others.
    SCOPED_TRACE(e.n);
    // A missing control ends the test here, because every check that follows asks for a property
    // of that control.
    ASSERT_TRUE(plat::isControl(e.n));
    EXPECT_EQ(plat::controlType(e.n), e.kind);
    EXPECT_EQ(plat::controlX(e.n), e.x);
    EXPECT_EQ(plat::controlY(e.n), e.y);
    EXPECT_EQ(plat::controlWidth(e.n), e.w);
    EXPECT_EQ(plat::controlHeight(e.n), e.h);
    // The guard is needed for more than skipping: comparing a string with a null pointer is
    // undefined.
    if (e.text != nullptr) {
      EXPECT_EQ(plat::getText(e.n), e.text);
    }
    if (e.items >= 0) {
      // The count has to be right before the last item is looked up at items - 1, so a wrong count
      // stops the test.
      ASSERT_EQ(plat::countItems(e.n), e.items);
      if (e.items > 0) {
        EXPECT_EQ(plat::itemText(e.n, 0), e.first);
        EXPECT_EQ(plat::itemText(e.n, e.items - 1), e.last);
      }
      EXPECT_EQ(plat::getState(e.n), e.selected);
    }
  }
  // The images: not connected, high voltage on (until the first refresh).
  EXPECT_EQ(plat::testing::shownPixel(1612, 30, 11), plat::imagePixel(kDrxImageNotConnected, 30, 11));
  // One pixel stands for the whole image, here and for 1612. The check tells the images apart only
  // while they differ at 30, 11, so a redrawn image may need another point.
  EXPECT_EQ(plat::testing::shownPixel(1613, 30, 11), plat::imagePixel(kDrxImageHvOn, 30, 11));
  // The Fixed Vds label and field are hidden but still created, which is why both also have rows
  // in the table with their place and text.
  EXPECT_TRUE(plat::isHidden(1589));
  EXPECT_TRUE(plat::isHidden(1590));
  // These numbers lie among the ones in use. A new control that takes one of them fails here.
  for (int unused : {1587, 1596, 1606, 1607, 1608, 1609, 1615}) {
    EXPECT_FALSE(plat::isControl(unused)) << unused;
  }
}

TEST_F(DrxPanel, ListsItemsHeadersAndColours) {
  EXPECT_EQ(Items(1591), (std::vector<std::string>{"10Hz", "20Hz", "30Hz", "40Hz", "50Hz", "80Hz", "100Hz"}));
  EXPECT_EQ(Items(1594), (std::vector<std::string>{"24 R", "270 R", "2.55 kR", "27 kR"}));
  EXPECT_EQ(Items(1597), (std::vector<std::string>{"Continuous", "Pulsed - 80us", "Pulsed - 300us"}));
  EXPECT_EQ(Items(1619), (std::vector<std::string>{"Vce", "Vds", "Vak", "Vbe", "Vgs*", "Ic", "Id", "Ia", "Ib*",
                                                   "hFE", "Vramp", "*StepGen"}));
  // Both graphing lists must offer the same items in the same order, so an item added to one has
  // to be added to the other.
  EXPECT_EQ(Items(1620), Items(1619));
  EXPECT_EQ(plat::itemText(1593, 4), "7.5mA");
  EXPECT_EQ(plat::itemText(1593, 17), "1.50A");
  EXPECT_EQ(plat::itemText(1592, 1), "6.5V");

  // Headers: full width, centred, header colours, font 2390; labels right
  // of c0, right-aligned, panel colours.
  std::vector<std::string> headers;
  int labels = 0;
  for (int n : plat::testing::windowControls(kMainWindow)) {
    // Only texts numbered from 100000 up are headers or labels here. Texts with fixed numbers are
    // passed over, among them the guide's title 1623, which is also 288 wide and would otherwise
    // be counted as a header.
    if (n < 100000 || plat::controlType(n) != plat::CtlText) {
      continue;
    }
    // Width alone separates the two groups. Any other text that gets this far counts as a label,
    // so it must start at 2 and be right-aligned.
    if (plat::controlWidth(n) == 288) {
      headers.push_back(plat::getText(n));
      EXPECT_EQ(plat::testing::textAlignment(n), 'C');
      EXPECT_EQ(plat::getColor(n, plat::ColorFront), DRX_ColourHeaderText);
      EXPECT_EQ(plat::getColor(n, plat::ColorBack), DRX_ColourHeader);
    } else {
      ++labels;
      EXPECT_EQ(plat::controlX(n), 2) << plat::getText(n);
      EXPECT_EQ(plat::testing::textAlignment(n), 'R') << plat::getText(n);
      EXPECT_EQ(plat::getColor(n, plat::ColorBack), DRX_ColourPanel);
    }
  }
  // Compared as a whole list, so a header that is missing, added or out of order in the window's
  // list of controls fails.
  EXPECT_EQ(headers, (std::vector<std::string>{"Communication / HV", "Measurement", "Collector Supply",
                                               "Step Generator", "Run", "Graphing", "Live Readings"}));
  // The checks in the loop pass when there are no labels at all; the count makes sure that they
  // ran.
  EXPECT_EQ(labels, 15);
  EXPECT_EQ(plat::getColor(1586, plat::ColorFront), DRX_ColourPanelText);
  EXPECT_EQ(plat::testing::textAlignment(1602), 'R');
  EXPECT_EQ(plat::testing::textAlignment(1600), 'L');
}

// Colours are read from the settings when the panel is built.
class DrxPanelColours : public WindowTest {
  // Given through the fixture because the window is built during set-up; values assigned in the
  // test body would come too late for the panel.
  std::string Settings() const override { return "DRX_ColourPanel=6684672\r\nDRX_ColourHeaderText=42495\r\n"; }
};

TEST_F(DrxPanelColours, TheRibbonTakesTheStoredColours) {
  EXPECT_EQ(plat::getColor(kDrxPanel, plat::ColorBack), 6684672);
  // A text inside the panel has to take the stored colour as well, or it would stand out as a
  // patch on the background.
  EXPECT_EQ(plat::getColor(1586, plat::ColorBack), 6684672);
  // The guide's title shares the header text colour, so this one setting reaches both the panel
  // and the guide.
  EXPECT_EQ(plat::getColor(kDrxGuideTitle, plat::ColorFront), 42495);
}

} // namespace
