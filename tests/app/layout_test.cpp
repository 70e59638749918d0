// LayoutRect: design units to window pixels right of the left panel.
#include <gtest/gtest.h>

#include "app/resources/layout.h"

namespace {

TEST(LayoutRect, ScalesOffsetsRoundsHalvesAwayAndClamps) {
  LeftPanelRect = {2, 2, 144, 100}; // x offset 2*2 + 144 = 148, y offset 2
  const struct {
    float x, y, w, h, zoom, margin;
    int64_t gx, gy, gw, gh;
  } cases[] = {
      {0, 0, 1, 1, 139, 0, 148, 2, 139, 139},
      {0.1f, 0.2f, 2, 3, 139, 10, 162, 30, 268, 407}, // single-precision inputs, wide sums
      {0.5f, 0.5f, 102.5f, 200.5f, 1, 0, 149, 3, 103, 201}, // halves go up, not to even
      {-150, -2.5f, 150, 150, 1, 0.5f, 0, 0, 150, 150},    // -2 and -0.5 held at 0; 149.5 -> 150
      {0, 0, 0, 0, 139, 0, 148, 2, 102, 102},               // sizes held to 102, not 100
      {100, 100, 100, 100, 139, 0, 5000, 5000, 5000, 5000}, // everything held to 5000
      {1, 1, 1, 1, 139, 200, 287, 141, 102, 102},           // margin larger than the size
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << "," << c.w << "," << c.h << " zoom " << c.zoom);
    LayoutRect(c.x, c.y, c.w, c.h, c.zoom, c.margin);
    EXPECT_EQ(GadgetRect.x, c.gx);
    EXPECT_EQ(GadgetRect.y, c.gy);
    EXPECT_EQ(GadgetRect.width, c.gw);
    EXPECT_EQ(GadgetRect.height, c.gh);
  }
  LeftPanelRect = {2, 2, 100, 100};
}

TEST(LayoutRect, StartValuesOfTheSharedRecords) {
  EXPECT_EQ(LayoutGap, 2);
  EXPECT_FLOAT_EQ(LayoutZoom, 139.0f);
  EXPECT_EQ(RightPanelRect.width, 100);
  EXPECT_EQ(ScopeFrame.Margin, 50);
  EXPECT_EQ(ScopeFrame.TickMask, "111111111111");
  EXPECT_EQ(ScopeFrame.BackgroundColour, 13353215);
}

} // namespace
