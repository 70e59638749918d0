// Text and CSV helpers shared by every family, and the locale-independent
// number parsing and formatting that every file and wire format uses.
#pragma once

#include <cstdint>
#include <string>

// ---- locale-independent numbers (never strtod/printf/streams)
// Leading-integer parse: skips leading blanks, optional sign, digits; "$FF"
// hex and "%101" binary; text that does not start with a number gives 0;
// saturates instead of overflowing.
int64_t ParseInteger(const std::string& text);
// Decimal parse: skips leading blanks, takes a sign and stops at the first
// character that cannot continue the number (" -0.25V" -> -0.25); also
// "+Infinity", "-Infinity", "NaN" as whole values in any case.
double ParseDouble(const std::string& text);
// Fixed notation with `decimals` digits after the point (round half even on
// the exact binary value), e.g. FormatFixed(0.1, 18) = "0.100000000000000006".
std::string FormatFixed(double value, int decimals);
std::string FormatInteger(int64_t value);
