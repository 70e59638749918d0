// The COM port selection window: a scan of COM1..COM99 by trial opens
// (Method 1) or a pick from the fixed list (Method 2), then "Update + Save".
//
// The scan's waits (500 ms before the first port, 50 ms before and after each
// trial) are deadlines on the monotonic clock rather than sleeps, so the
// window answers events between steps and a test can run the scan on a clock
// of its own.
#include "app/resources/com_port_window.h"

#include <cctype>
#include <chrono>
#include <thread>

#include "app/app.h"
#include "app/child_window.h"
#include "app/messages/messages.h"
#include "app/resources/text.h"
#include "app/settings/settings.h"
#include "platform/clock.h"
#include "platform/serial.h"

namespace {

// The scan, the fixed list and the parsing of a picked entry share these two bounds, so a change
// here moves all three together.
constexpr int kFirstPort = 1;
constexpr int kLastPort = 99;
constexpr const char* kNothingSelected = "nothing selected - scan first";

// The window's numbered controls are offsets from the table's firstControl, so two tables with
// separate ranges do not collide.
int ctl(const ComPortWindowTable& t, int which) { return t.firstControl + which; }

// Where the device fields stand: right of the current-setting fields.
constexpr int kDeviceX = 415;
constexpr int kDeviceWidth = 195;

// The form for display, with a space: "COM 7". Opening a port uses "COM7" instead, while
// ComPortNumberFromText expects the space.
std::string comText(int64_t n) { return "COM " + FormatInteger(n); }

bool defaultTryOpen(int n, int baud) {
  // A port object of the window's own (never the link's), closed at once.
  int port = plat::openSerialPort(plat::Any, "COM" + FormatInteger(n), baud, 1024, 1024);
  // 0 means the open failed, so there is no port object to close.
  if (port == 0) {
    return false;
  }
  plat::closeSerialPort(port);
  return true;
}

// True when "COM<n>" is the port the family's link holds open now, also when
// two numbers lead to the same device.
bool portInUse(const ComPortWindowTable& t, int n) {
  // A table without a livePort callback counts as holding no port, as does any result of 0 or
  // below.
  int live = t.livePort ? t.livePort() : 0;
  if (live <= 0) {
    return false;
  }
  if (live == n) {
    return true;
  }
  std::string liveDevice = plat::comPortDevice(live);
  // An empty name must not count as a match, or two numbers that both lead to no device would seem
  // to be the same port.
  return !liveDevice.empty() && liveDevice == plat::comPortDevice(n);
}

// Fills the fields of both methods from the stored setting, so the two halves of the window agree.
// It needs scan.deviceFields to be set already.
void showCurrentSetting(const ComPortWindowTable& t, const ComPortScan& scan) {
  int64_t value = t.comPort != nullptr ? *t.comPort : 0;
  plat::setText(ctl(t, ComFieldCurrent1), comText(value));
  plat::setText(ctl(t, ComFieldCurrent2), comText(value));
  // The range test comes before the narrowing to int, so a stored value outside 1 to 99 is never
  // looked up. A setting of 0 shows "COM 0" and "no device".
  std::string device = value >= kFirstPort && value <= kLastPort ? plat::comPortDevice(static_cast<int>(value)) : "";
  for (int field : scan.deviceFields) {
    plat::setText(field, device.empty() ? "no device" : device);
    plat::setToolTip(field, device);
  }
}

int header(int y, const std::string& text) {
  int n = plat::createText(plat::Any, 10, y, 600, 20, text, plat::TextCenter);
  plat::setColor(n, plat::ColorBack, ColourYellow);
  return n;
}

void updateAndSave(const ComPortWindowTable& t, ComPortScan& scan, int list) {
  scan.state = 0; // ends a scan in progress where it stands
  std::string chosen = plat::itemText(list, plat::getState(list));
  int n = ComPortNumberFromText(chosen);
  // An entry without a port number, such as the "nothing selected" line, leaves the setting and
  // the file as they were, though the scan has been stopped by then.
  if (n == 0 || t.comPort == nullptr) {
    return;
  }
  *t.comPort = n;
  // Reads the value back through t.comPort, so it has to follow the assignment.
  showCurrentSetting(t, scan);
  Settings_Write("settings.txt", t.key, FormatInteger(n));
}

} // namespace

// The number stays in front of the device name because updateAndSave later parses this same text
// from the list.
std::string ComPortFoundText(int n) {
  std::string device = plat::comPortDevice(n);
  return device.empty() ? comText(n) : comText(n) + " (" + device + ")";
}

