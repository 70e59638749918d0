// The board-panel painter, by pixels of image 2362: the window of the board
// picture it shows and keeps on the picture, the markers by status and pin,
// the crosshair in both styles, what a picture that cannot be loaded
// leaves behind, and the decoded picture kept between repaints.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/app.h"
#include "app/settings/settings_keys.h"
#include "platform/platform.h"
#include "signature_analyser/plans/plans.h"
#include "signature_analyser/station/orm.h"

namespace {

constexpr int kLeftHalf = 0x203040;  // the board picture's two halves
constexpr int kRightHalf = 0x406080;

class OrmPcbPanel : public testing::Test {
protected:
  void SetUp() override {
    plat::initGui();
    plat::freeImage(kOrmPcbImage);
    ORM_PcbZoomOut = 0;
    ORM_PcbImageWidth = ORM_PcbImageHeight = 0;
    ORM_PcbViewLeft = ORM_PcbViewRight = ORM_PcbViewTop = ORM_PcbViewBottom = 0;
    ORM_PCBCrosshairType = "1 line";
    ORM_TestPlan = ORM_PlanTable(1, kOrmPlanStartFields);
    // A 200 x 100 board: the left half one colour, the right half another.
    ASSERT_NE(plat::createImage(9001, 200, 100, 24, kLeftHalf), 0);
    plat::startDrawing(9001);
    plat::drawBox(100, 0, 100, 100, kRightHalf);
    plat::stopDrawing();
    ASSERT_TRUE(plat::saveImagePng(9001, "board.png"));
    plat::freeImage(9001);
  }
  void TearDown() override {
    ORM_TestPlan = ORM_PlanTable();
    ORM_PcbZoomOut = 0;
    ORM_PCBCrosshairType = "1 line";
  }

  // A record row with its marker at picture point x, y.
  static void AddPin(const std::string& pin, const std::string& status, const std::string& signature, int x, int y,
                     const std::string& record = "") {
    const int row = ORM_TestPlan.lastRow() + 1;
    ASSERT_TRUE(ORM_TestPlan.insertRows(row, 1));
    ORM_TestPlan.setField(row, kOrmFieldRecord, record.empty() ? std::to_string(row) : record);
    ORM_TestPlan.setField(row, kOrmFieldPin, pin);
    ORM_TestPlan.setField(row, kOrmFieldStatus, status);
    ORM_TestPlan.setField(row, kOrmFieldSignature, signature);
    ORM_TestPlan.setIntegerField(row, kOrmFieldTestX, x);
    ORM_TestPlan.setIntegerField(row, kOrmFieldTestY, y);
  }
  static int Px(int x, int y) { return plat::imagePixel(kOrmPcbImage, x, y); }
  static std::string View() {
    return std::to_string(ORM_PcbViewLeft) + "," + std::to_string(ORM_PcbViewRight) + "," +
           std::to_string(ORM_PcbViewTop) + "," + std::to_string(ORM_PcbViewBottom);
  }
};

// The window is a square of side max(w, h) / zoom around the view point,
// moved back onto the picture; the panel shows it stretched.
TEST_F(OrmPcbPanel, ShowsTheZoomWindowKeptOnThePicture) {
  const struct {
    int viewX, viewY;
    float zoom;
    const char* window;
    int leftPixel, rightPixel; // panel pixels at x 2 and x 97 of a 100 x 50 panel
  } cases[] = {
      {100, 50, 1, "0,200,0,100", kLeftHalf, kRightHalf},     // the whole board
      {150, 50, 2, "100,200,0,100", kRightHalf, kRightHalf},  // the right half
      {50, 50, 2, "0,100,0,100", kLeftHalf, kLeftHalf},       // the left half
      {190, 10, 4, "150,200,0,50", kRightHalf, kRightHalf},   // pushed back from the corner
      {-500, 900, 4, "0,50,50,100", kLeftHalf, kLeftHalf},    // far off the board
      {100, 50, 0.0f, "0,200,0,100", kLeftHalf, kRightHalf},  // zoom held at 0.01: the whole board
      {100, 50, 1000, "99,101,49,51", kLeftHalf, kRightHalf}, // zoom held at 100: two pixels wide
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.window);
    EXPECT_EQ(ORM_DrawPcbPanel(100, 50, c.viewX, c.viewY, c.zoom, -1, -1, "board.png"), 0);
    EXPECT_EQ(View(), c.window);
    EXPECT_EQ(ORM_PcbImageWidth, 200);
    EXPECT_EQ(ORM_PcbImageHeight, 100);
    EXPECT_EQ(plat::imageWidth(kOrmPcbImage), 100);
    EXPECT_EQ(plat::imageHeight(kOrmPcbImage), 50);
    EXPECT_EQ(Px(2, 25), c.leftPixel);
    EXPECT_EQ(Px(97, 25), c.rightPixel);
  }
  // Zoomed out, any view shows the whole board.
  ORM_PcbZoomOut = 1;
  ORM_DrawPcbPanel(100, 50, 190, 10, 4, -1, -1, "board.png");
  EXPECT_EQ(View(), "0,200,0,100");
}

