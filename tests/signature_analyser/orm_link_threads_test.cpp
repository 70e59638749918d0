// The signature analyser's communication thread against the simulated
// analyser: the connection sequence with the thread running, the watchdog,
// frames handed over whole, and a watchdog stop racing the connection's
// calibration copy-out and a user's Disconnect.  Run under ThreadSanitizer
// as well.
#include "signature_analyser/orm_fixture.h"

#include <cmath>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/resources/files.h"

namespace {

using orm_test::OrmTest;
namespace sim = velk_sim::ftdisim;
namespace orm = velk_sim::ormsim;

const char* const kMsg62 = "Error #0062 USB service not running - so unable to shutdown device properly";

std::string fileText(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<orm::Packet> writesOnly(const std::vector<orm::Packet>& all) {
  std::vector<orm::Packet> w;
  for (const orm::Packet& p : all) {
    if (p.Write) w.push_back(p);
  }
  return w;
}

bool waitFor(const std::function<bool()>& pred) {
  const int64_t until = velk_sim::SteadyMs() + velk_sim::kWaitBoundMs;
  while (!pred()) {
    if (velk_sim::SteadyMs() > until) return false;
    plat::waitEvent(2);
    ORM_ShowLinkNotices(); // as the per-pass handler does
  }
  return true;
}

class OrmLinkThreads : public OrmTest {
protected:
  void SetUp() override {
    OrmTest::SetUp();
    startCommThread();
  }
};

TEST_F(OrmLinkThreads, ConnectionSequence) {
  orm::Options o;
  o.UserArea = orm::CalFileFor(o.Truth, false);
  startSim(o, orm::Pacing::RealTime);
  ORM_StartConnection();
  ASSERT_EQ(LinkRunning.load(), 1);
  EXPECT_TRUE(messages().empty());
  EXPECT_EQ(SettingsSendPending, 1);

  // The first register write: register 1 with bit 1 set, from a fresh image
  // (polls, 00 00 00 00 00 00 55 55, go out meanwhile).
  std::vector<std::vector<uint8_t>> sent;
  for (const auto& t : sim::timedWrites()) {
    if (t.bytes != std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0x55, 0x55}) sent.push_back(t.bytes);
  }
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent[0], (std::vector<uint8_t>{0x80, 0x01, 0, 0, 0, 0x02, 0xD5, 0x58}));

  const std::vector<orm::Packet> w = writesOnly(orm::packets());
  ASSERT_EQ(w.size(), 1u + 24 + 24);
  const int runOrder[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23};
  for (int burst = 0; burst < 2; ++burst) {
    for (int k = 0; k < 24; ++k) {
      EXPECT_EQ(w[1 + 24 * burst + k].Address, runOrder[k]) << burst << " " << k;
    }
    EXPECT_EQ(w[1 + 24 * burst + 6].Value, burst == 0 ? 400u : 200u);
  }
  // The calibration came out of the instrument first: register 4 carries
  // its 400 mV then its 200 mV span.
  EXPECT_EQ(fileText(kOrmCalFile), o.UserArea);
  EXPECT_EQ(w[1 + 4].Value, static_cast<uint32_t>(ORM_GenDacSpan[2]));
  EXPECT_EQ(w[25 + 4].Value, static_cast<uint32_t>(ORM_GenDacSpan[1]));
  EXPECT_NE(ORM_GenDacSpan[1], 0);
  // The flush waits 50 ms and the load 50 ms more; then the two bursts
  // 250 ms apart at least (how much more is the machine's).
  EXPECT_GE(w[1].AtMs - w[0].AtMs, 100);
  EXPECT_GE(w[25].AtMs - w[1].AtMs, 250);
  EXPECT_EQ(RegisterImage[1] & 2, 2);

  // Frames come, are read by the thread and handed over.
  ASSERT_TRUE(waitFor([] { return ORM_TakeFrame(); })) << "no frame came";
  EXPECT_NEAR(ORM_FrameHeader[1] * 0.0016121271, 5.0, 0.01);
  // Polls go out every 250 ms meanwhile.
  EXPECT_TRUE(waitFor([] {
    int polls = 0;
    for (const orm::Packet& p : orm::packets()) polls += p.Write ? 0 : 1;
    return polls >= 2;
  })) << "the polls never came";

