// The curve tracer's register block: registers 1-31 filled from the command
// globals and sent whole, 31 down to 0, over port 224.
#include <cmath>

#include "curve_tracer/tracer/drx.h"
#include "link/link.h"

// DRX_WriteRegisters puts this back to "Idle" after each block, so a caller must set "Run" or
// "Stop" again before every write that needs it.
std::string DRX_RunCommand = "Idle";
std::string DRX_StartStopCommand = "Off";
std::string DRX_HvCommand = "On";
std::string DRX_ClampCommand = "ClampOnIdle";
std::string DRX_StepOutputMode = "Continuous";
std::string DRX_CollectorMode = "Pulsed";
std::string DRX_StepMode = "Current";
std::string DRX_CollectorPolarity = "Positive";
int DRX_PulseWidth = 300;
int DRX_SampleRate = 50;
int DRX_IcRange = 0;
int DRX_IbRange = 0;
// DRX_RunStart fills these in the order negative voltage, positive voltage, negative current,
// positive current.
int64_t DRX_LimitCodes[4] = {0, 0, 0, 0};
// Element 0 is the offset code and element 1 the active code. The sweep's state 3 sets both for
// each step before it writes the block.
int64_t DRX_StepDacCodes[2] = {3200, 3200};
// DRX_RunStart replaces this and the next value: a sample rate of 50 gives 50 and 500.
int64_t DRX_RunRate = 100;
int64_t DRX_RunRateTimes10 = 1;
DRX_OneShotRequestFlags DRX_OneShotRequests;
DRX_SampleCountsType DRX_SampleCounts;

namespace {

// The register-2 tick, as single precision holds it.
constexpr float kTickSeconds = 4.26667e-5f;

// Pulse-timing registers for the 80 us and the 300 us pulse width.
struct Timing {
  int reg;
  int64_t at80, at300;
};
constexpr Timing kTiming[] = {
    {4, 104, 108},  {6, 100, 100},  {7, 102, 107},  {8, 92, 92},    {9, 103, 108},
    {10, 103, 103}, {11, 104, 108}, {18, 103, 108}, {19, 100, 100}, {20, 100, 100},
    {21, 102, 107}, {22, 98, 98},   {27, 104, 104}, {28, 96, 96},   {29, 103, 103},
};

// Clearing comes before setting, so a bit named in both masks ends up set. Bits in neither mask
// keep their value.
void setBits(int64_t& word, int64_t set, int64_t clear) { word = (word & ~clear) | set; }

} // namespace

int64_t DRX_SamplePeriodTicks(int sampleRate) {
  if (sampleRate < 1) {
    sampleRate = 10;
  }
  // At 50 samples per second, 0.02 s divided by the tick is about 468.75, which rounds to 469
  // ticks. The guard above keeps a rate of 0 from dividing by zero.
  const float quotient = static_cast<float>((1.0 / sampleRate) / static_cast<double>(kTickSeconds));
  return static_cast<int64_t>(std::round(quotient));
}

int64_t DRX_EncodeLimitCode(int64_t code) { return code < 0 ? code + 0xFFFFFFFFLL : code; }

