// Every test starts as a freshly started program would, whatever an earlier
// test of the same process left behind: the test programs run in any order
// (--gtest_shuffle).  A child run of this program runs two tests in a fixed
// order: the first leaves everything it can behind (a communication thread
// reading an open link, a fixed clock, a file-write fault, a window, the
// picoammeter's recording grown by a long stream, changed layout records),
// the second looks for any of it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "app/resources/files.h"
#include "app/resources/layout.h"
#include "e2e/jot_e2e_support.h"
#include "link/link.h"
#include "picoammeter/meter/jot.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "platform/serial.h"
#include "platform/thread.h"
#include "sim/bounded_wait.h"
#include "sim/jot_sim.h"
#include "sim/sim_actions.h"
#include "support/test_dir.h"

namespace {

constexpr int kCom = 46;

// Run only by the child (a disabled test runs only when asked for).
TEST(DISABLED_LeftBehind, AnEarlierTestLeavesEverythingRunning) {
  plat::initGui();
  // The instrument outlives the test, streaming to the open link.
  auto* sim = new velk_sim::JotSim(kCom);
  ASSERT_TRUE(sim->ok());
  ASSERT_NE(plat::openWindow(1, 0, 0, 500, 500, "VELK", plat::WinNormal), 0);
  CommThreadQuit = 0;
  CommThreadHandle = plat::startThread(JOT_CommThread, 0);
  JOT_ComPort = kCom;
  JOT_StartConnection();
  ASSERT_EQ(LinkRunning.load(), 1);
  ASSERT_TRUE(velk_sim::WaitUntil([] { return FrameValid.load() == 1; })) << "no frame came";
  JOT_RecordCount = 40000; // a long stream recorded
  {
    std::lock_guard<std::recursive_mutex> lock(ScopeFrameMutex());
    ScopeFrame.BackgroundColour = 0x123456;
  }
  LayoutZoom = 50.0f;
  plat::setMsClockForTest([] { return int64_t{5}; });
  plat::setFileWriteFaultForTest(plat::FileWriteFault::Create);
  Link_SetSerialGatherMsForTest(0);
}

TEST(DISABLED_LeftBehind, TheNextTestFindsTheProgramsStartState) {
  const int thread = CommThreadHandle.load();
  EXPECT_FALSE(thread != 0 && plat::threadRunning(thread)) << "a communication thread runs";
  EXPECT_EQ(LinkRunning.load(), 0);
  EXPECT_FALSE(plat::isSerialPort(kSerialLinkPort)) << "the link's port is open";
  EXPECT_EQ(CommThreadQuit.load(), 0);
  EXPECT_NEAR(static_cast<double>(plat::msNow()), static_cast<double>(velk_sim::SteadyMs()), 60000.0)
      << "the clock is a test's";
  EXPECT_TRUE(WriteFileAtomic("written.txt", "x")) << "a file-write fault is in force";
  EXPECT_FALSE(plat::isWindow(1)) << "a window is open";
  EXPECT_EQ(JOT_RecordCount, 0);
  EXPECT_EQ(JOT_FrameSequence() - JOT_FrameQueue.Taken.load(), 0u) << "frames wait from the earlier link";
  std::lock_guard<std::recursive_mutex> lock(ScopeFrameMutex());
  EXPECT_EQ(ScopeFrame.BackgroundColour, ScopeFrameRecord{}.BackgroundColour);
  EXPECT_FLOAT_EQ(LayoutZoom, 139.0f);
}

// Runs this program with `filter` in a child, in order; its exit status and
// what it printed.  Bounded: a child still running after the bound is
// killed (and reads as a signal death).
int RunChild(const std::string& filter, std::string& output) {
  const std::string outFile = (velk_test::testDir() / "child.txt").string();
  // Everything the child needs is made before the fork: it only redirects
  // its output and starts the program afresh.
  const std::string filterArg = "--gtest_filter=" + filter;
  char arg0[] = "test_e2e";
  char also[] = "--gtest_also_run_disabled_tests";
  char inOrder[] = "--gtest_shuffle=0";
  char* argv[] = {arg0, also, inOrder, const_cast<char*>(filterArg.c_str()), nullptr};
  const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0) {
    ADD_FAILURE() << "cannot write " << outFile;
    return -1;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    ::dup2(out, 1);
    ::dup2(out, 2);
    execv("/proc/self/exe", argv);
    _exit(127);
  }
  ::close(out);
  int status = -1;
  const int64_t end = velk_sim::SteadyMs() + 4 * velk_sim::kWaitBoundMs;
  while (waitpid(pid, &status, WNOHANG) != pid) {
    if (velk_sim::SteadyMs() > end) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    usleep(10000);
  }
  std::ifstream in(outFile);
  std::stringstream text;
  text << in.rdbuf();
  output = text.str();
  return status;
}

TEST(CleanStart, ATestStartsAsTheProgramDoesWhateverRanBeforeIt) {
  std::string output;
  const int status = RunChild("DISABLED_LeftBehind.*", output);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << "\n" << output;
  EXPECT_NE(output.find("[  PASSED  ] 2 tests."), std::string::npos) << output;
}

} // namespace
