// Numbers in text, the same in every locale: the one parser every family
// uses for typed values and the numbers in its files, and the formatters.
// Never strtod, printf or streams, whose decimal point follows the locale.
//
// A number is: an optional "+" or "-", decimal digits with an optional "."
// and fraction (at least one digit in all: "5", "5.", ".5"), and an optional
// exponent ("e" or "E", an optional sign, digits) that counts only when a
// digit follows its letter.  Never "inf", "nan", "0x10" or "%101"; a ","
// is no decimal point.  Results are always finite; a zero has no sign.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The whole text as a number, with blanks and tabs allowed around it; empty
// when the text is anything else (" 12abc", "1,5", "", "inf") or beyond the
// range of a double ("1e999").  For values the caller must refuse when they
// are not numbers.
std::optional<double> ParseNumber(std::string_view text);

// The number at the start of the text after blanks and tabs, reading as far
// as the text can continue it (" -0.25V" gives -0.25, "1e" gives 1); empty
// when the text does not start with a number.  Beyond the range of a double
// it saturates at the largest double of its sign; too small gives 0.
// Callers that take "no number" as 0 write ParseLeadingNumber(t).value_or(0).
std::optional<double> ParseLeadingNumber(std::string_view text);

// The whole number at the start of the text after blanks and tabs: a sign
// and decimal digits, reading stops at the first other character ("12.9"
// gives 12, "1e3" gives 1); empty when no digit comes first.  Saturates at
// the int64_t limits.
std::optional<int64_t> ParseLeadingInteger(std::string_view text);

// The settings file's integer rule: ParseLeadingInteger, plus "$" and
// hexadecimal digits or "%" and binary digits after the sign ("$FF", "-%101");
// 0 when there is no number.
int64_t ParseInteger(const std::string& text);
// The settings file's floating-point rule: "+Infinity", "-Infinity" and "NaN"
// (whole values, any case) give those values; otherwise
// ParseLeadingNumber, 0 when there is no number.
double ParseDouble(const std::string& text);

// Bytes as lowercase hexadecimal, two digits a byte ("\x01\xAB" gives
// "01ab"), and back: ParseHexBytes takes pairs of hexadecimal digits of
// either case and nothing else; empty otherwise (an odd count, a sign, a
// blank, "0x").
std::string FormatHexBytes(std::string_view bytes);
std::optional<std::string> ParseHexBytes(std::string_view text);

// Fixed notation with `decimals` digits after the point (round half even on
// the exact binary value), e.g. FormatFixed(0.1, 18) = "0.100000000000000006";
// a value that rounds to zero has no sign; "NaN", "+Infinity", "-Infinity".
std::string FormatFixed(double value, int decimals);
std::string FormatInteger(int64_t value);
// Fixed notation with at most maxDecimals digits after the point, rounded,
// then without trailing zeros or a bare point: (0.0000020001, 10) gives
// "0.000002", (100.0, 10) "100"; a value that rounds to zero is "0".
std::string FormatFixedTrimmed(double value, int maxDecimals);
// The shortest fixed notation that reads back as the same double, without
// trailing zeros: 0.00123456789 gives "0.00123456789", -9.9 "-9.9", 1e12
// "1000000000000".  Non-finite values as FormatFixed.
std::string FormatShortestFixed(double value);
