// The calibration-point file: its exact bytes, reading it back with any line
// ends, the path rules, and Save / Open from the menu on the real window
// with the file requester answered by the test.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/resources/text.h"
#include "platform/files.h"
#include "support/files.h"
#include "voltage_reference/huv_fixture.h"

namespace {

// Ends in a slash so a file name can be appended directly. The menu tests choose files under this
// folder and expect FilePath to come back without it.
std::string Cwd() { return std::filesystem::current_path().string() + "/"; }

HUV_PointRows SampleRows() {
  HUV_PointRows rows;
  rows[0] = {"312", "400", "5.1", "21.5"};
  // Inner spaces, outer spaces and quotation marks must survive the file unchanged, so a reader
  // that trims or unquotes fields fails on this row. Rows 3 to 9 stay empty to check that gaps
  // keep their place.
  rows[1] = {"x y", "", "\"q\"", " 7 "};
  rows[9] = {"1023", "65535", "4.99", "-10"};
  return rows;
}

TEST(HuvPointsFile, ExactBytes) {
  HUV_PointRows rows;
  rows[0] = {"312", "400", "5.1", "21.5"};
  std::string expected = "Cal Point,ADC,PWM,Voltage (V),Temperature (C)\r\n1,312,400,5.1,21.5\r\n";
  // Empty points still get a line with their number and four commas. Reading goes by position, so
  // leaving one out would move later points up.
  for (int n = 2; n <= 10; ++n) expected += std::to_string(n) + ",,,,\r\n";
  EXPECT_EQ(HUV_FormatCalPoints(rows), expected);
}

TEST(HuvPointsFile, ReadsByPositionWithAnyLineEnds) {
  const HUV_PointRows rows = SampleRows();
  const std::string crlf = HUV_FormatCalPoints(rows);
  std::string lf, cr;
  for (char c : crlf) {
    // Dropping one half of each CR LF pair gives the same text with bare LF or bare CR line ends.
    if (c != '\r') lf += c;
    if (c != '\n') cr += c;
  }
  for (const std::string& text : {crlf, lf, cr}) {
    EXPECT_EQ(HUV_ParseCalPoints(SplitTextLines(text)), rows);
  }

  // The header and three rows: rows 4-10 come back empty.
  HUV_PointRows three =
      HUV_ParseCalPoints(SplitTextLines("whatever\r\n1,1,2,3,4\r\n2,5,6,7,8\r\n3,9,10,11,12\r\n"));
  EXPECT_EQ(three[2].Temp, "12");
  for (std::size_t n = 3; n < 10; ++n) EXPECT_EQ(three[n], HUV_PointRow{}) << n;

  // Point numbers are ignored, short lines leave empty fields, extra fields
  // and lines beyond the eleventh are dropped.
  std::vector<std::string> lines = {"h", "7,100,200,1.0,20", "4,512,300", "", "9,a,b,c,d,e,f"};
  // With the header and four lines above, these ten make fifteen lines. Indexes 5 to 10 fill rows
  // 5 to 10 and the last four have no row to go to.
  for (int i = 0; i < 10; ++i) lines.push_back("99,late,late,late,late");
  const HUV_PointRows got = HUV_ParseCalPoints(lines);
  // The line says point 7 but is the first after the header, so it fills the first row.
  EXPECT_EQ(got[0], (HUV_PointRow{"100", "200", "1.0", "20"}));
  EXPECT_EQ(got[1], (HUV_PointRow{"512", "300", "", ""}));
  EXPECT_EQ(got[2], HUV_PointRow{});
  EXPECT_EQ(got[3], (HUV_PointRow{"a", "b", "c", "d"}));
  EXPECT_EQ(got[9].Adc, "late"); // line 11
  // Not even a header line: the result is ten empty rows.
  EXPECT_EQ(HUV_ParseCalPoints({}), HUV_PointRows{});
}

TEST(HuvPointsFile, TextsThatWouldNotComeBackAreRefused) {
  EXPECT_TRUE(HUV_CalPointsFitTheFile(SampleRows()));
  // Fields are written without quoting. A voltage of "1,5" would be read back as voltage "1" and
  // temperature "5", pushing the real temperature out.
  for (const char* bad : {"1,5", "a\r", "\nb", ","}) {
    HUV_PointRows rows = SampleRows();
    rows[4].Voltage = bad;
    EXPECT_FALSE(HUV_CalPointsFitTheFile(rows)) << bad;
  }
}

TEST(HuvPointsFile, PathRules) {
  struct Case {
    const char *path, *withCsv;
  };
  // What counts as an extension here: a dot in the last path component, after either kind of
  // slash, that is not its first character. The dot in "calib 2.0 data" does not count either, as
  // the text after it contains spaces. An existing extension is kept, whatever it is and in its
  // own case.
  for (const Case& c : {Case{"points", "points.csv"}, Case{"points.txt", "points.txt"},
                        Case{"calib 2.0 data", "calib 2.0 data.csv"}, Case{".hidden", ".hidden.csv"},
                        Case{"dir.v2/file", "dir.v2/file.csv"}, Case{"/a/b.c/.rc", "/a/b.c/.rc.csv"},
                        Case{"a\\b.x", "a\\b.x"}, Case{"d\\.x", "d\\.x.csv"}, Case{"/data/x.CSV", "/data/x.CSV"}}) {
    EXPECT_EQ(HUV_WithCsvExtension(c.path), c.withCsv) << c.path;
  }
  struct Rel {
    const char *path, *relative;
  };
  // The folder is removed only as a leading, case-sensitive prefix, and only once. The bare folder
  // stays as it is, since removing it would leave an empty path.
  for (const Rel& r : {Rel{"/data/points.csv", "points.csv"}, Rel{"/data/x/data/y.csv", "x/data/y.csv"},
                       Rel{"/other/data/y.csv", "/other/data/y.csv"}, Rel{"/DATA/y.csv", "/DATA/y.csv"},
                       Rel{"/data/", "/data/"}, Rel{"relative.csv", "relative.csv"}}) {
    EXPECT_EQ(HUV_RelativeTo(r.path, "/data/"), r.relative) << r.path;
  }
}

// Replaces the dialogs with a hook that records every request and answers file requesters from a
// list. Tests can then check which dialogs came up, in which order and with what text.
class HuvPointsMenu : public huv_test::WindowTest {
protected:
  std::vector<std::string> answers; // paths the requesters answer, in turn
  std::vector<plat::DialogRequest> requests;

