// The calibration mirror rule (cal_mirror.h): a copy from the instrument
// never replaces a good local calibration with a worse one, never replaces
// one without keeping it as <name>.bak, and a store into the instrument is
// settled by what the instrument holds.
#include "link/cal_mirror.h"

#include <algorithm>
#include <set>
#include <vector>

#include "app/app.h"
#include "app/messages/messages.h"
#include "app/resources/files.h"
#include "app/resources/text.h"
#include "link/cal_marker.h"
#include "link/link.h"
#include "platform/platform.h"

namespace {

std::string backupName(const std::string& fileName) { return fileName + ".bak"; }

std::string who() { return activeinstrument.empty() ? std::string("The instrument") : activeinstrument; }

const char* const kAgain = " Store the calibration again from the calibration window.";

// A copy read from the instrument on the link, and everything the rule
// needs to judge it again later (a question answered after the connect).
struct Copy {
  std::string fileName;
  std::string bytes;
  CalCopyKind kind;
  CalCopyRule rule;
  std::string identity; // the instrument on the link
  bool tellsApart;      // whether `identity` tells it from any other
};

bool holds(const Copy& c, std::string_view stored) {
  return c.rule.holdsStore ? c.rule.holdsStore(c.bytes, stored) : std::string_view(c.bytes) == stored;
}

bool valid(const CalCopyRule& rule, std::string_view bytes) {
  return !rule.check || rule.check(bytes) == CalCopyKind::Valid;
}

CalInForce unsaved(std::string bytes) { return {CalLoadFrom::Unsaved, std::move(bytes)}; }

// The entry that applies to `identity`: its own, else one naming none.
const CalMarkerEntry* entryFor(const CalMarker& m, const std::string& identity) {
  const CalMarkerEntry* found = nullptr;
  for (const CalMarkerEntry& e : m.entries) {
    if (CalMarker_Applies(e, identity) && (found == nullptr || e.instrument == identity)) {
      found = &e;
    }
  }
  return found;
}

// The file was just written: for the instrument `own` names (when given),
// whose entry keeps its file again; for every other entry, another's.
void markWritten(const std::string& fileName, const std::string* own) {
  CalMarker m = CalMarker_Read(fileName);
  if (m.state != CalMarkerState::Read) return;
  bool changed = false;
  for (CalMarkerEntry& e : m.entries) {
    const bool displaced = own == nullptr || e.instrument != *own;
    changed = changed || e.displaced != displaced;
    e.displaced = displaced;
  }
  if (changed) CalMarker_Write(fileName, m.entries);
}

// Removes the entry naming `identity`, and any naming none.
void removeEntry(const std::string& fileName, const CalMarker& m, const std::string& identity) {
  std::vector<CalMarkerEntry> kept;
  for (const CalMarkerEntry& e : m.entries) {
    if (!CalMarker_Applies(e, identity)) kept.push_back(e);
  }
  if (m.state == CalMarkerState::Damaged || kept.size() != m.entries.size()) {
    CalMarker_Write(fileName, kept);
  }
}

// The copy completes this instrument's store: its entry goes.
bool settle(const Copy& c, const CalMarker& m) {
  const CalMarkerEntry* e = entryFor(m, c.identity);
  if (e == nullptr || !e->stored.has_value() || !holds(c, *e->stored)) return false;
  removeEntry(c.fileName, m, c.identity);
  WriteLog(c.fileName + ": the calibration read from " + who() + " holds what was stored into it; the store is complete");
  return true;
}

// A marker that cannot be read is reported once a run; after that what it
// keeps is only logged.
void sayDamaged(const std::string& fileName, const std::string& text) {
  static std::set<std::string> told;
  if (told.insert(fileName).second) {
    ShowMessage(text);
  } else {
    WriteLog(text);
  }
}

// The instrument may hold a partial store: the file stays in force, unless
// it went to another instrument since (or is gone), when the bytes the store
// was given become the file again.
CalMirrorOutcome partialStore(const Copy& c, const CalMarker& m, const CalMarkerEntry& e, const std::string& local,
                              bool haveLocal, CalInForce& inForce) {
  const bool localHolds = haveLocal && !local.empty();
  if (e.stored.has_value() && (!localHolds || (e.displaced && local != *e.stored))) {
    const std::string head = who() + " holds a partial calibration store, and " + c.fileName +
                             (haveLocal ? " held another calibration since" : " was missing");
    if (!valid(c.rule, *e.stored)) {
      // Bytes no store could have been given: a hand-edited or damaged marker.
      inForce = localHolds ? CalInForce{CalLoadFrom::LocalFile, {}} : CalInForce{};
      ShowMessage("Warning #0099 " + CalMirror_MarkerName(c.fileName) +
                  " is damaged: the calibration it holds for " + who() + " is not valid, so it is not written back; " +
                  (localHolds ? c.fileName + " was kept and loaded." : "readings are not calibrated.") + kAgain);
      return localHolds ? CalMirrorOutcome::PartialStore : CalMirrorOutcome::NoCalibration;
    }
    const bool keep = localHolds;
    if ((keep && !WriteFileAtomic(backupName(c.fileName), local)) || !WriteFileAtomic(c.fileName, *e.stored)) {
      inForce = c.rule.useUnsaved ? unsaved(*e.stored) : CalInForce{};
      ShowMessage("Error #0089 " + head + ": the calibration being stored could not be written back into " +
                  c.fileName +
                  (c.rule.useUnsaved ? ", so it is used without being saved." : ", so readings are not calibrated.") +
                  kAgain);
      return c.rule.useUnsaved ? CalMirrorOutcome::PartialStore : CalMirrorOutcome::NoCalibration;
    }
    markWritten(c.fileName, &e.instrument);
    inForce = {CalLoadFrom::LocalFile, {}};
    ShowMessage("Warning #0088 " + head + ": the calibration being stored was written back into " + c.fileName +
                " and loaded" + (keep ? ", and the file it replaced is kept as " + backupName(c.fileName) : "") + "." +
                kAgain);
    return CalMirrorOutcome::PartialStore;
  }
  inForce = localHolds ? CalInForce{CalLoadFrom::LocalFile, {}} : CalInForce{};
  if (m.state == CalMarkerState::Damaged) {
    sayDamaged(c.fileName,
               "Warning #0099 " + CalMirror_MarkerName(c.fileName) + " is damaged (" + m.why + "), so " + who() +
                   " may hold a partial calibration store: " +
                   (localHolds ? c.fileName + " was kept and loaded."
                               : "there is no " + c.fileName + ", and readings are not calibrated.") +
                   kAgain);
  } else if (!localHolds) {
    ShowMessage("Warning #0069 " + who() + " holds a partial calibration store and there is no " + c.fileName +
                ": readings are not calibrated." + kAgain);
  } else {
    ShowMessage("Warning #0070 " + who() + " holds a partial calibration store: " + c.fileName +
                " was kept and loaded." + kAgain);
  }
  return localHolds ? CalMirrorOutcome::PartialStore : CalMirrorOutcome::NoCalibration;
}

// The answers given this run, so that a reconnect of the same instrument
// holding the same calibration is not asked again.
struct Answer {
  std::string fileName, identity, copy;
  bool yes;
};
std::vector<Answer>& answers() {
  static std::vector<Answer> list;
  return list;
}

std::optional<bool> answerGiven(const Copy& c) {
  for (const Answer& a : answers()) {
    if (a.fileName == c.fileName && a.identity == c.identity && a.copy == c.bytes) return a.yes;
  }
  return std::nullopt;
}

bool ask(const Copy& c) {
  const std::string title = "Warning #0097";
  const std::string body =
      "The instrument connected as " + c.identity + " holds a calibration that equals neither " + c.fileName +
      " nor the calibration whose store into " + c.identity +
      " was cut short. Is this the instrument whose store was cut short?\r\n\r\n"
      "Yes: the calibration stored for it stays in force (" + c.fileName +
      ", or the calibration being stored where " + c.fileName +
      " went to another instrument since), and it is to be stored again.\r\n"
      "No: it is another instrument: " + c.fileName + " takes its calibration (the previous file is kept as " +
      backupName(c.fileName) + "), and the store cut short stays on record for the instrument it was meant for.";
  const bool yes = plat::messageBox(title, body, plat::MsgYesNo | plat::MsgIconWarning) == plat::ResultYes;
  WriteLog(title + " " + body + (yes ? " Yes" : " No"));
  answers().push_back({c.fileName, c.identity, c.bytes, yes});
  return yes;
}

CalMirrorOutcome take(const Copy& c, std::optional<bool> answer, CalInForce& inForce);

// The marker's part of the rule.  True when it decided (`outcome` set).
bool markerRule(const Copy& c, std::optional<bool> answer, const std::string& local, bool haveLocal, bool& quiet,
                CalInForce& inForce, CalMirrorOutcome& outcome) {
  quiet = false;
  const CalMarker m = CalMarker_Read(c.fileName);
  const CalMarkerEntry* e = entryFor(m, c.identity);
  if (e == nullptr) return false;
  if (settle(c, m)) {
    quiet = true;
    return false;
  }
  if (haveLocal && c.bytes == local) return false; // nothing to decide: the file is what the instrument holds
  // An identity that cannot tell two instruments apart: the user can.
  if (!c.tellsApart && !e->instrument.empty()) {
    if (!answer.has_value()) answer = answerGiven(c);
    if (!answer.has_value() && c.rule.reload && MessageBoxesHeld()) {
      // Asked once the connect has finished; meanwhile the file, untouched,
      // stays in force.
      RunAfterMessageHolds([c] {
        CalInForce after;
        take(c, ask(c), after);
        c.rule.reload(after);
      });
      inForce = haveLocal && !local.empty() ? CalInForce{CalLoadFrom::LocalFile, {}} : CalInForce{};
      outcome = CalMirrorOutcome::Asking;
      return true;
    }
    if (!answer.has_value()) answer = ask(c);
    if (!*answer) return false; // another instrument: the ordinary rule, the entry left for its own
  }
  outcome = partialStore(c, m, *e, local, haveLocal, inForce);
  return true;
}

void tellReplaced(const std::string& fileName) {
  ShowMessage("Info #0075 " + who() + "'s calibration differs from " + fileName + ": " + fileName +
              " now holds the instrument's calibration, and the previous file is kept as " + backupName(fileName) +
              ".");
}

// The ordinary rule.
CalMirrorOutcome ordinary(const Copy& c, const std::string& local, bool haveLocal, bool quiet, CalInForce& inForce) {
  const std::string& f = c.fileName;
  inForce = {CalLoadFrom::LocalFile, {}};
  if (c.kind != CalCopyKind::Valid) {
    const bool blank = c.kind == CalCopyKind::Blank;
    const std::string head = std::string(blank ? "Warning #0071 " : "Warning #0072 ") + who() +
                             (blank ? " holds no calibration" : " holds a calibration that is not valid");
    if (haveLocal) {
      ShowMessage(head + ": " + f + " was kept and is used.");
      return CalMirrorOutcome::KeptLocal;
    }
    inForce = {};
    ShowMessage(head + " and there is no " + f + ": readings are not calibrated.");
    return CalMirrorOutcome::NoCalibration;
  }
  if (haveLocal && local == c.bytes) {
    return CalMirrorOutcome::Same;
  }
  if (haveLocal && !WriteFileAtomic(backupName(f), local)) {
    ShowMessage("Error #0073 " + who() + "'s calibration differs from " + f + ", but " + backupName(f) +
                " could not be written: " + f + " was kept and is used.");
    return CalMirrorOutcome::WriteFailed;
  }
  if (!WriteFileAtomic(f, c.bytes)) {
    // The file, when there is one, is as it was (WriteFileAtomic).
    if (!haveLocal) inForce = c.rule.useUnsaved ? unsaved(c.bytes) : CalInForce{};
    ShowMessage("Error #0074 " + f + " could not be written with the calibration from " + who() +
                (haveLocal             ? ": the file was kept and is used."
                 : c.rule.useUnsaved ? ": the calibration is used without being saved."
                                      : ": readings are not calibrated."));
    return CalMirrorOutcome::WriteFailed;
  }
  markWritten(f, nullptr);
  if (!haveLocal) {
    return CalMirrorOutcome::Created;
  }
  if (c.rule.tellWhenReplaced && !quiet) {
    tellReplaced(f);
  } else {
    WriteLog(f + " replaced by the calibration from " + who() + "; the previous file is kept as " + backupName(f));
  }
  return CalMirrorOutcome::Replaced;
}

// The file exists but cannot be read: it is left as it is.  The copy is
// used unsaved where the family can, but never one that a store cut short
// may have mixed.
void unreadableFile(const Copy& c, const std::string& why, CalInForce& inForce) {
  const CalMarker m = CalMarker_Read(c.fileName);
  const bool useCopy = c.rule.useUnsaved && c.kind == CalCopyKind::Valid &&
                       (settle(c, m) || entryFor(m, c.identity) == nullptr);
  inForce = useCopy ? unsaved(c.bytes) : CalInForce{};
  ShowMessage("Error #0068 " + c.fileName + " cannot be read (" + why + "): it is left as it is, and the calibration in " +
              who() + (useCopy ? " is used without being saved." : " is not copied into it."));
}

CalMirrorOutcome take(const Copy& c, std::optional<bool> answer, CalInForce& inForce) {
  std::string local;
  std::string why;
  CalLocalState state = CalMirror_ReadLocal(c.fileName, local, &why);
  if (state == CalLocalState::Unreadable) {
    unreadableFile(c, why, inForce);
    return CalMirrorOutcome::LocalUnreadable;
  }
  if (state == CalLocalState::Present && !c.rule.placeholder.empty() && local == c.rule.placeholder) {
    state = CalLocalState::Missing; // our own stand-in for a missing file
    local.clear();
  }
  const bool haveLocal = state == CalLocalState::Present;
  bool quiet = false;
  CalMirrorOutcome outcome{};
  if (markerRule(c, answer, local, haveLocal, quiet, inForce, outcome)) {
    return outcome;
  }
  return ordinary(c, local, haveLocal, quiet, inForce);
}

Copy copyOnLink(const std::string& fileName, std::string_view copy, CalCopyKind kind, const CalCopyRule& rule) {
  return {fileName, std::string(copy), kind, rule, Link_InstrumentIdentity(), Link_InstrumentTellsApart()};
}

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
  return std::all_of(copy.begin(), copy.end(), [](char c) { return static_cast<unsigned char>(c) == 0xFF; });
}

