// Numbered messages: how a text is cut into a box, and the log line format.
#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <fstream>
#include <locale>
#include <sstream>
#include <vector>

#include "app/messages/messages.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "support/files.h"

namespace {

// Records every message box instead of showing it.
class MessagesTest : public testing::Test {
protected:
  // Both hooks go in before each test body. A box is copied into boxes and answered at once with a
  // default DialogAnswer, so nothing waits for a user. The fixed clock makes the stamp of every
  // log line known in advance: [09-Dec-2026 14:03:22].
  void SetUp() override {
    plat::setDialogHook([this](const plat::DialogRequest& r) {
      boxes.push_back(r);
      return plat::DialogAnswer{};
    });
    plat::setLocalTimeForTest([] { return plat::LocalTime{2026, 12, 9, 14, 3, 22}; });
  }
  void TearDown() override {
    // The dialog hook captures this, so it must go before the fixture does; a box shown later
    // would otherwise be pushed into a destroyed vector.
    plat::setDialogHook({});
    plat::setLocalTimeForTest({});
  }
  std::vector<plat::DialogRequest> boxes;
};

// With shown false the text is expected in the log alone, and title, body and icon are not
// compared.
struct CutCase {
  std::string text;
  bool shown;
  std::string title, body;
  unsigned icon;
};

TEST_F(MessagesTest, CutsTitleBodyAndIconByKindAndLogsEveryText) {
  const std::vector<CutCase> cases = {
      {"Info #0006 Comms Not running..", true, "Info #0006", "Comms Not running..", plat::MsgIconInfo},
      {"Warning #0037 USB service unable to start, please check instrument is connected via USB.", true,
       "Warning #0037", "USB service unable to start, please check instrument is connected via USB.",
       plat::MsgIconWarning},
      {"Error #0009 'settings.txt' error whilst trying to rename 'tmp.txt' to ORM_cal.txt", true,
       "Error #0009", "'settings.txt' error whilst trying to rename 'tmp.txt' to ORM_cal.txt",
       plat::MsgIconError},
      {"Info #00xx Cannot open 'measurementfunctions.csv' file", true, "Info #00xx",
       "Cannot open 'measurementfunctions.csv' file", plat::MsgIconInfo},
      // Too short for the form: a shorter title and an empty body.
      {"Info", true, "Info", "", plat::MsgIconInfo},
      {"Error #12", true, "Error #12", "", plat::MsgIconError},
      {"Warning #0040 ", true, "Warning #0040", "", plat::MsgIconWarning},
      // Not a kind (the comparison is case-sensitive): logged only.
      {"info #0006 Comms Not running..", false, "", "", 0},
      {"ERROR #0001 x", false, "", "", 0},
      {"ORM_StartConnection()", false, "", "", 0},
      {"", false, "", "", 0},
  };
  size_t lines = 0;
  for (const CutCase& c : cases) {
    SCOPED_TRACE(c.text);
    // Only the boxes are cleared for each case. The log keeps growing, which is why the loop
    // compares its tail and the total is checked at the end.
    boxes.clear();
    ShowMessage(c.text);
    ++lines;
    const std::string log = velk_test::readFile("log.txt");
    const std::string lastLine = "[09-Dec-2026 14:03:22] " + c.text + "\r\n";
    // Must stop the test when it fails: the subtraction below is unsigned, so a log shorter than
    // the line would wrap to a huge offset and substr would throw.
    ASSERT_GE(log.size(), lastLine.size());
    EXPECT_EQ(log.substr(log.size() - lastLine.size()), lastLine);
    if (!c.shown) {
      EXPECT_TRUE(boxes.empty());
      continue;
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, plat::DialogMessage);
    EXPECT_EQ(boxes[0].title, c.title);
    EXPECT_EQ(boxes[0].text, c.body);
    // The mask leaves just the three icon bits, so equality also proves that no second icon is
    // set.
    EXPECT_EQ(boxes[0].flags & (plat::MsgIconInfo | plat::MsgIconWarning | plat::MsgIconError), c.icon);
    EXPECT_EQ(boxes[0].flags & plat::MsgYesNo, 0u);
  }
  // One line per call, appended, none lost.
  const std::string log = velk_test::readFile("log.txt");
  size_t count = 0;
  // Each hit is stepped over by its two characters, and npos ends the loop. No case text contains
  // a line break, so line ends equal calls, provided that the test starts without a log.txt.
  for (size_t p = 0; (p = log.find("\r\n", p)) != std::string::npos; p += 2) ++count;
  EXPECT_EQ(count, lines);
}

TEST_F(MessagesTest, LogLineFormatAppendsToAnExistingLog) {
  // Binary mode keeps the \r\n as written on every platform. The stream is a temporary, so it is
  // flushed and closed at the end of this statement, before WriteLog opens the same file.
  std::ofstream("log.txt", std::ios::binary) << "[01-Jan-2021 00:00:00] earlier\r\n";
  WriteLog("VELK start-up, activeinstrument:ORM310");
  EXPECT_EQ(velk_test::readFile("log.txt"),
            "[01-Jan-2021 00:00:00] earlier\r\n"
            "[09-Dec-2026 14:03:22] VELK start-up, activeinstrument:ORM310\r\n");
  EXPECT_TRUE(boxes.empty());
}

// A decimal-comma locale with its own month names must not reach the log.
struct CommaPunct : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  // The character with value 3 asks for groups of three digits: a year sent through a stream with
  // this facet would read 2.027 instead of 2027.
  std::string do_grouping() const override { return "\3"; }
};

