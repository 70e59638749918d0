// Pure maths of the calibration window: the number text, the transfers from
// live readings to coefficient texts, and the text of WEL_cal.txt.
#include <cmath>

#include "app/resources/dates.h"
#include "app/resources/numbers.h"
#include "app/resources/text.h"
#include "link/link.h"
#include "power_analyser/calibration/calibration.h"

namespace {

// The leading decimal number of a text as a float, 0 when there is none.
float leadingFloat(std::string_view text) { return static_cast<float>(ParseLeadingNumber(text).value_or(0.0)); }

} // namespace

std::string WEL_NumberText(float value) {
  // FormatFixed writes the exact binary value, gives a value that rounds to
  // zero no sign, and spells the infinities and NaN.
  StripTrailingZeros(FormatFixed(static_cast<double>(value), 10));
  return StrippedText;
}

float WEL_DcTransfer(std::string_view liveText) {
  float r = leadingFloat(liveText);
  if (r > 8388608.0f) {
    r -= 16777216.0f;
  }
  return r / 8388608.0f;
}

float WEL_AcTransfer(std::string_view referenceText, float raw) { return leadingFloat(referenceText) / raw; }

std::string WEL_CalFileText(const plat::LocalTime& t, const WEL_CalFields& f) {
  std::string text = "CALdate=" + FormatDateWithMonthName(t, '/') + "@" + FormatTime(t) + "\r\n";
  text += "VDCoffset=" + f.VdcOffset + "\r\n";
  text += "VRMSgain=" + f.VrmsGain + "\r\n";
  text += "IDC04Aoffset=" + f.Idc04Offset + "\r\n";
  text += "IDC20Aoffset=" + f.Idc20Offset + "\r\n";
  text += "IRMS04Again=" + f.Irms04Gain + "\r\n";
  text += "IRMS20Again=" + f.Irms20Gain + "\r\n";
  return text;
}

bool WEL_CalFileValid(const WEL_CalFields& f, const std::string& fileText) {
  for (const std::string* field :
       {&f.VdcOffset, &f.VrmsGain, &f.Idc04Offset, &f.Idc20Offset, &f.Irms04Gain, &f.Irms20Gain}) {
    // An empty field is what Load leaves for a key the instrument's text
    // lacks (an older or partial calibration); it is saved as it stands and
    // reads back as 0.  The strict parse never gives an infinity or NaN.
    if (!field->empty() && !ParseNumber(*field).has_value()) {
      return false;
    }
  }
  return fileText.size() <= static_cast<size_t>(kEepromUserBytes);
}
