// The coefficient loader: keeps JOT_cal.txt and the instrument's coefficient
// block in step, one state step per pass of the meter's handler.
//
// It loads the file, reads the streamed block twice, compares the reads,
// compares the result with the file, rewrites the file on a difference and
// reloads it, then counts 21 strobe pulses and goes idle.  The strobe/first
// bits and the word always come from the same frame (JOT_CoefSample).
#include "app/app.h"
#include "app/resources/numbers.h"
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

// States 2..7: the read into `block` starts in state `waitFirst`.
void readStep(const JOT_CoefSample& s, uint16_t* block, int waitFirst, const char* waitingTag,
              const char* capturedTag, const char* completeTag, int nextWhenComplete) {
  const int capture = waitFirst + 1;
  const int gap = waitFirst + 2;
  const int state = JOT_CalState;
  if (state == waitFirst) {
    if (s.strobe == 1 && s.first == 1) {
      block[0] = static_cast<uint16_t>(s.word);
      JOT_CoefIndex = 2;
      JOT_CalStatus = capturedTag;
      JOT_CalState = capture;
    } else {
      JOT_CalStatus = waitingTag;
    }
  } else if (state == capture) {
    if (s.strobe == 1 && s.first == 0) {
      if (JOT_CoefIndex < 0 || JOT_CoefIndex > kLastByteAddress) {
        JOT_CoefIndex = kLastByteAddress; // never index outside the block
      }
      block[JOT_CoefIndex] = static_cast<uint16_t>(s.word);
      if (JOT_CoefIndex >= kLastByteAddress) {
        JOT_CalStatus = completeTag;
        JOT_CalState = nextWhenComplete;
      } else {
        JOT_CalState = gap;
      }
    }
  } else if (state == gap) {
    if (s.strobe == 0 && s.first == 0) {
      JOT_CoefIndex += 2;
      JOT_CalState = capture;
    }
  }
}

bool readsDiffer() {
  for (int a = 0; a <= kLastByteAddress; a += 2) {
    if (JOT_CoefReadA[a] != JOT_CoefReadB[a]) {
      return true;
    }
  }
  return false;
}

} // namespace

void JOT_LoadCalibrationStep(const JOT_CoefSample& s, JOT_CalFile& file) {
  std::vector<std::string> lines;
  switch (JOT_CalState) {
  case 0:
    if (file.readLines(1, lines)) {
      JOT_CalStatus = " (CAL#0-0)";
    } else {
      JOT_CalStatus = " (CAL#0-1)";
      file.createIfMissing();
    }
    JOT_CalState = 1;
    break;
  case 1:
    JOT_CalStatus = " (CAL#1)";
    if (file.readLines(kLinesLoaded, lines)) {
      JOT_LoadCalLines(lines);
    }
    JOT_CalState = 2;
    break;
  case 2:
  case 3:
  case 4:
    readStep(s, JOT_CoefReadA, 2, " (CAL#2-1)", " (CAL#2-0)", " (CAL#3-0)", 5);
    break;
  case 5:
  case 6:
  case 7:
    readStep(s, JOT_CoefReadB, 5, " (CAL#5-1)", " (CAL#5-0)", " (CAL#6-0)", 8);
    break;
  case 8:
    JOT_CalStatus = " (CAL#8-0)";
    if (readsDiffer()) {
      JOT_CalStatus = " (CAL#8-1)";
      JOT_CalState = 2;
    } else {
      JOT_CalState = 9;
    }
    break;
  case 9: {
    JOT_CalStatus = " (CAL#9-0)";
    if (!file.readLines(kJotCoefWords, lines)) {
      break; // tried again on the next pass
    }
    bool differ = false;
    for (int n = 0; n < kJotCoefWords && !differ; ++n) {
      const int64_t v =
          n < static_cast<int>(lines.size()) ? ParseLeadingInteger(lines[n]).value_or(0) : 0;
      differ = v != JOT_CoefReadA[2 * n];
    }
    if (differ) {
      JOT_CalStatus = " (CAL#9-1)";
      JOT_CalState = 10;
    } else {
      JOT_CalState = 11;
    }
    break;
  }
  case 10:
    JOT_CalStatus = " (CAL#10)";
    file.replace(JOT_FormatCalFile(JOT_CoefReadA)); // a failure is retried from state 0
    JOT_CalState = 0;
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

void JOT_LoadCalibration() {
  const int before = JOT_CalState;
  // JOT_TakeFrame copies a whole frame; JOT_ProcessSample derived the two
  // bits from that same frame, so word and bits always belong together.
  JOT_LoadCalibrationStep({JOT_CoefStrobe, JOT_CoefFirst, JOT_CoefWord}, JOT_DiskCalFile());
  // One state per pass.  A state that needs no frame asks for the next pass
  // at once (the main loop has no tick); one that stayed (a file it could
  // not read) tries again a little later.
  if (stepsWithoutFrame(JOT_CalState)) {
    RequestPassAt(plat::msNow() + (JOT_CalState != before ? 0 : kRetryMs));
  }
}
