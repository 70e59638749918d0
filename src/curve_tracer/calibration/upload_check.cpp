// UPLOAD's read-back (link/store_check.h) with the curve tracer's parts: the
// block read in two passes from the records as the download reads it, the
// 1024 bytes compared with those sent, the chunks holding a differing byte
// queued to go out again one a pass (DRX_UploadChunk starts the next round
// after the last), Error #0093 naming the bytes that never read back right.
#include <algorithm>
#include <string>
#include <vector>

#include "app/resources/text.h"
#include "curve_tracer/calibration/drx_cal.h"
#include "link/frame_queue.h"
#include "link/link.h"
#include "link/store_check.h"
#include "platform/platform.h"

std::atomic<int> DRX_UploadReadBackRunning{0};

namespace {

constexpr int kChunkBytes = 4;

DRX_UploadCheckState& check() { return DRX_Wizard.UploadCheck; }

// The bytes the passes hold differently from the bytes sent, ascending.
std::vector<int> differingBytes() {
  const DRX_WizardState& W = DRX_Wizard;
  std::vector<int> bytes;
  for (int i = 0; i < kDrxCalFileBytes; ++i) {
    if (W.UploadCheck.Passes.Pass[0][i] != W.UploadBytes[static_cast<std::size_t>(i)]) {
      bytes.push_back(i);
    }
  }
  return bytes;
}

// The chunks holding the bytes, one a pass from the next on.
StoreResend queueResends(const std::vector<int>& bytes) {
  DRX_WizardState& W = DRX_Wizard;
  W.UploadResends.clear();
  for (int i : bytes) {
    const int chunk = i - i % kChunkBytes;
    if (W.UploadResends.empty() || W.UploadResends.back() != chunk) {
      W.UploadResends.push_back(chunk);
    }
  }
  W.UploadActive = 1;
  return StoreResend::Queued;
}

// The download's states: 2 and 5 wait for the sync record, 3 and 6 take a
// pass, 8 waits for the second pass's closing mark.
StoreCheckPlace place() {
  const DRX_UploadCheckState& c = check();
  const int read = c.ReadState <= 3 ? 1 : 2;
  if (c.ReadState == 2 || c.ReadState == 5) {
    return {read, -1};
  }
  return {read, std::min(c.Passes.Index, kDrxCalFileBytes)};
}

StoreCheckFamily makeFamily() {
  StoreCheckFamily f;
  f.model = "DRX725";
  f.store = "UPLOAD";
  f.fileName = kDrxCalFileName;
  f.block = "calibration block";
  f.unit = "byte";
  f.readUnits = kDrxCalFileBytes;
  f.resendLimit = kDrxUploadResends;
  f.framesPerRound = kDrxUploadCheckRecords;
  f.running = &DRX_UploadReadBackRunning;
  f.linkUp = [] { return LinkRunning.load() == 1; };
  f.framesPublished = [] { return DRX_RxRing.Written.load(); };
  f.restartReads = [] {
    check().ReadState = 2;
    check().Passes.Index = 0;
  };
  f.readStep = [] { return DRX_ReadPassStep({&check().ReadState, &check().Passes, nullptr}); };
  f.place = place;
  f.readsAgree = [] {
    const DRX_CalCaptureType& p = check().Passes;
    return std::equal(p.Pass[0], p.Pass[0] + kDrxCalFileBytes, p.Pass[1]);
  };
  f.differing = differingBytes;
  f.resend = queueResends;
  f.notVerified = [](const std::vector<int>& bytes) {
    return "Error #0093 DRX725 UPLOAD not verified: byte(s) " + FormatNumberRuns(bytes) + " of " +
           kDrxCalFileName + " did not read back as sent after " + std::to_string(kDrxUploadResends) +
           " resends. " + kDrxCalFileName +
           " is kept as the calibration; check the connection and press UPLOAD again.";
  };
  f.showProgress = DRX_ShowUploadCheck;
  f.verdict = [](bool verified) {
    if (verified) {
      plat::hideControl(kDrxUploadTick, false);
      DRX_Wizard.AutocalHold = 0;
      // The instrument holds what was sent, read back: the file is its own
      // while it loads the same as that, and so are fields that do.
      const std::string sent(DRX_Wizard.UploadBytes.begin(), DRX_Wizard.UploadBytes.end());
      DRX_SetCalFileState(DRX_CalFileUse::UnitsOwn, sent);
      const std::string fields = DRX_CalFieldsFile();
      if (!fields.empty() && DRX_CalCopyRule().loadsSame(fields, sent)) {
        DRX_Wizard.FieldsUse = DRX_CalFileUse::UnitsOwn;
      }
    } else {
      DRX_AutocalStop();
    }
  };
  return f;
}

const StoreCheckFamily& family() {
  static const StoreCheckFamily f = makeFamily();
  return f;
}

} // namespace

void DRX_ShowUploadCheck(const std::string& text) {
  // The text takes the bar's place once the chunks are out.
  plat::hideControl(DRX_WizardControls.Progress, true);
  if (!text.empty()) {
    plat::setText(DRX_WizardControls.CheckText, text);
  }
  plat::hideControl(DRX_WizardControls.CheckText, text.empty());
}

void DRX_StartUploadCheck() { StoreCheck_Round(check().Check, family()); }

void DRX_UploadCheckRecord() { StoreCheck_Frame(check().Check, family(), DRX_Wizard.RecordNumber); }

void DRX_UploadCheckLink() { StoreCheck_Link(check().Check, family()); }

void DRX_UploadCheckEnd(const std::string& detail) { StoreCheck_End(check().Check, family(), detail); }

bool DRX_UploadCheckLeave() { return StoreCheck_Leave(check().Check, family()); }