  // A second Connect on the open link: Info #0004, and the sequence goes on.
  orm::clearPackets();
  ORM_StartConnection();
  EXPECT_EQ(messages().size(), 1u);
  EXPECT_EQ(LinkRunning.load(), 1);
  EXPECT_EQ(writesOnly(orm::packets()).size(), 49u);
}

TEST_F(OrmLinkThreads, WatchdogStopsASilentLinkWithoutABox) {
  useManualClock();
  startSim();
  openLink();
  const uint64_t before = ORM_FrameSequence();
  orm::step(2);
  // Both frames taken before the clock moves on: one still waiting would be
  // read at the new time and (rightly) renew the link.
  ASSERT_TRUE(waitFor([before] { return ORM_FrameSequence() >= before + 2; })) << "the frames never came";
  sim::advanceClock(2000);
  Link_WakeCommThread();
  // The pass that polls at the new time judges the watchdog next, then
  // waits again.
  ASSERT_TRUE(waitFor([] { return LastPollTime.load() == sim::clockMs() && sim::waitersInInput() == 1; }))
      << "the thread made no pass at the new time";
  EXPECT_EQ(LinkRunning.load(), 1) << "2000 ms is not yet more than 2000 ms";
  sim::advanceClock(1);
  Link_WakeCommThread();
  ASSERT_TRUE(waitFor([] { return LinkRunning.load() == 0; })) << "the watchdog never stopped the link";
  settleGui();
  EXPECT_TRUE(messages().empty());
  EXPECT_NE(fileText("log.txt").find("ORM_StopConnection()"), std::string::npos);
  EXPECT_EQ(ScopeBackgroundDirty.load(), 1);
  EXPECT_EQ(sim::config().closes, 1);
  // The user's Disconnect afterwards finds no link.
  ORM_StopConnection();
  EXPECT_EQ(messages(), std::vector<std::string>{kMsg62});
}

int polls() {
  int n = 0;
  for (const orm::Packet& p : orm::packets()) n += p.Write ? 0 : 1;
  return n;
}

// The status poll by the program's clock: one every 250 ms, none in between.
TEST_F(OrmLinkThreads, PollsEvery250MsOfTheClock) {
  useManualClock();
  startSim();
  openLink();
  // The first poll goes out at once; count from it.
  ASSERT_TRUE(waitFor([] { return LastPollTime.load() == sim::clockMs() && sim::waitersInInput() == 1; }));
  orm::clearPackets();
  for (int k = 1; k <= 8; ++k) {
    sim::advanceClock(125);
    orm::step(1); // frames keep the watchdog away
    Link_WakeCommThread();
    // The pass that takes the frame has looked at the clock for its poll
    // first, then waits again.
    ASSERT_TRUE(waitFor([] { return LastRxTime.load() == sim::clockMs() && sim::waitersInInput() == 1; }))
        << "the frame " << k << " was never taken";
    EXPECT_EQ(polls(), k - 1) << "half a period after poll " << k - 1;
    sim::advanceClock(125);
    Link_WakeCommThread();
    ASSERT_TRUE(waitFor([k] { return polls() == k; })) << "poll " << k << " after " << 250 * k << " ms";
  }
  EXPECT_EQ(LinkRunning.load(), 1);
}

// The thread polls, then runs the watchdog: the pass that finds the link
// silent for more than 2000 ms still sends its due poll before the close.
TEST_F(OrmLinkThreads, ThePassPollsBeforeTheWatchdogStops) {
  useManualClock();
  startSim();
  openLink();
  ASSERT_TRUE(waitFor([] { return LastPollTime.load() == sim::clockMs() && sim::waitersInInput() == 1; }));
  orm::clearPackets();
  sim::advanceClock(2001);
  Link_WakeCommThread();
  ASSERT_TRUE(waitFor([] { return LinkRunning.load() == 0; }));
  ASSERT_EQ(orm::packets().size(), 1u);
  EXPECT_FALSE(orm::packets()[0].Write);
  EXPECT_EQ(orm::packets()[0].AtMs, sim::clockMs());
}

