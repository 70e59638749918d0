// The calibration mirror rule (cal_mirror.h): a copy from the instrument
// never replaces a good local calibration with a worse one, and never
// replaces one without keeping it as <name>.bak.
#include "link/cal_mirror.h"

#include "app/app.h"
#include "app/messages/messages.h"
#include "app/resources/files.h"
#include "app/resources/text.h"

namespace {

std::string backupName(const std::string& fileName) { return fileName + ".bak"; }

std::string who() { return activeinstrument.empty() ? std::string("The instrument") : activeinstrument; }

} // namespace

CalLocalState CalMirror_ReadLocal(const std::string& fileName, std::string& bytes, std::string* why) {
  bytes.clear();
  switch (ReadExistingFile(fileName, bytes, why)) {
  case FileReadResult::Ok:
    return CalLocalState::Present;
  case FileReadResult::Missing:
    return CalLocalState::Missing;
  default:
    return CalLocalState::Unreadable;
  }
}

bool CalMirror_CopyErased(std::string_view copy) {
  for (char c : copy) {
    if (static_cast<unsigned char>(c) != 0xFF) return false;
  }
  return true;
}

bool CalMirror_CopyIsText(std::string_view copy) {
  // The file is bytes in no particular encoding: a technician's name in
  // Latin-1 or UTF-8 (bytes 0x80..0xFF) is text.  NUL and the control bytes
  // other than tab, CR and LF (DEL included) are what garbled words bring.
  for (char c : copy) {
    const unsigned char u = static_cast<unsigned char>(c);
    if ((u < 32 || u == 127) && u != '\t' && u != '\r' && u != '\n') return false;
  }
  return true;
}

namespace {

void tellReplaced(const std::string& fileName) {
  ShowMessage("Info #0075 " + who() + "'s calibration differs from " + fileName + ": " + fileName +
              " now holds the instrument's calibration, and the previous file is kept as " + backupName(fileName) +
              ".");
}

// A partial store pending for the instrument on the link, whose file has
// since gone to another instrument (or is gone): the bytes that store was
// given, kept by the marker, become the file again; the file they replace
// is kept as .bak.  Should that fail, the file holds another instrument's
// calibration and must not be loaded: no calibration.
CalMirrorOutcome putStoredBack(const std::string& fileName, const std::string* local, const std::string& stored) {
  const bool keep = local != nullptr && !local->empty();
  const std::string head = who() + " holds a partial calibration store, and " + fileName +
                           (local != nullptr ? " held another calibration since" : " was missing");
  if ((keep && !WriteFileAtomic(backupName(fileName), *local)) || !WriteFileAtomic(fileName, stored)) {
    ShowMessage("Error #0089 " + head + ": the calibration being stored could not be written back into " + fileName +
                ", so readings are not calibrated. Store the calibration again from the calibration window.");
    return CalMirrorOutcome::NoCalibration;
  }
  CalMirror_FileWrittenForInstrument(fileName);
  ShowMessage("Warning #0088 " + head + ": the calibration being stored was written back into " + fileName +
              " and loaded" + (keep ? ", and the file it replaced is kept as " + backupName(fileName) : "") +
              ". Store the calibration again from the calibration window.");
  return CalMirrorOutcome::PartialStore;
}

// The rule itself.  `load` is set where the outcome alone does not say
// where the calibration to load is: a copy that could not be saved.
CalMirrorOutcome takeCopy(const std::string& fileName, std::string_view copy, CalCopyKind kind,
                          const CalCopyRule& rule, std::optional<CalLoadFrom>& load) {
  std::string local;
  std::string why;
  CalLocalState state = CalMirror_ReadLocal(fileName, local, &why);
  if (state == CalLocalState::Unreadable) {
    // Only a whole copy is used: never one a partial store may have mixed.
    const bool useCopy =
        rule.useUnsavedCopy && kind == CalCopyKind::Valid && !CalMirror_PartialStorePending(fileName);
    ShowMessage("Error #0068 " + fileName + " cannot be read (" + why +
                "): it is left as it is, and the calibration in " + who() +
                (useCopy ? " is used without being saved." : " is not copied into it."));
    load = useCopy ? CalLoadFrom::InstrumentCopy : CalLoadFrom::Nothing;
    return CalMirrorOutcome::LocalUnreadable;
  }
  if (state == CalLocalState::Present && !rule.placeholder.empty() && local == rule.placeholder) {
    state = CalLocalState::Missing; // our own stand-in for a missing file
  }
  const bool haveLocal = state == CalLocalState::Present;

  const CalPendingStore pending = CalMirror_PendingStore(fileName);
  if (pending.pending) {
    // An empty file (a loader's stand-in for a missing one) holds nothing to load.
    const bool localHolds = haveLocal && !local.empty();
    // The file no longer holds what this instrument was being given (it went
    // to another instrument since, or is gone) and the marker kept it.
    if (pending.stored.has_value() && (!localHolds || (pending.displaced && local != *pending.stored))) {
      return putStoredBack(fileName, haveLocal ? &local : nullptr, *pending.stored);
    }
    if (!localHolds) {
      ShowMessage("Warning #0069 " + who() + " holds a partial calibration store and there is no " + fileName +
                  ": readings are not calibrated. Store the calibration again from the calibration window.");
      return CalMirrorOutcome::NoCalibration;
    }
    ShowMessage("Warning #0070 " + who() + " holds a partial calibration store: " + fileName +
                " was kept and loaded. Store the calibration again from the calibration window.");
    return CalMirrorOutcome::PartialStore;
  }

  if (kind != CalCopyKind::Valid) {
    // Blank and invalid copies each have their number, whether or not a
    // local file takes their place.
    const bool blank = kind == CalCopyKind::Blank;
    const std::string head = std::string(blank ? "Warning #0071 " : "Warning #0072 ") + who() +
                             (blank ? " holds no calibration" : " holds a calibration that is not valid");
    if (haveLocal) {
      ShowMessage(head + ": " + fileName + " was kept and is used.");
      return CalMirrorOutcome::KeptLocal;
    }
    ShowMessage(head + " and there is no " + fileName + ": readings are not calibrated.");
    return CalMirrorOutcome::NoCalibration;
  }

  if (haveLocal && local == copy) {
    return CalMirrorOutcome::Same;
  }
  if (haveLocal && !WriteFileAtomic(backupName(fileName), local)) {
    ShowMessage("Error #0073 " + who() + "'s calibration differs from " + fileName + ", but " + backupName(fileName) +
                " could not be written: " + fileName + " was kept and is used.");
    return CalMirrorOutcome::WriteFailed;
  }
  if (!WriteFileAtomic(fileName, copy)) {
    // The local file, when there is one, is as it was (WriteFileAtomic).
    ShowMessage("Error #0074 " + fileName + " could not be written with the calibration from " + who() +
                (haveLocal              ? ": the file was kept and is used."
                 : rule.useUnsavedCopy ? ": the calibration is used without being saved."
                                        : ": readings are not calibrated."));
    if (!haveLocal) load = rule.useUnsavedCopy ? CalLoadFrom::InstrumentCopy : CalLoadFrom::Nothing;
    return CalMirrorOutcome::WriteFailed;
  }
  CalMirror_FileWrittenForInstrument(fileName);
  if (!haveLocal) {
    return CalMirrorOutcome::Created;
  }
  if (!rule.tellWhenReplaced) {
    WriteLog(fileName + " replaced by the calibration from " + who() + "; the previous file is kept as " +
             backupName(fileName));
    return CalMirrorOutcome::Replaced;
  }
  tellReplaced(fileName);
  return CalMirrorOutcome::Replaced;
}

} // namespace