// Drops every "COM " in any letter case, then reads the leading digits of what is left: "COM 12
// (ttyS11)" becomes "12 (ttyS11)" and gives 12. Text that then starts with anything but a digit
// gives 0, and so does "COM7", whose prefix lacks the space.
int ComPortNumberFromText(const std::string& text) {
  std::string rest;
  for (size_t i = 0; i < text.size();) {
    if (i + 4 <= text.size() && std::toupper(static_cast<unsigned char>(text[i])) == 'C' &&
        std::toupper(static_cast<unsigned char>(text[i + 1])) == 'O' &&
        std::toupper(static_cast<unsigned char>(text[i + 2])) == 'M' && text[i + 3] == ' ') {
      i += 4;
    } else {
      rest += text[i++];
    }
  }
  int value = 0;
  size_t i = 0;
  // Stops once the value passes 99, so a long run of digits cannot overflow: "1234" ends at 123,
  // which the range test turns into 0.
  while (i < rest.size() && std::isdigit(static_cast<unsigned char>(rest[i])) && value <= kLastPort) {
    value = value * 10 + (rest[i] - '0');
    ++i;
  }
  return value >= kFirstPort && value <= kLastPort ? value : 0;
}

bool OpenComPortWindow(const ComPortWindowTable& t, ComPortScan& scan) {
  if (plat::openWindow(t.window, t.x, t.y, t.width, t.height, t.title, plat::WinNormal) == 0) {
    ShowMessage("Error #xxxx Manage Com Port window won't start");
    return false;
  }
  plat::useWindow(t.window);
  plat::activateWindow(t.window);

  // Rows on a pitch of 25 from a running y: texts at y + 13, controls at
  // y + 10; one and a half rows after each yellow heading.
  header(13, "Scan for available COM ports, select from drop-down menu and update (Method 1)");
  plat::createText(plat::Any, 10, 51, 300, 20, "COM port is currently set to --->");
  plat::createEdit(ctl(t, ComFieldCurrent1), 310, 48, 100, 20, "", plat::EditReadOnly);
  const int device1 = plat::createEdit(plat::Any, kDeviceX, 48, kDeviceWidth, 20, "", plat::EditReadOnly);
  plat::createText(plat::Any, 10, 76, 300, 20, "1. Press button to scan for available COM ports --->");
  plat::createButton(ctl(t, ComButtonScan), 310, 73, 300, 20, "Scan");
  plat::createEdit(ctl(t, ComFieldStatus), 310, 98, 200, 20, "", plat::EditReadOnly);
  plat::createEdit(ctl(t, ComFieldPort), 510, 98, 100, 20, "", plat::EditReadOnly);
  plat::createText(plat::Any, 10, 126, 300, 20, "2. Available COM ports found (drop-down) --->");
  plat::createCombo(ctl(t, ComListFound), 310, 123, 300, 20);
  // A placeholder that parses to 0, so pressing "Update + Save" before a scan changes nothing.
  plat::addItem(ctl(t, ComListFound), -1, kNothingSelected);
  plat::setState(ctl(t, ComListFound), 0);
  plat::createText(plat::Any, 10, 151, 500, 20, "3. Select COM port from list above, then press --->");
  plat::createButton(ctl(t, ComButtonUpdate1), 310, 148, 300, 20, "Update + Save");

  header(201, "...or manually select COM port and update (Method 2)");
  plat::createText(plat::Any, 10, 239, 300, 20, "COM port is currently set to --->");
  plat::createEdit(ctl(t, ComFieldCurrent2), 310, 236, 100, 20, "", plat::EditReadOnly);
  const int device2 = plat::createEdit(plat::Any, kDeviceX, 236, kDeviceWidth, 20, "", plat::EditReadOnly);
  plat::createText(plat::Any, 10, 264, 300, 20, "1. COM ports (drop-down) --->");
  plat::createCombo(ctl(t, ComListAll), 310, 261, 300, 20);
  for (int n = kFirstPort; n <= kLastPort; ++n) {
    plat::addItem(ctl(t, ComListAll), -1, comText(n));
  }
  plat::setState(ctl(t, ComListAll), -1);
  plat::createText(plat::Any, 10, 289, 500, 20, "2. Select COM port from list above, then press --->");
  plat::createButton(ctl(t, ComButtonUpdate2), 310, 286, 300, 20, "Update + Save");

  // The reset comes before the field numbers are stored, as it would wipe them, and
  // showCurrentSetting comes last because it writes to those fields.
  scan = ComPortScan{};
  scan.deviceFields[0] = device1;
  scan.deviceFields[1] = device2;
  showCurrentSetting(t, scan);
  return true;
}

