// ERASE and STORE: the two operations that write the instrument's
// coefficient block.  Both check the link before each send; with the link
// down they stop, leave their tick hidden and say so, rather than confirm a
// write that never left the host.  Before its first transfer STORE writes
// JOT_cal.txt with what it stores (the file it replaces kept as
// JOT_cal.txt.bak) and marks the store (a store cut short is never taken
// for the calibration), then hands over to the read-back (store_check.cpp),
// which alone shows its tick.
//
// STORE sends every calibration word, captured in the window or not, and the
// window opens with the values loaded from JOT_cal.txt.  Until the loader
// has put the block of the instrument now connected to use, those may be
// another instrument's (a unit swapped on the same port), and a block that
// could not be used is kept nowhere, so STORE asks first.
#include <string>

#include "app/messages/messages.h"
#include "link/cal_mirror.h"
#include "link/link.h"
#include "picoammeter/calibration/calibration.h"

namespace {

constexpr int kEraseTick = 379;
constexpr int kStoreTick = 380;
constexpr int kSettleMs = 500;
constexpr int kStepMs = 50;
constexpr int kLastStoreAddress = 200; // byte address of the last pair (words 100, 101)
const char* const kNoLinkText = "Info #xxxx No USB detected - Please connect to device and retry";

// The image's words past the stored ones (never sent) as the file holds
// them, so that the file written before the store differs from the one it
// replaces only in what is stored.
void keepFileTail() {
  std::vector<std::string> lines;
  JOT_ReadCalLines(kJotCoefWords, lines);
  const std::vector<int64_t> values = JOT_CalLineValues(lines);
  for (int n = kJotStoredWords; n < kJotCoefWords; ++n) {
    const uint64_t v = static_cast<uint64_t>(values[static_cast<std::size_t>(n)]);
    JOT_CoefStoreImage[2 * n] = static_cast<uint16_t>(v & 0xFFFFu);
  }
}

// Whether STORE may go ahead over a block not put to use since the
// connect: the user's answer, logged with the question.
bool unreadBlockConfirmed(const JOT_CalWriter& io) {
  const std::string text = JOT_StoreUnreadQuestion(JOT_CoefBlockUse);
  const bool yes = io.askYesNo && io.askYesNo(kJotStoreUnreadTitle, text);
  WriteLog(std::string(kJotStoreUnreadTitle) + " " + text + (yes ? " Yes" : " No: nothing stored"));
  return yes;
}

} // namespace

std::string JOT_StoreUnreadQuestion(JOT_BlockUse use) {
  const std::string f = kJotCalFileName;
  const std::string unit = "the instrument connected as " + Link_InstrumentIdentity();
  const bool unread = use == JOT_BlockUse::Unread;
  return (unread                       ? "The coefficient block of " + unit + " has not been read since it was connected."
          : use == JOT_BlockUse::Blank ? "The coefficient block of " + unit + " holds no calibration."
                                       : "The coefficient block of " + unit +
                                             " could not be used, and its values are kept nowhere: STORE replaces them.") +
         " STORE sends every calibration value: those not captured in this window come from " + f +
         ", which may hold another instrument's calibration. Store anyway?\r\n\r\nYes: store them as they "
         "stand.\r\nNo: nothing is sent or written." +
         (unread ? " To keep this instrument's own values, close this window, connect again and wait until the "
                   "status text no longer shows a CAL# tag before storing."
                 : "");
}

void JOT_SendStorePair(const JOT_CalWriter& io, int k) {
  // k is the byte address of the pair's first word: word k/2 at index k.
  RegisterImage[30] = k;
  RegisterImage[31] = static_cast<int64_t>(JOT_CoefStoreImage[k]) +
                      65536 * static_cast<int64_t>(JOT_CoefStoreImage[k + 2]);
  JOT_StoreStrobe = 1;
  io.send();
  JOT_StoreStrobe = 0; // a request the send could not carry must not go out later
}

bool JOT_EraseCoefficients(const JOT_CalWriter& io) {
  JOT_StoreCheckEnd(io, {}); // the block is about to change under the read-back
  io.showTick(kStoreTick, false);
  if (!io.linkUp()) {
    io.showTick(kEraseTick, false);
    io.message(kNoLinkText);
    return false;
  }
  JOT_EraseStrobe = 1;
  io.send();
  JOT_EraseStrobe = 0;
  io.wait(kSettleMs);
  io.showTick(kEraseTick, true);
  return true;
}

bool JOT_StoreCoefficients(const JOT_CalWriter& io, int calDacPos, int calDacNeg) {
  // Asked before anything changes: No leaves a read-back under way running.
  // With the link down the no-link message below says all there is to say.
  if (io.linkUp() && JOT_CoefBlockUse != JOT_BlockUse::InUse && !unreadBlockConfirmed(io)) {
    return false;
  }
  JOT_StoreCheckEnd(io, {}); // a check under way gives way to the new store
  io.showTick(kStoreTick, false);
  JOT_BuildStoreImage(JOT_CoefStoreImage, calDacPos, calDacNeg);
  if (!io.linkUp()) {
    io.message(kNoLinkText);
    return false;
  }
  // The marker's entry keeps what is stored, so that the next connect can
  // settle the store by the block the instrument holds, and the file holds
  // it before the instrument does: a store cut short then loses nothing,
  // and a window closed before the read-back loads what was stored.  No
  // store goes without both.
  keepFileTail();
  const std::string text = JOT_FormatCalFile(JOT_CoefStoreImage);
  std::string unwritable;
  const std::optional<CalStoreEntry> started = CalMirror_StoreStarting(JOT_CalCopyRule(), text, text, unwritable);
  if (!started.has_value()) {
    io.message("Warning #0100 " + unwritable + " cannot be written - nothing stored in the instrument");
    return false;
  }
  const CalStoreEntry& store = *started;
  io.showProgress(true);
  int p = 0;
  for (int k = 0; k <= kLastStoreAddress; k += 4) {
    if (!io.linkUp()) {
      io.showProgress(false);
      CalMirror_StoreFailed(kJotCalFileName, store,
                            CalMirror_StoreCutText(kJotCalFileName, "at word " + std::to_string(k / 2)));
      return false;
    }
    JOT_SendStorePair(io, k);
    // Positions 0 to 203 on a bar of 0 to 202: the last one shows it full
    // (a progress bar keeps its value inside its range).
    for (int i = 0; i < 4; ++i) {
      io.setProgress(p);
      io.wait(kStepMs);
      p += 1;
    }
  }
  io.wait(kSettleMs);
  JOT_StartStoreCheck(io, store);
  return true;
}
