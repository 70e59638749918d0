// The power analyser (WEL310): the application folder's one header.  So far
// it holds the power analyser's Display Colours window.  GUI thread only.
#pragma once

#include "app/resources/colour_window.h"

// Window 5 with the power analyser's fourteen colour keys and its control
// numbers (colour buttons 1095-1108, swatch controls 1109-1122, default
// buttons 1123-1136, presets 1137 and 1138, images 2284-2297; the three
// texts take free numbers).  A change raises ScopeBackgroundDirty.
extern const ColourWindowTable WEL_ColourWindowTable;

// Runs the window until it closes; result 0.
int WEL_DisplayColoursWindow();
// Recreates the swatch images at width x height from the fourteen colours
// and shows them in those swatch controls that exist; result 0.
int WEL_RefreshColourSwatches(int width, int height);
