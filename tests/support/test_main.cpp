// gtest main for every VELK test program.
//
// The program works in its current directory, so every test runs in a fresh
// temporary directory of its own.  The GUI runs offscreen and audio on the
// dummy driver unless the environment already says otherwise.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "support/process_state.h"
#include "support/test_dir.h"

namespace {

std::filesystem::path g_startDir;
std::filesystem::path g_testDir;

// Every test's overall bound: a test still running after kTestLimitMs ends
// the process, naming it, rather than being killed without a word by the
// runner (ctest gives a test 300 s).  Its own waits are bounded tighter
// (kWaitBoundMs) and say what they waited on; this catches the rest (a
// join, a loop of bounded waits).
constexpr int kTestLimitMs = 280000;

class TestTimeLimit {
public:
  // Returns once the watching thread waits: a thread still starting (its
  // start allocates) while a test forks would leave the child's allocator
  // locked, and the child's own threads would hang.
  TestTimeLimit() {
    std::thread([this] { watch(); }).detach();
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait(lock, [this] { return watching_; });
  }
  void arm(const std::string& name) {
    std::lock_guard<std::mutex> lock(m_);
    name_ = name;
    deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTestLimitMs);
    armed_ = true;
    ++generation_;
    cv_.notify_all();
  }
  void disarm() {
    std::lock_guard<std::mutex> lock(m_);
    armed_ = false;
    cv_.notify_all();
  }

private:
  void watch() {
    std::unique_lock<std::mutex> lock(m_);
    watching_ = true;
    cv_.notify_all();
    for (;;) {
      if (!armed_) {
        cv_.wait(lock, [this] { return armed_; });
        continue;
      }
      const uint64_t seen = generation_;
      const auto deadline = deadline_;
      if (cv_.wait_until(lock, deadline, [this, seen] { return !armed_ || generation_ != seen; })) {
        continue;
      }
      std::fprintf(stderr, "%s still runs after %d s: ended\n", name_.c_str(), kTestLimitMs / 1000);
      std::fflush(nullptr);
      std::abort();
    }
  }

  std::mutex m_;
  std::condition_variable cv_;
  bool armed_ = false;
  bool watching_ = false;
  uint64_t generation_ = 0; // tests armed so far
  std::string name_;
  std::chrono::steady_clock::time_point deadline_;
};

// Never destroyed: its thread waits to the end of the process.
TestTimeLimit& testTimeLimit() {
  static TestTimeLimit* limit = new TestTimeLimit;
  return *limit;
}

class TempDirListener : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo& info) override {
    testTimeLimit().arm(std::string(info.test_suite_name()) + "." + info.name());
    std::string tmpl = (std::filesystem::temp_directory_path() / "velk-test-XXXXXX").string();
    char* made = mkdtemp(tmpl.data());
    if (made == nullptr) {
      std::abort();
    }
    g_testDir = made;
    std::filesystem::current_path(g_testDir);
    velk_test::StartFromCleanState();
  }
  void OnTestEnd(const testing::TestInfo&) override {
    velk_test::EndLeavingNothingRunning();
    testTimeLimit().disarm();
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
  testTimeLimit(); // its thread started before any test runs
  return RUN_ALL_TESTS();
}
