// The serial loop's gathering decision, family by family: a fast stream is
// taken a few frames at a time while the program only shows it (or takes a
// streamed block), and every frame is handed over at once while the program
// waits on the instrument (a sweep, a calibration window, the picoammeter's
// loader, Program and its read-back).
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/app.h"
#include "curve_tracer/calibration/drx_cal.h"
#include "curve_tracer/tracer/drx.h"
#include "link/link.h"
#include "link/serial_loop.h"
#include "picoammeter/calibration/calibration.h"
#include "picoammeter/meter/jot.h"
#include "platform/gui_state.h"
#include "platform/gui_testing.h"
#include "platform/platform.h"
#include "voltage_reference/huv.h"

namespace {

// Every family idle: no sweep, download finished, loader idle, no
// calibration window, no Program; published for the loops.
void AllIdle() {
  DRX_SweepState = 0;
  DRX_StartRequest = 0;
  DRX_CalDownloadState = 14;
  DRX_WizardOpen = 0;
  JOT_CalState = 14;
  JOT_CalWindowOpen = 0;
  HUV_ProgramStep = HUV_ProgramStepState{};
  DRX_PublishAwaitingReply();
  JOT_PublishAwaitingReply();
  HUV_PublishAwaitingReply();
}

class SerialGathering : public testing::Test {
protected:
  void SetUp() override { AllIdle(); }
  void TearDown() override {
    Link_SetSerialGatherMsForTest(-1);
    AllIdle();
    DRX_CalDownloadState = 0; // as at program start
    JOT_CalState = 0;
    DRX_PublishAwaitingReply();
    JOT_PublishAwaitingReply();
  }
};

// A read that handed frames over on a fast stream (the frames before came
// 20 ms earlier, no full batch for a long while).
constexpr SerialWakeRead kFastStream{true, 20, 100000};

TEST_F(SerialGathering, AFastStreamGathersOnlyWhileNobodyWaitsOnTheInstrument) {
  struct Row {
    const char* what;
    const SerialLoop& (*loop)();
    std::function<void()> set; // from all idle
    void (*publish)();
    bool gathers;
  };
  const Row rows[] = {
      {"curve tracer idle", DRX_SerialLoop, [] {}, DRX_PublishAwaitingReply, true},
      {"curve tracer run start requested", DRX_SerialLoop, [] { DRX_StartRequest = 1; }, DRX_PublishAwaitingReply,
       false},
      {"sweep resetting stop flags", DRX_SerialLoop, [] { DRX_SweepState = 1; }, DRX_PublishAwaitingReply, false},
      {"sweep checking the flags reset", DRX_SerialLoop, [] { DRX_SweepState = 2; }, DRX_PublishAwaitingReply,
       false},
      {"sweep starting a step", DRX_SerialLoop, [] { DRX_SweepState = 3; }, DRX_PublishAwaitingReply, false},
      {"sweep recording a ramp", DRX_SerialLoop, [] { DRX_SweepState = 4; }, DRX_PublishAwaitingReply, false},
      {"sweep ramp done", DRX_SerialLoop, [] { DRX_SweepState = 5; }, DRX_PublishAwaitingReply, false},
      {"sweep run completed", DRX_SerialLoop, [] { DRX_SweepState = 6; }, DRX_PublishAwaitingReply, false},
      // The download takes the block as it streams: no reply to wait for.
      {"download starting", DRX_SerialLoop, [] { DRX_CalDownloadState = 0; }, DRX_PublishAwaitingReply, true},
      {"download's second pass", DRX_SerialLoop, [] { DRX_CalDownloadState = 6; }, DRX_PublishAwaitingReply, true},
      {"calibration wizard and autocal open", DRX_SerialLoop, [] { DRX_WizardOpen = 1; }, DRX_PublishAwaitingReply,
       false},
      {"picoammeter loader idle", JOT_SerialLoop, [] {}, JOT_PublishAwaitingReply, true},
      {"loader loading the file", JOT_SerialLoop, [] { JOT_CalState = 1; }, JOT_PublishAwaitingReply, false},
      {"loader waiting for word 0", JOT_SerialLoop, [] { JOT_CalState = 2; }, JOT_PublishAwaitingReply, false},
      {"loader's first read", JOT_SerialLoop, [] { JOT_CalState = 3; }, JOT_PublishAwaitingReply, false},
      {"loader's second read", JOT_SerialLoop, [] { JOT_CalState = 7; }, JOT_PublishAwaitingReply, false},
      {"loader settling", JOT_SerialLoop, [] { JOT_CalState = 12; }, JOT_PublishAwaitingReply, false},
      {"picoammeter calibration window open", JOT_SerialLoop, [] { JOT_CalWindowOpen = 1; },
       JOT_PublishAwaitingReply, false},
      {"voltage reference idle", HUV_SerialLoop, [] {}, HUV_PublishAwaitingReply, true},
      {"Program sending", HUV_SerialLoop, [] { HUV_ProgramStep.Active = 1; }, HUV_PublishAwaitingReply, false},
      {"Program reading back", HUV_SerialLoop,
       [] {
         HUV_ProgramStep.Active = 1;
         HUV_ProgramStep.NextLocation = kHuvLastLocation + 1;
       },
       HUV_PublishAwaitingReply, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    AllIdle();
    row.set();
    row.publish();
    EXPECT_EQ(Link_SerialGathers(row.loop(), kFastStream), row.gathers);
  }
  // Back to idle, each loop gathers again.
  AllIdle();
  for (auto loop : {DRX_SerialLoop, JOT_SerialLoop, HUV_SerialLoop}) {
    EXPECT_TRUE(Link_SerialGathers(loop(), kFastStream));
  }
}

TEST_F(SerialGathering, NeitherASlowStreamNorAFullLineNorATestThatTurnedItOffGathers) {
  const SerialLoop& loop = DRX_SerialLoop();
  struct Row {
    const char* what;
    SerialWakeRead read;
    bool gathers;
  };
  const Row rows[] = {
      {"fast stream", kFastStream, true},
      {"no frame handed over", {false, 20, 100000}, false},
      {"frames 89 ms apart", {true, 89, 100000}, true},
      {"frames 90 ms apart", {true, 90, 100000}, false},
      {"a full batch a second ago", {true, 20, 1000}, false},
      {"a full batch just over a second ago", {true, 20, 1001}, true},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Link_SerialGathers(loop, row.read), row.gathers) << row.what;
  }
  Link_SetSerialGatherMsForTest(0);
  EXPECT_FALSE(Link_SerialGathers(loop, kFastStream));
}

// The calibration windows run their own loops while the handlers stand
// still: they say themselves that the program waits, as they open, and no
// longer once they have closed (the picoammeter's loader, which its window
// restarts, waits on until its next reads are done).
TEST_F(SerialGathering, TheCalibrationWindowsSayTheProgramWaitsWhileTheyRun) {
  plat::initGui();
  ASSERT_NE(plat::openWindow(kMainWindow, 0, 0, 500, 500, "VELK", plat::WinNormal), 0);
  auto closeRequest = [](int window) {
    plat::Event e;
    e.kind = plat::EventClose;
    e.window = window;
    plat::gui::pushEvent(e);
  };

  // The curve tracer's wizard (a link marked up, no port behind it: the
  // closing block goes nowhere).
  LinkRunning = 1;
  std::vector<bool> seen;
  DRX_WizardWaitHook = [&](int) { seen.push_back(DRX_AwaitingReply()); };
  closeRequest(kDrxWizardWindow);
  DRX_CalibrateWindow();
  DRX_WizardWaitHook = nullptr;
  EXPECT_EQ(seen, (std::vector<bool>{true, true})) << "the closing's two waits";
  EXPECT_EQ(DRX_WizardOpen, 0);
  EXPECT_TRUE(Link_SerialGathers(DRX_SerialLoop(), kFastStream));

  // The picoammeter's calibration window.
  LinkRunning = 1;
  seen.clear();
  JOT_CalPassHook = [&] {
    seen.push_back(JOT_AwaitingReply());
    if (seen.size() == 1) {
      closeRequest(1816);
    }
  };
  JOT_CalWaitHook = [](int) {};
  JOT_CalibrationWindow();
  JOT_CalPassHook = {};
  JOT_CalWaitHook = {};
  ASSERT_FALSE(seen.empty());
  EXPECT_TRUE(seen.front());
  EXPECT_EQ(JOT_CalWindowOpen, 0);
  EXPECT_EQ(JOT_CalState, 0);
  EXPECT_FALSE(Link_SerialGathers(JOT_SerialLoop(), kFastStream)) << "the loader reads again";
  JOT_CalState = 14;
  JOT_PublishAwaitingReply();
  EXPECT_TRUE(Link_SerialGathers(JOT_SerialLoop(), kFastStream));

  LinkRunning = 0;
  plat::testing::closeAllWindows();
}

} // namespace
