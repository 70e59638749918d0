// Where the tests find the source tree (fixtures, data/) and their own
// temporary working directory.
#pragma once

#include <filesystem>

namespace velk_test {
std::filesystem::path sourceDir();
std::filesystem::path testDir(); // the current test's working directory
} // namespace velk_test
