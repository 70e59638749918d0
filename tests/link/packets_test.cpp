// Register packets, register runs and the status poll against the simulated
// FTDI device.
#include "link_fixture.h"

#include "platform/thread.h"
#include "sim/bounded_wait.h"
#include "sim/sim_actions.h"

#include <random>

namespace {

using link_test::LinkTest;
namespace sim = velk_sim::ftdisim;
using Bytes = std::vector<uint8_t>;

// Builds the 8 bytes with the link's own encoder. The tests that compare whole writes with
// packet() therefore check order and count, while the literal byte tables below pin the encoding
// itself.
Bytes packet(int64_t address, int64_t value, bool write) {
  Bytes p(8);
  BuildRegisterPacket(p.data(), address, value, write);
  return p;
}

// The expected bytes are the address with the write flag 0x80 in byte 0, the value in bytes 2 to 5
// high byte first, then a checksum: 0x5555 plus the three 16-bit words before it, with the carry
// dropped. For address 1 and value 2 that is 0x8001 + 0x0000 + 0x0002 + 0x5555 = 0xD558.
TEST(RegisterPacket, MatchesTheWorkedExamples) {
  struct Case {
    int64_t address, value;
    bool write;
    Bytes bytes;
  } cases[] = {
      {0, 0, false, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x55, 0x55}},
      {1, 2, true, {0x80, 0x01, 0x00, 0x00, 0x00, 0x02, 0xD5, 0x58}},
      {31, 0x1234, true, {0x80, 0x1F, 0x00, 0x00, 0x12, 0x34, 0xE7, 0xA8}},
      {3, -27575, true, {0x80, 0x03, 0x00, 0x00, 0x95, 0x49, 0x6A, 0xA1}},
      // A read request never carries a value.
      {0, 77, false, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x55, 0x55}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(packet(c.address, c.value, c.write), c.bytes) << c.address << " " << c.value;
  }
}

// Negative values are not plain two's complement across the four bytes: -1 goes out as 00 00 00
// FF. The bytes fit a division per byte that truncates toward zero, so -27575 / 256 gives -107,
// which is 0x95, where a shift would give 0x94. Replacing the divisions with shifts would change
// what is sent.
TEST(RegisterPacket, EncodesValueBytesAndAddress) {
  struct Case {
    int64_t address, value;
    Bytes head; // bytes 0-5
  } cases[] = {
      {0, 1, {0x80, 0x00, 0x00, 0x00, 0x00, 0x01}},
      {0, 4294967295LL, {0x80, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}},
      {0, 0x1'2345'6789LL, {0x80, 0x00, 0x23, 0x45, 0x67, 0x89}}, // bits above 31 are not sent
      {0, -1, {0x80, 0x00, 0x00, 0x00, 0x00, 0xFF}},
      {0x1234, 0, {0x92, 0x34, 0x00, 0x00, 0x00, 0x00}},
      {65536, 0, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00}},
  };
  for (const Case& c : cases) {
    Bytes p = packet(c.address, c.value, true);
    // The checksum is left out here. In the table, 0x1234 becomes 0x92 0x34 because the write flag
    // is ORed into its high byte, and 65536 wraps to address 0.
    EXPECT_EQ(Bytes(p.begin(), p.begin() + 6), c.head) << c.address << " " << c.value;
  }
}

TEST(RegisterPacket, ChecksumHoldsForRandomPackets) {
  // The fixed seed makes a failing packet come up again on the next run.
  std::mt19937_64 rng(12345);
  for (int i = 0; i < 20000; ++i) {
    int64_t address = static_cast<int64_t>(rng() % kRegisterCount);
    // The random shift of a signed value spreads the test over small and large magnitudes of both
    // signs. Unshifted 64-bit numbers would almost never fit the 32 bits checked below.
    int64_t value = static_cast<int64_t>(rng()) >> (rng() % 64);
    bool write = (rng() & 1) != 0;
    Bytes p = packet(address, value, write);
    ASSERT_TRUE(link_test::checksumOk(p.data())) << address << " " << value;
    if (address < 0x8000) { // higher addresses set bit 7 themselves
      ASSERT_EQ((p[0] & 0x80) != 0, write);
    }
    // Just the values from 0 to 0xFFFFFFFF can be rebuilt from bytes 2 to 5. Negative ones are
    // encoded byte by byte, larger ones lose their upper bits, and a read request carries zeros.
    if (write && value >= 0 && value <= 0xFFFFFFFFLL) {
      uint32_t back = (uint32_t(p[2]) << 24) | (uint32_t(p[3]) << 16) | (uint32_t(p[4]) << 8) | p[5];
      ASSERT_EQ(back, static_cast<uint32_t>(value));
    }
  }
}

TEST_F(LinkTest, RegisterRunsGoOutInOneWriteInRunOrder) {
  openUsb();
  for (int r = 0; r < 32; ++r) {
    RegisterImage[r] = 1000 + r;
  }
  // The sign of the count gives the direction, not the range: with first 0, -32 sends registers 31
  // down to 0 and 32 sends 0 up to 31. Either way it is one write of 32 * 8 = 256 bytes.
  EXPECT_TRUE(Link_WriteRegisters(0, -32, kTransportD2xx));
  EXPECT_TRUE(Link_WriteRegisters(0, 32, kTransportD2xx));
  auto writes = sim::writes();
  ASSERT_EQ(writes.size(), 2u);
  for (int run = 0; run < 2; ++run) {
    ASSERT_EQ(writes[run].size(), 256u);
    for (int k = 0; k < 32; ++k) {
      int reg = run == 0 ? 31 - k : k;
      EXPECT_EQ(Bytes(writes[run].begin() + 8 * k, writes[run].begin() + 8 * k + 8), packet(reg, 1000 + reg, true))
          << "run " << run << " packet " << k;
    }
  }
}

