// Image controls: mouse gestures on the picture become control events with
// their position in the control; the picture is shown from the image's own
// pixels, as it was when it was set, and painted over the window correctly
// whether it is opaque or not.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include <functional>
#include <vector>

#include "platform/gui_image_view.h"
#include "platform/gui_state.h"
#include "platform/gui_testing.h"
#include "platform/image_registry.h"
#include "platform/platform.h"

namespace {

// The fixture opens window 1356, puts a container at 10, 10 and a 640 by 640 picture control at
// 10, 10 inside it, so control pixel 0, 0 is window pixel 20, 20. The tests then drive mouse
// gestures or redraw the image, and compare the queued events, the address of the shown pixels, or
// colours read from the control and from the rendered window. Colours keep red in the low byte, so
// 0x0000FF is red. The setup empties the event queue last, so that a test counts only what it
// caused itself.
constexpr int kPanel = 1527;
constexpr int kPicture = 2362;

class GuiImageControls : public ::testing::Test {
protected:
  void SetUp() override {
    plat::initGui();
    plat::testing::closeAllWindows();
    ASSERT_EQ(plat::openWindow(1356, 0, 0, 800, 700, "Edit", plat::WinNormal), 1356);
    // The grey differs from the red, green and white used below, so a pixel of this colour proves
    // that the window itself shows through.
    plat::setWindowColor(1356, 0x404040);
    ASSERT_EQ(plat::createImage(kPicture, 640, 640, 24, 0x0000FF), kPicture);
    plat::openContainer(900, 10, 10, 700, 680);
    ASSERT_EQ(plat::createImageControl(kPanel, 10, 10, 640, 640, kPicture, plat::ImageClicks), kPanel);
    plat::closeContainer();
    plat::testing::clearEvents();
  }
  void TearDown() override {
    plat::testing::closeAllWindows();
    plat::freeImage(kPicture);
  }

