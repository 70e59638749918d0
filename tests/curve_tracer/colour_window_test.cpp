// The curve tracer's Display Colours window against the window the shared
// component built before it took its numbers and texts from a table.
#include <gtest/gtest.h>

#include "curve_tracer/tracer/drx.h"
#include "platform/gui_testing.h"
#include "support/colour_window_replay.h"

namespace {

TEST(DrxColourWindow, SameControlsTextsAndColoursAsBefore) {
  plat::initGui();
  plat::testing::closeAllWindows();
  EXPECT_EQ(velk_test::ReplayColourWindow(DRX_ColourWindowTable),
            velk_test::StoredColourWindow("colour_window_drx.txt"));
  plat::testing::closeAllWindows();
}

} // namespace
