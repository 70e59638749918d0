// A box of the signature analyser's connect left up for long (5 s): it is
// shown once, after the connect sequence has finished, while the
// communication thread reads frames and its watchdog is fed; the link is
// never stopped for it.
#include "signature_analyser/orm_fixture.h"

#include <chrono>
#include <thread>

#include "app/resources/files.h"

namespace {

using orm_test::OrmTest;
namespace sim = velk_sim::ftdisim;
namespace orm = velk_sim::ormsim;

const char* const kLocalFile =
    "DAC@10V=28945\r\nDAC@1V=29550\r\nDAC@0V=1110\r\nDAC@-1V=-27575\r\nDAC@-10V=-27015\r\n"
    "ADC0@10V=10240\r\nADC0@-10V=-10240\r\nADC1@10V=10240\r\nADC1@-10V=-10240\r\n";

class OrmConnectBox : public OrmTest {};

TEST_F(OrmConnectBox, TheCopysBoxComesOnceAfterTheConnectAndStopsNothing) {
  orm::Options o;
  o.UserArea = std::string(kLocalFile) + "DCBIAS@10V=29198\r\n"; // differs: Info #0075
  startSim(o, orm::Pacing::RealTime);
  ASSERT_TRUE(WriteFileAtomic(kOrmCalFile, kLocalFile));
  startCommThread();
  std::vector<std::string> boxes;
  bool sequenceDoneAtBox = false;
  size_t queuedAfterBox = 0;
  plat::setDialogHook([&](const plat::DialogRequest& r) {
    boxes.push_back(r.title + " " + r.text);
    sequenceDoneAtBox = ORM_GenVoltage == 200 && SettingsSendPending == 1;
    std::this_thread::sleep_for(std::chrono::seconds(5));
    queuedAfterBox = sim::queued(); // 5 s of frames would be 125 KB
    return plat::DialogAnswer{};
  });
  ORM_StartConnection();
  // The watchdog's time and more, frames coming.
  ASSERT_TRUE(velk_sim::WaitUntil([] { return FrameValid.load() == 1; }, 5000));
  plat::delayKeepingEvents(2500);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].rfind("Info #0075 ORM310's calibration differs from ORM_cal.txt", 0), 0u) << boxes[0];
  EXPECT_TRUE(sequenceDoneAtBox) << "the box comes once the connect sequence has finished";
  EXPECT_LT(queuedAfterBox, 16384u) << "frames are read while the box is up";
  EXPECT_EQ(sim::config().opens, 1);
  EXPECT_EQ(sim::config().closes, 0);
  EXPECT_EQ(LinkRunning.load(), 1);
}

} // namespace
