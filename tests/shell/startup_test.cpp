// The program started for real, in a child process: first start, the model
// fallback, every model's title and menus, the quit rules, window 1 failing,
// and the exit code with a communication thread still running.
#include <gtest/gtest.h>

#include <iostream>
#include <string>

#include "app/app.h"
#include "app/settings/settings_keys.h"
#include "main/main.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/gui_testing.h"
#include "platform/platform.h"
#include "platform/thread.h"
#include "picoammeter/meter/window.h"
#include "shell/shell_child.h"
#include "signature_analyser/plans/plans.h"

using namespace shell_test;
namespace fs = std::filesystem;

namespace {

// In the child: answers every dialog with OK and records it.
void AnswerDialogs() {
  plat::setDialogHook([](const plat::DialogRequest& r) {
    Record("dialog", r.title + "|" + r.text);
    return plat::DialogAnswer{};
  });
}

// A communication thread that never stops on its own.
void EndlessThread(int64_t) {
  for (;;) {
    plat::threadSleep(5);
  }
}

// In the child: chdir into the run directory, prepare, start the program.
[[noreturn]] void StartProgram(const std::string& run, const std::function<void()>& prepare) {
  fs::path own = velk_test::testDir();
  fs::current_path(RunDir(run));
  std::error_code ec;
  fs::remove(own, ec); // the child's own empty test directory
  plat::setLocalTimeForTest([] { return plat::LocalTime{2026, 3, 5, 9, 30, 0}; });
  AnswerDialogs();
  SetCheckForUpdateSeam([] {}); // never the network
  prepare();
  char arg0[] = "velk";
  char* argv[] = {arg0, nullptr};
  RunProcessAndExit(1, argv);
}

// Pass hook that closes window 1 (made active first) at pass `closeAt`.
std::function<void()> CloseAtPass(int closeAt, std::function<void(int)> each = nullptr) {
  auto pass = std::make_shared<int>(0);
  return [=] {
    ++*pass;
    if (each) each(*pass);
    if (*pass == closeAt) {
      plat::testing::activate(1);
      plat::testing::requestClose(1);
    }
  };
}

int CountChecked(int first, int last) {
  int n = 0;
  for (int i = first; i <= last; ++i) n += plat::menuCheck(kMainMenu, i) ? 1 : 0;
  return n;
}

} // namespace

TEST(Startup, FirstStartWritesSettingsLogsAndEndsWithZeroWhileAThreadRuns) {
  UseThisTestDirForChildren();
  if (!InChild()) fs::create_directories(RunDir("first"));
  EXPECT_EXIT(StartProgram("first", [] {
                SetCheckForUpdateSeam([] { Record("update_check", "ran"); });
                SetPassHookForTest(CloseAtPass(3, [](int pass) {
                  if (pass == 1) plat::startThread(EndlessThread);
                  if (pass == 2) Record("title", plat::windowTitle(1));
                }));
              }),
              testing::ExitedWithCode(0), "");
  auto r = ReadResults("first");
  EXPECT_EQ(r["title"], "Vantorix Instrument Control (VELK) - ORM310 Analog Signature Analyser V21.012");
  EXPECT_EQ(r["update_check"], "ran");
  std::string settings = ReadText(RunDir("first") / "settings.txt");
  EXPECT_EQ(settings.rfind("ActiveInstrument=ORM310\r\n", 0), 0u);
  // The date is stored for the day (the default 1/1/2021 differs from it).
  EXPECT_NE(settings.find("DateOfLastUpdateCheck=05/03/2026\r\n"), std::string::npos);
  EXPECT_NE(ReadText(RunDir("first") / "log.txt").find("] VELK start-up, activeinstrument:ORM310\r\n"),
            std::string::npos);
}

