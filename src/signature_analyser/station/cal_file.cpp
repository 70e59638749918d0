// ORM_cal.txt: the calibration the instrument carries in its EEPROM user
// area, its copy on disk, the points read from it and the coefficients the
// generator and the sample scaling use.
#include "app/app.h"
#include "app/messages/messages.h"
#include "app/resources/dates.h"

#include <optional>
#include "app/settings/key_value_file.h"
#include "signature_analyser/plans/plans.h"
#include "signature_analyser/station/orm.h"

// Calibration text becomes points, and points become the coefficients held in the globals below.
// ORM_LoadCalibration gets the points through ORM_TakeInstrumentCalibration, which runs the rule
// built by ORM_CalCopyRule, and ORM_ApplyCalPoints then overwrites the globals; with no usable
// points they are reset instead. The rule judges a copy with ORM_CalCopyKind and carries
// applyInForce as its reload step. ORM_FormatCalFile goes the other way, and its key names must
// stay equal to those readPoints looks up.
const int ORM_AmplitudeStep[kOrmAmplitudeSteps] = {0,    200,  400,  600,   800,   1000, 2000,
                                                   3000, 4000, 5000, 10000, 15000, 20000};

// Indexed like ORM_AmplitudeStep, so entry 11 belongs to 15000 and entry 12 to 20000. These
// starting values last only until the first ORM_ApplyCalPoints, which overwrites every entry.
int64_t ORM_GenDacSpan[kOrmAmplitudeSteps] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 65535, 65535};
int64_t ORM_GenDacOffset[kOrmAmplitudeSteps] = {};
// The ADC pairs are input as well as output of ORM_ApplyCalPoints: their present values go into
// the next derivation.
float ORM_Adc0Gain = 0, ORM_Adc0Offset = 0;
float ORM_Adc1Gain = 0, ORM_Adc1Offset = 0;
float ORM_DcBiasCountsPerVolt = 0, ORM_DcBiasZeroCode = 0;

