// The calibration coefficients: loaded from WEL_cal.txt (the copy of the
// instrument's EEPROM text made at every connect) and turned into the scales
// the communication thread multiplies its readings by.  GUI thread.
#include "power_analyser/application/wel.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

#include "app/app.h"
#include "app/messages/messages.h"
#include "app/resources/numbers.h"
#include "app/settings/key_value_file.h"
#include "link/link.h"
#include "platform/platform.h"

float IDC04Aoffset = 0.0f;
float IDC20Aoffset = 0.0f;
float IRMS04Again = 0.0f;
float IRMS20Again = 0.0f;
float WEL_ActiveIdcOffset = 0.0f;

namespace {

// The value of a key as a number: the leading decimal number of its text, 0
// when there is none ("nan", "inf" and hex are not numbers here).
double numberOf(const std::string& text) { return ParseLeadingNumber(text).value_or(0.0); }

float clampedCoefficient(double x) { return static_cast<float>(std::clamp(x, -1.0, 1.0)); }

constexpr const char* kCoefficientKeys[6] = {"VDCoffset",    "VRMSgain",    "IDC04Aoffset",
                                             "IDC20Aoffset", "IRMS04Again", "IRMS20Again"};

// What a calibration text puts in force: register 7's word of VDCoffset and
// the other five coefficients as clamped, in the order of their keys (the
// CALdate line, the line ends and the form of a number are not the
// calibration).  The load takes exactly these, so two texts giving the same
// hold the same calibration.
struct CoefficientsInForce {
  int64_t vdcOffsetWord = 0;
  std::array<float, 5> coefficients{};
  // Bit for bit: a zero's sign is kept too.
  bool operator==(const CoefficientsInForce& o) const {
    if (vdcOffsetWord != o.vdcOffsetWord) {
      return false;
    }
    for (std::size_t i = 0; i < coefficients.size(); ++i) {
      if (std::bit_cast<uint32_t>(coefficients[i]) != std::bit_cast<uint32_t>(o.coefficients[i])) {
        return false;
      }
    }
    return true;
  }
};

CoefficientsInForce coefficientsOf(const KeyValueFile& file) {
  CoefficientsInForce c;
  for (std::size_t i = 0; i < 6; ++i) {
    std::string text;
    FindKeyValue(file, kCoefficientKeys[i], text);
    const double value = numberOf(text);
    if (i == 0) {
      // VDCoffset: the word saturates beyond -1..+1 on its own.
      c.vdcOffsetWord = WEL_CoefficientWord(static_cast<float>(std::clamp(value, -2.0, 2.0)));
    } else {
      c.coefficients[i - 1] = clampedCoefficient(value);
    }
  }
  return c;
}

} // namespace

CalCopyKind WEL_CalCopyKind(std::string_view copy) {
  if (CalMirror_CopyErased(copy)) {
    return CalCopyKind::Blank;
  }
  if (!CalMirror_CopyIsText(copy)) {
    return CalCopyKind::Invalid;
  }
  const KeyValueFile f = KeyValueText(std::string(copy));
  bool anyScale = false;
  std::string value;
  for (const char* key : kCoefficientKeys) {
    if (FindKeyValue(f, key, value) < 0 || value.empty()) {
      continue; // reads as 0, as an older instrument's text lacking a key does
    }
    const std::optional<double> x = ParseNumber(value);
    if (!x.has_value()) {
      return CalCopyKind::Invalid;
    }
    const std::string_view k(key);
    anyScale = anyScale || ((k == "VRMSgain" || k == "IRMS04Again" || k == "IRMS20Again") && *x != 0.0);
  }
  return anyScale ? CalCopyKind::Valid : CalCopyKind::Blank;
}

namespace {

void applyInForce(const CalInForce& inForce) {
  switch (inForce.from) {
  case CalLoadFrom::LocalFile:
    WEL_LoadCalibration(kWelCalFile);
    break;
  case CalLoadFrom::Unsaved:
    WEL_LoadCalibrationText(inForce.bytes);
    break;
  default:
    WEL_LoadCalibrationText(""); // no calibration: every coefficient 0
    break;
  }
}

} // namespace

