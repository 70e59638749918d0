// Shared set-up of the picoammeter engine tests: start values of the meter's
// globals, a calibration that matches the simulated picoammeter (also written
// to JOT_cal.txt, so that the real loader loads the same values), a fixed
// clock, dialogs answered and recorded, and window 1 with the readout texts.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/resources/files.h"
#include "app/settings/settings_keys.h"
#include "link/link.h"
#include "picoammeter/calibration/calibration.h"
#include "picoammeter/meter/jot.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "platform/serial.h"
#include "platform/thread.h"
#include "sim/jot_sim.h"
#include "support/process_state.h"

namespace jot_test {

// Every global of the calibration back to its value at program start: the
// calibration in force (a test that left one would make a store "cut short"
// one the instrument already holds), the loader, STORE's image and its
// read-back, and the window's working codes.
inline void ResetCalibration() {
  JOT_DacPos40 = 20000;
  JOT_DacNeg40 = 10000;
  for (JOT_RangeCalRecord& r : JOT_RangeCal) {
    r = JOT_RangeCalRecord{};
  }
  JOT_DacOverride = JOT_DacRaw = 0;
  JOT_EraseStrobe = JOT_StoreStrobe = 0;
  JOT_CalState = 0;
  JOT_CalStatus.clear();
  for (int i = 0; i < kJotCoefBytes; ++i) {
    JOT_CoefReadA[i] = JOT_CoefReadB[i] = JOT_CoefStoreImage[i] = 0;
  }
  JOT_CoefIndex = 0;
  JOT_CalSettleCount = 0;
  JOT_CoefBlockUse = JOT_BlockUse::Unread;
  JOT_StoreCheck = JOT_StoreCheckState{};
  JOT_StoreReadBackRunning = 0;
  JOT_CalDacPos = JOT_CalDacNeg = 0;
  JOT_CalStable = 0;
}

// Every global of the meter back to its value at program start.
inline void ResetEngine() {
  JOT_RangeIndex = 0;
  JOT_Range = 1;
  JOT_SampleRate = 10;
  JOT_Averager = 2;
  JOT_ShortInput = 0;
  JOT_SourcePolarity = "Positive";
  JOT_SourceOutput = "Off";
  JOT_SourceVolts = 0.0f;
  JOT_StatusLedOption = 1;
  JOT_StableMarker = 5;
  JOT_DecimalPlaces = 3;
  JOT_MinMaxLinked = 1;
  JOT_NullOn = 0;
  JOT_NullValue = 0.0;
  JOT_LastRangeIndex = -1;
  JOT_SentShortInput = JOT_SentSampleRate = JOT_SentAverager = JOT_SentStatusLed = -1;
  JOT_SentPolarity.clear();
  JOT_SentOutput.clear();
  JOT_SentSourceVolts = 0.0f;
  JOT_AverageRange = -1;
  JOT_AverageFillShown = -1;
  JOT_RibbonDirty = 1;
  JOT_XRolling = 1;
  JOT_XSpan = 60;
  JOT_XStart = 0.0;
  JOT_XShift = 0;
  JOT_XStartShown = -1.0;
  JOT_RecordCountShown = -1;
  JOT_GraphTime = 0;

  JOT_CoefStrobe = JOT_CoefFirst = JOT_AdcRaw = 0;
  JOT_SampleCurrent = 0.0;
  for (int i = 0; i <= kJotRingSize; ++i) {
    JOT_AdcRing[i] = JOT_CurrentRing[i] = 0.0;
  }
  JOT_RingIndex = JOT_AverageFill = 0;
  JOT_AdcMean = JOT_Current = JOT_StabilityPct = JOT_PrevAdcMean = 0.0;
  JOT_SawtoothOn = 0;
  JOT_SawtoothValue = 0.0;
  JOT_StabilityText.clear();
  JOT_OverloadText.clear();
  JOT_ReadoutPrev1 = JOT_ReadoutPrev2 = 0;
  JOT_DisplayedCurrent = 0.0;
  JOT_MaxCurrent = JOT_MinCurrent = JOT_MaxShown = JOT_MinShown = 0.0;
  JOT_GraphMax = JOT_GraphMin = 0.0;
  JOT_Resistance = 0.0;
  JOT_ResUnitIndex = 0;
  JOT_CalTagShown.clear();

  JOT_RecordArrays = JOT_RecordColumns{};
  JOT_RecordCount = 0;
  JOT_RecordWrapped = 0;
  JOT_RecordOn = 1;
  JOT_RecordFileName.clear();
  JOT_SetRecordCapacityForTest(0);

  JOT_ConnectPulse = 0;
  JOT_LedState = "On";
  JOT_StatusWord = JOT_CoefWord = JOT_AdcWord = 0;
  JOT_DropWaitingFrames();

  ResetCalibration();
  JOT_Cal_Range1_Zero = JOT_Cal_Range2_Zero = JOT_Cal_Range3_Zero = JOT_Cal_Range4_Zero = 0.0;
  JOT_Cal_Range5_Zero = JOT_Cal_Range6_Zero = JOT_Cal_Range7_Zero = JOT_Cal_Range8_Zero = 0.0;
  for (int r = 0; r < 64; ++r) {
    RegisterImage[r] = 0;
  }
  // Window-group options that decide what the readouts show.
  JOT_ShowMinMax = 1;
  JOT_ShowResistance = 1;
  LinkRunning = 0;
  LastRxTime = 0;
  LastPollTime = 0;
  FrameValid = 0;
  EventCode = 0;
  LeftClickPending = RightClickPending = GeometryChanged = 0;
}
// Before every test of a program that includes this header, whatever ran
// before it.
inline const bool kResetBeforeEveryTest = velk_test::ResetBeforeEveryTest(&ResetEngine);

// The simulator's calibration in JOT_RangeCal and in JOT_cal.txt.
inline void InstallSimCalibration() {
  for (int r = 1; r <= 8; ++r) {
    const velk_sim::JotCalPoint p = velk_sim::JotSimCalibration(r);
    JOT_RangeCal[r] = JOT_RangeCalRecord{p.adcPos, p.adcNeg, p.curPos, p.curNeg};
  }
  JOT_CoefBlock image = {};
  JOT_BuildStoreImage(image, JOT_DacPos40, JOT_DacNeg40);
  WriteFileAtomic(kJotCalFileName, JOT_FormatCalFile(image));
}

// A frame carrying an ADC code, as the instrument would send it.
inline JOT_Frame FrameWithAdc(int32_t code, uint16_t status = 0) {
  JOT_Frame f;
  f.StatusWord = status;
  f.AdcWord = static_cast<uint32_t>(code) & 0xFFFFFFu;
  return f;
}

// The readout texts of window 1 (created by the test, not by the window code).
inline void OpenReadoutWindow() {
  plat::initGui();
  if (!plat::isWindow(1)) {
    plat::openWindow(1, 0, 0, 800, 600, "test", plat::WinNormal);
  }
  plat::useWindow(1);
  const int texts[] = {kJotTextNullMarker, kJotTextReadout, kJotTextReadoutUnit, kJotTextStability,
                       kJotTextMaxReset,   kJotTextMax,     kJotTextMaxUnit,     kJotTextMinReset,
                       kJotTextMin,        kJotTextMinUnit, kJotTextResistance,  kJotTextResistanceUnit,
                       kJotTextGraphStart, kJotTextRecordLength, kJotLinkText};
  int y = 0;
  for (int n : texts) {
    plat::createText(n, 0, y, 100, 20, "");
    y += 22;
  }
}

// Base fixture: engine reset, fixed clocks, dialogs recorded.
class EngineTest : public testing::Test {
protected:
  void SetUp() override {
    ResetEngine();
    plat::setMsClockForTest([this] { return nowMs.load(); });
    plat::setLocalTimeForTest([] {
      plat::LocalTime t;
      t.hour = 14;
      t.minute = 3;
      t.second = 27;
      return t;
    });
    plat::setDialogHook([this](const plat::DialogRequest& r) {
      std::lock_guard<std::mutex> lock(dialogMutex);
      dialogs.push_back(r);
      plat::DialogAnswer a;
      a.path = filePath;
      return a;
    });
  }
  void TearDown() override {
    plat::setDialogHook(nullptr);
    plat::setMsClockForTest(nullptr);
    plat::setLocalTimeForTest(nullptr);
    ResetEngine(); // leave the process as the next test expects to find it
  }
  std::vector<plat::DialogRequest> Dialogs() {
    std::lock_guard<std::mutex> lock(dialogMutex);
    return dialogs;
  }
  // Texts of the message boxes shown so far ("title text").
  std::vector<std::string> Messages() {
    std::vector<std::string> out;
    for (const auto& d : Dialogs()) {
      if (d.kind == plat::DialogMessage) {
        out.push_back(d.title + " " + d.text);
      }
    }
    return out;
  }

  std::atomic<int64_t> nowMs{100000};
  std::string filePath; // what a file dialog answers ("" = cancel)
  std::mutex dialogMutex;
  std::vector<plat::DialogRequest> dialogs;
};

} // namespace jot_test