namespace {

// A point's text as the wizard writes it: a whole number (a decimal part
// read away) or "--" for a point not calibrated; blanks around allowed.
bool pointText(std::string_view t) {
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
  // Tested before the sign is taken off: "--" would otherwise lose one dash, show no digits and be
  // refused.
  if (t == "--") return true;
  if (!t.empty() && (t.front() == '-' || t.front() == '+')) t.remove_prefix(1);
  size_t digits = 0;
  while (digits < t.size() && t[digits] >= '0' && t[digits] <= '9') ++digits;
  // At least one digit must come before the decimal point: "12", "-12.5" and "12." pass, while
  // "-", ".5" and blank text fail.
  if (digits == 0) return false;
  t.remove_prefix(digits);
  if (t.empty()) return true;
  if (t.front() != '.') return false;
  t.remove_prefix(1);
  for (char c : t) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

int64_t wholeNumber(const KeyValueFile& file, const std::string& key) {
  std::string value;
  // An absent key reads as 0, just like a point stored as 0; it is ORM_CalCopyKind that checks
  // whether the keys are there.
  if (FindKeyValue(file, key, value) < 0) {
    return 0;
  }
  return ORM_LeadingInteger(value);
}

ORM_CalPoints readPoints(const KeyValueFile& file) {
  ORM_CalPoints p;
  p.Dac10 = wholeNumber(file, "DAC@10V");
  p.Dac1 = wholeNumber(file, "DAC@1V");
  p.Dac0 = wholeNumber(file, "DAC@0V");
  p.DacM1 = wholeNumber(file, "DAC@-1V");
  p.DacM10 = wholeNumber(file, "DAC@-10V");
  p.Adc0At10 = wholeNumber(file, "ADC0@10V");
  p.Adc0AtM10 = wholeNumber(file, "ADC0@-10V");
  p.Adc1At10 = wholeNumber(file, "ADC1@10V");
  p.Adc1AtM10 = wholeNumber(file, "ADC1@-10V");
  p.DcBias10 = wholeNumber(file, "DCBIAS@10V");
  p.DcBiasM10 = wholeNumber(file, "DCBIAS@-10V");
  return p;
}

} // namespace

// Exact match only: 1000 gives 5 but 1500 gives -1, so check for -1 before indexing the span and
// offset tables.
int ORM_AmplitudeStepIndex(int64_t millivolts) {
  for (int i = 0; i < kOrmAmplitudeSteps; ++i) {
    if (ORM_AmplitudeStep[i] == millivolts) {
      return i;
    }
  }
  return -1;
}

bool ORM_HasDcBias(const std::string& model) { return model == "ORM420" || model == "ORM460"; }

ORM_CalPoints ORM_ReadCalPoints(const std::string& file) { return readPoints(ReadKeyValueFile(file)); }

ORM_CalPoints ORM_ReadCalPointsText(const std::string& text) { return readPoints(KeyValueText(text)); }

void ORM_ApplyCalPoints(const ORM_CalPoints& points) {
  ORM_Coefficients now;
  now.Adc0Gain = ORM_Adc0Gain;
  now.Adc0Offset = ORM_Adc0Offset;
  now.Adc1Gain = ORM_Adc1Gain;
  now.Adc1Offset = ORM_Adc1Offset;
  const ORM_Coefficients c = ORM_DeriveCoefficients(points, now);
  for (int i = 0; i < kOrmAmplitudeSteps; ++i) {
    ORM_GenDacSpan[i] = c.Span[i];
    ORM_GenDacOffset[i] = c.Offset[i];
  }
  ORM_Adc0Gain = c.Adc0Gain;
  ORM_Adc0Offset = c.Adc0Offset;
  ORM_Adc1Gain = c.Adc1Gain;
  ORM_Adc1Offset = c.Adc1Offset;
  ORM_DcBiasCountsPerVolt = c.DcCountsPerVolt;
  ORM_DcBiasZeroCode = c.DcZeroCode;
}

void ORM_ResetCalibration() {
  // Cleared first because ORM_ApplyCalPoints hands the present ADC values to the derivation;
  // otherwise those of the earlier calibration would go into it.
  ORM_Adc0Gain = ORM_Adc0Offset = 0;
  ORM_Adc1Gain = ORM_Adc1Offset = 0;
  ORM_ApplyCalPoints(ORM_CalPoints{});
}

namespace {

std::optional<ORM_CalPoints> pointsInForce(const CalInForce& f) {
  switch (f.from) {
  case CalLoadFrom::LocalFile:
    return ORM_ReadCalPoints(kOrmCalFile);
  case CalLoadFrom::Unsaved:
    return ORM_ReadCalPointsText(f.bytes);
  default:
    return std::nullopt;
  }
}

void applyInForce(const CalInForce& f) {
  if (const auto points = pointsInForce(f)) {
    ORM_ApplyCalPoints(*points);
  } else {
    ORM_ResetCalibration();
  }
}

} // namespace

bool ORM_TakeInstrumentCalibration(ORM_CalPoints& points) {
  // The points come from what the mirror rule leaves in force: the file,
  // or a calibration used without being saved.
  const auto inUse = pointsInForce(Link_SaveEepromFile(kOrmCalFile, ORM_CalCopyRule()).inForce);
  // points stays untouched on failure; the wizard then reads ORM_cal.txt itself, while
  // ORM_LoadCalibration resets.
  if (!inUse.has_value()) {
    return false;
  }
  points = *inUse;
  return true;
}

// Returns 0 on every path, so the result does not tell whether a calibration was loaded. Without a
// running link the coefficients stay as they are.
int ORM_LoadCalibration() {
  if (LinkRunning.load() != 1) {
    return 0;
  }
  ORM_CalPoints points;
  if (!ORM_TakeInstrumentCalibration(points)) {
    // The rule's message says readings are not calibrated: neither are they
    // with the coefficients of the instrument before.
    WriteLog("ORM_LoadCalibration: no usable calibration from the instrument or on disk; not calibrated");
    ORM_ResetCalibration();
    return 0;
  }
  ORM_ApplyCalPoints(points);
  return 0;
}

CalCopyKind ORM_CalCopyKind(std::string_view copy) {
  // Blank is settled first, so an empty or whitespace-only copy is not called Invalid for its
  // missing keys.
  if (CalMirror_CopyErased(copy) || copy.find_first_not_of(" \t\r\n") == std::string_view::npos) {
    return CalCopyKind::Blank;
  }
  if (!CalMirror_CopyIsText(copy)) {
    return CalCopyKind::Invalid;
  }
  const KeyValueFile f = KeyValueText(std::string(copy));
  static const char* const kRequired[] = {"DAC@10V",  "DAC@1V",    "DAC@0V",   "DAC@-1V",  "DAC@-10V",
                                          "ADC0@10V", "ADC0@-10V", "ADC1@10V", "ADC1@-10V"};
  std::string value;
  for (const char* key : kRequired) {
    // The key must be there, but "--" passes as its value, so a copy with uncalibrated points can
    // still be Valid.
    if (FindKeyValue(f, key, value) < 0 || !pointText(value)) {
      return CalCopyKind::Invalid;
    }
  }
  // These lines may be absent, as ORM_FormatCalFile leaves them out for models without DC bias;
  // one that is present must still read as a point.
  for (const char* key : {"DCBIAS@10V", "DCBIAS@-10V"}) {
    if (FindKeyValue(f, key, value) >= 0 && !pointText(value)) {
      return CalCopyKind::Invalid;
    }
  }
  return CalCopyKind::Valid;
}

CalCopyRule ORM_CalCopyRule() {
  CalCopyRule rule;
  rule.fileName = kOrmCalFile;
  rule.check = ORM_CalCopyKind;
  rule.reload = applyInForce;
  // The calibration is the points the load takes: the date line, the fixed
  // resistor lines and the line ends are not.
  rule.loadsSame = [](std::string_view a, std::string_view b) {
    // Since absent keys read as 0, a copy without DCBIAS lines matches one where both are 0, other
    // points being equal.
    return ORM_ReadCalPointsText(std::string(a)) == ORM_ReadCalPointsText(std::string(b));
  };
  return rule;
}

std::string ORM_FormatCalFile(const ORM_CalFileTexts& t, const plat::LocalTime& when, bool dcBias) {
  std::string out;
  auto line = [&out](const std::string& key, const std::string& value) { out += key + "=" + value + "\r\n"; };
  line("Calibration date", FormatDateWithMonthName(when, '/') + "@" + FormatTime(when));
  line("DAC@10V", t.Dac10);
  line("DAC@1V", t.Dac1);
  line("DAC@0V", t.Dac0);
  line("DAC@-1V", t.DacM1);
  line("DAC@-10V", t.DacM10);
  line("ADC0@10V", t.Adc0At10);
  line("ADC0@0V", t.Adc0At0);
  line("ADC0@-10V", t.Adc0AtM10);
  line("ADC1@10V", t.Adc1At10);
  line("ADC1@0V", t.Adc1At0);
  line("ADC1@-10V", t.Adc1AtM10);
  static const char* const kOhms[8][2] = {{"50ohm", "50"},    {"100ohm", "100"},   {"200ohm", "200"},
                                          {"500ohm", "500"},  {"1Kohm", "1000"},   {"2Kohm", "2000"},
                                          {"5Kohm", "5000"},  {"10Kohm", "10000"}};
  for (const auto& r : kOhms) {
    line(r[0], r[1]);
  }
  if (dcBias) {
    line("DCBIAS@10V", t.DcBias10);
    line("DCBIAS@-10V", t.DcBiasM10);
  }
  return out;
}