bool CalMirror_CopyIsText(std::string_view copy) {
  // A technician's name in Latin-1 or UTF-8 (bytes 0x80..0xFF) is text; NUL
  // and the control bytes but tab, CR and LF (DEL included) are what
  // garbled words bring.
  return std::none_of(copy.begin(), copy.end(), [](char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return (u < 32 || u == 127) && u != '\t' && u != '\r' && u != '\n';
  });
}

CalMirrorOutcome CalMirror_TakeInstrumentCopy(const std::string& fileName, std::string_view copy, CalCopyKind kind,
                                              const CalCopyRule& rule, CalInForce* inForce) {
  CalInForce f;
  const CalMirrorOutcome outcome = take(copyOnLink(fileName, copy, kind, rule), std::nullopt, f);
  if (inForce != nullptr) *inForce = std::move(f);
  return outcome;
}

bool CalMirror_PendingStoreRule(const std::string& fileName, std::string_view copy, CalCopyKind kind,
                                const CalCopyRule& rule, CalInForce& inForce, bool& quiet) {
  const Copy c = copyOnLink(fileName, copy, kind, rule);
  std::string local;
  std::string why;
  const CalLocalState state = CalMirror_ReadLocal(fileName, local, &why);
  if (state == CalLocalState::Unreadable) {
    // The family's own rule deals with an unreadable file, unless a store
    // into this instrument may be partial.
    const CalMarker m = CalMarker_Read(fileName);
    quiet = settle(c, m);
    if (quiet || entryFor(m, c.identity) == nullptr) return false;
    unreadableFile(c, why, inForce);
    return true;
  }
  CalMirrorOutcome outcome{};
  return markerRule(c, std::nullopt, local, state == CalLocalState::Present, quiet, inForce, outcome);
}

