// gtest main for every VELK test program.
//
// The program works in its current directory, so every test runs in a fresh
// temporary directory of its own.  The GUI runs offscreen and audio on the
// dummy driver unless the environment already says otherwise.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "support/test_dir.h"

// What the program remembers for a run (the calibration rule's answers and
// the messages it says once a run) is forgotten before each test, which is
// a run of its own.  Weak: a program without that code has nothing to forget.
void CalMirror_ForgetRun() __attribute__((weak));

namespace {

std::filesystem::path g_startDir;
std::filesystem::path g_testDir;

class TempDirListener : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo&) override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "velk-test-XXXXXX").string();
    char* made = mkdtemp(tmpl.data());
    if (made == nullptr) {
      std::abort();
    }
    g_testDir = made;
    std::filesystem::current_path(g_testDir);
    if (CalMirror_ForgetRun != nullptr) {
      CalMirror_ForgetRun();
    }
  }
  void OnTestEnd(const testing::TestInfo&) override {
    std::error_code ec;
    std::filesystem::current_path(g_startDir, ec);
    if (std::getenv("VELK_KEEP_TEST_DIRS") == nullptr) {
      std::filesystem::remove_all(g_testDir, ec);
    }
  }
};

} // namespace

// A wait of the simulators and fakes that ran out (tests/sim/bounded_wait.h):
// the running test fails with what it waited for.
void VelkTest_WaitFailed(const std::string& what) { ADD_FAILURE() << what; }

namespace velk_test {
std::filesystem::path sourceDir() { return VELK_SOURCE_DIR; }
std::filesystem::path testDir() { return g_testDir; }
} // namespace velk_test

// fontconfig keeps a few bytes alive for the life of the process; the leak
// checker would fail every program that loads a font.  Leak checks stay off
// for the test programs (as in scripts/test); ASan's other checks stay on.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  g_startDir = std::filesystem::current_path();
  testing::InitGoogleTest(&argc, argv);
  testing::UnitTest::GetInstance()->listeners().Append(new TempDirListener);
  return RUN_ALL_TESTS();
}
