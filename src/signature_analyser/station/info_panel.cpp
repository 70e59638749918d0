// The big scope's info panel: the twelve labels around its frame (full-scale
// current and voltage, generator, record, description), its colours and
// graticule, drawn by the shared scope background into image 2358.
#include <cmath>
#include <mutex>

#include "app/app.h"
#include "app/settings/settings_keys.h"
#include "signature_analyser/plans/plans.h"
#include "signature_analyser/station/window.h"

namespace {

// Turns the generator settings and the current test plan record into short label texts and stores
// them, with the colours, divisions and line modes, in the shared ScopeFrame record.
// ORM_UpdateInfoPanel does the filling; the other functions each return one finished string and
// leave the frame alone. The whole fill and the draw call run under ScopeFrameMutex, so code that
// takes the same lock does not meet a half-filled record.
constexpr const char* kTickMask = "111111111001";


} // namespace

// Copies the field byte by byte and swaps each two-byte pound sign for a comma, so "R1£10k"
// becomes "R1,10k".
std::string ORM_DescriptionText(int row) {
  const std::string field = ORM_TestPlan.field(row, kOrmFieldDescription);
  const std::string pound = "\xC2\xA3"; // "£" (a plan read from its file has none left)
  std::string text;
  text.reserve(field.size());
  for (std::size_t at = 0; at < field.size();) {
    if (field.compare(at, pound.size(), pound) == 0) {
      text += ',';
      at += pound.size();
    } else {
      text += field[at++];
    }
  }
  return text;
}

// Works in whole numbers and changes unit at 1000: 400, 1000 and 100 give "Vpk=400mV, Z=1kohms,
// f=100Hz".
std::string ORM_GeneratorText(int64_t millivolts, int64_t ohms, int64_t hertz) {
  std::string text = "Vpk=";
  text += millivolts < 1000 ? std::to_string(millivolts) + "mV, " : std::to_string(millivolts / 1000) + "V, ";
  text += "Z=";
  text += ohms < 1000 ? std::to_string(ohms) + "ohms, " : std::to_string(ohms / 1000) + "kohms, ";
  text += "f=";
  text += hertz < 1000 ? std::to_string(hertz) + "Hz" : std::to_string(hertz / 1000) + "kHz";
  return text;
}

std::string ORM_VoltageLabel(float millivolts, bool positive) {
  // Rounding comes before the choice of unit, so 999.6 becomes 1000 and reads 1V, not 1000mV.
  const int64_t v = ORM_RoundHalfAway(millivolts);
  const std::string sign = positive ? "+" : "-";
  if (v < 1000) return sign + std::to_string(v) + "mV";
  return sign + std::to_string(ORM_RoundHalfAway(static_cast<double>(v) / 1000.0)) + "V";
}

std::string ORM_CurrentLabel(float millivolts, float ohms, bool positive) {
  // The negated test turns away NaN along with zero and negative resistance.
  if (!(ohms > 0)) return "";
  const float milliamps = millivolts / ohms;
  if (!std::isfinite(milliamps)) return "";
  const std::string sign = positive ? "+" : "-";
  if (milliamps >= 1) return sign + std::to_string(ORM_RoundHalfAway(milliamps)) + "mA";
  // Millivolts over ohms gives milliamps: 200 mV across 1000 ohms is 0.2 mA, shown as 200uA.
  return sign + std::to_string(ORM_RoundHalfAway(static_cast<double>(milliamps) * 1000.0)) + "uA";
}

void ORM_UpdateInfoPanel() {
  const int last = ORM_TestPlan.lastRow();
  const int current = ORM_CurrentRecord;
  std::lock_guard<std::recursive_mutex> lk(ScopeFrameMutex());
  ScopeFrameRecord& f = ScopeFrame;
  // Labels not set below must not keep old text: outside Advanced mode, 10 and 11 stay empty.
  for (std::string& label : f.Label) label.clear();
  f.TickMask = kTickMask;
  if (ORM_Mode == "Advanced") {
    if (current <= last) {
      const std::string user = ORM_TestPlan.field(current, kOrmFieldUserText);
      f.Label[11] = ORM_DescriptionText(current) + (user.empty() ? "" : ", " + user);
    }
    // Record 1 shows the plan's file name in place of the text just built from its fields.
    if (current == 1) f.Label[11] = ORM_TestPlanFileName;
    f.Label[10] = std::to_string(current) + "/" + std::to_string(last);
  }
  f.Label[4] = ORM_VoltageLabel(ORM_GenVoltage, false);
  f.Label[6] = ORM_VoltageLabel(ORM_GenVoltage, true);
  f.Label[1] = ORM_CurrentLabel(ORM_GenVoltage, ORM_GenResistance, true);
  f.Label[3] = ORM_CurrentLabel(ORM_GenVoltage, ORM_GenResistance, false);
  f.Label[5] = ORM_GeneratorText(ORM_RoundHalfAway(ORM_GenVoltage), ORM_RoundHalfAway(ORM_GenResistance),
                                 ORM_RoundHalfAway(ORM_GenFrequency));
  f.DotLength = 1;
  f.DotGap = 4;
  f.TickLength = 5;
  f.VerticalDivisions = ORM_Scope1VerticalDivisions;
  f.HorizontalDivisions = ORM_Scope1HorizontalDivisions;
  f.BackgroundColour = ORM_ColourScope1Background;
  f.OutlineColour = ORM_ColourScope1Outline;
  f.GraticuleColour = ORM_ColourScope1Graticule;
  f.AxisTextColour = f.LeftTextColour = f.RightTextColour = ORM_ColourScope1Text;
  f.CrosshairColour = ORM_ColourScopeXCrosshair;
  f.GraticuleMode = ORM_Scope1GraticuleMode;
  f.CrosshairMode = ORM_Scope1CrosshairMode;
  ScopeBackgroundDirty = 1;
  DrawScopeBackground();
}