void CalMirror_SettleStore(const std::string& fileName, std::string_view copy, const CalCopyRule& rule) {
  settle(copyOnLink(fileName, copy, CalCopyKind::Valid, rule), CalMarker_Read(fileName));
}

CalInForce CalMirror_InForceWithoutCopy(const std::string& fileName, const CalCopyRule& rule) {
  std::string local;
  const bool localHolds = CalMirror_ReadLocal(fileName, local) == CalLocalState::Present && !local.empty() &&
                          (rule.placeholder.empty() || local != rule.placeholder);
  const CalMarker m = CalMarker_Read(fileName);
  const CalMarkerEntry* e = entryFor(m, Link_InstrumentIdentity());
  if (rule.useUnsaved && e != nullptr && e->stored.has_value() && (!localHolds || e->displaced) &&
      valid(rule, *e->stored)) {
    return unsaved(*e->stored);
  }
  return localHolds ? CalInForce{CalLoadFrom::LocalFile, {}} : CalInForce{};
}

namespace {

bool writeKeepingBackup(const std::string& fileName, std::string_view bytes, bool tell, bool fromInstrument) {
  std::string local;
  const CalLocalState state = CalMirror_ReadLocal(fileName, local);
  if (state == CalLocalState::Unreadable) return false;
  const bool keep = state == CalLocalState::Present && !local.empty() && local != bytes;
  if (keep && !WriteFileAtomic(backupName(fileName), local)) return false;
  if (!WriteFileAtomic(fileName, bytes)) return false;
  const std::string identity = Link_InstrumentIdentity();
  markWritten(fileName, fromInstrument ? nullptr : &identity);
  if (keep && tell) {
    tellReplaced(fileName);
  } else if (keep) {
    WriteLog(fileName + " replaced; the previous file is kept as " + backupName(fileName));
  }
  return true;
}

bool storeStarting(const std::string& fileName, std::optional<std::string_view> stored) {
  const CalMarker m = CalMarker_Read(fileName); // a damaged marker is replaced
  const std::string now = Link_InstrumentIdentity();
  std::vector<CalMarkerEntry> kept;
  for (const CalMarkerEntry& e : m.entries) {
    if (m.state != CalMarkerState::Read || e.instrument == now) continue; // this instrument's entry is made anew
    kept.push_back(e);
    kept.back().displaced = true; // the file now goes to another instrument
  }
  kept.push_back({now, stored ? std::optional<std::string>(std::string(*stored)) : std::nullopt, false});
  return CalMarker_Write(fileName, kept);
}

} // namespace

