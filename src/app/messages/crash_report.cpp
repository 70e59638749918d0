// The crash report: its text, its records in bugreport.txt, and its box.
#include "app/messages/crash.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "app/maker.h"
#include "platform/platform.h"

namespace {

// Appends to a fixed buffer, dropping what does not fit; the text stays
// NUL-terminated.  Signal-safe.
struct TextBuffer {
  char* buf;
  std::size_t cap;
  // Characters written so far, the NUL not counted. While cap is above 0, len stays below cap and
  // buf[len] is the NUL.
  std::size_t len = 0;

  TextBuffer(char* b, std::size_t c) : buf(b), cap(c) {
    // With a cap of 0 not even the NUL has room, so buf is left untouched.
    if (cap > 0) {
      buf[0] = '\0';
    }
  }
  void put(char ch) {
    // One byte stays reserved for the NUL: a cap of 8 holds 7 characters. The sum stands on the
    // left because cap - 1 would wrap to a huge number for a cap of 0.
    if (len + 1 < cap) {
      buf[len++] = ch;
      buf[len] = '\0';
    }
  }
  void put(const char* s) {
    for (; s != nullptr && *s != '\0'; ++s) {
      put(*s);
    }
  }
  void putInt(int64_t value) {
    char digits[24];
    int n = 0;
    // Through the unsigned magnitude, so that the most negative value works.
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    // Digits come out lowest first, 305 as '5', '0', '3', and are put in reverse below. The
    // do-while lets 0 still give one digit.
    do {
      digits[n++] = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) {
      put('-');
    }
    while (n > 0) {
      put(digits[--n]);
    }
  }
  // Pads with zeros on the left, so 7 in width 2 gives "07". A negative value is written as 0, and
  // a value wider than the width is written whole, not cut.
  void putPadded(int value, int width) {
    char digits[12];
    int n = 0;
    unsigned magnitude = value < 0 ? 0u : static_cast<unsigned>(value);
    do {
      digits[n++] = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0 && n < 11);
    for (int i = n; i < width; ++i) {
      put('0');
    }
    while (n > 0) {
      put(digits[--n]);
    }
  }
  void line(const char* s) {
    put(s);
    put('\r');
  }
};

struct CodeText {
  uint32_t code;
  const char* text;
};

// The descriptions exactly as the report has always shown them.
constexpr CodeText kDescriptions[] = {
    {0xC0000005u, "Invalid memory access"},
    {0xC000008Cu, "Array bounds exceeded"},
    {0x80000003u, "Debugger breakpoint reached"},
    {0x80000002u, "Misaligned data access"},
    {0xC000008Du, "Denormal floating-point operand"},
    {0xC000008Eu, "Division by zero (floating-point)"},
    {0xC000008Fu, "Inexact floating-point result"},
    {0xC0000090u, "Invalid floating-point operation"},
    {0xC0000091u, "Floating-point overflow (exponent to great)"},
    {0xC0000092u, "Floating-point stack overflow or underflow"},
    {0xC0000093u, "Floating-point underflow (exponent too small)"},
    {0xC000001Du, "Illegal instruction"},
    {0xC0000006u, "Memory page error"},
    {0xC0000094u, "Division by zero "},
    {0xC0000095u, "Integer overflow"},
    {0xC0000026u, "Exception handler returned unknown value"},
    {0xC0000025u, "Exception handler tried to continue after non-continuable exception"},
    {0xC0000096u, "Privileged instruction"},
    {0x80000004u, "Single step trap"},
    {0xC00000FDu, "Stack overflow"},
};

constexpr const char* kRegisterLabels[8] = {"RAX = ", "RBX = ", "RCX = ", "RDX = ",
                                            "RBP = ", "RSI = ", "RDI = ", "RSP = "};

// Buffers of the one report a process makes (the fault handler lets a single
// thread in).
char g_reportText[8192];
// The extra 128 bytes take the banner (58 bytes with fields of normal width) and the closing CR
// LF, so even a report that fills g_reportText fits uncut.
char g_reportRecord[8192 + 128];

} // namespace

const char* CrashDescription(uint32_t code) {
  for (const CodeText& d : kDescriptions) {
    if (d.code == code) {
      // The text is a string literal, so the pointer stays valid for the whole process and the
      // caller frees nothing.
      return d.text;
    }
  }
  return "Unknown error code";
}