TEST_F(OrmPcbPanel, MarkersByStatusAndPin) {
  AddPin("1", "Good", "Yes", 20, 20);      // green square
  AddPin("2", "Bad", "Yes", 60, 20);       // red circle
  AddPin("3", "Untested", "Yes", 100, 20); // yellow
  AddPin("4", "NoTest", "Yes", 140, 20);   // grey
  AddPin("5", "Untested", "No", 20, 60);   // pink: no golden signature
  AddPin("6", "Other", "Yes", 60, 60);     // only the black mark
  AddPin("7", "Good", "Yes", 100, 60, "delete"); // being deleted: none
  AddPin("8", "Good", "Yes", 250, 60);     // off the picture: none
  // The whole 200 x 100 board on a 200 x 100 panel: picture pixels are
  // panel pixels.
  ORM_DrawPcbPanel(200, 100, 100, 50, 1, -1, -1, "board.png");

  // Pin 1: a black 12 x 12 square with a 10 x 10 fill.
  EXPECT_EQ(Px(20, 20), ColourGreen);
  EXPECT_EQ(Px(15, 15), ColourGreen);
  EXPECT_EQ(Px(24, 24), ColourGreen);
  EXPECT_EQ(Px(14, 14), ColourBlack);
  EXPECT_EQ(Px(25, 25), ColourBlack);
  EXPECT_EQ(Px(26, 26), kLeftHalf);
  // Other pins: a black disc of radius 6 under one of radius 5.
  EXPECT_EQ(Px(60, 20), ColourRed);
  EXPECT_EQ(Px(65, 20), ColourRed);
  EXPECT_EQ(Px(66, 20), ColourBlack);
  EXPECT_EQ(Px(67, 20), kLeftHalf);
  EXPECT_EQ(Px(65, 15), kLeftHalf) << "a circle, not a square";
  EXPECT_EQ(Px(100, 20), ColourYellow);
  EXPECT_EQ(Px(140, 20), ColourGrey);
  EXPECT_EQ(Px(20, 60), ColourPink);
  EXPECT_EQ(Px(60, 60), ColourBlack);
  EXPECT_EQ(Px(100, 60), kRightHalf);
}

TEST_F(OrmPcbPanel, MarkersAndCrosshairFollowTheWindow) {
  AddPin("2", "Good", "Yes", 150, 25);
  // Zoom 2 on the right half (100..200 x 0..100) of a 100 x 50 panel: the
  // pin at picture 150, 25 lands at 50, 13 (12.5 rounded away from zero).
  ORM_DrawPcbPanel(100, 50, 150, 50, 2, 150, 50, "board.png");
  EXPECT_EQ(Px(50, 13), ColourWhite) << "under the crosshair's vertical line";
  EXPECT_EQ(Px(53, 13), ColourGreen);
  // The crosshair at 150, 50 -> 50, 25, across the whole panel.
  for (int x : {0, 30, 99}) EXPECT_EQ(Px(x, 25), ColourWhite) << x;
  for (int y : {0, 40, 49}) EXPECT_EQ(Px(50, y), ColourWhite) << y;
  EXPECT_EQ(Px(30, 24), kRightHalf);
  EXPECT_EQ(Px(30, 26), kRightHalf);

  // "3 line": black lines either side, the white line over the markers.
  ORM_PCBCrosshairType = "3 line";
  ORM_DrawPcbPanel(100, 50, 150, 50, 2, 150, 50, "board.png");
  EXPECT_EQ(Px(30, 24), ColourBlack);
  EXPECT_EQ(Px(30, 25), ColourWhite);
  EXPECT_EQ(Px(30, 26), ColourBlack);
  EXPECT_EQ(Px(49, 40), ColourBlack);
  EXPECT_EQ(Px(51, 40), ColourBlack);

  // A test point outside the window: no crosshair at all.
  ORM_DrawPcbPanel(100, 50, 150, 50, 2, 20, 50, "board.png");
  EXPECT_EQ(Px(30, 24), kRightHalf);
  EXPECT_EQ(Px(30, 25), kRightHalf);
}

