// A box of the power analyser's connect left up for long (5 s, the
// technician away from the bench): it is shown once, after the connect has
// finished and the instrument streams, and no reconnect follows it; the
// communication thread reads the stream all the while.  The 5 s are the
// scenario, not a wait for anything.
#include "power_analyser/wel_window_fixture.h"

#include <chrono>
#include <thread>

namespace {

namespace ftdisim = velk_sim::ftdisim;

class WelConnectBox : public wel_test::SimWindowTest {
protected:
  void SetUp() override {
    SimWindowTest::SetUp();
    activeinstrument = "WEL310";
    velk_sim::WelSimCalibration local;
    local.vrmsGain = 0.0002;
    velk_test::writeFile(kWelCalFile, velk_sim::WelSimCalText(local));
    velk_sim::WelSimCalibration own;
    own.vrmsGain = 0.0001;
    sim->setCalibration(own); // differs from the file: Info #0075
    plat::setDialogHook([this](const plat::DialogRequest& r) {
      dialogs.push_back(r);
      streamingAtBox.push_back(sim->streaming());
      std::this_thread::sleep_for(std::chrono::seconds(5));
      readWhileUp.push_back(ReadWhileUp());
      return plat::DialogAnswer{};
    });
  }
  // Read all the while: with the box still up, what waits comes down to
  // less than a moment's stream (5 s of it is 160 KB).
  static bool ReadWhileUp() { return velk_sim::WaitUntil([] { return ftdisim::queued() < 32768u; }); }
  // A reconnect would have begun by the time the thread has made a whole
  // pass since the box (the silence judged on what it read) and the main
  // loop has passed after it.
  void PassAfterTheBox() {
    ASSERT_TRUE(WaitCommPass()) << "the communication thread made no pass";
    PassAll();
  }
  std::vector<bool> streamingAtBox;
  std::vector<bool> readWhileUp;
};

TEST_F(WelConnectBox, TheCopysBoxComesOnceAfterTheConnectAndBringsNoReconnect) {
  ASSERT_TRUE(plat::testing::clickControl(kWelLinkImage));
  ASSERT_TRUE(PassUntil([this] { return !dialogs.empty(); })) << "the box never came";
  // Readings coming, and passes enough for a reconnect to show itself.
  ASSERT_TRUE(PassUntil([] { return WEL_RawUrms.load() > 0.0f; })) << "no readings came";
  PassAfterTheBox();
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0].rfind("Info #0075 WEL310's calibration differs from WEL_cal.txt", 0), 0u) << Messages()[0];
  EXPECT_TRUE(streamingAtBox[0]) << "the box comes once the connect has finished";
  EXPECT_TRUE(readWhileUp[0]) << "the stream is read while the box is up";
  EXPECT_EQ(ftdisim::config().opens, 1);
  EXPECT_EQ(ftdisim::config().closes, 0);
  EXPECT_EQ(LinkRunning.load(), 1);
  EXPECT_EQ(WEL_VoltageScale.load(), 0.0001f);
}

// The automatic reconnect after a silence: its box, too, comes once the
// instrument streams again, and no further reconnect follows.
TEST_F(WelConnectBox, AReconnectsBoxComesOnceAfterItAndBringsNoOther) {
  plat::DialogHook answering = [this](const plat::DialogRequest& r) {
    dialogs.push_back(r);
    return plat::DialogAnswer{};
  };
  plat::DialogHook slow = [this](const plat::DialogRequest& r) {
    dialogs.push_back(r);
    streamingAtBox.push_back(sim->streaming());
    std::this_thread::sleep_for(std::chrono::seconds(5));
    readWhileUp.push_back(ReadWhileUp());
    return plat::DialogAnswer{};
  };
  plat::setDialogHook(answering);
  WEL_StartConnection();
  ASSERT_EQ(LinkRunning.load(), 1);
  ASSERT_TRUE(PassUntil([] { return WEL_RawUrms.load() > 0.0f; })) << "no readings came";
  dialogs.clear();

  // The reconnect the handler makes when the thread finds the stream
  // silent, to an instrument that now holds another calibration.
  velk_sim::WelSimCalibration other;
  other.vrmsGain = 0.0003;
  sim->setCalibration(other);
  plat::setDialogHook(slow);
  WEL_Reconnect();
  PassAfterTheBox();
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0].rfind("Info #0075", 0), 0u) << Messages()[0];
  EXPECT_TRUE(streamingAtBox[0]);
  EXPECT_TRUE(readWhileUp[0]);
  EXPECT_EQ(ftdisim::config().opens, 2);
  EXPECT_EQ(ftdisim::config().closes, 1);
  EXPECT_EQ(WEL_VoltageScale.load(), 0.0003f);
}

} // namespace
