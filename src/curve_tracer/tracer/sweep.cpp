// The sweep engine: the run start, the sweep stop, the state machine that
// steps the step generator through a run, and the recorded curves.
#include <algorithm>
#include <cmath>

#include "app/app.h"
#include "app/resources/text.h"
#include "app/settings/settings_keys.h"
#include "curve_tracer/tracer/drx.h"
#include "link/link.h"

int DRX_SweepState = 0;
int DRX_StartRequest = 0;
int DRX_StopRequest = 0;
int DRX_SweepStep = 0;
int DRX_LastStep = 0;
int64_t DRX_PointIndex = 0;
double DRX_SetIb = 0.0;
double DRX_SetVb = 0.0;
std::string DRX_StepPolarity = "Positive";
double DRX_StepTable[kDrxSteps][4] = {};
DRX_SweepPointsType DRX_SweepPoints;
std::string DRX_SweepStatusText;
std::string DRX_EndReasonText;
std::string DRX_StatusText;

namespace {

// The scale of the offset-unit text: "n", "u", "m" in either case, tested in
// that order, the last one found counting.
double offsetScale(const std::string& unit) {
  double scale = 1.0;
  const auto has = [&](char lower) {
    return unit.find(lower) != std::string::npos ||
           unit.find(static_cast<char>(lower - 'a' + 'A')) != std::string::npos;
  };
  if (has('n')) {
    scale = 0.000000001;
  }
  if (has('u')) {
    scale = 0.000001;
  }
  if (has('m')) {
    scale = 0.001;
  }
  return scale;
}

double leadingNumber(const std::string& text) { return ParseLeadingNumber(text).value_or(0.0); }

int clampRange(int range) { return std::clamp(range, 0, 3); }

// State 3: the step's DAC codes and the base drive set for it.
void setStepDacCodes() {
  const double* row = DRX_StepTable[std::clamp(DRX_SweepStep, 0, kDrxSteps - 1)];
  if (DRX_StepMode == "Voltage") {
    const DRX_Pair& offset = DRX_CalCoefficients.VbOffsetDac;
    const DRX_Pair& active = DRX_CalCoefficients.VbActiveDac;
    DRX_StepDacCodes[0] = DRX_ToCode(row[1] * offset.Gain + offset.Offset, DRX_Rounding::HalfAwayFromZero);
    DRX_StepDacCodes[1] = DRX_ToCode(row[2] * active.Gain + active.Offset, DRX_Rounding::HalfAwayFromZero);
    DRX_SetIb = 0.0;
    DRX_SetVb = row[2];
  } else {
    const DRX_Pair& offset = DRX_CalCoefficients.IbOffsetDac[clampRange(DRX_IbRange)];
    const DRX_Pair& active = DRX_CalCoefficients.IbActiveDac[clampRange(DRX_IbRange)];
    DRX_StepDacCodes[0] = DRX_ToCode(row[1] * offset.Gain + offset.Offset, DRX_Rounding::HalfEven);
    DRX_StepDacCodes[1] = DRX_ToCode(row[2] * active.Gain + active.Offset, DRX_Rounding::HalfEven);
    DRX_SetIb = row[2];
    DRX_SetVb = 0.0;
  }
}

} // namespace

// ---------------------------------------------------------------- recorded curves

double DRX_SweepValue(int step, int64_t point, int quantity) {
  if (step < 0 || step >= kDrxSteps || quantity < 0 || quantity >= kDrxQuantities || point < 0) {
    return 0.0;
  }
  const std::vector<DRX_SweepPoint>& points = DRX_SweepPoints.Points[step];
  return point < static_cast<int64_t>(points.size()) ? points[static_cast<std::size_t>(point)].Value[quantity] : 0.0;
}

void DRX_ClearSweepPoints() {
  for (int s = 0; s < kDrxSteps; ++s) {
    DRX_SweepPoints.Count[s] = 0;
    DRX_SweepPoints.Points[s].clear(); // keeps the storage for the next run
  }
}

