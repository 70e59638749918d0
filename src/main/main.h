// The program's process: start-up, the main loop and its family dispatch, the
// stand-in families, and the seams the tests use.  GUI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct FamilyEntry {
  const char* prefix;       // "ORM", "WEL", "DRX", "HUV", "JOT"
  void (*initWindow)();     // window set-up, once after window 1 is open
  void (*handleEvent)();    // per-pass handler
};
// The family of a validated model (the picoammeter for anything else).
const FamilyEntry& FamilyFor(const std::string& model);

// How long the main loop may wait for the next event: until the earliest
// pass requested with RequestPassAt, at most kIdleWaitMs.  There is no tick,
// with or without a link: events, plat::wake() and the requested passes
// wake the loop (see app/app.h).
constexpr int kIdleWaitMs = 1000;
int MainLoopWaitMs(int64_t nowMs);
// One pass: wait, fill the event record, call the family's handler.
void MainLoopPass(const FamilyEntry& family);

// Main, then the end of the process with its exit code: communication
// threads that still run end with it, and nothing runs after.
[[noreturn]] void RunProcessAndExit(int argc, char** argv);

// "dd/mm/yyyy" of the local date.
std::string FormatTodayText();
// Start-up's daily check: sets TodayText; when CheckWebsiteForUpdate is 1 and
// TodayText differs from DateOfLastUpdateCheck, stores today's date, then
// runs the update check.
void DailyUpdateCheck();

// ---------------------------------------------------------------- test seams
// Called after every pass of the main loop (after the family's handler).
void SetPassHookForTest(std::function<void()> hook);
// Replaces the update check that start-up runs (empty: the real one).
void SetCheckForUpdateSeam(std::function<void()> check);
// Replaces the opening of window 1 (returns the window number, 0 = failed).
void SetOpenMainWindowSeam(std::function<int(const std::string& title)> open);
