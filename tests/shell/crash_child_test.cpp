// Real faults in child processes: the report in bugreport.txt, the box shown
// by a re-executed process, and the end of the process.
//
// The box process is this test program run again with the crash-box flag: a
// global environment turns such a run into the box (recorded through
// VELK_CRASH_BOX_RECORD) before any test runs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/messages/crash.h"
#include "platform/fault.h"
#include "sim/bounded_wait.h"
#include "sim/sim_actions.h"
#include "support/test_dir.h"

namespace fs = std::filesystem;

namespace {

// Makes processes crash for real and judges what they leave behind. RunCrashingChild forks, the
// child installs a handler and runs a faulting function, and the parent waits and hands back the
// wait status. The tests then read bugreport.txt for the appended report and box.txt for what the
// box showed. This class closes the loop: its SetUp recognises a run started as the box and passes
// the report text on to RunCrashBox. The variable naming the record file must be set before the
// fork, since the child and the box process inherit it.
class CrashBoxProcess : public testing::Environment {
public:
  void SetUp() override {
    // SetUp is given no argc and argv, so the command line is read from /proc, where a NUL ends
    // each argument: an "a" NUL "bc" NUL splits into "a" and "bc".
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    std::size_t start = 0;
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (all[i] == '\0') {
        args.push_back(all.substr(start, i - start));
        start = i + 1;
      }
    }
    // The pointers lead into the strings of args, which must stay alive and unchanged while argv
    // is in use.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    if (IsCrashBoxCall(static_cast<int>(argv.size()), argv.data())) {
      RunCrashBox(argv[2]);
    }
  }
};
// Registered during static initialisation, so it is in place before the tests start; GoogleTest
// takes ownership and deletes the object.
testing::Environment* const g_crashBoxProcess = testing::AddGlobalTestEnvironment(new CrashBoxProcess);

// A file that cannot be opened gives an empty string, so a missing report shows up as a failed
// comparison.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs body in a forked child with the crash handler installed; returns the
// wait status.  The box is recorded into box.txt of the test directory.
int RunCrashingChild(void (*body)(), bool installReportHandler = true) {
  const std::string record = (velk_test::testDir() / "box.txt").string();
  setenv(kCrashBoxRecordVar, record.c_str(), 1);
  // Output still buffered at the fork would exist in both processes and could be printed twice.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    // The box process is this test program: keep its start-up banner quiet.
    const int devNull = open("/dev/null", O_WRONLY);
    if (devNull >= 0) dup2(devNull, 1);
    if (installReportHandler) {
      char name[] = "velk";
      char* argv[] = {name, nullptr};
      InstallCrashHandler(1, argv);
    }
    body();
    // A body that returns ends with 0, which the exit-code checks reject. _exit keeps the child
    // from going on with the parent's tests and exit handlers.
    _exit(0);
  }
  int status = 0;
  // Bounded: a child that loops is killed and shows up as a signal death.
  const int64_t end = velk_sim::SteadyMs() + velk_sim::kWaitBoundMs;
  while (velk_sim::SteadyMs() < end) {
    // WNOHANG gives 0 while the child still runs, so the deadline is looked at about every 10 ms.
    if (waitpid(pid, &status, WNOHANG) == pid) {
      unsetenv(kCrashBoxRecordVar);
      return status;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ADD_FAILURE() << "the crashing child did not end";
  kill(pid, SIGKILL);
  // Reaps the killed child; its status is now a signal death, so WIFEXITED fails in the calling
  // test as well.
  waitpid(pid, &status, 0);
  unsetenv(kCrashBoxRecordVar);
  return status;
}

// Address 16 lies in the lowest page, which Linux normally leaves unmapped, and is expected back
// as the target address. The function is not inlined, so the reported code address can be compared
// with its own, and the sanitizers' checks are kept out of it.
__attribute__((noinline, no_sanitize("address", "undefined"))) void WriteToInvalidAddress() {
  // Through a volatile address, so the compiler cannot see the bad write.
  volatile std::uintptr_t address = 16;
  *reinterpret_cast<volatile int*>(address) = 1;
}

// Volatile, so the division cannot be worked out at compile time and is left to trap at run time.
volatile int g_zero = 0;
__attribute__((noinline, no_sanitize("undefined"))) void DivideByZero() {
  volatile int n = 7;
  volatile int q = n / g_zero;
  (void)q;
}

void RaiseTrap() { raise(SIGTRAP); }

volatile bool g_keepGoing = true;
// Adding frame[0] after the call keeps this from becoming a tail call that reuses one frame. At
// 512 bytes or more a level, a stack of 8 MB is used up within 16384 levels.
__attribute__((noinline, no_sanitize("address"))) int Recurse(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  return g_keepGoing ? Recurse(depth + 1) + frame[0] : 0;
}
void OverflowTheStack() { Recurse(0); }

// GoogleTest can catch an exception that leaves a test body, and the child runs inside one. On a
// thread of its own the exception meets no handler, so std::terminate aborts with SIGABRT.
void ThrowUnhandled() {
  std::thread([] { throw std::runtime_error("nobody catches this"); }).join();
}

// The report separates its lines with CR, the recorded box with LF; this turns the first form into
// the second for comparing.
std::string ToShown(std::string text) {
  for (char& c : text) {
    if (c == '\r') c = '\n';
  }
  return text;
}

const std::regex kBanner(R"(\*{27}\r\n\*\*\* \d\d/\d\d/\d{4} \d\d:\d\d:\d\d \*\*\*\r\n)");

} // namespace

