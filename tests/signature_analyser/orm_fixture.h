// Shared set-up of the signature analyser's link and engine tests: the
// simulated analyser on the simulated FTDI device (frames in step mode
// unless a test asks for real time), the station's globals as at program
// start, message boxes recorded instead of shown, and the running model.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/resources/layout.h"
#include "app/settings/settings_keys.h"
#include "link/link.h"
#include "platform/clock.h"
#include "platform/gui_testing.h"
#include "platform/platform.h"
#include "platform/thread.h"
#include "signature_analyser/plans/plans.h"
#include "signature_analyser/station/orm.h"
#include "sim/bounded_wait.h"
#include "sim/ftdi_sim.h"
#include "sim/orm_sim.h"
#include "sim/sim_actions.h"
#include "support/process_state.h"

namespace orm_test {

namespace sim = velk_sim::ftdisim;
namespace orm = velk_sim::ormsim;

// The station's globals as the program holds them at start.
inline void ResetStation() {
  ORM_ReqGenVoltage = 1000;
  ORM_ReqGenResistance = 10000;
  ORM_ReqGenFrequency = 50;
  ORM_ScanSig = ORM_ScanCom = ORM_DcGenMode = 0;
  ORM_DcGenVoltage = 0;
  ORM_GenVoltage = ORM_GenResistance = ORM_GenFrequency = 0;
  ORM_AppliedScanSig = ORM_AppliedScanCom = ORM_AppliedDcGenMode = 1;
  ORM_AppliedDcGenVoltage = 1.0f;
  ORM_SeriesResistance = 10000;
  ORM_SampleCount = 64;
  ORM_SampleDivider = ORM_SampleRepeat = 1;
  std::fill(std::begin(ORM_LiveVoltage), std::end(ORM_LiveVoltage), 0.0f);
  std::fill(std::begin(ORM_LiveCurrent), std::end(ORM_LiveCurrent), 0.0f);
  for (int i = 0; i < kOrmAmplitudeSteps; ++i) {
    ORM_GenDacSpan[i] = i >= 11 ? 65535 : 0;
    ORM_GenDacOffset[i] = 0;
  }
  ORM_Adc0Gain = ORM_Adc0Offset = ORM_Adc1Gain = ORM_Adc1Offset = 0;
  ORM_DcBiasCountsPerVolt = ORM_DcBiasZeroCode = 0;
  ORM_SignatureState = ORM_StableCount = 0;
  std::fill(std::begin(ORM_PrevVoltage), std::end(ORM_PrevVoltage), 0.0f);
  std::fill(std::begin(ORM_PrevCurrent), std::end(ORM_PrevCurrent), 0.0f);
  ORM_PlotTrace = {};
  ORM_Difference = 0;
  std::fill(std::begin(RegisterImage), std::begin(RegisterImage) + 64, 0);
  SettingsSendPending = 0;
  LinkRunning = 0;
  FtdiHandle = 0;
  FrameValid = 0;
  LastPollTime = 0;
  LastRxTime = 0;
  ScopeBackgroundDirty = 0;
  ORM_TestPlan = ORM_PlanTable();
  ORM_CurrentRecord = 1;
  ORM_OpenCircuitDetectThreshold = "0.50%";
  ORM_StableSignatureDetectThreshold = "1.00%";
}
// Before every test of a program that includes this header, whatever ran
// before it.
inline const bool kResetBeforeEveryTest = velk_test::ResetBeforeEveryTest(&ResetStation);

class OrmTest : public testing::Test {
protected:
  void SetUp() override {
    plat::initGui();
    sim::install();
    ResetStation();
    activeinstrument = "ORM310";
    plat::setDialogHook([this](const plat::DialogRequest& r) {
      std::lock_guard<std::mutex> lk(messagesMutex_);
      messages_.push_back(r.title + " " + r.text);
      return plat::DialogAnswer{};
    });
  }
  void TearDown() override {
    stopCommThread();
    orm::stop();
    {
      std::lock_guard<std::recursive_mutex> lk(LinkTransportMutex());
      if (LinkRunning.load() == 1) Link_CloseUsb();
    }
    plat::setMsClockForTest(nullptr);
    plat::setDialogHook({});
    plat::setLocalTimeForTest(nullptr);
    sim::uninstall();
    ResetStation();
  }

  // The simulated analyser; step mode unless real time is asked for.
  void startSim(orm::Options o = {}, orm::Pacing mode = orm::Pacing::Step) {
    o.Mode = mode;
    orm::start(o);
  }
  // Opens the link straight away (no connection sequence).
  void openLink() {
    ASSERT_TRUE(Link_OpenUsb(kOrmBaud));
    sim::clearWrites();
    orm::clearPackets();
  }
  void startCommThread() {
    CommThreadQuit = 0;
    CommThreadHandle = plat::startThread(ORM_CommThread);
    ASSERT_NE(CommThreadHandle.load(), 0);
  }
  void stopCommThread() {
    if (CommThreadHandle.load() == 0) return;
    CommThreadQuit = 1;
    Link_WakeCommThread();
    EXPECT_TRUE(plat::joinThread(CommThreadHandle.load(), velk_sim::kWaitBoundMs))
        << "the communication thread did not end";
    CommThreadHandle = 0;
    CommThreadQuit = 0;
  }
  // The program's clock follows the device's manual clock from here on.
  void useManualClock(int64_t startMs = 1000000) {
    sim::useManualClock(startMs);
    plat::setMsClockForTest([] { return sim::clockMs(); });
  }

  std::vector<std::string> messages() {
    std::lock_guard<std::mutex> lk(messagesMutex_);
    return messages_;
  }
  void clearMessages() {
    std::lock_guard<std::mutex> lk(messagesMutex_);
    messages_.clear();
  }
  // Returns once the communication thread has finished what it was doing
  // (it parked at its next safe point: a stop of the watchdog's, its log
  // line and the notices it leaves included) and the GUI thread has shown
  // what the thread left for it.
  void settleGui() {
    if (const int h = CommThreadHandle.load(); h != 0) {
      EXPECT_TRUE(plat::suspendThread(h, velk_sim::kWaitBoundMs)) << "the communication thread never parked";
      plat::resumeThread(h);
    }
    plat::testing::settle();
    ORM_ShowLinkNotices();
  }

private:
  std::mutex messagesMutex_;
  std::vector<std::string> messages_;
};

// Bytes of a frame with the given points (channel 0 = a, channel 1 = b).
inline std::vector<uint8_t> FrameOf(int32_t a, int32_t b, uint16_t rail = 3101, uint16_t buttons = 0) {
  ORM_Frame f;
  f.Header[1] = rail;
  f.Header[2] = buttons;
  std::fill(std::begin(f.Adc0), std::end(f.Adc0), a);
  std::fill(std::begin(f.Adc1), std::end(f.Adc1), b);
  std::vector<uint8_t> bytes(kOrmFrameBytes);
  ORM_EncodeFrame(f, bytes.data());
  return bytes;
}

} // namespace orm_test
