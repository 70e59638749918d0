// What the picoammeter's end-to-end tests share: the calibration a fresh
// program starts from, events for the calibration window, a guard that ends
// a test that hangs with a message, and the ending of a test that ran the
// real meter and its calibration window against the simulator.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "link/link.h"
#include "link/serial_loop.h"
#include "picoammeter/calibration/calibration.h"
#include "picoammeter/jot_fixture.h"
#include "picoammeter/meter/jot.h"
#include "platform/gui_state.h"
#include "platform/platform.h"
#include "platform/thread.h"
#include "sim/bounded_wait.h"

namespace velk_test {

// The calibration as a program that has just started has it: nothing an
// earlier test of the same program left in force, then JOT_cal.txt loaded
// as the loader's first states load it at the connect.
inline void JotStartCalibrationFromFile() {
  jot_test::ResetCalibration();
  std::vector<std::string> lines;
  if (JOT_ReadCalLines(100, lines)) {
    JOT_LoadCalLines(lines);
  }
}

// An event of the calibration window (1816), as a click or a close request
// raises it.
inline void JotPushWindowEvent(plat::EventKind kind, int control = 0) {
  plat::Event e;
  e.kind = kind;
  e.window = 1816;
  e.control = control;
  e.subtype = plat::ChangeClick;
  plat::gui::pushEvent(e);
}

// Ends the process with a message when a test runs longer than `limitMs`:
// whatever it waits on, a hung run then says where it was (the step last
// named) instead of being killed silently by the test runner's time-out.
class JotHangGuard {
public:
  explicit JotHangGuard(int limitMs) {
    thread_ = std::thread([this, limitMs] {
      std::unique_lock<std::mutex> lock(m_);
      if (!cv_.wait_for(lock, std::chrono::milliseconds(limitMs), [this] { return done_; })) {
        const testing::TestInfo* t = testing::UnitTest::GetInstance()->current_test_info();
        std::fprintf(stderr, "%s.%s still runs after %d s, at: %s\n", t != nullptr ? t->test_suite_name() : "?",
                     t != nullptr ? t->name() : "?", limitMs / 1000, step_.c_str());
        std::fflush(nullptr);
        std::abort();
      }
    });
  }
  ~JotHangGuard() {
    {
      std::lock_guard<std::mutex> lock(m_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  JotHangGuard(const JotHangGuard&) = delete;
  JotHangGuard& operator=(const JotHangGuard&) = delete;
  // What the test is about to wait for, for the message.
  void step(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_);
    step_ = text;
  }

private:
  std::mutex m_;
  std::condition_variable cv_;
  bool done_ = false;
  std::string step_ = "set-up";
  std::thread thread_;
};

// The window's hooks removed, the link closed, the communication thread
// ended (a thread that does not end within its bound fails the test: the
// next test would otherwise share the port with it), the calibration window
// (1816) and the main window closed.
inline void JotEndForTest() {
  Link_SetSerialGatherMsForTest(-1);
  JOT_CalPassHook = {};
  JOT_CalWaitHook = {};
  if (LinkRunning.load() == 1) {
    JOT_StopConnection();
  }
  CommThreadQuit = 1;
  JOT_WakeCommThread();
  EXPECT_TRUE(plat::joinThread(CommThreadHandle.load(), velk_sim::kWaitBoundMs)) << "the communication thread did not end";
  CommThreadHandle = 0;
  plat::closeWindow(1816);
  plat::closeWindow(1);
}

} // namespace velk_test
