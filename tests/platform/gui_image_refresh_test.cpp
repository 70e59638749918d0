// Showing a numbered image in a control again: a changed picture (drawn on,
// re-made, freed) always reaches the screen; the same picture is kept.
#include <gtest/gtest.h>

#include "platform/gui_testing.h"
#include "platform/platform.h"

namespace {

class GuiImageRefresh : public ::testing::Test {
protected:
  void SetUp() override {
    plat::initGui();
    ASSERT_EQ(plat::openWindow(1, 0, 0, 300, 200, "t", plat::WinNormal), 1);
    ASSERT_EQ(plat::createImage(70, 10, 10, 32, 0x0000FF), 70); // red
    ASSERT_EQ(plat::createImageControl(71, 0, 0, 50, 50, 70), 71);
    ASSERT_EQ(plat::createImageButton(72, 60, 0, 30, 30, 70), 72);
  }
  void TearDown() override {
    plat::closeWindow(1);
    plat::freeImage(70);
  }
  static void paint(int rgb) {
    ASSERT_TRUE(plat::startDrawing(70));
    plat::drawBox(0, 0, 10, 10, rgb, true);
    plat::stopDrawing();
  }
};

TEST_F(GuiImageRefresh, EveryChangeOfThePictureShowsWhenSetAgain) {
  for (int control : {71, 72}) {
    SCOPED_TRACE(control);
    plat::setControlImage(control, 70);
    EXPECT_EQ(plat::testing::shownPixel(control, 5, 5), 0x0000FF);

    paint(0xFF0000); // drawn on: a new picture under the same number
    plat::setControlImage(control, 70);
    EXPECT_EQ(plat::testing::shownPixel(control, 5, 5), 0xFF0000);
    plat::setControlImage(control, 70); // unchanged: still shown
    EXPECT_EQ(plat::testing::shownPixel(control, 5, 5), 0xFF0000);

    plat::freeImage(70);
    plat::setControlImage(control, 70);
    EXPECT_EQ(plat::testing::shownPixel(control, 5, 5), -1);
    plat::createImage(70, 10, 10, 32, 0x00FF00); // re-made after being freed
    plat::setControlImage(control, 70);
    EXPECT_EQ(plat::testing::shownPixel(control, 5, 5), 0x00FF00);

    plat::createImage(73, 10, 10, 32, 0x0000FF); // another image, then back
    plat::setControlImage(control, 73);
    EXPECT_EQ(plat::testing::shownPixel(control, 5, 5), 0x0000FF);
    plat::setControlImage(control, 70);
    EXPECT_EQ(plat::testing::shownPixel(control, 5, 5), 0x00FF00);
    plat::freeImage(73);
    plat::createImage(70, 10, 10, 32, 0x0000FF);
  }
}

TEST_F(GuiImageRefresh, AControlMadeAgainShowsItsPicture) {
  plat::setControlImage(71, 70);
  plat::freeControl(71);
  paint(0xFF0000);
  ASSERT_EQ(plat::createImageControl(71, 0, 0, 50, 50, 70), 71);
  plat::setControlImage(71, 70);
  EXPECT_EQ(plat::testing::shownPixel(71, 5, 5), 0xFF0000);
}

} // namespace
