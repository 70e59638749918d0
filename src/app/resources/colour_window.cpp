// The Display Colours window: fourteen colour rows, each with a label button
// that opens the colour chooser, a swatch and a " < set to default" button,
// and the presets.  Every change is saved at once, all fourteen keys in row
// order, and the swatches are redrawn from the values the rows now hold.
#include "app/resources/colour_window.h"

#include "app/app.h"
#include "app/child_window.h"
#include "app/messages/messages.h"
#include "app/resources/text.h"
#include "app/settings/settings.h"

namespace {

constexpr int kSwatchWidth = 100;
constexpr int kSwatchHeight = 20;

// Row r (1..14) sits 25 pixels below the previous one; the ribbon rows
// 9..14 leave one row free for their heading.
int rowY(int row) { return row <= kColourScopeRows ? 25 * row + 10 : 25 * (row + 1) + 10; }

int rgbOf(const ColourRow& row) { return row.colour != nullptr ? static_cast<int>(*row.colour & 0xFFFFFF) : 0; }

} // namespace

std::vector<int> ColourWindowControls(const ColourWindowTable& t) {
  std::vector<int> numbers;
  for (int text : t.texts) {
    if (text != plat::Any) {
      numbers.push_back(text);
    }
  }
  for (const ColourRow& row : t.rows) {
    numbers.insert(numbers.end(), {row.labelButton, row.swatch, row.defaultButton});
  }
  for (int p = 0; p < t.presetCount && p < kMaxColourPresets; ++p) {
    numbers.push_back(t.presets[p].button);
  }
  return numbers;
}

void RefreshColourSwatches(const ColourWindowTable& t, int w, int h) {
  for (const ColourRow& row : t.rows) {
    plat::createImage(row.swatchImage, w, h, 24, rgbOf(row));
    if (plat::isControl(row.swatch)) {
      plat::setControlImage(row.swatch, row.swatchImage);
    }
  }
}

void SaveColourSettings(const ColourWindowTable& t) {
  for (const ColourRow& row : t.rows) {
    if (row.colour != nullptr) {
      Settings_Write("settings.txt", row.key, FormatInteger(*row.colour));
    }
  }
}

bool OpenColourWindow(const ColourWindowTable& t) {
  int opened = plat::openWindow(t.window, 0, 0, 445, 500, "Display Colours",
                                plat::WinTitleBar | plat::WinScreenCentered | plat::WinNoCloseBox);
  if (opened == 0) {
    ShowMessage(t.errorText);
    return false;
  }
  plat::useWindow(t.window);
  plat::activateWindow(t.window);
  // The images first, so that each swatch control shows its picture at once.
  RefreshColourSwatches(t, kSwatchWidth, kSwatchHeight);

  plat::createText(t.texts[0], 10, 13, 500, 20, t.textLines[0]);
  plat::createText(t.texts[1], 10, 238, 500, 20, t.textLines[1]);
  for (int r = 1; r <= kColourRows; ++r) {
    const ColourRow& row = t.rows[r - 1];
    const int y = rowY(r);
    plat::createButton(row.labelButton, 10, y, 200, 20, row.label, plat::TextRight);
    plat::createImageControl(row.swatch, 220, y, kSwatchWidth, kSwatchHeight, row.swatchImage);
    plat::createButton(row.defaultButton, 330, y, 100, 20, " < set to default", plat::TextLeft);
  }
  plat::createText(t.texts[2], 10, 413, 500, 20, t.textLines[2]);
  for (int p = 0; p < t.presetCount && p < kMaxColourPresets; ++p) {
    plat::createButton(t.presets[p].button, 10, 435 + 25 * p, 200, 20, t.presets[p].name);
  }
  return true;
}

bool HandleColourWindowEvent(const ColourWindowTable& t, const plat::Event& ev) {
  if (ChildWindowEnds(t.window, ev)) {
    return true;
  }
  if (ev.kind != plat::EventControl || ev.window != t.window) {
    return false;
  }
  bool changed = false;
  for (const ColourRow& row : t.rows) {
    if (row.colour == nullptr) {
      continue;
    }
    if (ev.control == row.labelButton) {
      int chosen = plat::colorDialog(rgbOf(row));
      if (chosen >= 0) {
        *row.colour = chosen;
        changed = true;
      }
    }
    if (ev.control == row.defaultButton) {
      *row.colour = row.rowDefault;
      changed = true;
    }
  }
  for (int p = 0; p < t.presetCount && p < kMaxColourPresets; ++p) {
    if (ev.control != t.presets[p].button) {
      continue;
    }
    for (int r = 0; r < kColourRows; ++r) {
      if (t.rows[r].colour != nullptr) {
        *t.rows[r].colour = t.presets[p].colours[r];
      }
    }
    changed = true;
  }
  if (changed) {
    SaveColourSettings(t);
    RefreshColourSwatches(t, kSwatchWidth, kSwatchHeight);
    if (t.afterChange != nullptr) {
      t.afterChange();
    }
  }
  return false;
}

void CloseColourWindow(const ColourWindowTable& t) {
  plat::closeWindow(t.window);
  plat::useWindow(1);
}

void DisplayColoursWindow(const ColourWindowTable& t) {
  if (!OpenColourWindow(t)) {
    return;
  }
  for (;;) {
    // Nothing here is timed: the loop sleeps until the next event.
    plat::Event ev = plat::waitEvent(250);
    EventCode = ev.kind;
    if (HandleColourWindowEvent(t, ev)) {
      break;
    }
  }
  CloseColourWindow(t);
}
