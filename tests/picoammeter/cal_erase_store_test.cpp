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

#include "link/cal_mirror.h"
#include "link/link.h"
#include "picoammeter/calibration/calibration.h"
#include "picoammeter/jot_fixture.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "support/files.h"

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
  std::map<int, uint16_t> stuck; // word -> the value the instrument keeps there whatever it is sent
  Words memory{};
  uint64_t published = 0;
  std::vector<Sent> sends;
  std::vector<int> progress, waits;
  std::vector<std::string> messages;
  std::vector<std::pair<int, bool>> ticks;
  bool progressShown = false;
  std::vector<std::string> checkTexts; // the read-back's progress texts, in order ("" hides)
  std::string fileAtFirstSend;         // JOT_cal.txt as the first send found it
  std::size_t storesAtFirstSend = 0;   // the marker's entries then
  bool yes = false;                    // how a Yes/No question is answered
  std::vector<std::pair<std::string, std::string>> asked; // (title, text) of each question

  FakeWindow() { memory.fill(0xFFFF); }

  JOT_CalWriter writer() {
    JOT_CalWriter io;
    io.linkUp = [this] { return up; };
    io.send = [this] {
      if (sends.empty()) {
        fileAtFirstSend = velk_test::readFile("JOT_cal.txt");
        storesAtFirstSend = CalMirror_Stores("JOT_cal.txt").size();
      }
      sends.push_back({JOT_EraseStrobe, JOT_StoreStrobe, RegisterImage[30], RegisterImage[31]});
      const int64_t k = RegisterImage[30];
      if (JOT_StoreStrobe == 1 && !(lose.count(k) != 0 && lose[k] != 0)) {
        memory[static_cast<std::size_t>(k / 2)] = static_cast<uint16_t>(RegisterImage[31] & 0xFFFF);
        memory[static_cast<std::size_t>(k / 2 + 1)] = static_cast<uint16_t>(RegisterImage[31] >> 16);
      } else if (JOT_StoreStrobe == 1 && lose[k] > 0) {
        --lose[k];
      }
      for (const auto& [word, value] : stuck) {
        memory[static_cast<std::size_t>(word)] = value;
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
    io.askYesNo = [this](const std::string& title, const std::string& text) {
      asked.emplace_back(title, text);
      return yes;
    };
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
    jot_test::ResetCalibration();
    JOT_CoefBlockUse = JOT_BlockUse::InUse; // the instrument's block has been read since the connect
    Link_SetInstrumentIdentity("JOT310 on COM7", false);
    for (int r = 1; r <= 8; ++r) {
      JOT_RangeCal[r] = {1000 * r, -1000 * r, 0.002 / r, -0.002 / r};
    }
  }
  void TearDown() override {
    plat::setDialogHook(nullptr);
    plat::setFileWriteFaultForTest(plat::FileWriteFault::None);
    jot_test::ResetCalibration();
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
  ASSERT_EQ(CalMirror_Stores("JOT_cal.txt").size(), 1u);
  EXPECT_EQ(CalMirror_Stores("JOT_cal.txt")[0].stored, JOT_FormatCalFile(JOT_CoefStoreImage));
  EXPECT_EQ(CalMirror_Stores("JOT_cal.txt")[0].instrument, "JOT310 on COM7");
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
    std::map<int, uint16_t> stuck = {};
  };
  const Case cases[] = {
      {"lost once, sent again", {{32, 1}}, true, 2, nullptr},
      {"lost three times, the last resend lands", {{32, 3}}, true, 4, nullptr},
      {"never lands", {{32, -1}}, false, 4, "coefficient word(s) 16, 17 did not read back as stored after 3 resends"},
      {"two pairs never land", {{32, -1}, {196, -1}}, false, 4, "word(s) 16, 17, 98, 99 did not"},
      {"the last word stored never lands right", {}, false, 1, "coefficient word(s) 101 did not", {{101, 7}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    boxes.clear();
    FakeWindow w;
    w.lose = c.lose;
    w.stuck = c.stuck;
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

// STORE writes JOT_cal.txt before its first transfer: the image's words
// 0..101 (what is stored) and the file's own words 102..255 (never sent),
// the file it replaces kept as JOT_cal.txt.bak, and the store marked with
// the same text.  A store cut short then leaves on file what was being
// stored.
TEST_F(CalStoreTest, TheFileHoldsWhatIsStoredBeforeTheFirstTransfer) {
  std::string old;
  for (int n = 0; n < 300; ++n) { // longer than a block: no stale tail may stay
    old += std::to_string(n * 11 + 3) + "\r\n";
  }
  velk_test::writeFile("JOT_cal.txt", old);
  FakeWindow w;
  ASSERT_TRUE(JOT_StoreCoefficients(w.writer(), 41000, 9000));
  ASSERT_EQ(w.sends.size(), 51u);
  JOT_CoefBlock expected = {};
  JOT_BuildStoreImage(expected, 41000, 9000);
  for (int n = 102; n < 256; ++n) {
    expected[2 * n] = static_cast<uint16_t>(n * 11 + 3);
  }
  const std::string text = JOT_FormatCalFile(expected);
  EXPECT_EQ(w.fileAtFirstSend, text);
  EXPECT_EQ(w.storesAtFirstSend, 1u) << "the store is marked before its first transfer";
  EXPECT_EQ(velk_test::readFile("JOT_cal.txt"), text);
  EXPECT_EQ(velk_test::readFile("JOT_cal.txt.bak"), old);
  ASSERT_EQ(CalMirror_Stores("JOT_cal.txt").size(), 1u);
  EXPECT_EQ(CalMirror_Stores("JOT_cal.txt")[0].stored, text);

  // Stored again unchanged: the file already holds it, the backup stays.
  w.streamUntilDone();
  ASSERT_TRUE(w.tickShown());
  FakeWindow again;
  ASSERT_TRUE(JOT_StoreCoefficients(again.writer(), 41000, 9000));
  EXPECT_EQ(velk_test::readFile("JOT_cal.txt"), text);
  EXPECT_EQ(velk_test::readFile("JOT_cal.txt.bak"), old);
}

// A STORE whose JOT_cal.txt cannot be written (nor its backup, nor read: a
// folder in its place), or whose store marker cannot be, sends nothing,
// marks nothing and says Warning #0100 naming what could not be written:
// the instrument never holds a calibration the file and the marker do not.
TEST_F(CalStoreTest, AFileThatCannotBeWrittenStopsTheStoreBeforeAnyTransfer) {
  const std::string old = "40000\r\n8000\r\n";
  const struct {
    const char* name;
    std::function<void()> fault;
    const char* unwritable;
  } cases[] = {
      {"a folder named JOT_cal.txt", [] { std::filesystem::create_directory("JOT_cal.txt"); }, "JOT_cal.txt"},
      {"the file cannot be replaced",
       [&] {
         velk_test::writeFile("JOT_cal.txt", old);
         plat::setFileWriteFaultForTest(plat::FileWriteFault::Rename, "JOT_cal.txt");
       },
       "JOT_cal.txt"},
      {"its backup cannot be written",
       [&] {
         velk_test::writeFile("JOT_cal.txt", old);
         plat::setFileWriteFaultForTest(plat::FileWriteFault::Create, "JOT_cal.txt.bak");
       },
       "JOT_cal.txt.bak"},
      {"no file, and none can be written",
       [] { plat::setFileWriteFaultForTest(plat::FileWriteFault::Write, "JOT_cal.txt"); }, "JOT_cal.txt"},
      {"the store marker cannot be written (a full disk)",
       [&] {
         velk_test::writeFile("JOT_cal.txt", old);
         plat::setFileWriteFaultForTest(plat::FileWriteFault::Write, "JOT_cal.txt.partial");
       },
       "JOT_cal.txt.partial"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.fault();
    FakeWindow w;
    EXPECT_FALSE(JOT_StoreCoefficients(w.writer(), 41000, 9000));
    EXPECT_TRUE(w.sends.empty());
    EXPECT_EQ(w.messages, std::vector<std::string>{"Warning #0100 " + std::string(c.unwritable) +
                                                   " cannot be written - nothing stored in the instrument"});
    EXPECT_FALSE(w.progressShown);
    EXPECT_EQ(w.ticks, (std::vector<std::pair<int, bool>>{{380, false}}));
    EXPECT_EQ(JOT_StoreReadBackRunning.load(), 0);
    EXPECT_FALSE(markerStands());
    if (std::filesystem::exists("JOT_cal.txt.bak")) {
      EXPECT_EQ(velk_test::readFile("JOT_cal.txt.bak"), old) << "a backup holds only the file";
      std::filesystem::remove("JOT_cal.txt.bak");
    }
    plat::setFileWriteFaultForTest(plat::FileWriteFault::None);
    if (std::filesystem::is_directory("JOT_cal.txt")) {
      std::filesystem::remove("JOT_cal.txt");
    } else if (std::filesystem::exists("JOT_cal.txt")) {
      EXPECT_EQ(velk_test::readFile("JOT_cal.txt"), old) << "the file is left as it was";
      std::filesystem::remove("JOT_cal.txt");
    }
  }
  EXPECT_TRUE(boxes.empty());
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

// Until the block of the instrument now connected has been read whole, the
// values STORE sends beside those captured are JOT_cal.txt's, which may be
// another picoammeter's: Warning #0101 asks first.  No changes nothing (not
// even a read-back under way); Yes stores as ever.  With the block read, or
// the link down, nothing is asked.
TEST_F(CalStoreTest, AStoreOverABlockNotReadSinceTheConnectAsksFirst) {
  JOT_CoefBlockUse = JOT_BlockUse::Unread;
  const std::string old = "40000\r\n8000\r\n";
  velk_test::writeFile("JOT_cal.txt", old);
  FakeWindow w;
  EXPECT_FALSE(JOT_StoreCoefficients(w.writer(), 41000, 9000));
  ASSERT_EQ(w.asked.size(), 1u);
  EXPECT_EQ(w.asked[0].first, "Warning #0101");
  EXPECT_EQ(w.asked[0].second,
            "The coefficient block of the instrument connected as JOT310 on COM7 has not been read since it was "
            "connected. STORE sends every calibration value: those not captured in this window come from "
            "JOT_cal.txt, which may hold another instrument's calibration. Store anyway?\r\n\r\nYes: store them "
            "as they stand.\r\nNo: nothing is sent or written. To keep this instrument's own values, close this "
            "window, connect again and wait until the status text no longer shows a CAL# tag before storing.");
  EXPECT_TRUE(w.sends.empty());
  EXPECT_TRUE(w.ticks.empty());
  EXPECT_TRUE(w.messages.empty());
  EXPECT_EQ(velk_test::readFile("JOT_cal.txt"), old);
  EXPECT_FALSE(std::filesystem::exists("JOT_cal.txt.bak"));
  EXPECT_FALSE(markerStands());
  EXPECT_NE(velk_test::readFile("log.txt").find("Warning #0101 The coefficient block"), std::string::npos);

  w.yes = true;
  ASSERT_TRUE(JOT_StoreCoefficients(w.writer(), 41000, 9000));
  EXPECT_EQ(w.asked.size(), 2u);
  EXPECT_EQ(w.sends.size(), 51u);
  EXPECT_TRUE(markerStands());
  // Pressed again while the block is read back, and answered No.
  w.yes = false;
  EXPECT_FALSE(JOT_StoreCoefficients(w.writer(), 1, 2));
  EXPECT_EQ(w.asked.size(), 3u);
  EXPECT_EQ(w.sends.size(), 51u);
  EXPECT_EQ(JOT_StoreReadBackRunning.load(), 1);
  w.streamUntilDone();
  EXPECT_TRUE(w.tickShown()) << "the first store verified";
  EXPECT_FALSE(markerStands());

  FakeWindow down;
  down.up = false;
  EXPECT_FALSE(JOT_StoreCoefficients(down.writer(), 41000, 9000));
  EXPECT_TRUE(down.asked.empty());
  EXPECT_EQ(down.messages, std::vector<std::string>{kNoLink});
  JOT_CoefBlockUse = JOT_BlockUse::InUse;
  FakeWindow read;
  ASSERT_TRUE(JOT_StoreCoefficients(read.writer(), 41000, 9000));
  EXPECT_TRUE(read.asked.empty());
  EXPECT_EQ(read.sends.size(), 51u);
  EXPECT_TRUE(boxes.empty());
}

// A block read since the connect but not put to use is no block read:
// STORE asks, in words true for it, and No sends and writes nothing.  A
// store whose read-back verified it is a read: a further STORE asks nothing.
TEST_F(CalStoreTest, AStoreOverABlockThatWasNotPutToUseAsksAndAVerifiedReadBackIsARead) {
  const std::string old = "40000\r\n8000\r\n";
  const struct {
    JOT_BlockUse use;
    const char* opening;
  } cases[] = {
      {JOT_BlockUse::Blank, "The coefficient block of the instrument connected as JOT310 on COM7 holds no calibration. "
                            "STORE sends every calibration value"},
      {JOT_BlockUse::Unused, "The coefficient block of the instrument connected as JOT310 on COM7 could not be used, "
                             "and its values are kept nowhere: STORE replaces them. STORE sends every calibration value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.opening);
    velk_test::writeFile("JOT_cal.txt", old);
    JOT_CoefBlockUse = c.use;
    FakeWindow w;
    EXPECT_FALSE(JOT_StoreCoefficients(w.writer(), 41000, 9000));
    ASSERT_EQ(w.asked.size(), 1u);
    EXPECT_EQ(w.asked[0].first, "Warning #0101");
    EXPECT_EQ(w.asked[0].second.rfind(c.opening, 0), 0u) << w.asked[0].second;
    const std::string end = "No: nothing is sent or written.";
    EXPECT_EQ(w.asked[0].second.substr(w.asked[0].second.size() - end.size()), end) << w.asked[0].second;
    EXPECT_TRUE(w.sends.empty());
    EXPECT_EQ(velk_test::readFile("JOT_cal.txt"), old);
    EXPECT_FALSE(markerStands());
  }

  JOT_CoefBlockUse = JOT_BlockUse::Unread;
  FakeWindow w;
  w.yes = true;
  ASSERT_TRUE(JOT_StoreCoefficients(w.writer(), 41000, 9000));
  w.streamUntilDone();
  ASSERT_TRUE(w.tickShown());
  EXPECT_EQ(JOT_CoefBlockUse, JOT_BlockUse::InUse);
  ASSERT_TRUE(JOT_StoreCoefficients(w.writer(), 41001, 9000));
  EXPECT_EQ(w.asked.size(), 1u) << "the block read back is the instrument's, read";
}

// The fixtures start every test from the calibration a fresh program has:
// none in force, the loader at its start, no store or read-back under way.
// A calibration an earlier test of the same program left in force would
// make a store "cut short" one the instrument already holds, and a test
// that passes alone fail when its program runs whole (or the reverse).
TEST(JotFixture, ResetLeavesNothingOfAnEarlierTestsCalibration) {
  jot_test::ResetCalibration();
  JOT_CoefBlock fresh = {};
  JOT_BuildStoreImage(fresh, JOT_DacPos40, JOT_DacNeg40);

  // What an earlier test leaves: a loaded calibration, a store cut short,
  // the loader idle.
  for (int r = 1; r <= 8; ++r) {
    JOT_RangeCal[r] = {1000 * r, -1000 * r, 0.002 / r, -0.002 / r};
  }
  JOT_DacPos40 = 20060;
  JOT_CalDacPos = 20060;
  JOT_CalState = 14;
  JOT_CoefBlockUse = JOT_BlockUse::InUse;
  JOT_CalStatus = " (CAL failed)";
  JOT_CoefStoreImage[0] = 20060;
  JOT_CoefReadA[8] = JOT_CoefReadB[8] = 7;
  JOT_CoefIndex = 300;
  JOT_StoreReadBackRunning = 1;
  JOT_StoreCheck.Check.Store.instrument = "JOT310 on COM7";

  jot_test::ResetEngine();
  JOT_CoefBlock after = {};
  JOT_BuildStoreImage(after, JOT_DacPos40, JOT_DacNeg40);
  EXPECT_TRUE(std::equal(std::begin(fresh), std::end(fresh), std::begin(after)))
      << "a store built now stores what it would at the program's start";
  EXPECT_EQ(JOT_CalState, 0);
  EXPECT_EQ(JOT_CoefBlockUse, JOT_BlockUse::Unread);
  EXPECT_EQ(JOT_CalStatus, "");
  EXPECT_EQ(JOT_CalDacPos, 0);
  EXPECT_EQ(JOT_CoefStoreImage[0], 0);
  EXPECT_EQ(JOT_CoefReadA[8] + JOT_CoefReadB[8], 0);
  EXPECT_EQ(JOT_CoefIndex, 0);
  EXPECT_EQ(JOT_StoreReadBackRunning.load(), 0);
  EXPECT_EQ(JOT_StoreCheck.Check.Store.instrument, "");
}

} // namespace