TEST(CrashChild, FaultsAppendTheirReportShowTheBoxAndEndNonZero) {
  struct Case {
    const char* name;
    void (*body)();
    // The process is to exit by itself with 128 plus the signal number, so 139 for SIGSEGV (11),
    // and not die from the signal.
    int exitCode;
    // Matched up to the following CR, so the trailing space in "Division by zero " counts.
    const char* message;
    const char* code;
    const char* target; // nullptr: no target line
  };
  const Case cases[] = {
      {"invalid write", WriteToInvalidAddress, 128 + SIGSEGV, "Invalid memory access", "-1073741819", "16"},
      {"integer division", DivideByZero, 128 + SIGFPE, "Division by zero ", "-1073741676", nullptr},
      {"raised trap", RaiseTrap, 128 + SIGTRAP, "Debugger breakpoint reached", "-2147483645", nullptr},
      {"stack overflow", OverflowTheStack, 128 + SIGSEGV, "Stack overflow", "-1073741571", nullptr},
      {"unhandled exception", ThrowUnhandled, 128 + SIGABRT, "Unknown error code", "-529697949", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Reports are appended, so one left by the previous case would stand in front of this one.
    fs::remove("bugreport.txt");
    fs::remove("box.txt");
    const int status = RunCrashingChild(c.body);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), c.exitCode);

    const std::string file = ReadFile("bugreport.txt");
    std::smatch m;
    // match_continuous ties the banner to the start of the file, so the match length is exactly
    // what has to be cut off.
    ASSERT_TRUE(std::regex_search(file, m, kBanner, std::regex_constants::match_continuous)) << file;
    const std::string report = file.substr(static_cast<std::size_t>(m.length(0)));
    // Guards the substr below: with fewer than 3 characters, size() - 3 would wrap around to a
    // huge position.
    ASSERT_GE(report.size(), 3u);
    EXPECT_EQ(report.substr(report.size() - 3), "\r\r\n"); // the report's last CR, then CR LF
    EXPECT_EQ(report.find('\n'), report.size() - 1);       // lines inside are separated by CR alone
    EXPECT_EQ(report.rfind("Sorry! A program error was detected:\r\rError Message:   ", 0), 0u);
    EXPECT_NE(report.find(std::string("Error Message:   ") + c.message + "\rError Code:      " + c.code + "\r"),
              std::string::npos);
    if (c.target != nullptr) {
      EXPECT_NE(report.find(std::string("\rTarget Address:  ") + c.target + "\r"), std::string::npos);
    } else {
      EXPECT_EQ(report.find("Target Address"), std::string::npos);
    }
#if defined(__x86_64__)
    if (c.body == WriteToInvalidAddress) {
      // The code address lies in the faulting function; RSP is read.
      const int64_t fn = reinterpret_cast<int64_t>(&WriteToInvalidAddress);
      std::smatch a;
      ASSERT_TRUE(std::regex_search(report, a, std::regex("Code Address:    (\\d+)\r")));
      const int64_t at = std::stoll(a[1].str());
      EXPECT_GE(at, fn);
      EXPECT_LT(at, fn + 256);
      EXPECT_EQ(report.find("\rRSP = 0\r"), std::string::npos);
    }
#endif
    // The box showed exactly the report.
    EXPECT_EQ(ReadFile("box.txt"),
              std::string(kCrashBoxTitle) + "\n" + ToShown(report.substr(0, report.size() - 2)) + "\n");
  }
}

TEST(CrashChild, TwoCrashesInTwoRunsLeaveTwoReportsInOrder) {
  ASSERT_TRUE(WIFEXITED(RunCrashingChild(WriteToInvalidAddress)));
  ASSERT_TRUE(WIFEXITED(RunCrashingChild(DivideByZero)));
  const std::string file = ReadFile("bugreport.txt");
  std::vector<std::size_t> banners;
  for (std::size_t p = file.find("***************************\r\n"); p != std::string::npos;
       p = file.find("***************************\r\n", p + 1)) {
    banners.push_back(p);
  }
  ASSERT_EQ(banners.size(), 2u);
  // The second banner divides the file: the first run's message must stand before it and the
  // second run's after it.
  EXPECT_LT(file.find("Invalid memory access"), banners[1]);
  EXPECT_GT(file.find("Division by zero "), banners[1]);
}

