// COM ports over termios against a pseudo-terminal peer.
#include "link_fixture.h"

#include "link/frame_queue.h"
#include "link/serial_loop.h"
#include "platform/thread.h"
#include "sim/bounded_wait.h"
#include "sim/pty.h"
#include "sim/sim_actions.h"
#include "support/comm_pass.h"

#include <array>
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

// A family's serial loop as small as it gets: 4-byte frames (0xA5, two
// bytes, their sum), queued whole; the 2000 ms watchdog, no poll.
using TinyFrame = std::array<uint8_t, 4>;
FrameQueue<TinyFrame, 16> g_tinyFrames;
bool tinyCheck(const uint8_t* f) { return f[0] == 0xA5 && f[3] == static_cast<uint8_t>(f[1] + f[2]); }
void tinyHandOver(const uint8_t* f) { Link_HandOverFrame(g_tinyFrames, TinyFrame{f[0], f[1], f[2], f[3]}); }
const SerialLoop kTinyLoop{.baud = 115200,
                           .bufferSize = 16384,
                           .format = {4, tinyCheck, 1},
                           .handOver = tinyHandOver,
                           .watchdogMs = 2000};
void tinyLoopThread(int64_t) { Link_RunSerialLoop(kTinyLoop); }

// The loop on its own thread for one test, ended (bounded) however the test ends.
class TinyLoopThread {
public:
  TinyLoopThread() : handle_(plat::startThread(tinyLoopThread)) {}
  ~TinyLoopThread() {
    CommThreadQuit = 1;
    plat::wakeThread(handle_);
    EXPECT_TRUE(plat::joinThread(handle_, kWaitBoundMs)) << "the serial loop's thread did not end";
  }
  TinyLoopThread(const TinyLoopThread&) = delete;
  TinyLoopThread& operator=(const TinyLoopThread&) = delete;
  int handle() const { return handle_; }

private:
  int handle_;
};

// A communication thread held off the processor past the watchdog's time
// while frames wait in the port (a loaded machine): it takes the frames,
// and they keep the link up.  A link that then really falls silent still
// closes.
TEST_F(SerialTest, ALoopHeldUpPastItsWatchdogTakesTheWaitingFramesAndKeepsTheLink) {
  Link_QueueClear(g_tinyFrames);
  LastRxTime = now_.load();
  LinkRunning = 1;
  TinyLoopThread loop;
  ASSERT_NE(loop.handle(), 0);
  ASSERT_TRUE(velk_test::WaitCommPass()) << "the serial loop made no pass";

  ASSERT_TRUE(plat::suspendThread(loop.handle(), kWaitBoundMs)) << "the serial loop did not park";
  ASSERT_TRUE(peer_.write(Bytes{0xA5, 1, 2, 3, 0xA5, 4, 5, 9}));
  ASSERT_TRUE(WaitUntil([] { return plat::serialAvailable(kPort) >= 8; })) << "the frames never all reached the port";
  now_ += 5000;
  const uint64_t before = g_tinyFrames.Written.load();
  plat::resumeThread(loop.handle());
  ASSERT_TRUE(WaitUntil([before] { return g_tinyFrames.Written.load() >= before + 2 || LinkRunning.load() == 0; }))
      << "the resumed loop neither took the frames nor closed the link";
  EXPECT_EQ(LinkRunning.load(), 1) << "the watchdog closed a link whose frames waited in the port";
  EXPECT_EQ(g_tinyFrames.Written.load(), before + 2);
  EXPECT_EQ(LastRxTime.load(), now_.load());

  now_ += 2001;
  plat::wakeThread(loop.handle());
  EXPECT_TRUE(WaitUntil([] { return LinkRunning.load() == 0; })) << "the watchdog never closed the silent link";
}

} // namespace
