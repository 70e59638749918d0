// The collector ADCs.  Vc: the Vc rows (sub-step rows, dac_steps.cpp) drive
// the step generator to +10 V and -10 V into the voltmeter and the collector
// input and store the Vc ADC's average.  Ic: each run ramps the collector
// into a known resistor and captures the Ic and Vc ADC samples of the first
// record beyond +20 V (or -20 V).
#include "app/resources/numbers.h"
#include "curve_tracer/calibration/drx_cal.h"
#include "link/frame_queue.h"
#include "link/link.h"
#include "platform/platform.h"

namespace {

constexpr float kRunVolts = 25.0f;
constexpr int kCaptureSettleMs = 250;

void runStart(int r) {
  const DRX_IcRun& run = DRX_IcRuns[r];
  DRX_WizardState& W = DRX_Wizard;
  if (!DRX_WizardLinkUp()) {
    return;
  }
  int64_t limits[4];
  const DRX_Pair& vc = DRX_CalCoefficients.Vc;
  const DRX_Pair& ic = DRX_CalCoefficients.Ic[run.IcRange];
  if (!DRX_RunPairReady(vc) || !DRX_RunPairReady(ic) || !DRX_RunLimitCodes(vc, ic, run.Current, limits)) {
    DRX_WizardRefuse(kDrxCoefficientsNotValidText);
    return;
  }
  // The instrument runs one ramp: a new start replaces any other pending
  // run, which keeps its fields and shows no tick.
  for (int other = 0; other < kDrxIcRuns; ++other) {
    if (W.IcRunPending[other] == 1) {
      W.IcRunPending[other] = 0;
      plat::hideControl(DRX_WizardControls.Runs[other].Clock, true);
    }
  }
  plat::hideControl(DRX_WizardControls.Runs[r].CalTick, true);
  DRX_StepMode = "Voltage";
  DRX_IbRange = 0;
  DRX_CollectorPolarity = run.Polarity;
  DRX_IcRange = run.IcRange;
  DRX_PulseWidth = 300;
  DRX_SampleRate = 10;
  DRX_CollectorMode = "Pulsed";
  DRX_RunCommand = "Run";
  DRX_StartStopCommand = "Start";
  DRX_HvCommand = "On";
  DRX_RunRate = DRX_ToCode(static_cast<float>(DRX_SampleRate) * 1.0f, DRX_Rounding::HalfEven);
  DRX_RunRateTimes10 = DRX_ToCode(static_cast<float>(DRX_SampleRate) * 10.0f, DRX_Rounding::HalfEven);
  for (int i = 0; i < 4; ++i) {
    DRX_LimitCodes[i] = limits[i];
  }
  DRX_WriteRegisters();
  // Records taken from here on follow the new ramp; what waited in the
  // ring before it never captures.
  W.IcRunFirstRecord[r] = DRX_RxRing.Written.load();
  W.IcRunPending[r] = 1;
}

} // namespace

bool DRX_RunPairReady(const DRX_Pair& p) {
  const DRX_Pair start;
  return DRX_PairUsable(p) && !(p.Gain == start.Gain && p.Offset == start.Offset);
}

bool DRX_RunLimitCodes(const DRX_Pair& vc, const DRX_Pair& ic, float current, int64_t out[4]) {
  if (!DRX_PairUsable(vc) || !DRX_PairUsable(ic)) {
    return false;
  }
  const double v = kRunVolts;
  const double i = current;
  // Codes beyond the int32 range saturate before the clamp to +-8,388,607.
  out[0] = DRX_LimitCode((-v - vc.Offset) / vc.Gain);
  out[1] = DRX_LimitCode((v - vc.Offset) / vc.Gain);
  out[2] = DRX_LimitCode((-i - ic.Offset) / ic.Gain);
  out[3] = DRX_LimitCode((i - ic.Offset) / ic.Gain);
  return true;
}

void DRX_AdcRunHandlers() {
  for (int i = kDrxRowVc1; i < kDrxSubStepRows; ++i) {
    if (DRX_WizardActs(DRX_WizardControls.Rows[i].Target)) {
      DRX_SubStepTarget(i);
    }
    if (DRX_WizardActs(DRX_WizardControls.Rows[i].Cal)) {
      DRX_SubStepCal(i);
    }
  }
  for (int r = 0; r < kDrxIcRuns; ++r) {
    if (DRX_WizardActs(DRX_WizardControls.Runs[r].Cal)) {
      runStart(r);
    }
  }
}

void DRX_IcRunCapture() {
  DRX_WizardState& W = DRX_Wizard;
  for (int r = 0; r < kDrxIcRuns; ++r) {
    if (W.IcRunPending[r] != 1) {
      continue;
    }
    const DRX_RunControls& k = DRX_WizardControls.Runs[r];
    plat::hideControl(k.Clock, false);
    plat::hideControl(k.CalTick, true);
    if (W.RecordNumber < W.IcRunFirstRecord[r]) {
      continue;
    }
    // The calibrated Vc as it is, in double precision: narrowed to a float,
    // a reading just above the threshold would round onto it and miss.
    const double vc = DRX_Readings.Latest.Vc;
    const double threshold = DRX_IcRuns[r].Threshold;
    if (!(threshold > 0 ? vc > threshold : vc < threshold)) {
      continue;
    }
    W.IcRunPending[r] = 0;
    plat::setText(k.AdcIc, FormatInteger(W.AdcSample[kDrxAdcIc]));
    plat::setText(k.AdcVc, FormatInteger(W.AdcSample[kDrxAdcVc]));
    plat::hideControl(k.Clock, true);
    DRX_RunCommand = "Stop";
    DRX_WriteRegisters();
    DRX_WizardWait(kCaptureSettleMs);
    plat::hideControl(k.CalTick, false);
    W.AutocalHold = 0;
  }
}