TEST(CrashChild, UnwritableReportStillShowsTheBoxAndEnds) {
  // A directory of that name makes opening the report for writing fail even for root, whom file
  // permissions would not stop.
  fs::create_directory("bugreport.txt");
  const int status = RunCrashingChild(WriteToInvalidAddress);
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGSEGV);
  EXPECT_TRUE(fs::is_directory("bugreport.txt"));
  EXPECT_EQ(ReadFile("box.txt").rfind(std::string(kCrashBoxTitle) + "\nSorry! A program error was detected:\n", 0), 0u);
}

TEST(CrashChild, FaultsOnTwoThreadsGiveOneReport) {
  const int status = RunCrashingChild([] {
    std::atomic<int> ready{0};
    auto crash = [&ready] {
      ready.fetch_add(1);
      // Waiting for each other brings the two faults close together, so the second can arrive
      // while the first is still being reported.
      while (ready.load() < 2) {
      }
      WriteToInvalidAddress();
    };
    std::thread a(crash), b(crash);
    a.join();
    b.join();
  });
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGSEGV);
  const std::string file = ReadFile("bugreport.txt");
  EXPECT_EQ(file.find("***************************\r\n"), 0u);
  EXPECT_EQ(file.find("***************************\r\n", 1), std::string::npos);
}

TEST(CrashChild, FaultInsideTheReporterEndsTheProcessWithoutLooping) {
  const int status = RunCrashingChild(
      [] {
        // Stands in for the report handler, which the false argument below leaves out.
        // DivideByZero brings the first fault, and the handler's own bad write the second.
        plat::installFaultHandler([](const plat::FaultInfo&) {
          static const char kMark[] = "reporter ran\n";
          plat::faultAppendFile("reporter.txt", kMark, sizeof kMark - 1);
          WriteToInvalidAddress(); // the report itself faults
        });
        DivideByZero();
      },
      false);
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  // A handler that looped for good would be killed at the time limit and fail the check above;
  // here any non-zero code will do.
  EXPECT_NE(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadFile("reporter.txt"), "reporter ran\n"); // entered once only
}

// Calls the mapping directly, without a child. The signal alone does not decide: SIGSEGV with
// nearStack set becomes a stack overflow, and a SIGFPE sent by a process (SI_USER) has no
// arithmetic cause, so its signal number serves as the code.
TEST(CrashChild, SignalCodesMapToTheReportedCodes) {
  struct Case {
    int signal, siCode;
    bool nearStack;
    uint32_t code;
  };
  const Case cases[] = {
      {SIGSEGV, SEGV_MAPERR, false, plat::FaultAccessViolation},
      {SIGSEGV, SEGV_ACCERR, true, plat::FaultStackOverflow},
      {SIGBUS, BUS_ADRALN, false, plat::FaultMisaligned},
      {SIGBUS, BUS_OBJERR, false, plat::FaultPageError},
      {SIGFPE, FPE_INTDIV, false, plat::FaultIntDivideByZero},
      {SIGFPE, FPE_INTOVF, false, plat::FaultIntOverflow},
      {SIGFPE, FPE_FLTDIV, false, plat::FaultFloatDivideByZero},
      {SIGFPE, FPE_FLTOVF, false, plat::FaultFloatOverflow},
      {SIGFPE, FPE_FLTUND, false, plat::FaultFloatUnderflow},
      {SIGFPE, FPE_FLTRES, false, plat::FaultFloatInexact},
      {SIGFPE, FPE_FLTINV, false, plat::FaultFloatInvalid},
      {SIGFPE, FPE_FLTSUB, false, plat::FaultArrayBounds},
      {SIGFPE, SI_USER, false, static_cast<uint32_t>(SIGFPE)},
      {SIGILL, ILL_ILLOPC, false, plat::FaultIllegalInstruction},
      {SIGILL, ILL_PRVOPC, false, plat::FaultPrivileged},
      {SIGTRAP, TRAP_BRKPT, false, plat::FaultBreakpoint},
      {SIGTRAP, SI_KERNEL, false, plat::FaultBreakpoint}, // int3
      {SIGTRAP, TRAP_TRACE, false, plat::FaultSingleStep},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plat::faultCodeFor(c.signal, c.siCode, c.nearStack), c.code) << c.signal << "/" << c.siCode;
  }
}
