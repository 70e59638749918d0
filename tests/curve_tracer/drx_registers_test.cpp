// The curve tracer's register block: what DRX_WriteRegisters puts into
// registers 0-31 (seen where Link_WriteRegisters builds its packets), and
// what it leaves behind for the next block.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <vector>

#include "curve_tracer/drx_fixture.h"

namespace {

using Block = std::array<int64_t, 32>;

// Each Send() runs DRX_WriteRegisters() and returns the block as it stood when the link took it.
// RegisterImage itself can't be used for that, because one-shot bits and the erase key are cleared
// from it before the call returns.
class DrxRegisters : public drx_test::EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    // The registers as the link turns them into packets (the link is closed:
    // nothing goes out, but the block is built all the same).
    Link_SetPauseHookForTest([this](int phase) {
      // Other phases of the hook are ignored, so one block adds exactly one entry, which Send()
      // relies on.
      if (phase == 0) {
        Block b;
        std::copy(RegisterImage, RegisterImage + 32, b.begin());
        sent.push_back(b);
      }
    });
  }
  void TearDown() override {
    // The hook holds a pointer to this fixture, so it must be gone before the fixture is.
    Link_SetPauseHookForTest(nullptr);
    EngineTest::TearDown();
  }
  Block Send() {
    const std::size_t before = sent.size();
    DRX_WriteRegisters();
    EXPECT_EQ(sent.size(), before + 1);
    // EXPECT_EQ does not stop the test, so the empty case is handled here: back() on an empty
    // vector is undefined.
    return sent.empty() ? Block{} : sent.back();
  }
  std::vector<Block> sent;
};

TEST_F(DrxRegisters, TheConnectBlockAndItsPackets) {
  // What the connect sets before its block.
  DRX_OneShotRequests.AfterConnect = 1;
  DRX_StepDacCodes[0] = DRX_StepDacCodes[1] = 0;
  const Block b = Send();
  // Listed from register 31 down, the order of sending, hence the index 31 - r. Register 1 is
  // 0x12C00: 0x10000 high voltage on, 0x2000 after-connect (bit 13), 0x800 collector pulsed and
  // 0x400 clamp on idle.
  const int64_t want31to0[32] = {0,  0,   103, 96,  104, 1,   0,  0,   0,   104, 107, 100, 1,   65535, 0,       0,
                                 0,  0,   0,   0,   108, 103, 108, 92, 107, 100, 1,   108, 100, 469,   0x12C00, 0};
  for (int r = 31; r >= 0; --r) {
    EXPECT_EQ(b[static_cast<std::size_t>(r)], want31to0[31 - r]) << "register " << r;
  }
  // The packets the link makes of them: first three and last three.
  const std::vector<std::vector<uint8_t>> want = {
      {0x80, 0x1f, 0, 0, 0, 0, 0xd5, 0x74},       {0x80, 0x1e, 0, 0, 0, 0, 0xd5, 0x73},
      {0x80, 0x1d, 0, 0, 0, 0x67, 0xd5, 0xd9},    {0x80, 0x02, 0, 0, 0x01, 0xd5, 0xd7, 0x2c},
      {0x80, 0x01, 0, 0x01, 0x2c, 0, 0x01, 0x57}, {0x80, 0x00, 0, 0, 0, 0, 0xd5, 0x55}};
  const int regs[] = {31, 30, 29, 2, 1, 0};
  for (int i = 0; i < 6; ++i) {
    uint8_t p[8];
    // A packet is 0x80 for a write, the address, the value in four big-endian bytes, and a 16-bit
    // sum of the words before it plus 0x5555. For register 1: 0x8001 + 0x0001 + 0x2C00 + 0x5555 =
    // 0x10157, sent as 01 57.
    BuildRegisterPacket(p, regs[i], b[static_cast<std::size_t>(regs[i])], true);
    EXPECT_EQ(std::vector<uint8_t>(p, p + 8), want[static_cast<std::size_t>(i)]) << "register " << regs[i];
  }
  EXPECT_EQ(DRX_OneShotRequests.AfterConnect, 0);
  EXPECT_EQ(DRX_SampleCounts.Vc, 5);
  EXPECT_EQ(DRX_SampleCounts.Vr, 1);
  EXPECT_EQ(DRX_SampleCounts.Ic, 5);
  EXPECT_EQ(DRX_SampleCounts.Vb, 5);
  // Bit 13 stays in the image until the next block clears it.
  EXPECT_EQ(RegisterImage[1] & kDrxBitAfterConnect, kDrxBitAfterConnect);
  // The request was used up by the first block, so the second is built without the bit.
  EXPECT_EQ(Send()[1] & kDrxBitAfterConnect, 0);
}