TEST_F(OrmPcbPanel, APictureThatCannotBeLoadedShowsNoImage) {
  AddPin("1", "Good", "Yes", 0, 0);
  // Neither the picture nor graphics/noimage.png: the blue placeholder,
  // stretched to the panel.
  ORM_DrawPcbPanel(60, 40, 10, 10, 1, 5, 5, "missing.png");
  EXPECT_EQ(plat::imageWidth(kOrmPcbImage), 60);
  EXPECT_EQ(Px(0, 0), ColourBlue);
  EXPECT_EQ(Px(59, 39), ColourBlue);
  EXPECT_EQ(View(), "0,0,0,0");

  std::filesystem::create_directory("graphics");
  ASSERT_NE(plat::createImage(9002, 40, 20, 24, ColourOrange), 0);
  ASSERT_TRUE(plat::saveImagePng(9002, "graphics/noimage.png"));
  plat::freeImage(9002);
  ORM_DrawPcbPanel(100, 50, 150, 50, 2, -1, -1, "board.png");
  ASSERT_EQ(View(), "100,200,0,100");
  // After a failed load: "no image" stretched to the panel, no marker and no
  // crosshair; the picture size and view window stay those of the board.
  ORM_DrawPcbPanel(60, 40, 10, 10, 1, 0, 0, "missing.png");
  EXPECT_EQ(View(), "100,200,0,100");
  EXPECT_EQ(ORM_PcbImageWidth, 200);
  EXPECT_EQ(plat::imageWidth(kOrmPcbImage), 60);
  for (int x : {0, 30, 59}) {
    for (int y : {0, 20, 39}) {
      EXPECT_EQ(Px(x, y), ColourOrange) << x << "," << y;
    }
  }

  // No picture named: graphics/noimage.png whole, whatever the zoom, with
  // the markers on it.
  ORM_DrawPcbPanel(80, 80, 0, 0, 8, -1, -1, "");
  EXPECT_EQ(View(), "0,40,0,20");
  EXPECT_EQ(ORM_PcbImageWidth, 40);
  EXPECT_EQ(Px(79, 79), ColourOrange);
  EXPECT_EQ(Px(1, 1), ColourGreen) << "the header-placed pin at 0, 0";
}

TEST_F(OrmPcbPanel, AWindowOfNoWidthShowsBlackAndReadsNothingOutside) {
  AddPin("1", "Good", "Yes", 0, 0);
  ASSERT_NE(plat::createImage(9003, 1, 1, 24, ColourGold), 0);
  ASSERT_TRUE(plat::saveImagePng(9003, "dot.png"));
  plat::freeImage(9003);
  for (float zoom : {1.0f, 100.0f}) {
    ORM_DrawPcbPanel(10, 10, 0, 0, zoom, 0, 0, "dot.png");
    EXPECT_EQ(ORM_PcbImageWidth, 1);
    if (zoom == 1.0f) {
      EXPECT_EQ(View(), "0,1,0,1");
      EXPECT_EQ(Px(9, 0), ColourWhite) << "the crosshair at the pixel";
      continue;
    }
    EXPECT_EQ(View(), "0,0,0,0");
    for (int x : {0, 5, 9}) {
      EXPECT_EQ(Px(x, x), ColourBlack) << x;
    }
  }
}

TEST_F(OrmPcbPanel, ThePictureIsDecodedOnceWhileItsFileIsUnchanged) {
  ORM_DrawPcbPanel(100, 50, 100, 50, 1, -1, -1, "board.png");
  ASSERT_EQ(Px(2, 25), kLeftHalf);
  // The file's bytes replaced by zeros of the same length, its modification
  // time kept: the decoded picture is used again.  Once the time changes the
  // file is read anew, and zeros are no picture.
  const auto stamp = std::filesystem::last_write_time("board.png");
  const std::string zeros(std::filesystem::file_size("board.png"), '\0');
  {
    std::ofstream out("board.png", std::ios::binary | std::ios::trunc);
    out << zeros;
  }
  std::filesystem::last_write_time("board.png", stamp);
  ORM_DrawPcbPanel(100, 50, 100, 50, 1, -1, -1, "board.png");
  EXPECT_EQ(Px(2, 25), kLeftHalf);
  EXPECT_EQ(Px(97, 25), kRightHalf);
  std::filesystem::last_write_time("board.png", stamp + std::chrono::seconds(2));
  ORM_DrawPcbPanel(100, 50, 100, 50, 1, -1, -1, "board.png");
  EXPECT_EQ(Px(2, 25), ColourBlue);
}

} // namespace
