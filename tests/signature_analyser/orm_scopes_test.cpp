// The scopes by their pixels: where a trace lands and where it is held, the
// mini-scopes' captions, the capture flash, the live trace only with a link,
// the frozen traces of Basic mode, plans with point counts out of range; and
// the info panel's label texts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "signature_analyser/station_fixture.h"

namespace {

using orm_test::StationTest;

// Shared by the drawings of this file; each use creates the image anew with its own background, so
// nothing carries over.
constexpr int kScratch = 99001;

// Keeps the low 24 bits, the form in which pixels are compared.
int Rgb(int64_t colour) { return static_cast<int>(colour & 0xFFFFFF); }

// How many pixels of an image control's picture inside a rectangle have
// this colour.
int Count(int control, int colour, int x0, int y0, int x1, int y1) {
  int n = 0;
  // x1 and y1 are excluded, so a control's width and height can be passed as they are.
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) n += plat::testing::shownPixel(control, x, y) == colour ? 1 : 0;
  }
  return n;
}
int CountAll(int control, int colour) {
  return Count(control, colour, 0, 0, plat::controlWidth(control), plat::controlHeight(control));
}

class OrmScopes : public StationTest {
protected:
  void SetUp() override {
    StationTest::SetUp();
    BuildWindow("ORM310");
    stopCommThread();
    ORM_HandleEvent();
  }
  // The flag has to be set before ORM_RedrawBand, which does the pending redraw; the traces are
  // drawn after it, on the fresh background.
  static void Redraw() {
    RedrawPending = 1;
    ORM_RedrawBand();
    ORM_TraceBand(false);
  }
  // Whether the top right corner of a mini-scope shows exactly `text` as the
  // caption drawing puts it there.
  static bool Captioned(int k, const std::string& text) {
    // k counts from 1, so mini-scope 5 is kOrmMiniScope1 + 4.
    const int control = kOrmMiniScope1 + k - 1;
    const int w = plat::controlWidth(control), h = plat::controlHeight(control);
    const int back = Rgb(ORM_ColourScope1Background);
    // The expected caption is drawn with the same calls into a blank image, so the test depends on
    // no particular font.
    plat::createImage(kScratch, w, h, 24, back);
    if (!plat::startDrawing(kScratch)) return false;
    plat::drawText(w - plat::textWidth(text), 0, text, Rgb(ORM_ColourScope1Text));
    plat::stopDrawing();
    // Only the 60 x 20 corner is compared, as the rest of the scope holds other drawing. A missing
    // caption fails too, because the background then stands where ink is expected.
    for (int y = 0; y < 20; ++y) {
      for (int x = w - 60; x < w; ++x) {
        if (plat::imagePixel(kScratch, x, y) != plat::testing::shownPixel(control, x, y)) return false;
      }
    }
    return true;
  }
};

TEST_F(OrmScopes, TracesLandOnThePlotRectangleAndNoFurther) {
  const int white = 0xFFFFFF;
  // All 64 points are alike, so the trace shrinks to one spot whose place can be checked by a
  // single pixel.
  auto draw = [](float v, float i, float fsV, float fsA) {
    plat::createImage(kScratch, 200, 200, 24, 0);
    for (int p = 1; p <= 64; ++p) {
      ORM_PlotTrace.Voltage[p] = v;
      ORM_PlotTrace.Current[p] = i;
    }
    ORM_DrawTrace(200, 200, 50, kScratch, 0xFFFFFF, fsV, fsA);
  };
  // Half sizes 75: full-scale current on the bottom edge, beyond it too.
  for (float scale : {1.0f, 3.0f, 1e30f}) {
    // The centre is 100 and the half size (200 - 50) / 2 = 75, so full scale lands on 175. Three
    // times full scale would be 325, and 1e30 would not fit an int; both must be held at 175,
    // leaving 176 dark.
    draw(0, 0.001f * scale, 1, 0.001f);
    EXPECT_EQ(plat::imagePixel(kScratch, 100, 175), white) << scale;
    EXPECT_EQ(plat::imagePixel(kScratch, 100, 176), 0) << scale;
  }
  // Negative values go left and up: 100 - 75 = 25 on both axes.
  draw(-1, -0.001f, 1, 0.001f);
  EXPECT_EQ(plat::imagePixel(kScratch, 25, 25), white);
  draw(std::nanf(""), 0, 1, 0.001f);
  EXPECT_EQ(plat::imagePixel(kScratch, 100, 100), white) << "not a number: the centre";
  // A full scale that cannot be divided by sensibly must draw nothing at all, though the point
  // itself is valid.
  for (float fs : {0.0f, -1.0f, std::nanf(""), std::numeric_limits<float>::infinity()}) {
    draw(0.5f, 0.0005f, fs, 0.001f);
    int lit = 0;
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 200; ++x) lit += plat::imagePixel(kScratch, x, y) != 0 ? 1 : 0;
    }
    EXPECT_EQ(lit, 0) << "full scale " << fs;
  }
}

