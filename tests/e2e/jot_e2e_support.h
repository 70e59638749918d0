// What the picoammeter's end-to-end tests share: events for the calibration
// window, and the ending of a test that ran the real meter and its
// calibration window against the simulator.
#pragma once

#include "app/app.h"
#include "link/link.h"
#include "link/serial_loop.h"
#include "picoammeter/calibration/calibration.h"
#include "picoammeter/meter/jot.h"
#include "platform/gui_state.h"
#include "platform/platform.h"
#include "platform/thread.h"

namespace velk_test {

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

// The window's hooks removed, the link closed, the communication thread
// ended, the calibration window (1816) and the main window closed.
inline void JotEndForTest() {
  Link_SetSerialGatherMsForTest(-1);
  JOT_CalPassHook = {};
  JOT_CalWaitHook = {};
  if (LinkRunning.load() == 1) {
    JOT_StopConnection();
  }
  CommThreadQuit = 1;
  JOT_WakeCommThread();
  plat::joinThread(CommThreadHandle.load(), 3000);
  CommThreadHandle = 0;
  plat::closeWindow(1816);
  plat::closeWindow(1);
}

} // namespace velk_test
