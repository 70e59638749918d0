// The scope: the ring wrap, the jitter offset, the trigger's timing, the
// picture's columns and pixels, auto-ranging, the scale labels, and the
// hand-over to the canvas (not while frozen).
#include "power_analyser/wel_window_fixture.h"

#include <cmath>
#include <functional>
#include <numbers>

namespace {

using wel_test::AcquisitionTest;

// The middle of the ring. A timebase of 0.03 s at 4000 pairs a second spans 120 rows, so a picture
// centred here stays far from the wrap at row 16,000.
constexpr int64_t kTriggerRow = 8000;

// Fills ring rows 1..16,000 with (current, voltage) of the row's offset
// from the trigger row.
void FillRing(const std::function<std::pair<float, float>(int64_t)>& f) {
  // Rows count from 1 and the offset runs from -7999 to 8000. The whole ring is overwritten, so no
  // samples of an earlier fill remain in a picture.
  for (int64_t row = 1; row <= kWelRingRows; ++row) {
    const auto [current, voltage] = f(row - kTriggerRow);
    WEL_WaveRing[row][1] = current;
    WEL_WaveRing[row][2] = voltage;
  }
}

// The frame record is shared with the drawing code, so size and margin change together under its
// lock. The dirty flag goes with them, because a background drawn for the old size no longer fits.
void SetScopeSize(int64_t w, int64_t h) {
  std::lock_guard<std::recursive_mutex> lock(ScopeFrameMutex());
  ScopeFrame.Width = w;
  ScopeFrame.Height = h;
  ScopeFrame.Margin = 50;
  ScopeBackgroundDirty = 1;
}

// The drawing does not see changes to the member settings until Publish() hands them over, so a
// test edits the fields, publishes and then draws.
class WelScope : public AcquisitionTest {
protected:
  WEL_ScopeSettings settings;
  void SetUp() override {
    plat::initGui(); // text needs the toolkit's fonts
    AcquisitionTest::SetUp();
    // The margin of 50 is split between two sides. The centre is (489, 207) and the half sizes are
    // 489 - 25 = 464 and 207 - 25 = 182, the numbers behind the pixel rows expected below.
    SetScopeSize(978, 414);
    settings.Timebase = 0.03f;
    Publish();
    WEL_TriggerRow = kTriggerRow;
  }
  // The frame record and the dirty flag are globals that outlive the fixture, so they are put back
  // for the next test. The mutex is recursive, which lets code called under this lock take it
  // again on the same thread.
  void TearDown() override {
    std::lock_guard<std::recursive_mutex> lock(ScopeFrameMutex());
    ScopeFrame = ScopeFrameRecord{};
    ScopeBackgroundDirty = 0;
    AcquisitionTest::TearDown();
  }
  void Publish() { WEL_SetScopeSettingsForTest(settings); }
  // Reads the composed picture, not the canvas, so these tests need no window.
  static int Pixel(int x, int y) { return plat::imagePixel(kWelScopePicture, x, y); }
};

// The sum is moved by one turn of 16,000 at most and then held to 1..65535. So 20000 + 20000 =
// 40000 gives 24000, still outside the ring, and -20000 + 1 gives -3999, held at 1. A caller gets
// a ring row just for sums from -15999 to 32000. The INT64 cases must not overflow in the
// addition.
TEST(WelScopeMaths, RingWrap) {
  const struct {
    int64_t a, b, row;
  } cases[] = {{-1, 1, 16000},      {1, 16000, 1},     {0, 0, 16000},        {-20000, 1, 1},
               {20000, 20000, 24000}, {5, 100, 105},   {-16000, -16000, 1},  {40000, 40000, 64000},
               {INT64_MAX, 1, 65535}, {INT64_MIN, 0, 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(WEL_WrapWaveIndex(c.a, c.b), c.row) << c.a << " + " << c.b;
  }
}

// For samples a below and b above zero the cases fit (a + b) / (b - a): -1 and 3 give 2 / 4 = 0.5.
// Equal samples would divide by zero, and a pair without a sample below zero has no crossing to
// measure, so both give 0, as does NaN.
TEST(WelScopeMaths, JitterOffset) {
  EXPECT_DOUBLE_EQ(WEL_JitterOffset(-1, 1), 0.0) << "crossing half-way";
  EXPECT_DOUBLE_EQ(WEL_JitterOffset(-1, 3), 0.5);
  EXPECT_DOUBLE_EQ(WEL_JitterOffset(-3, 1), -0.5);
  EXPECT_DOUBLE_EQ(WEL_JitterOffset(2, 2), 0.0) << "flat: a forced trigger";
  EXPECT_DOUBLE_EQ(WEL_JitterOffset(0, 1), 0.0) << "no sample below zero";
  EXPECT_DOUBLE_EQ(WEL_JitterOffset(-1e-30f, 1e-30f), 0.0);
  EXPECT_DOUBLE_EQ(WEL_JitterOffset(NAN, 1), 0.0);
}

TEST(WelScopeMaths, FullScalesAndLabels) {
  // A fixed gain wins over both the present scale and the request. Auto moves one step along the
  // ladder and stops at its ends; a scale that is not on the ladder goes to the top, even without
  // a request, as 7 does below.
  EXPECT_EQ(WEL_NextVoltsFullScale("400V", 25, "RANGE_UP"), 400.0f);
  EXPECT_EQ(WEL_NextVoltsFullScale("Auto", 400, "RANGE_UP"), 600.0f);
  EXPECT_EQ(WEL_NextVoltsFullScale("Auto", 1000, "RANGE_UP"), 1000.0f) << "the top of the ladder";
  EXPECT_EQ(WEL_NextVoltsFullScale("Auto", 25, "RANGE_DOWN"), 25.0f);
  EXPECT_EQ(WEL_NextVoltsFullScale("Auto", 399.6f, "RANGE_DOWN"), 200.0f) << "rounded to a step first";
  EXPECT_EQ(WEL_NextVoltsFullScale("Auto", 300, "RANGE_DOWN"), 1000.0f) << "off the ladder";
  EXPECT_EQ(WEL_NextVoltsFullScale("12V", 300, ""), 300.0f) << "an unknown setting keeps it";
  // Current scales are kept in milliamps while the setting and label texts are in amps: "0.5A" is
  // 500.
  EXPECT_EQ(WEL_NextAmpsFullScale("0.5A", 100000, ""), 500.0f);
  EXPECT_EQ(WEL_NextAmpsFullScale("Auto", 1000, "RANGE_DOWN"), 500.0f);
  EXPECT_EQ(WEL_NextAmpsFullScale("Auto", 7, ""), 100000.0f);

  EXPECT_EQ(WEL_VoltsLabelText(1000), "1000");
  EXPECT_EQ(WEL_VoltsLabelText(0.5f), "0.50");
  EXPECT_EQ(WEL_AmpsLabelText(500), "0.5");
  EXPECT_EQ(WEL_AmpsLabelText(100000), "100");
  EXPECT_EQ(WEL_TimePerDivisionText(0.03f, 5), "6.00ms/div");
  EXPECT_EQ(WEL_TimePerDivisionText(0.03f, 4), "7.50ms/div");
  EXPECT_EQ(WEL_TimePerDivisionText(0.03f, 0), "30.00ms/div") << "no division by zero";
  // A label is stale when its text names another ladder step than the present scale. Text that
  // names no step never counts as stale here, so 0.50 against 400 gives false.
  EXPECT_TRUE(WEL_VoltsLabelStale("600", 400));
  EXPECT_FALSE(WEL_VoltsLabelStale("400", 400));
  EXPECT_FALSE(WEL_VoltsLabelStale("0.50", 400)) << "not a ladder text";
  EXPECT_TRUE(WEL_AmpsLabelStale("0.5", 1000));
}

// The arguments are the topmost and bottommost row of a trace, then the centre row and half
// height; rows grow downwards. Touching either edge asks for a larger scale, and lying strictly
// inside 45 % on both sides asks for a smaller one. A ladder step at most halves the scale, so a
// trace inside 45 % fills less than 90 % after it and does not ask to go straight back up.
TEST(WelScopeMaths, RangeRequests) {
  // cy 207, hh 182: the edges at 25 and 389, 45 % at 125 and 289.
  EXPECT_EQ(WEL_RangeRequest(25, 300, 207, 182), "RANGE_UP");
  EXPECT_EQ(WEL_RangeRequest(150, 389, 207, 182), "RANGE_UP");
  EXPECT_EQ(WEL_RangeRequest(207, 207, 207, 182), "RANGE_DOWN");
  EXPECT_EQ(WEL_RangeRequest(126, 288, 207, 182), "RANGE_DOWN");
  EXPECT_EQ(WEL_RangeRequest(125, 288, 207, 182), "");
  // Clipped at the top, small below: up, not down.
  EXPECT_EQ(WEL_RangeRequest(25, 220, 207, 182), "RANGE_UP");
}

// The run feeds pairs one by one, as an acquisition would, and returns the pair numbers at which a
// picture was made, found by comparing the picture counter before and after each call.
TEST_F(WelScope, TriggerTiming) {
  auto run = [](const std::function<float(int64_t)>& volts, int pairs) {
    WEL_ResetScopeForTest();
    std::vector<int> pictures;
    for (int k = 1; k <= pairs; ++k) {
      // The index moves on first, then the sample is stored there, and the trigger comes last,
      // because the index has to point at the newest pair when it looks.
      WEL_WaveIndex = WEL_WrapWaveIndex(1, WEL_WaveIndex);
      WEL_WaveRing[WEL_WaveIndex][2] = volts(k);
      const uint64_t before = WEL_ScopePictures.load();
      WEL_ScopeTrigger();
      if (k == 1) {
        EXPECT_EQ(WEL_TriggerState, 1) << "the first pair arms the trigger";
      }
      if (WEL_ScopePictures.load() != before) {
        pictures.push_back(k);
      }
    }
    return pictures;
  };
  // 50 Hz at 4000 pairs a second, phase not a whole sample.
  const std::vector<int> sine =
      run([](int64_t k) { return static_cast<float>(325.0 * std::sin(2 * std::numbers::pi * (k + 0.3) / 80.0)); },
          12000);
  // Enough pictures are required first, or the loop over the gaps could pass without checking
  // anything.
  ASSERT_GE(sine.size(), 10u);
  for (size_t i = 1; i < sine.size(); ++i) {
    // After a picture the trigger waits 952 pairs and then takes the next rising crossing, up to
    // 79 pairs later with a period of 80: 952 + 79 = 1031. Crossings here lie 80 apart, and 960 is
    // the one multiple of 80 in that window.
    EXPECT_GE(sine[i] - sine[i - 1], 952);
    EXPECT_LE(sine[i] - sine[i - 1], 1031);
  }
  // Every rising crossing passes through a sample of exactly 0 V: only the
  // time-out triggers.
  const std::vector<int> zeroes = run(
      [](int64_t k) {
        // The step from -1 to +1 always has the 0 at p = 0 between, so no two neighbouring samples
        // go straight from below zero to above it.
        const int64_t p = k % 80;
        return p == 0 ? 0.0f : (p < 40 ? 1.0f : -1.0f);
      },
      12000);
  ASSERT_GE(zeroes.size(), 4u);
  for (size_t i = 1; i < zeroes.size(); ++i) {
    // The wait of 952 pairs plus 1000 more without a crossing.
    EXPECT_EQ(zeroes[i] - zeroes[i - 1], 1952);
  }
}

TEST_F(WelScope, ColumnsRowsAndPixels) {
  settings.GainVolts = "1000V";
  settings.GainAmps = "100A";
  settings.Dejitter = 0;
  Publish();
  // The ring holds amps, so -50 is half of the 100 A scale although that scale is passed on as
  // 100000. Half of the half height is 91 rows, up for positive values and down for negative ones.
  FillRing([](int64_t) { return std::make_pair(-50.0f, 500.0f); }); // +FS/2, -FS/2
  WEL_DrawScope();
  const WEL_ScopeGeometry g = WEL_ScopeGeometryFor(978, 414, 50, 0.03f, 1000, 100000);
  ASSERT_EQ(g.HalfWidth, 464);
  ASSERT_EQ(g.HalfHeight, 182);
  ASSERT_EQ(g.CentreX, 489);
  ASSERT_EQ(g.CentreY, 207);
  const std::vector<WEL_ScopePoint> points = WEL_ScopeColumns(g, 0, kTriggerRow, 978, 414);
  // One point for each pixel column, 2 * 464 = 928 of them, from x = 25 to x = 952.
  ASSERT_EQ(points.size(), 928u);
  EXPECT_EQ(points.front().X, 489 - 464);
  EXPECT_EQ(points.back().X, 489 + 464 - 1);
  for (const WEL_ScopePoint& p : points) {
    ASSERT_EQ(p.RowVolts, 207 - 91);
    ASSERT_EQ(p.RowAmps, 207 + 91);
  }
  EXPECT_EQ(Pixel(489, 116), 0x0000FF) << "the voltage trace";
  EXPECT_EQ(Pixel(489, 298), 0x00A5FF) << "the current trace";
  EXPECT_EQ(Pixel(24, 116), 0x000000) << "left of the first column";
  EXPECT_EQ(Pixel(952, 116), 0x0000FF) << "the last column";
  EXPECT_EQ(Pixel(954, 116), 0x000000) << "right of the frame";
  // At 50 % of full scale the trace is above the 45 % limit and short of the edge, so neither step
  // is requested.
  EXPECT_EQ(WEL_RangeRequests[kWelRequestVolts], "");

  // Beyond the full scale the trace runs along the edge.
  FillRing([](int64_t) { return std::make_pair(0.0f, 5000.0f); });
  // 5000 V on a 1000 V scale would lie 910 rows above the centre; the row is held at the half
  // height instead.
  const std::vector<WEL_ScopePoint> clipped = WEL_ScopeColumns(g, 0, kTriggerRow, 978, 414);
  EXPECT_EQ(clipped[100].RowVolts, 207 - 182);
}

// Dejitter is off so that the step stays at the trigger row, drawn at the centre column 489. With
// 120 ring rows over 928 columns, one row is nearly 8 columns wide, so the columns 480 to 499
// enclose the whole rise.
TEST_F(WelScope, LinesJoinTheColumnsAndDotsDoNot) {
  settings.GainVolts = "1000V";
  settings.Dejitter = 0;
  // A step from -FS/2 to +FS/2 at the trigger row.
  FillRing([](int64_t d) { return std::make_pair(0.0f, d <= 0 ? -500.0f : 500.0f); });
  for (const char* mode : {"Lines", "Dots"}) {
    settings.LinesDots = mode;
    Publish();
    WEL_DrawScope();
    int risers = 0; // pixels of the step's rise between the two levels
    for (int x = 480; x < 500; ++x) {
      risers += Pixel(x, 135) == 0x0000FF ? 1 : 0; // between the rows of two columns
    }
    EXPECT_EQ(risers > 0, std::string(mode) == "Lines") << mode;
  }
}

// A picture is drawn at the present scale and leaves a request that the next one acts on, so the
// first still shows the starting scale. Twelve pictures cover the ten steps down the current
// ladder and one more that stays at the bottom.
TEST_F(WelScope, AutoRangingStepsOnePictureAtATime) {
  FillRing([](int64_t) { return std::make_pair(0.0f, 0.0f); });
  std::vector<float> volts, amps;
  for (int i = 0; i < 12; ++i) {
    WEL_DrawScope();
    volts.push_back(WEL_ScopeVoltsFullScale.load());
    amps.push_back(WEL_ScopeAmpsFullScale.load());
  }
  EXPECT_EQ(volts, (std::vector<float>{1000, 600, 400, 200, 100, 50, 25, 25, 25, 25, 25, 25}));
  EXPECT_EQ(amps, (std::vector<float>{100000, 60000, 40000, 20000, 10000, 5000, 4000, 3000, 2000, 1000, 500, 500}));
  {
    std::lock_guard<std::recursive_mutex> lock(ScopeFrameMutex());
    EXPECT_EQ(ScopeFrame.Label[1], "+25V") << "labels follow in the picture of the change";
    EXPECT_EQ(ScopeFrame.Label[9], "+0.5A");
  }
  // A half-wave current clipped at the top and flat below ranges up.
  FillRing([](int64_t d) {
    const double s = std::sin(2 * std::numbers::pi * static_cast<double>(d) / 80.0);
    return std::make_pair(static_cast<float>(s > 0 ? 10 * s : 0.0), 0.0f);
  });
  WEL_DrawScope();
  // A peak of 10 A is far beyond the 0.5 A scale. The request is only noted here; the next picture
  // steps from 500 to 1000.
  EXPECT_EQ(WEL_RangeRequests[kWelRequestAmps], "RANGE_UP");
  WEL_DrawScope();
  EXPECT_EQ(WEL_ScopeAmpsFullScale.load(), 1000.0f);
  // A fixed gain takes effect at the next picture, with its labels.
  settings.GainVolts = "200V";
  Publish();
  // From 25 V to 200 V in one picture: a fixed gain does not climb the ladder step by step.
  WEL_DrawScope();
  EXPECT_EQ(WEL_ScopeVoltsFullScale.load(), 200.0f);
  std::lock_guard<std::recursive_mutex> lock(ScopeFrameMutex());
  EXPECT_EQ(ScopeFrame.Label[1], "+200V");
  EXPECT_EQ(ScopeFrame.Label[3], "-200V");
}

// Entry 0 is unused. The voltage labels run from plus to minus over 1 to 3, the current labels
// from minus to plus over 7 to 9, and entry 5 holds the time per division, 30 ms / 5 = 6 ms.
TEST_F(WelScope, LabelsOfTheBackground) {
  settings.HorizontalDivisions = 5;
  Publish();
  WEL_DrawScopeLabels();
  {
    std::lock_guard<std::recursive_mutex> lock(ScopeFrameMutex());
    const std::string want[13] = {"", "+1000V", "0V", "-1000V", "", "6.00ms/div", "", "-100A", "0A", "+100A",
                                  "", "", ""};
    for (int k = 1; k <= 12; ++k) {
      EXPECT_EQ(ScopeFrame.Label[k], want[k]) << k;
    }
    EXPECT_EQ(ScopeFrame.TickMask, "111111111111");
    EXPECT_EQ(ScopeFrame.LeftTextColour, 0x0000FF);
    EXPECT_EQ(ScopeFrame.RightTextColour, 0xFF0000);
    EXPECT_EQ(WEL_ScopeVoltsLabel, "1000");
  }
  settings.HorizontalDivisions = 4;
  Publish();
  WEL_DrawScopeLabels();
  std::lock_guard<std::recursive_mutex> lock(ScopeFrameMutex());
  EXPECT_EQ(ScopeFrame.Label[5], "7.50ms/div");
}

TEST_F(WelScope, BackgroundParametersFromTheSettings) {
  // These globals are shared with other tests, so their values are kept here and written back.
  int64_t* const saved[] = {&WEL_ColourScope1Background,   &WEL_ColourScope1Outline,
                            &WEL_ColourScope1Graticule,    &WEL_ColourScope1Text,
                            &WEL_ColourScopeXTracePrimary, &WEL_ColourScopeXTraceSecondary,
                            &WEL_ColourScopeXCrosshair,    &WEL_Scope1VerticalDivisions,
                            &WEL_Scope1HorizontalDivisions};
  int64_t kept[std::size(saved)];
  for (size_t i = 0; i < std::size(saved); ++i) kept[i] = *saved[i];
  const std::string keptModes[2] = {WEL_Scope1GraticuleMode, WEL_Scope1CrosshairMode};
  // Each colour setting its own value, so that a swapped pair shows.
  WEL_ColourScope1Background = 0x010203;
  WEL_ColourScope1Outline = 0x040506;
  WEL_ColourScope1Graticule = 0x0708A9;
  WEL_ColourScope1Text = 0x0A0B0C;
  WEL_ColourScopeXTracePrimary = 0x0D0E0F;
  WEL_ColourScopeXTraceSecondary = 0x101112;
  WEL_ColourScopeXCrosshair = 0x131415;
  WEL_Scope1GraticuleMode = "On";
  WEL_Scope1CrosshairMode = "Off";
  WEL_Scope1VerticalDivisions = 4;
  WEL_Scope1HorizontalDivisions = 6;
  WEL_PublishScopeSettings();
  WEL_DrawScopeLabels();
  // Restored before the checks, since the ASSERT in the loop below can leave the test early. The
  // frame already holds the published values, so they can still be compared.
  for (size_t i = 0; i < std::size(saved); ++i) *saved[i] = kept[i];
  WEL_Scope1GraticuleMode = keptModes[0];
  WEL_Scope1CrosshairMode = keptModes[1];
  {
    std::lock_guard<std::recursive_mutex> lock(ScopeFrameMutex());
    const ScopeFrameRecord& f = ScopeFrame;
    EXPECT_EQ(f.TickMask, "111111111111");
    EXPECT_EQ(f.DotLength, 4) << "dash";
    EXPECT_EQ(f.DotGap, 1) << "gap";
    EXPECT_EQ(f.TickLength, 5) << "label inset";
    EXPECT_EQ(f.BackgroundColour, 0x010203);
    EXPECT_EQ(f.OutlineColour, 0x040506);
    EXPECT_EQ(f.GraticuleColour, 0x0708A9);
    EXPECT_EQ(f.AxisTextColour, 0x0A0B0C);
    EXPECT_EQ(f.LeftTextColour, 0x0D0E0F);
    EXPECT_EQ(f.RightTextColour, 0x101112);
    EXPECT_EQ(f.CrosshairColour, 0x131415);
    EXPECT_EQ(f.GraticuleMode, "On");
    EXPECT_EQ(f.CrosshairMode, "Off");
    EXPECT_EQ(f.VerticalDivisions, 4);
    EXPECT_EQ(f.HorizontalDivisions, 6);
    EXPECT_EQ(f.Width, 978) << "the layout's, not touched here";
    EXPECT_EQ(f.Margin, 50);
  }
  // Each dash of 4 is drawn with both end points and the next starts 5 on,
  // so the lines leave no hole (dots of 1 with gaps of 4 would).  cy 207, a
  // division 182 / 4 = 45 high: the line above the centre is row 162.
  for (int x = 490; x < 560; ++x) {
    ASSERT_EQ(plat::imagePixel(kScopeBackgroundImage, x, 162), 0x0708A9) << x;
  }
  EXPECT_EQ(plat::imagePixel(kScopeBackgroundImage, 495, 161), 0x010203) << "between the lines: background";
}

TEST_F(WelScope, SmallScopesDrawNoTraces) {
  FillRing([](int64_t) { return std::make_pair(0.0f, 0.0f); });
  // The zero trace would run along the centre row 45, which is why that row is compared with the
  // bare background.
  SetScopeSize(90, 90); // hh 20: a plot area, but below 100 x 100
  WEL_DrawScope();
  for (int x = 0; x < 90; x += 7) {
    ASSERT_EQ(Pixel(x, 45), plat::imagePixel(kScopeBackgroundImage, x, 45)) << x;
  }
  EXPECT_EQ(WEL_RangeRequests[kWelRequestVolts], "RANGE_DOWN") << "the requests are still worked out";
  SetScopeSize(300, 40); // no plot area at all
  WEL_DrawScope();
  // Without a plot area the request is cleared. Otherwise the old RANGE_DOWN would stay and shrink
  // the scale again with each picture: the first picture at this size goes from 1000 to 600, and
  // the next one stays there.
  EXPECT_EQ(WEL_RangeRequests[kWelRequestVolts], "");
  EXPECT_EQ(plat::imageWidth(kWelScopePicture), 300);
  EXPECT_EQ(WEL_ScopeVoltsFullScale.load(), 600.0f) << "one step from the request before, then no more";
  WEL_DrawScope();
  EXPECT_EQ(WEL_ScopeVoltsFullScale.load(), 600.0f);
}

// Overlay entry k belongs to display slot 18 + k, so entries 1 and 8 are slots 19 and 26.
TEST_F(WelScope, OverlayTexts) {
  WEL_ScopeOverlayText[1] = "Urms 230.0  V";
  WEL_ScopeOverlayText[8] = "Freq 50.00  Hz";
  settings.OverlayText = 0x00FF00;
  Publish();
  FillRing([](int64_t) { return std::make_pair(0.0f, 0.0f); });
  WEL_DrawScope();
  const int h = plat::textHeight("Urms");
  // Counts pixels in a box whose right and bottom limits are left out. A count above zero is
  // enough, since smoothed glyphs have no fixed pixel pattern.
  auto greenIn = [](int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        // Bright green (the text, drawn smoothed), not the graticule's 0x008800.
        const int p = Pixel(x, y);
        n += ((p >> 8) & 0xFF) > 0xC0 && (p & 0xFF) < 0x40 && (p >> 16) < 0x40 ? 1 : 0;
      }
    }
    return n;
  };
  EXPECT_GT(greenIn(30, 26, 130, 26 + h), 0) << "slot 19 at the top left";
  EXPECT_GT(greenIn(30, 414 - 25 - 2 - h, 130, 414 - 25), 0) << "slot 26 at the bottom left";
  EXPECT_EQ(greenIn(30, 26 + h + 2, 130, 26 + 2 * h + 2), 0) << "slot 20 is empty";
}

