// ERASE and STORE over a recording fake: what each send carries, the
// progress bar, the ticks, and the refusal to confirm with the link down.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/link.h"
#include "picoammeter/calibration/calibration.h"

namespace {

struct Sent {
  int erase, store;
  int64_t reg30, reg31;
};

struct FakeWindow {
  bool up = true;
  int dropAfterSends = -1; // the link goes down after this many sends
  std::vector<Sent> sends;
  std::vector<int> progress, waits;
  std::vector<std::string> messages;
  std::vector<std::pair<int, bool>> ticks;
  bool progressShown = false;

  JOT_CalWriter writer() {
    JOT_CalWriter io;
    io.linkUp = [this] { return up; };
    io.send = [this] {
      sends.push_back({JOT_EraseStrobe, JOT_StoreStrobe, RegisterImage[30], RegisterImage[31]});
      JOT_EraseStrobe = 0; // consumed by the send, as the register writer does
      JOT_StoreStrobe = 0;
      if (static_cast<int>(sends.size()) == dropAfterSends) {
        up = false;
      }
    };
    io.wait = [this](int ms) { waits.push_back(ms); };
    io.showTick = [this](int n, bool shown) { ticks.emplace_back(n, shown); };
    io.showProgress = [this](bool shown) { progressShown = shown; };
    io.setProgress = [this](int v) { progress.push_back(v); };
    io.message = [this](const std::string& t) { messages.push_back(t); };
    return io;
  }
};

const char* const kNoLink = "Info #xxxx No USB detected - Please connect to device and retry";

TEST(CalErase, OneSendThenTheTick) {
  FakeWindow w;
  ASSERT_TRUE(JOT_EraseCoefficients(w.writer()));
  ASSERT_EQ(w.sends.size(), 1u);
  EXPECT_EQ(w.sends[0].erase, 1);
  EXPECT_EQ(w.sends[0].store, 0);
  EXPECT_EQ(w.waits, std::vector<int>{500});
  EXPECT_EQ(w.ticks, (std::vector<std::pair<int, bool>>{{380, false}, {379, true}}));
}

TEST(CalStore, FiftyOneTransfersOfTheWorkingValues) {
  for (int r = 1; r <= 8; ++r) {
    JOT_RangeCal[r] = {1000 * r, -1000 * r, 0.002 / r, -0.002 / r};
  }
  JOT_CoefStoreImage[2 * 2] = 77; // stale: words 2, 3, 100, 101 go out as 0
  JOT_CoefStoreImage[2 * 101] = 77;
  FakeWindow w;
  ASSERT_TRUE(JOT_StoreCoefficients(w.writer(), 41000, 9000));
  ASSERT_EQ(w.sends.size(), 51u);
  uint16_t words[102];
  for (int i = 0; i < 51; ++i) {
    const Sent& s = w.sends[i];
    EXPECT_EQ(s.store, 1);
    EXPECT_EQ(s.erase, 0);
    EXPECT_EQ(s.reg30, 4 * i) << "register 30 holds the byte address";
    words[2 * i] = static_cast<uint16_t>(s.reg31 & 0xFFFF);
    words[2 * i + 1] = static_cast<uint16_t>(s.reg31 >> 16);
  }
  EXPECT_EQ(words[0], 41000);
  EXPECT_EQ(words[1], 9000);
  for (int n : {2, 3, 100, 101}) {
    EXPECT_EQ(words[n], 0) << n;
  }
  for (int r = 1; r <= 8; ++r) {
    const JOT_RangeCalRecord back = JOT_RangeCalFromWords(words + JOT_RangeFirstWord(r));
    EXPECT_EQ(back.AdcNeg, -1000 * r);
    EXPECT_EQ(back.CurPos, 0.002 / r);
  }
  // 204 progress steps, 0 to 203, 50 ms apart.
  ASSERT_EQ(w.progress.size(), 204u);
  for (int i = 0; i < 204; ++i) {
    EXPECT_EQ(w.progress[i], i);
  }
  EXPECT_EQ(w.waits.size(), 205u);
  EXPECT_EQ(w.waits.back(), 500);
  EXPECT_FALSE(w.progressShown);
  EXPECT_EQ(w.ticks.back(), std::make_pair(380, true));
  EXPECT_TRUE(w.messages.empty());
  for (auto& rc : JOT_RangeCal) {
    rc = {};
  }
}

TEST(CalEraseStore, LinkDownSendsNothingAndConfirmsNothing) {
  FakeWindow erase;
  erase.up = false;
  EXPECT_FALSE(JOT_EraseCoefficients(erase.writer()));
  EXPECT_TRUE(erase.sends.empty());
  EXPECT_EQ(erase.ticks.back(), std::make_pair(379, false));
  EXPECT_EQ(erase.messages, std::vector<std::string>{kNoLink});
  EXPECT_EQ(JOT_EraseStrobe, 0);

  FakeWindow store; // the link drops part-way through
  store.dropAfterSends = 10;
  EXPECT_FALSE(JOT_StoreCoefficients(store.writer(), 1, 2));
  EXPECT_EQ(store.sends.size(), 10u);
  EXPECT_FALSE(store.progressShown);
  EXPECT_EQ(store.ticks, (std::vector<std::pair<int, bool>>{{380, false}}));
  EXPECT_EQ(store.messages, std::vector<std::string>{kNoLink});
  EXPECT_EQ(JOT_StoreStrobe, 0);
}

} // namespace
