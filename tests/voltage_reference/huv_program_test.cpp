// Programming the 64 EEPROM locations: the sequencer's steps on the test's
// clock, each location sent as a control word to the simulated HUV72Z on a
// pseudo-terminal, "done" only when every location went out and read back
// as sent in the EEPROM the instrument reports.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sim/huv_sim.h"
#include "voltage_reference/huv_fixture.h"

namespace {

constexpr int kCom = 61;

class HuvProgram : public huv_test::WindowTest {
protected:
  std::unique_ptr<velk_sim::HuvSim> sim;

  void SetUp() override {
    WindowTest::SetUp();
    sim = std::make_unique<velk_sim::HuvSim>(kCom, 0); // no frames: only the packets matter
    ASSERT_TRUE(sim->ok());
    HUV_ComPortNumber = kCom;
    HUV_StartConnection();
    ASSERT_EQ(LinkRunning.load(), 1);
    SetRow(1, "100", "1000");
    SetRow(2, "300", "3000");
    HUV_HandleGadget(kHuvGenerateButton);
  }
  void TearDown() override {
    WindowTest::TearDown();
    sim.reset();
  }
  void SetRow(int n, const char* adc, const char* pwm) {
    plat::setText(HUV_RowControl(n, 1), adc);
    plat::setText(HUV_RowControl(n, 2), pwm);
  }
  // Runs the main loop's passes until the sequencer stops or its next
  // location is `until` (bounded); the status text and the time of every
  // pass that sent a location or stopped the run.
  // The instrument, having taken the last word sent, reports all 128 bytes
  // of its locations (one frame each); the handler takes them at the
  // present time.
  void ReportEeprom() {
    ASSERT_TRUE(sim->waitFor([&] { return sim->controlWord() == HUV_ControlWord; }))
        << "the last word sent never reached the instrument";
    const uint64_t before = HUV_FrameQueue.Written.load();
    sim->sendFrames(2 * kHuvLocations);
    ASSERT_TRUE(sim->waitFor([&] { return HUV_FrameQueue.Written.load() >= before + 2 * kHuvLocations; }))
        << "the instrument's report never all reached the queue";
    const int64_t end = velk_sim::SteadyMs() + velk_sim::kWaitBoundMs;
    while (Link_QueueWaiting(HUV_FrameQueue) > 0) {
      ASSERT_LT(velk_sim::SteadyMs(), end) << "the handler never took every frame waiting";
      Pass();
    }
  }
  struct Run {
    std::vector<std::string> statuses;
    std::vector<int64_t> stepTimes;
  };
  // With readBack, the instrument reports its whole EEPROM before every
  // read-back step (after location 63).
  Run RunSequencer(int until = 65, bool readBack = true) {
    Run run;
    for (int i = 0; i < 10000 && HUV_ProgramStep.Active == 1 && HUV_ProgramStep.NextLocation < until; ++i) {
      if (readBack && HUV_ProgramStep.NextLocation == kHuvLocations) {
        ReportEeprom();
      }
      const int64_t lastWrite = HUV_ProgramStep.LastWriteMs;
      const int64_t t = NextRequestedPass();
      if (HUV_ProgramStep.LastWriteMs != lastWrite || HUV_ProgramStep.Active == 0) {
        run.stepTimes.push_back(t);
        run.statuses.push_back(Text(kHuvStatusText));
      }
    }
    return run;
  }
};

TEST_F(HuvProgram, SixtyFourLocationsInOrderThenDone) {
  const int64_t start = nowMs.load();
  HUV_HandleGadget(kHuvProgramButton);
  EXPECT_EQ(Text(kHuvStatusText), "programming");
  const Run run = RunSequencer();
  ASSERT_EQ(run.stepTimes.size(), 65u);
  EXPECT_EQ(run.stepTimes.front(), start); // the first location at once
  for (std::size_t i = 1; i < run.stepTimes.size(); ++i) {
    EXPECT_EQ(run.stepTimes[i] - run.stepTimes[i - 1], 101) << i;
  }
  for (int n = 0; n < 64; ++n) {
    EXPECT_EQ(run.statuses[static_cast<std::size_t>(n)],
              "address: " + std::to_string(n) + ", data: " + std::to_string(HUV_ProgramImage[n]));
  }
  EXPECT_EQ(run.statuses.back(), "done");
  EXPECT_EQ(HUV_ProgramImage[0], 100);
  EXPECT_EQ(HUV_ProgramImage[7], 1120);
  EXPECT_EQ(HUV_ProgramImage[63], 300);

  ASSERT_TRUE(sim->waitFor([&] { return sim->stores().size() >= 64; }));
  const auto stores = sim->stores();
  ASSERT_EQ(stores.size(), 64u);
  for (int n = 0; n < 64; ++n) {
    EXPECT_EQ(stores[static_cast<std::size_t>(n)].store.location, n);
    EXPECT_EQ(stores[static_cast<std::size_t>(n)].store.data, HUV_ProgramImage[n]) << n;
    EXPECT_EQ(sim->location(n), HUV_ProgramImage[n]) << n;
    // Comms (ticked) and the write flag, nothing else in the low byte.
    EXPECT_EQ(stores[static_cast<std::size_t>(n)].value & 0xFF, 0xADu);
  }
  EXPECT_EQ(sim->badPackets(), 0);
}

TEST_F(HuvProgram, ProgramAgainMidwayStartsOverFromLocationZero) {
  HUV_HandleGadget(kHuvProgramButton);
  RunSequencer(11); // locations 0..10
  ASSERT_EQ(HUV_ProgramStep.NextLocation, 11);
  SetRow(1, "50", "1000"); // a fresh image: location 0 follows the rows
  HUV_HandleGadget(kHuvProgramButton);
  EXPECT_EQ(Text(kHuvStatusText), "programming");
  const Run run = RunSequencer();
  ASSERT_EQ(run.statuses.size(), 65u);
  EXPECT_EQ(run.statuses.front(), "address: 0, data: 50");
  EXPECT_EQ(run.statuses.back(), "done");
  ASSERT_TRUE(sim->waitFor([&] { return sim->stores().size() >= 75; }));
  EXPECT_EQ(sim->stores()[11].store.location, 0);
  EXPECT_EQ(sim->location(0), 50);
}

TEST_F(HuvProgram, ALinkLostMidwayStopsWithoutDone) {
  HUV_HandleGadget(kHuvProgramButton);
  RunSequencer(6); // locations 0..5
  ASSERT_EQ(HUV_ProgramStep.NextLocation, 6);
  HUV_StopConnection();
  const Run run = RunSequencer();
  EXPECT_EQ(HUV_ProgramStep.Active, 0);
  EXPECT_EQ(Text(kHuvStatusText), "address: 5, data: 1000");
  EXPECT_EQ(Messages(), std::vector<std::string>{"Info #xxxx No USB detected - Please connect to device and retry"});
  nowMs += 1000;
  Pass();
  EXPECT_EQ(Text(kHuvStatusText), "address: 5, data: 1000");
  ASSERT_TRUE(sim->waitFor([&] { return sim->stores().size() >= 6; }));
  EXPECT_EQ(sim->stores().size(), 6u);
}

TEST_F(HuvProgram, AWornLocationIsSentAgainThenNamedInsteadOfDone) {
  sim->setWornLocation(5); // takes the word, keeps 0
  HUV_HandleGadget(kHuvProgramButton);
  const Run run = RunSequencer();
  EXPECT_EQ(HUV_ProgramStep.Active, 0);
  ASSERT_EQ(run.statuses.size(), 64u + 3u + 1u); // 64 locations, 3 retries, the verdict
  for (std::size_t i = 64; i < 67; ++i) {
    EXPECT_EQ(run.statuses[i], "address: 5, data: 1000");
  }
  EXPECT_EQ(run.statuses.back(), "failed: 5");
  EXPECT_EQ(Messages(), std::vector<std::string>{"Warning #0085 HUV72Z EEPROM not programmed - location(s) 5 did "
                                                 "not read back as sent. Please check the connection and press "
                                                 "Program again"});
  ASSERT_TRUE(sim->waitFor([&] { return sim->stores().size() >= 67; }));
  const auto stores = sim->stores();
  ASSERT_EQ(stores.size(), 67u);
  for (std::size_t i = 64; i < 67; ++i) {
    EXPECT_EQ(stores[i].store.location, 5);
  }
  for (int n = 0; n < 64; ++n) {
    EXPECT_EQ(sim->location(n), n == 5 ? 0 : HUV_ProgramImage[n]) << n;
  }
}

TEST_F(HuvProgram, AnInstrumentThatReportsNothingTimesOutWithEveryLocationNamed) {
  HUV_HandleGadget(kHuvProgramButton);
  const Run run = RunSequencer(65, false);
  EXPECT_EQ(HUV_ProgramStep.Active, 0);
  ASSERT_EQ(run.statuses.size(), 65u); // nothing is sent again without a report that differs
  EXPECT_EQ(run.statuses.back(), "failed: 0-63");
  EXPECT_GT(run.stepTimes.back() - run.stepTimes[63], kHuvReadBackTimeoutMs);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_NE(Messages()[0].find("location(s) 0-63 did not read back"), std::string::npos);
}

TEST(HuvReadBack, ChecksAndLists) {
  using R = HUV_ReadBack;
  struct Case {
    int low, high, lowReports, highReports, value;
    R want;
  } const cases[] = {
      {0xE8, 0x03, 1, 1, 1000, R::Matches},   {0xE8, 0x03, 0, 1, 1000, R::Waiting},
      {0x00, 0x00, 1, 1, 1000, R::Waiting},   {0x00, 0x00, 2, 1, 1000, R::Waiting},
      {0x00, 0x00, 2, 2, 1000, R::Differs},   {0xE8, 0x03, 5, 5, 1000 + 65536, R::Matches},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HUV_CheckReadBack(c.low, c.high, c.lowReports, c.highReports, c.value), c.want)
        << c.low << " " << c.high << " " << c.lowReports << " " << c.highReports;
  }
}

TEST_F(HuvProgram, SendWritesOneLocationOnlyWhileProgramIsTicked) {
  plat::setState(kHuvProgramBox, 1);
  plat::setText(kHuvLocationEdit, "5");
  plat::setText(kHuvPwmEdit, "1000");
  HUV_HandleGadget(kHuvSendButton);
  HUV_HandleGadget(kHuvSendButton); // unticked now: no write flag
  ASSERT_TRUE(sim->waitFor([&] { return sim->packets().size() >= 2; }));
  const auto packets = sim->packets();
  EXPECT_EQ(packets[0].value, 0x03E805ADu);
  EXPECT_TRUE(packets[0].stored);
  EXPECT_EQ(packets[1].value, 0x03E80501u);
  EXPECT_FALSE(packets[1].stored);
  EXPECT_EQ(sim->location(5), 1000);
  const std::vector<uint8_t> wire = sim->hostBytes();
  ASSERT_EQ(wire.size(), 16u);
  EXPECT_EQ(std::vector<uint8_t>(wire.begin(), wire.begin() + 8),
            (std::vector<uint8_t>{0x80, 0x01, 0x03, 0xE8, 0x05, 0xAD, 0xDE, 0xEB}));
}

} // namespace
