// What the scopes show of the plan, by their pixels and labels: the info
// panel's labels, tick mask and legend; in Advanced mode the golden and DUT
// traces of the big scope and of the mini-scopes, taken from their own
// fields, the badges and the mini-scopes' texts; and the board panel painted
// from the current record's view and pin fields and the header's picture.
#include <gtest/gtest.h>

#include <cmath>

#include "signature_analyser/station_fixture.h"

namespace {

using orm_test::StationTest;

constexpr int kScratch = 99002;
constexpr int kGolden = 0x10E020, kDut = 0xE01060, kLive = 0x2040F0;

int Rgb(int64_t colour) { return static_cast<int>(colour & 0xFFFFFF); }

int Count(int control, int colour, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) n += plat::testing::shownPixel(control, x, y) == colour ? 1 : 0;
  }
  return n;
}
// Whether the 5 x 5 pixels around (x, y) hold the colour.
bool Near(int control, int colour, int x, int y) { return Count(control, colour, x - 2, y - 2, x + 3, y + 3) > 0; }

// How many pixels of a w x h picture agree with image `image` at (x0, y0).
int Same(int control, int image, int x0, int y0, int w, int h) {
  int n = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      n += plat::testing::shownPixel(control, x0 + x, y0 + y) == plat::imagePixel(image, x, y) ? 1 : 0;
    }
  }
  return n;
}

// How much of `text`, drawn at (x, y) in `colour` over `background`, the
// control's picture shows: the share of the text's inked pixels (those that
// differ from the background) that the picture has alike, 0 when none.
double TextShown(int control, int x, int y, const std::string& text, int colour, int background) {
  const int w = plat::controlWidth(control), h = plat::controlHeight(control);
  plat::createImage(kScratch, w, h, 24, background);
  if (!plat::startDrawing(kScratch)) return 0;
  plat::drawText(x, y, text, colour);
  plat::stopDrawing();
  int inked = 0, alike = 0;
  for (int py = 0; py < h; ++py) {
    for (int px = 0; px < w; ++px) {
      const int ink = plat::imagePixel(kScratch, px, py);
      if (ink == background) continue;
      ++inked;
      alike += plat::testing::shownPixel(control, px, py) == ink ? 1 : 0;
    }
  }
  return inked < 20 ? 0 : static_cast<double>(alike) / inked;
}

class OrmScopeContents : public StationTest {
protected:
  void SetUp() override {
    StationTest::SetUp();
    Settings_Write("settings.txt", "ORM_Mode", "Advanced");
    BuildWindow("ORM310");
    stopCommThread();
    ORM_HandleEvent();
    ORM_ColourScopeXTraceGoldenSig = kGolden;
    ORM_ColourScopeXTraceDUTSig = kDut;
    ORM_ColourScopeXTraceLiveSig = kLive;
    ORM_GenVoltage = 1000;
    ORM_GenResistance = 1000;
    ORM_GenFrequency = 50;
    ORM_SeriesResistance = 1000;
  }
  static void Redraw() {
    RedrawPending = 1;
    ORM_RedrawBand();
    ORM_TraceBand(false);
  }
  // Golden points all at (gv volts, gi amperes), DUT points all at (dv,
  // di), 64 of each.
  static void Traces(int row, float gv, float gi, float dv, float di) {
    ORM_TestPlan.setField(row, 31, "64");
    ORM_TestPlan.setField(row, 319, "64");
    for (int i = 1; i <= 64; ++i) {
      ORM_TestPlan.setFloatField(row, 32 + 2 * (i - 1), gv);
      ORM_TestPlan.setFloatField(row, 33 + 2 * (i - 1), gi);
      ORM_TestPlan.setFloatField(row, 320 + 2 * (i - 1), dv);
      ORM_TestPlan.setFloatField(row, 321 + 2 * (i - 1), di);
    }
  }
  // Where a point lands in a scope of w x h (margin 50), given as fractions
  // of the full scales.
  struct Point {
    int x, y;
  };
  static Point At(int w, int h, float volts, float amps) {
    const int hw = (w - 50) / 2, hh = (h - 50) / 2;
    return {w / 2 + static_cast<int>(std::lround(volts * static_cast<float>(hw))),
            h / 2 + static_cast<int>(std::lround(amps * static_cast<float>(hh)))};
  }
};

