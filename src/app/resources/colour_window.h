// The Display Colours window every family with colour settings shows: fourteen
// rows (eight scope colours under one heading, six ribbon colours under
// another), each with a label button that opens the colour chooser, a swatch
// and a " < set to default" button, then one or two preset buttons.  Every
// change saves all fourteen keys at once and repaints the swatches.
//
// The family describes its window in a ColourWindowTable: numbers, texts,
// keys, values and what to do after a change.  The window itself never
// numbers a control on its own, so each family keeps the numbers it has
// always had, and a text given plat::Any takes a free number (one that no
// other control of the program holds).
//
// GUI thread only.  The window is modal: DisplayColoursWindow runs its own
// event loop and returns when the window has closed.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/platform.h"

constexpr int kColourRows = 14;
constexpr int kColourScopeRows = 8; // rows 1-8 under the scope heading, 9-14 under the ribbon heading
constexpr int kMaxColourPresets = 2;

struct ColourRow {
  const char* label = "";   // label button text, "Scope Background > "
  const char* key = "";     // settings key
  int64_t* colour = nullptr; // the key's settings global
  int64_t rowDefault = 0;   // what " < set to default" sets
  int labelButton = 0;      // control numbers
  int defaultButton = 0;
  int swatch = 0;           // image control showing the swatch
  int swatchImage = 0;      // the swatch image
};

struct ColourPreset {
  int button = 0;            // control number
  const char* name = "";     // button text
  int64_t colours[kColourRows] = {}; // row order
};

struct ColourWindowTable {
  int window = 5;
  // Scope heading, ribbon heading and the note under the rows: numbers
  // (plat::Any: a free number) and texts.
  int texts[3] = {plat::Any, plat::Any, plat::Any};
  const char* textLines[3] = {"", "", ""};
  ColourRow rows[kColourRows] = {};
  int presetCount = 0;       // 1 or 2, top to bottom
  ColourPreset presets[kMaxColourPresets] = {};
  const char* errorText = ""; // numbered message when the window cannot open
  void (*afterChange)() = nullptr; // after each saved change (scope redraw flags)
};

// The numbered controls the window creates: the texts (those given
// plat::Any left out), each row's label button, swatch and default button,
// the presets.
std::vector<int> ColourWindowControls(const ColourWindowTable& t);

// Recreates the swatch images (w x h, 24-bit, filled with each row's colour)
// and shows them in those swatch controls that exist.
void RefreshColourSwatches(const ColourWindowTable& t, int w, int h);

// Opens the window, runs its loop until it is closed or loses activation to
// another window, then closes it.
void DisplayColoursWindow(const ColourWindowTable& t);

// The window's parts, for the loop above and for tests that drive the window
// event by event.  OpenColourWindow returns false (after the table's error
// message) when the window cannot be opened.  HandleColourWindowEvent acts on
// one event and returns true when the window is to close.
bool OpenColourWindow(const ColourWindowTable& t);
bool HandleColourWindowEvent(const ColourWindowTable& t, const plat::Event& ev);
void CloseColourWindow(const ColourWindowTable& t);
// Writes all fourteen keys to settings.txt in row order.
void SaveColourSettings(const ColourWindowTable& t);
