// The signature analysers (ORM310, ORM311B, ORM420, ORM460): the station
// folder's one header.  So far it holds the signature analyser's Display
// Colours window.  GUI thread only.
#pragma once

#include "app/resources/colour_window.h"

// Window 5 with the signature analyser's fourteen colour keys and its
// control numbers (colour buttons 1428-1441, default buttons 1442-1455,
// swatch controls 1456-1469, preset 1470, images 2284-2297).  The three
// texts take free numbers, so that they can never take one of the main
// window's ribbon controls (1424, just below the colour buttons, is one).
// A change asks for the scopes to be redrawn.
extern const ColourWindowTable ORM_ColourWindowTable;

// Runs the window until it closes.
void ORM_DisplayColoursWindow();
// Recreates the swatch images at width x height from the fourteen colours
// and shows them in those swatch controls that exist.
void ORM_RefreshColourSwatches(int width, int height);
