// The curve tracer (DRX725): the tracer folder's one header.  So far it holds
// the curve tracer's Display Colours window.  GUI thread only.
#pragma once

#include "app/resources/colour_window.h"

// Window 5 with the curve tracer's fourteen colour keys and its control
// numbers (texts 1654-1656, presets 1657 and 1658, label buttons 1659-1672,
// default buttons 1673-1686, swatch controls 1687-1700, images 2284-2297).
extern const ColourWindowTable DRX_ColourWindowTable;

// Runs the window until it closes.
void DRX_DisplayColoursWindow();
// Recreates the swatch images at width x height from the fourteen colours
// and shows them in those swatch controls that exist.
void DRX_RefreshColourSwatches(int width, int height);
