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
// missing, holding none, or unreadable) every progress text says so:
// readings are not calibrated until the block is judged.  A block that
// could not be put on file is in force meanwhile, through the write's
// second try too.
#include <algorithm>
#include <string>

#include "app/app.h"
#include "app/messages/messages.h"
#include "app/resources/text.h"
#include "curve_tracer/tracer/drx.h"
#include "link/cal_mirror.h"

int DRX_CalDownloadState = 0;
DRX_CalFileUse DRX_CalFileState = DRX_CalFileUse::Unread;
std::optional<std::string> DRX_CalFileOwnBytes;
DRX_CalCaptureType DRX_CalCapture;
DRX_CalDownloadRun DRX_CalDownload;

namespace {

constexpr int kSettleRecords = 30;
constexpr const char* kFailedText = " OK, CAL#10(DownloadFailed)";
constexpr const char* kNotSavedText = " OK, CAL#10(NotSaved)";
constexpr const char* kFileText = " OK, CAL#10(FileInUse)";
// Added to a progress text while nothing is in force.
constexpr const char* kNotCalibrated = "(NotCalibrated)";
// A file that cannot be written is tried once more (a passing fault), then
// the download ends with the file as it is.
constexpr int kWriteAttempts = 2;

// A progress text, told while nothing is in force that nothing is.
void show(const std::string& text) {
  DRX_StatusText = DRX_CalDownload.NothingInForce ? text + kNotCalibrated : text;
}

// The unit's block in force without being on file: kept through a retry,
// whose state 0 does not load the file over it.
void putUnsavedInForce(const std::string& bytes) {
  DRX_InstallCoefficients(DRX_CoefficientsFromBytes(bytes));
  DRX_CalDownload.UnsavedInForce = true;
  DRX_CalDownload.NothingInForce = false;
}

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

// Whose the file is once the rule has run; the unit's own with what it
// holds now, which UPLOAD compares the file with when it is clicked.
void noteFileUse(const CalTaken& t) {
  const DRX_CalFileUse use = fileUse(t);
  std::string held;
  if (use == DRX_CalFileUse::UnitsOwn && ReadFileBytes(kDrxCalFileName, held)) {
    DRX_SetCalFileState(use, held);
  } else {
    DRX_SetCalFileState(use);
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
// downloaded again (state 0).  A write that failed is tried once more (a
// passing fault), with the block in force meanwhile, as Error #0073 / #0074
// says.  Otherwise what the rule left in force is used (nothing: the pairs
// of program start) and the download ends.
void takeBlock(bool equal) {
  DRX_CalDownloadRun& run = DRX_CalDownload;
  const CalTaken t = CalMirror_Take(DRX_CalCopyRule(), passBytes(0));
  noteFileUse(t);
  // Only a failed write is tried again; whatever else happens ends this
  // download's tries.
  const bool retry = t.outcome == CalMirrorOutcome::WriteFailed && ++run.WriteFailures < kWriteAttempts;
  if (!retry) {
    run.WriteFailures = 0;
  }
  // `equal`: the file was the block already (its first 1024 bytes), so one
  // written in its place needs no new pass; a cut store's bytes put on file
  // instead are loaded like any other.
  const bool written = t.outcome == CalMirrorOutcome::Created || t.outcome == CalMirrorOutcome::Replaced;
  if (written) {
    run.UnsavedInForce = false; // the file holds it now, and state 0 loads it
  }
  if (t.outcome == CalMirrorOutcome::Same || (equal && written)) {
    DRX_CalDownloadState = 11;
    return;
  }
  if (written || retry) {
    if (retry) {
      putUnsavedInForce(t.inForce.bytes);
    }
    show(" OK, CAL#10(SaveNewCalFile)");
    DRX_CalDownloadState = 0; // loads the new file (or keeps the block) and downloads again
    return;
  }
  bool none = false; // nothing usable in force
  if (t.inForce.from == CalLoadFrom::LocalFile) {
    DRX_LoadCalCoefficients(); // the file may have been written
    run.UnsavedInForce = false;
    std::string file;
    none = !ReadFileBytes(kDrxCalFileName, file) || !holdsCalibration(file);
  } else if (t.inForce.from == CalLoadFrom::Unsaved) {
    putUnsavedInForce(t.inForce.bytes);
  } else {
    DRX_CalCoefficients = DRX_CalCoefficientsType{}; // not calibrated, as at program start
    run.UnsavedInForce = false;
    none = true;
  }
  run.NothingInForce = none;
  // The status says what is in force: the file (the calibration put back
  // from an upload that did not complete, or the file kept beside a block
  // holding none), values not saved, or nothing (a file kept that holds no
  // usable calibration either).
  DRX_StatusText = none ? kFailedText : t.inForce.from == CalLoadFrom::Unsaved ? kNotSavedText : kFileText;
  DRX_CalDownloadState = 14;
}

// States 2-8: the passes, their progress shown.  True once both are whole.
bool readPasses() {
  std::string text;
  const bool whole = DRX_ReadPassStep({&DRX_CalDownloadState, &DRX_CalCapture, &text});
  if (!text.empty()) {
    show(text);
  }
  return whole;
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

void DRX_StartCalDownload() {
  DRX_CalDownload = DRX_CalDownloadRun{};
  DRX_CalDownloadState = 0;
  DRX_SetCalFileState(DRX_CalFileUse::Unread);
  DRX_CalCoefficients = DRX_CalCoefficientsType{};
  if (std::string file;
      CalMirror_ReadLocal(kDrxCalFileName, file) == CalLocalState::Present && file != kDrxCalPlaceholder) {
    DRX_InstallCoefficients(DRX_CoefficientsFromBytes(file));
  }
}

void DRX_SetCalFileState(DRX_CalFileUse use, std::optional<std::string> held) {
  DRX_CalFileState = use;
  DRX_CalFileOwnBytes = use == DRX_CalFileUse::UnitsOwn ? std::move(held) : std::nullopt;
}

DRX_CalFileUse DRX_CalFileUseOf(std::string_view fileBytes) {
  if (DRX_CalFileState != DRX_CalFileUse::UnitsOwn) {
    return DRX_CalFileState;
  }
  const bool same = DRX_CalFileOwnBytes.has_value() && DRX_CalCopyRule().loadsSame(fileBytes, *DRX_CalFileOwnBytes);
  return same ? DRX_CalFileUse::UnitsOwn : DRX_CalFileUse::Changed;
}

int DRX_CalDownloadStep() {
  DRX_CalDownloadRun& run = DRX_CalDownload;
  switch (DRX_CalDownloadState) {
  case 0: {
    std::string existing;
    const CalLocalState local = CalMirror_ReadLocal(kDrxCalFileName, existing);
    const bool holds = local == CalLocalState::Present && holdsCalibration(existing);
    if (local == CalLocalState::Present) {
      if (!run.UnsavedInForce) { // a retry keeps the block in force, not the file
        DRX_LoadCalCoefficients();
      }
    } else if (local == CalLocalState::Unreadable) {
      // Never taken for missing: the file is left as it is, and the rule
      // says what is used once the block has been read.
      WriteLog("Curve tracer: DRX_cal.txt cannot be read; it is left as it is");
    } else if (!CalMirror_WriteKeepingBackup(DRX_CalCopyRule(), kDrxCalPlaceholder)) {
      WriteLog("Curve tracer: DRX_cal.txt could not be created");
    }
    // 0.1: the file holds no calibration (missing and the placeholder
    // written, or the placeholder or unusable pairs); 0.2: it cannot be read.
    run.NothingInForce = !run.UnsavedInForce && !holds;
    show(holds ? " OK, CAL#0.0" : local == CalLocalState::Unreadable ? " OK, CAL#0.2" : " OK, CAL#0.1");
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
    readPasses();
    break;
  case 8:
    if (!readPasses()) {
      break;
    }
    show(" OK, CAL#8.0(Comp1-2)");
    DRX_CalDownloadState =
        std::equal(DRX_CalCapture.Pass[0], DRX_CalCapture.Pass[0] + kDrxCalFileBytes, DRX_CalCapture.Pass[1]) ? 9
                                                                                                                : 2;
    break;
  case 9: {
    bool opened = false;
    const bool same = fileMatchesPass(opened);
    show(opened && !same ? " OK, CAL#9.1(CompFail)" : " OK, CAL#9.0(Comp1-File)");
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
    run.NothingInForce = false; // the file holds the block, which was judged valid
    run.UnsavedInForce = false;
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
