// The STORE end-to-end fixture: the calibration window's real loop and link
// against the simulated JOT310 streaming its coefficient block on a
// pseudo-terminal, with the scripts that press ERASE and STORE, cut a store
// short and connect other units on the port.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/resources/text.h"
#include "app/settings/settings_keys.h"
#include "e2e/jot_e2e_support.h"
#include "link/cal_mirror.h"
#include "link/link.h"
#include "link/serial_loop.h"
#include "picoammeter/calibration/calibration.h"
#include "picoammeter/meter/jot.h"
#include "picoammeter/meter/window.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/gui_state.h"
#include "platform/platform.h"
#include "platform/thread.h"
#include "sim/jot_sim.h"
#include "sim/jot_sim_coefficients.h"
#include "sim/jot_sim_factory.h"
#include "support/files.h"

namespace jot_store_check {

constexpr int kCom = 43;
constexpr int kWindow = 1816;
constexpr int kEraseButton = 324, kStoreButton = 325, kEraseTick = 379, kStoreTick = 380;
constexpr int kFramePeriodMs = 1; // the block goes by in about half a second
constexpr const char* kMarker = "JOT_cal.txt.partial";

inline velk_sim::JotCoefWords idealBlock() { return velk_sim::JotSimFactoryBlock(); }

inline std::string fileText(const velk_sim::JotCoefWords& w) { return velk_sim::JotSimCalFileText(w); }

inline velk_sim::JotCoefWords erasedBlock() {
  velk_sim::JotCoefWords w;
  w.fill(velk_sim::JotCoefMemory::kErased);
  return w;
}

// The stored words (0..101) the instrument holds differently from the image.
inline std::vector<int> wrongWords(const velk_sim::JotCoefWords& memory) {
  std::vector<int> wrong;
  for (int n = 0; n < 102; ++n) {
    if (memory[static_cast<std::size_t>(n)] != JOT_CoefStoreImage[2 * n]) {
      wrong.push_back(n);
    }
  }
  return wrong;
}

using velk_test::JotPushWindowEvent;

// Whether the instrument holds every stored word of the image sent.
inline bool holdsTheImage(const velk_sim::JotCoefWords& memory) { return wrongWords(memory).empty(); }

class JotStoreCheckE2e : public testing::Test {
protected:
  void SetUp() override {
    guard = std::make_unique<velk_test::JotHangGuard>(240000);
    plat::initGui();
    plat::setMsClockForTest(nullptr); // real time: the instrument streams, and the waits below end
    // Every box is answered, a Yes/No box as the test says: no wait on a
    // person, whichever box comes.
    plat::setDialogHook([this](const plat::DialogRequest& r) {
      messages.push_back(r.title + " " + r.text);
      atBoxes.emplace_back(plat::isWindow(kWindow), LinkRunning.load() == 1);
      plat::DialogAnswer a;
      if ((r.flags & plat::MsgYesNo) != 0) {
        a.result = yesNoAnswer;
      }
      return a;
    });
    Link_SetSerialGatherMsForTest(0);
    activeinstrument = "JOT310";
    velk_test::writeFile("JOT_cal.txt", fileText(idealBlock()));
    // The calibration in force is the file's, as after the program's start,
    // whatever an earlier test of this program left.
    velk_test::JotStartCalibrationFromFile();
    ASSERT_NO_FATAL_FAILURE(startInstrument(idealBlock()));
    ASSERT_NE(plat::openWindow(1, 0, 0, 500, 500, "VELK", plat::WinNormal), 0);
    JOT_InitSettleMs = 0;
    JOT_InitWindow();
    JOT_ComPort = kCom;
    ASSERT_NO_FATAL_FAILURE(connect());
    ASSERT_NO_FATAL_FAILURE(loadBlock()); // the block read, as before a calibration
  }
  void TearDown() override {
    guard->step("tear-down");
    velk_test::JotEndForTest();
    memory.reset();
    sim.reset();
    plat::setDialogHook({});
    activeinstrument.clear();
    jot_test::ResetCalibration();
    guard.reset();
  }

