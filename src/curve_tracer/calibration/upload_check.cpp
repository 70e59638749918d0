// UPLOAD's read-back: the instrument confirms nothing, and a register packet
// garbled on its way in is dropped by it, so a chunk may be lost or land
// with another chunk's index or bytes.  After the last chunk the block is
// read back from the instrument's records in two passes, as the download
// reads it, and compared with the bytes sent; the chunks that differ are
// sent again, and only a block read back equal shows the tick and clears
// the partial-store marker.
//
// Records published before the last chunk went out are not counted: they
// may carry bytes read before it landed.  A record still on the line then
// is caught by the two passes (they differ and start over).
#include <algorithm>
#include <string>
#include <vector>

#include "app/messages/messages.h"
#include "app/resources/text.h"
#include "curve_tracer/calibration/drx_cal.h"
#include "link/cal_mirror.h"
#include "link/frame_queue.h"
#include "link/link.h"
#include "platform/platform.h"

std::atomic<int> DRX_UploadReadBackRunning{0};

namespace {

constexpr int kChunkBytes = 4;

bool running() { return DRX_UploadReadBackRunning.load() == 1; }

void stop() {
  DRX_UploadReadBackRunning = 0;
  plat::hideControl(DRX_WizardControls.Progress, true);
}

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

// Both passes are whole: compare, then finish or send again.
void blockRead() {
  DRX_WizardState& W = DRX_Wizard;
  DRX_UploadCheckState& c = W.UploadCheck;
  if (!std::equal(c.Passes.Pass[0], c.Passes.Pass[0] + kDrxCalFileBytes, c.Passes.Pass[1])) {
    c.ReadState = 2; // a pass was garbled on its way here: read twice again
    return;
  }
  const std::vector<int> bytes = differingBytes();
  if (bytes.empty()) {
    stop();
    plat::hideControl(kDrxUploadTick, false);
    W.AutocalHold = 0;
    CalMirror_StoreFinished(kDrxCalFileName, true);
    return;
  }
  if (c.Resends >= kDrxUploadResends) {
    stop();
    DRX_AutocalStop();
    CalMirror_StoreFailed(kDrxCalFileName, "Error #0093 DRX725 UPLOAD not verified: byte(s) " +
                                               FormatNumberRuns(bytes) + " of " + kDrxCalFileName +
                                               " did not read back as sent after " +
                                               std::to_string(kDrxUploadResends) + " resends. " +
                                               kDrxCalFileName +
                                               " is kept as the calibration; check the connection and press "
                                               "UPLOAD again.");
    return;
  }
  ++c.Resends;
  WriteLog("DRX725 UPLOAD: byte(s) " + FormatNumberRuns(bytes) + " read back differently; sent again");
  // The chunks holding them, one a pass (DRX_UploadChunk), then a new round.
  DRX_UploadReadBackRunning = 0;
  W.UploadResends.clear();
  for (int i : bytes) {
    const int chunk = i - i % kChunkBytes;
    if (W.UploadResends.empty() || W.UploadResends.back() != chunk) {
      W.UploadResends.push_back(chunk);
    }
  }
  W.UploadActive = 1;
}

} // namespace

void DRX_StartUploadCheck() {
  DRX_UploadCheckState& c = DRX_Wizard.UploadCheck;
  c.ReadState = 2;
  c.Passes.Index = 0;
  c.Records = 0;
  c.FirstRecord = DRX_RxRing.Written.load();
  DRX_UploadReadBackRunning = 1;
}

void DRX_UploadCheckRecord() {
  DRX_UploadCheckState& c = DRX_Wizard.UploadCheck;
  if (!running() || DRX_Wizard.RecordNumber < c.FirstRecord) {
    return;
  }
  if (DRX_ReadPassStep({&c.ReadState, &c.Passes, nullptr})) {
    blockRead();
  } else if (++c.Records > kDrxUploadCheckRecords) {
    DRX_UploadCheckEnd("(the calibration block could not be read back)");
  }
}

void DRX_UploadCheckLink() {
  if (running() && LinkRunning.load() != 1) {
    DRX_UploadCheckEnd("(the link went down before the block was read back)");
  }
}

void DRX_UploadCheckEnd(const std::string& detail) {
  if (!running()) {
    return;
  }
  stop();
  if (detail.empty()) {
    WriteLog("DRX725 UPLOAD: the read-back was ended; " + std::string(kDrxCalFileName) +
             " stays the calibration until an upload is verified");
    return;
  }
  DRX_AutocalStop();
  CalMirror_StoreFinished(kDrxCalFileName, false, detail);
}
