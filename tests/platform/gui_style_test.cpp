// The look of controls: the default control font, and where buttons and
// check boxes draw their text (narrow margins, the alignment asked for, a
// slightly too long text condensed rather than cut).  Read from the pixels
// the controls paint.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>

#include "platform/gui_state.h"
#include "platform/gui_testing.h"
#include "platform/platform.h"

namespace {

class GuiStyle : public ::testing::Test {
protected:
  void SetUp() override {
    plat::initGui();
    plat::testing::closeAllWindows();
    ASSERT_EQ(plat::openWindow(1, 0, 0, 600, 400, "Main", plat::WinNormal), 1);
  }
  void TearDown() override { plat::testing::closeAllWindows(); }

  static QWidget* widget(int n) { return plat::gui::controlRec(n)->widget; }

  // First and last column holding text ink (dark pixels) in the middle rows
  // of control n; -1, -1 when none.
  static std::pair<int, int> inkColumns(int n) {
    plat::testing::settle();
    const QImage img = widget(n)->grab().toImage();
    int first = -1, last = -1;
    for (int x = 0; x < img.width(); ++x) {
      for (int y = 3; y < img.height() - 3; ++y) {
        if (qGray(img.pixel(x, y)) < 100) {
          first = first < 0 ? x : first;
          last = x;
          break;
        }
      }
    }
    return {first, last};
  }
};

TEST_F(GuiStyle, ControlsWithoutANumberedFontUseTheSmallDefault) {
  plat::createText(10, 0, 0, 100, 20, "Text");
  plat::createButton(11, 0, 30, 100, 20, "Button");
  plat::createText(12, 0, 60, 100, 20, "Numbered");
  ASSERT_EQ(plat::loadFont(2390, "Arial", 11), 2390);
  plat::setFont(12, 2390);
  for (int n : {10, 11}) {
    const QFontInfo info(widget(n)->font());
    EXPECT_EQ(info.family().toStdString(), "Liberation Sans") << n;
    EXPECT_EQ(info.pixelSize(), 11) << n; // 8 pt at 96 DPI
  }
  EXPECT_EQ(QFontInfo(widget(12)->font()).pixelSize(), 15); // its own 11 pt
}

TEST_F(GuiStyle, TextsSitCloseToTheEdgeTheyAreAlignedTo) {
  plat::createButton(20, 0, 0, 100, 20, "Left", plat::TextLeft);
  plat::createButton(21, 0, 30, 100, 20, "Right", plat::TextRight);
  plat::createButton(22, 0, 60, 100, 20, "Mid");
  plat::createCheckBox(23, 0, 90, 100, 20, "Box");
  const auto left = inkColumns(20);
  EXPECT_GE(left.first, 2);
  EXPECT_LE(left.first, 5);
  const auto right = inkColumns(21);
  EXPECT_GE(right.second, 100 - 6);
  EXPECT_LE(right.second, 100 - 3);
  const auto mid = inkColumns(22);
  EXPECT_NEAR(mid.first, 100 - 1 - mid.second, 2);
  // A check box's text starts just past its square (13 or 14 pixels).
  EXPECT_LE(inkColumns(23).first, 19);
}

TEST_F(GuiStyle, ASlightlyTooLongButtonTextIsCondensedNotCut) {
  const std::string text = "Rolling/Manual";
  plat::createButton(30, 0, 0, 69, 23, text);
  ASSERT_GT(QFontMetrics(widget(30)->font()).horizontalAdvance(QString::fromStdString(text)), 69 - 4)
      << "wider than the button's room at the control font";
  plat::testing::TextRoom room;
  ASSERT_TRUE(plat::testing::textRoom(30, room));
  EXPECT_TRUE(room.fits);
  const auto ink = inkColumns(30);
  EXPECT_GE(ink.first, 2) << "no ink over the bevel";
  EXPECT_LE(ink.second, 69 - 3);
  EXPECT_GE(ink.second - ink.first, 55) << "the whole text is drawn";
  // Far too long: condensed only so far, and then reported as not fitting.
  plat::createButton(31, 0, 30, 40, 23, text);
  ASSERT_TRUE(plat::testing::textRoom(31, room));
  EXPECT_FALSE(room.fits);
}

// A label a hair too narrow for its one line holds it condensed (set at
// creation, by a new text or by a resize); a text far too long still wraps in
// the label's own font, and a text that fits keeps that font.
TEST_F(GuiStyle, ALabelAHairTooNarrowHoldsItsLineCondensed) {
  const QString line = QStringLiteral("10. Press button --->");
  const int natural = QFontMetrics(QApplication::font()).horizontalAdvance(line);
  const int w = natural - 1;
  plat::createText(40, 0, 0, w, 20, line.toStdString());
  plat::testing::TextRoom room;
  ASSERT_TRUE(plat::testing::textRoom(40, room));
  EXPECT_TRUE(room.fits) << "condensed onto its one line";
  EXPECT_EQ(room.lines, 1);
  EXPECT_LT(widget(40)->font().stretch(), 100);
  EXPECT_GE(widget(40)->font().stretch(), 95);

  // Given a text that fits, it goes back to its own font.
  plat::setText(40, "Short");
  EXPECT_TRUE(widget(40)->font().stretch() == 0 || widget(40)->font().stretch() == 100);
  // A resize re-fits the same text.
  plat::setText(40, line.toStdString());
  plat::resizeControl(40, 0, 0, natural + 10, 20);
  EXPECT_TRUE(widget(40)->font().stretch() == 0 || widget(40)->font().stretch() == 100);

  // Far too long for one line: wraps in its own font, as before.
  plat::createText(41, 0, 30, natural / 2, 40, line.toStdString());
  ASSERT_TRUE(plat::testing::textRoom(41, room));
  EXPECT_GE(room.lines, 2);
  EXPECT_TRUE(widget(41)->font().stretch() == 0 || widget(41)->font().stretch() == 100);
}

TEST_F(GuiStyle, AWrappingButtonCaptionTakesOneLinePerWordThatFits) {
  const std::string text = "SELECT ZOOM WINDOW";
  plat::createButton(40, 0, 0, 60, 70, text, plat::ButtonWrap);
  plat::createButton(41, 100, 0, 60, 70, text);
  plat::testing::TextRoom room;
  ASSERT_TRUE(plat::testing::textRoom(40, room));
  EXPECT_TRUE(room.fits);
  EXPECT_EQ(room.lines, 3);
  ASSERT_TRUE(plat::testing::textRoom(41, room));
  EXPECT_FALSE(room.fits) << "without wrapping the caption is one line, too wide";
  EXPECT_EQ(plat::getText(40), text) << "the caption keeps its text";
  // Three bands of ink, one under the other, all inside the bevel.
  plat::testing::settle();
  const QImage img = widget(40)->grab().toImage();
  int bands = 0;
  bool inBand = false;
  for (int y = 2; y < img.height() - 2; ++y) {
    bool ink = false;
    for (int x = 2; x < img.width() - 2; ++x) ink = ink || qGray(img.pixel(x, y)) < 100;
    bands += ink && !inBand ? 1 : 0;
    inBand = ink;
  }
  EXPECT_EQ(bands, 3);
}

} // namespace