  // A simulated instrument on COM<com> holding `words`, streaming fast.
  void startInstrument(const velk_sim::JotCoefWords& words, int com = kCom) {
    JOT_ComPort = com;
    memory.reset();
    sim.reset(); // first: it clears VELK_COM<n>
    sim = std::make_unique<velk_sim::JotSim>(com);
    ASSERT_TRUE(sim->ok());
    sim->setFramePeriodMs(kFramePeriodMs);
    memory = std::make_unique<velk_sim::JotCoefMemory>(*sim);
    memory->setWords(words);
    // A read-back takes every frame of two passes of the block: at this
    // frame period the instrument waits while the window's queue is half
    // full, rather than overflow it when a loaded machine holds the window up.
    sim->waitForReader([] {
      return JOT_StoreReadBackRunning.load() == 1 &&
             JOT_FrameQueue.Written.load() - JOT_FrameQueue.Taken.load() > kJotFrameQueueSize / 2;
    });
  }
  void connect() {
    guard->step("connecting");
    JOT_StartConnection();
    ASSERT_EQ(LinkRunning.load(), 1);
    ASSERT_TRUE(sim->waitFor([this] { return sim->streamingActive(); }));
  }
  // The meter's passes run until the coefficient loader is idle.
  void loadBlock() {
    guard->step("the loader reading the block on COM" + std::to_string(JOT_ComPort));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (JOT_CalState != 14 && std::chrono::steady_clock::now() < deadline) {
      if (FrameValid.load() == 0) {
        plat::waitEvent(2);
      }
      JOT_HandleEvent();
    }
    ASSERT_EQ(JOT_CalState, 14) << "the loader did not finish within 60 s (" << JOT_CalStatus << ")";
  }
  // The instrument holding `words` connected again (the technician's
  // reconnect after the window; the connect starts the loader over), and
  // its block loaded.
  void reconnectAndLoad(const velk_sim::JotCoefWords& words, int com = kCom) {
    if (LinkRunning.load() == 1) {
      JOT_StopConnection();
    }
    ASSERT_NO_FATAL_FAILURE(startInstrument(words, com));
    ASSERT_NO_FATAL_FAILURE(connect());
    ASSERT_NO_FATAL_FAILURE(loadBlock());
  }

