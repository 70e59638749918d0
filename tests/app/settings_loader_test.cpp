// Settings_Load and its key table.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <fstream>
#include <set>
#include <sstream>

#include "app/app.h"
#include "app/settings/settings.h"
#include "platform/platform.h"
#include "support/test_dir.h"
#include "support/files.h"

namespace {

std::string golden() {
  return velk_test::readFile((velk_test::sourceDir() / "tests/fixtures/settings_first_start.txt").string());
}

class SettingsLoader : public testing::Test {
protected:
  void SetUp() override {
    Settings_SetDefaults();
    Settings_ResetFirstLoadForTest();
    plat::setDialogHook([this](const plat::DialogRequest&) {
      ++boxes;
      return plat::DialogAnswer{};
    });
  }
  void TearDown() override {
    plat::setDialogHook({});
    Settings_SetDefaults();
    Settings_ResetFirstLoadForTest();
  }
  int boxes = 0;
};

TEST_F(SettingsLoader, FirstStartWritesTheWholeFileInTableOrder) {
  Settings_Load();
  const std::string g = golden();
  ASSERT_FALSE(g.empty());
  EXPECT_EQ(velk_test::readFile("settings.txt"), g);
  EXPECT_EQ(activeinstrument, "ORM310");
  EXPECT_EQ(ChosenInstrument, "ORM310");
  EXPECT_EQ(ORM_ColourScopeXTraceGoldenSig, ColourOrange);
  EXPECT_EQ(WEL_Display19, 1);
  EXPECT_EQ(ORM_TestPlanFileName, "testplans\\demo1.qtp");
  // A second load reads everything back and appends nothing.
  Settings_Load();
  EXPECT_EQ(velk_test::readFile("settings.txt"), g);
  EXPECT_EQ(boxes, 0);
}

TEST_F(SettingsLoader, PartialFileGetsTheRestAppendedAndDecidesTheModelOnce) {
  velk_test::writeFile("settings.txt", "ActiveInstrument=JOT310\r\n");
  Settings_Load();
  const std::string g = golden();
  EXPECT_EQ(velk_test::readFile("settings.txt"), "ActiveInstrument=JOT310\r\n" + g.substr(g.find("\r\n") + 2));
  EXPECT_EQ(activeinstrument, "JOT310");
  EXPECT_EQ(ChosenInstrument, "JOT310");

  // A family's set-up loads again after the user picked another model.
  Settings_Write("settings.txt", "ActiveInstrument", "WEL310");
  Settings_Load();
  EXPECT_EQ(ChosenInstrument, "WEL310");
  EXPECT_EQ(activeinstrument, "JOT310");
}

TEST_F(SettingsLoader, StoredValuesAreLoadedAsTheyReadWithoutClamping) {
  velk_test::writeFile("settings.txt",
            "ORM_SignatureCaptureDelay=15 cycles\r\n"
            "ORM_ColourPanel=-5\r\n"
            "WEL_ColourBackground=99999999999\r\n"
            "DRX_SmallCurrentOffset=-1.5e-3\r\n"
            "JOT_Cal_Range8_Zero=NaN\r\n"
            "ActiveInstrument=Nonsense\r\n");
  Settings_Load();
  EXPECT_EQ(ORM_SignatureCaptureDelay, "15 cycles");
  EXPECT_EQ(ORM_ColourPanel, -5);
  EXPECT_EQ(WEL_ColourBackground, 99999999999);
  EXPECT_DOUBLE_EQ(DRX_SmallCurrentOffset, -0.0015);
  EXPECT_TRUE(std::isnan(JOT_Cal_Range8_Zero));
  EXPECT_EQ(activeinstrument, "Nonsense"); // the start-up decides the fallback
}

TEST_F(SettingsLoader, KeyLostDuringARunIsAppendedWithTheHeldValue) {
  Settings_Load();
  MainWindowWidth = 800;
  JOT_Cal_Range3_Zero = 0.25;
  std::string text = velk_test::readFile("settings.txt");
  for (const char* key : {"MainWindowWidth=1531\r\n", "JOT_Cal_Range3_Zero=0.000000000000000000\r\n"})
    text.erase(text.find(key), std::string(key).size());
  velk_test::writeFile("settings.txt", text);
  Settings_Load();
  EXPECT_EQ(velk_test::readFile("settings.txt"),
            text + "MainWindowWidth=800\r\nJOT_Cal_Range3_Zero=0.250000000000000000\r\n");
  EXPECT_EQ(MainWindowWidth, 800);
}

TEST(SettingsKeyTable, CountsAndNoKeyEndsAnother) {
  ASSERT_EQ(SettingKeyCount, 146u);
  int counts[3] = {0, 0, 0};
  std::set<std::string> lower;
  for (size_t i = 0; i < SettingKeyCount; ++i) {
    const SettingKey& k = SettingKeys[i];
    ++counts[int(k.type)];
    std::string l = k.key;
    for (char& c : l) c = char(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_TRUE(lower.insert(l).second) << "duplicate key " << k.key;
    // Each row's variable matches its type (ActiveInstrument has none).
    EXPECT_EQ(k.integer != nullptr, k.type == SettingType::Integer) << k.key;
    EXPECT_EQ(k.real != nullptr, k.type == SettingType::Double) << k.key;
    EXPECT_EQ(k.text != nullptr, k.type == SettingType::Text && i != 0) << k.key;
  }
  EXPECT_EQ(counts[int(SettingType::Integer)], 98);
  EXPECT_EQ(counts[int(SettingType::Double)], 11);
  EXPECT_EQ(counts[int(SettingType::Text)], 37);
  // The store matches "key=" anywhere in a line, so a key that is the tail of
  // another would read the other's line.
  for (const std::string& a : lower) {
    for (const std::string& b : lower) {
      if (b.size() > a.size()) {
        EXPECT_NE(b.compare(b.size() - a.size(), a.size(), a), 0) << a << " ends " << b;
      }
    }
  }
  EXPECT_EQ(lower.count("drx_scope1graticulemode"), 0u);
  EXPECT_EQ(lower.count("jot_scope1graticulemode"), 0u);
}

} // namespace
