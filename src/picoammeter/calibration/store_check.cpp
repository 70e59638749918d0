// STORE's read-back: the instrument confirms nothing, and a register packet
// garbled on its way in is dropped by it, so a transfer may be lost or land
// with another transfer's address or words.  After the last transfer the
// block is read back from the instrument's stream, twice as the loader
// reads it, and the words STORE wrote are compared with the image sent; the
// pairs that differ are sent again, and only a block read back equal shows
// the tick and clears the partial-store marker.
//
// Frames published before the last transfer went out are not counted: they
// may carry words read before it landed.  A frame still on the line then
// is caught by the double read (the two reads differ and start over).
#include <string>
#include <vector>

#include "app/messages/messages.h"
#include "app/resources/text.h"
#include "link/cal_mirror.h"
#include "picoammeter/calibration/calibration.h"

JOT_StoreCheckState JOT_StoreCheck;
std::atomic<int> JOT_StoreReadBackRunning{0};

namespace {

constexpr int kStoreTick = 380;
constexpr int kStoredWords = 102; // words 0..101: what STORE writes
constexpr int kTransferMs = 200;  // the instrument's time for one transfer

bool running() { return JOT_StoreReadBackRunning.load() == 1; }

// A new pair of reads, counting frames published from now on.
void startRound(const JOT_CalWriter& io) {
  JOT_StoreCheckState& c = JOT_StoreCheck;
  c.ReadState = 2;
  c.Index = 0;
  c.Frames = 0;
  c.FirstFrame = io.framesPublished();
}

void stop(const JOT_CalWriter& io) {
  JOT_StoreReadBackRunning = 0;
  io.showProgress(false);
}

// The stored words the block read back holds differently, ascending.
std::vector<int> differingWords() {
  std::vector<int> words;
  for (int n = 0; n < kStoredWords; ++n) {
    if (JOT_StoreCheck.ReadA[2 * n] != JOT_CoefStoreImage[2 * n]) {
      words.push_back(n);
    }
  }
  return words;
}

// Sends the pairs that hold the words again; false when the link went.
bool resend(const JOT_CalWriter& io, const std::vector<int>& words) {
  int lastPair = -1;
  for (int n : words) {
    const int k = 4 * (n / 2);
    if (k == lastPair) {
      continue;
    }
    if (!io.linkUp()) {
      return false;
    }
    JOT_SendStorePair(io, k);
    io.wait(kTransferMs);
    lastPair = k;
  }
  return true;
}

// Both reads are whole: compare, then finish or send again.
void blockRead(const JOT_CalWriter& io) {
  JOT_StoreCheckState& c = JOT_StoreCheck;
  if (!JOT_BlocksEqual(c.ReadA, c.ReadB)) {
    c.ReadState = 2; // a read was garbled on its way here: read twice again
    return;
  }
  const std::vector<int> words = differingWords();
  if (words.empty()) {
    stop(io);
    io.showTick(kStoreTick, true);
    CalMirror_StoreFinished(kJotCalFileName, true);
    return;
  }
  if (c.Resends >= kJotStoreResends) {
    stop(io);
    CalMirror_StoreFailed(kJotCalFileName, "Error #0092 JOT310 STORE not verified: coefficient word(s) " +
                                               FormatNumberRuns(words) + " did not read back as stored after " +
                                               std::to_string(kJotStoreResends) + " resends. " +
                                               kJotCalFileName +
                                               " is kept as the calibration; check the connection and press "
                                               "STORE again.");
    return;
  }
  ++c.Resends;
  WriteLog("JOT310 STORE: word(s) " + FormatNumberRuns(words) + " read back differently; sent again");
  if (!resend(io, words)) {
    JOT_StoreCheckLink(io);
    return;
  }
  startRound(io);
}

} // namespace

void JOT_StartStoreCheck(const JOT_CalWriter& io) {
  JOT_StoreCheck = JOT_StoreCheckState{};
  startRound(io);
  JOT_StoreReadBackRunning = 1;
}

void JOT_StoreCheckFrame(const JOT_CalWriter& io, const JOT_CoefSample& sample, uint64_t frameNumber) {
  JOT_StoreCheckState& c = JOT_StoreCheck;
  if (!running() || frameNumber < c.FirstFrame) {
    return;
  }
  JOT_ReadBlockStep(sample, {&c.ReadState, &c.Index, c.ReadA, c.ReadB, nullptr});
  if (c.ReadState == 8) {
    blockRead(io);
  } else if (++c.Frames > kJotStoreCheckFrames) {
    JOT_StoreCheckEnd(io, "(the coefficient block could not be read back)");
  }
}

void JOT_StoreCheckLink(const JOT_CalWriter& io) {
  if (running() && !io.linkUp()) {
    JOT_StoreCheckEnd(io, "(the link went down before the block was read back)");
  }
}

void JOT_StoreCheckEnd(const JOT_CalWriter& io, const std::string& detail) {
  if (!running()) {
    return;
  }
  stop(io);
  if (detail.empty()) {
    WriteLog("JOT310 STORE: the read-back was ended; " + std::string(kJotCalFileName) +
             " stays the calibration until a store is verified");
    return;
  }
  CalMirror_StoreFinished(kJotCalFileName, false, detail);
}
