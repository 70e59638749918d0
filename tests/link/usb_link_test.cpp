// Opening and closing the D2XX link on the simulated device, the driver
// calls of the frame readers, and the link indicator in a real window.
#include "link_fixture.h"

#include "platform/ftdi.h"

namespace {

using link_test::LinkTest;
namespace sim = velk_sim::ftdisim;

// The tests compare messages whole, so a change to the wording, the number or even the two closing
// dots of a text in the link code has to be made here too.
const std::string kNoDriver = "Error #0005 FTD2XX.DLL failed to open.";
const std::string kNoUsb =
    "Info #0004 No USB. USB instrument port not detected, please check USB connection and/or powersupply for "
    "instrument.";
const std::string kNotRunning = "Info #0006 Comms Not running..";

TEST_F(LinkTest, OpenConfiguresTheDeviceForEachFamily) {
  for (int64_t baud : {250000, 2000000}) {
    // Emptying the simulation on each pass makes the call list below hold the calls of this one
    // open. The clock differs between passes too, so a receive time left by the first pass can't
    // satisfy the check in the second.
    sim::reset();
    now_ = 777000 + baud;
    EXPECT_TRUE(Link_OpenUsb(baud));
    ASSERT_EQ(LinkRunning.load(), 1);
    // Opening counts as having received something. Without this stamp a watchdog that measures
    // from LastRxTime could close a fresh link before its first frame.
    EXPECT_EQ(LastRxTime.load(), now_.load());
    sim::Config c = sim::config();
    EXPECT_TRUE(c.open);
    EXPECT_EQ(c.baud, static_cast<uint32_t>(baud));
    EXPECT_EQ(c.wordLength, 8);
    // These are D2XX codes, where stop bits 0 means one stop bit, and 0 for parity and flow
    // control means none.
    EXPECT_EQ(c.stopBits, 0);
    EXPECT_EQ(c.parity, 0);
    EXPECT_EQ(c.flowControl, 0);
    EXPECT_EQ(c.inSize, 32768u);
    EXPECT_EQ(c.outSize, 32768u);
    // The order is part of the check. The device list is built a second time after setVidPid, so
    // that devices with that pair can appear in it, and the settings follow the open because they
    // need its handle.
    std::vector<std::string> expected = {"load",
                                         "createDeviceInfoList",
                                         "setVidPid 1027 24597",
                                         "createDeviceInfoList",
                                         "getDeviceInfoDetail 0",
                                         "open 0",
                                         "setBaudRate " + std::to_string(baud),
                                         "setDataCharacteristics 8 0 0",
                                         "setFlowControl 0 0 0",
                                         "setUsbParameters 32768 32768"};
    EXPECT_EQ(sim::calls(), expected);
    // The next pass needs a closed link, because an open on a live one is refused.
    Link_CloseUsb();
  }
  EXPECT_TRUE(messages().empty());
}

TEST_F(LinkTest, OpenFailuresShowTheirMessages) {
  struct Case {
    const char* what;
    void (*arrange)();
    int runningBefore;
    std::string message;
    int runningAfter;
  } cases[] = {
      {"library missing", [] { sim::setLibraryMissing(true); }, 0, kNoDriver, 0},
      {"library missing while marked open", [] { sim::setLibraryMissing(true); }, 1, kNoDriver, 0},
      {"no device", [] { sim::setNoDevice(true); }, 0, kNoUsb, 0},
      {"open fails", [] { sim::setOpenFails(true); }, 0, kNoUsb, 0},
  };
  for (const Case& c : cases) {
    // Each case runs the fixture's SetUp and TearDown by hand to get an empty message list and a
    // fresh device. The framework also calls both around the whole test, so they must bear being
    // run again.
    SetUp();
    c.arrange();
    // In the second case the link is marked as running although nothing is open. The failed open
    // must clear that mark, not leave it standing.
    LinkRunning = c.runningBefore;
    EXPECT_FALSE(Link_OpenUsb(250000)) << c.what;
    EXPECT_EQ(messages(), std::vector<std::string>{c.message}) << c.what;
    EXPECT_EQ(LinkRunning.load(), c.runningAfter) << c.what;
    EXPECT_EQ(FtdiHandle.load(), 0) << c.what;
    TearDown();
  }
}

TEST_F(LinkTest, SecondOpenKeepsTheLiveLinkAndCloseTwiceWarnsOnce) {
  openUsb();
  int64_t handle = FtdiHandle.load();
  // A refused second open returns false and shows the no-USB text even though the link is up, so
  // callers must not read false as "the link is down". LinkRunning and the handle tell that.
  EXPECT_FALSE(Link_OpenUsb(250000)) << "the second open did not open anything";
  EXPECT_EQ(messages(), std::vector<std::string>{kNoUsb});
  EXPECT_EQ(LinkRunning.load(), 1);
  EXPECT_EQ(FtdiHandle.load(), handle);
  EXPECT_EQ(sim::config().opens, 1);
  Link_SendReadRequest(0, kTransportD2xx);
  EXPECT_EQ(sim::writes().size(), 1u) << "the live handle still works";

  Link_CloseUsb();
  // The first close is silent. The second finds nothing running, shows the warning and does not
  // call the driver's close again.
  Link_CloseUsb();
  EXPECT_EQ(messages(), (std::vector<std::string>{kNoUsb, kNotRunning}));
  EXPECT_EQ(LinkRunning.load(), 0);
  EXPECT_EQ(sim::config().closes, 1);
  // The count stays at 1, so a request after the close is dropped and does not go out on the old
  // handle.
  Link_SendReadRequest(0, kTransportD2xx);
  EXPECT_EQ(sim::writes().size(), 1u);
}

TEST_F(LinkTest, FrameReaderCallsFollowTheOpenDevice) {
  // The 99s show that the counts are set to 0 even when a call fails. A frame reader that looks at
  // the count without the status then sees no data, not a stale number.
  uint32_t rx = 99, tx = 99, ev = 99, got = 99;
  uint8_t buf[16] = {};
  EXPECT_NE(Link_FtGetStatus(&rx, &tx, &ev), 0);
  EXPECT_EQ(rx, 0u);
  EXPECT_NE(Link_FtRead(buf, 4, &got), 0);
  EXPECT_EQ(got, 0u);

  openUsb();
  sim::feed(std::vector<uint8_t>{1, 2, 3, 4, 5});
  EXPECT_EQ(Link_FtGetStatus(&rx, &tx, &ev), 0);
  EXPECT_EQ(rx, 5u);
  // Four of the five waiting bytes are asked for, and got reports how many were really copied into
  // the buffer.
  EXPECT_EQ(Link_FtRead(buf, 4, &got), 0);
  EXPECT_EQ(got, 4u);
  EXPECT_EQ(buf[3], 4);

  // Unplugged: calls fail, nothing crashes, the link can still be closed.
  sim::setUnplugged(true);
  EXPECT_NE(Link_FtGetStatus(&rx, &tx, &ev), 0);
  EXPECT_EQ(rx, 0u);
  RegisterImage[0] = 5;
  // Unplugging does not clear LinkRunning by itself. The write reports the failure through its
  // result, and the link stays marked open until it is closed.
  EXPECT_FALSE(Link_WriteRegisters(0, 1, kTransportD2xx)) << "the write failed";
  EXPECT_TRUE(sim::writes().empty());
  Link_CloseUsb();
  EXPECT_EQ(LinkRunning.load(), 0);
  EXPECT_FALSE(Link_WriteRegisters(0, 1, kTransportD2xx)) << "closed: nothing sent";
  EXPECT_TRUE(messages().empty());
}

// ---------------------------------------------------------------- indicator

TEST_F(LinkTest, IndicatorWithoutItsControlsOnlyTracksTheState) {
  // 99 matches neither state, so the 0 that follows must have been written by the update. This has
  // to work with no window or controls present.
  LinkIndicatorState = 99;
  Link_UpdateIndicator();
  EXPECT_EQ(LinkIndicatorState, 0);
  LinkRunning = 1;
  Link_UpdateIndicator();
  EXPECT_EQ(LinkIndicatorState, 1);
}

// Builds the window that the indicator draws into: image control 246, text 247 and the menu items
// 225 and 226 in menu bar 30. These numbers must match the ones the link code uses, or the updates
// would miss their controls.
class IndicatorTest : public LinkTest {
protected:
  void SetUp() override {
    LinkTest::SetUp();
    plat::initGui();
    // The window is made invisible so that a test run shows nothing. If it can't be opened, the
    // assertion ends SetUp and the framework skips the test body.
    ASSERT_NE(plat::openWindow(1, 0, 0, 500, 500, "link", plat::WinNormal | plat::WinInvisible), 0);
    plat::createImage(2221, 16, 16, 24, 0x00FF00);
    plat::createImage(2222, 16, 16, 24, 0x0000FF);
    plat::createImageControl(246, 0, 0, 16, 16, 0);
    plat::createText(247, 20, 0, 200, 20, "");
    plat::createMenuBar(30, 1);
    plat::menuTitle("Link");
    plat::menuItem(225, "Connect");
    plat::menuItem(226, "Disconnect");
  }
  void TearDown() override {
    // The window goes before the base fixture is taken down, the reverse of the order in SetUp.
    plat::closeWindow(1);
    LinkTest::TearDown();
  }
};

TEST_F(IndicatorTest, ShowsTheStateOnlyWhenItChanges) {
  // First call after start: the closed state.
  Link_UpdateIndicator();
  EXPECT_FALSE(plat::menuCheck(30, 225));
  EXPECT_TRUE(plat::menuCheck(30, 226));
  EXPECT_EQ(plat::getText(247), " USB disconnected");

  // Unchanged state: nothing is redrawn.
  plat::setText(247, "family text");
  // Text and check mark are both put out of step with the state on purpose: a redraw would restore
  // them, so finding them unchanged proves that the update did nothing.
  plat::setMenuCheck(30, 226, false);
  Link_UpdateIndicator();
  EXPECT_EQ(plat::getText(247), "family text");
  EXPECT_FALSE(plat::menuCheck(30, 226));

  // 99 forces a redraw.
  LinkIndicatorState = 99;
  Link_UpdateIndicator();
  EXPECT_EQ(plat::getText(247), " USB disconnected");
  EXPECT_TRUE(plat::menuCheck(30, 226));

  // Open: the marks move, the text is the family's to write.
  LinkRunning = 1;
  plat::setText(247, " USB connected");
  Link_UpdateIndicator();
  EXPECT_TRUE(plat::menuCheck(30, 225));
  EXPECT_FALSE(plat::menuCheck(30, 226));
  EXPECT_EQ(plat::getText(247), " USB connected");
}

} // namespace

