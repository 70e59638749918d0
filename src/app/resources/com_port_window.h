// The COM port selection window shared by the COM-port families (curve
// tracer, picoammeter, voltage reference).  Method 1 scans COM1..COM99 by
// trial opens and lists the ports that opened, each with the device behind
// it; Method 2 picks any number from a fixed list.  "Update + Save" stores
// the number in the family's setting; the next connection uses it.  Beside
// each current-setting field the window shows the device that number
// resolves to.  An open instrument link is never touched: trial opens use a
// port object of their own, and the port the link holds is reported as in
// use instead of being opened again.
//
// GUI thread only.  The window is modal: ComPortWindow runs its own event
// loop and returns when the window has closed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/platform.h"

struct ComPortWindowTable {
  int window = 0;                  // 1566 curve tracer, 1817 picoammeter, 1722 voltage reference
  const char* title = "COM port select";
  int x = 200, y = 10;             // screen position
  int width = 635, height = 320;   // client size
  int firstControl = 0;            // number of the Method 1 current-setting field (see below)
  const char* key = "";            // settings key of the COM port number
  int64_t* comPort = nullptr;      // its settings global
  int trialBaud = 115200;          // baud of the scan's trial opens
  // COM number the family's link holds open right now, 0 when none.
  std::function<int()> livePort;
  // Trial open of "COM<n>" at a baud rate: true when it opened (and was
  // closed again).  Empty: a serial port object of the window's own, 8N1,
  // 1 KiB buffers.
  std::function<bool(int n, int baud)> tryOpen;
};

// Control numbers, counted from firstControl (c): c current setting (Method 1),
// c+1 current setting (Method 2), c+2 scan status, c+3 port being tried,
// c+4 "Update + Save" (Method 1), c+5 "Update + Save" (Method 2), c+7 "Scan",
// c+8 list of found ports, c+9 list "COM 1".."COM 99".
enum ComPortControl : int {
  ComFieldCurrent1 = 0, ComFieldCurrent2 = 1, ComFieldStatus = 2, ComFieldPort = 3,
  ComButtonUpdate1 = 4, ComButtonUpdate2 = 5, ComButtonScan = 7, ComListFound = 8, ComListAll = 9,
};

// One opening of the window.  Scan state: 0 idle, 1..7 the steps of a scan
// over port n; dueMs is the monotonic time at which the next step may run
// (the scan's waits).  deviceFields: the read-only fields beside the two
// current-setting fields (free numbers).
struct ComPortScan {
  int state = 0;
  int port = 1;
  int64_t dueMs = 0;
  int deviceFields[2] = {0, 0};
};

// "COM 12" -> 12 after removing every "COM " (any case) and reading the
// leading number of the rest ("COM 3 (/dev/ttyUSB0)" -> 3); 0 unless 1..99.
int ComPortNumberFromText(const std::string& text);
// "COM 3 (/dev/ttyUSB0)": a port the scan found and the device behind it.
std::string ComPortFoundText(int n);

// The window's parts, for the loop below and for tests that drive it event by
// event.  OpenComPortWindow returns false (after the numbered error message)
// when the window cannot be opened.  HandleComPortEvent acts on one event and
// returns true when the window is to close.  StepComPortScan runs the next
// scan step when it is due and returns the milliseconds until the following
// one (-1 when idle).
bool OpenComPortWindow(const ComPortWindowTable& t, ComPortScan& scan);
bool HandleComPortEvent(const ComPortWindowTable& t, ComPortScan& scan, const plat::Event& ev);
int64_t StepComPortScan(const ComPortWindowTable& t, ComPortScan& scan);
void CloseComPortWindow(const ComPortWindowTable& t);

void ComPortWindow(const ComPortWindowTable& t);