TEST_F(OrmScopes, MiniScopesCaptionTheirRecords) {
  ORM_DisplayView = "9miniscopes";
  ORM_UpdateMenuState();
  ORM_HandleEvent();
  MakePlan({}, "testplans\\header.qtp");
  ORM_CurrentRecord = 1;
  Redraw();
  const int text = Rgb(ORM_ColourScope1Text);
  EXPECT_GT(CountAll(kOrmMiniScope1 + 4, text), 0) << "the plan's name";
  // Mini-scope 5 shows the current record and its neighbours follow in order. With a plan of the
  // header alone, mini-scope 6 stands for record 2, just past the end, while mini-scopes 4 and 7
  // stand for records 0 and 3 and stay without text.
  EXPECT_TRUE(Captioned(6, "END"));
  EXPECT_EQ(CountAll(kOrmMiniScope1 + 3, text), 0) << "record 0: nothing";
  EXPECT_EQ(CountAll(kOrmMiniScope1 + 6, text), 0);

  // The header counts as record 1, so sixteen records make seventeen.
  std::vector<Rec> recs(16, Rec{"U1", "1", "Untested", "No"});
  MakePlan(recs);
  ORM_CurrentRecord = 2;
  Redraw();
  EXPECT_TRUE(Captioned(5, "2/17"));
  EXPECT_TRUE(Captioned(6, "3/17"));
  // Shows that the comparison can tell two captions apart that differ in one digit.
  EXPECT_FALSE(Captioned(5, "3/17"));
}

TEST_F(OrmScopes, TheCaptureFlashLastsThreeTraceBands) {
  MakePlan({});
  ORM_CurrentRecord = 1;
  // Not black, so that the flash can be told from the normal background.
  ORM_ColourScope1Background = 0x302010;
  Redraw();
  const int back = Rgb(ORM_ColourScope1Background);
  // Moved off the centre to miss the axes; the check below confirms that the pixel shows plain
  // background.
  const int cx = plat::controlWidth(kOrmBigScope) / 2 + 7, cy = plat::controlHeight(kOrmBigScope) / 2 + 9;
  ASSERT_EQ(plat::testing::shownPixel(kOrmBigScope, cx, cy), back);
  ORM_CaptureFlashCount = 3;
  std::vector<bool> black;
  for (int i = 0; i < 5; ++i) {
    // Asks for the background again before each band; without a repaint the pixel could keep the
    // colour of the band before.
    ScopeBackgroundDirty = 1;
    ORM_TraceBand(false);
    black.push_back(plat::testing::shownPixel(kOrmBigScope, cx, cy) == 0);
  }
  EXPECT_EQ(black, (std::vector<bool>{true, true, true, false, false}));
}

TEST_F(OrmScopes, TheLiveTraceAndItsCaptionOnlyWithALink) {
  for (int i = 1; i <= 64; ++i) {
    // Current in phase with voltage, as through 1000 ohms, gives a slanted line. At 1 V and 1 mA
    // full scale it reaches half way out, inside the area counted below.
    ORM_LiveVoltage[i] = 0.5f * std::sin(6.2832f * static_cast<float>(i) / 64.0f);
    ORM_LiveCurrent[i] = ORM_LiveVoltage[i] / 1000.0f;
  }
  ORM_GenVoltage = 1000;
  ORM_SeriesResistance = 1000;
  // An arbitrary marker: it stays while detection does not run and must be replaced once it does.
  ORM_SignatureState = 7;
  Redraw();
  const int live = Rgb(ORM_ColourScopeXTraceLiveSig);
  const int w = plat::controlWidth(kOrmBigScope), h = plat::controlHeight(kOrmBigScope);
  // The middle of the plot, away from the legend (drawn in the same colour).
  auto middle = [&] { return Count(kOrmBigScope, live, w / 4, h / 4, 3 * w / 4, 3 * h / 4); };
  EXPECT_EQ(middle(), 0);
  EXPECT_EQ(ORM_SignatureState, 7) << "no detection without a link";
  LinkRunning = 1;
  Redraw();
  LinkRunning = 0;
  EXPECT_GT(middle(), 0);
  EXPECT_GT(CountAll(kOrmMiniScope1 + 4, live), 0);
  EXPECT_NE(ORM_SignatureState, 7);
  // The caption, in white, below and right of the centre.
  EXPECT_GT(Count(kOrmBigScope, 0xFFFFFF, w / 2 + 20, h - 25 - 20, w, h - 25), 0);
}

