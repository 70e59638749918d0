// settings.txt as found on disk: loaded, searched and rewritten.  The first
// line of the input is a key to look up; the rest is the file.
#include "app/settings/settings.h"
#include "app/resources/text.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::setUp();
  const std::string_view input = fuzz::asText(data, size);
  const size_t cut = input.find('\n');
  const std::string key(cut == std::string_view::npos ? std::string_view() : input.substr(0, cut));
  const std::string_view file = cut == std::string_view::npos ? input : input.substr(cut + 1);
  fuzz::writeFile("settings.txt", file);

  Settings_SetDefaults();
  Settings_ResetFirstLoadForTest();
  Settings_Load();
  // Every key is stored after a load, so a second load appends nothing.
  std::string once;
  ReadFileBytes("settings.txt", once);
  Settings_Load();
  std::string twice;
  ReadFileBytes("settings.txt", twice);
  fuzz::check(once == twice, "a second load changed settings.txt");

  Settings_Find("settings.txt", key);
  Settings_ReadInteger("settings.txt", key, 7);
  Settings_ReadDouble("settings.txt", key, 0.5);
  Settings_Write("settings.txt", key, "1");
  Settings_Write("settings.txt", "MainWindowX", key);
  return 0;
}
