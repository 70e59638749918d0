// Shared set-up of the calibration wizard's tests: the wizard's window built
// and its loop started on a recording link to the simulated curve tracer
// (the simulator records every packet; no communication thread runs, tests
// hand records over themselves), waits recorded instead of waited.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "curve_tracer/calibration/drx_cal.h"
#include "curve_tracer/drx_fixture.h"
#include "platform/gui_testing.h"
#include "sim/drx_sim_calibration.h"

namespace drx_test {

inline void ResetWizard() {
  DRX_Wizard = DRX_WizardState{};
  DRX_WizardControls = DRX_WizardControlsType{};
  DRX_WizardWaitHook = nullptr;
  DRX_WizardIdleWaitMs = 1000;
}

// Register 1 of a block as the simulator received it.
inline bool Bit(const velk_sim::DrxRegisters& block, int64_t mask) { return (block[1] & mask) != 0; }

// A control of the wizard that exists and is not hidden.
inline bool WizardControlShown(int n) { return plat::isControl(n) && !plat::isHidden(n); }

// What a download left as the wizard opens: the unit's block in force
// without being on file (DRX_cal.txt could not be written, " OK,
// CAL#10(NotSaved)"), the file holding another calibration.
struct UnsavedBlockInForce {
  std::string file = SimCalBytes();
  std::string unit = Changed(file);

  static std::string SimCalBytes() {
    const std::vector<uint8_t> b = velk_sim::DrxCalFileBytes(velk_sim::DrxSimCalibration().lines);
    return std::string(b.begin(), b.end());
  }
  static std::string Changed(std::string bytes) {
    bytes[5] = '9'; // the first line "10.000" -> "10.009": another Vb active DAC gain
    return bytes;
  }
  void Leave() const {
    std::FILE* f = std::fopen(kDrxCalFileName, "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);
    DRX_InstallCoefficients(DRX_CoefficientsFromBytes(unit));
    DRX_SetCalFileState(DRX_CalFileUse::UnitsUnsaved);
    DRX_CalDownload.UnsavedInForce = true;
    DRX_CalDownloadState = 14;
    DRX_StatusText = " OK, CAL#10(NotSaved)";
  }
  // The Vb active DAC gain of each.
  double FileGain() const { return DRX_CoefficientsFromBytes(file).VbActiveDac.Gain; }
  double UnitGain() const { return DRX_CoefficientsFromBytes(unit).VbActiveDac.Gain; }
};

class WizardTest : public RecordingLinkTest {
protected:
  void SetUp() override {
    RecordingLinkTest::SetUp();
    ResetWizard();
    DRX_WizardIdleWaitMs = 0;
    DRX_WizardWaitHook = [this](int ms) { waits.push_back(ms); };
    DRX_WriteRegisters(); // the block a connect sends: 300 us sample counts
    ASSERT_TRUE(WaitBlocks(1));
    ASSERT_TRUE(DRX_BuildWizardWindow());
    // The connected instrument's block was downloaded, as before a calibration.
    FileIsUnitsOwn();
    BeforeStart();
    ASSERT_TRUE(DRX_WizardStart());
  }
  // What the program holds as the wizard opens, beyond the fixture's.
  virtual void BeforeStart() {}
  void TearDown() override {
    plat::testing::closeAllWindows();
    ResetWizard();
    RecordingLinkTest::TearDown();
  }

  const DRX_WizardControlsType& C = DRX_WizardControls;

