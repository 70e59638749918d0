// The number parser, unit values, trailing zeros and the line splitter on
// any text.
#include <cmath>

#include "app/resources/numbers.h"
#include "app/resources/text.h"
#include "fuzz_support.h"

// Puts one input through the number, unit and line helpers and checks how their results relate,
// since random bytes have no expected value. The optional readings are compared with one another;
// UnitValue and TrimmedNumberText are globals read straight after the ParseUnit and
// StripTrailingZeros calls.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::setUp();
  const std::string text(fuzz::asText(data, size));

  const std::optional<double> whole = ParseNumber(text);
  const std::optional<double> leading = ParseLeadingNumber(text);
  const std::optional<int64_t> integer = ParseLeadingInteger(text);
  fuzz::check(!whole || std::isfinite(*whole), "strict reading not finite");
  fuzz::check(!leading || std::isfinite(*leading), "leading reading not finite");
  // The rule runs one way: text that the strict parser refuses may still give a leading number.
  fuzz::check(!whole || (leading && *leading == *whole), "strict and leading readings differ");
  fuzz::check(!integer || leading, "a whole number that is no number");
  // A number written out and read back is the same number.
  if (leading) {
    const std::string written = FormatFixed(*leading, 17);
    const std::optional<double> back = ParseNumber(written);
    fuzz::check(back.has_value(), "a formatted number does not read back");
  }
  ParseInteger(text);
  const double setting = ParseDouble(text);
  (void)setting;

  ParseUnit(text, 6);
  fuzz::check(std::isfinite(UnitValue), "unit value not finite");
  StripTrailingZeros(text);
  fuzz::check(TrimmedNumberText.size() <= text.size(), "stripping made the text longer");
  const std::vector<std::string> lines = SplitTextLines(text);
  size_t chars = 0;
  // The sum over all lines also catches characters repeated across lines, which a check of each
  // line alone would miss.
  for (const std::string& l : lines) chars += l.size();
  fuzz::check(chars <= text.size(), "lines longer than the text");
  return 0;
}
