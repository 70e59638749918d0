// Date and time texts: English month names and leading zeros in any locale.
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "app/resources/dates.h"

namespace {

// Pins the exact text of the date and time formatters, first under a German locale where one is
// installed, then for month numbers and seconds of the day at and beyond their limits.
TEST(Dates, FormatsWithLeadingZerosAndEnglishMonths) {
  // Copied to a string because a later setlocale call may overwrite the text behind the returned
  // pointer.
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  std::setlocale(LC_ALL, "de_DE.UTF-8"); // when installed: changes nothing
  const plat::LocalTime t{2026, 12, 9, 14, 3, 22};
  // A three-digit year shows the padding to four: 987 becomes 0987.
  const plat::LocalTime early{987, 3, 1, 0, 0, 5};
  EXPECT_EQ(FormatDateWithMonthName(t), "09-Dec-2026");
  EXPECT_EQ(FormatDateWithMonthName(early, '/'), "01/Mar/0987");
  EXPECT_EQ(FormatDateDigits(t), "09/12/2026");
  EXPECT_EQ(FormatDateDigits(early), "01/03/0987");
  EXPECT_EQ(FormatTime(t), "14:03:22");
  EXPECT_EQ(FormatTime(early), "00:00:05");
  std::setlocale(LC_ALL, saved.c_str());

  const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (int m = 1; m <= 12; ++m) EXPECT_STREQ(MonthName(m), months[m - 1]);
  EXPECT_STREQ(MonthName(0), "???");
  EXPECT_STREQ(MonthName(13), "???");

  EXPECT_EQ(FormatTimeOfDay(14 * 3600 + 3 * 60 + 27), "14:03:27");
  EXPECT_EQ(FormatTimeOfDay(0), "00:00:00");
  // Negative seconds are held at midnight.
  EXPECT_EQ(FormatTimeOfDay(-5), "00:00:00");
  EXPECT_EQ(FormatTimeOfDay(86399), "23:59:59");
}

} // namespace
