// The demonstration's --store (see demo_store.h).
#include "demo_store.h"

#include "app/app.h"
#include "curve_tracer/calibration/drx_cal.h"
#include "demo_report.h"
#include "link/link.h"
#include "platform/clock.h"
#include "platform/gui_testing.h"
#include "platform/platform.h"

namespace {

// The report line dereferences the JOT310 row without a null check and reads its window and tick
// from it, so that row must stay even if the automation no longer needs it.
constexpr DemoStoreWindow kWindows[] = {
    {"JOT310", 1861, 1816, 325, 380, "STORE"},
    {"DRX725", 1579, kDrxWizardWindow, kDrxUploadButton, kDrxUploadTick, "UPLOAD"},
};

// A user looks at the main window for a moment before connecting again: the
// terminal shows what it shows then.
constexpr int64_t kLookMs = 2000;

// The steps are taken in this order. DemoStore_AfterPass moves Waiting to Opening, Closing to
// Closed and Closed to Reconnected. DemoStore_Watch moves Opening to Pressed and Pressed to
// Closing, because the calibration window then holds the loop and no main-loop pass comes.
enum class Step { Off, Waiting, Opening, Pressed, Closing, Closed, Reconnected };

// Used on the GUI thread without a lock. The window pointer is non-null in every step but Off,
// which is why the later functions use it unchecked.
struct {
  Step step = Step::Off;
  const DemoStoreWindow* window = nullptr;
  std::string model;
  int64_t pressedMs = 0, closedMs = 0;
  std::function<void(const std::string&)> say;
} g;

} // namespace

const DemoStoreWindow* DemoStoreWindowOf(const std::string& model) {
  for (const DemoStoreWindow& w : kWindows) {
    if (model == w.model) {
      return &w;
    }
  }
  return nullptr;
}

void DemoStore_Start(const std::string& model, std::function<void(const std::string&)> say) {
  g.window = DemoStoreWindowOf(model);
  g.model = model;
  g.say = std::move(say);
  g.step = g.window != nullptr ? Step::Waiting : Step::Off;
}

// Stays true after Reconnected, as no step leads back to Off; DemoStore_Reconnected tells the end.
bool DemoStore_Running() { return g.step != Step::Off; }

bool DemoStore_Reconnected() { return g.step == Step::Reconnected; }

void DemoStore_AfterPass(bool readingsSteady) {
  const int64_t now = plat::msNow();
  if (g.step == Step::Waiting && readingsSteady) {
    // As a user picks the menu item: the family's handler opens the window
    // in a later pass, and its loop holds the program until it closes.
    if (plat::testing::triggerMenuItem(g.window->menuItem)) {
      // Advances only when the menu item was triggered; otherwise the next pass with steady
      // readings tries again.
      g.step = Step::Opening;
      g.say(std::string("demo: opening Utilities -> Calibrate -> Calibrate DAC/ADC to press ") + g.window->store);
    }
  } else if (g.step == Step::Closing && !plat::isWindow(g.window->window)) {
    g.step = Step::Closed;
    g.closedMs = now;
    g.say("demo: the window closed, and the link with it; connecting again in " + std::to_string(kLookMs / 1000) +
          " s");
  }
  // Not an else of the chain above: the pass that finds the window closed must also reach the
  // request below. With the close seen at 5000 ms it asks for a pass at 7000 ms, and that pass
  // connects.
  if (g.step == Step::Closed && now - g.closedMs >= kLookMs) {
    g.step = Step::Reconnected;
    DemoConnect(g.model);
  } else if (g.step == Step::Closed) {
    RequestPassAt(g.closedMs + kLookMs);
  }
}

void DemoStore_Watch(int64_t nowMs) {
  if (g.step == Step::Opening && plat::isWindow(g.window->window)) {
    if (plat::testing::clickControl(g.window->button)) {
      g.step = Step::Pressed;
      g.pressedMs = nowMs;
      g.say(std::string("demo: ") + g.window->store + " pressed");
    }
  } else if (g.step == Step::Pressed && plat::isWindow(g.window->window) && !plat::isHidden(g.window->tick)) {
    g.step = Step::Closing;
    // Adding 500 before the division rounds to the nearest second: 41600 ms is shown as 42 s.
    g.say(std::string("demo: ") + g.window->store + "'s tick " + std::to_string((nowMs - g.pressedMs + 500) / 1000) +
          " s after the click; closing the window");
    plat::testing::requestClose(g.window->window);
  }
}