// Settings and log that cannot be written (a read-only home): the user is
// told once of each, in boxes raised while the program can show them, and
// the program still starts on its defaults.
TEST(Startup, ReadOnlyFolderIsReportedOnceInBoxes) {
  UseThisTestDirForChildren();
  if (!InChild()) {
    fs::create_directories(RunDir("readonly") / "log.txt"); // the log cannot be opened
    WriteText(RunDir("readonly") / "settings" / "colours.txt", "graphics/scheme1/\r\n");
  }
  EXPECT_EXIT(StartProgram("readonly", [] {
                plat::setFileWriteFaultForTest(plat::FileWriteFault::Create);
                plat::setDialogHook([](const plat::DialogRequest& r) {
                  Record("dialog", r.title + "|gui=" + (plat::guiStarted() ? "1" : "0"));
                  return plat::DialogAnswer{};
                });
                SetPassHookForTest(CloseAtPass(2, [](int pass) {
                  if (pass == 1) Record("model", activeinstrument);
                }));
              }),
              testing::ExitedWithCode(0), "");
  auto r = ReadResults("readonly");
  EXPECT_EQ(r["model"], "ORM310");
  const std::string result = ReadText(RunDir("readonly") / "result.txt");
  // The signature analyser cannot make its untitled plan there either, and
  // says so when it reads the plan.
  EXPECT_EQ(result,
            "dialog=Warning #xxxx|gui=1\ndialog=Error #0009|gui=1\ndialog=Error #0065|gui=1\nmodel=ORM310\n");
  EXPECT_FALSE(fs::exists(RunDir("readonly") / "settings.txt"));
}

// A signature analyser's first start in an empty folder: no plan to read,
// so an untitled one is made and read, under that name in memory only; it
// enters the recent list, whose items the File menu shows.
TEST(Startup, SignatureAnalyserFirstStartMakesAnUntitledPlan) {
  UseThisTestDirForChildren();
  if (!InChild()) WriteText(RunDir("orm") / "settings.txt", "ActiveInstrument=ORM310\r\n");
  EXPECT_EXIT(StartProgram("orm", [] {
                SetPassHookForTest(CloseAtPass(2, [](int pass) {
                  if (pass != 1) return;
                  Record("name", ORM_TestPlanFileName);
                  Record("size", std::to_string(ORM_TestPlan.lastRow()) + "x" +
                                     std::to_string(ORM_TestPlan.lastField()));
                  Record("current", std::to_string(ORM_CurrentRecord));
                  Record("recent", plat::menuItemText(kMainMenu, 1361) + "|" + plat::menuItemText(kMainMenu, 1368));
                }));
              }),
              testing::ExitedWithCode(0), "");
  auto r = ReadResults("orm");
  EXPECT_EQ(r["name"], "testplans\\untitled.qtp");
  EXPECT_EQ(r["size"], "1x577");
  EXPECT_EQ(r["current"], "1");
  EXPECT_EQ(r["recent"], "testplans\\untitled.qtp|untitled.qtp");
  // The only box says that the empty folder has no colour scheme.
  EXPECT_EQ(r["dialog"].substr(0, 11), "Error #0003");
  EXPECT_EQ(ReadText(RunDir("orm") / "result.txt").find("#0065"), std::string::npos);
  EXPECT_EQ(ReadText(RunDir("orm") / "testplans" / "untitled.qtp"), std::string(576, ','));
  const std::string settings = ReadText(RunDir("orm") / "settings.txt");
  EXPECT_NE(settings.find("ORM_TestPlanFileName=testplans\\demo1.qtp\r\n"), std::string::npos);
  EXPECT_NE(settings.find("ORM_TestPlanFileNameRecent1=testplans\\untitled.qtp\r\n"
                          "ORM_TestPlanFileNameRecent2=untitled.qtp\r\n"),
            std::string::npos);
}

// With the shipped data tree beside it, a first start opens the
// demonstration plan.
TEST(Startup, SignatureAnalyserFirstStartOpensTheDemoPlan) {
  UseThisTestDirForChildren();
  if (!InChild()) {
    fs::copy(velk_test::sourceDir() / "data", RunDir("demo"), fs::copy_options::recursive);
    WriteText(RunDir("demo") / "settings.txt", "ActiveInstrument=ORM420\r\n");
  }
  EXPECT_EXIT(StartProgram("demo", [] {
                SetPassHookForTest(CloseAtPass(2, [](int pass) {
                  if (pass != 1) return;
                  Record("name", ORM_TestPlanFileName);
                  Record("records", std::to_string(ORM_TestPlan.lastRow() - 1));
                  Record("first", ORM_TestPlan.field(2, kOrmFieldDescription));
                }));
              }),
              testing::ExitedWithCode(0), "");
  auto r = ReadResults("demo");
  EXPECT_EQ(r["name"], "testplans\\demo1.qtp");
  EXPECT_EQ(r["records"], "20");
  EXPECT_EQ(r["first"], "U1, Pin 1");
  EXPECT_EQ(r.count("dialog"), 0u);
  EXPECT_FALSE(fs::exists(RunDir("demo") / "testplans" / "untitled.qtp"));
  EXPECT_NE(ReadText(RunDir("demo") / "settings.txt").find("ORM_TestPlanFileNameRecent1=testplans\\demo1.qtp\r\n"),
            std::string::npos);
}

