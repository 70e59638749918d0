// Frames made before new generator settings reached the instrument show the
// old settings: the pass that sends the settings drops the frames waiting
// on the wire and the one already handed over, so that the next frame taken
// is one made after the send.
#include <gtest/gtest.h>

#include "signature_analyser/station_fixture.h"

namespace {

using orm_test::StationTest;
namespace orm = velk_sim::ormsim;
namespace sim = velk_sim::ftdisim;

class OrmSendDrop : public StationTest {
protected:
  void SetUp() override {
    StationTest::SetUp();
    BuildWindow("ORM310");
    stopCommThread(); // frames are read by the test
    ORM_HandleEvent();
  }
};

TEST_F(OrmSendDrop, ThePassThatSendsDropsTheFramesMadeBeforeIt) {
  startSim();
  openLink();
  ORM_HandleEvent(); // the settings asked for at start go out
  // One frame handed over, two more on the wire, then new settings.
  orm::step(1);
  ORM_ReceiveFrames();
  ASSERT_EQ(FrameValid.load(), 1);
  orm::step(2);
  ASSERT_EQ(sim::queued(), 2u * kOrmFrameBytes);
  const uint64_t before = orm::framesProduced();
  ORM_ReqGenResistance = 1000;
  SettingsSendPending = 1;
  ORM_HandleEvent();
  EXPECT_EQ(orm::registerValue(8), 1000u);
  EXPECT_EQ(FrameValid.load(), 0);
  EXPECT_EQ(sim::queued(), 0u);
  EXPECT_FALSE(ORM_TakeFrame());
  // The next frame, made after the send, is taken.
  orm::step(1);
  ORM_ReceiveFrames();
  ASSERT_TRUE(ORM_TakeFrame());
  EXPECT_EQ(ORM_FrameHeader[0], before) << "header word 0 counts the instrument's frames";
}

} // namespace
