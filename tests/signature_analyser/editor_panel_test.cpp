// The record editor's board panel: the mapping of a click into the picture,
// record selection by click, the zoom window, Move Pin, the prompt drawn on
// the panel, and a plan without any picture.
#include "signature_analyser/editor_fixture.h"

#include <algorithm>
#include <cmath>

namespace {

using orm_test::EditorTest;

TEST(EditorMapping, APanelPointMapsThroughTheViewRoundedAwayFromZero) {
  const struct {
    int64_t mx, my;
    int px, py, pw, ph;
    int64_t left, right, top, bottom;
    int64_t x, y;
  } cases[] = {
      {330, 330, 10, 10, 640, 640, 0, 1280, 0, 960, 640, 480},   // the centre at zoom 1
      {10, 10, 10, 10, 640, 640, 0, 1280, 0, 960, 0, 0},         // the top-left edge
      {650, 650, 10, 10, 640, 640, 0, 1280, 0, 960, 1280, 960},  // the bottom-right edge
      {11, 11, 10, 10, 2, 2, 0, 3, 0, 5, 2, 3},                  // 1.5 and 2.5 go up
      {11, 11, 10, 10, 2, 2, -3, 0, -5, 0, -2, -3},              // -1.5 and -2.5 go down
      {5, 5, 10, 10, 640, 640, 100, 740, 200, 840, 95, 195},     // left of the panel
      {330, 330, 10, 10, 0, 0, 100, 740, 200, 840, 100, 200},    // no panel: its corner
  };
  for (const auto& c : cases) {
    int64_t x = -99, y = -99;
    ORM_MapPanelPoint(c.mx, c.my, c.px, c.py, c.pw, c.ph, c.left, c.right, c.top, c.bottom, x, y);
    EXPECT_EQ(x, c.x) << c.mx << "," << c.my;
    EXPECT_EQ(y, c.y) << c.mx << "," << c.my;
  }
}

TEST(EditorZoomWindow, TheFitIsTheSmallerSideAtMost25) {
  EXPECT_EQ(ORM_ZoomWindowZoom(400, 300, 200, 100, 1600, 1200), 6.0f);
  EXPECT_EQ(ORM_ZoomWindowZoom(10, 10, 12, 50, 1600, 1200), 25.0f);
  EXPECT_EQ(ORM_ZoomWindowZoom(10, 10, 10, 10, 1600, 1200), 25.0f);
  EXPECT_EQ(ORM_ZoomWindowZoom(10, 100, 10, 400, 1600, 1200), 4.0f) << "no width: the height alone";
  EXPECT_EQ(ORM_ZoomWindowZoom(100, 10, 500, 10, 1600, 1200), 4.0f) << "no height: the width alone";
  EXPECT_TRUE(std::isnan(ORM_ZoomWindowZoom(0, 0, 100, 100, 0, 0))) << "no picture: nothing to fit";
  EXPECT_TRUE(std::isnan(ORM_ZoomWindowZoom(0, 0, 0, 0, 0, 1200)));
}

class Panel : public EditorTest {
protected:
  // A 1600 x 1200 picture at zoom 1: the panel shows 0..1600 across and
  // 0..1200 down, 2.5 and 1.875 picture pixels a panel pixel.
  void SetUp() override {
    EditorTest::SetUp();
    MakePicture("big.png", 1600, 1200);
    MakePlan({{"A", 2}, {"B", 1}}, "big.png");
    ORM_TestPlan.setField(1, kOrmHeaderViewX, "800");
    ORM_TestPlan.setField(1, kOrmHeaderViewY, "600");
    ORM_TestPlan.setField(1, kOrmHeaderZoom, "1");
    for (int r = 2; r <= 4; ++r) {
      ORM_TestPlan.setField(r, kOrmFieldViewX, "800");
      ORM_TestPlan.setField(r, kOrmFieldViewY, "600");
      ORM_TestPlan.setField(r, kOrmFieldZoom, "1");
    }
  }
};

TEST_F(Panel, TheZoomWindowFramesTwoCorners) {
  Open();
  EXPECT_EQ(ORM_PcbImageWidth, 1600);
  EXPECT_EQ(ORM_PcbViewRight, 1600);
  EXPECT_EQ(ORM_PcbViewBottom, 1200);
  Press(kOrmEditorZoomWindow);
  EXPECT_EQ(ORM_EditorPrompt, "Click on top-left corner of Component");
  ClickPanel(160, 160); // picture (400, 300)
  EXPECT_EQ(ORM_EditorPrompt, "Click on bottom-right corner of Component");
  // A click beside the panel only redraws; the corner waits.
  Press(kOrmEditorZoomAll);
  EXPECT_EQ(ORM_EditorSession.ZoomWindowStep, 2);
  const auto before = texts();
  ClickPanel(80, 80); // picture (200, 150)
  EXPECT_EQ(ORM_EditorSession.ZoomWindowStep, 0);
  EXPECT_EQ(ORM_EditorPrompt, "");
  EXPECT_EQ(ORM_EditorZoom, 8.0f);
  EXPECT_EQ(ORM_EditorViewX, 300);
  EXPECT_EQ(ORM_EditorViewY, 225);
  EXPECT_EQ(Text(1513), "8.0");
  EXPECT_EQ(texts(), before) << "no record changes";
  // The corners of the example, straight into the second step.
  ORM_StartZoomWindow();
  ORM_ZoomWindowClick(400, 300);
  ORM_ZoomWindowClick(200, 100);
  EXPECT_EQ(ORM_EditorZoom, 6.0f);
  EXPECT_EQ(ORM_EditorViewX, 300);
  EXPECT_EQ(ORM_EditorViewY, 200);
}

TEST_F(Panel, AtZoomOneThePanelCentreIsThePictureCentre) {
  MakePicture("mid.png", 1280, 960);
  ORM_TestPlan.setField(1, kOrmHeaderPicture, "mid.png");
  for (int r = 1; r <= 4; ++r) {
    ORM_TestPlan.setField(r, kOrmFieldViewX, "640");
    ORM_TestPlan.setField(r, kOrmFieldViewY, "480");
  }
  ORM_CurrentRecord = 3;
  Open();
  const auto before = texts();
  Press(kOrmEditorMovePin);
  EXPECT_EQ(ORM_EditorPrompt, "Move Pin: Click on new location for Pin 2");
  EXPECT_EQ(Text(1515), "0");
  ClickPanel(320, 320);
  EXPECT_EQ(ORM_EditorImageX, 640);
  EXPECT_EQ(ORM_EditorImageY, 480);
  // Only the record's marker moved.
  EXPECT_EQ(Field(3, kOrmFieldTestX), "640");
  EXPECT_EQ(Field(3, kOrmFieldTestY), "480");
  ORM_TestPlan.setField(3, kOrmFieldTestX, "30");
  ORM_TestPlan.setField(3, kOrmFieldTestY, "20");
  EXPECT_EQ(texts(), before);
  EXPECT_EQ(ORM_EditorPrompt, "");
  EXPECT_EQ(ORM_EditorSession.MovePinPending, 0);
}

TEST_F(Panel, MovePinOnTheHeaderDoesNothing) {
  Open();
  ASSERT_EQ(ORM_CurrentRecord, 1);
  const auto before = texts();
  Press(kOrmEditorMovePin);
  EXPECT_EQ(ORM_EditorSession.MovePinPending, 0);
  EXPECT_EQ(ORM_EditorPrompt, "");
  ClickPanel(400, 400);
  EXPECT_EQ(texts(), before);
}

TEST_F(Panel, AClickNearAMarkerSelectsItsRecordTheUpperRowFirst) {
  // Rows 2 and 3 a few picture pixels apart, both within 5 panel pixels of
  // the click at panel (160, 160), picture (400, 300).
  ORM_TestPlan.setField(2, kOrmFieldTestX, "405");
  ORM_TestPlan.setField(2, kOrmFieldTestY, "303");
  ORM_TestPlan.setField(3, kOrmFieldTestX, "398");
  ORM_TestPlan.setField(3, kOrmFieldTestY, "300");
  ORM_TestPlan.setField(4, kOrmFieldTestX, "1000");
  ORM_TestPlan.setField(4, kOrmFieldTestY, "1000");
  ORM_TestPlan.setField(4, kOrmFieldViewX, "900");
  Open();
  ClickPanel(160, 160);
  EXPECT_EQ(ORM_CurrentRecord, 2);
  EXPECT_EQ(ORM_EditorTestX, 405) << "reloaded";
  // Just beyond the reach of the click: not hit.
  ClickPanel(394, 536); // reaches picture x 972.5 .. 997.5
  EXPECT_EQ(ORM_CurrentRecord, 2);
  ClickPanel(400, 533); // picture (1000, 999.4)
  EXPECT_EQ(ORM_CurrentRecord, 4);
  EXPECT_EQ(ORM_EditorViewX, 900);
  EXPECT_EQ(Text(kOrmEditorRecordText), "4/4");
  // The header's empty position is the picture's corner.
  ClickPanel(1, 1);
  EXPECT_EQ(ORM_CurrentRecord, 1);
}

TEST_F(Panel, ZoomWindowThenMovePinShareTheNextClick) {
  ORM_CurrentRecord = 2;
  Open();
  Press(kOrmEditorZoomWindow);
  Press(kOrmEditorMovePin);
  ClickPanel(160, 160);
  EXPECT_EQ(Field(2, kOrmFieldTestX), "400");
  EXPECT_EQ(Field(2, kOrmFieldTestY), "300");
  EXPECT_EQ(ORM_EditorSession.ZoomWindowStep, 2);
  EXPECT_EQ(ORM_EditorSession.MovePinPending, 0);
  EXPECT_EQ(ORM_CurrentRecord, 2) << "no selection while either waits";
  ClickPanel(80, 80);
  EXPECT_EQ(ORM_EditorZoom, 8.0f);
  EXPECT_EQ(Field(2, kOrmFieldTestX), "400");
}

TEST_F(Panel, ThePromptSitsCentredOnTheTopEdge) {
  Open();
  // Row 3 of the panel: clear of the crosshair on the header's (0, 0).
  EXPECT_EQ(plat::testing::shownPixel(kOrmEditorPanel, 320, 3), 0x406040) << "no prompt, the picture";
  Choose("  8 pin DIP/SO");
  Press(kOrmEditorCreateComponent);
  ASSERT_EQ(ORM_EditorPrompt, "Click on Pin 1");
  const int w = plat::textWidth(" Click on Pin 1 ");
  const int left = 320 - w / 2;
  EXPECT_EQ(plat::testing::shownPixel(kOrmEditorPanel, left, 3), 0xFFFFFF);
  EXPECT_EQ(plat::testing::shownPixel(kOrmEditorPanel, left + w - 1, 3), 0xFFFFFF);
  EXPECT_EQ(plat::testing::shownPixel(kOrmEditorPanel, left - 1, 3), 0x406040);
  EXPECT_EQ(plat::testing::shownPixel(kOrmEditorPanel, left + w, 3), 0x406040);
  int darkest = 255;
  for (int x = left; x < left + w; ++x) {
    const int p = plat::testing::shownPixel(kOrmEditorPanel, x, 7);
    darkest = std::min(darkest, ((p & 0xFF) + ((p >> 8) & 0xFF) + ((p >> 16) & 0xFF)) / 3);
  }
  EXPECT_LT(darkest, 80) << "black text";
}

TEST_F(EditorTest, WithoutAnyPictureNothingBecomesNotANumber) {
  MakePlan({{"A", 1}});
  Open();
  EXPECT_EQ(ORM_PcbImageWidth, 0);
  Press(kOrmEditorZoomWindow);
  ClickPanel(100, 100);
  ClickPanel(300, 200);
  EXPECT_TRUE(std::isfinite(ORM_EditorZoom));
  EXPECT_EQ(ORM_EditorSession.ZoomWindowStep, 0);
  Press(kOrmEditorZoomIn);
  Press(kOrmEditorLeft);
  Choose("  1 pin");
  Press(kOrmEditorCreateComponent);
  ClickPanel(50, 50);
  EXPECT_EQ(ORM_PlacementStep, 0);
  for (const std::string& row : texts()) {
    EXPECT_EQ(row.find("NaN"), std::string::npos) << row;
    EXPECT_EQ(row.find("Infinity"), std::string::npos) << row;
  }
  EXPECT_EQ(Field(2, kOrmFieldZoom), "1");
}

} // namespace
