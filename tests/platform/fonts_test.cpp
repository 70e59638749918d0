// Numbered fonts: face names with style words, sizes at 96 DPI, reloading,
// measuring without a drawing session.
#include <gtest/gtest.h>

#include <QFontInfo>

#include "platform/internal.h"
#include "platform/platform.h"

// Loads numbered fonts through the platform layer and checks the QFont behind the number, the
// measured text sizes and the refusals. SetUp starts the GUI layer before each test, ahead of the
// first font call. Each test uses numbers of its own, from 700 to 703, so no result here rests on
// a font another test loaded.
class Fonts : public testing::Test {
protected:
  void SetUp() override { plat::initGui(); }
};

TEST_F(Fonts, FaceNamesSetStyleAndArialIsMetricCompatible) {
  struct Case { const char* face; unsigned flags; bool bold, italic; } cases[] = {
      {"Arial", 0, false, false},
      {"Arial Bold", 0, true, false},
      {"Arial Italic", 0, false, true},
      {"Arial Bold Italic", 0, true, true},
      {"Arial", plat::FontBold | plat::FontItalic, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.face);
    ASSERT_EQ(plat::loadFont(700, c.face, 10, c.flags), 700);
    const QFont f = plat::internal::fontFor(700);
    EXPECT_EQ(f.bold(), c.bold);
    EXPECT_EQ(f.italic(), c.italic);
    EXPECT_EQ(f.pixelSize(), 13); // 10 pt at 96 DPI
    EXPECT_EQ(QFontInfo(f).family(), "Liberation Sans");
  }
}

TEST_F(Fonts, ReloadReplacesAndMeasuresWithoutSession) {
  ASSERT_EQ(plat::loadFont(701, "Arial", 10), 701);
  const int small = plat::fontTextWidth(701, "0123456789");
  const int smallHeight = plat::fontTextHeight(701);
  EXPECT_GT(small, 0);
  ASSERT_EQ(plat::loadFont(701, "Arial", 34), 701);
  // Going from 10 to 34 points is a factor of 3.4, so asking for more than 3 leaves room for
  // rounding while still failing if the old size stayed in use.
  EXPECT_GT(plat::fontTextWidth(701, "0123456789"), 3 * small);
  EXPECT_GT(plat::fontTextHeight(701), 3 * smallHeight);
  EXPECT_EQ(plat::fontTextWidth(701, ""), 0);
  // Liberation Sans has Arial's advance widths: 10 digits of 0.556 em.
  ASSERT_EQ(plat::loadFont(702, "Arial", 75), 702); // 100 px
  EXPECT_NEAR(plat::fontTextWidth(702, "0000000000"), 556, 10);
}

TEST_F(Fonts, BadRequestsFailAndUnknownNumbersUseTheDefault) {
  EXPECT_EQ(plat::loadFont(703, "", 10), 0);
  EXPECT_EQ(plat::loadFont(703, " Bold", 10), 0);
  EXPECT_EQ(plat::loadFont(703, "Arial", 0), 0);
  EXPECT_EQ(plat::loadFont(0, "Arial", 10), 0);
  EXPECT_FALSE(plat::isFont(703));
  EXPECT_GT(plat::fontTextWidth(703, "abc"), 0); // default font
  // Any leaves the choice of number to the platform, which picks from 100000 up, clear of the
  // small numbers used by hand.
  EXPECT_GE(plat::loadFont(plat::Any, "Arial", 10), 100000);
}