  // n must be the number of an existing image control: the record is dereferenced and its widget
  // cast without a check.
  static plat::gui::ImageView* view(int n) {
    return static_cast<plat::gui::ImageView*>(plat::gui::controlRec(n)->widget.data());
  }
};

TEST_F(GuiImageControls, GesturesBecomeEventsWithTheirPositionInTheControl) {
  // x and y count from the control's corner. The loop derives the window position from them: the
  // right click at 5, 639 is expected at 25, 659.
  struct Expect {
    int subtype, x, y;
  };
  // A double click also reports its first click, so it yields two events in that order. A press
  // that moves one pixel, from 100 to 101, is no drag: it counts as one click at the point of
  // release.
  struct Case {
    const char* what;
    std::function<bool()> act;
    std::vector<Expect> events;
  } cases[] = {
      {"left click", [] { return plat::testing::clickControlAt(kPanel, 320, 100); }, {{plat::ChangeClick, 320, 100}}},
      {"right click", [] { return plat::testing::clickControlAt(kPanel, 5, 639, true); },
       {{plat::ChangeRightClick, 5, 639}}},
      {"double click", [] { return plat::testing::doubleClickControlAt(kPanel, 40, 50); },
       {{plat::ChangeClick, 40, 50}, {plat::ChangeDoubleClick, 40, 50}}},
      {"drag", [] { return plat::testing::dragControl(kPanel, 100, 120, 300, 250); },
       {{plat::ChangeDragStart, 100, 120}, {plat::ChangeDragEnd, 300, 250}}},
      {"tiny move", [] { return plat::testing::dragControl(kPanel, 100, 120, 101, 120); },
       {{plat::ChangeClick, 101, 120}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.act());
    const auto events = plat::testing::takeEvents(plat::EventControl);
    // Has to stop the test on a mismatch, because the loop below indexes both lists with the same
    // i.
    ASSERT_EQ(events.size(), c.events.size());
    for (std::size_t i = 0; i < events.size(); ++i) {
      EXPECT_EQ(events[i].control, kPanel);
      EXPECT_EQ(events[i].window, 1356);
      EXPECT_TRUE(events[i].byMouse);
      EXPECT_EQ(events[i].subtype, c.events[i].subtype);
      EXPECT_EQ(events[i].localX, c.events[i].x);
      EXPECT_EQ(events[i].localY, c.events[i].y);
      // Window coordinates: the control sits at 20, 20 (container + offset).
      EXPECT_EQ(events[i].x, c.events[i].x + 20);
      EXPECT_EQ(events[i].y, c.events[i].y + 20);
    }
  }
}

TEST_F(GuiImageControls, WithoutImageClicksOnlyTheWindowHearsTheRelease) {
  // The setup has closed its container, so 700, 10 is a position in the window. No ImageClicks
  // flag is passed here.
  ASSERT_EQ(plat::createImageControl(246, 700, 10, 40, 40, kPicture), 246);
  plat::testing::clearEvents();
  ASSERT_TRUE(plat::testing::clickControlAt(246, 5, 5));
  ASSERT_TRUE(plat::testing::doubleClickControlAt(246, 5, 5));
  int releases = 0;
  for (const plat::Event& e : plat::testing::takeEvents()) {
    EXPECT_NE(e.kind, plat::EventControl);
    releases += e.kind == plat::EventLeftUp ? 1 : 0;
  }
  // One release comes from the single click and two from the double click.
  EXPECT_EQ(releases, 3);
}

TEST_F(GuiImageControls, AControlSharesThePicturesPixelsAndKeepsThemWhileTheImageIsRedrawn) {
  plat::internal::SharedPicture published;
  published.sharePublished(kPicture);
  // constBits gives the address without detaching the image, so equal addresses mean one shared
  // buffer.
  const uchar* shownBits = view(kPanel)->shown().constBits();
  EXPECT_EQ(shownBits, published.image().constBits()); // shown without a copy
  // Given up before drawing, so that it is not the test's own share that keeps the red pixels
  // alive.
  published.release();

  ASSERT_TRUE(plat::startDrawing(kPicture));
  plat::drawBox(0, 0, 640, 640, 0x00FF00);
  plat::stopDrawing();
  // Drawn on, but not set again: the control still shows its picture, from
  // the same pixels.
  EXPECT_EQ(view(kPanel)->shown().constBits(), shownBits);
  EXPECT_EQ(plat::testing::shownPixel(kPanel, 5, 5), 0x0000FF);
  // Window pixel 25, 25 is control pixel 5, 5, so both checks look at the same spot, first in the
  // control's picture and then in the painted window.
  EXPECT_EQ(plat::testing::renderedPixel(1356, 25, 25), 0x0000FF);

  plat::setControlImage(kPanel, kPicture);
  EXPECT_EQ(plat::testing::shownPixel(kPanel, 5, 5), 0x00FF00);
  EXPECT_EQ(plat::testing::renderedPixel(1356, 25, 25), 0x00FF00);
  EXPECT_EQ(plat::testing::shownImage(kPanel), kPicture);
  EXPECT_EQ(plat::testing::shownImage(424242), 0);
}

TEST_F(GuiImageControls, TransparentPixelsShowTheWindowAndOpaqueOnesThePicture) {
  // A 32-bit picture: opaque red, with one see-through column whose colour
  // bits hold white.
  QImage img(40, 40, QImage::Format_ARGB32);
  img.fill(qRgba(255, 0, 0, 255));
  // Alpha 0 over white: if the painting ignored alpha, column 30 would come out white instead of
  // grey.
  for (int y = 0; y < 40; ++y) img.setPixel(30, y, qRgba(255, 255, 255, 0));
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(img.save(&buffer, "PNG"));
  ASSERT_EQ(plat::loadImageFromMemory(2400, png.constData(), static_cast<std::size_t>(png.size())), 2400);
  ASSERT_EQ(plat::createImage(2401, 40, 40, 32, 0x0000FF), 2401); // 32-bit, all opaque

  ASSERT_EQ(plat::createImageControl(2410, 700, 10, 40, 40, 2400), 2410);
  ASSERT_EQ(plat::createImageControl(2411, 700, 60, 40, 40, 2401), 2411);
  ASSERT_EQ(plat::createImageControl(2412, 700, 110, 60, 60, 2401), 2412); // larger than its picture
  EXPECT_EQ(plat::testing::renderedPixel(1356, 710, 20), 0x0000FF);
  // The control starts at 700, so window column 730 is the picture's see-through column 30.
  EXPECT_EQ(plat::testing::renderedPixel(1356, 730, 20), 0x404040); // see-through
  EXPECT_EQ(plat::testing::renderedPixel(1356, 710, 70), 0x0000FF);
  // This is pixel 50, 50 of a 60 by 60 control, outside its 40 by 40 picture.
  EXPECT_EQ(plat::testing::renderedPixel(1356, 750, 160), 0x404040); // beyond the picture
  plat::disableControl(2411, true);
  // Any result but -1 passes; the colour of a disabled picture is left open.
  EXPECT_NE(plat::testing::renderedPixel(1356, 710, 70), -1);
  plat::freeImage(2400);
  plat::freeImage(2401);
}

} // namespace
