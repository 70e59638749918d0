// The Display Colours window: fourteen colour rows, each with a label button
// that opens the colour chooser, a swatch and a " < set to default" button,
// and two presets.  Every change is saved at once, all fourteen keys in row
// order, and the swatches are redrawn from the values the rows now hold.
#include "app/resources/colour_window.h"

#include "app/app.h"
#include "app/messages/messages.h"
#include "app/resources/text.h"
#include "app/settings/settings.h"

const char* const kColourRowLabels[kColourRows] = {
    "Scope Background > ",    "Scope Outline > ",       "Scope Graticule > ",
    "Scope Crosshair > ",     "Scope Text > ",          "Scope Primary Trace > ",
    "Scope Secondary Trace > ", "Scope Tertiary Trace > ", "Background > ",
    "Panel > ",               "Panel Window > ",        "Panel Text > ",
    "Header > ",              "Header Text > ",
};

const int64_t kColourRowDefaults[kColourRows] = {
    0, 34816, 34816, 34816, 16777215, 255, 16711680, 65535,
    3028526, 7371891, 8327734, 16777215, 0, 42495,
};

const int64_t kColourPresetDefault[kColourRows] = {
    0, 34816, 34816, 34816, 16777215, 255, 55295, 16711680,
    3028526, 7371891, 2228224, 16777215, 0, 42495,
};

const int64_t kColourPresetWhite[kColourRows] = {
    0, 34816, 34816, 34816, 16777215, 255, 16711680, 65535,
    0, 6684672, 2228224, 16777215, 0, 42495,
};

namespace {

constexpr int kSwatchWidth = 100;
constexpr int kSwatchHeight = 20;

// Row r (1..14) sits 25 pixels below the previous one; the ribbon rows
// 9..14 leave one row free for their heading.
int rowY(int row) { return row <= 8 ? 25 * row + 10 : 25 * (row + 1) + 10; }

} // namespace

int ColourWindowLabelButton(const ColourWindowFamily& f, int row) { return f.firstControl + 4 + row; }
int ColourWindowDefaultButton(const ColourWindowFamily& f, int row) { return f.firstControl + 18 + row; }
int ColourWindowSwatch(const ColourWindowFamily& f, int row) { return f.firstControl + 32 + row; }
int ColourWindowPresetButton(const ColourWindowFamily& f, int preset) {
  return f.firstControl + 3 + (preset == 0 ? 0 : 1);
}

void RefreshColourSwatches(const ColourWindowFamily& f, int w, int h) {
  for (int row = 1; row <= kColourRows; ++row) {
    int image = f.firstSwatchImage + row - 1;
    int colour = f.colours[row - 1] != nullptr ? static_cast<int>(*f.colours[row - 1] & 0xFFFFFF) : 0;
    plat::createImage(image, w, h, 24, colour);
    int swatch = ColourWindowSwatch(f, row);
    if (plat::isControl(swatch)) {
      plat::setControlImage(swatch, image);
    }
  }
}

void SaveColourSettings(const ColourWindowFamily& f) {
  for (int row = 0; row < kColourRows; ++row) {
    if (f.keys[row] != nullptr && f.colours[row] != nullptr) {
      Settings_Write("settings.txt", f.keys[row], FormatInteger(*f.colours[row]));
    }
  }
}

bool OpenColourWindow(const ColourWindowFamily& f) {
  int opened = plat::openWindow(f.window, 0, 0, 445, 500, "Display Colours",
                                plat::WinTitleBar | plat::WinScreenCentered | plat::WinNoCloseBox);
  if (opened == 0) {
    ShowMessage("Error #00xx 'Display Colours' window won't start");
    return false;
  }
  plat::useWindow(f.window);
  plat::activateWindow(f.window);
  // The images first, so that each swatch control shows its picture at once.
  RefreshColourSwatches(f, kSwatchWidth, kSwatchHeight);

  const int c = f.firstControl;
  plat::createText(c, 10, 13, 500, 20, "Change colours used on the scope display(s):");
  plat::createText(c + 1, 10, 238, 500, 20,
                   "Change colours used on control ribbon (these settings update on VELK restart):");
  for (int row = 1; row <= kColourRows; ++row) {
    int y = rowY(row);
    plat::createButton(ColourWindowLabelButton(f, row), 10, y, 200, 20, kColourRowLabels[row - 1],
                       plat::TextRight);
    plat::createImageControl(ColourWindowSwatch(f, row), 220, y, kSwatchWidth, kSwatchHeight,
                             f.firstSwatchImage + row - 1);
    plat::createButton(ColourWindowDefaultButton(f, row), 330, y, 100, 20, " < set to default");
  }
  plat::createText(c + 2, 10, 413, 500, 20, "Note: Changes are automatically saved when altered.");
  plat::createButton(c + 3, 10, 435, 200, 20, "Set colours: default");
  plat::createButton(c + 4, 10, 460, 200, 20, "Set colours: white version");
  return true;
}

bool HandleColourWindowEvent(const ColourWindowFamily& f, const plat::Event& ev) {
  // A close request ends the dialog whichever window it came from.
  if (ev.kind == plat::EventClose) {
    return true;
  }
  // Losing activation to another window closes the dialog; the main
  // window's own deactivation as this window opens does not.
  if (ev.kind == plat::EventDeactivated && ev.window == f.window) {
    return plat::activeWindow() != f.window;
  }
  if (ev.kind != plat::EventControl || ev.window != f.window) {
    return false;
  }
  bool changed = false;
  for (int row = 1; row <= kColourRows; ++row) {
    int64_t* colour = f.colours[row - 1];
    if (colour == nullptr) {
      continue;
    }
    if (ev.control == ColourWindowLabelButton(f, row)) {
      int chosen = plat::colorDialog(static_cast<int>(*colour & 0xFFFFFF));
      if (chosen >= 0) {
        *colour = chosen;
        changed = true;
      }
    }
    if (ev.control == ColourWindowDefaultButton(f, row)) {
      *colour = kColourRowDefaults[row - 1];
      changed = true;
    }
  }
  const int64_t* preset = nullptr;
  if (ev.control == ColourWindowPresetButton(f, 0)) {
    preset = kColourPresetDefault;
  } else if (ev.control == ColourWindowPresetButton(f, 1)) {
    preset = kColourPresetWhite;
  }
  if (preset != nullptr) {
    for (int row = 0; row < kColourRows; ++row) {
      if (f.colours[row] != nullptr) {
        *f.colours[row] = preset[row];
      }
    }
    changed = true;
  }
  if (changed) {
    SaveColourSettings(f);
    RefreshColourSwatches(f, kSwatchWidth, kSwatchHeight);
  }
  return false;
}

void CloseColourWindow(const ColourWindowFamily& f) {
  plat::closeWindow(f.window);
  plat::useWindow(1);
}

void DisplayColoursWindow(const ColourWindowFamily& f) {
  if (!OpenColourWindow(f)) {
    return;
  }
  for (;;) {
    // Nothing here is timed: the loop sleeps until the next event.
    plat::Event ev = plat::waitEvent(250);
    EventCode = ev.kind;
    if (HandleColourWindowEvent(f, ev)) {
      break;
    }
  }
  CloseColourWindow(f);
}
