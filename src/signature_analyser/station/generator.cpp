// The signature generator as the station sees it: the requested and applied
// settings, their registers, and the scaling of a frame into the live
// signature.  GUI thread.
#include <algorithm>
#include <cmath>

#include "app/app.h"
#include "signature_analyser/station/orm.h"

// Keeps the generator's requested and applied settings, turns the applied ones into register
// values, and scales raw samples into volts and amperes. Sending also picks the series resistance
// and the divider and repeat that ORM_ScaleSamples later uses, so a frame must be scaled with the
// settings it was made under. The live arrays are filled from index 1.
float ORM_ReqGenVoltage = 1000;
float ORM_ReqGenResistance = 10000;
float ORM_ReqGenFrequency = 50;
int ORM_ScanSig = 0, ORM_ScanCom = 0;
int ORM_DcGenMode = 0;
float ORM_DcGenVoltage = 0;
float ORM_GenVoltage = 0, ORM_GenResistance = 0, ORM_GenFrequency = 0;
// These start unlike their requested counterparts, so comparing the two finds a change at the
// start.
int ORM_AppliedScanSig = 1, ORM_AppliedScanCom = 1, ORM_AppliedDcGenMode = 1;
float ORM_AppliedDcGenVoltage = 1.0f;
int ORM_SeriesResistance = 10000;
int ORM_SampleCount = 64;
// Divider times repeat is the divisor of the raw samples, so both start at 1 to keep it from being
// zero.
int ORM_SampleDivider = 1;
int ORM_SampleRepeat = 1;
float ORM_LiveVoltage[kOrmArraySize] = {};
float ORM_LiveCurrent[kOrmArraySize] = {};

namespace {

constexpr int64_t kBitsCleared = 4 | 8;   // register 1 bits 2 and 3
constexpr int64_t kBitHighRange = 32;     // register 1 bit 5: amplitude steps 2000 mV and up
constexpr int kFirstHighStep = 6;         // 2000 mV
constexpr int kRegisterDcSettle = 5;      // register 23

struct FrequencyRow {
  int hertz, divider, repeat;
};
// Hertz times divider is 1000 in each row, while divider times repeat is 100 for the first two
// rows and 80 for the others.
constexpr FrequencyRow kFrequencies[] = {{10, 100, 1}, {20, 50, 2},  {50, 20, 4},  {100, 10, 8},
                                         {200, 5, 16}, {500, 2, 40}, {1000, 1, 80}};

bool isRange(const std::string& model, int64_t ohms) {
  static const int64_t kSmall[] = {100, 1000, 10000};
  static const int64_t kLarge[] = {50, 100, 200, 500, 1000, 2000, 5000, 10000};
  if (model == "ORM420" || model == "ORM460") {
    return std::find(std::begin(kLarge), std::end(kLarge), ohms) != std::end(kLarge);
  }
  return std::find(std::begin(kSmall), std::end(kSmall), ohms) != std::end(kSmall);
}

} // namespace

int ORM_SendGeneratorSettings() {
  // Without a running link nothing is touched, neither the register image nor the scaling values.
  if (LinkRunning.load() != 1) {
    return 0;
  }
  int64_t* r = RegisterImage;
  r[1] &= ~kBitsCleared;
  // A value that is not finite is in no table, and its register carries 0.
  const int64_t v = ORM_RoundHalfEven(ORM_GenVoltage);
  // A negative step leaves the span, the offset and the range bit as they were; register 6 still
  // takes the rounded voltage.
  const int step = std::isfinite(ORM_GenVoltage) ? ORM_AmplitudeStepIndex(v) : -1;
  if (step >= 0) {
    r[4] = ORM_GenDacSpan[step];
    r[5] = ORM_GenDacOffset[step];
    // The range bit must agree with the span: step 5 clears it, step 6 sets it.
    r[1] = step >= kFirstHighStep ? (r[1] | kBitHighRange) : (r[1] & ~kBitHighRange);
  }
  r[6] = v;
  const int64_t ohms = ORM_RoundHalfEven(ORM_GenResistance);
  if (std::isfinite(ORM_GenResistance) && isRange(activeinstrument, ohms)) {
    // Only a listed range gets here, so the divisor for the current stays nonzero; otherwise the
    // former one is kept.
    ORM_SeriesResistance = static_cast<int>(ohms);
  }
  r[8] = ohms;
  const int64_t hertz = ORM_RoundHalfEven(ORM_GenFrequency);
  for (const FrequencyRow& f : kFrequencies) {
    if (std::isfinite(ORM_GenFrequency) && f.hertz == hertz) {
      ORM_SampleDivider = f.divider;
      ORM_SampleRepeat = f.repeat;
      ORM_SampleCount = 64;
    }
  }
  r[14] = hertz;
  r[10] = ORM_SampleCount;
  r[11] = ORM_SampleDivider;
  r[12] = ORM_SampleRepeat;
  r[16] = ORM_ScanSig;
  r[17] = ORM_ScanCom;
  // Volts become a code around the zero code: with 3000 counts per volt and a zero code of 30000,
  // 2 V gives 36000.
  r[20] = ORM_RoundHalfEven(ORM_DcGenVoltage * ORM_DcBiasCountsPerVolt + ORM_DcBiasZeroCode);
  r[21] = ORM_RoundHalfEven(ORM_DcBiasZeroCode);
  r[22] = ORM_DcGenMode;
  r[23] = kRegisterDcSettle;
  // Taken as start and count, the four writes cover registers 0 to 23 without gap or overlap, so
  // the image must be complete by now.
  Link_WriteRegisters(0, 6, kTransportD2xx);
  Link_WriteRegisters(6, 1, kTransportD2xx);
  Link_WriteRegisters(7, 9, kTransportD2xx);
  Link_WriteRegisters(16, 8, kTransportD2xx);
  return 0;
}

int ORM_ScaleSamples() {
  // At 50 Hz this is 20 * 4 = 80, the number by which ORM_ScalePoint divides both raw values.
  const int k = ORM_SampleDivider * ORM_SampleRepeat;
  const int n = std::clamp(ORM_SampleCount, 0, kOrmArraySize - 1);
  for (int i = 1; i <= n; ++i) {
    const ORM_LivePoint p = ORM_ScalePoint(ORM_RawAdc0[i], ORM_RawAdc1[i], k, ORM_Adc0Gain, ORM_Adc0Offset,
                                           ORM_Adc1Gain, ORM_Adc1Offset, ORM_SeriesResistance);
    ORM_LiveVoltage[i] = p.Volts;
    ORM_LiveCurrent[i] = p.Amperes;
  }
  return 0;
}
