// The active simulated FTDI device as the families' simulators use it: its
// clock and stream, the latency, short counts, call failures, write times,
// and unplugging while it streams.  Driven through the link's calls.
#include "link_fixture.h"

#include "platform/thread.h"
#include "sim/bounded_wait.h"
#include "sim/sim_actions.h"

namespace {

using link_test::LinkTest;
namespace sim = velk_sim::ftdisim;
using Bytes = std::vector<uint8_t>;

// Frame n: four bytes n, n, n, n (low byte).
Bytes frameOf(uint64_t n) { return Bytes(4, static_cast<uint8_t>(n)); }

Bytes readAll() {
  uint32_t rx = 0, got = 0;
  Link_FtGetStatus(&rx, nullptr, nullptr);
  Bytes b(rx);
  Link_FtRead(b.data(), rx, &got);
  b.resize(got);
  return b;
}

TEST_F(LinkTest, StreamFollowsTheDeviceClockAndItsLatency) {
  sim::useManualClock(1000);
  openUsb();
  sim::startStream(frameOf, 100.0); // one frame every 10 ms, the first at once
  ASSERT_TRUE(velk_sim::WaitUntil([] { return sim::framesStreamed() == 1; })) << "the first frame never came";
  sim::advanceClock(50);
  ASSERT_TRUE(velk_sim::WaitUntil([] { return sim::framesStreamed() == 6; })) << "the frames of 50 ms never came";
  Bytes expected;
  for (uint64_t n = 0; n < 6; ++n) {
    Bytes f = frameOf(n);
    expected.insert(expected.end(), f.begin(), f.end());
  }
  EXPECT_EQ(readAll(), expected);

  // With a latency, bytes become readable that much later on the device clock.
  sim::stopStream();
  sim::setLatencyMs(16);
  sim::feed(Bytes{9, 9});
  EXPECT_EQ(sim::queued(), 0u);
  sim::advanceClock(15);
  EXPECT_EQ(sim::queued(), 0u);
  sim::advanceClock(1);
  EXPECT_EQ(sim::queued(), 2u);

  // Write times are taken from the same clock.
  Link_SendReadRequest(0, kTransportD2xx);
  sim::advanceClock(250);
  Link_SendReadRequest(0, kTransportD2xx);
  auto writes = sim::timedWrites();
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].atMs, 1066);
  EXPECT_EQ(writes[1].atMs, 1316);
}

TEST_F(LinkTest, AWaiterWakesWhenItsBytesComeOutOfTheLatency) {
  sim::useManualClock(0);
  sim::setLatencyMs(16);
  openUsb();
  sim::feed(Bytes{1, 2, 3});
  std::atomic<int64_t> result{-99};
  int h = plat::startThread([](int64_t p) {
    reinterpret_cast<std::atomic<int64_t>*>(p)->store(Link_FtWaitInput(plat::msNow() + 60000));
  }, reinterpret_cast<int64_t>(&result));
  ASSERT_TRUE(velk_sim::WaitUntil([] { return sim::waitersInInput() == 1; })) << "the thread never came to its wait";
  sim::advanceClock(16);
  ASSERT_TRUE(plat::joinThread(h, velk_sim::kWaitBoundMs)) << "the wait did not end";
  EXPECT_EQ(result.load(), 3);
}

TEST_F(LinkTest, ShortCountsAndFailuresOfSingleCalls) {
  openUsb();
  sim::feed(Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  uint32_t rx = 0, got = 0;
  uint8_t buf[16] = {};

  sim::limitStatusCount(4);
  EXPECT_EQ(Link_FtGetStatus(&rx, nullptr, nullptr), 0);
  EXPECT_EQ(rx, 4u) << "the status reports fewer bytes than queued";
  sim::limitReadCount(3);
  EXPECT_EQ(Link_FtRead(buf, 10, &got), 0);
  EXPECT_EQ(got, 3u) << "a read returns fewer than asked";
  EXPECT_EQ(buf[2], 3);
  sim::limitStatusCount(0);
  sim::limitReadCount(0);

  sim::failStatusCalls(1);
  EXPECT_NE(Link_FtGetStatus(&rx, nullptr, nullptr), 0);
  EXPECT_EQ(rx, 0u);
  EXPECT_EQ(Link_FtRead(buf, 2, &got), 0) << "reads go on";
  EXPECT_EQ(Link_FtGetStatus(&rx, nullptr, nullptr), 0) << "only one status call failed";
  EXPECT_EQ(rx, 5u);

  sim::failReadCalls(-1);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NE(Link_FtRead(buf, 2, &got), 0);
    EXPECT_EQ(got, 0u);
  }
  EXPECT_EQ(Link_FtGetStatus(&rx, nullptr, nullptr), 0) << "status calls go on";
  sim::failReadCalls(0);
  EXPECT_EQ(Link_FtRead(buf, 5, &got), 0);
  EXPECT_EQ(got, 5u);
  EXPECT_EQ(buf[4], 10);
}

TEST_F(LinkTest, UnplugAndReplugWhileStreaming) {
  openUsb();
  sim::startStream(frameOf, 1000.0);
  ASSERT_GT(Link_FtWaitInput(now_.load() + 60000), 0);

  sim::setUnplugged(true);
  uint32_t rx = 0;
  EXPECT_NE(Link_FtGetStatus(&rx, nullptr, nullptr), 0);
  EXPECT_EQ(Link_FtWaitInput(now_.load() + 5), -1);
  // Frames fall due meanwhile, one a millisecond: once the stream has sent
  // those of the next 20 ms, none of them has reached the queue.
  const uint64_t lost = sim::framesStreamed();
  const int64_t from = sim::clockMs();
  ASSERT_TRUE(velk_sim::WaitUntil([from] { return sim::clockMs() >= from + 20; }));
  ASSERT_TRUE(sim::streamCaughtUp()) << "the stream never caught up with its clock";
  EXPECT_EQ(sim::framesStreamed(), lost) << "frames are lost while unplugged";
  Link_CloseUsb();
  EXPECT_FALSE(Link_OpenUsb(250000)) << "no device to open";

  sim::setUnplugged(false);
  ASSERT_TRUE(Link_OpenUsb(250000));
  ASSERT_GT(Link_FtWaitInput(now_.load() + 60000), 0);
  Bytes b = readAll();
  ASSERT_GE(b.size(), 4u);
  EXPECT_EQ(b.size() % 4, 0u) << "whole frames";
  sim::stopStream();
}

} // namespace