std::size_t FormatCrashReport(const plat::FaultInfo& fault, char* buf, std::size_t cap) {
  TextBuffer t(buf, cap);
  t.line("Sorry! A program error was detected:");
  t.line("");
  t.put("Error Message:   ");
  t.line(CrashDescription(fault.code));
  t.put("Error Code:      ");
  // Printed as a signed number: 0xC0000005 appears as -1073741819.
  t.putInt(static_cast<int32_t>(fault.code));
  t.put('\r');
  t.put("Code Address:    ");
  t.putInt(fault.codeAddress);
  t.put('\r');
  // Only an access violation gets this line; for other codes the report goes straight on to the
  // source lines.
  if (fault.code == plat::FaultAccessViolation) {
    t.put("Target Address:  ");
    t.putInt(fault.targetAddress);
    t.put('\r');
  }
  // Both a file name and a positive line number are needed; if either is missing, one hint line
  // replaces the pair.
  if (fault.sourceFile != nullptr && fault.sourceLine > 0) {
    t.put("Sourcecode line: ");
    t.putInt(fault.sourceLine);
    t.put('\r');
    t.put("Sourcecode file: ");
    t.line(fault.sourceFile);
  } else {
    t.line("Sourcecode line: Enable OnError lines support to get code line information.");
  }
  t.line("");
  t.line("Register content:");
  for (int i = 0; i < 8; ++i) {
    // Label and value share the index, so kRegisterLabels must keep the order of fault.registers.
    t.put(kRegisterLabels[i]);
    t.putInt(fault.registers[i]);
    t.put('\r');
  }
  t.line("Display of registers R8-R15 skipped.");
  t.line("");
  t.put("Please email both 'bugreport.txt' and 'log.txt' to ");
  t.line(kMakerSupportEmail);
  t.line("We will fix the problem as quickly as we can. Thank you very much for your help!");
  // The length of what was kept, without the NUL: at most cap - 1, and 0 for a cap of 0.
  return t.len;
}

std::size_t FormatCrashBanner(const plat::LocalTime& when, char* buf, std::size_t cap) {
  TextBuffer t(buf, cap);
  t.put("***************************\r\n");
  t.put("*** ");
  t.putPadded(when.day, 2);
  t.put('/');
  t.putPadded(when.month, 2);
  t.put('/');
  t.putPadded(when.year, 4);
  t.put(' ');
  t.putPadded(when.hour, 2);
  t.put(':');
  t.putPadded(when.minute, 2);
  t.put(':');
  t.putPadded(when.second, 2);
  t.put(" ***\r\n");
  return t.len;
}

void OnErrorHandler(const plat::FaultInfo& fault) {
  FormatCrashReport(fault, g_reportText, sizeof g_reportText);
  plat::LocalTime now;
  plat::faultLocalTime(now); // 01/01/1970 00:00:00 when the clock fails
  std::size_t length = FormatCrashBanner(now, g_reportRecord, sizeof g_reportRecord);
  // The report as one record: its lines (the last ends with CR), then CR LF.
  TextBuffer record(g_reportRecord + length, sizeof g_reportRecord - length);
  // Starts at the banner's NUL and overwrites it, which joins banner and report into one string.
  record.put(g_reportText);
  record.put("\r\n");
  // The NUL is not counted, so none reaches the file.
  length += record.len;
  // A bug report that cannot be written must not stop the box.
  plat::faultAppendFile(kBugReportFile, g_reportRecord, length);
  // Comes after the append because it waits for the user: the record is attempted before anyone
  // has to close the box.
  plat::faultShowBox(kCrashBoxFlag, g_reportText);
}

bool IsCrashBoxCall(int argc, char** argv) {
  // The count is tested first, so argv[1] is read only when it exists and a true result means
  // argv[2] may be used. Further arguments are ignored.
  return argc >= 3 && argv != nullptr && argv[1] != nullptr && std::strcmp(argv[1], kCrashBoxFlag) == 0;
}

void RunCrashBox(const char* text) {
  // The report's lines end with CR alone; on this desktop a line break is LF.
  std::string shown = text != nullptr ? text : "";
  for (char& ch : shown) {
    if (ch == '\r') {
      ch = '\n';
    }
  }
  if (const char* record = std::getenv(kCrashBoxRecordVar); record != nullptr && *record != '\0') {
    const std::string path = record;
    // The hook must be in place before messageBox is called. It holds its own copy of the path,
    // since the local one is gone by then.
    plat::setDialogHook([path](const plat::DialogRequest& req) {
      std::ofstream(path, std::ios::binary | std::ios::app) << req.title << '\n' << req.text << '\n';
      return plat::DialogAnswer{};
    });
  } else {
    plat::initGui();
  }
  plat::messageBox(kCrashBoxTitle, shown, plat::MsgOk);
  // Skips static destructors and exit handlers. A recorded text is already on file, as the
  // temporary stream closes at the end of its statement.
  std::_Exit(0);
}

void InstallCrashHandler(int argc, char** argv) {
  if (IsCrashBoxCall(argc, argv)) {
    // Does not return, so the box process never installs the fault handler and a fault in it
    // cannot start a further box.
    RunCrashBox(argv[2]);
  }
  plat::installFaultHandler(OnErrorHandler);
}
