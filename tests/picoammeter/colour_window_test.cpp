// The picoammeter's Display Colours window against the window the shared
// component built before it took its numbers and texts from a table.
#include <gtest/gtest.h>

#include "picoammeter/meter/window.h"
#include "platform/gui_testing.h"
#include "support/colour_window_replay.h"

namespace {

TEST(JotColourWindow, SameControlsTextsAndColoursAsBefore) {
  plat::initGui();
  plat::testing::closeAllWindows();
  EXPECT_EQ(velk_test::ReplayColourWindow(JOT_ColourWindowTable),
            velk_test::StoredColourWindow("colour_window_jot.txt"));
  plat::testing::closeAllWindows();
}

} // namespace