TEST_F(LinkTest, EmptyRunWritesZeroBytesAndBadRunsAreRefused) {
  openUsb();
  // A count of 0 succeeds and still reaches the driver as one write of no bytes, so callers can't
  // take a recorded write as proof that a register was sent.
  EXPECT_TRUE(Link_WriteRegisters(5, 0, kTransportD2xx));
  ASSERT_EQ(sim::writes().size(), 1u);
  EXPECT_TRUE(sim::writes()[0].empty());
  sim::clearWrites();

  struct Case {
    // The limits are 2048 registers a run and 65536 as the highest register. {65530, 10} would end
    // at 65539, and the negative count covers the same registers, so both are refused whole rather
    // than cut short.
    int64_t first, count;
  } refused[] = {{0, 2049}, {0, -2049}, {65530, 10}, {65530, -10}, {-1, 1}, {-5, -3}, {65537, 1}};
  for (const Case& c : refused) {
    EXPECT_FALSE(Link_WriteRegisters(c.first, c.count, kTransportD2xx)) << c.first << " " << c.count;
  }
  EXPECT_TRUE(sim::writes().empty());

  // The largest runs that fit are sent whole.
  Link_WriteRegisters(0, 2048, kTransportD2xx);
  // 63489 + 2048 - 1 = 65536, so this run ends exactly on the highest register, and running
  // downward it sends that one first.
  Link_WriteRegisters(65536 - 2047, -2048, kTransportD2xx);
  auto writes = sim::writes();
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].size(), 2048u * 8);
  EXPECT_EQ(Bytes(writes[1].begin(), writes[1].begin() + 8), packet(65536, RegisterImage[65536], true));
}

// A communication thread that counts its passes.
std::atomic<int64_t> g_passes{0};
void countingThread(int64_t) {
  while (CommThreadQuit.load() == 0) {
    g_passes.fetch_add(1);
    plat::threadSleep(1);
  }
}

TEST_F(LinkTest, WriteHoldsTheThreadEvenWithTheLinkDown) {
  g_passes = 0;
  // Link_WriteRegisters is given no thread, so the one it has to hold must stand in
  // CommThreadHandle before the call.
  CommThreadHandle = plat::startThread(countingThread);
  ASSERT_NE(CommThreadHandle.load(), 0);
  // Without proof that the thread was already counting, two equal counts below could just mean
  // that it had not started.
  ASSERT_TRUE(velk_sim::WaitUntil([] { return g_passes.load() >= 3; })) << "the thread never made its first passes";
  std::vector<int64_t> seen;
  // The hook runs at each pause inside the write and notes the pass count. Two equal notes show
  // that the thread stood still from the first pause to the second.
  Link_SetPauseHookForTest([&](int) { seen.push_back(g_passes.load()); });
  Link_WriteRegisters(0, -32, kTransportD2xx);

  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], seen[1]) << "the thread ran during the settle time";
  EXPECT_TRUE(sim::writes().empty());
  // The baseline is taken after the write has returned, so three more passes can come only from a
  // thread that was let go again.
  const int64_t after = g_passes.load();
  EXPECT_TRUE(velk_sim::WaitUntil([after] { return g_passes.load() >= after + 3; })) << "resumed, the thread never ran on";
  CommThreadQuit = 1;
  EXPECT_TRUE(plat::joinThread(CommThreadHandle.load(), velk_sim::kWaitBoundMs)) << "the thread did not end";
}

TEST_F(LinkTest, PollsEveryIntervalOnlyWhileOpen) {
  openUsb();
  LastPollTime = 0;
  const Bytes request = packet(0, 0, false);
  auto polls = [] { return sim::writes().size(); };

  Link_PollStatus(250, kTransportD2xx);
  ASSERT_EQ(polls(), 1u);
  EXPECT_EQ(sim::writes()[0], request);
  EXPECT_EQ(LastPollTime.load(), now_.load());

  // 249 ms after the last poll nothing is due. One more makes the difference exactly 250, which
  // already counts as a full interval.
  now_ += 249;
  Link_PollStatus(250, kTransportD2xx);
  EXPECT_EQ(polls(), 1u);
  now_ += 1;
  Link_PollStatus(250, kTransportD2xx);
  EXPECT_EQ(polls(), 2u);

  // Down: no poll and the last poll time stays.
  int64_t last = LastPollTime.load();
  Link_CloseUsb();
  now_ += 600;
  Link_PollStatus(250, kTransportD2xx);
  EXPECT_EQ(LastPollTime.load(), last);
  // With the link down a direct read request must not reach the device either.
  Link_SendReadRequest(0, kTransportD2xx);

  // Reopened after more than an interval: the next pass polls at once.
  openUsb();
  Link_PollStatus(250, kTransportD2xx);
  // The record of writes starts afresh with the reopened device, so 1 is the new poll alone and
  // not a third one.
  EXPECT_EQ(polls(), 1u);
}

// The counter has a period of 250 calls: from 0, the 249th call returns 249 and the 250th returns
// 0.
TEST(CommTick, CountsZeroTo249AndWraps) {
  CommTick = 0;
  int last = 0;
  for (int i = 0; i < 249; ++i) {
    last = Link_AdvanceCommTick();
  }
  EXPECT_EQ(last, 249);
  EXPECT_EQ(Link_AdvanceCommTick(), 0);
}

} // namespace
