// The instrument's copy of the calibration: ERASE clears it with the erase
// one-shot (register 30 = 0xAA55), UPLOAD sends DRX_cal.txt's 1024 bytes
// four at a time, one chunk a pass (register 30 the byte index, register 31
// the bytes, first byte lowest, with the upload one-shot).  UPLOAD marks the
// file before its first chunk (an upload cut short is never taken for the
// calibration), keeping the bytes it sends, and hands over to the read-back
// (upload_check.cpp), which alone shows its tick.
//
// UPLOAD sends DRX_cal.txt as it stands when it is clicked.  Until the file
// is known to be the connected unit's own (its block judged and the file
// what is in force, or an UPLOAD into it verified, or values made for it
// written by CREATE) and still loads the same as it did then, the file (and
// fields filled from it) may hold another instrument's values (a unit
// swapped on the same port, its block not yet read, holding none, in force
// without being saved, or a file put in place of the judged one), so UPLOAD
// asks first.
#include <algorithm>
#include <string>

#include "app/messages/messages.h"
#include "app/resources/text.h"
#include "curve_tracer/calibration/drx_cal.h"
#include "link/cal_mirror.h"
#include "link/link.h"
#include "platform/platform.h"

namespace {

constexpr int kEraseSettleMs = 500;
constexpr int kChunkSettleMs = 50;
constexpr int kChunkBytes = 4;

void erase() {
  DRX_UploadCheckEnd({}); // the block is about to change under the read-back
  if (!DRX_WizardLinkUp()) {
    return;
  }
  plat::hideControl(kDrxUploadTick, true);
  DRX_OneShotRequests.Erase = 1;
  DRX_WriteRegisters();
  if (!DRX_WizardLinkUp()) {
    return; // the link went with the send: nothing says the block arrived
  }
  DRX_WizardWait(kEraseSettleMs);
  plat::hideControl(kDrxEraseTick, false);
  DRX_Wizard.AutocalHold = 0;
}

// Whether UPLOAD may send a file that may hold another instrument's values:
// the user's answer, logged with the question.
bool uploadConfirmed(DRX_CalFileUse use) {
  const std::string text = DRX_UploadUnreadQuestion(use);
  const bool yes =
      plat::messageBox(kDrxUploadUnreadTitle, text, plat::MsgYesNo | plat::MsgIconWarning) == plat::ResultYes;
  WriteLog(std::string(kDrxUploadUnreadTitle) + " " + text + (yes ? " Yes" : " No: nothing uploaded"));
  if (!yes) {
    DRX_AutocalStop();
  }
  return yes;
}

// The file UPLOAD sends, read once at the click; false (a box shown, the
// factory sequence stopped) when it cannot be read or holds more than the
// instrument keeps.
bool readUploadFile(std::string& bytes) {
  std::string why;
  const FileReadResult read = ReadExistingFile(kDrxCalFileName, bytes, &why);
  if (read == FileReadResult::Missing) {
    DRX_AutocalStop();
    plat::messageBox("cannot find file", "cannot find 'DRX_cal.txt' file", plat::MsgOk);
    return false;
  }
  if (read != FileReadResult::Ok) {
    DRX_AutocalStop();
    WriteLog("UPLOAD: DRX_cal.txt cannot be read (" + why + "); nothing uploaded");
    plat::messageBox("cannot read file", "'DRX_cal.txt' cannot be read - not uploaded", plat::MsgOk);
    return false;
  }
  // The instrument holds 1024 bytes: a longer file would arrive cut, and
  // the next download would put the cut copy in place of the file.
  if (bytes.size() > static_cast<std::size_t>(kDrxCalFileBytes)) {
    DRX_AutocalStop();
    plat::messageBox("cannot upload file", "'DRX_cal.txt' is longer than 1024 bytes - not uploaded", plat::MsgOk);
    return false;
  }
  return true;
}

void uploadButton() {
  DRX_WizardState& W = DRX_Wizard;
  // Refused or asked before anything changes: a read-back under way goes
  // on.  With the link down the no-link message below says all there is to
  // say.
  std::string bytes;
  if (LinkRunning.load() == 1) {
    if (!readUploadFile(bytes)) {
      return;
    }
    const DRX_CalFileUse use = DRX_CalFileUseOf(bytes);
    if (use != DRX_CalFileUse::UnitsOwn && !uploadConfirmed(use)) {
      return;
    }
  }
  DRX_UploadCheckEnd({}); // a check under way gives way to the new upload
  plat::hideControl(kDrxUploadTick, true);
  if (!DRX_WizardLinkUp()) {
    return;
  }
  W.UploadBytes.fill(0);
  std::copy(bytes.begin(), bytes.end(), W.UploadBytes.begin());
  // The file holds what is uploaded; the store's entry keeps the 1024 bytes
  // as they are sent (zero-padded), so that the next connect can settle the
  // store by the block the instrument holds.  Without it nothing is sent.
  const std::optional<CalStoreEntry> store =
      CalMirror_StoreStarting(kDrxCalFileName, std::string(W.UploadBytes.begin(), W.UploadBytes.end()));
  if (!store.has_value()) {
    DRX_AutocalStop();
    plat::messageBox("cannot create file", "cannot create '" + CalMirror_MarkerName(kDrxCalFileName) +
                                               "' file - nothing uploaded", plat::MsgOk);
    return;
  }
  W.UploadResends.clear();
  W.UploadCheck = DRX_UploadCheckState{};
  W.UploadCheck.Check.Store = *store;
  DRX_ShowUploadCheck(""); // the text of an earlier check's resends
  W.UploadActive = 1;
  W.UploadIndex = 0;
  plat::setState(DRX_WizardControls.Progress, 0);
  plat::hideControl(DRX_WizardControls.Progress, false);
}

// Ends a transfer that the link cannot carry: no tick, the bar hidden, the
// factory sequence stopped, the store reported unverified at the chunk
// whose arrival is unknown.
void uploadLinkLost(int index) {
  DRX_Wizard.UploadActive = 0;
  DRX_Wizard.UploadResends.clear();
  DRX_Wizard.UploadCheck.Check.Shown.clear(); // resends of a check: its text goes too
  DRX_ShowUploadCheck("");
  DRX_AutocalStop();
  CalMirror_StoreFailed(kDrxCalFileName, DRX_Wizard.UploadCheck.Check.Store,
                        CalMirror_StoreCutText(kDrxCalFileName, "at byte " + std::to_string(index)));
}

} // namespace