  void SetUp() override {
    WindowTest::SetUp();
    plat::setDialogHook([this](const plat::DialogRequest& r) {
      requests.push_back(r);
      plat::DialogAnswer a;
      // Message boxes take no path from the list, so a box shown before a requester cannot use up
      // its answer. With the list empty, the default answer goes back.
      if (r.kind != plat::DialogMessage && !answers.empty()) {
        a.path = answers.front();
        answers.erase(answers.begin());
      }
      return a;
    });
  }
  void TearDown() override {
    // Cleared here as well, so a test that ends early cannot leave the write fault on for the next
    // one.
    plat::setFileWriteFaultForTest(plat::FileWriteFault::None);
    WindowTest::TearDown();
  }
  // Collects every box since requests was last cleared, so expected lists grow from step to step
  // within a test.
  std::vector<std::string> Boxes() {
    std::vector<std::string> out;
    for (const auto& r : requests) {
      if (r.kind == plat::DialogMessage) out.push_back(r.title + ": " + r.text);
    }
    return out;
  }
  void Choose(int item, const std::string& answer) {
    // Replaces the whole list: a path left over from a requester that never opened must not answer
    // the next one. An empty path stands for Cancel.
    answers = {answer};
    HUV_MenuAction(item);
  }
};

TEST_F(HuvPointsMenu, SaveNamesTheFileAndWritesItWhole) {
  HUV_WritePointRows(SampleRows());
  Choose(27, Cwd() + "points");
  // Fatal on failure, because the next lines index requests[0].
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].kind, plat::DialogSaveFile);
  EXPECT_EQ(requests[0].title, "Please choose file to save:");
  EXPECT_EQ(requests[0].defaultFile, "*.csv");
  EXPECT_EQ(requests[0].filter, "CSV (*.csv)|*.csv|All files (*.*)|*.*");
  EXPECT_EQ(FilePath, "points.csv");
  EXPECT_EQ(velk_test::readFile("points.csv"), HUV_FormatCalPoints(SampleRows()));

  Choose(27, Cwd() + "points.txt");
  EXPECT_EQ(FilePath, "points.txt");
  EXPECT_TRUE(std::filesystem::exists("points.txt"));
  std::filesystem::create_directory("sub dir");
  Choose(27, Cwd() + "sub dir/calib 2.0 data");
  EXPECT_EQ(FilePath, "sub dir/calib 2.0 data.csv");
  EXPECT_TRUE(std::filesystem::exists("sub dir/calib 2.0 data.csv"));
  EXPECT_TRUE(Boxes().empty());

  // Opened again into emptied rows: all 40 texts come back.
  HUV_WritePointRows(HUV_PointRows{});
  Choose(26, Cwd() + "points.csv");
  EXPECT_EQ(requests.back().kind, plat::DialogOpenFile);
  EXPECT_EQ(requests.back().title, "Please choose file to open");
  EXPECT_EQ(HUV_ReadPointRows(), SampleRows());
  EXPECT_EQ(FilePath, "points.csv");
}