TEST_F(MessagesTest, TimeStampIsEnglishWithLeadingZerosUnderAGermanLocale) {
  // The locale owns the facet and deletes it with its last user, so there is no delete here. The
  // call returns the former global locale, kept for the restore below.
  const std::locale before = std::locale::global(std::locale(std::locale::classic(), new CommaPunct));
  // Copied into a string because a later setlocale call may overwrite the text behind the returned
  // pointer.
  const std::string cBefore = std::setlocale(LC_ALL, nullptr);
  std::setlocale(LC_ALL, "de_DE.UTF-8"); // when installed; the facet above otherwise
  const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Pads with one zero below ten: 9 gives "09", 12 gives "12". It is written without a stream, so
  // the facet cannot touch the expected text either.
  auto twoDigits = [](int v) { return std::string(v < 10 ? 1 : 0, '0') + std::to_string(v); };
  std::string expected;
  for (int m = 1; m <= 12; ++m) {
    // The month number also serves as the day, and one less as the hour: m = 3 gives 03-Mar-2027
    // 02:05:09. Twelve rounds thus cover every month name, hour 00, and values of one and two
    // digits.
    plat::setLocalTimeForTest([m] { return plat::LocalTime{2027, m, m, m - 1, 5, 9}; });
    WriteLog("Mai März Dezember");
    const std::string two = twoDigits(m);
    const std::string hour = twoDigits(m - 1);
    expected += "[" + two + "-" + months[m - 1] + "-2027 " + hour + ":05:09] Mai März Dezember\r\n";
  }
  // Both locales are process-wide, so they are put back before the comparison; later tests would
  // otherwise inherit the decimal comma.
  std::setlocale(LC_ALL, cBefore.c_str());
  std::locale::global(before);
  EXPECT_EQ(velk_test::readFile("log.txt"), expected);
}

TEST_F(MessagesTest, UnwritableLogShowsItsWarningFirstThenTheMessage) {
  std::filesystem::create_directory("log.txt"); // cannot be opened as a file
  ShowMessage("Info #0006 Comms Not running..");
  // The text is logged before its box is shown, so the warning from the failed write takes index 0
  // and the message index 1.
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].title, "Warning #xxxx");
  EXPECT_EQ(boxes[0].text, "cannot write to log.txt");
  EXPECT_NE(boxes[0].flags & plat::MsgIconWarning, 0u);
  EXPECT_EQ(boxes[1].title, "Info #0006");

  // A log that stays unwritable is reported once, not at every line.
  ShowMessage("Info #0006 Comms Not running..");
  WriteLog("another line");
  // Two more failed writes add a single box, the message of ShowMessage itself; WriteLog stays
  // silent.
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[2].title, "Info #0006");
  // Once it can be written again, a new failure is reported again.
  std::filesystem::remove("log.txt");
  // This success is what arms the warning again. It also creates log.txt as a file, which has to
  // be removed before a directory can take the name.
  WriteLog("written");
  std::filesystem::remove("log.txt");
  std::filesystem::create_directory("log.txt");
  WriteLog("lost");
  ASSERT_EQ(boxes.size(), 4u);
  EXPECT_EQ(boxes[3].title, "Warning #xxxx");
}

TEST_F(MessagesTest, AHoldKeepsTheBoxesUntilItEndsButLogsAtOnce) {
  {
    // A hold lasts as long as its object, so the braces decide when the boxes appear. Holds nest,
    // and the outermost one releases them.
    MessageBoxHold outer;
    ShowMessage("Info #0004 No USB.");
    {
      MessageBoxHold inner;
      ShowMessage("Warning #0037 USB service unable to start.");
    }
    EXPECT_TRUE(boxes.empty()) << "an inner hold's end shows nothing";
    EXPECT_NE(velk_test::readFile("log.txt").find("Warning #0037"), std::string::npos) << "logged at once";
  }
  // The waiting boxes come out in the order of the calls, including the one made under the inner
  // hold.
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].title, "Info #0004");
  EXPECT_EQ(boxes[1].title, "Warning #0037");
  ShowMessage("Info #0006 Comms Not running..");
  EXPECT_EQ(boxes.size(), 3u) << "no hold: at once";
}

} // namespace
