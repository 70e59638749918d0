// The readout boxes: at every update close the communication thread works
// out which texts of the 18 boxes change and hands them to the GUI thread,
// which writes them; the eight overlay texts of the scope; the hit test of
// a click in the main window.
#include "power_analyser/acquisition/acquisition.h"

#include <array>
#include <mutex>

#include "app/resources/numbers.h"
#include "platform/platform.h"

std::atomic<int64_t> WEL_DisplaySlots[kWelColumns] = {};
std::atomic<int> WEL_ReadoutsDirty{0};
std::string WEL_ScopeOverlayText[kWelOverlaySlots + 1];

namespace {

constexpr int kTextsInBoxes = kWelBoxSlots * kWelBoxTexts;
// The order in which a box's texts are written.
constexpr int kWriteOrder[kWelBoxTexts] = {kWelBoxValue, kWelBoxUnit, kWelBoxName, kWelBoxMarker,
                                           kWelBoxDescription};
// The column of WEL_MeasurementText each text of a box shows.
constexpr int ColumnOf(int role) {
  switch (role) {
  case kWelBoxName: return kWelTextName;
  case kWelBoxDescription: return kWelTextDescription;
  case kWelBoxValue: return kWelTextValue;
  case kWelBoxUnit: return kWelTextUnit;
  default: return kWelTextPrefix;
  }
}
// The texts the controls are created with.
const char* CreationText(int role) {
  switch (role) {
  case kWelBoxName:
  case kWelBoxDescription: return "--";
  case kWelBoxValue: return "-.---";
  default: return "";
  }
}

// Comm thread only: the texts last handed over, per slot and role.
std::array<std::string, kTextsInBoxes> g_handedOver;
bool g_handedOverSet = false;

// The writes on their way to the GUI thread: the newest text (and marker
// colour) per control, in box order.  A later refresh replaces an earlier
// text of the same control that was not written yet, which shows the same
// as writing both in turn.
struct PendingText {
  bool due = false;
  std::string text;
  int colour = -1;
};
std::mutex g_pendingMutex;
std::array<PendingText, kTextsInBoxes> g_pending; // guarded by g_pendingMutex
std::atomic<bool> g_applyPosted{false};

void ResetHandedOver() {
  for (int slot = 1; slot <= kWelBoxSlots; ++slot) {
    for (int role = 0; role < kWelBoxTexts; ++role) {
      g_handedOver[(slot - 1) * kWelBoxTexts + role] = CreationText(role);
    }
  }
  g_handedOverSet = true;
}

// The row a slot shows: its measurement, or row 0 (every text empty) when
// the setting holds no measurement index.
int RowOf(int slot) {
  const int64_t m = WEL_DisplaySlots[slot].load(std::memory_order_relaxed);
  return m >= 1 && m <= kWelMeasurementCount ? static_cast<int>(m) : 0;
}

// The place of a box text in the tables above; -1 for any other control.
int PendingIndexOf(int control) {
  for (int slot = 1; slot <= kWelBoxSlots; ++slot) {
    const int offset = control - WEL_BoxBase(slot);
    if (offset >= 0 && offset < kWelBoxTexts) {
      return (slot - 1) * kWelBoxTexts + offset;
    }
  }
  return -1;
}

// "$E6D8AD" -> 0xE6D8AD; an empty text gives 0.
int ColourOf(const std::string& text) { return static_cast<int>(ParseInteger(text) & 0xFFFFFF); }

} // namespace

int WEL_BoxBase(int slot) {
  for (int p = 0; p < kWelPanelCount; ++p) {
    const int place = slot - kWelPanelFirstSlot[p];
    if (place >= 0 && place < kWelPanelSlots[p]) {
      return kWelPanels[p] + 2 + kWelBoxTexts * place;
    }
  }
  return 0;
}

int WEL_PanelOfSlot(int slot) {
  for (int p = 0; p < kWelPanelCount; ++p) {
    const int place = slot - kWelPanelFirstSlot[p];
    if (place >= 0 && place < kWelPanelSlots[p]) {
      return kWelPanels[p];
    }
  }
  return 0;
}

