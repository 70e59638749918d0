// The calibration download: the instrument presents its 1024-byte
// calibration file two bytes a frame, the first pair marked by the sync bit.
// The block is collected twice; when both passes agree and differ from
// DRX_cal.txt the file is replaced by them (the old one kept as
// DRX_cal.txt.bak) and downloaded again, and once file and instrument agree
// the pairs are loaded from the file.  One step per taken record.
//
// The records carry no address: a pass is whole only when the sync mark
// that opened it comes back on the record right after its 512th pair (a
// repeated or lost record shifts it, and the pass starts over).  The block
// goes through the calibration mirror rule (link/cal_mirror.h): one whose
// pairs cannot be used never replaces the file, nor does one that a store
// into the instrument may have left partial, and an existing file that
// cannot be read is never replaced either.
//
// While the download runs with no calibration in force (DRX_cal.txt
// missing, holding none, or unreadable) the status says so in place of the
// passes' progress: readings are not calibrated until the block is judged.
#include <algorithm>
#include <string>

#include "app/app.h"
#include "app/messages/messages.h"
#include "app/resources/text.h"
#include "curve_tracer/tracer/drx.h"
#include "link/cal_mirror.h"

int DRX_CalDownloadState = 0;
DRX_CalFileUse DRX_CalFileState = DRX_CalFileUse::Unread;
DRX_CalCaptureType DRX_CalCapture;

