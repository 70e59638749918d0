// The store read-back, written once for the families (store_check.h).
#include "link/store_check.h"

#include "app/messages/messages.h"
#include "app/resources/text.h"
#include "link/cal_mirror.h"

namespace {

bool running(const StoreCheckFamily& f) { return f.running->load() == 1; }

std::string storeName(const StoreCheckFamily& f) { return std::string(f.model) + " " + f.store; }

// Shown remembers the last text, so showProgress is called only on a change; a frame that leaves
// the place where it was costs no redraw.
void show(StoreCheckState& c, const StoreCheckFamily& f, const std::string& text) {
  if (text != c.Shown) {
    c.Shown = text;
    f.showProgress(text);
  }
}

// Callers run this before the verdict: with the flag already 0, a StoreCheck_End or
// StoreCheck_Link reached from inside the verdict returns at once, so a check gives one verdict.
void stop(StoreCheckState& c, const StoreCheckFamily& f) {
  f.running->store(0);
  show(c, f, "");
}

// Both reads are whole: compare, then finish or send again.
void blockRead(StoreCheckState& c, const StoreCheckFamily& f) {
  // This restart uses up no resend and leaves Frames as it is, so reads that keep disagreeing
  // still run into framesPerRound.
  if (!f.readsAgree()) {
    f.restartReads(); // a read was garbled on its way here: read twice again
    return;
  }
  const std::vector<int> units = f.differing();
  if (units.empty()) {
    stop(c, f);
    f.verdict(true);
    CalMirror_StoreFinished(f.fileName, c.Store);
    return;
  }
  // With resendLimit 3, three differing comparisons each lead to a resend and the fourth ends the
  // check. StoreCheck_Round leaves Resends alone, so the count spans all rounds of one store.
  if (c.Resends >= f.resendLimit) {
    stop(c, f);
    f.verdict(false);
    CalMirror_StoreFailed(f.fileName, c.Store, f.notVerified(units));
    return;
  }
  ++c.Resends;
  WriteLog(storeName(f) + ": " + f.unit + "(s) " + FormatNumberRuns(units) + " read back differently; sent again");
  switch (f.resend(units)) {
  case StoreResend::Sent:
    StoreCheck_Round(c, f);
    break;
  case StoreResend::Queued:
    f.running->store(0); // frames are not counted until the round starts
    break;
  case StoreResend::LinkLost:
    StoreCheck_Link(c, f);
    break;
  }
}

} // namespace

std::string StoreCheck_ProgressText(const StoreCheckFamily& f, const StoreCheckPlace& p) {
  const std::string read = " (read " + std::to_string(p.read) + " of 2)";
  // A place of {1, -1} with unit "word" gives "Checking: waiting for word 0 (read 1 of 2)".
  if (p.at < 0) {
    return std::string("Checking: waiting for ") + f.unit + " 0" + read;
  }
  return std::string("Checking ") + f.unit + " " + std::to_string(p.at) + " of " + std::to_string(f.readUnits) + read;
}

void StoreCheck_Round(StoreCheckState& c, const StoreCheckFamily& f) {
  f.restartReads();
  c.Frames = 0;
  // The count is also the next frame's number: after 120 frames (0 to 119) FirstFrame is 120, so a
  // late call for frame 119 is ignored.
  c.FirstFrame = f.framesPublished();
  f.running->store(1);
  show(c, f, StoreCheck_ProgressText(f, f.place()));
}

void StoreCheck_Frame(StoreCheckState& c, const StoreCheckFamily& f, uint64_t number) {
  if (!running(f) || number < c.FirstFrame) {
    return;
  }
  // A frame that completes both reads is not counted. With framesPerRound 100, the 101st counted
  // frame ends the check.
  if (f.readStep()) {
    blockRead(c, f);
  } else if (++c.Frames > f.framesPerRound) {
    StoreCheck_End(c, f, std::string("(the ") + f.block + " could not be read back)");
  }
  // The step above may have ended or suspended the check; without this second test the progress
  // text would come back after stop hid it.
  if (running(f)) {
    show(c, f, StoreCheck_ProgressText(f, f.place()));
  }
}

void StoreCheck_Link(StoreCheckState& c, const StoreCheckFamily& f) {
  if (running(f) && !f.linkUp()) {
    StoreCheck_End(c, f, "(the link went down before the block was read back)");
  }
}

void StoreCheck_End(StoreCheckState& c, const StoreCheckFamily& f, const std::string& detail) {
  if (!running(f)) {
    return;
  }
  stop(c, f);
  if (detail.empty()) {
    WriteLog(storeName(f) + ": the read-back was ended; " + f.fileName +
             " stays the calibration until a store is verified");
    return;
  }
  f.verdict(false);
  CalMirror_StoreFailed(f.fileName, c.Store, CalMirror_StoreCutText(f.fileName, detail));
}

bool StoreCheck_Leave(StoreCheckState& c, const StoreCheckFamily& f) {
  if (!running(f)) {
    return false;
  }
  // This may still call showProgress with "", so that operation must be usable while the window
  // closes.
  stop(c, f);
  WriteLog(storeName(f) + ": the window was closed during the read-back; the store is checked at the next "
                          "connect against the bytes kept in " +
           CalMirror_MarkerName(f.fileName));
  return true;
}

std::string StoreCheck_LeftText(const std::string& model, const std::string& window) {
  return "Info #0098 " + model + ": the " + window +
         " was closed before the stored block was read back; the check ends at the next connect, when the block "
         "the instrument holds is compared with what was stored.";
}
