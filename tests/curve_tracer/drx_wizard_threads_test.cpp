// The wizard consuming the receive ring at the instrument's full rate while
// the communication thread fills it and the wizard's register writes pause
// that thread: every record arrives whole and in order.
#include <gtest/gtest.h>

#include <chrono>

#include "curve_tracer/drx_wizard_fixture.h"
#include "sim/bounded_wait.h"

namespace {

constexpr int kCom = 64;

class DrxWizardThreads : public drx_test::StreamingWizardTest {
protected:
  DrxWizardThreads() : StreamingWizardTest(kCom) {}
};

TEST_F(DrxWizardThreads, EveryRecordArrivesWholeAndInOrder) {
  // Each frame's sums tell of each other: Vc = 5k, Ic = -5k, Vr = k,
  // Vb = 5k + 5, k counting the frames.
  sim->setFrameHook([](velk_sim::DrxSentFrame& f) {
    const int32_t k = static_cast<int32_t>(f.fields.seq % 100000);
    f.fields.vc = 5 * k;
    f.fields.ic = -5 * k;
    f.fields.vr = k;
    f.fields.vb = 5 * k + 5;
  });
  sim->setSpeed(40); // 2000 frames a second
  Open();

  // Records are checked until 200 have been, with a press after every 30:
  // the count of records, not a time, ends the run, so a loaded machine only
  // makes it longer.  The bound stops a run whose records stop coming.
  constexpr int kRecords = 200, kPresses = 5, kRecordsPerPress = 30;
  const int64_t start = FrameCount.load();
  int64_t lastK = -1;
  int checked = 0, presses = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(velk_sim::kWaitBoundMs);
  while ((checked < kRecords || presses < kPresses) && std::chrono::steady_clock::now() < deadline) {
    const int64_t before = FrameCount.load();
    if (presses < kPresses && checked >= kRecordsPerPress * (presses + 1)) {
      ++presses;
      ASSERT_TRUE(plat::testing::clickControl(DRX_WizardControls.Rows[presses].Target));
    }
    DRX_WizardPass();
    if (FrameCount.load() == before) {
      continue;
    }
    const DRX_Record& r = DRX_CurrentRecord;
    ASSERT_EQ(r.Ic, -r.Vc);
    ASSERT_EQ(r.Vr * 5, r.Vc);
    ASSERT_EQ(r.Vb, r.Vc + 5);
    const int64_t k = r.Vr;
    if (lastK >= 0 && k != 0 && DRX_RxRing.Overflows.load() == 0) {
      ASSERT_EQ(k, lastK + 1);
    }
    lastK = k;
    ++checked;
  }
  EXPECT_GE(checked, kRecords) << "the records stopped coming";
  EXPECT_GE(FrameCount.load() - start, checked);
  EXPECT_EQ(presses, kPresses);
  ASSERT_TRUE(plat::testing::requestClose(kDrxWizardWindow));
  const int64_t closeBound = velk_sim::SteadyMs() + velk_sim::kWaitBoundMs;
  while (!DRX_WizardPass()) {
    ASSERT_LT(velk_sim::SteadyMs(), closeBound) << "the wizard never took its close";
  }
  DRX_WizardClose();
  EXPECT_EQ(LinkRunning.load(), 0);
}

} // namespace
