// The fake bench multimeter and relay fixture, driven through the
// platform's TCP client while their threads serve (also run under TSan):
// the reply formats and faults, the relay mask and its hook, drops.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "platform/tcp.h"
#include "sim/bench_servers.h"

namespace {

using velk_sim::ScpiDmmServer;

// What arrives on connection c until `lines` line feeds have come (or the
// peer closes); a wait bounded far beyond a loaded machine's pauses.
std::string ReceiveLine(int c, int lines = 1) {
  std::string got;
  char buf[256];
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::count(got.begin(), got.end(), '\n') < lines && std::chrono::steady_clock::now() < end) {
    const int64_t n = plat::tcpReceive(c, buf, sizeof buf);
    if (n == 0) break;
    if (n > 0) got.append(buf, static_cast<size_t>(n));
    else std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return got;
}

// Whether the peer has closed connection c (waits for it, bounded).
bool PeerCloses(int c) {
  char buf[64];
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < end) {
    const int64_t n = plat::tcpReceive(c, buf, sizeof buf);
    if (n == 0) return true;
    if (n < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

TEST(BenchServers, MultimeterAnswersReadWithItsSourceAndInjectedFaults) {
  velk_sim::BenchServers bench;
  ASSERT_TRUE(bench.ok());
  const int c = plat::tcpConnect(bench.address, velk_sim::kDmmPort, 5000);
  ASSERT_GT(c, 0);
  std::atomic<double> value{0.0199876};
  bench.dmm->setSource([&] { return value.load(); });
  ASSERT_TRUE(plat::tcpSend(c, "CONFigure:CURRent:DC\nCURRent:DC:RANGe 100mA\nREAD?\n"));
  EXPECT_EQ(ReceiveLine(c), "+1.99876000E-02\n");
  EXPECT_EQ(bench.dmm->function(), "CURRent:DC");
  EXPECT_EQ(bench.dmm->range(), "100mA");

  const std::pair<ScpiDmmServer::Reply, const char*> faults[] = {
      {ScpiDmmServer::Reply::Overload, "+9.90000000E+37\n"},
      {ScpiDmmServer::Reply::Malformed, "+1.2345X789E-0Z\n"},
      {ScpiDmmServer::Reply::Split, "+1.99876000E-02\n"},
  };
  for (const auto& [reply, text] : faults) {
    bench.dmm->setReply(reply);
    ASSERT_TRUE(plat::tcpSend(c, "READ?\n"));
    EXPECT_EQ(ReceiveLine(c), text);
  }
  // Once the multimeter has taken a "READ?", an immediate reply would be on
  // its way: a silent one has none, a late one holds it back.
  bench.dmm->setReply(ScpiDmmServer::Reply::Silent);
  ASSERT_TRUE(plat::tcpSend(c, "READ?\n"));
  ASSERT_TRUE(bench.dmm->sync());
  EXPECT_FALSE(plat::tcpReadable(c));
  EXPECT_EQ(bench.dmm->repliesDue(), 0);
  // A late reply comes after the reply to the "READ?" that followed it.
  bench.dmm->setReply(ScpiDmmServer::Reply::Late);
  bench.dmm->setLateMs(300);
  std::atomic<int> readings{0};
  bench.dmm->setSource([&] { return -1.5 * ++readings; });
  ASSERT_TRUE(plat::tcpSend(c, "READ?\nREAD?\n"));
  EXPECT_EQ(ReceiveLine(c, 2), "-3.00000000E+00\n-1.50000000E+00\n");

  bench.dmm->setReply(ScpiDmmServer::Reply::Drop);
  ASSERT_TRUE(plat::tcpSend(c, "READ?\n"));
  EXPECT_TRUE(PeerCloses(c)) << "the multimeter closed the link";
  plat::tcpClose(c);
  EXPECT_EQ(bench.dmm->reads(), 8);
}

TEST(BenchServers, FixtureKeepsTheRelayMaskAndNeverReplies) {
  velk_sim::BenchServers bench;
  ASSERT_TRUE(bench.ok());
  std::atomic<int> hooked{-1};
  bench.fixture->onMask([&](int mask) { hooked = mask; });
  const int c = plat::tcpConnect(bench.address, velk_sim::kFixturePort, 5000);
  ASSERT_GT(c, 0);
  ASSERT_TRUE(plat::tcpSend(c, "#010A04\r#010B00\r#010A"));
  ASSERT_TRUE(plat::tcpSend(c, "80\r#010B00\r"));
  ASSERT_TRUE(bench.fixture->sync());
  EXPECT_EQ(bench.fixture->latches(), 2);
  EXPECT_EQ(bench.fixture->mask(), 0x80);
  EXPECT_EQ(hooked.load(), 0x80);
  EXPECT_EQ(bench.fixture->lines(), (std::vector<std::string>{"#010A04", "#010B00", "#010A80", "#010B00"}));
  EXPECT_FALSE(plat::tcpReadable(c)) << "the fixture never replies";

  ASSERT_TRUE(bench.fixture->dropConnection());
  EXPECT_TRUE(PeerCloses(c));
  plat::tcpClose(c);
  // A new connection is served.
  const int again = plat::tcpConnect(bench.address, velk_sim::kFixturePort, 5000);
  ASSERT_GT(again, 0);
  ASSERT_TRUE(plat::tcpSend(again, "#010A00\r"));
  ASSERT_TRUE(bench.fixture->waitAccepted(2));
  ASSERT_TRUE(bench.fixture->sync());
  EXPECT_EQ(bench.fixture->mask(), 0);
  EXPECT_EQ(hooked.load(), 0);
  plat::tcpClose(again);
}

TEST(BenchServers, EachPairHasItsOwnLoopbackAddress) {
  velk_sim::BenchServers a, b;
  ASSERT_TRUE(a.ok());
  ASSERT_TRUE(b.ok());
  EXPECT_NE(a.address, b.address);
}

} // namespace