// The image persists between calls, and this edits it in place. A command string that no branch
// recognises leaves its bits or register as the previous fill set them.
void DRX_FillRegisterImage() {
  if (DRX_SampleRate < 1) {
    // The fallback is stored in the global, so the panel and the next run start also see 10.
    DRX_SampleRate = 10;
  }
  int64_t* reg = RegisterImage;
  reg[kDrxRegSamplePeriod] = DRX_SamplePeriodTicks(DRX_SampleRate);

  // Pulse timing and sample counts: anything but 80 us runs the 300 us set.
  const bool narrow = DRX_PulseWidth == 80;
  for (const Timing& t : kTiming) {
    reg[t.reg] = narrow ? t.at80 : t.at300;
  }
  DRX_SampleCounts = narrow ? DRX_SampleCountsType{1, 1, 1, 1} : DRX_SampleCountsType{5, 1, 5, 5};
  // This must come after the table loop, which has just written registers 18 and 19. Leaving
  // continuous mode needs no undo, because the next fill restores the table's values.
  if (DRX_StepOutputMode == "Continuous") {
    reg[19] = 1;
    reg[18] = 65535;
  }
  if (DRX_StepMode == "Voltage") {
    reg[kDrxRegStepMode] = 0;
  } else if (DRX_StepMode == "Current") {
    reg[kDrxRegStepMode] = 1;
  }
  reg[kDrxRegIbRange] = DRX_IbRange;

  int64_t& control = reg[kDrxRegControl];
  if (DRX_ClampCommand == "ClampOff") {
    setBits(control, 0, kDrxBitClampForceOn | kDrxBitClampForceOff | kDrxBitClampOnIdle);
  } else if (DRX_ClampCommand == "ClampOnIdle") {
    setBits(control, kDrxBitClampOnIdle, kDrxBitClampForceOn | kDrxBitClampForceOff);
  } else if (DRX_ClampCommand == "ForceOn") {
    // Only the opposite force bit is cleared, so the clamp-on-idle bit keeps its earlier state
    // under either force command. The step output's force commands below treat the pulsed bit in
    // the same way.
    setBits(control, kDrxBitClampForceOn, kDrxBitClampForceOff);
  } else if (DRX_ClampCommand == "ForceOff") {
    setBits(control, kDrxBitClampForceOff, kDrxBitClampForceOn);
  }
  if (DRX_StepOutputMode == "Continuous") {
    setBits(control, 0, kDrxBitStepForceActive | kDrxBitStepForceIdle | kDrxBitStepPulsed);
  } else if (DRX_StepOutputMode == "Pulsed") {
    setBits(control, kDrxBitStepPulsed, kDrxBitStepForceActive | kDrxBitStepForceIdle);
  } else if (DRX_StepOutputMode == "ForceActive") {
    setBits(control, kDrxBitStepForceActive, kDrxBitStepForceIdle);
  } else if (DRX_StepOutputMode == "ForceIdle") {
    setBits(control, kDrxBitStepForceIdle, kDrxBitStepForceActive);
  }
  if (DRX_CollectorPolarity == "Positive") {
    reg[kDrxRegPolarity] = 0;
  } else if (DRX_CollectorPolarity == "Negative") {
    reg[kDrxRegPolarity] = 1;
  }
  if (DRX_CollectorMode == "Pulsed") {
    setBits(control, kDrxBitCollectorPulsed, 0);
    // Replaces the table's 98 with one more than register 10, which is 104 for both pulse widths.
    // It relies on the table loop having run first.
    reg[22] = reg[10] + 1;
  } else if (DRX_CollectorMode == "Continuous") {
    setBits(control, 0, kDrxBitCollectorPulsed);
  }
  if (DRX_RunCommand == "Run") {
    setBits(control, kDrxBitRun, kDrxBitStop);
  } else if (DRX_RunCommand == "Idle") {
    setBits(control, 0, kDrxBitRun | kDrxBitStop);
  } else if (DRX_RunCommand == "Stop") {
    setBits(control, kDrxBitStop, kDrxBitRun);
  }
  if (DRX_StartStopCommand == "Start") {
    setBits(control, kDrxBitStartOneShot, 0);
    // Emptying the command makes the request count once: later fills match neither branch, and
    // DRX_WriteRegisters clears the bit after the block.
    DRX_StartStopCommand = "";
  } else if (DRX_StartStopCommand == "Stop") {
    setBits(control, kDrxBitStopOneShot, 0);
    DRX_StartStopCommand = "";
  }
  // One-shots.  Bits 13 and 14 stay in the image after their block, so a
  // lone register-1 write before the next block repeats them; the erase acts
  // only with the key in register 30, which goes back to 0 after its block.
  const auto oneShot = [&](int& flag, int64_t bit) {
    setBits(control, flag == 1 ? bit : 0, flag == 1 ? 0 : bit);
    // The request is remembered before the flag is cleared, because the erase below needs to know
    // whether to load its key.
    const bool set = flag == 1;
    flag = 0;
    return set;
  };
  oneShot(DRX_OneShotRequests.AfterConnect, kDrxBitAfterConnect);
  if (oneShot(DRX_OneShotRequests.Erase, kDrxBitErase)) {
    reg[kDrxRegUploadIndex] = kDrxEraseKey;
  }
  oneShot(DRX_OneShotRequests.Upload, kDrxBitUpload);
  // Any value other than "On", including an empty one, turns the bit off.
  if (DRX_HvCommand == "On") {
    setBits(control, kDrxBitHighVoltage, 0);
  } else {
    setBits(control, 0, kDrxBitHighVoltage);
  }

  reg[kDrxRegRunRate] = DRX_RunRate;
  reg[kDrxRegRunRateTimes10] = DRX_RunRateTimes10;
  for (int i = 0; i < 4; ++i) {
    reg[kDrxRegLimitFirst + i] = DRX_EncodeLimitCode(DRX_LimitCodes[i]);
  }
  reg[kDrxRegOffsetDac] = DRX_StepDacCodes[0];
  reg[kDrxRegActiveDac] = DRX_StepDacCodes[1];
  reg[kDrxRegIcRange] = DRX_IcRange;
}

// Fills the image from the globals, sends it, then withdraws what must not be sent twice. Callers
// set their commands first, as DRX_SweepStop does with "Stop".
int DRX_WriteRegisters() {
  DRX_FillRegisterImage();
  Link_WriteRegisters(0, -32, kTransportSerial);
  DRX_RunCommand = "Idle";
  // The sweep's state 1 later sends the control register alone, straight from the image without a
  // fill. A start, stop or upload bit left here would be repeated by that write.
  RegisterImage[kDrxRegControl] &=
      ~(kDrxBitRun | kDrxBitStop | kDrxBitStartOneShot | kDrxBitStopOneShot | kDrxBitUpload);
  // Only the erase key is removed; any other upload index stays in the image for the next block.
  if (RegisterImage[kDrxRegUploadIndex] == kDrxEraseKey) {
    RegisterImage[kDrxRegUploadIndex] = 0;
  }
  return 0;
}
