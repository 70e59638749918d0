// Runs the whole program (Main, then the end of the process) in a child
// process, in a directory of the parent test, so that each start has fresh
// globals and its exit code can be checked.  Used through EXPECT_EXIT.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "support/test_dir.h"

namespace shell_test {

inline bool InChild() { return !GTEST_FLAG_GET(internal_run_death_test).empty(); }

// The parent test's directory; the child finds it through the environment.
inline std::filesystem::path ParentDir() {
  const char* d = std::getenv("VELK_SHELL_PARENT_DIR");
  return d != nullptr ? std::filesystem::path(d) : velk_test::testDir();
}

// Call first in every test that starts children.
inline void UseThisTestDirForChildren() {
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  if (!InChild()) {
    setenv("VELK_SHELL_PARENT_DIR", velk_test::testDir().c_str(), 1);
  }
}

inline std::filesystem::path RunDir(const std::string& name) { return ParentDir() / name; }

inline std::string ReadText(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteText(const std::filesystem::path& p, const std::string& text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// key=value lines a child wrote to result.txt (the last value of a key wins).
inline std::map<std::string, std::string> ReadResults(const std::string& run) {
  std::map<std::string, std::string> out;
  std::istringstream in(ReadText(RunDir(run) / "result.txt"));
  std::string line;
  while (std::getline(in, line)) {
    auto eq = line.find('=');
    if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return out;
}

// In the child: appends key=value to result.txt of the current directory.
inline void Record(const std::string& key, const std::string& value) {
  std::ofstream(std::filesystem::current_path() / "result.txt", std::ios::app) << key << "=" << value << "\n";
}

} // namespace shell_test
