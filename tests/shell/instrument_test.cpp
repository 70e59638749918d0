// The instrument menu and the stored choice for the next start.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/app.h"
#include "app/instrument.h"
#include "main/main.h"
#include "app/settings/settings.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/gui_testing.h"
#include "platform/platform.h"
#include "support/files.h"

namespace {

// Each test starts from a settings file naming ORM310, a menu bar in window 1 and a dialog hook
// that records boxes instead of showing them. Choose sends a menu event through ChangeInstrument,
// after which the tests compare the settings file, ChosenInstrument, the check marks and the
// recorded dialogs. The app globals and platform hooks are shared by the process, so SetUp resets
// them and TearDown removes the hook. The closing test needs no window: it drives DailyUpdateCheck
// with a fixed date and a substitute for the check itself.
class InstrumentMenu : public testing::Test {
 protected:
  std::vector<plat::DialogRequest> dialogs;
  void SetUp() override {
    plat::initGui();
    plat::testing::closeAllWindows();
    ResetAppState();
    plat::setDialogHook([this](const plat::DialogRequest& r) {
      dialogs.push_back(r);
      return plat::DialogAnswer{};
    });
    // The temporary stream closes at the end of the statement, so the text is on disk before
    // anything reads it. Binary mode keeps the \r\n pairs exactly as written.
    std::ofstream("settings.txt", std::ios::binary)
        << "ActiveInstrument=ORM310\r\nCheckWebsiteForUpdate=1\r\nDateOfLastUpdateCheck=12/12/2026\r\n";
    plat::openWindow(1, 0, 0, 500, 400, "menu", plat::WinNormal);
    plat::createMenuBar(kMainMenu, 1);
    plat::menuTitle("Instrument");
    plat::menuItem(225, "Connect");
    BuildInstrumentSubMenu(true);
    // Must precede MarkInstrumentMenu, which puts the check mark on the item matching this text.
    ChosenInstrument = "ORM310";
    MarkInstrumentMenu();
  }
  void TearDown() override {
    // The hook captures this fixture, so it must be gone before the fixture is destroyed.
    plat::setDialogHook(nullptr);
    plat::testing::closeAllWindows();
  }
  // Chooses a menu item and runs ChangeInstrument on its event.
  void Choose(int item) {
    // A failed ASSERT leaves only Choose; the calling test still runs its remaining checks.
    ASSERT_TRUE(plat::testing::triggerMenuItem(item));
    plat::Event e = plat::waitEvent(0);
    ASSERT_EQ(e.kind, plat::EventMenu);
    ChangeInstrument();
  }
  std::vector<int> Checked() {
    std::vector<int> out;
    for (int i = 230; i <= 237; ++i)
      if (plat::menuCheck(kMainMenu, i)) out.push_back(i);
    return out;
  }
};

TEST_F(InstrumentMenu, ItemsCarryTheModelNames) {
  const std::pair<int, const char*> items[] = {{230, "ORM310"}, {231, "ORM311B"}, {232, "ORM420"},
                                               {233, "ORM460"}, {234, "WEL310"},  {235, "DRX725"},
                                               {236, "HUV72Z"}, {237, "JOT310"}};
  for (auto [item, text] : items) EXPECT_EQ(plat::menuItemText(kMainMenu, item), text);
  EXPECT_EQ(Checked(), std::vector<int>{230});
}

TEST_F(InstrumentMenu, ChoosingWel310StoresItForTheNextStart) {
  Choose(234);
  std::string settings = velk_test::readFile("settings.txt");
  EXPECT_NE(settings.find("ActiveInstrument=WEL310\r\n"), std::string::npos);
  EXPECT_NE(settings.find("DateOfLastUpdateCheck=01/01/2021\r\n"), std::string::npos);
  EXPECT_EQ(ChosenInstrument, "WEL310");
  EXPECT_EQ(activeinstrument, "ORM310"); // the running model stays
  EXPECT_EQ(Checked(), std::vector<int>{234});
  // Stops the test here on a wrong count, because the next lines index dialogs[0].
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].title, "Info");
  EXPECT_EQ(dialogs[0].text, "Change will take effect when you restart VELK");
  EXPECT_TRUE(dialogs[0].flags & plat::MsgIconInfo);
  EXPECT_EQ(velk_test::readFile("log.txt").find("Change will take effect"), std::string::npos);
}

