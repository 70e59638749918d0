// The calibration mirror rule (cal_mirror.h): a copy from the instrument
// never replaces a good local calibration with a worse one, and never
// replaces one without keeping it as <name>.bak.
#include "link/cal_mirror.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/app.h"
#include "app/messages/messages.h"
#include "app/resources/files.h"
#include "app/resources/text.h"
#include "link/link.h"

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
  for (char c : copy) {
    const unsigned char u = static_cast<unsigned char>(c);
    if ((u < 32 || u > 126) && u != '\t' && u != '\r' && u != '\n') return false;
  }
  return true;
}

bool CalMirror_LocalUsable(CalMirrorOutcome outcome) {
  switch (outcome) {
  case CalMirrorOutcome::Same:
  case CalMirrorOutcome::Created:
  case CalMirrorOutcome::Replaced:
  case CalMirrorOutcome::KeptLocal:
  case CalMirrorOutcome::PartialStore:
    return true;
  default:
    return false;
  }
}

std::string CalMirror_MarkerName(const std::string& fileName) { return fileName + ".partial"; }

namespace {

constexpr const char* kMarkerInstrumentKey = "Instrument=";

bool writeMarker(const std::string& fileName) {
  const std::string marker = CalMirror_MarkerName(fileName);
  const std::string text = std::string(kMarkerInstrumentKey) + Link_InstrumentIdentity() + "\r\n" + who() +
                           " may hold a partial store of " + fileName +
                           ": this file stays the calibration until a store into the instrument is verified.\r\n";
  if (!WriteFileAtomic(marker, text)) {
    WriteLog("Cannot write '" + marker + "'; a store cut short may be taken for the calibration at the next connection");
    return false;
  }
  return true;
}

} // namespace

bool CalMirror_StoreStarting(const std::string& fileName) { return writeMarker(fileName); }

bool CalMirror_PartialStorePending(const std::string& fileName) {
  std::string bytes;
  const FileReadResult r = ReadExistingFile(CalMirror_MarkerName(fileName), bytes, nullptr);
  if (r == FileReadResult::Missing) return false;
  // A marker that exists but cannot be read still says what it says.
  if (r != FileReadResult::Ok) return true;
  const std::string now = Link_InstrumentIdentity();
  const size_t at = bytes.find(kMarkerInstrumentKey);
  if (at == std::string::npos || now.empty()) return true;
  const size_t from = at + std::strlen(kMarkerInstrumentKey);
  const size_t to = bytes.find_first_of("\r\n", from);
  const std::string named = bytes.substr(from, to == std::string::npos ? std::string::npos : to - from);
  // A marker naming no instrument (the device said nothing) applies to any.
  return named.empty() || named == now;
}

void CalMirror_StoreFinished(const std::string& fileName, bool verified, const std::string& detail) {
  const std::string marker = CalMirror_MarkerName(fileName);
  if (verified) {
    if (std::remove(marker.c_str()) != 0 && errno != ENOENT) {
      WriteLog("Cannot remove '" + marker + "': " + std::strerror(errno));
    }
    return;
  }
  writeMarker(fileName);
  ShowMessage("Error #0067 " + who() + ": storing " + fileName + " in the instrument failed" +
              (detail.empty() ? std::string() : " " + detail) +
              "; the instrument now holds a partial store. " + fileName +
              " is kept as the calibration: store it again from the calibration window.");
}

void CalMirror_StoreFailed(const std::string& fileName, const std::string& message) {
  writeMarker(fileName);
  ShowMessage(message);
}

namespace {

void tellReplaced(const std::string& fileName) {
  ShowMessage("Info #0075 " + who() + "'s calibration differs from " + fileName + ": " + fileName +
              " now holds the instrument's calibration, and the previous file is kept as " + backupName(fileName) +
              ".");
}

} // namespace

CalMirrorOutcome CalMirror_TakeInstrumentCopy(const std::string& fileName, std::string_view copy, CalCopyKind kind,
                                              const CalCopyRule& rule) {
  std::string local;
  std::string why;
  CalLocalState state = CalMirror_ReadLocal(fileName, local, &why);
  if (state == CalLocalState::Unreadable) {
    ShowMessage("Error #0068 " + fileName + " cannot be read (" + why +
                "): it is left as it is, and the calibration in " + who() + " is not copied into it.");
    return CalMirrorOutcome::LocalUnreadable;
  }
  if (state == CalLocalState::Present && !rule.placeholder.empty() && local == rule.placeholder) {
    state = CalLocalState::Missing; // our own stand-in for a missing file
  }
  const bool haveLocal = state == CalLocalState::Present;

  if (CalMirror_PartialStorePending(fileName)) {
    if (!haveLocal) {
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
    ShowMessage("Error #0074 " + fileName + " could not be written with the calibration from " + who() +
                (haveLocal ? ": the file was kept and is used." : ": readings are not calibrated."));
    return CalMirrorOutcome::WriteFailed;
  }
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

bool CalMirror_WriteKeepingBackup(const std::string& fileName, std::string_view copy) {
  std::string local;
  const CalLocalState state = CalMirror_ReadLocal(fileName, local);
  if (state == CalLocalState::Unreadable) return false;
  const bool keep = state == CalLocalState::Present && !local.empty() && local != copy;
  if (keep && !WriteFileAtomic(backupName(fileName), local)) return false;
  if (!WriteFileAtomic(fileName, copy)) return false;
  if (keep) tellReplaced(fileName);
  return true;
}
