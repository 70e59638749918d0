// The readout boxes: which texts a refresh writes (each value, the other
// texts only when they change or when all are asked for), the marker
// colours, blank and unknown slots, the overlay texts; the writes reaching
// the real controls; and the hit test of clicks.
#include "power_analyser/wel_window_fixture.h"

#include <map>

namespace {

using wel_test::AcquisitionTest;

// The texts of row m: value, unit, name, prefix, description, colour.
void SetRow(int m, const std::string& value, const std::string& unit, const std::string& name,
            const std::string& prefix, const std::string& description, const std::string& colour) {
  const std::string cells[] = {"", value, unit, name, prefix, description, colour};
  for (int c = 1; c <= 6; ++c) {
    WEL_MeasurementText[m][c] = cells[c];
  }
}

void SetTable() {
  SetRow(1, "230.0", " V", "Urms", "", "rms voltage", "$FFFFFF");
  SetRow(2, "5.000", " A", "Irms", "", "rms current", "$FFFFFF");
  SetRow(7, "6.716", " A", "Ipk", "reset ", "peak hold", "$E6D8AD");
  SetRow(13, "325.3", " V", "+Vpk", "", "peak voltage", "$FFFFFF");
}

// Writes by control number.
std::map<int, WEL_ControlWrite> ByControl(const std::vector<WEL_ControlWrite>& writes) {
  std::map<int, WEL_ControlWrite> out;
  for (const WEL_ControlWrite& w : writes) {
    out[w.Control] = w;
  }
  return out;
}

class WelReadouts : public AcquisitionTest {
protected:
  void SetUp() override {
    AcquisitionTest::SetUp();
    SetTable();
    for (int s = 1; s <= kWelDisplaySlotCount; ++s) {
      WEL_DisplaySlots[s] = 1;
    }
  }
};

TEST_F(WelReadouts, OnlyValuesAndChangedTextsAreWritten) {
  // The first refresh writes what differs from the texts the boxes were
  // made with; the markers ("" then, "" now) stay.
  std::vector<WEL_ControlWrite> w = WEL_ComposeReadouts(false);
  EXPECT_EQ(w.size(), 18u * 4);
  const int b = WEL_BoxBase(1);
  ASSERT_EQ(w.size() >= 4, true);
  EXPECT_EQ(w[0].Control, b + kWelBoxValue) << "value, unit, name, description in that order";
  EXPECT_EQ(w[1].Control, b + kWelBoxUnit);
  EXPECT_EQ(w[2].Control, b + kWelBoxName);
  EXPECT_EQ(w[3].Control, b + kWelBoxDescription);
  // Then the values alone.
  w = WEL_ComposeReadouts(false);
  ASSERT_EQ(w.size(), 18u);
  for (const WEL_ControlWrite& v : w) {
    EXPECT_EQ(v.Text, "230.0");
    EXPECT_EQ(v.Colour, -1);
  }
  // Another voltage: value, name and description; unit and marker stay.
  WEL_DisplaySlots[1] = 13;
  auto byControl = ByControl(WEL_ComposeReadouts(false));
  EXPECT_EQ(byControl.size(), 18u + 2);
  EXPECT_EQ(byControl[b + kWelBoxName].Text, "+Vpk");
  EXPECT_EQ(byControl[b + kWelBoxDescription].Text, "peak voltage");
  EXPECT_EQ(byControl.count(b + kWelBoxUnit), 0u);
  // Everything when asked, with the marker's colour.
  WEL_DisplaySlots[2] = 7;
  w = WEL_ComposeReadouts(true);
  EXPECT_EQ(w.size(), 18u * 5);
  byControl = ByControl(w);
  const int b2 = WEL_BoxBase(2);
  EXPECT_EQ(byControl[b2 + kWelBoxMarker].Text, "reset ");
  EXPECT_EQ(byControl[b2 + kWelBoxMarker].Colour, 0xE6D8AD);
  EXPECT_EQ(byControl[b + kWelBoxMarker].Colour, 0xFFFFFF);
  // From a resettable measurement back: the marker is cleared and takes the
  // new row's colour.
  WEL_DisplaySlots[2] = 2;
  byControl = ByControl(WEL_ComposeReadouts(false));
  EXPECT_EQ(byControl[b2 + kWelBoxMarker].Text, "");
  EXPECT_EQ(byControl[b2 + kWelBoxMarker].Colour, 0xFFFFFF);
}

TEST_F(WelReadouts, BlankAndUnknownSlotsShowNothing) {
  WEL_ComposeReadouts(false);
  WEL_DisplaySlots[3] = 0;
  WEL_DisplaySlots[4] = 99;
  WEL_DisplaySlots[5] = -2;
  auto byControl = ByControl(WEL_ComposeReadouts(true));
  for (int slot : {3, 4, 5}) {
    const int b = WEL_BoxBase(slot);
    for (int role = 0; role < kWelBoxTexts; ++role) {
      EXPECT_EQ(byControl[b + role].Text, "") << slot << " " << role;
    }
    EXPECT_EQ(byControl[b + kWelBoxMarker].Colour, 0) << "no colour text: black";
  }
  // The same measurement in two slots reads the same.
  WEL_DisplaySlots[6] = 7;
  WEL_DisplaySlots[7] = 7;
  byControl = ByControl(WEL_ComposeReadouts(true));
  for (int role = 0; role < kWelBoxTexts; ++role) {
    EXPECT_EQ(byControl[WEL_BoxBase(6) + role].Text, byControl[WEL_BoxBase(7) + role].Text);
  }
}

TEST_F(WelReadouts, OverlayTextsAndTheDirtyFlag) {
  WEL_DisplaySlots[19] = 1;
  WEL_DisplaySlots[20] = 0;
  WEL_DisplaySlots[26] = 7;
  WEL_ReadoutsDirty = 1;
  WEL_RefreshReadouts();
  EXPECT_EQ(WEL_ReadoutsDirty.load(), 0) << "taken by the refresh";
  EXPECT_EQ(WEL_ScopeOverlayText[1], "Urms 230.0  V") << "the unit's own blank";
  EXPECT_EQ(WEL_ScopeOverlayText[2], "  ");
  EXPECT_EQ(WEL_ScopeOverlayText[8], "Ipk 6.716  A");
  EXPECT_EQ(WEL_ComposeReadouts(false).size(), 18u) << "the forced refresh handed every text over";
}

class WelReadoutsShown : public wel_test::WindowTest {};

TEST_F(WelReadoutsShown, WritesReachTheControlsThatExist) {
  SetTable();
  WEL_DisplaySlots[2] = 7;
  const int b = WEL_BoxBase(2);
  plat::freeControl(b + kWelBoxUnit);
  WEL_ReadoutsDirty = 1;
  WEL_RefreshReadouts();
  WEL_ApplyReadouts();
  EXPECT_FALSE(plat::isControl(b + kWelBoxUnit));
  EXPECT_EQ(plat::getText(b + kWelBoxValue), "6.716") << "the box's other texts are written";
  EXPECT_EQ(plat::getText(b + kWelBoxName), "Ipk");
  EXPECT_EQ(plat::getText(b + kWelBoxMarker), "reset ");
  EXPECT_EQ(plat::getColor(b + kWelBoxMarker, plat::ColorFront), 0xE6D8AD);
  EXPECT_EQ(plat::getText(WEL_BoxBase(1) + kWelBoxValue), "230.0");
  EXPECT_EQ(plat::getText(WEL_BoxBase(1) + kWelBoxUnit), " V");
}

TEST_F(WelReadoutsShown, HitTestFollowsTheLayoutAndPassesOverHiddenPanels) {
  plat::resizeWindow(kMainWindow, 1402, 700 + plat::menuBarHeight(kMainWindow));
  PassUntilLaidOut();
  // Slot 1's marker: panel 946 at (148, 2), the marker at (326, 15) in it.
  const struct {
    int x, y, hit;
  } cases[] = {
      {474, 17, 1},   {554, 37, 1},    // both edges count
      {555, 37, 0},   {474, 38, 0},    {300, 30, 0}, // the value text is no click area
      {474, 83, 2},   {892, 17, 5},    {1310, 17, 9}, {1310, 299, 13}, {1310, 629, 18},
      {2, 103, 941},  {72, 126, 941},  {75, 103, 942}, {2, 181, 249}, {2, 207, 250},
      {-1, -1, 0},    {3, 80, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WEL_HitTest(c.x, c.y), c.hit) << c.x << ", " << c.y;
  }
  // In "Scope+12" panel 4 is hidden and the canvas covers its place: its
  // boxes (peak holds) must not answer.
  WEL_DisplayView = "Scope+12";
  PassUntilLaidOut();
  EXPECT_EQ(WEL_HitTest(1310, 299), 0);
  EXPECT_EQ(WEL_HitTest(1310, 629), 0);
  // In "4" panels 2 and 3 lie hidden over panel 1: slot 1 answers, not 5.
  WEL_DisplayView = "4";
  PassUntilLaidOut();
  EXPECT_EQ(WEL_HitTest(474, 17), 1);
  EXPECT_EQ(WEL_HitTest(1100, 17), 0) << "panel 1's own area right of its boxes";
}

} // namespace
