// The key=value store: settings.txt and the calibration files of the same
// form.  GUI thread only.
#include "app/messages/messages.h"
#include "app/resources/files.h"
#include "app/resources/text.h"
#include "app/settings/key_value_file.h"
#include "app/settings/settings.h"

std::string SettingValue;

namespace {

const char* const kSettingsFile = "settings.txt";

// True after a write of settings.txt failed, until one succeeds: a full disk
// or a read-only folder brings one box per start, not one per key.
bool settingsFailing = false;

} // namespace

void ReportKeyValueWrite(const std::string& file, bool ok) {
  const bool isSettings = file == kSettingsFile;
  if (ok) {
    if (isSettings) settingsFailing = false;
    return;
  }
  if (isSettings && settingsFailing) return; // the cause is logged by the writer
  if (isSettings) settingsFailing = true;
  ShowMessage("Error #0009 'settings.txt' error whilst trying to rename 'tmp.txt' to " + file);
}

void ReportKeyValueAppend(const KeyValueFile& f, bool ok) {
  if (ok || f.readable || !f.exists) {
    ReportKeyValueWrite(f.path, ok);
    return;
  }
  const bool isSettings = f.path == kSettingsFile;
  if (isSettings && settingsFailing) return;
  if (isSettings) settingsFailing = true;
  ShowMessage("Error #0079 '" + f.path + "' cannot be read" +
              (f.whyUnreadable.empty() ? std::string() : " (" + f.whyUnreadable + ")") +
              ": the defaults are used and the file is left as it is.");
}

namespace {

// The stored text of `key`, or the default appended to the file when the
// key is missing or empty: one read and at most one write.
std::string readOrAppend(const std::string& file, const std::string& key, const std::string& defaultText,
                         bool& found) {
  KeyValueFile f = ReadKeyValueFile(file);
  FindKeyValue(f, key, SettingValue);
  found = !SettingValue.empty();
  if (found) return SettingValue;
  AppendKeyValue(f, key, defaultText);
  ReportKeyValueAppend(f, WriteAppendedLines(f));
  return defaultText;
}

} // namespace

int64_t Settings_Find(const std::string& file, const std::string& key) {
  const KeyValueFile f = ReadKeyValueFile(file);
  return FindKeyValue(f, key, SettingValue);
}

int64_t Settings_ReadInteger(const std::string& file, const std::string& key, int64_t defaultValue) {
  bool found = false;
  const std::string text = readOrAppend(file, key, FormatInteger(defaultValue), found);
  return found ? ParseInteger(text) : defaultValue;
}

double Settings_ReadDouble(const std::string& file, const std::string& key, double defaultValue) {
  bool found = false;
  const std::string text = readOrAppend(file, key, FormatFixed(defaultValue, 18), found);
  return found ? ParseDouble(text) : defaultValue;
}

std::string Settings_ReadString(const std::string& file, const std::string& key,
                                const std::string& defaultValue) {
  bool found = false;
  const std::string text = readOrAppend(file, key, defaultValue, found);
  return found ? text : defaultValue;
}

void Settings_Write(const std::string& file, const std::string& key, const std::string& value) {
  const KeyValueFile f = ReadKeyValueFile(file);
  if (!f.exists || !f.readable) return; // nothing is created, nothing reported
  const std::string replacement = WithoutLineEnds(key) + "=" + WithoutLineEnds(value);
  std::string data;
  data.reserve(f.bytes.size() + replacement.size() + 2);
  for (const std::string& line : f.lines) {
    data += KeyPosition(line, key) != std::string::npos ? replacement : line;
    data += "\r\n";
  }
  ReportKeyValueWrite(file, WriteFileAtomic(file, data));
}

void Settings_WriteInteger(const std::string& file, const std::string& key, int64_t value) {
  Settings_Write(file, key, FormatInteger(value));
}

void Settings_WriteDouble(const std::string& file, const std::string& key, double value) {
  Settings_Write(file, key, FormatFixed(value, 18));
}

void Settings_ResetWriteFailureForTest() { settingsFailing = false; }