TEST_F(DrxRegisters, SamplePeriodAndPulseTiming) {
  // Ticks times rate stays close to 23440: 469 * 50 = 23450 and 234 * 100 = 23400. The 0 comes
  // last because it changes DRX_SampleRate itself, which is checked after the loop.
  const std::pair<int, int64_t> rates[] = {{10, 2344}, {20, 1172}, {30, 781}, {40, 586},
                                           {50, 469},  {80, 293},  {100, 234}, {0, 2344}};
  for (const auto& [rate, ticks] : rates) {
    DRX_SampleRate = rate;
    EXPECT_EQ(Send()[2], ticks) << rate << " Hz";
  }
  EXPECT_EQ(DRX_SampleRate, 10); // 0 was taken as 10

  // Register 18 follows the pulse width only with a pulsed step output (108 for 300, 103 for 80);
  // with a continuous one it is 65535 at both widths. The sample counts depend on the width alone,
  // so a change of width also changes the divisors for the raw sums.
  struct Case {
    int width;
    const char* stepOutput;
    const char* collector;
    int64_t r18, r19, r22;
    DRX_SampleCountsType counts;
  } cases[] = {
      {300, "Continuous", "Pulsed", 65535, 1, 104, {5, 1, 5, 5}},
      {80, "Continuous", "Pulsed", 65535, 1, 104, {1, 1, 1, 1}},
      {300, "Pulsed", "Continuous", 108, 100, 98, {5, 1, 5, 5}},
      {80, "Pulsed", "Continuous", 103, 100, 98, {1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    DRX_PulseWidth = c.width;
    DRX_StepOutputMode = c.stepOutput;
    DRX_CollectorMode = c.collector;
    const Block b = Send();
    EXPECT_EQ(b[18], c.r18) << c.width;
    EXPECT_EQ(b[19], c.r19) << c.width;
    EXPECT_EQ(b[22], c.r22) << c.width;
    // Register 4 depends on the width alone, whatever the two output modes are.
    EXPECT_EQ(b[4], c.width == 80 ? 104 : 108);
    EXPECT_EQ(DRX_SampleCounts.Vc, c.counts.Vc);
    EXPECT_EQ(DRX_SampleCounts.Ic, c.counts.Ic);
    EXPECT_EQ(DRX_SampleCounts.Vb, c.counts.Vb);
  }
}

TEST_F(DrxRegisters, LimitCodesRangesAndModes) {
  DRX_LimitCodes[0] = -1;
  DRX_LimitCodes[1] = 8388607;
  DRX_LimitCodes[2] = -8388607;
  DRX_LimitCodes[3] = 0;
  DRX_StepDacCodes[0] = 3300;
  DRX_StepDacCodes[1] = 3400;
  DRX_IcRange = 2;
  DRX_IbRange = 3;
  DRX_StepMode = "Voltage";
  DRX_CollectorPolarity = "Negative";
  Block b = Send();
  // A negative code goes out as code + 0xFFFFFFFF, one less than its two's complement: -1 becomes
  // 0xFFFFFFFE, and -8388607 becomes 0xFF800000. Zero and positive codes go out unchanged.
  EXPECT_EQ(b[12], 0xFFFFFFFE);
  EXPECT_EQ(b[13], 8388607);
  EXPECT_EQ(b[14], 0xFF800000);
  EXPECT_EQ(b[15], 0);
  EXPECT_EQ(b[16], 3300);
  EXPECT_EQ(b[17], 3400);
  EXPECT_EQ(b[23], 2);
  EXPECT_EQ(b[24], 3);
  EXPECT_EQ(b[25], 1);
  EXPECT_EQ(b[26], 0);
  // The conversion applies to the block only. Written back, it would be applied a second time by
  // the next block.
  EXPECT_EQ(DRX_LimitCodes[0], -1); // the codes themselves are kept
}

TEST_F(DrxRegisters, ControlWordFromTheCommands) {
  // The rows build on each other, since nothing is reset between them. The "keeps" rows need the
  // row before: "ClampOnIdle" leaves 0x400, so "ForceOn" gives 0x400 + 0x100 = 0x500 and
  // "ForceOff" then gives 0x400 + 0x200 = 0x600. Bit 7 works the same way, with "Pulsed" setting
  // the 0x80 that both force commands keep.
  struct Case {
    const char* name;
    std::function<void()> set;
    int64_t mask, want;
  } cases[] = {
      {"clamp off", [] { DRX_ClampCommand = "ClampOff"; }, 0x700, 0x000},
      {"clamp on idle", [] { DRX_ClampCommand = "ClampOnIdle"; }, 0x700, 0x400},
      {"force on keeps bit 10", [] { DRX_ClampCommand = "ForceOn"; }, 0x700, 0x500},
      {"force off keeps bit 10", [] { DRX_ClampCommand = "ForceOff"; }, 0x700, 0x600},
      {"step pulsed", [] { DRX_StepOutputMode = "Pulsed"; }, 0xE0, 0x80},
      {"force active keeps bit 7", [] { DRX_StepOutputMode = "ForceActive"; }, 0xE0, 0xA0},
      {"force idle keeps bit 7", [] { DRX_StepOutputMode = "ForceIdle"; }, 0xE0, 0xC0},
      {"step continuous", [] { DRX_StepOutputMode = "Continuous"; }, 0xE0, 0x00},
      {"collector continuous", [] { DRX_CollectorMode = "Continuous"; }, 0x800, 0},
      {"collector pulsed", [] { DRX_CollectorMode = "Pulsed"; }, 0x800, 0x800},
      {"run", [] { DRX_RunCommand = "Run"; }, 0x3, 0x1},
      {"stop", [] { DRX_RunCommand = "Stop"; }, 0x3, 0x2},
      {"idle", [] { DRX_RunCommand = "Idle"; }, 0x3, 0x0},
      {"start one-shot", [] { DRX_StartStopCommand = "Start"; }, 0xC, 0x4},
      {"stop one-shot", [] { DRX_StartStopCommand = "Stop"; }, 0xC, 0x8},
      {"high voltage off", [] { DRX_HvCommand = "Off"; }, 0x10000, 0},
      {"high voltage on", [] { DRX_HvCommand = "On"; }, 0x10000, 0x10000},
      {"upload", [] { DRX_OneShotRequests.Upload = 1; }, 0x8000, 0x8000},
  };
  for (const Case& c : cases) {
    c.set();
    // The mask hides the bits that earlier rows left set and that this row does not test.
    EXPECT_EQ(Send()[1] & c.mask, c.want) << c.name;
  }
  // After every block: "Idle", the one-shot commands consumed, bits 0-3 and
  // 15 clear in the image.
  DRX_RunCommand = "Run";
  DRX_StartStopCommand = "Start";
  DRX_OneShotRequests.Upload = 1;
  // 0x8005 is upload (0x8000), start (0x4) and run (0x1), all carried by a single block.
  EXPECT_EQ(Send()[1] & 0x8005, 0x8005);
  EXPECT_EQ(DRX_RunCommand, "Idle");
  EXPECT_EQ(DRX_StartStopCommand, "");
  EXPECT_EQ(RegisterImage[1] & 0x800F, 0);
  EXPECT_EQ(Send()[1] & 0x800F, 0);
}

TEST_F(DrxRegisters, EraseKeyForExactlyOneBlock) {
  // Register 30 serves both as the upload index and as the erase key, so a leftover index must not
  // go out in place of the key.
  RegisterImage[30] = 40; // where an upload left it
  DRX_OneShotRequests.Erase = 1;
  Block b = Send();
  // Key and erase bit have to travel in the same block: the simulated tracer refuses an erase bit
  // that comes without the key.
  EXPECT_EQ(b[30], kDrxEraseKey);
  EXPECT_EQ(b[1] & kDrxBitErase, kDrxBitErase);
  // The register is cleared, not put back to 40, so the key cannot go out again.
  EXPECT_EQ(RegisterImage[30], 0);
  EXPECT_EQ(DRX_OneShotRequests.Erase, 0);
  b = Send();
  EXPECT_EQ(b[30], 0);
  EXPECT_EQ(b[1] & kDrxBitErase, 0);
  // Without the erase, register 30 keeps what an upload put there.
  RegisterImage[30] = 12;
  EXPECT_EQ(Send()[30], 12);
}

} // namespace
