// Fault signals and std::terminate: one report for the first fault of the
// process, then the end of the process.  Everything reached from the signal
// handler is async-signal-safe: no allocation, no locks, no stdio.
#include "platform/fault.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>

extern char** environ;

namespace plat {

namespace {

// Written by installFaultHandler (GUI thread, at start), read by the handler
// on any thread.
std::atomic<FaultReporter> g_reporter{nullptr};
// Kernel thread id of the thread that handles the fault; 0 while none does.
// The first fault claims it; no other thread ever reports.
std::atomic<long> g_faultOwner{0};

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP};
constexpr std::size_t kAltStackSize = 64 * 1024;
// A failing address this far below the stack pointer (or a little above it)
// is taken as the stack running into its guard page.
constexpr int64_t kStackReachBelow = 64 * 1024;
constexpr int64_t kStackReachAbove = 4096;

long currentThreadId() { return static_cast<long>(::syscall(SYS_gettid)); }

// The alternate stack of one thread: mapped with a guard page underneath and
// released when the thread ends (unless someone else took the stack over).
struct AltStack {
  void* mapping = nullptr;
  std::size_t mappingSize = 0;
  void* stack = nullptr;

  ~AltStack() {
    if (mapping == nullptr) {
      return;
    }
    stack_t current{};
    if (::sigaltstack(nullptr, &current) != 0) {
      return;
    }
    if ((current.ss_flags & SS_DISABLE) != 0) {
      return; // already switched off (and released) by whoever did so
    }
    if (current.ss_sp == stack) {
      if ((current.ss_flags & SS_ONSTACK) != 0) {
        return;
      }
      stack_t off{};
      off.ss_flags = SS_DISABLE;
      ::sigaltstack(&off, nullptr);
    }
    ::munmap(mapping, mappingSize);
  }
};

thread_local AltStack t_altStack;

[[noreturn]] void endProcess(int exitCode) { ::_exit(exitCode); }

// The one path of every fault: claim the report, run it, end the process.
[[noreturn]] void handleFault(const FaultInfo& info, int exitCode) {
  const long self = currentThreadId();
  long expected = 0;
  if (!g_faultOwner.compare_exchange_strong(expected, self)) {
    if (expected == self) {
      endProcess(exitCode); // a fault while reporting: no second report
    }
    for (;;) {
      ::pause(); // the reporting thread ends the process
    }
  }
  FaultReporter reporter = g_reporter.load();
  if (reporter != nullptr) {
    reporter(info);
  }
  endProcess(exitCode);
}

void onFaultSignal(int sig, siginfo_t* si, void* context) {
  FaultInfo info;
  int64_t target = 0;
  const bool fromKernel = si != nullptr && si->si_code > 0;
  if (fromKernel) {
    target = reinterpret_cast<int64_t>(si->si_addr);
  }
  int64_t sp = 0;
#if defined(__x86_64__)
  if (context != nullptr) {
    const auto* uc = static_cast<const ucontext_t*>(context);
    const greg_t* g = uc->uc_mcontext.gregs;
    info.codeAddress = g[REG_RIP];
    const int order[8] = {REG_RAX, REG_RBX, REG_RCX, REG_RDX, REG_RBP, REG_RSI, REG_RDI, REG_RSP};
    for (int i = 0; i < 8; ++i) {
      info.registers[i] = g[order[i]];
    }
    sp = g[REG_RSP];
  }
#else
  // Elsewhere the registers stay 0; for these signals the kernel's address is
  // the instruction's.
  if (fromKernel && sig != SIGSEGV && sig != SIGBUS) {
    info.codeAddress = target;
  }
#endif
  const bool nearStack = sig == SIGSEGV && fromKernel && sp != 0 && target >= sp - kStackReachBelow &&
                         target <= sp + kStackReachAbove;
  info.code = faultCodeFor(sig, si != nullptr ? si->si_code : 0, nearStack);
  if (info.code == FaultAccessViolation) {
    info.targetAddress = target;
  }
  handleFault(info, 128 + sig);
}

void onTerminate() {
  FaultInfo info;
  info.code = FaultCppException;
  handleFault(info, 128 + SIGABRT);
}

} // namespace

