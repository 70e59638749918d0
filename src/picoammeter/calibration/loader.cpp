// The coefficient loader: keeps JOT_cal.txt and the instrument's coefficient
// block in step, one state step per pass of the meter's handler.
//
// It loads the file, reads the streamed block twice, compares the reads,
// compares the result with the file, rewrites the file on a difference and
// reloads it, then counts 21 strobe pulses and goes idle.  The strobe/first
// bits and the word always come from the same frame (JOT_CoefSample).  It
// starts over at program start, when the calibration window opens and at
// every Connect (the instrument on the port may have been swapped).
//
// The words carry no address: a read is whole only when the word-0 mark
// comes back on the word right after its 256th (a repeated or lost word
// shifts it, and the read starts over).  The block read twice goes through
// the calibration mirror rule (link/cal_mirror.h): a block the coefficient
// check refuses never reaches the file, nor does one that a store into the
// instrument may have left partial; a file that cannot be written (or read)
// does not keep a good block from being used.
#include "app/app.h"
#include "app/messages/messages.h"
#include "app/resources/numbers.h"
#include "app/resources/text.h"
#include "picoammeter/calibration/calibration.h"
#include "picoammeter/meter/jot.h"
#include "platform/clock.h"

namespace {

constexpr int kLastByteAddress = 510;
constexpr int kRetryMs = 100; // an unreadable file is read again after this

// States that go on without a new frame: the file reads, the comparisons,
// the rewrite and the start of the settle count.
bool stepsWithoutFrame(int state) { return state <= 1 || (state >= 8 && state <= 11); }
constexpr int kSettlePulses = 20;
constexpr int kLinesLoaded = 100;
// JOT_CoefIndex past the last word: the read is complete and the gap after
// its last word has been seen, so the next word presented must be word 0.
constexpr int kAwaitMark = kLastByteAddress + 2;
constexpr const char* kNotSavedTag = " (CAL not saved)";
constexpr const char* kFileTag = " (CAL from file)";
constexpr const char* kFailedTag = " (CAL failed)";

void tell(const JOT_BlockReads& r, const char* tag) {
  if (r.tag != nullptr) {
    *r.tag = tag;
  }
}

// A read that ended away from the block's end: both reads start over.
void restartReads(const JOT_BlockReads& r) {
  tell(r, " (CAL#2-1)");
  *r.state = 2;
}

// One read: into `block`, starting in state `waitFirst` (2 or 5).
void readStep(const JOT_CoefSample& s, const JOT_BlockReads& r, uint16_t* block, int waitFirst,
              const char* waitingTag, const char* capturedTag, const char* completeTag, int nextWhenComplete) {
  const int capture = waitFirst + 1;
  const int gap = waitFirst + 2;
  int& index = *r.index;
  int& state = *r.state;
  if (state == waitFirst) {
    // Waiting for the second read: this also closes the first one, whose
    // last word must be followed by word 0.
    if (waitFirst == 5 && s.strobe == 0) {
      index = kAwaitMark;
    } else if (waitFirst == 5 && s.strobe == 1 && s.first == 0 && index == kAwaitMark) {
      restartReads(r);
      return;
    }
    if (s.strobe == 1 && s.first == 1) {
      block[0] = static_cast<uint16_t>(s.word);
      index = 2;
      tell(r, capturedTag);
      state = capture;
    } else {
      tell(r, waitingTag);
    }
  } else if (state == capture && index == kAwaitMark) {
    // The second read is complete once word 0 follows its last word.
    if (s.strobe == 1) {
      if (s.first == 1) {
        tell(r, completeTag);
        state = nextWhenComplete;
      } else {
        restartReads(r);
      }
    }
  } else if (state == capture) {
    if (s.strobe == 1 && s.first == 0) {
      if (index < 0 || index > kLastByteAddress) {
        index = kLastByteAddress; // never index outside the block
      }
      block[index] = static_cast<uint16_t>(s.word);
      if (index >= kLastByteAddress && waitFirst == 5) {
        state = gap; // then waits for the closing mark
      } else if (index >= kLastByteAddress) {
        tell(r, completeTag);
        state = nextWhenComplete;
      } else {
        state = gap;
      }
    }
  } else if (state == gap) {
    if (s.strobe == 0 && s.first == 0) {
      index += 2;
      state = capture;
    }
  }
}

// JOT_cal.txt's calibration put in force (none where it cannot be read).
void loadFile() {
  std::vector<std::string> lines;
  JOT_ReadCalLines(kLinesLoaded, lines);
  JOT_LoadCalLines(lines);
}

// The block read twice goes through the calibration mirror rule, which
// writes the file or says what is in force instead.  A file it wrote with
// the block is loaded and the block read again (state 0); anything else is
// put in force and the loader goes idle.  `equal`: the block equals the
// file's values, so the block written in the file's place (its text
// differing) needs no new read; it is loaded (a line without a number
// reads 0 among the values but loads otherwise).  A cut store's values put
// on file instead are loaded like any other.
void takeBlock(bool equal) {
  const CalTaken t = CalMirror_Take(JOT_CalCopyRule(), JOT_FormatCalFile(JOT_CoefReadA));
  JOT_CoefBlockUse = t.own                                                 ? JOT_BlockUse::InUse
                     : JOT_JudgeCoefBlock(JOT_CoefReadA) == CalCopyKind::Blank ? JOT_BlockUse::Blank
                                                                             : JOT_BlockUse::Unused;
  const bool fileIsBlock = t.outcome == CalMirrorOutcome::Created || t.outcome == CalMirrorOutcome::Replaced;
  if (t.outcome == CalMirrorOutcome::Same || (equal && fileIsBlock)) {
    if (fileIsBlock) {
      loadFile();
    }
    JOT_CalState = 11;
    return;
  }
  if (fileIsBlock) {
    JOT_CalState = 0;
    return;
  }
  std::vector<std::string> lines;
  if (t.inForce.from == CalLoadFrom::LocalFile) {
    JOT_ReadCalLines(kLinesLoaded, lines);
  } else if (t.inForce.from == CalLoadFrom::Unsaved) {
    lines = SplitTextLines(t.inForce.bytes);
  }
  JOT_LoadCalLines(lines); // none: no calibration, as an empty file gives
  // The tag says what is in force: the file (the calibration put back from
  // a store that did not complete, or the file kept beside a block that
  // holds none), values not saved, or nothing.
  JOT_CalStatus = t.inForce.from == CalLoadFrom::Unsaved     ? kNotSavedTag
                  : t.inForce.from == CalLoadFrom::LocalFile ? kFileTag
                                                             : kFailedTag;
  JOT_CalState = 14;
}

} // namespace

