// Settings_Load and its key table.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <vector>

#include <sys/inotify.h>
#include <unistd.h>
#include <fstream>
#include <set>
#include <sstream>

#include "app/app.h"
#include "app/settings/settings.h"
#include "app/messages/messages.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "support/test_dir.h"
#include "support/files.h"

namespace {

std::string golden() {
  return velk_test::readFile((velk_test::sourceDir() / "tests/fixtures/settings_first_start.txt").string());
}

// The first-start file without the lines of the given keys: what a load
// appends to a file that holds only those keys.
std::string goldenWithout(const std::vector<std::string>& keys) {
  std::string out;
  std::istringstream in(golden());
  std::string line;
  while (std::getline(in, line)) {
    bool held = false;
    for (const std::string& k : keys) held = held || line.rfind(k + "=", 0) == 0;
    if (!held) out += line + "\n";
  }
  return out;
}

class SettingsLoader : public testing::Test {
protected:
  void SetUp() override {
    Settings_SetDefaults();
    Settings_ResetFirstLoadForTest();
    plat::setDialogHook([this](const plat::DialogRequest& r) {
      ++boxes;
      boxTitles.push_back(r.title);
      return plat::DialogAnswer{};
    });
  }
  void TearDown() override {
    plat::setFileWriteFaultForTest(plat::FileWriteFault::None);
    plat::setDialogHook({});
    Settings_SetDefaults();
    Settings_ResetFirstLoadForTest();
  }
  int boxes = 0;
  std::vector<std::string> boxTitles;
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

// Opens of settings.txt and renames onto it while `run` runs, seen by the
// kernel: how often the store read and wrote the file.
struct FileTraffic {
  int opens = 0, replaced = 0;
};
FileTraffic settingsTraffic(const std::function<void()>& run) {
  FileTraffic t;
  const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0 || inotify_add_watch(fd, ".", IN_OPEN | IN_MOVED_TO | IN_MODIFY) < 0) {
    ADD_FAILURE() << "no inotify";
    return t;
  }
  run();
  alignas(inotify_event) char buf[1 << 16];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) {
    for (char* p = buf; p < buf + n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(p);
      const std::string name = e->len > 0 ? e->name : "";
      if (name == "settings.txt") {
        t.opens += (e->mask & IN_OPEN) ? 1 : 0;
        t.replaced += (e->mask & IN_MOVED_TO) ? 1 : 0;
        t.replaced += (e->mask & IN_MODIFY) ? 100 : 0; // never written in place
      }
      p += sizeof(inotify_event) + e->len;
    }
  }
  close(fd);
  return t;
}

TEST_F(SettingsLoader, OneReadAndAtMostOneWritePerLoad) {
  velk_test::writeFile("settings.txt", "ActiveInstrument=JOT310\r\nMainWindowWidth=15");
  FileTraffic t = settingsTraffic(Settings_Load);
  EXPECT_EQ(t.opens, 1);
  EXPECT_EQ(t.replaced, 1);
  const std::string g = golden();
  EXPECT_EQ(velk_test::readFile("settings.txt"), "ActiveInstrument=JOT310\r\nMainWindowWidth=15\r\n" +
                                                     goldenWithout({"ActiveInstrument", "MainWindowWidth"}));
  t = settingsTraffic(Settings_Load); // complete now: read, nothing to write
  EXPECT_EQ(t.opens, 1);
  EXPECT_EQ(t.replaced, 0);
  std::remove("settings.txt");
  Settings_SetDefaults();
  Settings_ResetFirstLoadForTest();
  t = settingsTraffic(Settings_Load); // first start: no read, one write
  EXPECT_EQ(t.replaced, 1);
  EXPECT_EQ(velk_test::readFile("settings.txt"), g);
}

// A full disk or a read-only folder: settings.txt stays whole (never a cut
// line, never emptied), and the user is told once, not once per key.
TEST_F(SettingsLoader, FailedWritesLeaveTheFileWholeAndAreReportedOnce) {
  const std::string partial = "ActiveInstrument=JOT310\r\nMainWindowWidth=15";
  velk_test::writeFile("settings.txt", partial);
  plat::setFileWriteFaultForTest(plat::FileWriteFault::Write);
  Settings_Load();
  Settings_Write("settings.txt", "MainWindowWidth", "20");
  Settings_Load();
  EXPECT_EQ(velk_test::readFile("settings.txt"), partial);
  EXPECT_EQ(activeinstrument, "JOT310");
  EXPECT_EQ(MainWindowWidth, 15);
  EXPECT_EQ(MainWindowHeight, 710);
  EXPECT_EQ(boxTitles, std::vector<std::string>{"Error #0009"});

  // Room again: the missing keys are appended at the next load.
  plat::setFileWriteFaultForTest(plat::FileWriteFault::None);
  Settings_Load();
  EXPECT_EQ(velk_test::readFile("settings.txt"),
            partial + "\r\n" + goldenWithout({"ActiveInstrument", "MainWindowWidth"}));
  EXPECT_EQ(boxTitles.size(), 1u);
}

// A settings.txt that exists but cannot be read (a folder of that name
// stands in for a file without read rights, which root reads anyway): the
// defaults are used, nothing is written over it, and the box says why.
TEST_F(SettingsLoader, AnUnreadableFileIsSaidToBeUnreadableAndLeftAlone) {
  std::vector<std::string> texts;
  plat::setDialogHook([&](const plat::DialogRequest& r) {
    texts.push_back(r.title + " " + r.text);
    return plat::DialogAnswer{};
  });
  std::filesystem::create_directory("settings.txt");
  Settings_Load();
  EXPECT_EQ(Settings_ReadInteger("settings.txt", "MainWindowX", 3), 3);
  Settings_Load();
  EXPECT_EQ(ChosenInstrument, "ORM310");
  ASSERT_EQ(texts.size(), 1u) << "once a start";
  EXPECT_EQ(texts[0].rfind("Error #0079 'settings.txt' cannot be read (", 0), 0u) << texts[0];
  EXPECT_NE(texts[0].find("the defaults are used and the file is left as it is."), std::string::npos) << texts[0];
  EXPECT_TRUE(std::filesystem::is_directory("settings.txt"));
  EXPECT_FALSE(std::filesystem::exists("tmp.txt"));
}

TEST_F(SettingsLoader, FirstStartInAReadOnlyFolderCreatesNothingAndSaysSoOnce) {
  std::filesystem::create_directory("log.txt"); // the log cannot be written either
  plat::setFileWriteFaultForTest(plat::FileWriteFault::Create);
  Settings_Load();
  Settings_Load();
  WriteLog("VELK start-up, activeinstrument:ORM310");
  EXPECT_FALSE(std::filesystem::exists("settings.txt"));
  EXPECT_EQ(ChosenInstrument, "ORM310");
  EXPECT_EQ(boxTitles, (std::vector<std::string>{"Warning #xxxx", "Error #0009"}));

  // A disk that fills up during the first start leaves no empty file either.
  std::filesystem::remove("log.txt");
  Settings_ResetFirstLoadForTest();
  plat::setFileWriteFaultForTest(plat::FileWriteFault::Write);
  Settings_Load();
  EXPECT_FALSE(std::filesystem::exists("settings.txt"));
  EXPECT_EQ(boxTitles.back(), "Error #0009");
  EXPECT_EQ(boxTitles.size(), 3u);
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
