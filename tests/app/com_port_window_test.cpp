// The shared COM port selection window: the scan's steps on a test clock,
// with injected and with real (pseudo-terminal) ports and the devices behind
// them, "Update + Save" of both methods, a scan that must leave an open link
// alone, and the voltage reference's window 1722 from its table.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/resources/com_port_window.h"
#include "platform/clock.h"
#include "platform/gui_testing.h"
#include "platform/platform.h"
#include "platform/serial.h"
#include "platform/test_wait.h"
#include "support/files.h"

namespace {

int64_t g_port = 0;
// The time the program sees while a fixture test runs; it moves only when a test adds to it.
int64_t g_nowMs = 0;

// A pseudo-terminal whose slave the program can open as "COM<n>".
struct Pty {
  int master = -1;
  int com = 0;
  std::string path;
  explicit Pty(int n) : com(n) {
    // Non-blocking, so that reading the master returns at once when no bytes are there; O_NOCTTY
    // keeps it from becoming the test's controlling terminal.
    master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    // The slave can be opened only after grantpt and unlockpt. If a step fails, path stays empty
    // and the variable is not set, so the port number resolves to nothing here.
    if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0) {
      path = ptsname(master);
      setenv(("VELK_COM" + std::to_string(n)).c_str(), path.c_str(), 1);
    }
  }
  // Removes the variable so that later tests do not find a port whose terminal is gone.
  ~Pty() {
    unsetenv(("VELK_COM" + std::to_string(com)).c_str());
    if (master >= 0) {
      close(master);
    }
  }
};

class ComPortWindowTest : public ::testing::Test {
protected:
  // trialBaud is left at the table's default, which the scan test sees as 115200.
  ComPortWindowTable family;
  std::vector<int> bauds;
  ComPortScan scan;
  std::vector<int> tried;
  std::vector<int> openable;

  void SetUp() override {
    plat::initGui();
    plat::testing::closeAllWindows();
    g_nowMs = 1000;
    // Set before the window opens, so that the scan's times are all taken from the test clock.
    plat::setMsClockForTest([] { return g_nowMs; });
    g_port = 4;
    std::ofstream("settings.txt", std::ios::binary) << "TST_ComPort=4\r\nOther=2\r\n";
    family.window = 4000;
    family.firstControl = 4100;
    family.key = "TST_ComPort";
    family.comPort = &g_port;
    // Records each trial in the order made and succeeds only for numbers in openable; no device is
    // touched.
    family.tryOpen = [this](int n, int baud) {
      tried.push_back(n);
      bauds.push_back(baud);
      return std::find(openable.begin(), openable.end(), n) != openable.end();
    };
    ASSERT_EQ(plat::openWindow(1, 0, 0, 600, 400, "main", plat::WinNormal), 1);
    ASSERT_TRUE(OpenComPortWindow(family, scan));
  }
  void TearDown() override {
    plat::testing::closeAllWindows();
    plat::setMsClockForTest({});
  }

  int ctl(int which) { return family.firstControl + which; }
  // Runs the scan to its end, moving the test clock over each wait.
  void runScan() {
    // The bound ends the loop if the scan never reaches state 0, and the check after it then fails
    // instead of the test hanging.
    for (int guard = 0; guard < 10000 && scan.state != 0; ++guard) {
      int64_t wait = StepComPortScan(family, scan);
      // Zero means step again at once and -1 means no scan is running, so only a positive wait
      // moves the clock.
      if (wait > 0) {
        g_nowMs += wait;
      }
    }
    ASSERT_EQ(scan.state, 0);
  }
  // Hands the event straight to the handler without a mouse click. No button of this window may
  // close it, hence the check for false.
  void press(int which) {
    plat::Event ev;
    ev.kind = plat::EventControl;
    ev.window = family.window;
    ev.control = ctl(which);
    EXPECT_FALSE(HandleComPortEvent(family, scan, ev));
  }
  std::vector<std::string> found() {
    std::vector<std::string> items;
    for (int i = 0; i < plat::countItems(ctl(ComListFound)); ++i) {
      items.push_back(plat::itemText(ctl(ComListFound), i));
    }
    return items;
  }
};

TEST(ComPortNumber, FromListTexts) {
  struct Case {
    const char* text;
    int n;
  };
  // Only 1 to 99 count, and a space must follow COM, so "COM 100" and "COM3" give 0. A repeated
  // COM is passed over, but a COM inside the device name in brackets must not win over the port
  // before it.
  for (const Case& c : {Case{"COM 12", 12}, Case{"com 7", 7}, Case{"COM COM 5", 5}, Case{"COM 99", 99},
                        Case{"COM 3 (/dev/serial/by-id/usb-FTDI_COM 5-if00)", 3},
                        Case{"COM 100", 0}, Case{"COM 0", 0}, Case{"nothing selected - scan first", 0},
                        Case{"", 0}, Case{"COM3", 0}}) {
    EXPECT_EQ(ComPortNumberFromText(c.text), c.n) << c.text;
  }
}

