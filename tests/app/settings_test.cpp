// The key=value store: finding, reading with defaults, and rewriting.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "app/settings/settings.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "support/files.h"

namespace {

class SettingsStore : public testing::Test {
protected:
  void SetUp() override {
    plat::setDialogHook([this](const plat::DialogRequest& r) {
      boxes.push_back(r);
      return plat::DialogAnswer{};
    });
  }
  void TearDown() override {
    plat::setDialogHook({});
    plat::setFileWriteFaultForTest(plat::FileWriteFault::None);
    Settings_ResetWriteFailureForTest();
  }
  std::vector<plat::DialogRequest> boxes;
};

TEST_F(SettingsStore, FindTakesTheLastMatchAnywhereInAnyCaseAcrossLineEnds) {
  // BOM, lone CR, lone LF and CR LF line ends; no final line end.
  velk_test::writeFile("cal.txt",
            "\xEF\xBB\xBF"
            "Gain=1\rOther=2\nnote gain=3\r\nGAIN=4x\r\nXGain=\nZero=7");
  EXPECT_EQ(Settings_Find("cal.txt", "Gain"), 4);
  // The last line holding "gain=" is "XGain=": the text in front stays.
  EXPECT_EQ(SettingValue, "X");
  EXPECT_EQ(Settings_Find("cal.txt", "Zero"), 5);
  EXPECT_EQ(SettingValue, "7");
  EXPECT_EQ(Settings_Find("cal.txt", "Other"), 1);
  EXPECT_EQ(SettingValue, "2");
  velk_test::writeFile("cal.txt", "\xEF\xBB\xBF" "Gain=1\r\n");
  EXPECT_EQ(Settings_Find("cal.txt", "Gain"), 0); // the mark is not part of the key
  EXPECT_EQ(SettingValue, "1");
  EXPECT_EQ(Settings_Find("cal.txt", "Missing"), -1);
  EXPECT_EQ(SettingValue, "");
  EXPECT_EQ(Settings_Find("absent.txt", "Gain"), -1);
  EXPECT_EQ(SettingValue, "");
  EXPECT_FALSE(std::filesystem::exists("absent.txt"));
}

TEST_F(SettingsStore, ReadersConvertStoredValuesAndLeaveTheFileAlone) {
  const std::string file =
      "Hex=$FF\r\nBin=%101\r\nNeg= -7x\r\nWord=abc\r\nBig=99999999999999999999999\r\n"
      "Real=2.5e-3V\r\nInf=-infinity\r\nText= spaced value \r\n";
  velk_test::writeFile("settings.txt", file);
  EXPECT_EQ(Settings_ReadInteger("settings.txt", "Hex", 1), 255);
  EXPECT_EQ(Settings_ReadInteger("settings.txt", "Bin", 1), 5);
  EXPECT_EQ(Settings_ReadInteger("settings.txt", "Neg", 1), -7);
  EXPECT_EQ(Settings_ReadInteger("settings.txt", "Word", 1), 0); // not a number: 0, not replaced
  EXPECT_EQ(Settings_ReadInteger("settings.txt", "Big", 1), INT64_MAX);
  EXPECT_DOUBLE_EQ(Settings_ReadDouble("settings.txt", "Real", 1), 0.0025);
  EXPECT_EQ(Settings_ReadDouble("settings.txt", "Inf", 1), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(Settings_ReadString("settings.txt", "Text", "d"), " spaced value ");
  EXPECT_EQ(velk_test::readFile("settings.txt"), file);
}

TEST_F(SettingsStore, MissingOrEmptyKeysAreAppendedWithTheirDefault) {
  // An empty value, blanks around "=", and a last line without line end.
  velk_test::writeFile("settings.txt", "CheckWebsiteForUpdate=\r\nActiveInstrument = JOT310\r\nMainWindowX=3");
  EXPECT_EQ(Settings_ReadInteger("settings.txt", "CheckWebsiteForUpdate", 1), 1);
  EXPECT_EQ(Settings_ReadString("settings.txt", "ActiveInstrument", "ORM310"), "ORM310");
  EXPECT_EQ(Settings_ReadDouble("settings.txt", "JOT_Cal_Range1_Zero", 0.1), 0.1);
  EXPECT_EQ(Settings_ReadString("settings.txt", "Injected", "a\r\nEvil=1\n"), "a\r\nEvil=1\n");
  const std::string now = velk_test::readFile("settings.txt");
  EXPECT_EQ(now,
            "CheckWebsiteForUpdate=\r\nActiveInstrument = JOT310\r\nMainWindowX=3\r\n"
            "CheckWebsiteForUpdate=1\r\n"
            "ActiveInstrument=ORM310\r\n"
            "JOT_Cal_Range1_Zero=0.100000000000000006\r\n"
            "Injected=aEvil=1\r\n");
  // The appended lines now answer the next reads; nothing more is appended.
  EXPECT_EQ(Settings_ReadInteger("settings.txt", "CheckWebsiteForUpdate", 0), 1);
  EXPECT_EQ(Settings_ReadInteger("settings.txt", "MainWindowX", 0), 3);
  EXPECT_EQ(velk_test::readFile("settings.txt"), now);
}

TEST_F(SettingsStore, MissingFileIsCreatedByTheFirstAppend) {
  EXPECT_EQ(Settings_ReadInteger("settings.txt", "HUV_ComPort", -3), -3);
  EXPECT_EQ(velk_test::readFile("settings.txt"), "HUV_ComPort=-3\r\n");
  EXPECT_TRUE(boxes.empty());
}

TEST_F(SettingsStore, WriteReplacesEveryMatchingLineAndNeverAdds) {
  velk_test::writeFile("settings.txt", "MainWindowWidth=800\nA=1\rx mainwindowwidth=900\r\nB=2");
  Settings_WriteInteger("settings.txt", "MainWindowWidth", 1000);
  EXPECT_EQ(velk_test::readFile("settings.txt"),
            "MainWindowWidth=1000\r\nA=1\r\nMainWindowWidth=1000\r\nB=2\r\n");
  Settings_Write("settings.txt", "Absent", "5");
  EXPECT_EQ(velk_test::readFile("settings.txt"),
            "MainWindowWidth=1000\r\nA=1\r\nMainWindowWidth=1000\r\nB=2\r\n");
  Settings_WriteDouble("settings.txt", "A", 0.1);
  Settings_Write("settings.txt", "B", "two\r\nInjected=1");
  EXPECT_EQ(velk_test::readFile("settings.txt"),
            "MainWindowWidth=1000\r\nA=0.100000000000000006\r\nMainWindowWidth=1000\r\n"
            "B=twoInjected=1\r\n");
  EXPECT_FALSE(std::filesystem::exists("tmp.txt"));
  EXPECT_TRUE(boxes.empty());
}

TEST_F(SettingsStore, WriteOnAMissingFileDoesNothing) {
  Settings_Write("settings.txt", "A", "1");
  EXPECT_FALSE(std::filesystem::exists("settings.txt"));
  EXPECT_FALSE(std::filesystem::exists("tmp.txt"));
  EXPECT_TRUE(boxes.empty());
}

TEST_F(SettingsStore, FailedRewriteKeepsTheOriginalAndReportsEveryCalibrationFileFailure) {
  velk_test::writeFile("ORM_cal.txt", "Gain=1\r\nZero=2\r\n");
  for (plat::FileWriteFault fault : {plat::FileWriteFault::Rename, plat::FileWriteFault::Create}) {
    plat::setFileWriteFaultForTest(fault);
    Settings_Write("ORM_cal.txt", "Gain", "5");
  }
  EXPECT_EQ(velk_test::readFile("ORM_cal.txt"), "Gain=1\r\nZero=2\r\n");
  // A calibration that was not saved is reported every time.
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].title, "Error #0009");
  EXPECT_EQ(boxes[0].text, "'settings.txt' error whilst trying to rename 'tmp.txt' to ORM_cal.txt");
  EXPECT_NE(velk_test::readFile("log.txt").find("Error #0009 'settings.txt' error whilst trying to rename "
                                     "'tmp.txt' to ORM_cal.txt\r\n"),
            std::string::npos);
}