// The thread held off the processor past the watchdog's time while frames
// wait in the driver's queue (a loaded machine): it takes the frames, and
// they keep the link up.
TEST_F(OrmLinkThreads, AThreadHeldUpPastTheWatchdogTakesTheWaitingFramesAndKeepsTheLink) {
  useManualClock();
  startSim();
  openLink();
  ASSERT_TRUE(waitFor([] { return LastPollTime.load() == sim::clockMs() && sim::waitersInInput() == 1; }));
  ASSERT_TRUE(plat::suspendThread(CommThreadHandle.load(), velk_sim::kWaitBoundMs)) << "the thread did not park";
  const uint64_t before = ORM_FrameSequence();
  orm::step(2);
  ASSERT_TRUE(waitFor([] { return sim::queued() >= 2u * kOrmFrameBytes; })) << "the frames never reached the queue";
  sim::advanceClock(5000);
  plat::resumeThread(CommThreadHandle.load());
  ASSERT_TRUE(waitFor([before] { return ORM_FrameSequence() >= before + 2 || LinkRunning.load() == 0; }))
      << "the resumed thread neither took the frames nor stopped the link";
  EXPECT_EQ(LinkRunning.load(), 1) << "the watchdog stopped a link whose frames waited in the queue";
  EXPECT_EQ(ORM_FrameSequence(), before + 2);
  EXPECT_EQ(LastRxTime.load(), sim::clockMs());
  EXPECT_EQ(sim::config().closes, 0);
}

TEST_F(OrmLinkThreads, FramesReachTheGuiWholeAndTheTextOnItsThread) {
  startSim();
  ASSERT_NE(plat::openWindow(kMainWindow, 0, 0, 400, 300, "VELK", plat::WinNormal), 0);
  plat::createText(kOrmLinkText, 2, 52, 140, 23, "--");
  openLink();
  // Frame n carries n in every count of both channels: a consumer that saw
  // two frames mixed would find counts that differ.
  int taken = 0, lastSeen = 0;
  for (int n = 1; n <= 300; ++n) {
    sim::feed(orm_test::FrameOf(n, -n));
    if (n % 3 == 0) {
      plat::waitEvent(0);
    }
    if (ORM_TakeFrame()) {
      ++taken;
      const int32_t first = ORM_RawAdc0[1];
      for (int i = 1; i <= 64; ++i) {
        ASSERT_EQ(ORM_RawAdc0[i], first);
        ASSERT_EQ(ORM_RawAdc1[i], -first);
      }
      EXPECT_GT(first, lastSeen) << "frames in order";
      lastSeen = first;
    }
  }
  ASSERT_TRUE(waitFor([] { return sim::queued() == 0 && ORM_FrameSequence() >= 300; }));
  // On a loaded machine the reader may have published nothing while the
  // frames were fed; the last one waits for the GUI now, whole.
  if (taken == 0) {
    ASSERT_TRUE(ORM_TakeFrame());
    ++taken;
    for (int i = 1; i <= 64; ++i) {
      ASSERT_EQ(ORM_RawAdc0[i], 300);
      ASSERT_EQ(ORM_RawAdc1[i], -300);
    }
  }
  // A bad frame's text is set by the GUI thread, left for it by the reader.
  sim::feed([] {
    auto f = orm_test::FrameOf(1, 1);
    f[518] = 0x00, f[519] = 0xAB;
    return f;
  }());
  EXPECT_TRUE(waitFor([] { return plat::getText(kOrmLinkText) == "USB error: $00AB"; }));
  plat::closeWindow(kMainWindow);
}

