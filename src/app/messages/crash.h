// The crash report: the fault handler's reporter, which appends the report
// to bugreport.txt and shows it in the "OnError Handler" box, and the box
// process that shows it.
//
// The report is built in the signal context of the faulting thread, so the
// formatting here works on caller-supplied char buffers only: no allocation,
// no locale, no stdio.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/clock.h"
#include "platform/fault.h"

// Private command-line flag: "<program> --velk-crash-box <report text>" only
// shows the box and ends.
constexpr const char* kCrashBoxFlag = "--velk-crash-box";
constexpr const char* kCrashBoxTitle = "OnError Handler";
// Test seam: when this environment variable names a file, the box process
// appends "<title>\n<text>\n" to it (the text as shown: line breaks LF)
// instead of showing the box.
constexpr const char* kCrashBoxRecordVar = "VELK_CRASH_BOX_RECORD";
constexpr const char* kBugReportFile = "bugreport.txt";

// The description of a fault code ("Unknown error code" for any other).
const char* CrashDescription(uint32_t code);

// The report text, CR after every line, into buf (always NUL-terminated when
// cap > 0, cut short when it does not fit).  Returns its length.
std::size_t FormatCrashReport(const plat::FaultInfo& fault, char* buf, std::size_t cap);

// The banner records of one crash, each ended by CR LF: 27 asterisks, then
// "*** dd/mm/yyyy hh:ii:ss ***".  Returns the length.
std::size_t FormatCrashBanner(const plat::LocalTime& when, char* buf, std::size_t cap);

// The reporter: appends banner + report + CR LF to bugreport.txt (a file that
// cannot be written is passed over) and shows the report in the box, waiting
// until it is closed.  Signal-safe; uses buffers of its own, so only one
// thread may run it (the fault handler sees to that).
void OnErrorHandler(const plat::FaultInfo& fault);

// Start-up step 2: when argv asks for the crash box, shows it and ends the
// process; otherwise installs OnErrorHandler for every fault of the process.
void InstallCrashHandler(int argc, char** argv);

// The box process: true when argv is "<program> --velk-crash-box <text>".
bool IsCrashBoxCall(int argc, char** argv);
// Shows the report box (or records it, see kCrashBoxRecordVar) and ends the
// process with exit status 0.
[[noreturn]] void RunCrashBox(const char* text);
