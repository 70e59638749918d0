// The number texts of plan fields: the core's locale-independent parser and
// formatter with the plan's own rules on top.
#include "signature_analyser/plans/plans.h"

#include <cfloat>
#include <cmath>

#include "app/resources/numbers.h"
#include "app/resources/text.h"

int64_t ORM_LeadingInteger(std::string_view text) { return ParseLeadingInteger(text).value_or(0); }

double ORM_DecimalValue(std::string_view text) {
  const double value = ParseLeadingNumber(text).value_or(0);
  // The parser holds a value beyond the range at the largest double.
  return std::fabs(value) == DBL_MAX ? 0.0 : value;
}

float ORM_FloatValue(std::string_view text) {
  const double value = ORM_DecimalValue(text);
  return std::fabs(value) > FLT_MAX ? 0.0f : static_cast<float>(value);
}

std::string ORM_FloatText(float value) {
  // FormatFixed prints the exact binary value, gives a value that rounds to
  // zero no sign, and spells NaN and the infinities.
  StripTrailingZeros(FormatFixed(static_cast<double>(value), 10));
  return TrimmedNumberText;
}