TEST_F(ComPortWindowTest, OpensWithTheCurrentSettingAndBothLists) {
  EXPECT_EQ(plat::windowTitle(4000), "COM port select");
  EXPECT_EQ(plat::getText(ctl(ComFieldCurrent1)), "COM 4");
  EXPECT_EQ(plat::getText(ctl(ComFieldCurrent2)), "COM 4");
  EXPECT_EQ(found(), std::vector<std::string>{"nothing selected - scan first"});
  EXPECT_EQ(plat::countItems(ctl(ComListAll)), 99);
  EXPECT_EQ(plat::itemText(ctl(ComListAll), 98), "COM 99");
  // No entry is picked at the start, so method 2 has no number to store until the user chooses
  // one.
  EXPECT_EQ(plat::getState(ctl(ComListAll)), -1);
  EXPECT_EQ(plat::controlY(ctl(ComButtonUpdate2)), 286);
  // Nothing selected yet: "Update + Save" changes nothing.
  press(ComButtonUpdate1);
  EXPECT_EQ(g_port, 4);
}

TEST_F(ComPortWindowTest, ScanListsTheOpenablePortsInOrder) {
  // Given out of order on purpose: the list must follow the scan from 1 to 99, not this order.
  openable = {7, 3};
  press(ComButtonScan);
  runScan();
  EXPECT_EQ(tried.size(), 99u);
  EXPECT_EQ(bauds.front(), 115200);
  EXPECT_EQ(tried.front(), 1);
  EXPECT_EQ(tried.back(), 99);
  EXPECT_EQ(found(), (std::vector<std::string>{"COM 3", "COM 7"}));
  EXPECT_EQ(plat::getState(ctl(ComListFound)), 0);
  EXPECT_EQ(plat::getText(ctl(ComFieldStatus)), "...scanning now complete");
  // The field naming the port on trial is emptied at the end, while the status text stays.
  EXPECT_EQ(plat::getText(ctl(ComFieldPort)), "");
  // The waits: 500 ms before the first port, then 50 + 50 ms per port.
  EXPECT_EQ(g_nowMs, 1000 + 500 + 99 * 100);

  // The scan has selected entry 0, so the lowest port found, COM 3, is stored without a pick by
  // the user.
  press(ComButtonUpdate1);
  EXPECT_EQ(g_port, 3);
  EXPECT_EQ(plat::getText(ctl(ComFieldCurrent2)), "COM 3");
  EXPECT_NE(velk_test::readFile("settings.txt").find("TST_ComPort=3\r\n"), std::string::npos);
}

TEST_F(ComPortWindowTest, ScanWithoutPortsAndUpdateDuringAScan) {
  press(ComButtonScan);
  runScan();
  EXPECT_TRUE(found().empty());
  EXPECT_EQ(plat::getText(ctl(ComFieldStatus)), "...scanning now complete");

  openable = {2};
  press(ComButtonScan);
  for (int i = 0; i < 12; ++i) { // up to the trial of COM 3
    // The max keeps a -1 from turning the clock back.
    g_nowMs += std::max<int64_t>(0, StepComPortScan(family, scan));
  }
  const std::string status = plat::getText(ctl(ComFieldStatus));
  press(ComButtonUpdate1); // ends the scan where it stands
  EXPECT_EQ(scan.state, 0);
  EXPECT_EQ(g_port, 2);
  EXPECT_EQ(plat::getText(ctl(ComFieldStatus)), status);
  // With the scan ended, a further step does nothing and asks for no wait.
  EXPECT_EQ(StepComPortScan(family, scan), -1);
}

TEST_F(ComPortWindowTest, MethodTwoStoresThePickedNumber) {
  // Entries count from 0, so index 11 is COM 12.
  plat::setState(ctl(ComListAll), 11);
  press(ComButtonUpdate2);
  EXPECT_EQ(g_port, 12);
  EXPECT_EQ(plat::getText(ctl(ComFieldCurrent1)), "COM 12");
  EXPECT_EQ(plat::getText(ctl(ComFieldCurrent2)), "COM 12");
  EXPECT_NE(velk_test::readFile("settings.txt").find("TST_ComPort=12\r\n"), std::string::npos);
  EXPECT_NE(velk_test::readFile("settings.txt").find("Other=2\r\n"), std::string::npos);
}

