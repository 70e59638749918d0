// The signature analyser's link and engine end to end: the stand-in window,
// its handler run by the real main loop, the communication thread and the
// simulated ORM310 streaming in real time with a 1 kohm pin under the probe,
// the real widgets offscreen and the real clock.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "main/main.h"
#include "platform/gui_testing.h"
#include "signature_analyser/orm_fixture.h"

namespace {

namespace orm = velk_sim::ormsim;

class OrmEngineE2e : public orm_test::OrmTest {
protected:
  void SetUp() override {
    OrmTest::SetUp();
    orm::Options o;
    o.UserArea = orm::CalFileFor(o.Truth, false);
    startSim(o, orm::Pacing::RealTime);
    orm::setPin({orm::Part::Resistor, 1000});
    ASSERT_NE(plat::openWindow(kMainWindow, 0, 0, 500, 500, "VELK", plat::WinNormal), 0);
    family = &FamilyFor("ORM310");
    family->initWindow();
    ASSERT_NE(CommThreadHandle.load(), 0);
    clearMessages(); // no graphics here: the scheme's message
    ORM_ReqGenResistance = 1000;
  }
  void TearDown() override {
    plat::testing::closeAllWindows();
    OrmTest::TearDown();
  }
  void Pass() { MainLoopPass(*family); }
  bool RunUntil(const std::function<bool()>& pred, int timeoutMs = 10000) {
    const int64_t end = velk_sim::SteadyMs() + timeoutMs;
    while (!pred()) {
      if (velk_sim::SteadyMs() > end) return false;
      Pass();
    }
    return true;
  }
  // Passes until n more frames have been drawn into the live signature.
  bool Frames(int n) {
    const uint64_t until = ORM_FrameSequence() + static_cast<uint64_t>(n);
    return RunUntil([until] { return ORM_FrameSequence() >= until && FrameValid.load() == 0; });
  }
  const FamilyEntry* family = nullptr;
};

TEST_F(OrmEngineE2e, LiveSignatureDetectionAndComparison) {
  ASSERT_TRUE(plat::testing::triggerMenuItem(225)); // Connect
  Pass();
  ASSERT_EQ(LinkRunning.load(), 1);
  EXPECT_TRUE(messages().empty());
  // The requested settings go out in the next pass; frames made after them.
  ASSERT_TRUE(RunUntil([] { return SettingsSendPending == 0; }));
  EXPECT_EQ(orm::registerValue(8), 1000u);
  ASSERT_TRUE(Frames(4));

  // A 1 kohm pin behind 1 kohm: points on I = V / 1000, half the swing.
  float vmax = 0;
  for (int i = 1; i <= 64; ++i) {
    vmax = std::max(vmax, std::fabs(ORM_LiveVoltage[i]));
    EXPECT_NEAR(ORM_LiveCurrent[i], ORM_LiveVoltage[i] / 1000.0f, 0.02f * 0.001f) << i;
  }
  EXPECT_NEAR(vmax, 0.5f, 0.01f);

  // Settled: stable, the count climbing.
  ASSERT_TRUE(RunUntil([] { return ORM_SignatureState == 1 && ORM_StableCount >= 3; }));
  orm::setProbe(orm::Probe::Lifted);
  ASSERT_TRUE(RunUntil([] { return ORM_SignatureState == 0; }));
  EXPECT_EQ(ORM_StableCount, 0);
  orm::setProbe(orm::Probe::Moving);
  ASSERT_TRUE(RunUntil([] { return ORM_SignatureState == 2; }));
  orm::setProbe(orm::Probe::Settling);
  ASSERT_TRUE(RunUntil([] { return ORM_SignatureState == 1 && ORM_StableCount >= 2; }));

  // A golden captured from this pin compares small against it and large
  // against a 2 kohm pin.
  ORM_TestPlan = ORM_PlanTable(3, kOrmPlanStartFields);
  ORM_StoreSignature(2, 0);
  ORM_TestPlan.setField(2, kOrmFieldSignature, "Yes");
  ORM_CurrentRecord = 2;
  ASSERT_TRUE(Frames(2));
  ORM_CompareGoldenLive();
  EXPECT_LT(ORM_Difference, 0.5f);
  orm::setPin({orm::Part::Resistor, 2000});
  ASSERT_TRUE(Frames(3));
  ORM_CompareGoldenLive();
  EXPECT_GT(ORM_Difference, 5.0f);

  ASSERT_TRUE(plat::testing::triggerMenuItem(226)); // Disconnect
  Pass();
  EXPECT_EQ(LinkRunning.load(), 0);
  EXPECT_TRUE(messages().empty());
}

} // namespace