  // Opens the calibration window and runs `script` once per pass of its loop
  // until it returns true; then the window is closed.  The window's waits
  // wait a little real time (the link keeps its pace) and call onWait.
  void inWindow(const std::function<bool()>& script, const std::function<void()>& onWait = {},
                int timeoutMs = 60000) {
    guard->step("the calibration window's script");
    bool closing = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    JOT_CalPassHook = [&] {
      if (!closing && (script() || std::chrono::steady_clock::now() > deadline)) {
        closing = true;
        JotPushWindowEvent(plat::EventClose);
      }
    };
    JOT_CalWaitHook = [&](int ms) {
      if (onWait) {
        onWait();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, 2)));
    };
    JOT_CalibrationWindow();
    JOT_CalPassHook = {};
    JOT_CalWaitHook = {};
    ASSERT_LE(std::chrono::steady_clock::now(), deadline) << "the window's script did not finish";
  }
  // A script: before() and STORE pressed, then true once the store and its
  // read-back have ended; tickShown then tells whether the tick stands.
  std::function<bool()> storeOnce(std::function<void()> before = {}) {
    auto pressed = std::make_shared<bool>(false);
    return [this, pressed, before] {
      if (!*pressed) {
        if (before) {
          before();
        }
        JotPushWindowEvent(plat::EventControl, kStoreButton);
        *pressed = true;
        return false;
      }
      if (JOT_StoreReadBackRunning.load() == 1) { // STORE ran in the pass that took the press
        return false;
      }
      tickShown = !plat::isHidden(kStoreTick);
      return true;
    };
  }
  // A script: ERASE pressed, then, once it has ended, before() and STORE;
  // true once the read-back the STORE started has ended (tickShown tells
  // whether the tick stands).
  std::function<bool()> eraseThenStore(std::function<void()> before = {}) {
    auto step = std::make_shared<int>(0); // 0: ERASE to press, 1: STORE to press, 2: stored, 3: checking
    return [this, step, before] {
      if (*step == 0) {
        JotPushWindowEvent(plat::EventControl, kEraseButton);
        *step = 1;
        return false;
      }
      if (*step == 1) {
        if (memory->erases() != 1 || plat::isHidden(kEraseTick)) {
          return false; // the ERASE has not ended
        }
        if (before) {
          before();
        }
        JotPushWindowEvent(plat::EventControl, kStoreButton);
        *step = 2;
        return false;
      }
      // Done once the read-back that the STORE started has ended.
      if (*step == 2 && JOT_StoreReadBackRunning.load() == 1) {
        *step = 3;
      }
      if (*step == 2 || JOT_StoreReadBackRunning.load() == 1) {
        return false;
      }
      tickShown = !plat::isHidden(kStoreTick);
      return true;
    };
  }
  // A STORE of new values cut short by a link lost after `transfers`
  // transfers: the +40 V code at 20060 (the file's is 20000), which goes out
  // first, and the 200pA range's positive count 1000 higher, which goes out
  // last, so that the instrument is left holding part of each.  Returns
  // what the instrument then holds.
  velk_sim::JotCoefWords cutStore(int transfers) {
    inWindow(storeOnce([this, transfers] {
      JOT_CalDacPos = 20060;
      JOT_RangeCal[8].AdcPos += 1000;
      sim->hangUpAfterStores(transfers);
    }));
    EXPECT_EQ(count("Error #0067 JOT310: storing JOT_cal.txt in the instrument failed"), 1);
    EXPECT_FALSE(tickShown);
    const velk_sim::JotCoefWords partial = memory->words();
    EXPECT_EQ(partial[0], 20060);
    EXPECT_FALSE(holdsTheImage(partial)) << "a store cut short is one the instrument does not hold";
    EXPECT_EQ(partial[static_cast<std::size_t>(JOT_RangeFirstWord(8))], idealBlock()[JOT_RangeFirstWord(8)]);
    JOT_CoefBlock block = {};
    for (int n = 0; n < 256; ++n) {
      block[2 * n] = partial[static_cast<std::size_t>(n)];
    }
    EXPECT_EQ(JOT_JudgeCoefBlock(block), CalCopyKind::Valid) << "a partial store that passes the check";
    return partial;
  }
  // After A's store did not complete on kCom (A now holding `aPartial`):
  // picoammeter B on the next port takes the file (Info #0075); then A is
  // connected again, its port cannot tell it from a third instrument, the
  // user says Yes, and the calibration A was being given (`aStored`) goes on
  // file again (B's kept as .bak) and in force.
  void anotherInstrumentThenA(const velk_sim::JotCoefWords& aPartial, const std::string& aStored) {
    velk_sim::JotCoefWords b = idealBlock();
    b[0] = 21000;
    messages.clear();
    ASSERT_NO_FATAL_FAILURE(reconnectAndLoad(b, kCom + 1));
    EXPECT_EQ(velk_test::readFile("JOT_cal.txt"), fileText(b));
    EXPECT_EQ(velk_test::readFile("JOT_cal.txt.bak"), aStored);
    EXPECT_EQ(count("Warning #0097"), 0) << "B's port names no store";
    EXPECT_EQ(count("Info #0075 "), 1);
    EXPECT_EQ(JOT_DacPos40, 21000);

    messages.clear();
    yesNoAnswer = plat::ResultYes;
    ASSERT_NO_FATAL_FAILURE(reconnectAndLoad(aPartial));
    EXPECT_EQ(count("Warning #0097 "), 1);
    EXPECT_EQ(count("Warning #0070 "), 1);
    EXPECT_EQ(count("and the file it replaced is kept as JOT_cal.txt.bak. Store the calibration again"), 1);
    EXPECT_EQ(velk_test::readFile("JOT_cal.txt"), aStored);
    EXPECT_EQ(velk_test::readFile("JOT_cal.txt.bak"), fileText(b));
    EXPECT_EQ(JOT_DacPos40, 20060) << "A's stored calibration is in force";
  }
  // Erased A connected, and its STORE cut before any word landed (the one
  // transfer lost on the line): its record is the one entry.
  void cutStoreIntoErasedA() {
    yesNoAnswer = plat::ResultYes; // a STORE into a unit whose block is not in use asks first
    ASSERT_NO_FATAL_FAILURE(reconnectAndLoad(erasedBlock()));
    inWindow(storeOnce([this] { sim->hangUpAfterStores(1); }));
    ASSERT_EQ(count("Error #0067 "), 1);
    memory->setWords(erasedBlock());
    ASSERT_EQ(CalMirror_Stores("JOT_cal.txt").size(), 1u);
  }
  int count(const std::string& part) const {
    return static_cast<int>(std::count_if(messages.begin(), messages.end(),
                                          [&](const std::string& m) { return m.find(part) != std::string::npos; }));
  }

  std::unique_ptr<velk_test::JotHangGuard> guard;
  std::unique_ptr<velk_sim::JotSim> sim;
  std::unique_ptr<velk_sim::JotCoefMemory> memory;
  std::vector<std::string> messages;
  int yesNoAnswer = plat::ResultNo;           // what a Yes/No box is answered
  std::vector<std::pair<bool, bool>> atBoxes; // per box: the window still open, the link still up
  bool tickShown = false;
};

} // namespace jot_store_check