TEST(Startup, UnrecognisedModelRunsThePicoammeterWithTheFallbackLine) {
  UseThisTestDirForChildren();
  if (!InChild()) WriteText(RunDir("fallback") / "settings.txt", "ActiveInstrument=orm310\r\n");
  EXPECT_EXIT(StartProgram("fallback", [] {
                SetPassHookForTest(CloseAtPass(2, [](int pass) {
                  if (pass != 1) return;
                  Record("title", plat::windowTitle(1));
                  Record("model", activeinstrument);
                  Record("chosen", ChosenInstrument);
                  Record("checked", std::to_string(CountChecked(230, 237)));
                }));
              }),
              testing::ExitedWithCode(0), "");
  auto r = ReadResults("fallback");
  EXPECT_EQ(r["title"], "Vantorix Instrument Control (VELK) - JOT310 Source Picoammeter V21.012");
  EXPECT_EQ(r["model"], "JOT310"); // still after the family re-read the settings
  EXPECT_EQ(r["chosen"], "orm310");
  EXPECT_EQ(r["checked"], "0");
  std::string log = ReadText(RunDir("fallback") / "log.txt");
  size_t fallback = log.find(
      "VELK start-up, cannot find legal instrument name, defaulting 'activeinstrument$' to 'JOT310'\r\n");
  size_t startup = log.find("VELK start-up, activeinstrument:JOT310\r\n");
  ASSERT_NE(fallback, std::string::npos);
  ASSERT_NE(startup, std::string::npos);
  EXPECT_LT(fallback, startup);
  // settings.txt keeps the text as written.
  EXPECT_EQ(ReadText(RunDir("fallback") / "settings.txt").rfind("ActiveInstrument=orm310\r\n", 0), 0u);
}

TEST(Startup, EveryModelStartsWithItsTitleAndInstrumentMenu) {
  UseThisTestDirForChildren();
  const struct {
    const char* model;
    const char* kind;
    int item;
  } models[] = {
      {"ORM310", "Analog Signature Analyser", 230}, {"ORM311B", "Analog Signature Analyser", 231},
      {"ORM420", "Analog Signature Analyser", 232}, {"ORM460", "Analog Signature Analyser", 233},
      {"WEL310", "Compact Power Analyser", 234},    {"DRX725", "Curve Tracer", 235},
      {"HUV72Z", "TC Voltage Reference", 236},      {"JOT310", "Source Picoammeter", 237},
  };
  for (const auto& m : models) {
    SCOPED_TRACE(m.model);
    std::string run = m.model;
    if (!InChild()) WriteText(RunDir(run) / "settings.txt", std::string("ActiveInstrument=") + m.model + "\r\n");
    // Recorded and closed in the first pass: the close ends the loop's idle wait at once.
    EXPECT_EXIT(StartProgram(run, [] {
                  SetPassHookForTest(CloseAtPass(1, [](int pass) {
                    if (pass != 1) return;
                    Record("title", plat::windowTitle(1));
                    int items = 0;
                    for (int i = 230; i <= 237; ++i) items += plat::isMenuItem(kMainMenu, i) ? 1 : 0;
                    Record("items", std::to_string(items));
                    Record("checked", std::to_string(CountChecked(230, 237)));
                    for (int i = 230; i <= 237; ++i)
                      if (plat::menuCheck(kMainMenu, i)) Record("checked_item", std::to_string(i));
                  }));
                }),
                testing::ExitedWithCode(0), "");
    auto r = ReadResults(run);
    EXPECT_EQ(r["title"], std::string("Vantorix Instrument Control (VELK) - ") + m.model + " " + m.kind + " V21.012");
    // The power analyser's menu has no picoammeter item.
    EXPECT_EQ(r["items"], std::string(m.item == 234 ? "7" : "8"));
    EXPECT_EQ(r["checked"], "1");
    EXPECT_EQ(r["checked_item"], std::to_string(m.item));
  }
}