// A key is looked for only before a line's first "=": a value that holds
// another key's name with "=" is never taken for that key, nor rewritten.
TEST_F(SettingsStore, AKeyInsideAValueIsNoKey) {
  const std::string file =
      "JOT_ComPort=3\r\n"
      "ORM_TestPlanFileName=plans/JOT_ComPort=9.qtp\r\n"
      "MyActiveInstrument=JOT310\r\n"
      "Note=ActiveInstrument=WEL310\r\n";
  velk_test::writeFile("settings.txt", file);
  EXPECT_EQ(Settings_Find("settings.txt", "JOT_ComPort"), 0);
  EXPECT_EQ(SettingValue, "3");
  EXPECT_EQ(Settings_ReadInteger("settings.txt", "JOT_ComPort", 0), 3);
  // The key as the tail of the text before "=" still counts, as it always did.
  EXPECT_EQ(Settings_Find("settings.txt", "ActiveInstrument"), 2);
  EXPECT_EQ(SettingValue, "MyJOT310");
  Settings_Write("settings.txt", "JOT_ComPort", "4");
  Settings_Write("settings.txt", "ORM_TestPlanFileName", "plans/b.qtp");
  EXPECT_EQ(velk_test::readFile("settings.txt"),
            "JOT_ComPort=4\r\n"
            "ORM_TestPlanFileName=plans/b.qtp\r\n"
            "MyActiveInstrument=JOT310\r\n"
            "Note=ActiveInstrument=WEL310\r\n");
  EXPECT_TRUE(boxes.empty());
}

// A settings.txt copied from Windows may be named in another case: it is
// the file read and rewritten, never taken for missing and started anew.
TEST_F(SettingsStore, AFileNamedInAnotherCaseIsTheOneFileReadAndWritten) {
  velk_test::writeFile("Settings.TXT", "ActiveInstrument=JOT310\r\nGain=1\r\n");
  EXPECT_EQ(Settings_ReadString("settings.txt", "Gain", "9"), "1");
  Settings_Write("settings.txt", "Gain", "2");
  EXPECT_EQ(velk_test::readFile("Settings.TXT"), "ActiveInstrument=JOT310\r\nGain=2\r\n");
  EXPECT_FALSE(std::filesystem::exists("settings.txt"));
  EXPECT_TRUE(boxes.empty());
}

} // namespace
