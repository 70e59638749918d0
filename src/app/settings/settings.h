// The key=value settings store (settings.txt and the calibration files that
// share its format) and the settings loader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "app/settings/settings_keys.h"

// Line (0-based) of the last line of `file` holding the key: the text before
// the line's first "=" ends with the key, in any case of letters ("MyKey="
// holds "Key"; a value never does).  -1 when none.  SettingValue receives the
// line without the key and its "=".  GUI thread only, as is the whole store.
int64_t Settings_Find(const std::string& file, const std::string& key);
extern std::string SettingValue;

// Readers: a missing or empty key is appended to the file with its default.
// Appends and rewrites replace the file whole (WriteFileAtomic): when that
// fails the file stays as it was and "Error #0009" is shown, for settings.txt
// once per run of failures.
int64_t Settings_ReadInteger(const std::string& file, const std::string& key, int64_t defaultValue);
double Settings_ReadDouble(const std::string& file, const std::string& key, double defaultValue);
std::string Settings_ReadString(const std::string& file, const std::string& key, const std::string& defaultValue);
// Replaces the value of an existing key (never adds a key).  Rewrites the
// file through a temporary file renamed over it.
void Settings_Write(const std::string& file, const std::string& key, const std::string& value);
void Settings_WriteInteger(const std::string& file, const std::string& key, int64_t value);
void Settings_WriteDouble(const std::string& file, const std::string& key, double value); // 18 decimals

// Reads every key of the table from settings.txt into its variable: one
// read of the file, and one write when keys were missing or empty.
void Settings_Load();

// Gives every settings variable (and activeinstrument, ChosenInstrument) its
// default, as the program holds them from start.
void Settings_SetDefaults();

// Test seams.  The next Settings_Load counts as the first one of a start
// again (also for the once-per-start "Error #0009" box); the box alone.
// Writes are made to fail with plat::setFileWriteFaultForTest.
void Settings_ResetFirstLoadForTest();
void Settings_ResetWriteFailureForTest();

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