namespace {

constexpr int kSettleRecords = 30;
constexpr const char* kFailedText = " OK, CAL#10(DownloadFailed)";
constexpr const char* kNotSavedText = " OK, CAL#10(NotSaved)";
constexpr const char* kFileText = " OK, CAL#10(FileInUse)";
// State 0 with nothing in force: the file holds no calibration (it was
// missing and the placeholder was written, or it holds the placeholder or
// unusable pairs), or it cannot be read.
constexpr const char* kNoneOnFileText = " OK, CAL#0.1(NotCalibrated)";
constexpr const char* kUnreadableText = " OK, CAL#0.2(NotCalibrated)";
// A file that cannot be written is tried once more (a passing fault), then
// the download ends with the file as it is.
constexpr int kWriteAttempts = 2;
int g_writeFailures = 0;
// The status this download shows while nothing is in force; empty while the
// file's calibration is.
std::string g_notCalibrated;

// A progress text of the passes, unless the status says nothing is in force.
void progress(const char* text) { DRX_StatusText = g_notCalibrated.empty() ? text : g_notCalibrated; }
std::string* progressStatus() { return g_notCalibrated.empty() ? &DRX_StatusText : nullptr; }

// Whether a file's bytes hold a calibration every pair of which can be used.
bool holdsCalibration(const std::string& bytes) {
  return bytes != kDrxCalPlaceholder && DRX_JudgeCalBytes(bytes) == CalCopyKind::Valid;
}

// The file is the unit's only when the block was judged its own and the
// file is what is in force; the unit's calibration in force unsaved leaves
// the file as it was.
DRX_CalFileUse fileUse(const CalTaken& t) {
  if (!t.own) {
    return DRX_CalFileUse::NotUnits;
  }
  switch (t.inForce.from) {
  case CalLoadFrom::LocalFile:
    return DRX_CalFileUse::UnitsOwn;
  case CalLoadFrom::Unsaved:
    return DRX_CalFileUse::UnitsUnsaved;
  default:
    return DRX_CalFileUse::NotUnits;
  }
}

void tell(const DRX_PassReads& r, const char* text) {
  if (r.status != nullptr) {
    *r.status = text;
  }
}

// Stores the record's byte pair (frame byte 3, then byte 2) into a pass.
void storePair(DRX_CalCaptureType& c, int pass) {
  const int64_t word = DRX_CurrentRecord.DataWord;
  int& i = c.Index;
  if (i < 0 || i > kDrxCalFileBytes - 2) {
    return;
  }
  c.Pass[pass][i] = static_cast<int>(word & 0xFF);
  c.Pass[pass][i + 1] = static_cast<int>((word >> 8) & 0xFF);
  i += 2;
}

std::string passBytes(int pass) {
  std::string bytes(kDrxCalFileBytes, '\0');
  for (int i = 0; i < kDrxCalFileBytes; ++i) {
    bytes[static_cast<std::size_t>(i)] = static_cast<char>(DRX_CalCapture.Pass[pass][i]);
  }
  return bytes;
}

// States 2 and 5: wait for the sync record, then start the pass with it.
void awaitSync(const DRX_PassReads& r, int pass, const char* gotText, const char* waitText) {
  if (DRX_CalSync == 1) {
    r.capture->Index = 0;
    storePair(*r.capture, pass);
    tell(r, gotText);
    *r.state = pass == 0 ? 3 : 6;
  } else {
    tell(r, waitText);
  }
}

void awaitFirstSync(const DRX_PassReads& r) {
  *r.state = 2;
  awaitSync(r, 0, " OK, CAL#2.0(GotSync1)", " OK, CAL#2.1(WaitSync1)");
}

// States 3 and 6: the rest of the pass.
void capture(const DRX_PassReads& r, int pass, const char* doneText) {
  storePair(*r.capture, pass);
  if (r.capture->Index >= kDrxCalFileBytes) {
    tell(r, doneText);
    *r.state = pass == 0 ? 5 : 8;
  }
}

// State 9: whether the file holds the first pass's bytes.  A shorter file's
// missing bytes count as different, so it is rewritten whole.
bool fileMatchesPass(bool& opened) {
  std::string file;
  opened = ReadFileBytes(kDrxCalFileName, file);
  if (!opened) {
    return false;
  }
  for (int i = 0; i < kDrxCalFileBytes; ++i) {
    if (static_cast<std::size_t>(i) >= file.size() ||
        static_cast<uint8_t>(file[static_cast<std::size_t>(i)]) != DRX_CalCapture.Pass[0][i]) {
      return false;
    }
  }
  return true;
}

// The block read twice goes through the calibration mirror rule (the old
// file kept as DRX_cal.txt.bak, only a usable block taken, none that a
// store cut short may have mixed).  A file it wrote is loaded and
// downloaded again (state 0; a write that failed is tried once more, a
// passing fault); otherwise what it left in force is used (nothing: the
// pairs of program start) and the download ends.
void takeBlock(bool equal) {
  const CalTaken t = CalMirror_Take(DRX_CalCopyRule(), passBytes(0));
  DRX_CalFileState = fileUse(t);
  // Only a failed write is tried again; whatever else happens ends this
  // download's tries, so that the next download has its own.
  const bool retry = t.outcome == CalMirrorOutcome::WriteFailed && ++g_writeFailures < kWriteAttempts;
  if (!retry) {
    g_writeFailures = 0;
  }
  // `equal`: the file was the block already (its first 1024 bytes), so one
  // written in its place needs no new pass; a cut store's bytes put on file
  // instead are loaded like any other.
  const bool written = t.outcome == CalMirrorOutcome::Created || t.outcome == CalMirrorOutcome::Replaced;
  if (t.outcome == CalMirrorOutcome::Same || (equal && written)) {
    DRX_CalDownloadState = 11;
    return;
  }
  if (written || retry) {
    DRX_StatusText = " OK, CAL#10(SaveNewCalFile)";
    DRX_CalDownloadState = 0; // loads the new file and downloads it again
    return;
  }
  bool none = false; // nothing usable in force
  if (t.inForce.from == CalLoadFrom::LocalFile) {
    DRX_LoadCalCoefficients(); // the file may have been written
    std::string file;
    none = !ReadFileBytes(kDrxCalFileName, file) || !holdsCalibration(file);
  } else if (t.inForce.from == CalLoadFrom::Unsaved) {
    DRX_InstallCoefficients(DRX_CoefficientsFromBytes(t.inForce.bytes));
  } else {
    DRX_CalCoefficients = DRX_CalCoefficientsType{}; // not calibrated, as at program start
    none = true;
  }
  // The status says what is in force: the file (the calibration put back
  // from an upload that did not complete, or the file kept beside a block
  // holding none), values not saved, or nothing (a file kept that holds no
  // usable calibration either).
  DRX_StatusText = none ? kFailedText : t.inForce.from == CalLoadFrom::Unsaved ? kNotSavedText : kFileText;
  DRX_CalDownloadState = 14;
}

} // namespace