  // One pass in which the user presses control n (a real click).
  void Press(int n) {
    ASSERT_TRUE(plat::testing::clickControl(n)) << n;
    EXPECT_FALSE(DRX_WizardPass());
    plat::testing::clearEvents();
  }
  bool Pass() { return DRX_WizardPass(); }
  // A record handed over and the pass that takes it.
  void Feed(const DRX_Record& r) {
    DRX_PublishRecord(r);
    Pass();
  }
  // A record of per-sample ADC values (sums of five samples; Vr one).
  static DRX_Record Samples(int64_t vc, int64_t ic = 0, int64_t vb = 0, int64_t vr = 0) {
    return Rec(0, 0, 5 * ic, 5 * vc, vr, 5 * vb);
  }
  // Waits until the simulator holds `count` blocks.
  bool WaitBlocks(int count) {
    return sim->waitFor([&] { return sim->blockCount() >= count; });
  }
  // The newest block once `count` blocks have arrived.
  velk_sim::DrxRegisters Block(int count) {
    EXPECT_TRUE(WaitBlocks(count)) << "block " << count << " never arrived";
    const std::vector<velk_sim::DrxRegisters> all = sim->blocks();
    return all.empty() ? velk_sim::DrxRegisters{} : all.back();
  }
  static bool Shown(int n) { return WizardControlShown(n); }
  // The simulator presents its calibration memory as the instrument does: a
  // record per byte pair, the first with the sync bit, round after round,
  // each taken in a pass of its own, until the upload and its read-back have
  // ended (at most 24 rounds).
  // `seen`, when given, changes what a record shows (the instrument holds it
  // so, or the record was garbled on its way).
  // A chunk sent again lands before the next record is made, as the
  // instrument's stream would show it a frame or two later.
  void PresentCalMemory(const std::function<void(velk_sim::DrxCalMemory&)>& seen = {}) {
    SettledBlocks(); // the chunks sent so far have landed
    std::size_t chunks = sim->state().uploads.size();
    for (int i = 0; i < 24 * 512 && (DRX_Wizard.UploadActive == 1 || DRX_UploadReadBackRunning.load() == 1); ++i) {
      const int pair = i % 512;
      const bool sending = DRX_Wizard.UploadActive == 1; // this pass sends a chunk
      velk_sim::DrxCalMemory m = sim->calMemory();
      if (seen) {
        seen(m);
      }
      Feed(Rec(pair == 0 ? 0x8000 : 0, m[2 * pair] | (m[2 * pair + 1] << 8)));
      if (sending) {
        ++chunks;
        EXPECT_TRUE(sim->waitFor([&] { return sim->state().uploads.size() >= chunks; }));
      }
    }
  }

  std::vector<int> waits;
};

// The wizard beside a simulated curve tracer that streams in real time on
// "COM<com>", through the real link and communication thread.
class StreamingWizardTest : public EngineTest {
protected:
  explicit StreamingWizardTest(int com) : com_(com) {}
  void SetUp() override {
    EngineTest::SetUp();
    plat::setMsClockForTest(nullptr); // real time: the instrument streams
    plat::initGui();
    ResetWizard();
    sim = std::make_unique<velk_sim::DrxSim>(com_);
    ASSERT_TRUE(sim->ok());
    DRX_ComPort = com_;
  }
  void TearDown() override {
    if (LinkRunning.load() == 1 || CommThreadHandle.load() != 0) {
      DRX_StopConnection();
    }
    plat::testing::closeAllWindows();
    sim.reset();
    ResetWizard();
    EngineTest::TearDown();
  }
  // Connects and opens the wizard; its waits do not wait.  The connected
  // instrument's block counts as downloaded, as before a calibration: the
  // file's calibration in force, the block in use.
  void Open() {
    DRX_StartConnection();
    ASSERT_EQ(LinkRunning.load(), 1);
    if (std::filesystem::exists(kDrxCalFileName)) {
      DRX_LoadCalCoefficients();
    }
    FileIsUnitsOwn();
    DRX_WizardWaitHook = [](int) {};
    ASSERT_TRUE(DRX_BuildWizardWindow());
    ASSERT_TRUE(DRX_WizardStart());
  }

  // Passes of the wizard's loop until pred() holds; false after timeoutMs.
  bool RunUntil(const std::function<bool()>& pred, int timeoutMs = 20000) {
    const int64_t end = velk_sim::SteadyMs() + timeoutMs;
    while (!pred()) {
      if (velk_sim::SteadyMs() > end) {
        return false;
      }
      DRX_WizardPass();
    }
    return true;
  }
  static bool Shown(int n) { return WizardControlShown(n); }

  const int com_;
  std::unique_ptr<velk_sim::DrxSim> sim;
};

} // namespace drx_test
