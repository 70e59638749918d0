// Whole-file helpers for tests: the exact bytes of a file, and writing a
// fixture file in one go.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace velk_test {

// The file's bytes; "" when it cannot be opened.
inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void writeFile(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary) << data;
}

} // namespace velk_test
