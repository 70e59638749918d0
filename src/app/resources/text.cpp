// Text files as lines, and the small text services (unit values, trailing
// zeros) of the families.
#include "app/resources/text.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cfloat>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"

// ---------------------------------------------------------------- text files

bool ReadFileBytes(const std::string& path, std::string& bytes) {
  return ReadExistingFile(path, bytes, nullptr) == FileReadResult::Ok;
}

FileReadResult ReadExistingFile(const std::string& path, std::string& bytes, std::string* why, std::size_t maxBytes) {
  bytes.clear();
  // The name resolved as every write resolves it (a file made on Windows may
  // differ in letter case), so that the file read is the file written.
  // Opened without waiting, and read only when it is a regular file: a FIFO
  // (or a device) of that name would otherwise block the program until a
  // writer appears.
  const int fd = ::open(plat::nativePath(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    if (why != nullptr) *why = std::strerror(err);
    return err == ENOENT ? FileReadResult::Missing : FileReadResult::Unreadable;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    if (why != nullptr) *why = S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file";
    return FileReadResult::Unreadable;
  }
  std::FILE* f = ::fdopen(fd, "rb");
  if (f == nullptr) {
    const int err = errno;
    ::close(fd);
    if (why != nullptr) *why = std::strerror(err);
    return FileReadResult::Unreadable;
  }
  if (st.st_size > 0) {
    bytes.reserve(std::min(static_cast<std::size_t>(st.st_size), maxBytes));
  }
  char buf[65536];
  std::size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) {
    if (got > maxBytes - bytes.size()) {
      std::fclose(f);
      bytes.clear();
      if (why != nullptr) *why = "larger than " + std::to_string(maxBytes) + " bytes";
      return FileReadResult::Unreadable;
    }
    bytes.append(buf, got);
  }
  const bool ok = std::ferror(f) == 0;
  const int err = errno;
  std::fclose(f);
  if (ok) return FileReadResult::Ok;
  bytes.clear();
  if (why != nullptr) *why = std::strerror(err);
  return FileReadResult::Unreadable;
}

std::vector<std::string> SplitTextLines(std::string_view data) {
  std::vector<std::string> lines;
  std::size_t i = data.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  std::size_t start = i;
  for (; i < data.size(); ++i) {
    const char c = data[i];
    if (c != '\r' && c != '\n') continue;
    lines.emplace_back(data.substr(start, i - start));
    if (c == '\r' && i + 1 < data.size() && data[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < data.size()) lines.emplace_back(data.substr(start)); // last line without an end
  return lines;
}

bool ReadTextLines(const std::string& path, std::vector<std::string>& lines) {
  std::string data;
  if (!ReadFileBytes(path, data)) {
    lines.clear();
    return false;
  }
  lines = SplitTextLines(data);
  return true;
}

// ---------------------------------------------------------------- unit values

double UnitValue = 0.0;
std::string UnitNumberText;
std::string UnitSuffix;
std::string UnitBase;
std::string TrimmedNumberText;
std::string& StrippedText = TrimmedNumberText;

namespace {

struct UnitRow {
  const char* suffix;
  double multiplier;
  const char* base;
};

// Tested in this order; a later row found in the text overrides an earlier.
constexpr UnitRow kUnits[] = {
    {"V", 1, "V"},      {"KV", 1000, "V"},   {"mV", 1e-3, "V"},  {"uV", 1e-6, "V"},
    {"nV", 1e-9, "V"},  {"pV", 1e-12, "V"},  {"fV", 1e-15, "V"}, {"A", 1, "A"},
    {"KA", 1000, "A"},  {"mA", 1e-3, "A"},   {"uA", 1e-6, "A"},  {"nA", 1e-9, "A"},
    {"pA", 1e-12, "A"}, {"fA", 1e-15, "A"},
};

bool containsIgnoreCase(const std::string& text, const std::string& part) {
  auto it = std::search(text.begin(), text.end(), part.begin(), part.end(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  });
  return it != text.end();
}

} // namespace

void ParseUnit(const std::string& text, int decimals) {
  UnitValue = 0.0;
  UnitNumberText.clear();
  UnitSuffix.clear();
  UnitBase.clear();
  double multiplier = 1.0;
  for (const UnitRow& u : kUnits) {
    if (containsIgnoreCase(text, u.suffix)) {
      multiplier = u.multiplier;
      UnitSuffix = u.suffix;
      UnitBase = u.base;
    }
  }
  // Only the leading decimal number counts.
  const double number = ParseLeadingNumber(text).value_or(0);
  // A value beyond the range of a double stays the largest one, as the
  // number itself does ("1e999KV").
  UnitValue = std::clamp(number * multiplier, -DBL_MAX, DBL_MAX);
  UnitNumberText = FormatFixed(number, decimals);
}

void StripTrailingZeros(const std::string& text) {
  const size_t point = text.find('.');
  if (point == std::string::npos) {
    TrimmedNumberText = text;
    return;
  }
  size_t end = text.size();
  while (end > point + 1 && text[end - 1] == '0') --end;
  if (end == point + 1) end = point;
  TrimmedNumberText = text.substr(0, end);
}

std::string FormatNumberRuns(const std::vector<int>& numbers) {
  std::string out;
  for (std::size_t i = 0; i < numbers.size();) {
    std::size_t end = i; // the last of a run of consecutive numbers
    while (end + 1 < numbers.size() && numbers[end + 1] == numbers[end] + 1) {
      ++end;
    }
    if (!out.empty()) {
      out += ", ";
    }
    out += std::to_string(numbers[i]);
    if (end >= i + 2) {
      out += '-';
      out += std::to_string(numbers[end]);
      i = end + 1;
    } else {
      ++i;
    }
  }
  return out;
}