void JOT_ReadBlockStep(const JOT_CoefSample& s, const JOT_BlockReads& r) {
  if (*r.state <= 4) {
    readStep(s, r, r.a, 2, " (CAL#2-1)", " (CAL#2-0)", " (CAL#3-0)", 5);
  } else {
    readStep(s, r, r.b, 5, " (CAL#5-1)", " (CAL#5-0)", " (CAL#6-0)", 8);
  }
}

bool JOT_BlocksEqual(const JOT_CoefBlock a, const JOT_CoefBlock b) {
  for (int at = 0; at <= kLastByteAddress; at += 2) {
    if (a[at] != b[at]) {
      return false;
    }
  }
  return true;
}

void JOT_LoadCalibrationStep(const JOT_CoefSample& s) {
  std::vector<std::string> lines;
  switch (JOT_CalState) {
  case 0:
    if (JOT_ReadCalLines(1, lines)) {
      JOT_CalStatus = " (CAL#0-0)";
    } else {
      JOT_CalStatus = " (CAL#0-1)";
      JOT_CreateCalFileIfMissing();
    }
    JOT_CalState = 1;
    break;
  case 1:
    JOT_CalStatus = " (CAL#1)";
    if (JOT_ReadCalLines(kLinesLoaded, lines)) {
      JOT_LoadCalLines(lines);
    }
    JOT_CalState = 2;
    break;
  case 2:
  case 3:
  case 4:
  case 5:
  case 6:
  case 7:
    JOT_ReadBlockStep(s, {&JOT_CalState, &JOT_CoefIndex, JOT_CoefReadA, JOT_CoefReadB, &JOT_CalStatus});
    break;
  case 8:
    JOT_CalStatus = " (CAL#8-0)";
    if (!JOT_BlocksEqual(JOT_CoefReadA, JOT_CoefReadB)) {
      JOT_CalStatus = " (CAL#8-1)";
      JOT_CalState = 2;
    } else {
      JOT_CalState = 9;
    }
    break;
  case 9: {
    JOT_CalStatus = " (CAL#9-0)";
    if (!JOT_ReadCalLines(kJotCoefWords, lines)) {
      JOT_CalState = 10; // no file to compare with: state 10 writes or applies the block
      break;
    }
    const std::vector<int64_t> values = JOT_CalLineValues(lines);
    bool differ = false;
    for (int n = 0; n < kJotCoefWords && !differ; ++n) {
      differ = values[static_cast<std::size_t>(n)] != JOT_CoefReadA[2 * n];
    }
    if (differ) {
      JOT_CalStatus = " (CAL#9-1)";
      JOT_CalState = 10;
    } else {
      takeBlock(true); // settles a store the block completes
    }
    break;
  }
  case 10:
    JOT_CalStatus = " (CAL#10)";
    takeBlock(false);
    break;
  case 11:
    JOT_CalStatus = " (CAL#11)";
    JOT_CalSettleCount = 0;
    JOT_CalState = 12;
    break;
  case 12:
    if (s.strobe == 1) {
      JOT_CalState = 13;
    }
    break;
  case 13:
    if (s.strobe == 0) {
      if (JOT_CalSettleCount >= kSettlePulses) {
        JOT_CalStatus = "";
        JOT_CalState = 14;
      } else {
        JOT_CalSettleCount += 1;
        JOT_CalState = 12;
      }
    }
    break;
  case 14:
    break;
  default:
    JOT_CalState = 0; // an impossible state starts over
    break;
  }
}

void JOT_RestartLoaderForConnect() {
  // A read under way belongs to whatever was on the port before; the next
  // pass reloads the file (in force until the new block has been read) and
  // reads from word 0 again.  The same instrument as before then costs a
  // re-read only: its block equals the file, so nothing is written or said.
  // The file is in force from now on, never the connection before's values
  // (another instrument's, perhaps): a file that cannot be read leaves the
  // uncalibrated state in force.
  loadFile();
  JOT_CalState = 0;
  JOT_CoefBlockUse = JOT_BlockUse::Unread;
}

void JOT_LoadCalibration() {
  const int before = JOT_CalState;
  // JOT_TakeFrame copies a whole frame; JOT_ProcessSample derived the two
  // bits from that same frame, so word and bits always belong together.
  JOT_LoadCalibrationStep({JOT_CoefStrobe, JOT_CoefFirst, JOT_CoefWord});
  // One state per pass.  A state that needs no frame asks for the next pass
  // at once (the main loop has no tick); one that stayed (a file it could
  // not read) tries again a little later.
  if (stepsWithoutFrame(JOT_CalState)) {
    RequestPassAt(plat::msNow() + (JOT_CalState != before ? 0 : kRetryMs));
  }
}