std::vector<WEL_ControlWrite> WEL_ComposeReadouts(bool dirty) {
  if (!g_handedOverSet) {
    ResetHandedOver();
  }
  std::vector<WEL_ControlWrite> writes;
  for (int slot = 1; slot <= kWelBoxSlots; ++slot) {
    const int base = WEL_BoxBase(slot);
    const std::string* row = WEL_MeasurementText[RowOf(slot)];
    for (int role : kWriteOrder) {
      const std::string& text = row[ColumnOf(role)];
      std::string& shown = g_handedOver[(slot - 1) * kWelBoxTexts + role];
      if (role != kWelBoxValue && !dirty && text == shown) {
        continue;
      }
      shown = text;
      WEL_ControlWrite w{base + role, text, -1};
      if (role == kWelBoxMarker) {
        w.Colour = ColourOf(row[kWelTextColour]);
      }
      writes.push_back(std::move(w));
    }
  }
  return writes;
}

void WEL_ApplyReadouts() {
  g_applyPosted.store(false);
  std::array<PendingText, kTextsInBoxes> due;
  {
    std::lock_guard<std::mutex> lock(g_pendingMutex);
    due.swap(g_pending);
  }
  for (int slot = 1; slot <= kWelBoxSlots; ++slot) {
    const int base = WEL_BoxBase(slot);
    for (int role : kWriteOrder) {
      const PendingText& p = due[(slot - 1) * kWelBoxTexts + role];
      const int control = base + role;
      if (!p.due || !plat::isControl(control)) {
        continue; // a missing control skips only its own text
      }
      plat::setText(control, p.text);
      if (p.colour >= 0) {
        plat::setColor(control, plat::ColorFront, p.colour);
      }
    }
  }
}

int WEL_RefreshReadouts() {
  if (void (*spy)() = WEL_RefreshSpy.load(std::memory_order_relaxed)) {
    spy();
  }
  const bool dirty = WEL_ReadoutsDirty.exchange(0) != 0;
  std::vector<WEL_ControlWrite> writes = WEL_ComposeReadouts(dirty);
  {
    std::lock_guard<std::mutex> lock(g_pendingMutex);
    for (WEL_ControlWrite& w : writes) {
      const int index = PendingIndexOf(w.Control);
      if (index < 0) {
        continue;
      }
      PendingText& p = g_pending[index];
      p.due = true;
      p.text = std::move(w.Text);
      p.colour = w.Colour;
    }
  }
  if (!writes.empty() && plat::guiStarted() && !g_applyPosted.exchange(true)) {
    plat::runOnGuiThread(WEL_ApplyReadouts, false);
  }
  for (int k = 1; k <= kWelOverlaySlots; ++k) {
    const std::string* row = WEL_MeasurementText[RowOf(kWelBoxSlots + k)];
    WEL_ScopeOverlayText[k] = row[kWelTextName] + " " + row[kWelTextValue] + " " + row[kWelTextUnit];
  }
  return 0;
}

int WEL_HitTest(int64_t x, int64_t y) {
  auto inside = [x, y](int control) {
    if (!plat::isControl(control) || plat::isHidden(control)) {
      return false;
    }
    const int64_t left = plat::controlWindowX(control);
    const int64_t top = plat::controlWindowY(control);
    const int64_t right = left + plat::controlWidth(control);
    const int64_t bottom = top + plat::controlHeight(control);
    return left <= x && x <= right && top <= y && y <= bottom;
  };
  for (int slot = 1; slot <= kWelBoxSlots; ++slot) {
    // A box on a hidden panel keeps its old place, often under another
    // panel or the scope: a click there must not reset what it shows.
    const int panel = WEL_PanelOfSlot(slot);
    if (plat::isControl(panel) && plat::isHidden(panel)) {
      continue;
    }
    if (inside(WEL_BoxBase(slot) + kWelBoxMarker)) {
      return slot;
    }
  }
  for (int control : {941, 942, 249, 250}) {
    if (inside(control)) {
      return control;
    }
  }
  return 0;
}

void WEL_ResetReadoutsForTest() {
  ResetHandedOver();
  {
    std::lock_guard<std::mutex> lock(g_pendingMutex);
    g_pending = {};
  }
  g_applyPosted = false;
  WEL_ReadoutsDirty = 0;
  for (std::string& t : WEL_ScopeOverlayText) {
    t.clear();
  }
  for (auto& s : WEL_DisplaySlots) {
    s = 0;
  }
}