uint32_t faultCodeFor(int signal, int siCode, bool nearStack) {
  switch (signal) {
  case SIGSEGV:
    return nearStack ? FaultStackOverflow : FaultAccessViolation;
  case SIGBUS:
    return siCode == BUS_ADRALN ? FaultMisaligned : FaultPageError;
  case SIGFPE:
    switch (siCode) {
    case FPE_INTDIV: return FaultIntDivideByZero;
    case FPE_INTOVF: return FaultIntOverflow;
    case FPE_FLTDIV: return FaultFloatDivideByZero;
    case FPE_FLTOVF: return FaultFloatOverflow;
    case FPE_FLTUND: return FaultFloatUnderflow;
    case FPE_FLTRES: return FaultFloatInexact;
    case FPE_FLTINV: return FaultFloatInvalid;
    case FPE_FLTSUB: return FaultArrayBounds;
    default: return static_cast<uint32_t>(signal);
    }
  case SIGILL:
    return (siCode == ILL_PRVOPC || siCode == ILL_PRVREG) ? FaultPrivileged : FaultIllegalInstruction;
  case SIGTRAP:
    return siCode == TRAP_TRACE ? FaultSingleStep : FaultBreakpoint;
  default:
    return static_cast<uint32_t>(signal);
  }
}

void installFaultStackForThisThread() {
  AltStack& s = t_altStack;
  if (s.mapping != nullptr) {
    return;
  }
  const long page = ::sysconf(_SC_PAGESIZE) > 0 ? ::sysconf(_SC_PAGESIZE) : 4096;
  std::size_t size = kAltStackSize;
  const long minimum = ::sysconf(_SC_MINSIGSTKSZ);
  if (minimum > 0 && static_cast<std::size_t>(minimum) * 4 > size) {
    size = static_cast<std::size_t>(minimum) * 4;
  }
  size = (size + static_cast<std::size_t>(page) - 1) / static_cast<std::size_t>(page) * static_cast<std::size_t>(page);
  const std::size_t total = size + static_cast<std::size_t>(page);
  void* m = ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) {
    return;
  }
  ::mprotect(m, static_cast<std::size_t>(page), PROT_NONE); // guard below the stack
  stack_t st{};
  st.ss_sp = static_cast<char*>(m) + page;
  st.ss_size = size;
  st.ss_flags = 0;
  if (::sigaltstack(&st, nullptr) != 0) {
    ::munmap(m, total);
    return;
  }
  s.mapping = m;
  s.mappingSize = total;
  s.stack = st.ss_sp;
}

void installFaultHandler(FaultReporter reporter) {
  ::tzset(); // load the time zone now: the handler may not
  g_reporter.store(reporter);
  installFaultStackForThisThread();
  struct sigaction sa{};
  sa.sa_sigaction = onFaultSignal;
  sigemptyset(&sa.sa_mask);
  // SA_NODEFER: a fault inside the handler enters it again and ends the
  // process at once, rather than the kernel killing it without a word.
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  sigset_t unblock;
  sigemptyset(&unblock);
  for (int sig : kFaultSignals) {
    ::sigaction(sig, &sa, nullptr);
    sigaddset(&unblock, sig);
  }
  ::pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
  std::set_terminate(onTerminate);
}

bool faultLocalTime(LocalTime& out) {
  struct timespec ts{};
  if (::clock_gettime(CLOCK_REALTIME, &ts) != 0) {
    return false;
  }
  struct tm tmv{};
  const time_t secs = ts.tv_sec;
  if (::localtime_r(&secs, &tmv) == nullptr) {
    return false;
  }
  out.year = tmv.tm_year + 1900;
  out.month = tmv.tm_mon + 1;
  out.day = tmv.tm_mday;
  out.hour = tmv.tm_hour;
  out.minute = tmv.tm_min;
  out.second = tmv.tm_sec;
  return true;
}

bool faultAppendFile(const char* path, const char* data, std::size_t size) {
  int fd;
  do {
    fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    return false;
  }
  bool ok = true;
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      ok = false;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0 && errno != EINTR) {
    ok = false;
  }
  return ok;
}

bool faultShowBox(const char* flag, const char* text) {
  // A plain fork by system call: the library's fork runs handlers that may
  // take locks the faulting thread holds.  The child only re-executes.
  const long pid = ::syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0);
  if (pid < 0) {
    return false;
  }
  if (pid == 0) {
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    char name[] = "velk";
    char* argv[] = {name, const_cast<char*>(flag), const_cast<char*>(text), nullptr};
    ::execve("/proc/self/exe", argv, environ);
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(static_cast<pid_t>(pid), &status, 0) < 0) {
    if (errno != EINTR) {
      return false;
    }
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace plat
