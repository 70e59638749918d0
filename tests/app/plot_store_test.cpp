// The shared trace store: grows on use, reads 0 where nothing was written,
// refuses indices outside points 0..1,000,000 and traces 0..24.
#include <gtest/gtest.h>

#include "app/resources/plot_store.h"

namespace {

TEST(PlotStore, GrowsOnUseAndReadsZeroBeyond) {
  // The store outlives a single test, so the trace is emptied first; the zero count below would
  // otherwise depend on earlier tests.
  PlotReleaseTrace(3);
  EXPECT_EQ(PlotStoredPoints(3), 0);
  EXPECT_EQ(PlotX(10, 3), 0.0);
  EXPECT_TRUE(SetPlotPoint(10, 3, 1.5, -2.5));
  // Writing point 10 makes points 0 to 10 exist, eleven in all; the skipped ones read 0.
  EXPECT_EQ(PlotStoredPoints(3), 11);
  EXPECT_EQ(PlotX(10, 3), 1.5);
  EXPECT_EQ(PlotY(10, 3), -2.5);
  EXPECT_EQ(PlotX(9, 3), 0.0);
  EXPECT_EQ(PlotX(11, 3), 0.0);
  EXPECT_EQ(PlotX(10, 4), 0.0); // traces are separate
  EXPECT_TRUE(SetPlotY(kPlotPoints - 1, 24, 7.0)); // the last point of the last trace
  EXPECT_EQ(TraceY(kPlotPoints - 1, 24), 7.0);
  PlotReleaseTrace(3);
  // Trace 24 was grown to its full length above, so it is released to give the memory back.
  PlotReleaseTrace(24);
  EXPECT_EQ(PlotX(10, 3), 0.0);
}

TEST(PlotStore, RefusesIndicesOutsideTheBounds) {
  const struct {
    int64_t point;
    int trace;
  } bad[] = {{-1, 0}, {kPlotPoints, 0}, {0, -1}, {0, kPlotTraces}, {INT64_MAX, 0}, {INT64_MIN, 3}};
  for (const auto& b : bad) {
    SCOPED_TRACE(testing::Message() << b.point << "," << b.trace);
    EXPECT_FALSE(SetPlotX(b.point, b.trace, 1.0));
    EXPECT_FALSE(SetPlotPoint(b.point, b.trace, 1.0, 1.0));
    EXPECT_EQ(PlotX(b.point, b.trace), 0.0);
    EXPECT_EQ(PlotY(b.point, b.trace), 0.0);
  }
  EXPECT_EQ(PlotStoredPoints(0), 0); // nothing grew
  // One point too many refuses the whole view with a null pointer; it is not shortened.
  EXPECT_EQ(PlotXData(0, kPlotPoints + 1), nullptr);
  EXPECT_EQ(PlotYData(kPlotTraces, 1), nullptr);
}

TEST(PlotStore, BulkViewAndOtherNamesShareTheStore) {
  const double* xs = PlotXData(5, 100);
  ASSERT_NE(xs, nullptr);
  EXPECT_EQ(xs[99], 0.0);
  SetTraceX(42, 5, 3.25);
  // The view is fetched again, so the check does not rely on xs staying valid across a write.
  EXPECT_EQ(PlotXData(5, 100)[42], 3.25);
  PlotReleaseTrace(5);

  TraceColour[2] = 0x00FF00;
  EXPECT_EQ(PlotColour[2], 0x00FF00);
  EXPECT_EQ(PlotTraceColour[2], 0x00FF00);
  TraceLength[1] = 12;
  EXPECT_EQ(PlotPointCount[1], 12);
  PlotTraceLabel[0] = "Ib=10uA";
  EXPECT_EQ(PlotLegend[0], "Ib=10uA");
  EXPECT_EQ(PlotTickCount, 5);
}

} // namespace
