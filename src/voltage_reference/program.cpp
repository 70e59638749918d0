// The voltage reference's programming sequencer: the 64 EEPROM locations
// sent one per step, then checked against what the instrument streams back.
//
// The instrument confirms nothing; it reports its EEPROM one byte per frame,
// round and round.  A packet garbled on its way in is dropped by the
// instrument, so a location sent is stored only if its bytes come back with
// the value sent.  Only frames published after the location's write count
// (earlier ones still waiting in the frame queue carry the old bytes), and a
// difference counts only on the second report of both bytes, as the first
// may have left the instrument just before the write reached it.  So a clean
// run sends exactly the 64 locations and nothing else.
#include <vector>

#include "app/app.h"
#include "app/messages/messages.h"
#include "app/resources/numbers.h"
#include "app/resources/text.h"
#include "link/link.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "voltage_reference/huv.h"

namespace {

constexpr int kMaxReports = 1000; // counts stop here: only 1 and 2 matter

// Sends location n with the write flag; false (and the run stopped with the
// message) when the link is closed or the write fails.
bool sendLocation(HUV_ProgramStepState& s, int n) {
  HUV_ControlWord = HUV_BuildControlWord(plat::getState(kHuvCommsBox) == 1, plat::getState(kHuvManualBox) == 1,
                                         true, n, HUV_ProgramImage[n]);
  plat::setState(kHuvProgramBox, 0);
  RegisterImage[kHuvControlRegister] = HUV_ControlWord;
  if (LinkRunning.load() != 1 || !Link_WriteRegisters(kHuvControlRegister, 1, kTransportSerial)) {
    s.Active = 0;
    ShowMessage(kHuvNoUsbMessage);
    return false;
  }
  // Frames published from here on were read after the write went out.
  s.WriteMark[n] = HUV_FrameQueue.Written.load();
  s.Writes[n] += 1;
  s.Reports[2 * n] = s.Reports[2 * n + 1] = 0;
  s.LastWriteMs = s.LastStepMs;
  plat::setText(kHuvStatusText,
                "address: " + FormatInteger(n) + ", data: " + FormatInteger(HUV_ProgramImage[n]));
  return true;
}

// One read-back step: "done" when every location reads back as sent; else
// the lowest location that differs and has retries left is sent again; else
// the run waits for reports, and stops with the failed locations named when
// none can be sent again and none is still awaited, or after the time-out.
void readBackStep(HUV_ProgramStepState& s, int64_t now) {
  if (LinkRunning.load() != 1) {
    s.Active = 0;
    ShowMessage(kHuvNoUsbMessage);
    return;
  }
  std::vector<int> failed;
  bool awaited = false;
  int resend = -1;
  for (int n = 0; n < kHuvLocations; ++n) {
    const HUV_ReadBack r = HUV_CheckReadBack(HUV_EepromImage[2 * n], HUV_EepromImage[2 * n + 1], s.Reports[2 * n],
                                             s.Reports[2 * n + 1], HUV_ProgramImage[n]);
    if (r == HUV_ReadBack::Matches) {
      continue;
    }
    failed.push_back(n);
    if (r == HUV_ReadBack::Waiting) {
      awaited = true;
    } else if (s.Writes[n] <= kHuvProgramRetries && resend < 0) {
      resend = n;
    }
  }
  if (failed.empty()) {
    s.Active = 0;
    plat::setText(kHuvStatusText, "done");
    return;
  }
  if (resend >= 0) {
    if (sendLocation(s, resend)) {
      RequestPassAt(s.LastStepMs + kHuvProgramStepMs + 1);
    }
    return;
  }
  if (awaited && now - s.LastWriteMs <= kHuvReadBackTimeoutMs) {
    RequestPassAt(s.LastStepMs + kHuvProgramStepMs + 1);
    return;
  }
  s.Active = 0;
  const std::string list = FormatNumberRuns(failed);
  plat::setText(kHuvStatusText, "failed: " + list);
  ShowMessage("Warning #0085 HUV72Z EEPROM not programmed - location(s) " + list +
              " did not read back as sent. Please check the connection and press Program again");
}

} // namespace

void HUV_NoteReadBack(uint64_t seq, int address) {
  HUV_ProgramStepState& s = HUV_ProgramStep;
  if (s.Active != 1 || address < 0 || address >= kHuvLocationBytes) {
    return;
  }
  const int n = address / 2;
  if (s.Writes[n] > 0 && seq >= s.WriteMark[n] && s.Reports[address] < kMaxReports) {
    s.Reports[address] += 1;
  }
}

void HUV_ProgrammingStep() {
  HUV_ProgramStepState& s = HUV_ProgramStep;
  if (s.Active != 1) {
    return;
  }
  const int64_t now = plat::msNow();
  if (now <= s.LastStepMs + kHuvProgramStepMs) {
    RequestPassAt(s.LastStepMs + kHuvProgramStepMs + 1);
    return;
  }
  s.LastStepMs = now;
  if (s.NextLocation > kHuvLastLocation) {
    readBackStep(s, now);
    return;
  }
  // A link that closed during the run stops it where it stands, with the
  // last location sent still shown.
  if (!sendLocation(s, s.NextLocation)) {
    return;
  }
  s.NextLocation += 1;
  RequestPassAt(s.LastStepMs + kHuvProgramStepMs + 1);
}