std::string DRX_UploadUnreadQuestion(DRX_CalFileUse use) {
  const std::string f = kDrxCalFileName;
  const std::string unit = "the instrument connected as " + Link_InstrumentIdentity();
  const std::string before = ", which holds values it held before then: they may be another instrument's calibration.";
  std::string why;
  switch (use) {
  case DRX_CalFileUse::UnitsUnsaved:
    why = "The calibration of " + unit + " was put to use but could not be saved in " + f + ". UPLOAD sends " + f +
          ", which holds values it held before then: they may be another instrument's calibration, and they take "
          "the place of the one the instrument holds.";
    break;
  case DRX_CalFileUse::Unread:
    // Its block has not been read: Yes leaves it in no file and no
    // instrument.
    why = "The calibration of " + unit + " has not been read since it was connected, so its values are kept "
          "nowhere: UPLOAD replaces them with " + f + before;
    break;
  case DRX_CalFileUse::Changed:
    why = f + " has changed since it was found to hold the calibration of " + unit +
          " (another file put in its place, or an edit). UPLOAD sends it as it stands now: it may hold another "
          "instrument's calibration.";
    break;
  default:
    why = "The calibration of " + unit + " has not been put to use since it was connected (it holds no calibration "
          "that could be used). UPLOAD sends " + f + before;
    break;
  }
  return why + " Upload anyway?\r\n\r\nYes: upload " + f + " as it stands.\r\nNo: nothing is sent. To upload this "
         "instrument's own calibration, close this window, " +
         (use == DRX_CalFileUse::UnitsUnsaved ? "let " + f + " and " + f +
                        ".bak be read and written (free the disk, or make the folder and files writable), "
                  : std::string()) +
         "connect again and wait until the status reads \" OK\" before uploading; or fill every field (Default "
         "Values, then the calibration) and CREATE first.";
}

int64_t DRX_UploadWord(const std::array<uint8_t, kDrxCalFileBytes>& bytes, int index) {
  int64_t word = 0;
  for (int k = kChunkBytes - 1; k >= 0; --k) {
    const int at = index + k;
    word = word * 256 + (at >= 0 && at < kDrxCalFileBytes ? bytes[static_cast<std::size_t>(at)] : 0);
  }
  return word;
}

void DRX_UploadChunk() {
  DRX_WizardState& W = DRX_Wizard;
  const bool resending = !W.UploadResends.empty();
  const int index = resending ? W.UploadResends.front() : W.UploadIndex;
  if (LinkRunning.load() != 1) {
    uploadLinkLost(index);
    return;
  }
  RegisterImage[kDrxRegUploadIndex] = index;
  RegisterImage[kDrxRegUploadData] = DRX_UploadWord(W.UploadBytes, index);
  if (resending) {
    W.UploadResends.erase(W.UploadResends.begin());
  } else {
    W.UploadIndex += kChunkBytes;
  }
  DRX_OneShotRequests.Upload = 1;
  DRX_WriteRegisters();
  if (LinkRunning.load() != 1) {
    uploadLinkLost(index); // the link went with the send
    return;
  }
  DRX_WizardWait(kChunkSettleMs);
  if (resending ? !W.UploadResends.empty() : W.UploadIndex < kDrxCalFileBytes - 2) {
    if (!resending) {
      plat::setState(DRX_WizardControls.Progress, W.UploadIndex);
    }
    return;
  }
  // The last chunk is out: the read-back's text takes the full bar's place.
  W.UploadActive = 0;
  plat::setState(DRX_WizardControls.Progress, kDrxProgressMax);
  DRX_StartUploadCheck();
}

void DRX_StorageHandlers() {
  if (DRX_WizardActs(kDrxCreateButton)) {
    DRX_CreateCalFile();
  }
  if (DRX_WizardActs(kDrxEraseButton)) {
    erase();
  }
  if (DRX_WizardActs(kDrxUploadButton)) {
    uploadButton();
  }
}
