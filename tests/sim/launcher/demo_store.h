// The demonstration's --store: the picoammeter's or the curve tracer's
// calibration window opened from the menu once calibrated readings have
// come, its STORE (UPLOAD) pressed, so that the calibration in use goes into
// the simulated instrument and is read back; once the tick shows, the window
// is closed (which closes the link) and, after a moment in which the
// terminal shows what the main window then shows, the link opened again, as
// a user does.  GUI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// One family's calibration window as the demonstration works it.
struct DemoStoreWindow {
  const char* model;
  int menuItem; // Utilities -> Calibrate -> Calibrate DAC/ADC
  int window;
  int button;        // STORE, UPLOAD
  int tick;          // shown once the block read back holds what was sent
  const char* store; // "STORE", "UPLOAD"
};
// The window of `model`; null when the demonstration cannot store for it.
const DemoStoreWindow* DemoStoreWindowOf(const std::string& model);

// Starts the automation for `model` (one that has a window); `say` prints
// one of the demonstration's own lines ("demo: ...").
void DemoStore_Start(const std::string& model, std::function<void(const std::string&)> say);
// Whether it runs, and whether it has come to its end: the link opened
// again after the window closed.
bool DemoStore_Running();
bool DemoStore_Reconnected();
// After a pass of the main loop: `readingsSteady` once calibrated readings
// have kept coming for two seconds.  Opens the window (by its menu item)
// the first time; opens the link again two seconds after the window closed.
void DemoStore_AfterPass(bool readingsSteady);
// Whenever the program takes its next event, in any loop: presses the
// button once the window shows, and closes the window once its tick shows.
void DemoStore_Watch(int64_t nowMs);
