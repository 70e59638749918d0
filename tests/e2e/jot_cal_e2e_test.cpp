// The picoammeter calibration end to end: the real meter and calibration
// code against the simulated JOT310 on a pseudo-terminal, with the real
// widgets offscreen.  Frames are sent in lockstep with the program's passes
// so that every frame is taken, as at the instrument's own 2-10 Hz.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/resources/text.h"
#include "app/settings/settings_keys.h"
#include "e2e/jot_e2e_support.h"
#include "link/link.h"
#include "link/serial_loop.h"
#include "picoammeter/calibration/calibration.h"
#include "picoammeter/meter/jot.h"
#include "picoammeter/meter/window.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/gui_state.h"
#include "platform/platform.h"
#include "platform/thread.h"
#include "sim/jot_sim.h"
#include "sim/jot_sim_coefficients.h"
#include "sim/jot_sim_factory.h"
#include "support/files.h"

namespace {

constexpr int kCom = 41;
constexpr int kWindow = 1816;
// The simulated instrument's hidden source DAC: 15100 + 124 codes per volt.
constexpr double kDacMid = 15100, kDacSlope = 124;

velk_sim::JotCoefWords idealBlock() { return velk_sim::JotSimFactoryBlock(); }

std::string fileText(const velk_sim::JotCoefWords& w) { return velk_sim::JotSimCalFileText(w); }

double fullScale(int r) { return velk_sim::JotSimCalibration(r).curPos; }

void pushControl(int control) { velk_test::JotPushWindowEvent(plat::EventControl, control); }

class JotCalE2e : public testing::Test {
protected:
  void SetUp() override {
    guard = std::make_unique<velk_test::JotHangGuard>(240000);
    plat::initGui();
    plat::setDialogHook([this](const plat::DialogRequest& r) {
      messages.push_back(r.title + " " + r.text);
      return plat::DialogAnswer{};
    });
    sim = std::make_unique<velk_sim::JotSim>(kCom);
    ASSERT_TRUE(sim->ok());
    sim->setStreaming(false); // frames only in lockstep with the passes
    Link_SetSerialGatherMsForTest(0); // ... each answered at once, not gathered
    sim->setDacCharacteristic(kDacMid, kDacSlope);
    memory = std::make_unique<velk_sim::JotCoefMemory>(*sim);
    memory->setWords(idealBlock());
    ASSERT_NE(plat::openWindow(1, 0, 0, 500, 500, "VELK", plat::WinNormal), 0);
    JOT_InitSettleMs = 0; // no settling pause between fixtures
    JOT_InitWindow();
    JOT_ComPort = kCom;
    JOT_CalState = 0;
  }
  void TearDown() override {
    guard->step("tear-down");
    velk_test::JotEndForTest();
    memory.reset();
    sim.reset();
    plat::setDialogHook({});
    guard.reset();
  }

  // A fresh frame from the instrument, then passes of the meter's handler
  // until no frame waits, as the main loop runs them (frames queued while
  // the calibration window held the loop are worked off first).
  void framePass() {
    const uint64_t seq = JOT_FrameSequence();
    sim->sendFrame();
    const int64_t deadline = velk_sim::SteadyMs() + 2000;
    while (JOT_FrameSequence() == seq && LinkRunning.load() == 1 && velk_sim::SteadyMs() < deadline) {
      plat::waitEvent(2);
    }
    EventCode = 0;
    do {
      JOT_HandleEvent();
      const std::string shown = plat::getText(kJotLinkText);
      if (statusTexts.empty() || statusTexts.back() != shown) {
        statusTexts.push_back(shown);
      }
    } while (FrameValid.load() == 1);
  }
  // Passes until the loader is idle again (two reads, settling, maybe a
  // rewrite), bounded; a loader that does not get there says where it stood.
  bool runLoaderToIdle(int maxFrames = 6000) {
    guard->step("the loader reading the block");
    const int64_t deadline = velk_sim::SteadyMs() + 2 * velk_sim::kWaitBoundMs;
    for (int i = 0; i < maxFrames && JOT_CalState != 14; ++i) {
      if (LinkRunning.load() != 1 || velk_sim::SteadyMs() > deadline) {
        ADD_FAILURE() << "the loader stopped at state " << JOT_CalState << " (" << JOT_CalStatus << ") after " << i
                      << " frames, the link " << (LinkRunning.load() == 1 ? "up" : "down");
        return false;
      }
      framePass();
    }
    framePass(); // the handler shows the idle tag on its next frame
    return JOT_CalState == 14;
  }
  bool seen(const std::string& text) const {
    return std::find(statusTexts.begin(), statusTexts.end(), text) != statusTexts.end();
  }

