// The result plot's data: what each axis choice plots, and the copy of the
// recorded steps into the shared trace store with the axes' extremes.
#include <gtest/gtest.h>

#include <string>

#include "curve_tracer/drx_plot_fixture.h"

namespace {

using drx_test::PointValues;
using drx_test::RecordStep;

class DrxPlotData : public testing::Test {
protected:
  void SetUp() override { drx_test::ResetPlot(); }
  void TearDown() override { drx_test::ResetPlot(); }

  // A Current-mode step: base current 10 uA per step, Vc = j / 10 volts,
  // Ic = (step + 1) x j milliamperes, Vb 0.65 V, Vr = Vc + 1.
  static void CurrentStep(int step, int64_t n) {
    RecordStep(step, n, [step](int64_t j) {
      PointValues v;
      v.vc = 0.1 * static_cast<double>(j);
      v.vr = v.vc + 1;
      v.vb = 0.65;
      v.ic = 1e-3 * (step + 1) * static_cast<double>(j);
      v.setIb = 1e-5 * step;
      return v;
    });
  }
  const DRX_PlotAxisType& X() { return DRX_PlotAxis[kDrxAxisX]; }
  const DRX_PlotAxisType& Y() { return DRX_PlotAxis[kDrxAxisY]; }
};

TEST_F(DrxPlotData, AxisChoices) {
  struct Case {
    const char* choice;
    int quantity;
    const char *unit, *symbol, *subscript, *caption;
  } cases[] = {
      {"Vce", 2, "V", "V", "CE", ") COLLECTOR-EMITTER VOLTAGE"},
      {"Vds", 2, "V", "V", "DS", ") DRAIN-SOURCE VOLTAGE"},
      {"Vak", 2, "V", "V", "AK", ") ANODE-CATHODE VOLTAGE"},
      {"Vbe", 1, "V", "V", "BE", ") BASE-EMITTER VOLTAGE"},
      {"Vgs*", 7, "V", "V", "GS", ") GATE-SOURCE VOLTAGE [STEPGEN]"},
      {"Ic", 5, "A", "I", "C", ") COLLECTOR CURRENT"},
      {"Id", 5, "A", "I", "D", ") DRAIN CURRENT"},
      {"Ia", 5, "A", "I", "A", ") ANODE CURRENT"},
      {"Ib*", 6, "A", "I", "B", ") BASE CURRENT [STEPGEN]"},
      {"hFE", 8, "", "h", "FE", " GAIN"},
      {"Vramp", 0, "V", "V", "ramp", ") RAMP VOLTAGE"},
  };
  for (const Case& c : cases) {
    DRX_PlotAxisType axis;
    axis.Quantity = 3;
    EXPECT_TRUE(DRX_ApplyAxisChoice(c.choice, axis)) << c.choice;
    EXPECT_EQ(axis.Quantity, c.quantity) << c.choice;
    EXPECT_EQ(axis.Unit, c.unit) << c.choice;
    EXPECT_EQ(axis.Symbol, c.symbol) << c.choice;
    EXPECT_EQ(axis.Subscript, c.subscript) << c.choice;
    EXPECT_EQ(axis.Caption, c.caption) << c.choice;
  }
  // No match (comparisons are exact and case-sensitive): the ramp voltage,
  // with the texts of the last choice.
  for (const char* choice : {"vce", "IC", "Vce ", "", "*StepGen"}) {
    DRX_PlotAxisType axis;
    DRX_ApplyAxisChoice("Id", axis);
    EXPECT_FALSE(DRX_ApplyAxisChoice(choice, axis)) << choice;
    EXPECT_EQ(axis.Quantity, 0) << choice;
    EXPECT_EQ(axis.Subscript, "D") << choice;
  }
}

TEST_F(DrxPlotData, EachChoiceReadsItsQuantity) {
  CurrentStep(0, 3);
  CurrentStep(1, 3);
  struct Case {
    const char* choice;
    double atStep1Point2;
  } cases[] = {{"Vce", 0.2}, {"Vbe", 0.65}, {"Vramp", 1.2}, {"Ic", 4e-3},
               {"Ib*", 1e-5}, {"Vgs*", 0}, {"hFE", 4e-3 / 1e-5}};
  for (const Case& c : cases) {
    DRX_XAxis = c.choice;
    DRX_YAxis = c.choice; // both axes may show the same quantity
    DRX_SetupAxes();
    EXPECT_DOUBLE_EQ(PlotX(2, 1), c.atStep1Point2) << c.choice;
    EXPECT_DOUBLE_EQ(PlotY(2, 1), c.atStep1Point2) << c.choice;
    EXPECT_EQ(X().Maximum, Y().Maximum) << c.choice;
  }
  // hFE where the set base current is 0 (step 0 here, point 0 always).
  DRX_XAxis = "hFE";
  DRX_SetupAxes();
  EXPECT_EQ(PlotX(2, 0), 0);
  EXPECT_EQ(PlotX(0, 1), 0);
}

TEST_F(DrxPlotData, StepsFromTheRunsFirstStepUntilAStepWithoutPoints) {
  CurrentStep(0, 4);
  CurrentStep(1, 5);
  CurrentStep(2, 6);
  CurrentStep(4, 7); // step 3 has no points: step 4 is not looked at
  DRX_SetupAxes();
  EXPECT_EQ(PlotPointCount[0], 4);
  EXPECT_EQ(PlotPointCount[1], 5);
  EXPECT_EQ(PlotPointCount[2], 6);
  EXPECT_EQ(PlotPointCount[3], 0);
  EXPECT_EQ(PlotPointCount[4], 0);
  EXPECT_DOUBLE_EQ(PlotX(6, 2), 0.6);
  EXPECT_DOUBLE_EQ(PlotY(6, 2), 18e-3);
  EXPECT_DOUBLE_EQ(X().Maximum, 0.6);
  EXPECT_DOUBLE_EQ(Y().Maximum, 18e-3);
  // Point 0 of each step is the origin, and the extremes take it in.
  EXPECT_EQ(PlotX(0, 1), 0);
  EXPECT_EQ(PlotY(0, 1), 0);
  EXPECT_EQ(X().Minimum, 0);
  EXPECT_EQ(Y().Minimum, 0);

  // A run from step 1: trace 0 stays empty even where step 0 holds points.
  drx_test::ResetPlot();
  DRX_BaseGate_ZeroStepOption = 0;
  CurrentStep(0, 4);
  CurrentStep(1, 2);
  DRX_SetupAxes();
  EXPECT_EQ(PlotPointCount[0], 0);
  EXPECT_EQ(PlotStoredPoints(0), 0);
  EXPECT_EQ(PlotPointCount[1], 2);
}

TEST_F(DrxPlotData, ARunningStepIsCopiedAsFarAsItGoes) {
  CurrentStep(0, 10);
  CurrentStep(1, 3);
  DRX_SetupAxes();
  EXPECT_EQ(PlotPointCount[1], 3);
  EXPECT_DOUBLE_EQ(Y().Maximum, 10e-3);
  CurrentStep(1, 8);
  DRX_SetupAxes();
  EXPECT_EQ(PlotPointCount[1], 8);
  EXPECT_DOUBLE_EQ(Y().Maximum, 16e-3);
  EXPECT_DOUBLE_EQ(PlotY(8, 1), 16e-3);
}

TEST_F(DrxPlotData, OnePointAndExtremesOfANegativeRun) {
  RecordStep(0, 1, [](int64_t) {
    PointValues v;
    v.vc = -12;
    v.ic = -0.004;
    return v;
  });
  DRX_SetupAxes();
  EXPECT_EQ(PlotPointCount[0], 1); // points 0 and 1 copied
  EXPECT_EQ(PlotX(1, 0), -12);
  EXPECT_EQ(X().Minimum, -12);
  EXPECT_EQ(X().Maximum, 0); // point 0
  EXPECT_EQ(Y().Minimum, -0.004);
  EXPECT_EQ(Y().Maximum, 0);
}

TEST_F(DrxPlotData, HfeOfAVoltageModeRunIsZero) {
  RecordStep(0, 4, [](int64_t j) {
    PointValues v;
    v.vc = static_cast<double>(j);
    v.ic = 1e-3 * static_cast<double>(j);
    v.setVb = 0.7; // Voltage mode: no set base current
    return v;
  });
  DRX_XAxis = "hFE";
  DRX_YAxis = "Vgs*";
  DRX_SetupAxes();
  for (int64_t j = 0; j <= 4; ++j) {
    EXPECT_EQ(PlotX(j, 0), 0) << j;
  }
  EXPECT_EQ(X().Maximum, 0);
  EXPECT_EQ(Y().Maximum, 0.7);
}

TEST_F(DrxPlotData, ACallThatCopiesNothingKeepsWhatWasThere) {
  CurrentStep(0, 5);
  DRX_SetupAxes();
  DRX_ClearSweepPoints();
  DRX_SetupAxes();
  EXPECT_DOUBLE_EQ(X().Maximum, 0.5);
  EXPECT_DOUBLE_EQ(PlotX(5, 0), 0.5);
  EXPECT_EQ(PlotPointCount[0], 5); // Run clears it, not the copy
}

TEST_F(DrxPlotData, APointCountBeyondTheStoreIsHeldToIt) {
  CurrentStep(0, 3);
  DRX_SweepPoints.Count[0] = kDrxMaxPoints + 500; // never so from the engine
  DRX_SetupAxes();
  EXPECT_EQ(PlotPointCount[0], kDrxMaxPoints);
  EXPECT_EQ(PlotY(kDrxMaxPoints, 0), 0); // not recorded: reads 0
  EXPECT_DOUBLE_EQ(Y().Maximum, 3e-3);
}

} // namespace
