// Main: start-up in its fixed order, the main loop, and the end of the
// process.
#include "main/main.h"

#include <malloc.h>

#include <cstdio>
#include <cstdlib>

#include "app/app.h"
#include "app/instrument.h"
#include "app/messages/messages.h"
#include "app/resources/dates.h"
#include "app/resources/graphics.h"
#include "app/resources/text.h"
#include "app/settings/settings.h"
#include "platform/clock.h"
#include "platform/platform.h"

#include "app/messages/crash.h"
#include "app/resources/update_check.h"

namespace {

std::function<void()> g_checkForUpdate;
std::function<int(const std::string&)> g_openMainWindow;

void RunUpdateCheck() {
  if (g_checkForUpdate) {
    g_checkForUpdate();
    return;
  }
  CheckForUpdate();
}

int OpenMainWindow(const std::string& title) {
  if (g_openMainWindow) {
    return g_openMainWindow(title);
  }
  return plat::openWindow(kMainWindow, 0, 0, 500, 500, title, plat::WinNormal);
}

} // namespace

void SetCheckForUpdateSeam(std::function<void()> check) { g_checkForUpdate = std::move(check); }
void SetOpenMainWindowSeam(std::function<int(const std::string&)> open) { g_openMainWindow = std::move(open); }

std::string FormatTodayText() { return FormatDateDigits(plat::localNow()); }

void DailyUpdateCheck() {
  TodayText = FormatTodayText();
  if (CheckWebsiteForUpdate == 1 && TodayText != DateOfLastUpdateCheck) {
    Settings_Write("settings.txt", "DateOfLastUpdateCheck", TodayText);
    DateOfLastUpdateCheck = TodayText;
    RunUpdateCheck();
  }
}

int Main(int argc, char** argv) {
  // 1. Starting values of the shared state.
  ResetAppState();
  // 2. The fault handler for every thread.
  InstallCrashHandler(argc, argv);
  // The application object comes first, without a window: a box raised while
  // the settings load (a read-only folder, a full disk) is then shown to the
  // user instead of only printed.
  plat::initGui();
  // 3. Settings (a first start writes settings.txt with every default).
  Settings_Load();
  // 4. The running model, exactly one of the eight.
  if (FindInstrumentModel(activeinstrument) == nullptr) {
    activeinstrument = "JOT310";
    WriteLog("VELK start-up, cannot find legal instrument name, defaulting 'activeinstrument$' to 'JOT310'");
  }
  // 5. Title and start-up line.
  std::string title = InstrumentBaseTitle(activeinstrument);
  WriteLog("VELK start-up, activeinstrument:" + activeinstrument);
  // 6. Window 1.
  title += " V" + FormatFixed(ProgramVersion, 3);
  if (OpenMainWindow(title) == 0) {
    ShowMessage("Error #0066 main window won't start");
    QuitFlag = 1;
  }
  // 7. Daily update check: the date is stored first, so a check that fails
  // still counts for the day.
  DailyUpdateCheck();
  // 8. Image decoders: loading detects PNG, JPEG and JPEG 2000 by content.
  // 9. Sound, optional.
  StartSoundSystem();
  // 10. The family builds its window; the running model stays as decided.
  const FamilyEntry& family = FamilyFor(activeinstrument);
  family.initWindow();

  for (;;) {
    MainLoopPass(family);
    if (QuitFlag == 1) {
      break;
    }
  }
  return 0;
}

void RunProcessAndExit(int argc, char** argv) {
  // Pictures (scopes, plots, board photos: hundreds of kilobytes to a few
  // megabytes each) are allocated and freed on every redraw.  A fixed
  // threshold keeps them in their own mappings, given back when freed;
  // glibc's sliding threshold would move them into the heap after the first
  // free, where freed pictures stay resident.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  int code = Main(argc, argv);
  std::fflush(nullptr);
  // Communication threads still run: end the process here, without running
  // static destructors under their feet.
  std::_Exit(code);
}