  std::unique_ptr<velk_test::JotHangGuard> guard;
  std::unique_ptr<velk_sim::JotSim> sim;
  std::unique_ptr<velk_sim::JotCoefMemory> memory;
  std::vector<std::string> messages;
  std::vector<std::string> statusTexts;
};

TEST_F(JotCalE2e, LoaderBringsAWrongFileInStepWithTheInstrument) {
  velk_sim::JotCoefWords wrong = idealBlock();
  wrong[0] = 19000;
  wrong[30] = 1;
  std::ofstream("JOT_cal.txt", std::ios::binary) << fileText(wrong) << "stale tail\r\n";
  JOT_StartConnection();
  ASSERT_EQ(LinkRunning.load(), 1);
  ASSERT_TRUE(runLoaderToIdle());
  EXPECT_EQ(velk_test::readFile("JOT_cal.txt"), fileText(idealBlock()));
  for (const char* tag : {"  (CAL#2-0)", "  (CAL#5-0)", "  (CAL#9-1)", "  (CAL#10)", "  (CAL#11)"}) {
    EXPECT_TRUE(seen(tag)) << tag;
  }
  EXPECT_EQ(statusTexts.back(), " ");
  EXPECT_EQ(JOT_DacPos40, 20000);
  EXPECT_EQ(JOT_RangeCal[3].CurPos, fullScale(3));
  // Readings use the loaded coefficients.
  sim->setCurrent(0.5 * fullScale(1));
  framePass();
  EXPECT_NEAR(JOT_SampleCurrent, 0.5 * fullScale(1), 1e-6 * fullScale(1));
}

// The loader's box about a differing JOT_cal.txt left up for long (5 s, the
// instrument streaming meanwhile): shown once, and the link stays up, the
// communication thread reading frames all the while.
TEST_F(JotCalE2e, ALoadersBoxComesOnceAndTheLinkStaysUp) {
  velk_sim::JotCoefWords wrong = idealBlock();
  wrong[0] = 19000;
  std::ofstream("JOT_cal.txt", std::ios::binary) << fileText(wrong);
  const std::string model = activeinstrument;
  activeinstrument = "JOT310";
  messages.clear();
  int linkAtBoxEnd = -1;
  plat::setDialogHook([&](const plat::DialogRequest& r) {
    messages.push_back(r.title + " " + r.text);
    sim->setFramePeriodMs(20);
    sim->setStreaming(true);
    std::this_thread::sleep_for(std::chrono::seconds(5));
    linkAtBoxEnd = LinkRunning.load();
    sim->setStreaming(false);
    return plat::DialogAnswer{};
  });
  JOT_StartConnection();
  ASSERT_EQ(LinkRunning.load(), 1);
  ASSERT_TRUE(runLoaderToIdle());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].rfind("Info #0075 JOT310's calibration differs from JOT_cal.txt", 0), 0u) << messages[0];
  EXPECT_EQ(linkAtBoxEnd, 1) << "the watchdog was fed while the box was up";
  EXPECT_EQ(LinkRunning.load(), 1);
  int connects = 0;
  for (const velk_sim::JotRegisters& block : sim->blocks()) {
    connects += (block[1] & 0x2000) != 0 ? 1 : 0;
  }
  EXPECT_EQ(connects, 1);
  EXPECT_EQ(velk_test::readFile("JOT_cal.txt"), fileText(idealBlock()));
  activeinstrument = model;
}

