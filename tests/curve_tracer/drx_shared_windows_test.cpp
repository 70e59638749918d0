// The curve tracer's Display Colours and COM port windows, the shared
// components driven by the curve tracer's tables: its keys, numbers and
// values, a scan over pseudo-terminals while the link runs on the simulated
// curve tracer, and "Update + Save".
#include "curve_tracer/drx_window_fixture.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <thread>

#include "support/files.h"

namespace {

using drx_test::WindowTest;

// Settles first so that events still on their way are queued, then drains the queue until it
// reports EventNone.
std::vector<plat::Event> TakeAll() {
  plat::testing::settle();
  std::vector<plat::Event> out;
  for (plat::Event ev = plat::waitEvent(0); ev.kind != plat::EventNone; ev = plat::waitEvent(0)) {
    out.push_back(ev);
  }
  return out;
}

class DrxColours : public WindowTest {
protected:
  // -1 stands for a cancelled chooser. A test sets a colour here before the click that opens the
  // chooser.
  int chooserAnswer = -1;
  void SetUp() override {
    WindowTest::SetUp();
    plat::setDialogHook([this](const plat::DialogRequest& r) {
      plat::DialogAnswer a;
      a.rgb = r.kind == plat::DialogColor ? chooserAnswer : -1;
      return a;
    });
    ASSERT_TRUE(OpenColourWindow(DRX_ColourWindowTable));
    plat::testing::settle();
  }
  void TearDown() override {
    CloseColourWindow(DRX_ColourWindowTable);
    WindowTest::TearDown();
  }
  // Returns true if any event caused by the click asked for the window to be closed.
  bool Click(int control) {
    EXPECT_TRUE(plat::testing::clickControl(control)) << control;
    bool close = false;
    for (const plat::Event& ev : TakeAll()) {
      // The handler call must stay on the left of ||. The other way round, a true close would skip
      // the handler for the remaining events.
      close = HandleColourWindowEvent(DRX_ColourWindowTable, ev) || close;
    }
    return close;
  }
};

TEST_F(DrxColours, CancelWritesNothingDefaultsAndPresetsWriteAllKeys) {
  const std::string before = velk_test::readFile("settings.txt");
  EXPECT_FALSE(Click(1659)); // the chooser, cancelled
  EXPECT_EQ(velk_test::readFile("settings.txt"), before);

  // A row's default rewrites all fourteen keys, the changed one with it.
  Settings_Write("settings.txt", "DRX_ColourScope1Text", "7");
  // This key belongs to another row, and the 9 is only in the file, not in DRX_ColourHeader. Its
  // return to 0 shows that the click on row 1 writes the other keys too, from the values in
  // memory.
  Settings_Write("settings.txt", "DRX_ColourHeader", "9");
  EXPECT_FALSE(Click(1673)); // row 1's " < set to default"
  const std::string file = velk_test::readFile("settings.txt");
  // Searching with the line end makes the whole value count: without it, "=0" would also match a
  // longer number that starts with 0.
  EXPECT_NE(file.find("DRX_ColourScope1Text=16777215\r\n"), std::string::npos);
  EXPECT_NE(file.find("DRX_ColourHeader=0\r\n"), std::string::npos);

  EXPECT_FALSE(Click(1658)); // "Set colours: white version"
  EXPECT_EQ(DRX_ColourBackground, 0);
  EXPECT_EQ(DRX_ColourPanel, 6684672);
  EXPECT_NE(velk_test::readFile("settings.txt").find("DRX_ColourPanel=6684672\r\n"), std::string::npos);
  EXPECT_EQ(plat::testing::shownPixel(1695, 5, 5), 0);       // row 9
  EXPECT_EQ(plat::testing::shownPixel(1696, 5, 5), 6684672); // row 10
  EXPECT_EQ(plat::getText(1658), "Set colours: white version");
  EXPECT_EQ(plat::getText(1657), "Set colours: default");

  // From here the chooser accepts, so the click must change both the variable and the colour
  // sample of the same row.
  chooserAnswer = 0x123456;
  EXPECT_FALSE(Click(1672)); // "Header Text > "
  EXPECT_EQ(DRX_ColourHeaderText, 0x123456);
  EXPECT_EQ(plat::testing::shownPixel(1700, 5, 5), 0x123456);
}

TEST_F(DrxColours, AClickOnTheMainWindowClosesItTheChooserDoesNot) {
  chooserAnswer = -1;
  EXPECT_FALSE(Click(1663)) << "opening and cancelling the chooser leaves the window open";
  // Closes the fixture's window so that DRX_DisplayColoursWindow() below opens its own and handles
  // its events itself.
  CloseColourWindow(DRX_ColourWindowTable);
  // The activation is handed over before the window opens, because DRX_DisplayColoursWindow()
  // returns only once the window has closed and nothing after it could trigger that. Joining the
  // thread makes sure the request has been made by then.
  std::thread([] { plat::runOnGuiThread([] { plat::testing::activate(kMainWindow); }, false); }).join();
  DRX_DisplayColoursWindow();
  EXPECT_FALSE(plat::isWindow(5));
}

// A pseudo-terminal the program can open as "COM<n>".
struct Pty {
  int master = -1;
  int com = 0;
  std::string path;
  // If any step fails, path stays empty and no variable is set, so the port simply does not exist
  // for the program. The master end stays open for the object's lifetime, as the device path is of
  // use only that long.
  explicit Pty(int n) : com(n) {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0) {
      // ptsname() returns a static buffer that the next call may overwrite, so the name is copied
      // at once; the scan test has two of these objects alive together.
      path = ptsname(master);
      setenv(("VELK_COM" + std::to_string(n)).c_str(), path.c_str(), 1);
    }
  }
  ~Pty() {
    // Removes the port before its device goes away, so that later tests do not find a name that
    // leads nowhere.
    unsetenv(("VELK_COM" + std::to_string(com)).c_str());
    if (master >= 0) {
      close(master);
    }
  }
};

