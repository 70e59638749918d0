// Shared set-up of the curve tracer's engine tests: every global of the
// engine back to its value at program start, a fixed clock, dialogs
// answered and recorded, and the simulated curve tracer's calibration.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/resources/text.h"
#include "app/settings/settings_keys.h"
#include "curve_tracer/tracer/drx.h"
#include "link/link.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "platform/serial.h"
#include "platform/thread.h"
#include "sim/drx_sim.h"
#include "support/process_state.h"

namespace drx_test {

inline void ResetEngine() {
  DRX_RunCommand = "Idle";
  DRX_StartStopCommand = "Off";
  DRX_HvCommand = "On";
  DRX_ClampCommand = "ClampOnIdle";
  DRX_StepOutputMode = "Continuous";
  DRX_CollectorMode = "Pulsed";
  DRX_StepMode = "Current";
  DRX_CollectorPolarity = "Positive";
  DRX_PulseWidth = 300;
  DRX_SampleRate = 50;
  DRX_IcRange = DRX_IbRange = 0;
  for (int64_t& c : DRX_LimitCodes) {
    c = 0;
  }
  DRX_StepDacCodes[0] = DRX_StepDacCodes[1] = 3200;
  DRX_RunRate = 100;
  DRX_RunRateTimes10 = 1;
  DRX_OneShotRequests = {};
  DRX_SampleCounts = {};
  DRX_CalCoefficients = {};
  DRX_RampPhase = DRX_Running = DRX_HvState = DRX_EndReason = DRX_CalSync = 0;
  DRX_Readings = {};
  for (auto& window : DRX_AverageWindow) {
    for (double& slot : window) {
      slot = 0.0;
    }
  }
  DRX_AverageIndex = 0;
  DRX_SweepState = DRX_StartRequest = DRX_StopRequest = DRX_SweepStep = DRX_LastStep = 0;
  DRX_PointIndex = 0;
  DRX_SetIb = DRX_SetVb = 0.0;
  DRX_StepPolarity = "Positive";
  for (auto& row : DRX_StepTable) {
    for (double& v : row) {
      v = 0.0;
    }
  }
  DRX_ClearSweepPoints();
  DRX_SweepPoints.Dropped = 0;
  DRX_SweepStatusText.clear();
  DRX_EndReasonText.clear();
  DRX_StatusText.clear();
  DRX_CalDownloadState = 0;
  DRX_CalDownload = {};
  DRX_SetCalFileState(DRX_CalFileUse::Unread);
  DRX_CalCapture = {};
  DRX_LinkSeen = 1;
  DRX_StateSeen = -1;
  DRX_HvStateSeen = 0;
  DRX_Connected = 0;
  DRX_ShownConnected = 1;
  DRX_ShownStatusText = DRX_ShownSweepStatus = DRX_ShownEndReason = "x";
  Link_QueueClear(DRX_RxRing);
  DRX_RxRing.Overflows = 0;
  DRX_CurrentRecord = {};
  DRX_BaseGate_ZeroStepOption = 1;
  DRX_BaseGate_ClampMenuOption = 1;
  DRX_SmallCurrentOffset = DRX_SlopeOffsetMeasuredVoltage = DRX_SlopeOffsetMeasuredCurrent = 0.0;
  for (int r = 0; r < 64; ++r) {
    RegisterImage[r] = 0;
  }
  LinkRunning = 0;
  CommThreadQuit = 0;
  LastRxTime = 0;
  LastPollTime = 0;
  FrameValid = 0;
  RxErrorCount = 0;
  EventCode = 0;
  LeftClickPending = RightClickPending = GeometryChanged = 0;
  PanelDirty = 0;
  LastRedrawTime = 0;
}
// Before every test of a program that includes this header, whatever ran
// before it.
inline const bool kResetBeforeEveryTest = velk_test::ResetBeforeEveryTest(&ResetEngine);

// The simulator's calibration file as DRX_cal.txt, loaded by the real loader.
inline void InstallSimCalibration() {
  const std::vector<uint8_t> bytes = velk_sim::DrxCalFileBytes(velk_sim::DrxSimCalibration().lines);
  std::FILE* f = std::fopen(kDrxCalFileName, "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  DRX_LoadCalCoefficients();
}

// DRX_cal.txt as it stands (or its absence) judged the connected unit's
// own, as a download of the unit's block leaves it.
inline void FileIsUnitsOwn() {
  std::string bytes;
  DRX_SetCalFileState(DRX_CalFileUse::UnitsOwn,
                      ReadFileBytes(kDrxCalFileName, bytes) ? std::optional<std::string>(bytes) : std::nullopt);
}

// A record with a status word and sums.
inline DRX_Record Rec(int64_t status, int64_t dataWord = 0, int64_t ic = 0, int64_t vc = 0, int64_t vr = 0,
                      int64_t vb = 0) {
  DRX_Record r;
  r.Status = status;
  r.DataWord = dataWord;
  r.Ic = ic;
  r.Vc = vc;
  r.Vr = vr;
  r.Vb = vb;
  return r;
}

// Base fixture: engine reset, a fixed clock, dialogs recorded.
class EngineTest : public testing::Test {
protected:
  void SetUp() override {
    ResetEngine();
    plat::setMsClockForTest([this] { return nowMs.load(); });
    plat::setDialogHook([this](const plat::DialogRequest& r) {
      std::lock_guard<std::mutex> lock(dialogMutex);
      dialogs.push_back(r);
      if (onBox) {
        onBox();
      }
      plat::DialogAnswer a;
      if ((r.flags & plat::MsgYesNo) != 0) {
        a.result = yesNoAnswer.load();
      }
      return a;
    });
  }
  void TearDown() override {
    plat::setDialogHook(nullptr);
    plat::setMsClockForTest(nullptr);
    ResetEngine();
  }
  // What a Yes/No box is answered (neither Yes nor No by default).
  std::atomic<int> yesNoAnswer{plat::ResultOk};
  // Called as each box comes, once it is recorded.
  std::function<void()> onBox;
  // Message boxes shown so far, as "title|text".
  std::vector<std::string> Messages() {
    std::lock_guard<std::mutex> lock(dialogMutex);
    std::vector<std::string> out;
    for (const auto& d : dialogs) {
      if (d.kind == plat::DialogMessage) {
        out.push_back(d.title + "|" + d.text);
      }
    }
    return out;
  }

  // How many message boxes shown so far hold `text`.
  int MessagesWith(const std::string& text) {
    int n = 0;
    for (const std::string& m : Messages()) {
      n += m.find(text) != std::string::npos ? 1 : 0;
    }
    return n;
  }

  std::atomic<int64_t> nowMs{100000};
  std::mutex dialogMutex;
  std::vector<plat::DialogRequest> dialogs;
};

// The engine beside a simulated curve tracer on "COM<com>" (DRX_ComPort)
// whose device time moves only when a test steps it.
class SimulatorTest : public EngineTest {
protected:
  explicit SimulatorTest(int com) : com_(com) {}
  void SetUp() override {
    EngineTest::SetUp();
    plat::initGui();
    sim = std::make_unique<velk_sim::DrxSim>(com_);
    writtenBefore_ = plat::serialBytesWritten();
    ASSERT_TRUE(sim->ok());
    sim->setPaced(false);
    sim->step(0);
    DRX_ComPort = com_;
  }
  void TearDown() override {
    sim.reset();
    EngineTest::TearDown();
  }
  // The simulator's block count once everything sent so far has reached it
  // and been applied.
  int SettledBlocks() {
    const uint64_t sent = plat::serialBytesWritten() - writtenBefore_;
    EXPECT_TRUE(sim->waitFor([&] { return sim->handled(sent); }));
    return sim->blockCount();
  }

  const int com_;
  uint64_t writtenBefore_ = 0; // bytes written to serial ports before the simulator
  std::unique_ptr<velk_sim::DrxSim> sim;
};

// Serial port 224 open on the simulator, which only listens: its records of
// the packets make a recording link.  No communication thread runs; tests
// hand records over themselves.
class RecordingLinkTest : public SimulatorTest {
protected:
  RecordingLinkTest() : SimulatorTest(62) {}
  void SetUp() override {
    SimulatorTest::SetUp();
    std::lock_guard<std::recursive_mutex> lock(LinkTransportMutex());
    ASSERT_TRUE(Link_OpenSerialLink(com_, 115200, 250000));
    LinkRunning = 1;
  }
  void TearDown() override {
    {
      std::lock_guard<std::recursive_mutex> lock(LinkTransportMutex());
      plat::closeSerialPort(kSerialLinkPort);
      LinkRunning = 0;
    }
    SimulatorTest::TearDown();
  }
  // Waits until the simulator has seen `count` packets in all.
  bool WaitPackets(std::size_t count) {
    return sim->waitFor([&] { return sim->packets().size() >= count; });
  }
  // One handler pass, with a record handed over first.
  void Pass() { DRX_HandleEvent(); }
  void Feed(const DRX_Record& r) {
    DRX_PublishRecord(r);
    Pass();
  }
};

// Lines of log.txt that hold `text`.
inline int LogLinesWith(const std::string& text) {
  std::vector<std::string> lines;
  ReadTextLines("log.txt", lines);
  int n = 0;
  for (const std::string& l : lines) {
    n += l.find(text) != std::string::npos ? 1 : 0;
  }
  return n;
}

} // namespace drx_test