namespace {

// The libftdi1 backend on a machine without the instrument: the open fails
// with one of the two messages, and calls on no device fail cleanly.
TEST_F(LinkTest, RealDriverWithoutAnInstrumentFailsCleanly) {
  // With the simulation taken out, the open below reaches the real driver. The test therefore
  // needs a machine with no instrument plugged in.
  sim::uninstall();
  Link_OpenUsb(250000);
  ASSERT_EQ(messages().size(), 1u);
  // Which of the two appears depends on the machine: one if the driver library can't be loaded,
  // the other if it loads but finds no device.
  EXPECT_TRUE(messages()[0] == kNoUsb || messages()[0] == kNoDriver) << messages()[0];
  EXPECT_EQ(LinkRunning.load(), 0);
  const plat::ftdi::Backend& drv = plat::ftdi::libftdiBackend();
  uint32_t rx = 9;
  uint16_t word = 0;
  // A bad handle is answered with an error code and rx is still set to 0. The outputs that are not
  // wanted may be passed as null.
  EXPECT_EQ(drv.getStatus(0, &rx, nullptr, nullptr), plat::ftdi::InvalidHandle);
  EXPECT_EQ(rx, 0u);
  EXPECT_EQ(drv.readEE(12345, 128, &word), plat::ftdi::InvalidHandle);
  EXPECT_EQ(drv.close(0), plat::ftdi::InvalidHandle);
}

} // namespace
