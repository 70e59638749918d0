// DRX_ConvertReadings: the status fields and calibrated readings of the
// record just taken, and their moving averages.
#include "app/settings/settings_keys.h"
#include "curve_tracer/tracer/drx.h"

int DRX_RampPhase = 0;
int DRX_Running = 0;
int DRX_HvState = 0;
int DRX_EndReason = 0;
int DRX_CalSync = 0;
DRX_ReadingsType DRX_Readings;
double DRX_AverageWindow[4][kDrxAverageSlots + 1] = {};
int DRX_AverageIndex = 0;

int DRX_ConvertReadings() {
  const DRX_StatusFields s = DRX_DecodeStatus(DRX_CurrentRecord.Status);
  DRX_RampPhase = s.RampPhase;
  DRX_Running = s.Running;
  DRX_HvState = s.HvState;
  DRX_EndReason = s.EndReason;
  DRX_CalSync = s.CalSync;

  const DRX_Values v =
      DRX_CalibratedValues(DRX_CurrentRecord, DRX_SampleCounts, DRX_CalCoefficients, DRX_IcRange,
                           DRX_SmallCurrentOffset, DRX_SlopeOffsetMeasuredVoltage, DRX_SlopeOffsetMeasuredCurrent);
  DRX_Readings.Latest = v;

  // The window is the last DRX_SampleRate records; a rate outside 1..100
  // (never offered) is taken as its nearest bound.
  const int n = DRX_SampleRate < 1 ? 1 : (DRX_SampleRate > kDrxAverageSlots ? kDrxAverageSlots : DRX_SampleRate);
  DRX_AverageIndex = DRX_AverageIndex + 1 > n || DRX_AverageIndex < 0 ? 1 : DRX_AverageIndex + 1;
  const double latest[4] = {v.Vc, v.Vr, v.Ic, v.Vb};
  double mean[4];
  for (int q = 0; q < 4; ++q) {
    DRX_AverageWindow[q][DRX_AverageIndex] = latest[q];
    double sum = 0.0;
    for (int slot = 1; slot <= n; ++slot) {
      sum += DRX_AverageWindow[q][slot];
    }
    mean[q] = sum / n;
  }
  DRX_Readings.Smoothed = DRX_Values{mean[0], mean[1], mean[2], mean[3]};
  return 0;
}