TEST_F(OrmScopeContents, InfoPanelLabelsTickMaskAndLegend) {
  MakePlan({{"U1", "1", "Good", "Yes"}, {"U1", "2", "Bad", "Yes", "check C5"}, {"U2", "1", "Untested", "No"}},
           "testplans\\labels.qtp");
  ORM_GenVoltage = 1000;
  ORM_GenResistance = 100;
  ORM_GenFrequency = 50;
  const struct {
    const char* mode;
    int record;
    const char* label10;
    const char* label11;
  } cases[] = {
      {"Advanced", 2, "2/4", "U1, Pin 1"},
      {"Advanced", 3, "3/4", "U1, Pin 2, check C5"},
      {"Advanced", 1, "1/4", "testplans\\labels.qtp"},
      {"Advanced", 5, "5/4", ""},
      {"Basic", 3, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.record));
    ORM_Mode = c.mode;
    ORM_CurrentRecord = c.record;
    ORM_UpdateInfoPanel();
    std::lock_guard<std::recursive_mutex> lock(ScopeFrameMutex());
    const std::string want[13] = {"",   "+10mA", "",   "-10mA",  "-1V",   "Vpk=1V, Z=100ohms, f=50Hz",
                                  "+1V", "",      "",   "",       c.label10, c.label11,
                                  ""};
    for (int k = 1; k <= 12; ++k) EXPECT_EQ(ScopeFrame.Label[k], want[k]) << "label " << k;
    EXPECT_EQ(ScopeFrame.TickMask, "111111111001");
  }

  // The legend, three lines up from the bottom left, each in its colour.
  ORM_Mode = "Advanced";
  ORM_CurrentRecord = 2;
  Redraw();
  const int h = plat::controlHeight(kOrmBigScope);
  const int x = 50 / 2 + 2, y0 = h - (50 / 2 + 2);
  const int back = Rgb(ORM_ColourScope1Background);
  EXPECT_GT(TextShown(kOrmBigScope, x, y0 - 54, "Live Signature", kLive, back), 0.9);
  EXPECT_GT(TextShown(kOrmBigScope, x, y0 - 36, "Golden Signature", kGolden, back), 0.9);
  EXPECT_GT(TextShown(kOrmBigScope, x, y0 - 18, "DUT Signature", kDut, back), 0.9);
}

// The big scope in Advanced mode: the golden trace of fields 31, 32, 33...,
// the DUT trace of fields 319, 320, 321... only for a Good or Bad record;
// the badge of the record's status.
TEST_F(OrmScopeContents, TheBigScopeShowsTheRecordsOwnTraces) {
  const struct {
    const char* status;
    const char* signature;
    bool dut;
    int badge;
  } cases[] = {
      {"Good", "Yes", true, 2230},     {"Bad", "Yes", true, 2232},      {"Untested", "Yes", false, 2236},
      {"NoTest", "Yes", false, 2235},  {"Good", "No", true, 2234},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.status) + " " + c.signature);
    MakePlan({{"U1", "1", "Untested", "Yes"}, {"U1", "2", c.status, c.signature}, {"U1", "3", "Good", "Yes"}});
    // Full scale 1 V and 1 mA; the neighbours' traces lie elsewhere.
    Traces(2, 0.9f, 0.0009f, 0.1f, 0.0001f);
    Traces(3, 0.5f, 0.0f, -0.5f, 0.0005f);
    Traces(4, -0.9f, -0.0009f, -0.1f, -0.0001f);
    ORM_CurrentRecord = 3;
    Redraw();
    const int w = plat::controlWidth(kOrmBigScope), h = plat::controlHeight(kOrmBigScope);
    const Point golden = At(w, h, 0.5f, 0.0f), dut = At(w, h, -0.5f, 0.5f);
    EXPECT_TRUE(Near(kOrmBigScope, kGolden, golden.x, golden.y));
    EXPECT_EQ(Near(kOrmBigScope, kDut, dut.x, dut.y), c.dut);
    for (const Point& other : {At(w, h, 0.9f, 0.9f), At(w, h, 0.1f, 0.1f), At(w, h, -0.9f, -0.9f)}) {
      EXPECT_FALSE(Near(kOrmBigScope, kGolden, other.x, other.y));
      EXPECT_FALSE(Near(kOrmBigScope, kDut, other.x, other.y));
    }
    EXPECT_GT(Same(kOrmBigScope, c.badge, 0, 0, 72, 23), 72 * 23 * 9 / 10);
  }
  // A DUT trace shorter than the golden one keeps the golden points after
  // its end: drawn in the DUT colour, the DUT polyline reaches them.
  MakePlan({{"U1", "1", "Bad", "Yes"}});
  Traces(2, 0.5f, 0.0f, -0.5f, 0.0005f);
  ORM_TestPlan.setField(2, 319, "32");
  ORM_CurrentRecord = 2;
  Redraw();
  const int w = plat::controlWidth(kOrmBigScope), h = plat::controlHeight(kOrmBigScope);
  const Point golden = At(w, h, 0.5f, 0.0f), dut = At(w, h, -0.5f, 0.5f);
  const Point middle{(golden.x + dut.x) / 2, (golden.y + dut.y) / 2};
  EXPECT_TRUE(Near(kOrmBigScope, kDut, middle.x, middle.y));
}