CalCopyRule WEL_CalCopyRule(bool tellWhenReplaced) {
  CalCopyRule rule;
  rule.fileName = kWelCalFile;
  rule.check = WEL_CalCopyKind;
  rule.tellWhenReplaced = tellWhenReplaced;
  // The same calibration: the same word and coefficients in force, as the
  // load makes them ("1.5" and "2" both clamp to 1).
  rule.loadsSame = [](std::string_view a, std::string_view b) {
    return coefficientsOf(KeyValueText(std::string(a))) == coefficientsOf(KeyValueText(std::string(b)));
  };
  rule.reload = [](const CalInForce& inForce) {
    applyInForce(inForce);
    WEL_WarnWhenScalesZero(inForce);
  };
  return rule;
}

void WEL_WarnWhenScalesZero(const CalInForce& inForce) {
  if (WEL_VoltageScale.load() != 0.0f || IRMS04Again != 0.0f || IRMS20Again != 0.0f) {
    return;
  }
  std::string loaded = inForce.bytes;
  if (inForce.from == CalLoadFrom::LocalFile) {
    CalMirror_ReadLocal(kWelCalFile, loaded);
  }
  const std::string text = "Warning #0080 " + activeinstrument + ": the calibration scales of " +
                           std::string(kWelCalFile) +
                           " are all 0, so voltages, currents and powers read 0: the readings are not calibrated.";
  CalMirror_SayOnce(text + "\n" + Link_InstrumentIdentity() + "\n" + loaded, text);
}

namespace {

void loadCoefficients(const KeyValueFile& file) {
  static const int kFields[6] = {kWelCalFieldVdcOffset,  kWelCalFieldVrmsGain,   kWelCalFieldIdc04Offset,
                                 kWelCalFieldIdc20Offset, kWelCalFieldIrms04Gain, kWelCalFieldIrms20Gain};
  for (int i = 0; i < 6; ++i) {
    std::string text;
    FindKeyValue(file, kCoefficientKeys[i], text);
    if (plat::isControl(kFields[i])) {
      plat::setText(kFields[i], text); // as found, before any clamping
    }
  }
  const CoefficientsInForce c = coefficientsOf(file);
  RegisterImage[kWelRegVdcOffset] = c.vdcOffsetWord;
  WEL_VoltageScale.store(c.coefficients[0]);
  IDC04Aoffset = c.coefficients[1];
  IDC20Aoffset = c.coefficients[2];
  IRMS04Again = c.coefficients[3];
  IRMS20Again = c.coefficients[4];
  // The current scale, the power scales and register 5 are made from these
  // by the handler's settings apply: have its next pass with the link open
  // run it, so that a new calibration (a connect, a load from the
  // instrument) never leaves them on the old coefficients.
  WEL_AcquisitionDirty = 1;
}

} // namespace

int WEL_LoadCalibration(const std::string& fileName) {
  loadCoefficients(ReadKeyValueFile(fileName));
  return 0;
}

void WEL_LoadCalibrationText(const std::string& text) { loadCoefficients(KeyValueText(text)); }

bool WEL_LoadInstrumentCalibration(bool tellWhenReplaced) {
  // Coefficients come from what the mirror rule leaves in force: the file,
  // a calibration used without being saved, or none (every coefficient 0:
  // the rule's message says readings are not calibrated).
  const CalInForce inForce = Link_SaveEepromFile(kWelCalFile, WEL_CalCopyRule(tellWhenReplaced)).inForce;
  applyInForce(inForce);
  if (inForce.from == CalLoadFrom::Nothing) {
    return false; // the rule's message says that readings are not calibrated
  }
  WEL_WarnWhenScalesZero(inForce);
  return true;
}

int WEL_ApplyCurrentRange() {
  if (WEL_Scope1CurrentRange == "4Arms") {
    WEL_CurrentScale.store(IRMS04Again);
    WEL_ActiveIdcOffset = IDC04Aoffset;
  } else if (WEL_Scope1CurrentRange == "20Arms") {
    WEL_CurrentScale.store(IRMS20Again);
    WEL_ActiveIdcOffset = IDC20Aoffset;
  }
  const float power = WEL_VoltageScale.load() * WEL_CurrentScale.load() * 33554432.0f; // 2^25
  for (std::atomic<float>& scale : WEL_PowerScales) {
    scale.store(power);
  }
  return 0;
}