// JOT_cal.txt cannot be read (a folder of that name: as root every file can
// be read) or written (every write fails): the block read twice is applied
// in memory, the user told once, and 10 V into 10 MOhm on the 2 uA range
// reads 1.000 uA.  The status says the calibration was not saved.
TEST_F(JotCalE2e, AFileThatCannotBeSavedStillGivesCalibratedReadings) {
  for (const bool unreadable : {true, false}) {
    SCOPED_TRACE(unreadable);
    messages.clear();
    statusTexts.clear();
    JOT_CalState = 0;
    JOT_DacPos40 = 20000;
    JOT_DacNeg40 = 10000;
    for (auto& r : JOT_RangeCal) {
      r = {};
    }
    if (unreadable) {
      ASSERT_TRUE(std::filesystem::create_directory("JOT_cal.txt"));
    } else {
      std::filesystem::remove("JOT_cal.txt");
      plat::setFileWriteFaultForTest(plat::FileWriteFault::Create);
    }
    sim->setDacCharacteristic(15000, 125);
    if (LinkRunning.load() != 1) {
      JOT_StartConnection();
    }
    ASSERT_EQ(LinkRunning.load(), 1);
    ASSERT_TRUE(runLoaderToIdle());
    plat::setFileWriteFaultForTest(plat::FileWriteFault::None);
    EXPECT_EQ(statusTexts.back(), "  (CAL not saved)");
    std::vector<std::string> told;
    for (const std::string& m : messages) {
      if (m.find("JOT_cal.txt") != std::string::npos) {
        told.push_back(m);
      }
    }
    ASSERT_EQ(told.size(), 1u);
    const char* said = unreadable ? "Error #0068 JOT_cal.txt cannot be read" : "Error #0074 JOT_cal.txt could not be written";
    EXPECT_EQ(told[0].rfind(said, 0), 0u) << told[0];
    EXPECT_NE(told[0].find("used without being saved."), std::string::npos) << told[0];
    EXPECT_EQ(std::filesystem::is_directory("JOT_cal.txt"), unreadable);

    sim->setCurrent(std::nullopt); // the load: 10 MOhm from the source
    JOT_RangeIndex = 3;            // 2uA
    JOT_SourceVolts = 10;
    JOT_SourcePolarity = "Positive";
    JOT_SourceOutput = "On";
    for (int i = 0; i < 80; ++i) {
      framePass();
    }
    EXPECT_EQ(JOT_Range, 4);
    EXPECT_NEAR(std::fabs(JOT_Current), 1e-6, 1e-9);
    EXPECT_EQ(plat::getText(kJotTextReadout), "1.000");
    if (unreadable) {
      std::filesystem::remove("JOT_cal.txt");
    }
  }
}

// A script run one step per pass of the calibration window's loop: each
// step returns true when done.  Frames are fed one per taken frame.
struct Script {
  std::vector<std::function<bool()>> steps;
  std::size_t at = 0;
  void press(int control) {
    steps.push_back([control] {
      pushControl(control);
      return true;
    });
  }
  void then(std::function<void()> f) {
    steps.push_back([f] {
      f();
      return true;
    });
  }
  void until(std::function<bool()> f) { steps.push_back(std::move(f)); }
  void frames(int n) {
    auto start = std::make_shared<int64_t>(-1);
    steps.push_back([start, n] {
      if (*start < 0) {
        *start = FrameCount.load();
      }
      return FrameCount.load() >= *start + n;
    });
  }
  void close() {
    steps.push_back([] {
      plat::Event e;
      e.kind = plat::EventClose;
      e.window = kWindow;
      plat::gui::pushEvent(e);
      return true;
    });
  }
};