bool CalMirror_WriteKeepingBackup(const std::string& fileName, std::string_view bytes, bool tellReplaced) {
  return writeKeepingBackup(fileName, bytes, tellReplaced, false);
}

bool CalMirror_WriteInstrumentCopy(const std::string& fileName, std::string_view copy, bool tellReplaced) {
  return writeKeepingBackup(fileName, copy, tellReplaced, true);
}

std::string CalMirror_MarkerName(const std::string& fileName) { return fileName + ".partial"; }

bool CalMirror_StoreStarting(const std::string& fileName) { return storeStarting(fileName, std::nullopt); }

bool CalMirror_StoreStarting(const std::string& fileName, std::string_view stored) {
  return storeStarting(fileName, stored);
}

CalPendingStore CalMirror_PendingStore(const std::string& fileName) {
  CalPendingStore out;
  const CalMarker m = CalMarker_Read(fileName);
  if (const CalMarkerEntry* e = entryFor(m, Link_InstrumentIdentity())) {
    out.pending = true;
    out.stored = e->stored;
    out.displaced = e->displaced;
  }
  return out;
}

bool CalMirror_PartialStorePending(const std::string& fileName) { return CalMirror_PendingStore(fileName).pending; }

void CalMirror_StoreFinished(const std::string& fileName, bool verified, const std::string& detail) {
  if (!verified) {
    CalMirror_StoreFailed(fileName, "Error #0067 " + who() + ": storing " + fileName + " in the instrument failed" +
                                        (detail.empty() ? std::string() : " " + detail) +
                                        "; the instrument may now hold a partial store. " + fileName +
                                        " is kept as the calibration: store it again from the calibration window.");
    return;
  }
  removeEntry(fileName, CalMarker_Read(fileName), Link_InstrumentIdentity());
}

void CalMirror_StoreFailed(const std::string& fileName, const std::string& message) {
  const CalMarker m = CalMarker_Read(fileName);
  const std::string now = Link_InstrumentIdentity();
  if (m.state != CalMarkerState::Damaged &&
      std::none_of(m.entries.begin(), m.entries.end(), [&now](const CalMarkerEntry& e) { return e.instrument == now; })) {
    // The marker could not be written when the store started.
    std::vector<CalMarkerEntry> entries = m.entries;
    entries.push_back({now, std::nullopt, false});
    CalMarker_Write(fileName, entries);
  }
  ShowMessage(message);
}
