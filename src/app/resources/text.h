// Text and CSV helpers shared by every family, and the locale-independent
// number parsing and formatting that every file and wire format uses.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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


// ---- text files
// Reads a whole text file into lines: CR LF, a lone LF and a lone CR each end
// a line; a last line without line end counts; a leading UTF-8 byte-order mark
// is skipped.  False (and no lines) when the file cannot be opened.
bool ReadTextLines(const std::string& path, std::vector<std::string>& lines);

// ---- unit values and number texts
// Results of ParseUnit; GUI thread only (the curve tracer's panel).
extern double UnitValue;          // the value in volts or amperes
extern std::string UnitNumberText; // the leading number with the requested decimals
extern std::string UnitSuffix;     // the suffix that counted ("mV"), "" when none
extern std::string UnitBase;       // "V", "A" or ""
// Reads "10mV", "2.5uA" (suffixes in any case; the last one found counts).
void ParseUnit(const std::string& text, int decimals);

// Result of StripTrailingZeros; GUI thread only.
extern std::string TrimmedNumberText;
// The same text under its other name.
extern std::string& StrippedText;
// Drops the zeros after a decimal point, then a bare point: "10.500" -> "10.5".
void StripTrailingZeros(const std::string& text);
