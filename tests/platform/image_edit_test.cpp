// Cutting, nearest-neighbour scaling and PNG saving of numbered images, and
// copies that share pixels until one of them is drawn on.
#include <gtest/gtest.h>

#include <QImage>

#include <filesystem>
#include <string>

#include "platform/platform.h"

namespace {

// A 4 x 4 picture of four 2 x 2 blocks: red, green / blue, white.
void makeQuarters(int n, int depth) {
  ASSERT_EQ(plat::createImage(n, 4, 4, depth, 0), n);
  ASSERT_TRUE(plat::startDrawing(n));
  plat::drawBox(0, 0, 2, 2, 0x0000FF);
  plat::drawBox(2, 0, 2, 2, 0x00FF00);
  plat::drawBox(0, 2, 2, 2, 0xFF0000);
  plat::drawBox(2, 2, 2, 2, 0xFFFFFF);
  plat::stopDrawing();
}

} // namespace

TEST(ImageEdit, GrabCutsARectangleAndNeverReadsOutside) {
  makeQuarters(600, 24);
  ASSERT_EQ(plat::grabImage(600, 601, 1, 1, 2, 2), 601);
  EXPECT_EQ(plat::imageWidth(601), 2);
  EXPECT_EQ(plat::imagePixel(601, 0, 0), 0x0000FF);
  EXPECT_EQ(plat::imagePixel(601, 1, 0), 0x00FF00);
  EXPECT_EQ(plat::imagePixel(601, 0, 1), 0xFF0000);
  EXPECT_EQ(plat::imagePixel(601, 1, 1), 0xFFFFFF);

  // Partly outside: the outside is black (24-bit) or transparent (32-bit).
  ASSERT_EQ(plat::grabImage(600, 602, 3, -1, 3, 3), 602);
  EXPECT_EQ(plat::imagePixel(602, 0, 1), 0x00FF00);
  EXPECT_EQ(plat::imagePixel(602, 0, 0), 0);
  EXPECT_EQ(plat::imagePixel(602, 2, 2), 0);
  EXPECT_EQ(plat::imageAlpha(602, 2, 2), 255);
  makeQuarters(603, 32);
  ASSERT_EQ(plat::grabImage(603, 604, -2, 2, 3, 2), 604);
  EXPECT_EQ(plat::imageAlpha(604, 0, 0), 0);
  EXPECT_EQ(plat::imagePixel(604, 2, 1), 0xFF0000);
  // Wholly outside, far away: a picture of nothing, read from nowhere.
  ASSERT_EQ(plat::grabImage(600, 605, 2000000000, 2000000000, 5, 5), 605);
  EXPECT_EQ(plat::imagePixel(605, 4, 4), 0);

  // Unusable sizes and sources fail and leave the target as it was.
  for (auto [w, h] : {std::pair{0, 2}, {2, -1}, {40000, 1}}) {
    EXPECT_EQ(plat::grabImage(600, 601, 0, 0, w, h), 0);
  }
  EXPECT_EQ(plat::grabImage(999, 601, 0, 0, 1, 1), 0);
  EXPECT_EQ(plat::imageWidth(601), 2);
  EXPECT_GE(plat::grabImage(600, plat::Any, 0, 0, 1, 1), 100000);
}

TEST(ImageEdit, NearestNeighbourScalingMixesNoColours) {
  makeQuarters(610, 24);
  ASSERT_TRUE(plat::copyImage(610, 611));
  ASSERT_TRUE(plat::resizeImage(611, 8, 6, false));
  // Whole blocks in x (factor 2), centres sampled in y (factor 1.5).
  const int expected[6][2] = {{0x0000FF, 0x00FF00}, {0x0000FF, 0x00FF00}, {0x0000FF, 0x00FF00},
                              {0xFF0000, 0xFFFFFF}, {0xFF0000, 0xFFFFFF}, {0xFF0000, 0xFFFFFF}};
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 8; ++x) {
      EXPECT_EQ(plat::imagePixel(611, x, y), expected[y][x / 4]) << x << "," << y;
    }
  }
  ASSERT_TRUE(plat::resizeImage(611, 2, 2, false)); // down again: one pixel per block
  EXPECT_EQ(plat::imagePixel(611, 0, 0), 0x0000FF);
  EXPECT_EQ(plat::imagePixel(611, 1, 1), 0xFFFFFF);
  // Smooth scaling does mix them (the default).
  ASSERT_TRUE(plat::resizeImage(610, 2, 1));
  EXPECT_NE(plat::imagePixel(610, 0, 0), 0x0000FF);
  EXPECT_FALSE(plat::resizeImage(610, 0, 1, false));
  EXPECT_FALSE(plat::resizeImage(999, 2, 2, false));
}

TEST(ImageEdit, CopiesShareUntilEitherIsDrawnOn) {
  ASSERT_EQ(plat::createImage(620, 6, 6, 24, 0x0000FF), 620);
  ASSERT_EQ(plat::copyImage(620, 621), 621);
  ASSERT_TRUE(plat::startDrawing(621));
  plat::drawBox(0, 0, 6, 6, 0x00FF00);
  // A copy of the picture being drawn takes the drawing so far.
  EXPECT_EQ(plat::copyImage(621, 622), 622);
  plat::stopDrawing();
  EXPECT_EQ(plat::imagePixel(620, 3, 3), 0x0000FF);
  EXPECT_EQ(plat::imagePixel(621, 3, 3), 0x00FF00);
  EXPECT_EQ(plat::imagePixel(622, 3, 3), 0x00FF00);
  ASSERT_TRUE(plat::startDrawing(620));
  plat::drawPlot(0, 0, 0xFFFFFF);
  plat::stopDrawing();
  EXPECT_EQ(plat::imagePixel(621, 0, 0), 0x00FF00);
  EXPECT_EQ(plat::imagePixel(620, 0, 0), 0xFFFFFF);
}

TEST(ImageEdit, SavesPngWholeWithItsAlpha) {
  makeQuarters(630, 24);
  ASSERT_TRUE(plat::saveImagePng(630, "quarters.png"));
  QImage back("quarters.png", "PNG");
  ASSERT_FALSE(back.isNull());
  EXPECT_FALSE(back.hasAlphaChannel());
  EXPECT_EQ(back.pixelColor(3, 0), QColor(0, 255, 0));
  EXPECT_EQ(plat::loadImage(631, "quarters.png"), 631);
  EXPECT_EQ(plat::imagePixel(631, 0, 3), 0xFF0000);

  makeQuarters(633, 32);
  ASSERT_EQ(plat::grabImage(633, 634, 2, 2, 4, 4), 634); // white, transparent beyond
  ASSERT_TRUE(plat::saveImagePng(634, "alpha.png"));
  ASSERT_EQ(plat::loadImage(635, "alpha.png"), 635);
  EXPECT_EQ(plat::imageDepth(635), 32);
  EXPECT_EQ(plat::imageAlpha(635, 3, 3), 0);
  EXPECT_EQ(plat::imageAlpha(635, 0, 0), 255);
  EXPECT_EQ(plat::imagePixel(635, 1, 1), 0xFFFFFF);

  // A failed save reports it and leaves the old file and no temporary.
  EXPECT_FALSE(plat::saveImagePng(630, "no-such-folder/x.png"));
  EXPECT_FALSE(plat::saveImagePng(999, "quarters.png"));
  EXPECT_TRUE(QImage("quarters.png", "PNG").pixelColor(3, 0) == QColor(0, 255, 0));
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    EXPECT_EQ(entry.path().extension(), ".png") << entry.path();
  }
}
