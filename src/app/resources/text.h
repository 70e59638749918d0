// Text helpers shared by every family: reading text files as lines, unit
// values and number texts.  The number parser and formatters are in
// numbers.h, included here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/resources/numbers.h"

// ---- text files
// Reads a whole text file into lines: CR LF, a lone LF and a lone CR each end
// a line; a last line without line end counts; a leading UTF-8 byte-order mark
// is skipped.  False (and no lines) when the file cannot be opened.
bool ReadTextLines(const std::string& path, std::vector<std::string>& lines);
// The same split of text already read.
std::vector<std::string> SplitTextLines(std::string_view data);
// The file's bytes; false (and none) when it cannot be opened or read.
bool ReadFileBytes(const std::string& path, std::string& bytes);
// The same, telling a file that is not there from one that exists but cannot
// be read (permissions, a folder, an I/O error), which must never be taken
// for missing; `why` (when given) gets the cause of a failure.
enum class FileReadResult { Ok, Missing, Unreadable };
// A file longer than maxBytes is Unreadable (read no further, `why` says so).
FileReadResult ReadExistingFile(const std::string& path, std::string& bytes, std::string* why,
                                std::size_t maxBytes = SIZE_MAX);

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

// Ascending numbers as a list for the user: runs of three or more as a
// range, "3, 17-19, 42".
std::string FormatNumberRuns(const std::vector<int>& numbers);