void DRX_StorePoint() {
  const int step = std::clamp(DRX_SweepStep, 0, kDrxSteps - 1);
  if (DRX_PointIndex >= kDrxMaxPoints) {
    ++DRX_SweepPoints.Dropped; // the ramp ran past the step's room
    return;
  }
  ++DRX_PointIndex;
  DRX_SweepPoints.Count[step] = DRX_PointIndex;
  std::vector<DRX_SweepPoint>& points = DRX_SweepPoints.Points[step];
  if (static_cast<int64_t>(points.size()) <= DRX_PointIndex) {
    points.resize(static_cast<std::size_t>(DRX_PointIndex) + 1);
  }
  DRX_SweepPoint& p = points[static_cast<std::size_t>(DRX_PointIndex)];
  const DRX_Values& v = DRX_Readings.Latest;
  p.RampPhase = DRX_RampPhase;
  p.Value[kDrxQVr] = v.Vr;
  p.Value[kDrxQVb] = v.Vb;
  p.Value[kDrxQVc] = v.Vc;
  p.Value[3] = 0.0;
  p.Value[4] = 0.0;
  p.Value[kDrxQIc] = v.Ic;
  p.Value[kDrxQSetIb] = DRX_SetIb;
  p.Value[kDrxQSetVb] = DRX_SetVb;
}

// ---------------------------------------------------------------- run start and stop

int DRX_RunStart(const DRX_RunTexts& texts) {
  ParseUnit(texts.StepAmplitude, 3);
  const double a = UnitValue;
  // n: the steps list's leading number, 0 when it names none (a run of
  // step 0 alone).  A run without step 0 starts at step 1, so there n is at
  // least 1: every step a run records is a row written here, never a row
  // left over from an earlier run (perhaps of the other step mode, and
  // outside the base-current range chosen below).  Nor does n pass the
  // table's last row.
  const int firstStep = DRX_BaseGate_ZeroStepOption == 1 ? 0 : 1;
  const int n = static_cast<int>(
      std::clamp<int64_t>(ParseLeadingInteger(texts.Steps).value_or(0), firstStep, kDrxSteps - 1));
  const double o = leadingNumber(texts.OffsetLevel) * offsetScale(texts.OffsetUnit);
  const double s = DRX_StepPolarity == "Positive" ? 1.0 : -1.0;
  const bool voltage = DRX_StepMode == "Voltage";
  for (int k = 0; k <= n; ++k) {
    DRX_StepTable[k][1] = o;
    DRX_StepTable[k][2] = o + a * k * s;
    DRX_StepTable[k][3] = voltage ? 0.0 : 1.0;
  }
  if (voltage) {
    DRX_IbRange = 3;
    DRX_ClampCommand = "ClampOff";
  } else if (DRX_StepMode == "Current") {
    DRX_ClampCommand = (o == 0.0 && DRX_BaseGate_ClampMenuOption == 1) ? "ClampOnIdle" : "ClampOff";
    const double m = std::max(std::fabs(o), std::fabs(o + a * n * s));
    DRX_IbRange = m > 0.003 ? 3 : m > 0.0003 ? 2 : m > 0.00003 ? 1 : 0;
  }
  DRX_RunCommand = "Run";
  DRX_StartStopCommand = "Start";
  DRX_HvCommand = "On";
  DRX_RunRate = DRX_SampleRate;
  DRX_RunRateTimes10 = 10 * static_cast<int64_t>(DRX_SampleRate);

  const float v = static_cast<float>(leadingNumber(texts.MaxVoltage));
  const DRX_Pair& vc = DRX_CalCoefficients.Vc;
  DRX_LimitCodes[0] = DRX_LimitCode((-v - vc.Offset) / vc.Gain);
  DRX_LimitCodes[1] = DRX_LimitCode((v - vc.Offset) / vc.Gain);
  float i = static_cast<float>(leadingNumber(texts.MaxCurrent));
  if (texts.MaxCurrent.find("mA") != std::string::npos) {
    i /= 1000.0f;
  }
  const DRX_Pair& ic = DRX_CalCoefficients.Ic[clampRange(DRX_IcRange)];
  DRX_LimitCodes[2] = DRX_LimitCode((-i - ic.Offset) / ic.Gain);
  DRX_LimitCodes[3] = DRX_LimitCode((i - ic.Offset) / ic.Gain);

  DRX_StartRequest = 1;
  DRX_StopRequest = 0;
  DRX_LastStep = n;
  DRX_EndReasonText = "";
  PanelDirty = 1;
  return 0;
}