TEST_F(HuvPointsMenu, FailuresSayWhatHappenedAndChangeNothing) {
  HUV_WritePointRows(SampleRows());
  // A marker no save or open would produce, so a change of FilePath after a cancel shows up.
  FilePath = "before";
  // Cancelled requesters: nothing at all.
  Choose(27, "");
  Choose(26, "");
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(FilePath, "before");
  EXPECT_EQ(HUV_ReadPointRows(), SampleRows());

  // A folder that is not there.
  const std::string cannotCreate =
      "Cannot create file: Cannot create file to save results, check if file is already open elsewhere.";
  Choose(27, Cwd() + "no such folder/points.csv");
  EXPECT_EQ(Boxes(), std::vector<std::string>{cannotCreate});
  EXPECT_EQ(requests.back().flags, plat::MsgOk | plat::MsgIconInfo);

  // The disk fills while writing: the box, and the old file stays whole.
  velk_test::writeFile("kept.csv", "old contents\r\n");
  // The fault covers this one save. The old contents can survive only if the target is left alone
  // until the new text is completely written.
  plat::setFileWriteFaultForTest(plat::FileWriteFault::Write);
  Choose(27, Cwd() + "kept.csv");
  plat::setFileWriteFaultForTest(plat::FileWriteFault::None);
  // Two boxes: the one from the missing folder is still in the list.
  EXPECT_EQ(Boxes(), (std::vector<std::string>{cannotCreate, cannotCreate}));
  EXPECT_EQ(velk_test::readFile("kept.csv"), "old contents\r\n");

  // A text the file could not give back: refused before any requester.
  requests.clear();
  plat::setText(HUV_RowControl(3, 3), "5,1");
  Choose(27, Cwd() + "comma.csv");
  EXPECT_EQ(Boxes(), std::vector<std::string>{
                         "Cannot create file: Calibration points must not contain commas or line breaks - file "
                         "not saved."});
  // The single request is the message box itself, which proves that no requester opened.
  EXPECT_EQ(requests.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists("comma.csv"));

  // A file that is not there: the rows stay as they were.
  requests.clear();
  // Taken from the window because row 3 still holds "5,1" and no longer matches SampleRows.
  const HUV_PointRows before = HUV_ReadPointRows();
  Choose(26, Cwd() + "missing.csv");
  EXPECT_EQ(Boxes(), std::vector<std::string>{"Cannot open file: Cannot open file to read contents."});
  EXPECT_EQ(HUV_ReadPointRows(), before);
}

} // namespace
