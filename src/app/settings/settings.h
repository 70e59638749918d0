// The key=value settings store (settings.txt and the calibration files that
// share its format) and the settings loader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "app/settings/settings_keys.h"

// Line (0-based) of the last line of `file` holding key + "=" (case-
// insensitive, anywhere in the line), -1 when none; SettingValue receives the
// value of that line.  GUI thread only, as is the whole store.
int64_t Settings_Find(const std::string& file, const std::string& key);
extern std::string SettingValue;

// Readers: a missing or empty key is appended to the file with its default.
int64_t Settings_ReadInteger(const std::string& file, const std::string& key, int64_t defaultValue);
double Settings_ReadDouble(const std::string& file, const std::string& key, double defaultValue);
std::string Settings_ReadString(const std::string& file, const std::string& key, const std::string& defaultValue);
// Replaces the value of an existing key (never adds a key).  Rewrites the
// file through a temporary file renamed over it.
void Settings_Write(const std::string& file, const std::string& key, const std::string& value);
void Settings_WriteInteger(const std::string& file, const std::string& key, int64_t value);
void Settings_WriteDouble(const std::string& file, const std::string& key, double value); // 18 decimals

// Reads every key of the table from settings.txt into its variable.
void Settings_Load();

// Gives every settings variable (and activeinstrument, ChosenInstrument) its
// default, as the program holds them from start.
void Settings_SetDefaults();

// Test seams.  The next Settings_Load counts as the first one again; the
// rename of tmp.txt over the target goes through `f` (true = renamed) until
// cleared with an empty function.
void Settings_ResetFirstLoadForTest();
void Settings_SetRenameForTest(std::function<bool(const std::string& from, const std::string& to)> f);

// The key table: every settings key in the order of settings.txt, with the
// variable it fills and its default.  The row of ActiveInstrument has no
// variable of its own (it fills activeinstrument and ChosenInstrument).
enum class SettingType { Integer, Double, Text };
struct SettingKey {
  const char* key;
  SettingType type;
  int64_t* integer;
  double* real;
  std::string* text;
  int64_t integerDefault;
  double realDefault;
  const char* textDefault;
};
extern const SettingKey SettingKeys[];
extern const size_t SettingKeyCount; // 146