// A lost byte misaligns the stream for good: every later frame fails its
// checksum until the watchdog ends the link; the next connection starts
// aligned again.
TEST_F(OrmLinkThreads, AMisalignedStreamEndsWithTheWatchdog) {
  useManualClock();
  startSim();
  openLink();
  const uint64_t before = ORM_FrameSequence();
  orm::dropByteNext();
  orm::step(4); // 2079 bytes: three frames' worth are read, all bad
  ASSERT_TRUE(waitFor([before] { return ORM_FrameSequence() == before + 3; }));
  EXPECT_EQ(FrameValid.load(), 0);
  orm::step(1);
  ASSERT_TRUE(waitFor([before] { return ORM_FrameSequence() == before + 4; }));
  EXPECT_EQ(FrameValid.load(), 0) << "no resynchronisation";
  sim::advanceClock(2001);
  Link_WakeCommThread();
  ASSERT_TRUE(waitFor([] { return LinkRunning.load() == 0; }));
  ORM_StartConnection();
  ASSERT_EQ(LinkRunning.load(), 1);
  orm::step(1);
  EXPECT_TRUE(waitFor([] { return ORM_TakeFrame(); }));
}

// The watchdog fires while the connection copies the calibration out of
// the instrument (a word takes a millisecond, as on the chip; the descriptor
// words come first, 0..128): the close
// goes in between two words, nothing crashes, the disk file stays as it was
// and is the calibration in force.
TEST_F(OrmLinkThreads, WatchdogDuringTheCopyOutKeepsTheCalibration) {
  useManualClock();
  orm::Options o;
  o.UserArea = orm::CalFileFor(o.Truth, false);
  startSim(o);
  const std::string before = "DAC@1V=29550\r\nDAC@-1V=-27575\r\n";
  ASSERT_TRUE(WriteFileAtomic(kOrmCalFile, before));
  ORM_GenDacSpan[5] = 4242;
  ORM_Adc0Gain = 0.5f;
  sim::setEepromWordTimeUs(1000);
  // Half-way through the user area the instrument has been silent for more
  // than 2000 ms.  (The hook runs under the transport lock: it only moves
  // the clock and wakes the thread.)
  sim::setEepromHook([](int offset, bool) {
    if (offset == 600) {
      sim::advanceClock(2500);
      Link_WakeCommThread();
    }
  });
  ORM_StartConnection();
  sim::setEepromHook(nullptr);
  EXPECT_EQ(LinkRunning.load(), 0);
  EXPECT_EQ(fileText(kOrmCalFile), before);
  // Nothing whole came from the instrument: the local file is the
  // calibration in force, its points applied over what was there.
  const int64_t span5 = ORM_GenDacSpan[5];
  const float gain = ORM_Adc0Gain;
  EXPECT_NE(span5, 4242);
  ORM_GenDacSpan[5] = 4242;
  ORM_Adc0Gain = 0.5f;
  ORM_ApplyCalPoints(ORM_ReadCalPoints(kOrmCalFile));
  EXPECT_EQ(ORM_GenDacSpan[5], span5);
  EXPECT_EQ(ORM_Adc0Gain, gain);
  settleGui();
  for (const std::string& m : messages()) {
    EXPECT_EQ(m.rfind("Error #0076 EEPROM read failed", 0), 0u) << m;
  }
}

// A user's Disconnect racing the watchdog: one of them closes the link, the
// other finds it closed (Error #0062, shown by the GUI thread); no crash, no
// box waited for on the communication thread.
TEST_F(OrmLinkThreads, DisconnectRacingTheWatchdog) {
  useManualClock();
  startSim();
  for (int round = 0; round < 20; ++round) {
    openLink();
    clearMessages();
    sim::advanceClock(2001);
    Link_WakeCommThread();
    if (round % 2 == 1) {
      std::this_thread::sleep_for(std::chrono::microseconds(50 * round));
    }
    ORM_StopConnection();
    ASSERT_TRUE(waitFor([] { return LinkRunning.load() == 0; }));
    settleGui();
    const std::vector<std::string> shown = messages();
    EXPECT_LE(shown.size(), 1u);
    for (const std::string& m : shown) EXPECT_EQ(m, kMsg62);
    EXPECT_EQ(sim::config().closes, round + 1);
  }
}

} // namespace