TEST_F(ComPortWindowTest, RealScanFindsPtysAndLeavesTheLinkAlone) {
  // A device behind COM 1 that no variable put there is a real one, and the exact list expected
  // below would not hold.
  if (!plat::comPortDevice(1).empty() && getenv("VELK_COM1") == nullptr) {
    GTEST_SKIP() << "this machine has real serial ports";
  }
  Pty com3(3), com7(7), com9(9);
  // The "link": port 224 open on COM 9, as an instrument family holds it.
  ASSERT_EQ(plat::openSerialPort(224, "COM9", 115200, 1024, 1024), 224);
  family.tryOpen = nullptr; // real trial opens
  // Tells the scan which port the link holds, so that COM 9 is listed while it is in use.
  family.livePort = [] { return 9; };
  press(ComButtonScan);
  runScan();
  // Each port found names the device behind it.
  EXPECT_EQ(found(), (std::vector<std::string>{"COM 3 (" + com3.path + ")", "COM 7 (" + com7.path + ")",
                                               "COM 9 (" + com9.path + ")"}));
  // Picking one stores its number, and the window shows the device it
  // resolves to beside both current-setting fields.
  EXPECT_EQ(plat::getText(scan.deviceFields[0]), "no device") << "COM 4 resolves to nothing";
  // Entry 1 is COM 7, the second port found.
  ASSERT_TRUE(plat::testing::selectItem(ctl(ComListFound), 1, true));
  press(ComButtonUpdate1);
  EXPECT_EQ(g_port, 7);
  EXPECT_EQ(plat::getText(ctl(ComFieldCurrent1)), "COM 7");
  EXPECT_EQ(plat::getText(scan.deviceFields[0]), com7.path);
  EXPECT_EQ(plat::getText(scan.deviceFields[1]), com7.path);
  // The link's port is still open and still carries data.
  ASSERT_TRUE(plat::isSerialPort(224));
  const char hello[] = "ping";
  EXPECT_EQ(plat::writeSerial(224, hello, 4), 4);
  char got[8] = {};
  int64_t n = 0;
  ASSERT_TRUE(velk_test::WaitUntil([&] {
    // Bytes may come in parts, so each read asks only for what is left of the 4. A read with
    // nothing there returns -1 and adds 0.
    const ssize_t r = read(com9.master, got + n, static_cast<size_t>(4 - n));
    n += r > 0 ? r : 0;
    return n >= 4;
  })) << "the bytes never came through the link's port (" << n << " of 4)";
  EXPECT_EQ(std::string(got, 4), "ping");
  plat::closeSerialPort(224);
}

// The voltage reference's window: its own number, controls from 1724, its
// key, and trial opens at 9600 baud.
TEST_F(ComPortWindowTest, TheVoltageReferencesWindowFromItsTable) {
  // The fixture's window is closed while family still describes it; the new table replaces family
  // below.
  CloseComPortWindow(family);
  int64_t huvPort = 5;
  ComPortWindowTable huv;
  huv.window = 1722;
  huv.firstControl = 1724;
  huv.key = "HUV_ComPort";
  huv.comPort = &huvPort;
  huv.trialBaud = 9600;
  // Copied before family is overwritten. It still records into tried and bauds, as it captures the
  // fixture and not the table.
  huv.tryOpen = family.tryOpen;
  std::ofstream("settings.txt", std::ios::binary) << "HUV_ComPort=5\r\n";
  // ctl(), press() and runScan() work from family, so from here on they address window 1722 and
  // its controls.
  family = huv;
  ASSERT_TRUE(OpenComPortWindow(family, scan));
  EXPECT_EQ(plat::windowTitle(1722), "COM port select");
  EXPECT_EQ(plat::windowWidth(1722), 635);
  EXPECT_EQ(plat::windowHeight(1722), 320);
  struct Control {
    int number, type, x, y, w;
  };
  for (const Control& c : {Control{1724, plat::CtlEdit, 310, 48, 100}, Control{1731, plat::CtlButton, 310, 73, 300},
                           Control{1726, plat::CtlEdit, 310, 98, 200}, Control{1727, plat::CtlEdit, 510, 98, 100},
                           Control{1732, plat::CtlCombo, 310, 123, 300},
                           Control{1728, plat::CtlButton, 310, 148, 300}, Control{1725, plat::CtlEdit, 310, 236, 100},
                           Control{1733, plat::CtlCombo, 310, 261, 300},
                           Control{1729, plat::CtlButton, 310, 286, 300}}) {
    EXPECT_EQ(plat::controlWindow(c.number), 1722) << c.number;
    EXPECT_EQ(plat::controlType(c.number), c.type) << c.number;
    EXPECT_EQ(plat::controlX(c.number), c.x) << c.number;
    EXPECT_EQ(plat::controlY(c.number), c.y) << c.number;
    EXPECT_EQ(plat::controlWidth(c.number), c.w) << c.number;
  }
  EXPECT_EQ(plat::getText(1724), "COM 5");
  openable = {2};
  press(ComButtonScan);
  runScan();
  // All 99 trials must use the table's 9600, not the default rate.
  EXPECT_EQ(bauds, std::vector<int>(99, 9600));
  press(ComButtonUpdate1);
  EXPECT_EQ(huvPort, 2);
  // The whole file is compared, so the old line must be replaced and not joined by a second one.
  EXPECT_EQ(velk_test::readFile("settings.txt"), "HUV_ComPort=2\r\n");
}

TEST_F(ComPortWindowTest, ClosesOnACloseRequestFromAnyWindow) {
  for (int window : {family.window, 1}) {
    plat::Event close;
    close.kind = plat::EventClose;
    close.window = window;
    EXPECT_TRUE(HandleComPortEvent(family, scan, close)) << "close request from window " << window;
  }
}

} // namespace