int DRX_SweepStop() {
  DRX_RunCommand = "Stop";
  DRX_WriteRegisters();
  // Outside a ramp the stop ends the run at once; during one the run ends
  // when the instrument reports the manual stop (end code 1).
  DRX_StopRequest = 1;
  PanelDirty = 1;
  return 0;
}

// ---------------------------------------------------------------- state machine

std::string DRX_SweepStatusFor(int state) {
  switch (state) {
  case 0:
    return "Idling";
  case 1:
    return "Resetting stop flags";
  case 2:
    return "Checking flags reset";
  case 3:
    return "Preparing data: Starting Sweep";
  case 4:
    switch (DRX_RampPhase) {
    case 0:
      return "Idling";
    case 1:
      return "Preparing, Step " + FormatInteger(DRX_SweepStep) + "/" + FormatInteger(DRX_PointIndex);
    case 2:
      return "Ramping, Step " + FormatInteger(DRX_SweepStep) + "/" + FormatInteger(DRX_PointIndex);
    case 3:
      return "Discharging";
    default:
      return DRX_SweepStatusText;
    }
  case 5:
    return "Ramp done";
  case 6:
    return "Run completed";
  default:
    return DRX_SweepStatusText;
  }
}

int DRX_SweepStepMachine() {
  if (DRX_StopRequest == 1 && (DRX_SweepState == 1 || DRX_SweepState == 2 || DRX_SweepState == 3 ||
                               DRX_SweepState == 5)) {
    DRX_StopRequest = 0;
    DRX_SweepState = 6;
    return 0; // "Run completed" for a pass, then idle
  }
  switch (DRX_SweepState) {
  case 0:
    DRX_StopRequest = 0;
    if (DRX_StartRequest == 1) {
      DRX_StartRequest = 0;
      DRX_ClearSweepPoints();
      DRX_SweepState = 1;
      DRX_SweepStep = DRX_BaseGate_ZeroStepOption == 1 ? 0 : 1;
      DRX_PointIndex = 0;
    }
    break;
  case 1:
    if (DRX_EndReason != 0) {
      // Clear the instrument's end code: register 1 alone, with the other
      // bits as the last block left them.
      RegisterImage[kDrxRegControl] |= kDrxBitResetStopFlags;
      Link_WriteRegisters(kDrxRegControl, 1, kTransportSerial);
      RegisterImage[kDrxRegControl] &= ~kDrxBitResetStopFlags;
    }
    DRX_SweepState = 2;
    break;
  case 2:
    if (DRX_EndReason == 0) {
      DRX_SweepState = 3;
    }
    break;
  case 3:
    setStepDacCodes();
    DRX_RunCommand = "Run";
    DRX_WriteRegisters();
    DRX_SweepState = 4;
    break;
  case 4:
    if (DRX_EndReason == 1) {
      DRX_EndReasonText = "MANUAL REQUEST";
      DRX_SweepState = 6;
    } else if (DRX_EndCodeEndsRamp(DRX_EndReason)) {
      DRX_EndReasonText = DRX_EndReasonTextFor(DRX_EndReason);
      DRX_SweepState = 5;
    }
    break;
  case 5:
    if (DRX_SweepStep < DRX_LastStep) {
      ++DRX_SweepStep;
      DRX_PointIndex = 0;
      DRX_SweepState = 1;
    } else {
      DRX_SweepState = 6;
    }
    break;
  case 6:
    DRX_SweepState = 0;
    break;
  default:
    DRX_SweepState = 0;
    break;
  }
  return 0;
}