bool HandleComPortEvent(const ComPortWindowTable& t, ComPortScan& scan, const plat::Event& ev) {
  if (ChildWindowEnds(t.window, ev)) {
    return true;
  }
  if (ev.kind != plat::EventControl || ev.window != t.window) {
    return false;
  }
  if (ev.control == ctl(t, ComButtonScan)) {
    // Also restarts a running scan from the first port. With the due time set to now, the next
    // StepComPortScan call acts at once.
    scan.state = 1;
    scan.dueMs = plat::msNow();
  } else if (ev.control == ctl(t, ComButtonUpdate1)) {
    updateAndSave(t, scan, ctl(t, ComListFound));
  } else if (ev.control == ctl(t, ComButtonUpdate2)) {
    updateAndSave(t, scan, ctl(t, ComListAll));
  }
  return false;
}

// Runs at most one state per call and returns the milliseconds until the next is due, or -1 when
// no scan runs. State 1 prepares, 2 sets the opening wait, 3 to 6 repeat for each port (announce,
// wait, try, wait and advance), and 7 finishes.
int64_t StepComPortScan(const ComPortWindowTable& t, ComPortScan& scan) {
  if (scan.state == 0) {
    return -1;
  }
  int64_t now = plat::msNow();
  // An event can wake the loop early. The scan then stays in its state and the rest is returned:
  // due at 1000 and now 980 gives 20.
  if (now < scan.dueMs) {
    return scan.dueMs - now;
  }
  const int status = ctl(t, ComFieldStatus);
  const int trying = ctl(t, ComFieldPort);
  int64_t wait = 0;
  switch (scan.state) {
  case 1:
    scan.port = kFirstPort;
    plat::setText(status, "Setting up COM port scanning...");
    plat::setText(trying, "");
    plat::clearItems(ctl(t, ComListFound));
    scan.state = 2;
    break;
  case 2:
    // A wait has a state of its own: it only moves the deadline, and state 3 runs once that has
    // passed.
    wait = 500;
    scan.state = 3;
    break;
  case 3:
    plat::setText(status, "Attempting to open...");
    plat::setText(trying, comText(scan.port));
    scan.state = 4;
    break;
  case 4:
    wait = 50;
    scan.state = 5;
    break;
  case 5: {
    bool inUse = portInUse(t, scan.port);
    // A port the link holds is listed without a trial open, so the scan does not touch the running
    // connection. The table's tryOpen, when set, replaces the real open.
    bool opened = inUse || (t.tryOpen ? t.tryOpen(scan.port, t.trialBaud) : defaultTryOpen(scan.port, t.trialBaud));
    if (opened) {
      plat::setText(status, inUse ? "...In use by the instrument link:" : "...Successfully opened:");
      plat::setText(trying, comText(scan.port));
      plat::addItem(ctl(t, ComListFound), -1, ComPortFoundText(scan.port));
      plat::setState(ctl(t, ComListFound), 0);
    } else {
      plat::setText(status, "...Failed to open:");
      plat::setText(trying, comText(scan.port));
    }
    scan.state = 6;
    break;
  }
  case 6:
    wait = 50;
    ++scan.port;
    // After port 99 the counter is 100, which leads to the closing state instead of another trial.
    scan.state = scan.port <= kLastPort ? 3 : 7;
    break;
  case 7:
  // An unknown state also ends the scan rather than leaving it stuck.
  default:
    plat::setText(status, "...scanning now complete");
    plat::setText(trying, "");
    scan.state = 0;
    return -1;
  }
  // Counted from the clock reading at the start of this step. A slow trial open does not shorten
  // the pause after it, because state 6 takes a new reading.
  scan.dueMs = now + wait;
  return wait;
}

void CloseComPortWindow(const ComPortWindowTable& t) {
  plat::closeWindow(t.window);
  plat::useWindow(1);
}

void ComPortWindow(const ComPortWindowTable& t) {
  ComPortScan scan;
  if (!OpenComPortWindow(t, scan)) {
    return;
  }
  int64_t wait = -1;
  for (;;) {
    // Sleeps until an event or the next scan step is due.
    plat::Event ev = plat::waitEvent(wait < 0 ? 250 : static_cast<int>(wait));
    EventCode = ev.kind;
    // Events are handled before the scan moves on, so closing the window or pressing "Update +
    // Save" takes effect before another port is tried.
    if (HandleComPortEvent(t, scan, ev)) {
      break;
    }
    wait = StepComPortScan(t, scan);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  CloseComPortWindow(t);
}
