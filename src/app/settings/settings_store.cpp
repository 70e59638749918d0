// The key=value store: settings.txt and the calibration files of the same
// form.  GUI thread only.
#include <cctype>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "app/messages/messages.h"
#include "app/resources/text.h"
#include "app/settings/settings.h"

std::string SettingValue;

namespace {

std::function<bool(const std::string&, const std::string&)> renameForTest;

// Position of `pattern` in `line`, ignoring the case of letters.
size_t findIgnoreCase(const std::string& line, const std::string& pattern) {
  if (pattern.size() > line.size()) return std::string::npos;
  for (size_t i = 0; i + pattern.size() <= line.size(); ++i) {
    size_t k = 0;
    while (k < pattern.size() && std::tolower(static_cast<unsigned char>(line[i + k])) ==
                                     std::tolower(static_cast<unsigned char>(pattern[k])))
      ++k;
    if (k == pattern.size()) return i;
  }
  return std::string::npos;
}

// A key or value never carries a line end into the file: it would add lines.
std::string withoutLineEnds(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '\r' && c != '\n') out += c;
  return out;
}

// Writes the whole of `data` to `path` and flushes it to the disk.
bool writeWholeFile(const std::string& path, const std::string& data) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  size_t done = 0;
  bool ok = true;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n <= 0) {
      ok = false;
      break;
    }
    done += size_t(n);
  }
  if (ok && ::fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  return ok;
}

bool renameOver(const std::string& from, const std::string& to) {
  if (renameForTest) return renameForTest(from, to);
  return std::rename(from.c_str(), to.c_str()) == 0;
}

// Appends "key=value" CR LF to settings.txt, creating the file.  A last line
// without a line end gets one first, so that the two lines stay apart.
// Failure is silent: the caller uses its default anyway.
void appendSetting(const std::string& file, const std::string& key, const std::string& value) {
  std::FILE* f = std::fopen(file.c_str(), "a+b");
  if (f == nullptr) return;
  std::string line;
  if (std::fseek(f, -1, SEEK_END) == 0) {
    const int last = std::fgetc(f);
    if (last != EOF && last != '\n' && last != '\r') line = "\r\n";
  }
  line += withoutLineEnds(key) + "=" + withoutLineEnds(value) + "\r\n";
  std::fseek(f, 0, SEEK_END); // appends go to the end in any case ("a" mode)
  std::fwrite(line.data(), 1, line.size(), f);
  std::fclose(f);
}

} // namespace

int64_t Settings_Find(const std::string& file, const std::string& key) {
  SettingValue.clear();
  const std::string pattern = key + "=";
  std::vector<std::string> lines;
  if (!ReadTextLines(file, lines)) return -1;
  int64_t found = -1;
  for (size_t i = 0; i < lines.size(); ++i) {
    const size_t at = findIgnoreCase(lines[i], pattern);
    if (at == std::string::npos) continue;
    SettingValue = lines[i];
    SettingValue.erase(at, pattern.size());
    found = int64_t(i);
  }
  return found;
}

int64_t Settings_ReadInteger(const std::string& file, const std::string& key, int64_t defaultValue) {
  Settings_Find(file, key);
  if (!SettingValue.empty()) return ParseInteger(SettingValue);
  appendSetting(file, key, FormatInteger(defaultValue));
  return defaultValue;
}

double Settings_ReadDouble(const std::string& file, const std::string& key, double defaultValue) {
  Settings_Find(file, key);
  if (!SettingValue.empty()) return ParseDouble(SettingValue);
  appendSetting(file, key, FormatFixed(defaultValue, 18));
  return defaultValue;
}

std::string Settings_ReadString(const std::string& file, const std::string& key,
                                const std::string& defaultValue) {
  Settings_Find(file, key);
  if (!SettingValue.empty()) return SettingValue;
  appendSetting(file, key, defaultValue);
  return defaultValue;
}

void Settings_Write(const std::string& file, const std::string& key, const std::string& value) {
  const std::string pattern = key + "=";
  std::vector<std::string> lines;
  if (!ReadTextLines(file, lines)) return;
  const std::string replacement = withoutLineEnds(key) + "=" + withoutLineEnds(value);
  std::string data;
  for (const std::string& line : lines) {
    data += findIgnoreCase(line, pattern) != std::string::npos ? replacement : line;
    data += "\r\n";
  }
  // The new contents go to tmp.txt, which then replaces the file in one
  // rename: the original stays whole until the new file is complete.
  const std::string tmp = "tmp.txt";
  if (!writeWholeFile(tmp, data) || !renameOver(tmp, file))
    ShowMessage("Error #0009 'settings.txt' error whilst trying to rename 'tmp.txt' to " + file);
}

void Settings_WriteInteger(const std::string& file, const std::string& key, int64_t value) {
  Settings_Write(file, key, FormatInteger(value));
}

void Settings_WriteDouble(const std::string& file, const std::string& key, double value) {
  Settings_Write(file, key, FormatFixed(value, 18));
}

void Settings_SetRenameForTest(std::function<bool(const std::string&, const std::string&)> f) {
  renameForTest = std::move(f);
}