TEST_F(JotCalE2e, FullCalibrationIsStoredAndReadBack) {
  std::ofstream("JOT_cal.txt", std::ios::binary) << fileText(idealBlock());
  JOT_StartConnection();
  framePass(); // the loader loads the file on its first two passes
  framePass();
  ASSERT_EQ(JOT_DacPos40, 20000);
  // The window opens before the instrument's block has been read, so STORE
  // asks whether to go ahead; every value is captured here, so Yes.
  plat::setDialogHook([this](const plat::DialogRequest& r) {
    messages.push_back(r.title + " " + r.text);
    plat::DialogAnswer a;
    if (r.title == kJotStoreUnreadTitle) {
      a.result = plat::ResultYes;
    }
    return a;
  });
  // The instrument's hidden input offset: 2 % of full scale on every range.
  velk_sim::JotLoad load;

  Script s;
  // Trims register 7 until the source reads `volts` within half a code.
  auto trim = [this](double volts) {
    // The DAC code at the last press: until the handler has taken that press
    // (a busy machine may hand it over a pass later), press nothing more.
    auto pressedAt = std::make_shared<int64_t>(-1);
    return [this, volts, pressedAt] {
      if (*pressedAt == JOT_DacRaw) {
        return false; // the last press has not been handled yet
      }
      if (sim->reg(7) != JOT_DacRaw) {
        return false; // the last send has not reached the instrument yet
      }
      const double codes = (volts - sim->sourceVolts()) * kDacSlope;
      if (std::fabs(codes) < 0.5) {
        return true;
      }
      *pressedAt = JOT_DacRaw;
      pushControl(codes > 12 ? 555 : codes < -12 ? 558 : codes > 0 ? 556 : 557);
      return false;
    };
  };
  s.press(295);
  s.until(trim(40.0));
  s.press(296);
  s.press(297);
  s.until(trim(-40.0));
  s.press(298);
  s.then([this] {
    EXPECT_EQ(JOT_CalDacPos, 20060);
    EXPECT_EQ(JOT_CalDacNeg, 10140);
    EXPECT_EQ(JOT_DacRaw, 15100);
  });
  for (int r = 1; r <= 8; ++r) {
    const int m = JOT_CalRowBase(r);
    const JOT_CalRangeRow& row = JOT_CalSetupTable[r];
    const double ohms = ParseLeadingNumber(row.resistanceText).value_or(0) * row.resistanceFactor;
    s.then([this, r, ohms, &load] {
      load.resistanceOhms = ohms;
      load.offsetAmps = 0.02 * fullScale(r);
      load.noiseAmps = 1e-5 * fullScale(r);
      sim->setLoad(load);
    });
    s.press(m);
    for (int sign : {+1, -1}) {
      const int off = sign > 0 ? 0 : 9;
      s.press(m + 8 + off);
      if (row.volts >= 2) {
        s.press(m + 3 + off); // I = V/R is exact at 20 V and 2 V
      } else {
        s.until([this] { return sim->reg(7) == JOT_DacRaw; });
        s.then([this, m, off, ohms, &row] { // 0.2 V is a fraction of a code: type a measurement
          const double amps = sim->sourceVolts() / ohms;
          plat::setText(m + 4 + off, FormatFixed(amps * row.currentFactor, 6));
        });
      }
      s.frames(12); // the rolling mean of 10 settles
      s.press(m + 6 + off);
      s.then([m, off, r] {
        EXPECT_FALSE(plat::isHidden(m + 7 + off)) << "range " << r << " stable";
      });
    }
  }
  s.press(324);
  s.then([this] { EXPECT_FALSE(plat::isHidden(379)); });
  s.press(325);
  s.until([] { return JOT_StoreReadBackRunning.load() == 1; }); // asked, answered Yes, the transfers out
  s.then([] { EXPECT_TRUE(plat::isHidden(380)) << "no tick before the block is read back"; });
  s.until([] { return JOT_StoreReadBackRunning.load() == 0; });
  s.then([this] {
    EXPECT_FALSE(plat::isHidden(380));
    EXPECT_TRUE(plat::isHidden(JOT_CalProgressBar));
  });
  s.close();

  std::size_t passes = 0;
  int64_t fedAt = -1;
  int idle = 0;
  JOT_CalPassHook = [&] {
    ++passes;
    if (FrameCount.load() != fedAt || ++idle > 20) {
      fedAt = FrameCount.load();
      idle = 0;
      sim->sendFrame();
    }
    if (s.at < s.steps.size() && s.steps[s.at]()) {
      ++s.at;
    }
    ASSERT_LT(passes, 200000u);
  };
  JOT_CalWaitHook = [this](int) { sim->sendFrame(); }; // the instrument keeps streaming
  sim->clearObservations();
  JOT_CalibrationWindow();
  JOT_CalPassHook = {};
  JOT_CalWaitHook = {};
  ASSERT_EQ(s.at, s.steps.size());

  // STORE: 51 transfers at byte addresses 0, 4, ... 200, then closing.
  const auto stores = memory->stores();
  ASSERT_EQ(stores.size(), 51u);
  for (int i = 0; i < 51; ++i) {
    EXPECT_EQ(stores[i].first, 4 * i);
  }
  EXPECT_EQ(memory->erases(), 1);
  EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                          [](const std::string& m) { return m.rfind("Warning #0101 ", 0) == 0; }),
            1);
  velk_sim::JotCoefWords expected;
  expected.fill(velk_sim::JotCoefMemory::kErased); // the host never writes words 102..255
  for (int n = 0; n < 102; ++n) {
    expected[n] = JOT_CoefStoreImage[2 * n];
  }
  EXPECT_EQ(memory->words(), expected);
  EXPECT_EQ(expected[0], 20060);
  EXPECT_EQ(LinkRunning.load(), 0);
  const auto blocks = sim->blocks();
  ASSERT_FALSE(blocks.empty());
  EXPECT_EQ(blocks.back()[1] & 0x10000, 0) << "LED off at closing";
  EXPECT_EQ(blocks.back()[1] & 0x8000, 0);
  EXPECT_FALSE(plat::isWindow(kWindow));

  // Reconnect: the loader reads back what STORE wrote.
  statusTexts.clear();
  JOT_StartConnection();
  ASSERT_TRUE(runLoaderToIdle());
  EXPECT_EQ(velk_test::readFile("JOT_cal.txt"), fileText(expected));
  EXPECT_EQ(JOT_DacPos40, 20060);

  // Readings against the hidden characteristic: 10 V into R = 10 V / (fs / 2).
  JOT_SourceOutput = "On";
  JOT_SourcePolarity = "Positive";
  JOT_SourceVolts = 10;
  for (int r = 1; r <= 8; ++r) {
    load.resistanceOhms = 10.0 / (0.5 * fullScale(r));
    load.offsetAmps = 0.02 * fullScale(r);
    load.noiseAmps = 1e-5 * fullScale(r);
    sim->setLoad(load);
    JOT_RangeIndex = r - 1;
    for (int i = 0; i < 3; ++i) {
      framePass();
    }
    EXPECT_EQ(JOT_Range, r);
    EXPECT_NEAR(JOT_SampleCurrent, 0.5 * fullScale(r), 2e-3 * fullScale(r)) << "range " << r;
  }
}

TEST_F(JotCalE2e, EraseWithTheLinkDroppedSendsNothing) {
  std::ofstream("JOT_cal.txt", std::ios::binary) << fileText(idealBlock());
  JOT_StartConnection();
  ASSERT_EQ(LinkRunning.load(), 1);
  Script s;
  s.then([this] {
    sim->hangUp(); // the cable is pulled while the window is open
  });
  s.until([] { return LinkRunning.load() == 0; });
  s.press(324);
  s.press(325);
  s.then([this] {
    EXPECT_TRUE(plat::isHidden(379));
    EXPECT_TRUE(plat::isHidden(380));
    EXPECT_EQ(memory->erases(), 0);
    EXPECT_TRUE(memory->stores().empty());
  });
  s.close();
  JOT_CalPassHook = [&] {
    if (s.at < s.steps.size() && s.steps[s.at]()) {
      ++s.at;
    }
  };
  JOT_CalWaitHook = [](int) {};
  JOT_CalibrationWindow();
  EXPECT_EQ(s.at, s.steps.size());
  const std::string noLink = "Info #xxxx No USB detected - Please connect to device and retry";
  EXPECT_EQ(std::count(messages.begin(), messages.end(), noLink), 2);
}

} // namespace
