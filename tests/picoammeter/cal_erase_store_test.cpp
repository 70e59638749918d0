// ERASE and STORE over a recording fake: what each send carries, the
// progress bar, the ticks, STORE's read-back of the streamed block with its
// resends, and the refusal to confirm with the link down.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "link/link.h"
#include "picoammeter/calibration/calibration.h"
#include "platform/platform.h"

namespace {

struct Sent {
  int erase, store;
  int64_t reg30, reg31;
};

using Words = std::array<uint16_t, 256>;

// The window and the instrument behind it: sends are recorded and STORE
// transfers land in `memory` (unless lost); the instrument streams `memory`
// as frames numbered in publication order.
struct FakeWindow {
  bool up = true;
  int dropAfterSends = -1; // the link goes down after this many sends
  std::map<int64_t, int> lose; // byte address -> transfers of it still to lose (-1: all)
  Words memory{};
  uint64_t published = 0;
  std::vector<Sent> sends;
  std::vector<int> progress, waits;
  std::vector<std::string> messages;
  std::vector<std::pair<int, bool>> ticks;
  bool progressShown = false;
  std::vector<std::string> checkTexts; // the read-back's progress texts, in order ("" hides)

  FakeWindow() { memory.fill(0xFFFF); }

  JOT_CalWriter writer() {
    JOT_CalWriter io;
    io.linkUp = [this] { return up; };
    io.send = [this] {
      sends.push_back({JOT_EraseStrobe, JOT_StoreStrobe, RegisterImage[30], RegisterImage[31]});
      const int64_t k = RegisterImage[30];
      if (JOT_StoreStrobe == 1 && !(lose.count(k) != 0 && lose[k] != 0)) {
        memory[static_cast<std::size_t>(k / 2)] = static_cast<uint16_t>(RegisterImage[31] & 0xFFFF);
        memory[static_cast<std::size_t>(k / 2 + 1)] = static_cast<uint16_t>(RegisterImage[31] >> 16);
      } else if (JOT_StoreStrobe == 1 && lose[k] > 0) {
        --lose[k];
      }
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
    io.framesPublished = [this] { return published; };
    io.showCheck = [this](const std::string& t) { checkTexts.push_back(t); };
    return io;
  }
  // One frame of the instrument's stream as the window's loop takes it.
  void frame(const JOT_CoefSample& s) { JOT_StoreCheckFrame(writer(), s, published++); }
  // The block streamed `cycles` times: each word with the strobe (word 0
  // also with the first-word bit), then a gap frame.
  void stream(const Words& words, int cycles) {
    for (int c = 0; c < cycles && JOT_StoreReadBackRunning.load() == 1; ++c) {
      for (int n = 0; n < 256; ++n) {
        frame({1, n == 0 ? 1 : 0, words[static_cast<std::size_t>(n)]});
        frame({0, 0, 0x5A5A});
      }
    }
  }
  // Streams what the instrument holds until the read-back ends.
  void streamUntilDone() {
    for (int i = 0; i < 40 && JOT_StoreReadBackRunning.load() == 1; ++i) {
      stream(memory, 1);
    }
  }
  bool tickShown() const { return !ticks.empty() && ticks.back() == std::make_pair(380, true); }
  std::string checkText() const { return checkTexts.empty() ? std::string() : checkTexts.back(); }
  int storesTo(int64_t k) const {
    return static_cast<int>(std::count_if(sends.begin(), sends.end(), [k](const Sent& s) { return s.store == 1 && s.reg30 == k; }));
  }
};

const char* const kNoLink = "Info #xxxx No USB detected - Please connect to device and retry";

class CalStoreTest : public testing::Test {
protected:
  void SetUp() override {
    plat::setDialogHook([this](const plat::DialogRequest& r) {
      boxes.push_back(r.title + "|" + r.text);
      return plat::DialogAnswer{};
    });
    for (int r = 1; r <= 8; ++r) {
      JOT_RangeCal[r] = {1000 * r, -1000 * r, 0.002 / r, -0.002 / r};
    }
  }
  void TearDown() override {
    plat::setDialogHook(nullptr);
    JOT_StoreReadBackRunning = 0;
    for (auto& rc : JOT_RangeCal) {
      rc = {};
    }
  }
  bool markerStands() const { return std::filesystem::exists("JOT_cal.txt.partial"); }
  std::vector<std::string> boxes;
};

TEST_F(CalStoreTest, EraseIsOneSendThenTheTick) {
  FakeWindow w;
  ASSERT_TRUE(JOT_EraseCoefficients(w.writer()));
  ASSERT_EQ(w.sends.size(), 1u);
  EXPECT_EQ(w.sends[0].erase, 1);
  EXPECT_EQ(w.sends[0].store, 0);
  EXPECT_EQ(w.waits, std::vector<int>{500});
  EXPECT_EQ(w.ticks, (std::vector<std::pair<int, bool>>{{380, false}, {379, true}}));
}

TEST_F(CalStoreTest, FiftyOneTransfersOfTheWorkingValuesThenTheTickOnceReadBack) {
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
  // 204 progress steps, 0 to 203, 50 ms apart, then 500 ms.
  ASSERT_EQ(w.progress.size(), 204u);
  for (int i = 0; i < 204; ++i) {
    EXPECT_EQ(w.progress[i], i);
  }
  EXPECT_EQ(w.waits.size(), 205u);
  EXPECT_EQ(w.waits.back(), 500);

  // No tick until the block has been read back; the marker stands meanwhile,
  // keeping the file text of the image, whose words 0..101 are those sent.
  EXPECT_EQ(w.ticks, (std::vector<std::pair<int, bool>>{{380, false}}));
  EXPECT_EQ(JOT_StoreReadBackRunning.load(), 1);
  EXPECT_TRUE(markerStands());
  EXPECT_EQ(CalMirror_PendingStore("JOT_cal.txt").stored, JOT_FormatCalFile(JOT_CoefStoreImage));
  for (int n = 0; n < 102; ++n) {
    EXPECT_EQ(JOT_CoefStoreImage[2 * n], words[n]) << n;
  }
  // The check's text in the bar's place, rewritten only as it advances.
  EXPECT_FALSE(w.progressShown);
  EXPECT_EQ(w.checkTexts, std::vector<std::string>{"Checking: waiting for word 0 (read 1 of 2)"});
  w.stream(w.memory, 1);
  EXPECT_FALSE(w.tickShown()) << "one read is not enough";
  EXPECT_EQ(w.checkText(), "Checking: waiting for word 0 (read 2 of 2)");
  // Words taken so far: 1 with word 0, ... 255; the 256th completes the read.
  ASSERT_EQ(w.checkTexts.size(), 257u) << "one text a word of the first read";
  for (int n = 1; n <= 255; ++n) {
    EXPECT_EQ(w.checkTexts[static_cast<std::size_t>(n)], "Checking word " + std::to_string(n) + " of 256 (read 1 of 2)");
  }
  w.streamUntilDone();
  EXPECT_TRUE(w.tickShown());
  EXPECT_FALSE(w.progressShown);
  EXPECT_EQ(w.checkText(), "") << "gone once the check has ended";
  EXPECT_EQ(std::count(w.checkTexts.begin(), w.checkTexts.end(), "Checking word 128 of 256 (read 2 of 2)"), 1);
  EXPECT_EQ(JOT_StoreReadBackRunning.load(), 0);
  EXPECT_FALSE(markerStands());
  EXPECT_EQ(w.sends.size(), 51u) << "a clean store sends nothing more";
  EXPECT_TRUE(w.messages.empty());
  EXPECT_TRUE(boxes.empty());
}

// The read-back against an instrument that loses transfers: each case
// names the pairs lost (byte address, times; -1 always) and what follows.
TEST_F(CalStoreTest, DifferingWordsAreSentAgainAndNamedWhenTheyNeverLand) {
  struct Case {
    const char* name;
    std::map<int64_t, int> lose;
    bool tick;
    int sendsOf32; // transfers of words 16 and 17
    const char* named;
  };
  const Case cases[] = {
      {"lost once, sent again", {{32, 1}}, true, 2, nullptr},
      {"lost three times, the last resend lands", {{32, 3}}, true, 4, nullptr},
      {"never lands", {{32, -1}}, false, 4, "coefficient word(s) 16, 17 did not read back as stored after 3 resends"},
      {"two pairs never land", {{32, -1}, {196, -1}}, false, 4, "word(s) 16, 17, 98, 99 did not"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    boxes.clear();
    FakeWindow w;
    w.lose = c.lose;
    ASSERT_TRUE(JOT_StoreCoefficients(w.writer(), 41000, 9000));
    w.streamUntilDone();
    EXPECT_EQ(JOT_StoreReadBackRunning.load(), 0);
    EXPECT_EQ(w.tickShown(), c.tick);
    EXPECT_FALSE(w.progressShown);
    EXPECT_EQ(w.storesTo(32), c.sendsOf32);
    EXPECT_EQ(w.storesTo(4), 1) << "pairs read back right are not sent again";
    EXPECT_EQ(markerStands(), !c.tick);
    if (c.named == nullptr) {
      EXPECT_TRUE(boxes.empty());
      for (int n = 0; n < 102; ++n) {
        EXPECT_EQ(w.memory[static_cast<std::size_t>(n)], JOT_CoefStoreImage[2 * n]) << n;
      }
    } else {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].rfind("Error #0092|", 0), 0u) << boxes[0];
      EXPECT_NE(boxes[0].find(c.named), std::string::npos) << boxes[0];
    }
  }
}

// Frames that left before the last transfer, and two reads that disagree,
// never decide: the block the instrument holds after the store does.
TEST_F(CalStoreTest, OnlyTwoAgreeingReadsAfterTheLastTransferCount) {
  FakeWindow w;
  w.published = 2000; // frames 0..1999 were on their way before the last transfer
  ASSERT_TRUE(JOT_StoreCoefficients(w.writer(), 41000, 9000));
  Words stale = w.memory;
  stale[7] = 1;
  for (uint64_t n = 0; n < 2000; ++n) {
    const int word = static_cast<int>(n / 2 % 256);
    JOT_StoreCheckFrame(w.writer(), {n % 2 == 0 ? 1 : 0, n % 2 == 0 && word == 0 ? 1 : 0, stale[word]}, n);
  }
  EXPECT_EQ(w.sends.size(), 51u);
  // A read garbled on its way (word 9 of the second read): both reads again,
  // nothing resent.
  Words garbled = w.memory;
  garbled[9] ^= 0x100;
  w.stream(w.memory, 1);
  w.stream(garbled, 1);
  EXPECT_EQ(JOT_StoreReadBackRunning.load(), 1);
  w.streamUntilDone();
  EXPECT_TRUE(w.tickShown());
  EXPECT_EQ(w.sends.size(), 51u);
}

TEST_F(CalStoreTest, LinkDownSendsNothingAndALinkLostLeavesTheStoreUnverified) {
  FakeWindow erase;
  erase.up = false;
  EXPECT_FALSE(JOT_EraseCoefficients(erase.writer()));
  EXPECT_TRUE(erase.sends.empty());
  EXPECT_EQ(erase.ticks.back(), std::make_pair(379, false));
  EXPECT_EQ(erase.messages, std::vector<std::string>{kNoLink});
  EXPECT_EQ(JOT_EraseStrobe, 0);

  FakeWindow down; // no link at the press: nothing sent, no marker
  down.up = false;
  EXPECT_FALSE(JOT_StoreCoefficients(down.writer(), 1, 2));
  EXPECT_TRUE(down.sends.empty());
  EXPECT_EQ(down.messages, std::vector<std::string>{kNoLink});
  EXPECT_FALSE(markerStands());

  FakeWindow store; // the link drops part-way through the transfers
  store.dropAfterSends = 10;
  EXPECT_FALSE(JOT_StoreCoefficients(store.writer(), 1, 2));
  EXPECT_EQ(store.sends.size(), 10u);
  EXPECT_FALSE(store.progressShown);
  EXPECT_EQ(store.ticks, (std::vector<std::pair<int, bool>>{{380, false}}));
  EXPECT_EQ(JOT_StoreStrobe, 0);
  EXPECT_EQ(JOT_StoreReadBackRunning.load(), 0);
  EXPECT_TRUE(markerStands());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].rfind("Error #0067|", 0), 0u) << boxes[0];
  EXPECT_NE(boxes[0].find("failed at word 20"), std::string::npos) << boxes[0];

  FakeWindow readBack; // ... or while the block is read back
  boxes.clear();
  ASSERT_TRUE(JOT_StoreCoefficients(readBack.writer(), 1, 2));
  readBack.stream(readBack.memory, 1);
  readBack.up = false;
  JOT_StoreCheckLink(readBack.writer());
  EXPECT_EQ(JOT_StoreReadBackRunning.load(), 0);
  EXPECT_FALSE(readBack.tickShown());
  EXPECT_FALSE(readBack.progressShown);
  EXPECT_EQ(readBack.checkText(), "");
  EXPECT_TRUE(markerStands());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("the link went down before the block was read back"), std::string::npos) << boxes[0];
}

} // namespace
