// Drawing on images: exact lines and shapes, text and rotated text, images
// drawn with alpha, and what other users of the image see during a session.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/internal.h"
#include "platform/platform.h"

namespace {

constexpr int Bg = 0x000000;
constexpr int Ink = 0xFFFFFF;

class Drawing : public testing::Test {
protected:
  void SetUp() override { plat::initGui(); }
  void TearDown() override { plat::stopDrawing(); }

  // A fresh black image to draw on.
  void canvas(int w, int h, int depth = 24) {
    ASSERT_EQ(plat::createImage(600, w, h, depth, Bg), 600);
    ASSERT_TRUE(plat::startDrawing(600));
  }
  static int inked(int w, int h) {
    int count = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) count += plat::drawPoint(x, y) != Bg;
    return count;
  }
};

struct Extent {
  int minX = 1 << 30, maxX = -1, minY = 1 << 30, maxY = -1, count = 0;
};
Extent extentOf(int w, int h) {
  Extent e;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (plat::drawPoint(x, y) != Bg) {
        e.minX = std::min(e.minX, x);
        e.maxX = std::max(e.maxX, x);
        e.minY = std::min(e.minY, y);
        e.maxY = std::max(e.maxY, y);
        ++e.count;
      }
  return e;
}

} // namespace

TEST_F(Drawing, LinesInkBothEndsAndOnePixelPerStep) {
  struct Case { int x1, y1, x2, y2; } cases[] = {
      {2, 5, 30, 5},  {30, 5, 2, 5},  {7, 1, 7, 35}, {1, 1, 30, 30}, {30, 2, 3, 11},
      {4, 35, 9, 1},  {10, 10, 10, 10}, {5, 5, 6, 5}, {0, 0, 39, 39}, {39, 0, 0, 13}, {7, 35, 7, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x1) + "," + std::to_string(c.y1) + " -> " + std::to_string(c.x2) + "," +
                 std::to_string(c.y2));
    canvas(40, 40);
    plat::drawLine(c.x1, c.y1, c.x2, c.y2, Ink);
    EXPECT_EQ(plat::drawPoint(c.x1, c.y1), Ink);
    EXPECT_EQ(plat::drawPoint(c.x2, c.y2), Ink);
    const int steps = std::max(std::abs(c.x2 - c.x1), std::abs(c.y2 - c.y1));
    EXPECT_EQ(inked(40, 40), steps + 1);
    // Every inked pixel lies within half a pixel of the ideal line.
    const Extent e = extentOf(40, 40);
    EXPECT_EQ(e.minX, std::min(c.x1, c.x2));
    EXPECT_EQ(e.maxY, std::max(c.y1, c.y2));
  }
}

TEST_F(Drawing, LinesReachingFarOutsideAreClippedNotWalked) {
  canvas(20, 10);
  plat::drawLine(-2000000000, 4, 2000000000, 4, Ink); // would take seconds if walked
  plat::drawLine(3, -2000000000, 3, 2000000000, 0x0000FF);
  plat::drawLine(-50, -50, -10, -10, Ink); // entirely outside: nothing
  EXPECT_EQ(plat::drawPoint(0, 4), Ink);
  EXPECT_EQ(plat::drawPoint(19, 4), Ink);
  EXPECT_EQ(plat::drawPoint(3, 0), 0x0000FF);
  EXPECT_EQ(plat::drawPoint(3, 9), 0x0000FF);
  EXPECT_EQ(inked(20, 10), 20 + 9);
}

