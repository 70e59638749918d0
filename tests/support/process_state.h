// The process state every test starts from, whatever ran before it in the
// same program.
//
// The test programs run many tests in one process, in any order
// (--gtest_shuffle).  Each test starts as a freshly started program would:
// no communication thread running and no link open, the link record and the
// register image at their start values, no window or queued event, the real
// clocks, no dialog hook, no file-write fault, the serial loop's gathering
// and the link's test hooks at their defaults, nothing remembered for a run
// (the calibration rule's answers) and the shared layout records as the
// program started with them, and every family whose fixture header the
// program includes at its start values (each registers its reset below).
#pragma once

namespace velk_test {

// Registers a family's reset to its values at program start, run before
// every test of the program (after the link is closed).  For a fixture
// header: inline const bool kResetBeforeEveryTest = ResetBeforeEveryTest(&Reset);
bool ResetBeforeEveryTest(void (*reset)());

// Before the test's fixture is made (test_main.cpp).
void StartFromCleanState();
// After the fixture is gone: a communication thread the test left running
// is ended (bounded: one that does not end ends the process, naming the
// test) and its link closed, so that it cannot touch the next test's port.
void EndLeavingNothingRunning();

} // namespace velk_test
