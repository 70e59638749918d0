// The process-wide fault handler: catches the faults that would otherwise end
// the program silently (invalid memory access, division by zero, illegal
// instruction, breakpoint, stack overflow, an unhandled C++ exception) on any
// thread, hands a description to the program's reporter once, and ends the
// process with a non-zero exit status.
//
// Signal context: the reporter runs inside a signal handler.  It must not
// allocate, lock, use stdio or touch the GUI: it formats into buffers it owns
// and uses only the async-signal-safe services below (faultLocalTime,
// faultAppendFile, faultShowBox).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/clock.h"

namespace plat {

// Fault codes in the numbering the crash report shows.
enum FaultCode : uint32_t {
  FaultAccessViolation = 0xC0000005u,
  FaultArrayBounds = 0xC000008Cu,
  FaultBreakpoint = 0x80000003u,
  FaultMisaligned = 0x80000002u,
  FaultFloatDenormal = 0xC000008Du,
  FaultFloatDivideByZero = 0xC000008Eu,
  FaultFloatInexact = 0xC000008Fu,
  FaultFloatInvalid = 0xC0000090u,
  FaultFloatOverflow = 0xC0000091u,
  FaultFloatStack = 0xC0000092u,
  FaultFloatUnderflow = 0xC0000093u,
  FaultIllegalInstruction = 0xC000001Du,
  FaultPageError = 0xC0000006u,
  FaultIntDivideByZero = 0xC0000094u,
  FaultIntOverflow = 0xC0000095u,
  FaultPrivileged = 0xC0000096u,
  FaultSingleStep = 0x80000004u,
  FaultStackOverflow = 0xC00000FDu,
  FaultCppException = 0xE06D7363u, // unhandled C++ exception (std::terminate)
};

// What the reporter is told about one fault.
struct FaultInfo {
  uint32_t code = 0;         // FaultCode, or the signal number when no code fits
  int64_t codeAddress = 0;   // address of the faulting instruction (0 unknown)
  int64_t targetAddress = 0; // address whose access failed (access violations)
  const char* sourceFile = nullptr; // source position when known, else null
  int sourceLine = 0;
  // RAX, RBX, RCX, RDX, RBP, RSI, RDI, RSP at the fault (x86-64; 0 elsewhere).
  int64_t registers[8] = {};
};

using FaultReporter = void (*)(const FaultInfo& fault);

// Installs the handlers for SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGTRAP (on an
// alternate stack) and std::terminate, and an alternate stack for the calling
// thread.  `reporter` runs once, for the first fault of the process, on the
// faulting thread; then the process ends with exit status 128 + the signal
// number (134 after std::terminate).  A fault on another thread meanwhile
// waits for that end; a fault inside the reporter ends the process at once.
// Call again to change the reporter.
void installFaultHandler(FaultReporter reporter);

// Gives the calling thread its own alternate signal stack (freed when the
// thread ends), so that a stack overflow on it is still reported.  The thread
// starter calls it on every worker thread; calling it twice is harmless.
void installFaultStackForThisThread();

// The code reported for a signal and its si_code.  `nearStack`: the failing
// address lies just below the thread's stack pointer (a stack overflow).
uint32_t faultCodeFor(int signal, int siCode, bool nearStack);

// ---- async-signal-safe services for the reporter
// Local date and time now (the zone was loaded at installation).
bool faultLocalTime(LocalTime& out);
// Appends size bytes to the file (created when missing) with open/write.
// False when it cannot be opened or written; never faults.
bool faultAppendFile(const char* path, const char* data, std::size_t size);
// Runs this program again as "<program> <flag> <text>" and waits for it to
// end (it shows the box).  False when it could not be started.
bool faultShowBox(const char* flag, const char* text);

} // namespace plat
