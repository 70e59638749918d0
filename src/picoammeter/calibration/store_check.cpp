// STORE's read-back (link/store_check.h) with the picoammeter's parts: the
// block read twice from the frame stream as the loader reads it, words 0..101
// compared with the image sent, the pairs holding a differing word sent
// again, Error #0092 naming the words that never read back right.
#include <algorithm>
#include <string>
#include <vector>

#include "app/resources/text.h"
#include "link/store_check.h"
#include "picoammeter/calibration/calibration.h"

JOT_StoreCheckState JOT_StoreCheck;
std::atomic<int> JOT_StoreReadBackRunning{0};

namespace {

constexpr int kStoreTick = 380;
constexpr int kTransferMs = 200; // the instrument's time for one transfer

// The stored words the block read back holds differently, ascending.
std::vector<int> differingWords() {
  std::vector<int> words;
  for (int n = 0; n < kJotStoredWords; ++n) {
    if (JOT_StoreCheck.ReadA[2 * n] != JOT_CoefStoreImage[2 * n]) {
      words.push_back(n);
    }
  }
  return words;
}

// Sends the pairs that hold the words again.
StoreResend resend(const JOT_CalWriter& io, const std::vector<int>& words) {
  int lastPair = -1;
  for (int n : words) {
    const int k = 4 * (n / 2);
    if (k == lastPair) {
      continue;
    }
    if (!io.linkUp()) {
      return StoreResend::LinkLost;
    }
    JOT_SendStorePair(io, k);
    io.wait(kTransferMs);
    lastPair = k;
  }
  return StoreResend::Sent;
}

// The loader's states 2..7: 2 and 5 wait for word 0; 3 and 6 wait for the
// word at the index, 4 and 7 for the gap after the word just taken there.
StoreCheckPlace place() {
  const JOT_StoreCheckState& c = JOT_StoreCheck;
  const int read = c.ReadState <= 4 ? 1 : 2;
  if (c.ReadState == 2 || c.ReadState == 5) {
    return {read, -1};
  }
  const int taken = c.Index / 2 + (c.ReadState == 4 || c.ReadState == 7 ? 1 : 0);
  return {read, std::min(taken, kJotCoefWords)};
}

// The check's view of the picoammeter; `sample` is the frame just taken
// (null outside a frame).
StoreCheckFamily family(const JOT_CalWriter& io, const JOT_CoefSample* sample) {
  StoreCheckFamily f;
  f.model = "JOT310";
  f.store = "STORE";
  f.fileName = kJotCalFileName;
  f.block = "coefficient block";
  f.unit = "word";
  f.readUnits = kJotCoefWords;
  f.resendLimit = kJotStoreResends;
  f.framesPerRound = kJotStoreCheckFrames;
  f.running = &JOT_StoreReadBackRunning;
  f.linkUp = io.linkUp;
  f.framesPublished = io.framesPublished;
  f.restartReads = [] {
    JOT_StoreCheck.ReadState = 2;
    JOT_StoreCheck.Index = 0;
  };
  f.readStep = [sample] {
    JOT_StoreCheckState& c = JOT_StoreCheck;
    if (sample != nullptr) {
      JOT_ReadBlockStep(*sample, {&c.ReadState, &c.Index, c.ReadA, c.ReadB, nullptr});
    }
    return c.ReadState == 8;
  };
  f.place = place;
  f.readsAgree = [] { return JOT_BlocksEqual(JOT_StoreCheck.ReadA, JOT_StoreCheck.ReadB); };
  f.differing = differingWords;
  f.resend = [&io](const std::vector<int>& words) { return resend(io, words); };
  f.notVerified = [](const std::vector<int>& words) {
    return "Error #0092 JOT310 STORE not verified: coefficient word(s) " + FormatNumberRuns(words) +
           " did not read back as stored after " + std::to_string(kJotStoreResends) + " resends. " +
           kJotCalFileName + " is kept as the calibration; check the connection and press STORE again.";
  };
  // The text takes the bar's place once the transfers are out.
  f.showProgress = [&io](const std::string& text) {
    io.showProgress(false);
    if (io.showCheck) {
      io.showCheck(text);
    }
  };
  f.verdict = [&io](bool verified) {
    if (verified) {
      io.showTick(kStoreTick, true);
      // The block read back holds what was stored, which JOT_cal.txt holds:
      // a further STORE has nothing to ask.
      JOT_CoefBlockUse = JOT_BlockUse::InUse;
    }
  };
  return f;
}

} // namespace

void JOT_StartStoreCheck(const JOT_CalWriter& io, const CalStoreEntry& store) {
  JOT_StoreCheck = JOT_StoreCheckState{};
  JOT_StoreCheck.Check.Store = store;
  StoreCheck_Round(JOT_StoreCheck.Check, family(io, nullptr));
}

void JOT_StoreCheckFrame(const JOT_CalWriter& io, const JOT_CoefSample& sample, uint64_t frameNumber) {
  StoreCheck_Frame(JOT_StoreCheck.Check, family(io, &sample), frameNumber);
}

void JOT_StoreCheckLink(const JOT_CalWriter& io) { StoreCheck_Link(JOT_StoreCheck.Check, family(io, nullptr)); }

void JOT_StoreCheckEnd(const JOT_CalWriter& io, const std::string& detail) {
  StoreCheck_End(JOT_StoreCheck.Check, family(io, nullptr), detail);
}

bool JOT_StoreCheckLeave(const JOT_CalWriter& io) {
  return StoreCheck_Leave(JOT_StoreCheck.Check, family(io, nullptr));
}
