// Settings_Load: every key of the table from settings.txt into its variable,
// appending missing keys with the value the program holds.  GUI thread only.
#include "app/app.h"
#include "app/resources/text.h"
#include "app/settings/key_value_file.h"
#include "app/settings/settings.h"

namespace {

const char* const kSettingsFile = "settings.txt";
// The first load decides the running model; later loads leave it alone.
bool firstLoadDone = false;

} // namespace

// One read of settings.txt, then every key in table order as the readers
// take it (a missing or empty key is queued with the value the program
// holds), then one write of whatever was queued.
void Settings_Load() {
  KeyValueFile f = ReadKeyValueFile(kSettingsFile);
  std::string value;
  for (size_t i = 0; i < SettingKeyCount; ++i) {
    const SettingKey& k = SettingKeys[i];
    FindKeyValue(f, k.key, value);
    const bool found = !value.empty();
    switch (k.type) {
    case SettingType::Integer:
      if (found) {
        *k.integer = ParseInteger(value);
      } else {
        AppendKeyValue(f, k.key, FormatInteger(*k.integer));
      }
      break;
    case SettingType::Double:
      if (found) {
        *k.real = ParseDouble(value);
      } else {
        AppendKeyValue(f, k.key, FormatFixed(*k.real, 18));
      }
      break;
    case SettingType::Text: {
      std::string* target = k.text;
      // ActiveInstrument: an empty running model (not yet set) falls back to
      // the table's default so that an empty value is never stored.
      std::string current;
      if (target == nullptr) current = activeinstrument.empty() ? k.textDefault : activeinstrument;
      const std::string& fallback = target != nullptr ? *target : current;
      if (!found) AppendKeyValue(f, k.key, fallback);
      const std::string result = found ? value : fallback;
      if (target != nullptr) {
        *target = result;
      } else {
        ChosenInstrument = result;
        if (!firstLoadDone) activeinstrument = ChosenInstrument;
      }
      break;
    }
    }
  }
  SettingValue = value;
  ReportKeyValueAppend(f, WriteAppendedLines(f));
  firstLoadDone = true;
}

void Settings_ResetFirstLoadForTest() {
  firstLoadDone = false;
  Settings_ResetWriteFailureForTest();
}