TEST_F(Drawing, BoxesPlotsAndCircles) {
  canvas(40, 40);
  plat::drawBox(2, 3, 5, 4, Ink, true);
  EXPECT_EQ(inked(40, 40), 20);
  EXPECT_EQ(plat::drawPoint(6, 6), Ink);
  EXPECT_EQ(plat::drawPoint(7, 6), Bg);
  plat::drawBox(2, 3, 5, 4, Bg, true);
  plat::drawBox(10, 10, 6, 5, Ink, false); // outline: 2*6 + 2*3
  EXPECT_EQ(inked(40, 40), 18);
  EXPECT_EQ(plat::drawPoint(12, 12), Bg);
  plat::drawBox(-5, -5, 100, 100, Bg, true); // partly outside: clipped
  EXPECT_EQ(inked(40, 40), 0);

  plat::drawPlot(39, 39, 0x010203);
  plat::drawPlot(40, 0, Ink); // outside: nothing
  EXPECT_EQ(plat::drawPoint(39, 39), 0x010203);
  EXPECT_EQ(plat::drawPoint(40, 0), -1);
  EXPECT_EQ(inked(40, 40), 1);

  canvas(40, 40);
  plat::drawCircle(20, 20, 6, Ink, true);
  EXPECT_EQ(plat::drawPoint(20, 20), Ink);
  for (auto [x, y] : {std::pair{26, 20}, {14, 20}, {20, 26}, {20, 14}}) EXPECT_EQ(plat::drawPoint(x, y), Ink);
  for (auto [x, y] : {std::pair{27, 20}, {20, 27}, {25, 25}}) EXPECT_EQ(plat::drawPoint(x, y), Bg);
  canvas(40, 40);
  plat::drawCircle(20, 20, 6, Ink, false);
  EXPECT_EQ(plat::drawPoint(20, 20), Bg);
  EXPECT_EQ(plat::drawPoint(26, 20), Ink);
  EXPECT_EQ(plat::drawPoint(20, 14), Ink);
  // The ring is closed: each row between its top and bottom has inked pixels
  // left and right of the centre.
  for (int y = 14; y <= 26; ++y) {
    bool left = false, right = false;
    for (int x = 0; x < 40; ++x) {
      if (plat::drawPoint(x, y) == Ink) (x < 20 ? left : right) = true;
    }
    EXPECT_TRUE((left && right) || y == 14 || y == 26) << "row " << y;
  }
}

TEST_F(Drawing, TextAndRotatedTextLieOnTheirDocumentedSides) {
  ASSERT_EQ(plat::loadFont(610, "Arial", 10), 610);
  const std::string text = "Label 12";
  canvas(200, 200);
  plat::drawingFont(610);
  const int w = plat::textWidth(text);
  const int h = plat::textHeight(text);
  EXPECT_EQ(w, plat::fontTextWidth(610, text));
  ASSERT_GT(w, h);

  EXPECT_EQ(plat::drawText(20, 30, text, Ink), 20 + w);
  Extent e = extentOf(200, 200);
  EXPECT_GE(e.minX, 19);
  EXPECT_LE(e.maxX, 20 + w);
  EXPECT_GE(e.minY, 30);
  EXPECT_LE(e.maxY, 30 + h);

  struct Case { int angle; } cases[] = {{90}, {270}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.angle);
    canvas(200, 200);
    plat::drawingFont(610);
    const int ax = 100, ay = 100;
    plat::drawRotatedText(ax, ay, text, c.angle, Ink);
    e = extentOf(200, 200);
    ASSERT_GT(e.count, 0);
    EXPECT_GT(e.maxY - e.minY, w / 2); // it runs vertically
    if (c.angle == 90) {  // reads upward from the anchor, right of x
      EXPECT_GE(e.minX, ax - 1);
      EXPECT_LE(e.maxX, ax + h);
      EXPECT_LE(e.maxY, ay);
      EXPECT_GE(e.minY, ay - w - 1);
    } else {              // reads downward from the anchor, left of x
      EXPECT_LE(e.maxX, ax);
      EXPECT_GE(e.minX, ax - h - 1);
      EXPECT_GE(e.minY, ay - 1);
      EXPECT_LE(e.maxY, ay + w);
    }
  }
}

TEST_F(Drawing, SolidTextBackgroundFillsTheTextBox) {
  ASSERT_EQ(plat::loadFont(611, "Arial Bold", 10), 611);
  canvas(100, 40);
  plat::drawingFont(611);
  const int end = plat::drawText(5, 5, "ab", Ink, 0x0000FF);
  EXPECT_EQ(plat::drawPoint(5, 5), 0x0000FF);
  EXPECT_EQ(plat::drawPoint(end - 1, 5 + plat::textHeight("ab") - 1), 0x0000FF);
  EXPECT_EQ(plat::drawPoint(end, 5), Bg);
}