// A mini-scope draws its own record: golden and DUT traces scaled by the
// record's own generator fields, the DUT only for Good or Bad, its badge,
// the generator text at the bottom and the description at the top.
TEST_F(OrmScopeContents, MiniScopesShowTheirRecords) {
  ORM_DisplayView = "9miniscopes";
  ORM_UpdateMenuState();
  ORM_HandleEvent();
  const struct {
    const char* status;
    const char* signature;
    bool dut;
    int badge;
  } cases[] = {
      {"Good", "Yes", true, 2237},    {"Bad", "Yes", true, 2238},     {"Untested", "Yes", false, 2241},
      {"NoTest", "Yes", false, 2240}, {"Untested", "No", false, 2239},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.status) + " " + c.signature);
    MakePlan({{"U1", "1", "Untested", "Yes"}, {"Q5", "2", c.status, c.signature}});
    ORM_TestPlan.setField(3, kOrmFieldGenVoltage, "2000"); // full scale 2 V, 0.2 mA
    ORM_TestPlan.setField(3, kOrmFieldGenResistance, "10000");
    ORM_TestPlan.setField(3, kOrmFieldGenFrequency, "1000");
    ORM_TestPlan.setField(3, kOrmFieldDescription, "Q5\xC2\xA3 base");
    Traces(3, 1.0f, 0.0f, -1.0f, 0.0001f);
    ORM_CurrentRecord = 2; // the record shows in mini-scope 6
    Redraw();
    const int control = kOrmMiniScope1 + 5;
    const int w = plat::controlWidth(control), h = plat::controlHeight(control);
    const Point golden = At(w, h, 0.5f, 0.0f), dut = At(w, h, -0.5f, 0.5f);
    EXPECT_TRUE(Near(control, kGolden, golden.x, golden.y));
    EXPECT_EQ(Near(control, kDut, dut.x, dut.y), c.dut);
    EXPECT_GT(Same(control, c.badge, 0, 0, 23, 23), 23 * 23 * 9 / 10);
    const int text = Rgb(ORM_ColourScope1Text);
    const std::string bottom = "Vpk=2V, Z=10kohms, f=1kHz", top = "Q5, base";
    const int back = Rgb(ORM_ColourScope1Background);
    EXPECT_EQ(TextShown(control, w / 2 - plat::textWidth(bottom) / 2, h - plat::textHeight(bottom), bottom, text, back),
              1.0);
    EXPECT_EQ(TextShown(control, w / 2 - plat::textWidth(top) / 2, 0, top, text, back), 1.0);
  }
}

// The redraw paints the board panel from the current record's View X, View
// Y, Zoom, Test X and Test Y and the header's picture.
TEST_F(OrmScopeContents, TheBoardPanelFollowsTheRecordsViewAndPin) {
  ASSERT_NE(plat::createImage(kScratch, 400, 200, 24, 0x406040), 0);
  ASSERT_TRUE(plat::saveImagePng(kScratch, "board.png"));
  ORM_DisplayView = "PCB";
  ORM_UpdateMenuState();
  ORM_HandleEvent();
  MakePlan({{"U1", "1", "Untested", "Yes"}});
  ORM_TestPlan.setField(1, kOrmHeaderPicture, "board.png");
  ORM_TestPlan.setField(2, kOrmFieldViewX, "300");
  ORM_TestPlan.setField(2, kOrmFieldViewY, "100");
  ORM_TestPlan.setField(2, kOrmFieldZoom, "4");
  ORM_TestPlan.setField(2, kOrmFieldTestX, "319.6"); // rounded to 320
  ORM_TestPlan.setField(2, kOrmFieldTestY, "90");
  ORM_CurrentRecord = 2;
  Redraw();
  EXPECT_EQ(ORM_PcbImageWidth, 400);
  EXPECT_EQ(ORM_PcbImageHeight, 200);
  // A square of 400 / 4 around (300, 100).
  EXPECT_EQ(ORM_PcbViewLeft, 250);
  EXPECT_EQ(ORM_PcbViewRight, 350);
  EXPECT_EQ(ORM_PcbViewTop, 50);
  EXPECT_EQ(ORM_PcbViewBottom, 150);
  // The crosshair on the pin: (320 - 250) / 100 and (90 - 50) / 100 of the
  // panel.
  const int w = plat::controlWidth(kOrmBoardPanel), h = plat::controlHeight(kOrmBoardPanel);
  const int cx = static_cast<int>(std::lround(0.70 * w)), cy = static_cast<int>(std::lround(0.40 * h));
  EXPECT_EQ(plat::testing::shownPixel(kOrmBoardPanel, cx, 3), 0xFFFFFF);
  EXPECT_EQ(plat::testing::shownPixel(kOrmBoardPanel, 3, cy), 0xFFFFFF);
  EXPECT_NE(plat::testing::shownPixel(kOrmBoardPanel, cx + 4, 3), 0xFFFFFF);
}

} // namespace
