// Waiting for the communication thread rather than for a time: each of its
// passes with the link up steps CommTick first, so two steps seen mean a
// whole pass begun after the call has ended (the first step may belong to a
// pass already under way).
#pragma once

#include "link/link.h"
#include "sim/sim_actions.h"

namespace velk_test {

// Returns once a whole pass of the communication thread begun after the call
// has ended: its poll and its watchdog have seen the clock as it is now.
// False when the thread made no pass within the simulators' bound.
[[nodiscard]] inline bool WaitCommPass() {
  for (int steps = 0; steps < 2; ++steps) {
    const int seen = CommTick.load();
    if (!velk_sim::WaitUntil([seen] { return CommTick.load() != seen; })) {
      return false;
    }
  }
  return true;
}

} // namespace velk_test
