// What every fuzz target needs: a working folder of its own (the program
// works in its current directory), no message box ever waiting, and the
// input as a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include <unistd.h>

#include "platform/platform.h"

namespace fuzz {

// Once per process: a fresh folder (in memory where the system has one, so
// that the program's fsync costs nothing) as the current directory, and
// every dialog answered at once.
inline void setUp() {
  static bool done = false;
  if (done) return;
  done = true;
  const std::filesystem::path base =
      std::filesystem::exists("/dev/shm") ? std::filesystem::path("/dev/shm") : std::filesystem::temp_directory_path();
  static std::string dir = (base / "velk-fuzz-XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr || chdir(dir.c_str()) != 0) std::abort();
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  });
  plat::setDialogHook([](const plat::DialogRequest&) { return plat::DialogAnswer{}; });
}

inline std::string_view asText(const uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

inline void writeFile(const char* path, std::string_view bytes) {
  std::FILE* f = std::fopen(path, "wb");
  if (f == nullptr) std::abort();
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// The fuzz input breaks a property: stop with a report libFuzzer keeps.
inline void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
  }
}

} // namespace fuzz