CalMirrorOutcome CalMirror_TakeInstrumentCopy(const std::string& fileName, std::string_view copy, CalCopyKind kind,
                                              const CalCopyRule& rule, CalLoadFrom* loadFrom) {
  std::optional<CalLoadFrom> load;
  const CalMirrorOutcome outcome = takeCopy(fileName, copy, kind, rule, load);
  if (loadFrom != nullptr) {
    switch (outcome) {
    case CalMirrorOutcome::Same:
    case CalMirrorOutcome::Created:
    case CalMirrorOutcome::Replaced:
    case CalMirrorOutcome::KeptLocal:
    case CalMirrorOutcome::PartialStore:
    case CalMirrorOutcome::WriteFailed: // the local file was kept (unless `load` says otherwise)
      *loadFrom = load.value_or(CalLoadFrom::LocalFile);
      break;
    default:
      *loadFrom = load.value_or(CalLoadFrom::Nothing);
      break;
    }
  }
  return outcome;
}

bool CalMirror_WriteKeepingBackup(const std::string& fileName, std::string_view copy, bool tell) {
  std::string local;
  const CalLocalState state = CalMirror_ReadLocal(fileName, local);
  if (state == CalLocalState::Unreadable) return false;
  const bool keep = state == CalLocalState::Present && !local.empty() && local != copy;
  if (keep && !WriteFileAtomic(backupName(fileName), local)) return false;
  if (!WriteFileAtomic(fileName, copy)) return false;
  CalMirror_FileWrittenForInstrument(fileName);
  if (keep && tell) {
    tellReplaced(fileName);
  } else if (keep) {
    WriteLog(fileName + " replaced; the previous file is kept as " + backupName(fileName));
  }
  return true;
}
