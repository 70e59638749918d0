// The record editor's working view through its real buttons: zoom and pan
// steps and their limits, and choosing the board picture.
#include "signature_analyser/editor_fixture.h"

#include <cmath>
#include <filesystem>
#include <limits>

#include "support/files.h"
#include "support/test_dir.h"

namespace {

using orm_test::EditorTest;

// NaN stands here for a zoom that holds no usable number. The rows below expect both zoom buttons
// and panning to treat it as zoom 1.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Calls the button handler directly for each row, then presses the real buttons to show that they
// take the same path and update the window's texts.
TEST_F(EditorTest, ZoomAndPanStepTheWorkingViewWithinThePicture) {
  MakePicture("big.png", 1600, 1200);
  MakePlan({{"A", 1}}, "big.png");
  ORM_CurrentRecord = 2;
  Open();
  // A pan moves a tenth of the picture's side divided by the zoom, then rounds and clamps to 1
  // through the side. At zoom 3, 1600 / 10 / 3 is 53.33, so Left takes 800 to 747 and Right to
  // 853. At zoom 1, Left from 100 would give -60 and stops at 1. The last row starts at the
  // largest int64, where adding the step without care would overflow.
  const struct {
    float zoom;
    int64_t x, y;
    int button;
    // Zoom steps start from the current zoom rounded half to even, so 2.5 goes to 3 but 3.5 goes
    // to 5. They stay within 1 and 25.
    float zoomAfter;
    int64_t xAfter, yAfter;
  } cases[] = {
      {2.5f, 800, 600, kOrmEditorZoomIn, 3, 800, 600},   // 2.5 rounds to the even 2
      {3.5f, 800, 600, kOrmEditorZoomIn, 5, 800, 600},
      {25, 800, 600, kOrmEditorZoomIn, 25, 800, 600},
      {kNaN, 800, 600, kOrmEditorZoomIn, 2, 800, 600},
      {1, 800, 600, kOrmEditorZoomOut, 1, 800, 600},
      {2.5f, 800, 600, kOrmEditorZoomOut, 1, 800, 600},
      {kNaN, 800, 600, kOrmEditorZoomOut, 1, 800, 600},
      {7, 800, 600, kOrmEditorZoomAll, 1, 800, 600},
      {1, 800, 600, kOrmEditorLeft, 1, 640, 600},
      {3, 800, 600, kOrmEditorLeft, 3, 747, 600},
      {3, 800, 600, kOrmEditorRight, 3, 853, 600},
      {1, 100, 600, kOrmEditorLeft, 1, 1, 600},
      {1, 1550, 600, kOrmEditorRight, 1, 1600, 600},
      {0, 800, 600, kOrmEditorRight, 0, 960, 600},       // a zoom below 1 pans as 1
      {kNaN, 800, 600, kOrmEditorLeft, kNaN, 640, 600},
      {1, 800, 600, kOrmEditorUp, 1, 800, 480},
      {2, 800, 1150, kOrmEditorDown, 2, 800, 1200},
      {4, 3, 7, kOrmEditorCentre, 4, 800, 600},
      {1, std::numeric_limits<int64_t>::max(), 600, kOrmEditorRight, 1, 1600, 600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "zoom " << c.zoom << " button " << c.button);
    ORM_EditorZoom = c.zoom;
    ORM_EditorViewX = c.x;
    ORM_EditorViewY = c.y;
    ASSERT_TRUE(ORM_EditorZoomPan(c.button));
    // NaN never compares equal, even to itself, so EXPECT_EQ could not confirm that panning left
    // it in place.
    if (std::isnan(c.zoomAfter)) {
      EXPECT_TRUE(std::isnan(ORM_EditorZoom));
    } else {
      EXPECT_EQ(ORM_EditorZoom, c.zoomAfter);
    }
    EXPECT_EQ(ORM_EditorViewX, c.xAfter);
    EXPECT_EQ(ORM_EditorViewY, c.yAfter);
  }
  // Through the buttons; nothing reaches the plan.
  const auto before = texts();
  ORM_EditorZoom = 2.5f;
  ORM_EditorViewX = 800;
  // The view's y is still 600 from the last row; only zoom and x are set anew.
  Press(kOrmEditorZoomIn);
  EXPECT_EQ(ORM_EditorZoom, 3);
  EXPECT_EQ(Text(1513), "3.0");
  Press(kOrmEditorLeft);
  // The pan uses the zoom of 3 that the press before left behind: 800 - 53.33 rounds to 747.
  EXPECT_EQ(ORM_EditorViewX, 747);
  EXPECT_EQ(Text(1509), "747");
  EXPECT_EQ(texts(), before);
  // Without a picture that loads the view goes to 0, 0.
  ORM_BoardImageFile = "missing.png";
  Press(kOrmEditorCentre);
  EXPECT_EQ(ORM_EditorViewX, 0);
  EXPECT_EQ(ORM_EditorViewY, 0);
}

TEST_F(EditorTest, SelectImageStoresThePictureAndCentresTheViewEvenWhenCancelled) {
  namespace fs = std::filesystem;
  // The requester starts in this folder only when it exists, so it has to be made before the
  // button is pressed.
  fs::create_directories("testplans/images");
  MakePicture("testplans/images/board.png", 800, 500);
  const std::string here = fs::current_path().string();
  MakePlan({{"A", 1}});
  // The record's own view differs from the header's, so a write to the wrong row would show.
  ORM_TestPlan.setField(2, kOrmFieldViewX, "77");
  ORM_CurrentRecord = 2;
  Open();

  // Below the working folder: stored relative to it.
  answers.push_back(here + "/testplans/images/board.png");
  Press(kOrmEditorSelectImage);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].kind, plat::DialogOpenFile);
  EXPECT_EQ(requests[0].title, "Please choose PCB image to open");
  EXPECT_EQ(requests[0].defaultFile, here + "/testplans/images/*.jpg");
  EXPECT_EQ(requests[0].filter, "JPG (*.jpg)|*.jpg|PNG (*.png)|*.png|All files (*.*)|*.*");
  EXPECT_EQ(requests[0].filterIndex, 0);
  EXPECT_EQ(ORM_BoardImageFile, "testplans/images/board.png");
  EXPECT_EQ(Field(1, kOrmHeaderPicture), "testplans/images/board.png");
  // Half of the picture's 800 by 500 pixels.
  EXPECT_EQ(Field(1, kOrmHeaderViewX), "400");
  EXPECT_EQ(Field(1, kOrmHeaderViewY), "250");
  EXPECT_EQ(Field(1, kOrmHeaderZoom), "1");
  EXPECT_EQ(ORM_EditorZoom, 1);
  EXPECT_EQ(Text(kOrmEditorImageFileText), " testplans/images/board.png");
  EXPECT_EQ(Field(2, kOrmFieldViewX), "77") << "the record's own view stays";

  // Cancelled: the picture stays, the view is centred again, zoom 1.
  ORM_EditorViewX = 5;
  // View, zoom and header are all moved off their centred values, so the checks below pass only if
  // a cancelled choice writes them again.
  ORM_EditorZoom = 4;
  ORM_TestPlan.setField(1, kOrmHeaderZoom, "9");
  answers.push_back("");
  Press(kOrmEditorSelectImage);
  EXPECT_EQ(ORM_BoardImageFile, "testplans/images/board.png");
  EXPECT_EQ(ORM_EditorViewX, 400);
  EXPECT_EQ(ORM_EditorZoom, 1);
  EXPECT_EQ(Field(1, kOrmHeaderZoom), "1");

  // Elsewhere: the full path; a folder whose name merely starts like the
  // working folder's is elsewhere too.
  const fs::path outside = fs::path(here + "-elsewhere");
  fs::create_directories(outside);
  MakePicture((outside / "b.png").string(), 40, 30);
  answers.push_back((outside / "b.png").string());
  Press(kOrmEditorSelectImage);
  EXPECT_EQ(ORM_BoardImageFile, (outside / "b.png").string());
  EXPECT_EQ(Field(1, kOrmHeaderViewX), "20");
  // The folder lies beside the working folder, so the test removes it itself.
  fs::remove_all(outside);

  // A file that is no picture: the view 0, 0.
  velk_test::writeFile("bad.png", "not a picture");
  answers.push_back(here + "/bad.png");
  Press(kOrmEditorSelectImage);
  EXPECT_EQ(ORM_BoardImageFile, "bad.png");
  // The view was 20 after the picture before, so 0 shows that it was written and not merely left.
  EXPECT_EQ(Field(1, kOrmHeaderViewX), "0");
  EXPECT_EQ(Field(1, kOrmHeaderViewY), "0");
  EXPECT_EQ(ORM_EditorViewX, 0);
}

// Same requester as above, but without testplans/images: the proposed path falls back to the
// working folder.
TEST_F(EditorTest, ThePictureRequesterOpensInTheWorkingFolderWithoutAnImagesFolder) {
  Open();
  answers.push_back("");
  Press(kOrmEditorSelectImage);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].defaultFile, std::filesystem::current_path().string() + "/*.jpg");
}

} // namespace