bool DRX_ReadPassStep(const DRX_PassReads& r) {
  switch (*r.state) {
  case 2:
    awaitFirstSync(r);
    break;
  case 3:
    capture(r, 0, " OK, CAL#3.0(PassDone1)");
    break;
  case 5:
    // The first pass is whole only when its closing mark is this record.
    if (DRX_CalSync != 1) {
      awaitFirstSync(r);
      break;
    }
    awaitSync(r, 1, " OK, CAL#5.0(GotSync2)", " OK, CAL#5.1(WaitSync2)");
    break;
  case 6:
    capture(r, 1, " OK, CAL#6.0(PassDone2)");
    break;
  case 8:
    // The second pass likewise; without its mark both passes start over.
    if (DRX_CalSync != 1) {
      awaitFirstSync(r);
      break;
    }
    return true;
  default:
    break;
  }
  return false;
}

int DRX_CalDownloadStep() {
  switch (DRX_CalDownloadState) {
  case 0: {
    std::string existing;
    const CalLocalState local = CalMirror_ReadLocal(kDrxCalFileName, existing);
    if (local == CalLocalState::Present) {
      DRX_LoadCalCoefficients();
      g_notCalibrated = holdsCalibration(existing) ? "" : kNoneOnFileText;
    } else if (local == CalLocalState::Unreadable) {
      // Never taken for missing: the file is left as it is, and the rule
      // says what is used once the block has been read.
      WriteLog("Curve tracer: DRX_cal.txt cannot be read; it is left as it is");
      g_notCalibrated = kUnreadableText;
    } else {
      if (!CalMirror_WriteKeepingBackup(DRX_CalCopyRule(), kDrxCalPlaceholder)) {
        WriteLog("Curve tracer: DRX_cal.txt could not be created");
      }
      g_notCalibrated = kNoneOnFileText; // the placeholder holds none
    }
    DRX_StatusText = g_notCalibrated.empty() ? " OK, CAL#0.0" : g_notCalibrated;
    DRX_CalDownloadState = 1;
    break;
  }
  case 1:
    for (auto& pass : DRX_CalCapture.Pass) {
      std::fill(std::begin(pass), std::end(pass), 0);
    }
    DRX_CalDownloadState = 2;
    break;
  case 2:
  case 3:
  case 5:
  case 6:
    DRX_ReadPassStep({&DRX_CalDownloadState, &DRX_CalCapture, progressStatus()});
    break;
  case 8:
    if (!DRX_ReadPassStep({&DRX_CalDownloadState, &DRX_CalCapture, progressStatus()})) {
      break;
    }
    progress(" OK, CAL#8.0(Comp1-2)");
    DRX_CalDownloadState =
        std::equal(DRX_CalCapture.Pass[0], DRX_CalCapture.Pass[0] + kDrxCalFileBytes, DRX_CalCapture.Pass[1]) ? 9
                                                                                                                : 2;
    break;
  case 9: {
    bool opened = false;
    const bool same = fileMatchesPass(opened);
    progress(opened && !same ? " OK, CAL#9.1(CompFail)" : " OK, CAL#9.0(Comp1-File)");
    if (same) {
      takeBlock(true); // settles a store the block completes
    } else {
      DRX_CalDownloadState = 10;
    }
    break;
  }
  case 10:
    takeBlock(false);
    break;
  case 11:
    DRX_CalCapture.Settle = 0;
    DRX_LoadCalCoefficients();
    g_notCalibrated.clear(); // the file holds the block, which was judged valid
    DRX_StatusText = " OK, CAL#11(AllGood)";
    DRX_CalDownloadState = 13;
    break;
  case 13:
    if (DRX_CalCapture.Settle >= kSettleRecords) {
      DRX_StatusText = " OK";
      DRX_CalDownloadState = 14;
    } else {
      ++DRX_CalCapture.Settle;
    }
    break;
  default:
    break; // 14: finished
  }
  return 0;
}