class DrxComPort : public WindowTest {
protected:
  const ComPortWindowTable table = DRX_ComPortWindowTable();
  // Carries the scan's progress between button presses and steps, so the same object must go to
  // every call on the window.
  ComPortScan scan;

  void TearDown() override {
    CloseComPortWindow(table);
    WindowTest::TearDown();
  }
  void Press(int control) {
    EXPECT_TRUE(plat::testing::clickControl(control)) << control;
    for (const plat::Event& ev : TakeAll()) {
      EXPECT_FALSE(HandleComPortEvent(table, scan, ev));
    }
  }
  // The scan's steps without its waits.
  void RunScan() {
    // The guard turns a scan that never ends into a failed check below instead of a hanging test.
    // State 0 means that no scan is running.
    for (int guard = 0; guard < 2000 && scan.state != 0; ++guard) {
      // Makes the next step due at once, so the loop does not wait for the scan's own delays.
      scan.dueMs = plat::msNow();
      StepComPortScan(table, scan);
    }
    ASSERT_EQ(scan.state, 0);
  }
  std::vector<std::string> Found() { return Items(1652); }
};

TEST_F(DrxComPort, TheTracersWindowAndUpdateSaveOfMethodTwo) {
  EXPECT_EQ(table.window, 1566);
  EXPECT_EQ(table.x, 200);
  EXPECT_EQ(table.y, 10);
  EXPECT_EQ(table.trialBaud, 115200);
  ASSERT_TRUE(OpenComPortWindow(table, scan));
  plat::testing::settle();
  EXPECT_EQ(plat::windowTitle(1566), "COM port select");
  EXPECT_EQ(plat::getText(1644), "COM 0");
  EXPECT_EQ(plat::getText(1645), "COM 0");
  // The list starts at COM 1, so index 11 is port 12.
  ASSERT_TRUE(plat::testing::selectItem(1653, 11, true)); // "COM 12"
  // Drops the events of the selection without handling them: the port must change only when
  // "Update + Save" is pressed, which reads the list then.
  TakeAll();
  Press(1649);
  EXPECT_EQ(DRX_ComPort, 12);
  EXPECT_EQ(plat::getText(1644), "COM 12");
  EXPECT_EQ(plat::getText(1645), "COM 12");
  EXPECT_NE(velk_test::readFile("settings.txt").find("DRX_ComPort=12\r\n"), std::string::npos);
}

TEST_F(DrxComPort, AScanWhileConnectedListsThePortsAndLeavesTheLinkRunning) {
  // A device for COM 1 without the variable comes from the machine itself. Such ports would appear
  // in the list and break the exact comparison below.
  if (!plat::comPortDevice(1).empty() && getenv("VELK_COM1") == nullptr) {
    GTEST_SKIP() << "this machine has real serial ports";
  }
  plat::setMsClockForTest(nullptr); // the instrument streams in real time
  velk_sim::DrxSim sim(77);
  ASSERT_TRUE(sim.ok());
  // One port on each side of the link's 77, so the expected list also checks the order and that
  // the scan goes on past the port in use.
  Pty com71(71), com79(79);
  DRX_ComPort = 77;
  DRX_StartConnection();
  ASSERT_EQ(LinkRunning.load(), 1);
  ASSERT_TRUE(OpenComPortWindow(table, scan));
  Press(1651); // Scan
  RunScan();
  // The link's own port is listed as in use, never opened a second time.
  EXPECT_EQ(Found(), (std::vector<std::string>{"COM 71 (" + com71.path + ")", "COM 77 (" + sim.devicePath() + ")",
                                               "COM 79 (" + com79.path + ")"}));
  EXPECT_EQ(plat::getText(1646), "...scanning now complete");
  // The link still runs and still takes frames.
  EXPECT_EQ(LinkRunning.load(), 1);
  const int64_t frames = sim.framesSent();
  EXPECT_TRUE(sim.waitFor([&] { return sim.framesSent() > frames + 5; }));
  // Throws away what arrived before or during the scan, so the record taken next must have come in
  // afterwards.
  Link_QueueClear(DRX_RxRing);
  EXPECT_TRUE(sim.waitFor([] { return DRX_TakeRecord() == 1; }));
  EXPECT_EQ(LinkRunning.load(), 1);
  // Stops the link while the simulator still exists; sim is a local object and ends with this
  // body.
  DRX_StopConnection();
}

} // namespace
