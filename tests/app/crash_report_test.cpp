// The crash report's text and banner, formatted into plain buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "app/messages/crash.h"

namespace {

// Formats crash reports and the banner into plain char arrays and compares the result with literal
// text, byte for byte. Report is the usual path: it passes a FaultInfo to FormatCrashReport with
// an 8192-byte buffer, checks that the returned count equals the length up to the terminator, and
// hands back a string to search. AccessViolation supplies a fault with all eight registers set,
// while the table of codes starts from a default FaultInfo. The small-buffer and banner tests call
// the formatters directly, because there the buffer itself is checked.
std::string Report(const plat::FaultInfo& f) {
  char buf[8192];
  std::size_t n = FormatCrashReport(f, buf, sizeof buf);
  EXPECT_EQ(n, std::strlen(buf));
  return std::string(buf, n);
}

plat::FaultInfo AccessViolation() {
  plat::FaultInfo f;
  f.code = plat::FaultAccessViolation;
  f.codeAddress = 4198400;
  f.targetAddress = 16;
  // The order is RAX, RBX, RCX, RDX, RBP, RSI, RDI, RSP, so a swapped index shows as a wrong line.
  // The two 64-bit extremes catch a value cut to 32 bits or printed as unsigned.
  const int64_t regs[8] = {1, -2, 3, 0, 140737488347136, 9223372036854775807LL, INT64_MIN, 140737488346000};
  for (int i = 0; i < 8; ++i) f.registers[i] = regs[i];
  return f;
}

} // namespace

TEST(CrashReport, WholeTextOfAnInvalidMemoryAccess) {
  const std::string expected =
      "Sorry! A program error was detected:\r"
      "\r"
      "Error Message:   Invalid memory access\r"
      "Error Code:      -1073741819\r"
      "Code Address:    4198400\r"
      "Target Address:  16\r"
      "Sourcecode line: Enable OnError lines support to get code line information.\r"
      "\r"
      "Register content:\r"
      "RAX = 1\r"
      "RBX = -2\r"
      "RCX = 3\r"
      "RDX = 0\r"
      "RBP = 140737488347136\r"
      "RSI = 9223372036854775807\r"
      "RDI = -9223372036854775808\r"
      "RSP = 140737488346000\r"
      "Display of registers R8-R15 skipped.\r"
      "\r"
      "Please email both 'bugreport.txt' and 'log.txt' to ";
  const std::string text = Report(AccessViolation());
  // This has to be an ASSERT: with a text shorter than the prefix, the substr below would throw.
  ASSERT_EQ(text.substr(0, expected.size()), expected);
  // Then the address line and the closing line, each ended by CR alone.
  const std::string tail = text.substr(expected.size());
  ASSERT_EQ(tail.back(), '\r');
  EXPECT_EQ(std::count(tail.begin(), tail.end(), '\r'), 2);
  EXPECT_EQ(tail.find('\n'), std::string::npos);
}

TEST(CrashReport, DescriptionCodeAndTargetLineFollowTheCode) {
  struct Case {
    uint32_t code;
    const char* message;
    const char* codeText;
    bool target;
  };
  // Codes are held unsigned but printed as signed 32-bit numbers: 0xC0000005 is 3221225477, and
  // less 4294967296 that gives -1073741819. A small code such as 11 stays positive.
  const Case cases[] = {
      {0xC0000005u, "Invalid memory access", "-1073741819", true},
      {0xC0000094u, "Division by zero ", "-1073741676", false}, // the trailing blank is kept
      {0x80000003u, "Debugger breakpoint reached", "-2147483645", false},
      {0xC0000091u, "Floating-point overflow (exponent to great)", "-1073741679", false},
      {0xC00000FDu, "Stack overflow", "-1073741571", false},
      {0xC0000025u, "Exception handler tried to continue after non-continuable exception", "-1073741787", false},
      {0xE06D7363u, "Unknown error code", "-529697949", false},
      {11u, "Unknown error code", "11", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    plat::FaultInfo f;
    f.code = c.code;
    // Set in every case, so that a missing target line can only come from the code.
    f.targetAddress = 77;
    const std::string text = Report(f);
    EXPECT_NE(text.find(std::string("\rError Message:   ") + c.message + "\rError Code:      " + c.codeText +
                        "\rCode Address:    0\r"),
              std::string::npos);
    EXPECT_EQ(text.find("Target Address:  77\r") != std::string::npos, c.target);
    // The looser search also catches a target line with a value other than 77.
    EXPECT_EQ(text.find("Target Address") != std::string::npos, c.target);
  }
}

TEST(CrashReport, SourcePositionWhenKnown) {
  plat::FaultInfo f = AccessViolation();
  f.sourceFile = "src/app/main/main.cpp";
  f.sourceLine = 120;
  const std::string text = Report(f);
  EXPECT_NE(text.find("Target Address:  16\rSourcecode line: 120\rSourcecode file: src/app/main/main.cpp\r\r"
                      "Register content:\r"),
            std::string::npos);
  EXPECT_EQ(text.find("Enable OnError"), std::string::npos);
}

TEST(CrashReport, SmallBufferIsCutShortAndTerminated) {
  char buf[40];
  // The filler makes sure that the terminator found at buf[39] was written by the formatter.
  std::memset(buf, 'x', sizeof buf);
  std::size_t n = FormatCrashReport(AccessViolation(), buf, sizeof buf);
  // The count is of characters stored, not of those the whole text needs: 36 of the first line,
  // two CRs and the E make 39.
  EXPECT_EQ(n, sizeof buf - 1);
  EXPECT_EQ(buf[n], '\0');
  EXPECT_EQ(std::string(buf), std::string("Sorry! A program error was detected:\r\rE"));
  EXPECT_EQ(FormatCrashReport(AccessViolation(), buf, 0), 0u);
}

TEST(CrashReport, BannerPadsDateAndTime) {
  char buf[128];
  plat::LocalTime t;
  t.year = 2026;
  t.month = 3;
  t.day = 5;
  t.hour = 7;
  t.minute = 0;
  t.second = 9;
  std::size_t n = FormatCrashBanner(t, buf, sizeof buf);
  // The day comes before the month, and lines end in CR LF here, unlike the report's lone CR.
  EXPECT_EQ(std::string(buf, n), "***************************\r\n*** 05/03/2026 07:00:09 ***\r\n");
}
