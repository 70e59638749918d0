// The Display Colours window shared by the families that keep fourteen
// colour settings (curve tracer, picoammeter).  A family describes its keys,
// its control numbers and its window number; the rows, their label texts,
// row defaults and the two presets are the same for every family.
//
// GUI thread only.  The window is modal: DisplayColoursWindow runs its own
// event loop and returns when the window has closed.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

constexpr int kColourRows = 14;

struct ColourWindowFamily {
  int window = 5;          // window number
  int firstControl = 0;    // first of the 47 numbered controls (see below)
  int firstSwatchImage = 2284; // swatch images firstSwatchImage .. +13
  const char* keys[kColourRows] = {};  // settings keys, row order
  int64_t* colours[kColourRows] = {};  // their settings globals, row order
};

// Control numbers, counted from firstControl (c):
//   texts c, c+1, c+2; presets c+3 "Set colours: default", c+4 "Set colours:
//   white version"; row r (1..14): label c+4+r, default c+18+r, swatch c+32+r.
int ColourWindowLabelButton(const ColourWindowFamily& f, int row);
int ColourWindowDefaultButton(const ColourWindowFamily& f, int row);
int ColourWindowSwatch(const ColourWindowFamily& f, int row);
int ColourWindowPresetButton(const ColourWindowFamily& f, int preset); // 0 default, 1 white version

// Row tables (row 1 at index 0).
extern const char* const kColourRowLabels[kColourRows];
extern const int64_t kColourRowDefaults[kColourRows];
extern const int64_t kColourPresetDefault[kColourRows];
extern const int64_t kColourPresetWhite[kColourRows];

// Recreates the swatch images (w x h, 24-bit, filled with each row's colour)
// and shows them in those swatch controls that exist.
void RefreshColourSwatches(const ColourWindowFamily& f, int w, int h);

// Opens the window, runs its loop until it is closed or loses activation to
// another window, then closes it.
void DisplayColoursWindow(const ColourWindowFamily& f);

// The window's parts, for the loop above and for tests that drive the window
// event by event.  OpenColourWindow returns false (after the numbered error
// message) when the window cannot be opened.  HandleColourWindowEvent acts on
// one event and returns true when the window is to close.
bool OpenColourWindow(const ColourWindowFamily& f);
bool HandleColourWindowEvent(const ColourWindowFamily& f, const plat::Event& ev);
void CloseColourWindow(const ColourWindowFamily& f);
// Writes all fourteen keys to settings.txt in row order.
void SaveColourSettings(const ColourWindowFamily& f);