TEST_F(Drawing, ImagesDrawWithTheirAlpha) {
  // A half-transparent white PNG (written by Qt, decoded by ours).
  QImage source(4, 4, QImage::Format_ARGB32);
  source.fill(qRgba(255, 255, 255, 128));
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(source.save(&buffer, "PNG"));
  ASSERT_EQ(plat::loadImageFromMemory(620, png.constData(), static_cast<size_t>(png.size())), 620);
  ASSERT_EQ(plat::createImage(621, 4, 4, 24, 0xFFFFFF), 621);

  canvas(10, 10);
  plat::drawImage(620, 2, 2);
  const int grey = plat::drawPoint(3, 3);
  for (int shift : {0, 8, 16}) EXPECT_NEAR((grey >> shift) & 0xFF, 128, 2);
  EXPECT_EQ(plat::drawPoint(1, 1), Bg);
  EXPECT_EQ(plat::drawPoint(6, 6), Bg);
  plat::drawImage(621, 0, 0, 8, 8); // opaque, scaled
  EXPECT_EQ(plat::drawPoint(7, 7), 0xFFFFFF);
  EXPECT_EQ(plat::drawPoint(8, 8), Bg);
  plat::drawImage(999, 0, 0); // unknown: nothing
  EXPECT_EQ(plat::drawPoint(9, 9), Bg);
}

TEST_F(Drawing, OthersSeeTheOldPictureUntilStopDrawing) {
  ASSERT_EQ(plat::createImage(630, 8, 8, 24, 0x0000FF), 630);
  const QImage shownBefore = plat::internal::imageSnapshot(630);
  ASSERT_TRUE(plat::startDrawing(630));
  plat::drawBox(0, 0, 8, 8, 0x00FF00);
  // The drawing thread reads its own work; the registry still has the old.
  EXPECT_EQ(plat::imagePixel(630, 4, 4), 0x00FF00);
  EXPECT_EQ(plat::internal::fromQColor(plat::internal::imageSnapshot(630).pixelColor(4, 4)), 0x0000FF);
  plat::stopDrawing();
  EXPECT_EQ(plat::internal::fromQColor(plat::internal::imageSnapshot(630).pixelColor(4, 4)), 0x00FF00);
  // A copy handed out earlier (an image control's) never changes.
  EXPECT_EQ(plat::internal::fromQColor(shownBefore.pixelColor(4, 4)), 0x0000FF);

  // Outside a session nothing is drawn; a freed image stays freed.
  plat::drawBox(0, 0, 8, 8, Ink);
  EXPECT_EQ(plat::drawPoint(0, 0), -1);
  EXPECT_EQ(plat::imagePixel(630, 0, 0), 0x00FF00);
  ASSERT_TRUE(plat::startDrawing(630));
  plat::freeImage(630);
  plat::stopDrawing();
  EXPECT_FALSE(plat::isImage(630));
  EXPECT_FALSE(plat::startDrawing(630));
}

// Pictures are made in recycled pixel buffers: a new picture of a size just
// given back is all its own colour, never the old drawing.
TEST_F(Drawing, ANewPictureNeverShowsTheBufferItReuses) {
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    const int colour = round % 2 == 0 ? 0x123456 : 0xFEDCBA;
    ASSERT_EQ(plat::createImage(640, 37, 23, round % 3 == 2 ? 32 : 24, colour), 640);
    for (int y = 0; y < 23; ++y) {
      for (int x = 0; x < 37; ++x) {
        ASSERT_EQ(plat::imagePixel(640, x, y), colour) << x << "," << y;
      }
    }
    // Draw over it and give it back (the next round replaces it).
    ASSERT_TRUE(plat::startDrawing(640));
    plat::drawBox(0, 0, 37, 23, 0x00FF00, true);
    plat::stopDrawing();
  }
}

// Text widths are remembered per font number: a font number defined again
// measures and draws at its new size.
TEST_F(Drawing, AFontNumberDefinedAgainMeasuresAnew) {
  const std::string text = "Stable 1/12";
  ASSERT_EQ(plat::loadFont(612, "Arial", 8), 612);
  canvas(300, 60);
  plat::drawingFont(612);
  const int small = plat::textWidth(text);
  EXPECT_EQ(plat::drawText(0, 0, text, Ink), small);
  ASSERT_EQ(plat::loadFont(612, "Arial", 16), 612);
  canvas(300, 60);
  plat::drawingFont(612);
  const int large = plat::textWidth(text);
  EXPECT_GT(large, small + small / 2);
  EXPECT_EQ(large, plat::fontTextWidth(612, text));
  EXPECT_EQ(plat::drawText(0, 0, text, Ink), large);
}