TEST_F(OrmScopes, BasicModeShowsTheFrozenTracesWithoutABadge) {
  MakePlan({{"U1", "1", "Good", "Yes"}});
  ORM_CurrentRecord = 2;
  ORM_GenVoltage = 1000;
  ORM_SeriesResistance = 1000;
  // The current alternates between zero and half scale, so each trace is an upright line and not a
  // single spot, golden right of the centre and DUT left.
  for (int i = 1; i <= 64; ++i) {
    ORM_FrozenGolden.Voltage[i] = 0.5f;
    ORM_FrozenGolden.Current[i] = 0.0005f * static_cast<float>(i % 2);
    ORM_FrozenDut.Voltage[i] = -0.5f;
    ORM_FrozenDut.Current[i] = -0.0005f * static_cast<float>(i % 2);
  }
  // The GOOD badge at the top left in Advanced mode, not in Basic.
  auto badge = [] {
    // Of 1656 pixels, more than 1490 alike count as the badge shown and fewer than 828 as not
    // shown, which leaves room for other drawing over it.
    int same = 0;
    for (int y = 0; y < 23; ++y) {
      for (int x = 0; x < 72; ++x) same += plat::testing::shownPixel(kOrmBigScope, x, y) == plat::imagePixel(2230, x, y);
    }
    return same;
  };
  Redraw();
  EXPECT_GT(badge(), 72 * 23 * 9 / 10);
  ORM_Mode = "Basic";
  ORM_UpdateMenuState();
  Redraw();
  // In the middle of the plot, away from the legend in the same colours.
  const int w = plat::controlWidth(kOrmBigScope), h = plat::controlHeight(kOrmBigScope);
  EXPECT_GT(Count(kOrmBigScope, Rgb(ORM_ColourScopeXTraceGoldenSig), w / 4, h / 4, 3 * w / 4, 3 * h / 4), 0);
  EXPECT_GT(Count(kOrmBigScope, Rgb(ORM_ColourScopeXTraceDUTSig), w / 4, h / 4, 3 * w / 4, 3 * h / 4), 0);
  EXPECT_LT(badge(), 72 * 23 / 2);
}

TEST_F(OrmScopes, PointCountsOutOfRangeAndZeroScalesDrawSafely) {
  MakePlan({{"U1", "1", "Good", "Yes"}, {"U1", "2", "Bad", "Yes"}, {"U1", "3", "Good", "Yes"}});
  ORM_TestPlan.setField(2, 31, "200");
  ORM_TestPlan.setField(2, 319, "99999999999");
  ORM_TestPlan.setField(3, 31, "-3");
  ORM_TestPlan.setField(3, 319, "200");
  ORM_TestPlan.setField(4, kOrmFieldGenVoltage, "0");
  ORM_TestPlan.setField(3, kOrmFieldGenResistance, "");
  // Fills 128 voltage and current pairs, fields 32 to 287, with values far beyond full scale,
  // while the count in field 31 claims 200.
  for (int f = 32; f < 32 + 2 * 128; ++f) ORM_TestPlan.setField(2, f, "1e30");
  for (int record : {2, 3, 4}) {
    ORM_CurrentRecord = record;
    // The big scope scales by this global and the mini-scopes by the record's own field, so record
    // 4 needs both at zero.
    ORM_GenVoltage = record == 4 ? 0 : 1000;
    Redraw();
  }
  EXPECT_EQ(ORM_CurrentRecord, 4);
}

TEST_F(OrmScopes, TheBigScopeKeepsItsSparseGraticuleDots) {
  Redraw();
  // The frame is shared, so it is read under its mutex.
  std::lock_guard<std::recursive_mutex> lock(ScopeFrameMutex());
  EXPECT_EQ(ScopeFrame.DotLength, 1);
  EXPECT_EQ(ScopeFrame.DotGap, 4);
  EXPECT_EQ(ScopeFrame.TickLength, 5);
  EXPECT_EQ(ScopeFrame.TickMask, "111111111001");
}

// Plain functions of millivolts, ohms and hertz, so no window is needed. 200 mV over 10 ohms gives
// 20 mA, over 100000 ohms 2 uA; a resistance of zero or less gives an empty current label.
// Rounding differs between them: 2500 mV reads "+3V" as a label but "2V" in the generator text.
TEST(OrmInfoTexts, LabelsAndGeneratorText) {
  EXPECT_EQ(ORM_VoltageLabel(1000, false), "-1V");
  EXPECT_EQ(ORM_VoltageLabel(1000, true), "+1V");
  EXPECT_EQ(ORM_VoltageLabel(200, true), "+200mV");
  EXPECT_EQ(ORM_VoltageLabel(2500, true), "+3V") << "rounded, halves away";
  EXPECT_EQ(ORM_CurrentLabel(200, 10, true), "+20mA");
  EXPECT_EQ(ORM_CurrentLabel(200, 100000, true), "+2uA");
  EXPECT_EQ(ORM_CurrentLabel(200, 100000, false), "-2uA");
  EXPECT_EQ(ORM_CurrentLabel(1000, 0, true), "");
  EXPECT_EQ(ORM_CurrentLabel(1000, -10, true), "");
  EXPECT_EQ(ORM_GeneratorText(10000, 1000, 50), "Vpk=10V, Z=1kohms, f=50Hz");
  EXPECT_EQ(ORM_GeneratorText(200, 0, 1000), "Vpk=200mV, Z=0ohms, f=1kHz");
  EXPECT_EQ(ORM_GeneratorText(2500, 2500, 1500), "Vpk=2V, Z=2kohms, f=1kHz") << "truncated";
}

} // namespace