TEST(Startup, CloseEndsTheProgramOnlyWhileWindowOneIsActive) {
  UseThisTestDirForChildren();
  if (!InChild()) WriteText(RunDir("close") / "settings.txt", "ActiveInstrument=HUV72Z\r\n");
  EXPECT_EXIT(StartProgram("close", [] {
                SetPassHookForTest(CloseAtPass(6, [](int pass) {
                  if (pass == 1) {
                    plat::openWindow(2, 50, 50, 200, 100, "other", plat::WinNormal);
                    plat::testing::activate(2);
                    plat::testing::requestClose(1);
                  }
                  if (pass == 2) plat::testing::requestClose(1); // still window 2 in front
                  if (pass == 4) {
                    Record("quit_after_foreign_close", std::to_string(QuitFlag));
                    Record("active", std::to_string(ActiveWindowNo));
                  }
                  if (pass >= 6) Record("last_pass_event", std::to_string(EventCode));
                }));
              }),
              testing::ExitedWithCode(0), "");
  auto r = ReadResults("close");
  EXPECT_EQ(r["quit_after_foreign_close"], "0");
  EXPECT_EQ(r["active"], "2");
  // The pass that ends the loop still ran the handler and the hook with the close.
  EXPECT_EQ(r["last_pass_event"], std::to_string(plat::EventClose));
}

TEST(Startup, MainWindowThatCannotOpenGivesError66AndOnePass) {
  UseThisTestDirForChildren();
  if (!InChild()) fs::create_directories(RunDir("nowindow"));
  EXPECT_EXIT(StartProgram("nowindow", [] {
                SetOpenMainWindowSeam([](const std::string&) { return 0; });
                SetPassHookForTest([] { Record("pass", "1"); });
              }),
              testing::ExitedWithCode(0), "");
  std::string result = ReadText(RunDir("nowindow") / "result.txt");
  EXPECT_NE(result.find("dialog=Error #0066|main window won't start"), std::string::npos);
  size_t first = result.find("pass=1");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(result.find("pass=1", first + 1), std::string::npos); // exactly one pass
  EXPECT_NE(ReadText(RunDir("nowindow") / "log.txt").find("Error #0066 main window won't start"), std::string::npos);
}

TEST(Startup, CloseDuringTheFamilysSettlingPauseEndsAtOnceWithTheSameFiles) {
  UseThisTestDirForChildren();
  for (const char* run : {"settled", "early"}) {
    if (!InChild()) WriteText(RunDir(run) / "settings.txt", "ActiveInstrument=JOT310\r\n");
  }
  // As today: the window set-up pauses, the user closes in the first pass.
  EXPECT_EXIT(StartProgram("settled", [] { SetPassHookForTest(CloseAtPass(1)); }), testing::ExitedWithCode(0), "");
  // The close comes while the window is being set up, whose pause would now
  // last ten minutes: the program ends after one pass, without waiting.
  EXPECT_EXIT(StartProgram("early", [] {
                JOT_InitSettleMs = 600000;
                SetOpenMainWindowSeam([](const std::string& title) {
                  const int n = plat::openWindow(kMainWindow, 0, 0, 500, 500, title, plat::WinNormal);
                  plat::testing::activate(kMainWindow);
                  plat::testing::requestClose(kMainWindow);
                  Record("closed_at", std::to_string(plat::msNow()));
                  return n;
                });
                SetPassHookForTest([] {
                  Record("pass_event", std::to_string(EventCode));
                  Record("ended_at", std::to_string(plat::msNow()));
                });
              }),
              testing::ExitedWithCode(0), "");
  auto r = ReadResults("early");
  EXPECT_EQ(r["pass_event"], std::to_string(plat::EventClose));
  const std::string result = ReadText(RunDir("early") / "result.txt");
  const size_t first = result.find("pass_event=");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(result.find("pass_event=", first + 1), std::string::npos) << "exactly one pass";
  // The files are those of a run that closed after the pause.
  EXPECT_EQ(ReadText(RunDir("early") / "settings.txt"), ReadText(RunDir("settled") / "settings.txt"));
  EXPECT_NE(ReadText(RunDir("early") / "log.txt").find("] VELK start-up, activeinstrument:JOT310\r\n"),
            std::string::npos);
  // Measured, not asserted: from the close request to the end of the last
  // pass, the family's set-up included.
  std::cout << "close during set-up to the last pass: "
            << std::stoll(r["ended_at"]) - std::stoll(r["closed_at"]) << " ms\n";
}