TEST_F(InstrumentMenu, TheDateIsWrittenBeforeTheModel) {
  // The first write fails; its box lets the second one through: the file
  // shows which came second.
  Settings_ResetWriteFailureForTest();
  plat::setFileWriteFaultForTest(plat::FileWriteFault::Rename);
  plat::setDialogHook([this](const plat::DialogRequest& r) {
    dialogs.push_back(r);
    // Clearing the fault from inside the error box makes exactly the first write fail.
    if (r.title == "Error #0009") plat::setFileWriteFaultForTest(plat::FileWriteFault::None);
    return plat::DialogAnswer{};
  });
  Choose(237);
  // Repeated in case the box never came, so that the fault cannot leak into later tests.
  plat::setFileWriteFaultForTest(plat::FileWriteFault::None);
  // The failed date write leaves 12/12/2026 in place, and the model write then succeeds with
  // JOT310. In the reverse order the file would show ORM310 with 01/01/2021.
  EXPECT_EQ(velk_test::readFile("settings.txt"),
            "ActiveInstrument=JOT310\r\nCheckWebsiteForUpdate=1\r\nDateOfLastUpdateCheck=12/12/2026\r\n");
  ASSERT_FALSE(dialogs.empty());
  EXPECT_EQ(dialogs[0].title, "Error #0009");
}

TEST_F(InstrumentMenu, OtherItemsChangeNothing) {
  std::string before = velk_test::readFile("settings.txt");
  Choose(225);
  EXPECT_EQ(velk_test::readFile("settings.txt"), before);
  EXPECT_EQ(ChosenInstrument, "ORM310");
  EXPECT_EQ(Checked(), std::vector<int>{230});
  EXPECT_TRUE(dialogs.empty());
}

TEST_F(InstrumentMenu, UnrecognisedChoiceMarksNoItemAndPowerAnalyserHasNoPicoammeter) {
  ChosenInstrument = "ORM480";
  MarkInstrumentMenu();
  EXPECT_TRUE(Checked().empty());

  // Replaces the bar from SetUp, which was built with true and therefore had item 237.
  plat::createMenuBar(kMainMenu, 1);
  plat::menuTitle("Instrument");
  BuildInstrumentSubMenu(false);
  EXPECT_FALSE(plat::isMenuItem(kMainMenu, 237));
  EXPECT_TRUE(plat::isMenuItem(kMainMenu, 236));
  ChosenInstrument = "JOT310";
  MarkInstrumentMenu(); // the missing item is simply skipped
  EXPECT_TRUE(Checked().empty());
}

// Start-up's daily check, gated on the setting and on today's date.
TEST(DailyUpdateCheck, RunsOncePerDayAndStoresTheDateFirst) {
  plat::setLocalTimeForTest([] { return plat::LocalTime{2026, 3, 5, 9, 0, 0}; });
  // Both spellings of the old date lead to a check; today's date or a disabled setting prevents
  // it.
  const struct {
    int64_t enabled;
    const char* stored;
    bool runs;
  } cases[] = {{1, "1/1/2021", true}, {1, "01/01/2021", true}, {1, "05/03/2026", false}, {0, "1/1/2021", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    std::ofstream("settings.txt", std::ios::binary)
        << "CheckWebsiteForUpdate=" << c.enabled << "\r\nDateOfLastUpdateCheck=" << c.stored << "\r\n";
    CheckWebsiteForUpdate = c.enabled;
    DateOfLastUpdateCheck = c.stored;
    std::string seenByCheck;
    // Reads the file at the moment the check is called, which shows whether the date was already
    // stored by then.
    SetCheckForUpdateSeam([&] { seenByCheck = velk_test::readFile("settings.txt"); });
    DailyUpdateCheck();
    EXPECT_EQ(TodayText, "05/03/2026");
    if (c.runs) {
      EXPECT_NE(seenByCheck.find("DateOfLastUpdateCheck=05/03/2026\r\n"), std::string::npos);
    } else {
      // The file was filled above, so an empty string means the check was not called.
      EXPECT_TRUE(seenByCheck.empty());
      EXPECT_NE(velk_test::readFile("settings.txt").find(std::string("DateOfLastUpdateCheck=") + c.stored),
                std::string::npos);
    }
  }
  // The last lambda refers to a seenByCheck that ended with its loop iteration, so it must not
  // stay installed.
  SetCheckForUpdateSeam(nullptr);
  plat::setLocalTimeForTest(nullptr);
}

} // namespace
