// Settings_Load: every key of the table from settings.txt into its variable,
// appending missing keys with the value the program holds.  GUI thread only.
#include "app/app.h"
#include "app/settings/settings.h"

namespace {

const char* const kSettingsFile = "settings.txt";
// The first load decides the running model; later loads leave it alone.
bool firstLoadDone = false;

} // namespace

void Settings_Load() {
  for (size_t i = 0; i < SettingKeyCount; ++i) {
    const SettingKey& k = SettingKeys[i];
    switch (k.type) {
    case SettingType::Integer:
      *k.integer = Settings_ReadInteger(kSettingsFile, k.key, *k.integer);
      break;
    case SettingType::Double:
      *k.real = Settings_ReadDouble(kSettingsFile, k.key, *k.real);
      break;
    case SettingType::Text:
      if (k.text != nullptr) {
        *k.text = Settings_ReadString(kSettingsFile, k.key, *k.text);
      } else {
        // ActiveInstrument: an empty running model (not yet set) falls back to
        // the table's default so that an empty value is never stored.
        const std::string current = activeinstrument.empty() ? k.textDefault : activeinstrument;
        ChosenInstrument = Settings_ReadString(kSettingsFile, k.key, current);
        if (!firstLoadDone) activeinstrument = ChosenInstrument;
      }
      break;
    }
  }
  firstLoadDone = true;
}

void Settings_ResetFirstLoadForTest() { firstLoadDone = false; }