class WelScopeShown : public wel_test::WindowTest {};

TEST_F(WelScopeShown, PicturesReachTheCanvasUnlessFrozen) {
  plat::resizeWindow(kMainWindow, 1402, 700 + plat::menuBarHeight(kMainWindow));
  PassUntilLaidOut();
  StopThread(); // the pictures are drawn here, on the test's thread
  WEL_TriggerRow = kTriggerRow;
  // 500 V on the starting 1000 V scale asks for no range step, so the trace stays at row 116 and
  // its negative counterpart at row 298 through the whole test.
  FillRing([](int64_t) { return std::make_pair(0.0f, 500.0f); });
  WEL_DrawScope();
  plat::testing::settle();
  EXPECT_EQ(plat::testing::shownPixel(kWelScopeCanvas, 489, 116), 0x0000FF);
  // Frozen: composed, not shown.
  WEL_Frozen = 1;
  FillRing([](int64_t) { return std::make_pair(0.0f, -500.0f); });
  const uint64_t pictures = WEL_ScopePictures.load();
  WEL_DrawScope();
  plat::testing::settle();
  EXPECT_EQ(WEL_ScopePictures.load(), pictures + 1);
  EXPECT_EQ(plat::testing::shownPixel(kWelScopeCanvas, 489, 116), 0x0000FF) << "the canvas keeps its picture";
  // Row 298 is where the frozen picture has its trace, so this colour on the canvas would mean it
  // had been shown.
  EXPECT_NE(plat::testing::shownPixel(kWelScopeCanvas, 489, 298), 0x0000FF);
  WEL_Frozen = 0;
  WEL_DrawScope();
  plat::testing::settle();
  EXPECT_EQ(plat::testing::shownPixel(kWelScopeCanvas, 489, 298), 0x0000FF) << "shown again after the freeze";
  // After a re-layout a picture of the old size is not shown in the new canvas.
  plat::resizeWindow(kMainWindow, 1000, 600 + plat::menuBarHeight(kMainWindow));
  GeometryChanged = 1;
  PassUntilLaidOut();
  // Called without drawing first, so the picture at hand still has the size from before the
  // resize.
  WEL_ShowScopePicture();
  EXPECT_EQ(plat::testing::shownPixel(kWelScopeCanvas, 0, 0), 0x000000);
  EXPECT_EQ(plat::testing::shownPixel(kWelScopeCanvas, 489, 298), -1) << "the 1 x 1 placeholder";
}

} // namespace
