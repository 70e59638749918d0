// COM ports over termios against a pseudo-terminal peer.
#include "link_fixture.h"

#include "platform/thread.h"
#include "sim/bounded_wait.h"
#include "sim/pty.h"
#include "sim/sim_actions.h"

#include <cstdlib>

namespace {

using link_test::LinkTest;
using velk_sim::kWaitBoundMs;
using velk_sim::PtyPeer;
using velk_sim::WaitUntil;
using Bytes = std::vector<uint8_t>;

constexpr int kPort = 224;

class SerialTest : public LinkTest {
protected:
  void SetUp() override {
    LinkTest::SetUp();
    ASSERT_TRUE(peer_.ok());
    ASSERT_EQ(plat::openSerialPort(kPort, "COM7", 115200, 16384, 16384), kPort);
  }
  void TearDown() override {
    plat::closeSerialPort(kPort);
    LinkTest::TearDown();
  }
  PtyPeer peer_{7};
};

TEST_F(SerialTest, BytesPassUnchangedBothWays) {
  Bytes all(256);
  for (int i = 0; i < 256; ++i) {
    all[i] = static_cast<uint8_t>(i); // CR, XON/XOFF, ^C and NUL included: raw mode
  }
  ASSERT_EQ(plat::writeSerial(kPort, all.data(), all.size()), 256);
  EXPECT_EQ(peer_.read(256, kWaitBoundMs), all);

  ASSERT_TRUE(peer_.write(all));
  ASSERT_TRUE(plat::waitSerial(kPort, kWaitBoundMs));
  Bytes got(256);
  ASSERT_EQ(plat::readSerial(kPort, got.data(), got.size(), kWaitBoundMs), 256);
  EXPECT_EQ(got, all);

  // Counted before reading; a read for more than waits returns what came.
  ASSERT_TRUE(peer_.write(Bytes{1, 2, 3, 4}));
  ASSERT_TRUE(WaitUntil([] { return plat::serialAvailable(kPort) >= 4; })) << "the 4 bytes never all arrived";
  EXPECT_EQ(plat::serialAvailable(kPort), 4);
  Bytes some(10);
  EXPECT_EQ(plat::readSerial(kPort, some.data(), some.size(), 20), 4);
  EXPECT_EQ(plat::serialAvailable(kPort), 0);
  EXPECT_FALSE(plat::waitSerial(kPort, 0));
}

TEST_F(SerialTest, HangUpIsReportedNotHungOn) {
  peer_.hangUp();
  EXPECT_TRUE(plat::waitSerial(kPort, 60000)); // returns at once to let the read report
  EXPECT_EQ(plat::serialAvailable(kPort), -1);
  Bytes buf(16);
  EXPECT_EQ(plat::readSerial(kPort, buf.data(), buf.size(), 60000), -1);
  EXPECT_EQ(plat::writeSerial(kPort, buf.data(), buf.size()), -1);
  plat::closeSerialPort(kPort);
  plat::closeSerialPort(kPort);
  EXPECT_FALSE(plat::isSerialPort(kPort));
  EXPECT_EQ(plat::serialAvailable(kPort), -1);
  EXPECT_EQ(plat::readSerial(kPort, buf.data(), buf.size(), 10), -1);
}

TEST_F(SerialTest, NamesAndTrialOpens) {
  EXPECT_EQ(plat::comPortDevice(7), peer_.slavePath());
  ::unsetenv("VELK_COM98");
  EXPECT_EQ(plat::openSerialPort(plat::Any, "COM98", 115200, 1024, 1024), 0) << "no such port";
  EXPECT_EQ(plat::openSerialPort(plat::Any, "COM0", 115200, 1024, 1024), 0);
  EXPECT_EQ(plat::openSerialPort(plat::Any, "LPT1", 115200, 1024, 1024), 0);
  // A trial open of the device that is the link's port fails and leaves it alone.
  EXPECT_EQ(plat::openSerialPort(plat::Any, "COM7", 115200, 1024, 1024), 0);
  ASSERT_EQ(plat::writeSerial(kPort, "ok", 2), 2);
  EXPECT_EQ(peer_.read(2, kWaitBoundMs), (Bytes{'o', 'k'}));

  // A free device opens under a new number, which closes on its own.
  PtyPeer other(8);
  int trial = plat::openSerialPort(plat::Any, "COM8", 115200, 1024, 1024);
  EXPECT_GE(trial, 100000);
  plat::closeSerialPort(trial);
  EXPECT_TRUE(plat::isSerialPort(kPort));
  // Closed ports reopen (the exclusive lock went with the close).
  plat::closeSerialPort(kPort);
  EXPECT_EQ(plat::openSerialPort(kPort, "COM7", 115200, 1024, 1024), kPort);
}

TEST_F(SerialTest, ReadWithoutWaitTakesWhatWaitsOrReportsTheHangUp) {
  Bytes buf(64);
  EXPECT_EQ(plat::readSerial(kPort, buf.data(), buf.size(), 0), 0); // nothing yet

  const Bytes frame{9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
  ASSERT_TRUE(peer_.write(frame));
  ASSERT_TRUE(WaitUntil([&] { return plat::serialAvailable(kPort) >= static_cast<int64_t>(frame.size()); }))
      << "the frame never all arrived";
  ASSERT_EQ(plat::readSerial(kPort, buf.data(), buf.size(), 0), 16);
  EXPECT_EQ(Bytes(buf.begin(), buf.begin() + 16), frame);
  EXPECT_EQ(plat::readSerial(kPort, buf.data(), buf.size(), 0), 0);

  peer_.hangUp();
  EXPECT_EQ(plat::readSerial(kPort, buf.data(), buf.size(), 0), -1);
  plat::closeSerialPort(kPort);
  EXPECT_EQ(plat::readSerial(kPort, buf.data(), buf.size(), 0), -1); // closed port
}

TEST_F(SerialTest, RegisterWritesAndPollsUseTheSerialTransport) {
  LinkRunning = 1;
  RegisterImage[1] = 2;
  Link_WriteRegisters(1, 1, kTransportSerial);
  EXPECT_EQ(peer_.read(8, kWaitBoundMs), (Bytes{0x80, 0x01, 0x00, 0x00, 0x00, 0x02, 0xD5, 0x58}));
  Link_PollStatus(250, kTransportSerial);
  EXPECT_EQ(peer_.read(8, kWaitBoundMs), (Bytes{0, 0, 0, 0, 0, 0, 0x55, 0x55}));
  EXPECT_TRUE(velk_sim::ftdisim::writes().empty());
}

// A worker that waits on the port as a communication thread does.
std::atomic<int> g_wakes{0};
void waitingThread(int64_t) {
  while (CommThreadQuit.load() == 0) {
    if (plat::waitSerial(kPort, 60000)) {
      Bytes b(64);
      plat::readSerial(kPort, b.data(), b.size(), 0);
      g_wakes.fetch_add(1);
    }
  }
}

TEST_F(SerialTest, AWaitOnThePortIsASafePoint) {
  g_wakes = 0;
  int thread = plat::startThread(waitingThread);
  ASSERT_NE(thread, 0);
  // Twice: the wake that asked for the first park must not be left behind
  // (or lost) for the second.
  for (int round = 1; round <= 2; ++round) {
    const int before = g_wakes.load();
    ASSERT_TRUE(plat::suspendThread(thread, kWaitBoundMs))
        << "round " << round << ": the thread did not park inside its wait";
    ASSERT_TRUE(peer_.write(Bytes{1}));
    // The byte comes to the port and stays there unread.
    ASSERT_TRUE(WaitUntil([before] { return plat::serialAvailable(kPort) == 1 || g_wakes.load() != before; }))
        << "round " << round << ": the byte never reached the port";
    EXPECT_EQ(g_wakes.load(), before) << "a parked thread read the port";
    plat::resumeThread(thread);
    ASSERT_TRUE(WaitUntil([before] { return g_wakes.load() != before; }))
        << "round " << round << ": the resumed thread never read the port";
  }
  CommThreadQuit = 1;
  peer_.write(Bytes{2});
  EXPECT_TRUE(plat::joinThread(thread, kWaitBoundMs)) << "the thread did not end";
}

} // namespace
