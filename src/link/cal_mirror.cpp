// The calibration mirror rule (cal_mirror.h): a copy from the instrument
// never replaces a good local calibration with a worse one, never replaces
// one without keeping it as <name>.bak, and a store into the instrument is
// settled by what the instrument holds.
#include "link/cal_mirror.h"

#include <algorithm>
#include <set>

#include "app/app.h"
#include "app/messages/messages.h"
#include "app/resources/dates.h"
#include "app/resources/files.h"
#include "app/resources/text.h"
#include "link/cal_marker.h"
#include "link/link.h"
#include "platform/clock.h"
#include "platform/platform.h"

namespace {

const char* const kAgain = " Store the calibration again from the calibration window.";

std::string backupName(const std::string& fileName) { return fileName + ".bak"; }

std::string who() { return activeinstrument.empty() ? std::string("The instrument") : activeinstrument; }

bool sameStore(const CalStoreEntry& a, const CalStoreEntry& b) {
  return a.instrument == b.instrument && a.when == b.when && a.stored == b.stored;
}

// What this run remembers: the answers given, so that a reconnect (the
// power analyser's automatic ones) is not asked again, and the messages
// said once a run.
struct Answer {
  std::string fileName, identity, copy;
  CalStoreEntry store;
  bool yes;
  uint64_t connection;
};
struct RunMemory {
  std::vector<Answer> answers;
  std::set<std::string> said;
};
RunMemory& run() {
  static RunMemory memory;
  return memory;
}

// Shows `text` the first time `key` comes up this run, then only logs it:
// an instrument reconnecting (the power analyser does so by itself on a
// shaky link) is not told the same again.
void sayOnce(const std::string& key, const std::string& text) {
  if (run().said.insert(key).second) {
    ShowMessage(text);
  } else {
    WriteLog(text);
  }
}

// A copy read from the instrument on the link, and everything the rule
// needs to judge it again later (a question answered after the connect).
struct Copy {
  CalCopyRule rule;
  std::string bytes;
  CalCopyKind kind;
  std::string identity; // the instrument on the link
  bool tellsApart;      // whether `identity` tells it from any other
  uint64_t connection;
};

// A failure to write this copy: said once a run for the instrument and
// copy (a download tries a write again; a reconnect takes the same copy).
void sayWriteFailed(const Copy& c, const std::string& text) {
  sayOnce(text + "\n" + c.identity + "\n" + c.bytes, text);
}

bool holds(const CalCopyRule& rule, std::string_view copy, std::string_view stored) {
  return rule.holdsStore ? rule.holdsStore(copy, stored) : copy == stored;
}

bool valid(const CalCopyRule& rule, std::string_view bytes) {
  return !rule.check || rule.check(bytes) == CalCopyKind::Valid;
}

CalInForce unsaved(std::string bytes) { return {CalLoadFrom::Unsaved, std::move(bytes)}; }

// The file as the rule sees it: the placeholder is no file.
struct Local {
  CalLocalState state = CalLocalState::Missing;
  std::string bytes, why;
  bool holdsAny() const { return state == CalLocalState::Present && !bytes.empty(); }
  CalInForce inForce() const { return holdsAny() ? CalInForce{CalLoadFrom::LocalFile, {}} : CalInForce{}; }
};

Local readLocal(const CalCopyRule& rule) {
  Local l;
  l.state = CalMirror_ReadLocal(rule.fileName, l.bytes, &l.why);
  if (l.state == CalLocalState::Present && !rule.placeholder.empty() && l.bytes == rule.placeholder) {
    l.bytes.clear();
  }
  return l;
}

// The entries that apply to `identity`, newest first.
std::vector<CalStoreEntry> applying(const CalMarker& m, const std::string& identity) {
  std::vector<CalStoreEntry> out;
  for (auto e = m.entries.rbegin(); e != m.entries.rend(); ++e) {
    if (e->instrument.empty() || e->instrument == identity) out.push_back(*e);
  }
  return out;
}

void removeStores(const std::string& fileName, const std::function<bool(const CalStoreEntry&)>& goes) {
  const CalMarker m = CalMarker_Read(fileName);
  std::vector<CalStoreEntry> kept;
  for (const CalStoreEntry& e : m.entries) {
    if (m.state == CalMarkerState::Read && !goes(e)) kept.push_back(e);
  }
  if (kept.size() != m.entries.size()) CalMarker_Write(fileName, kept);
}

void removeStore(const std::string& fileName, const CalStoreEntry& store) {
  bool removed = false;
  removeStores(fileName, [&](const CalStoreEntry& e) { return !removed && (removed = sameStore(e, store)); });
}

std::string storeOf(const CalStoreEntry& e) { return e.when.empty() ? "" : " (the store begun " + e.when + ")"; }

bool ask(const Copy& c, const CalStoreEntry& e, bool more) {
  const std::string& f = c.rule.fileName;
  const std::string title = "Warning #0097";
  const std::string body =
      "The instrument connected as " + c.identity + " holds a calibration that equals neither " + f +
      " nor the calibration whose store into " + c.identity + (e.when.empty() ? "" : " on " + e.when) +
      " was cut short. Is this the instrument whose store was cut short?\r\n\r\n"
      "Yes: the calibration being stored goes into " + f + " (a differing file is kept as " + backupName(f) +
      ") and is used; store it again.\r\nNo: it is another instrument" +
      (more ? "; you are asked about the next store cut short."
            : ": " + f + " takes its calibration (the previous file is kept as " + backupName(f) +
                  "), and the stores cut short stay on record for the instruments they were meant for.");
  const bool yes = plat::messageBox(title, body, plat::MsgYesNo | plat::MsgIconWarning) == plat::ResultYes;
  WriteLog(title + " " + body + (yes ? " Yes" : " No"));
  run().answers.push_back({f, c.identity, c.bytes, e, yes, c.connection});
  return yes;
}

std::optional<bool> answerGiven(const Copy& c, const CalStoreEntry& e) {
  for (const Answer& a : run().answers) {
    if (a.fileName == c.rule.fileName && a.identity == c.identity && a.copy == c.bytes && sameStore(a.store, e)) {
      return a.yes;
    }
  }
  return std::nullopt;
}

// The store `e` was cut short: the bytes being stored go on file and in force.
CalTaken cutShort(const Copy& c, const CalStoreEntry& e, const Local& local) {
  const std::string& f = c.rule.fileName;
  const std::string once = "0070 " + f + " " + c.identity + " " + c.bytes;
  const CalMirrorOutcome ends = local.holdsAny() ? CalMirrorOutcome::CutStore : CalMirrorOutcome::NoCalibration;
  if (!e.stored.has_value()) {
    // An earlier version's entry, without bytes: the file stays.
    sayOnce(once, local.holdsAny() ? "Warning #0070 " + who() + " holds a partial calibration store: " + f +
                                         " was kept and loaded." + kAgain
                                   : "Warning #0069 " + who() + " holds a partial calibration store and there is no " +
                                         f + ": readings are not calibrated." + kAgain);
    return {ends, local.inForce()};
  }
  if (!valid(c.rule, *e.stored)) {
    // Bytes no store could have been given: a hand-edited or damaged marker.
    sayOnce("0099 " + f, "Warning #0099 " + CalMirror_MarkerName(f) + " is damaged: the calibration it holds for " +
                             who() + " is not valid, so it is not used; " +
                             (local.holdsAny() ? f + " was kept and loaded." : "readings are not calibrated.") +
                             kAgain);
    return {ends, local.inForce()};
  }
  const std::string head = who() + " holds a partial calibration store" + storeOf(e);
  const bool keep = local.holdsAny() && local.bytes != *e.stored;
  if (local.bytes != *e.stored && !CalMirror_WriteKeepingBackup(f, *e.stored)) {
    sayOnce(once, "Error #0089 " + head + ": the calibration being stored could not be written into " + f +
                      ", so it is used without being saved." + kAgain);
    return {CalMirrorOutcome::CutStore, unsaved(*e.stored)};
  }
  sayOnce(once, "Warning #0070 " + head + ": " + f + " holds the calibration being stored and is loaded" +
                    (keep ? ", and the file it replaced is kept as " + backupName(f) : "") + "." + kAgain);
  return {CalMirrorOutcome::CutStore, {CalLoadFrom::LocalFile, {}}};
}

// The ordinary rule; `quiet`: a replacement is logged, not told.
CalTaken ordinary(const Copy& c, const Local& local, bool quiet) {
  const std::string& f = c.rule.fileName;
  if (c.kind != CalCopyKind::Valid) {
    const bool blank = c.kind == CalCopyKind::Blank;
    const std::string head = std::string(blank ? "Warning #0071 " : "Warning #0072 ") + who() +
                             (blank ? " holds no calibration" : " holds a calibration that is not valid");
    if (local.holdsAny()) {
      ShowMessage(head + ": " + f + " was kept and is used.");
      return {CalMirrorOutcome::KeptLocal, local.inForce()};
    }
    ShowMessage(head + " and there is no " + f + ": readings are not calibrated.");
    return {CalMirrorOutcome::NoCalibration, {}};
  }
  if (local.state == CalLocalState::Present && local.bytes == c.bytes) {
    return {CalMirrorOutcome::Same, {CalLoadFrom::LocalFile, {}}};
  }
  // A file that cannot be written never keeps the instrument's own
  // calibration from being used.
  if (local.holdsAny() && !WriteFileAtomic(backupName(f), local.bytes)) {
    sayWriteFailed(c, "Error #0073 " + who() + "'s calibration differs from " + f + ", but " + backupName(f) +
                          " could not be written: " + f + " was left as it is, and the calibration in " + who() +
                          " is used without being saved.");
    return {CalMirrorOutcome::WriteFailed, unsaved(c.bytes)};
  }
  if (!WriteFileAtomic(f, c.bytes)) {
    sayWriteFailed(c, "Error #0074 " + f + " could not be written with the calibration from " + who() + ": " +
                          (local.state == CalLocalState::Present ? "the file was left as it is, and " : "") +
                          "the calibration is used without being saved.");
    return {CalMirrorOutcome::WriteFailed, unsaved(c.bytes)};
  }
  if (!local.holdsAny()) {
    return {CalMirrorOutcome::Created, {CalLoadFrom::LocalFile, {}}};
  }
  const std::string text = "Info #0075 " + who() + "'s calibration differs from " + f + ": " + f +
                           " now holds the instrument's calibration, and the previous file is kept as " +
                           backupName(f) + ".";
  if (c.rule.tellWhenReplaced && !quiet && !holds(c.rule, c.bytes, local.bytes)) {
    ShowMessage(text);
  } else {
    WriteLog(text);
  }
  return {CalMirrorOutcome::Replaced, {CalLoadFrom::LocalFile, {}}};
}

CalTaken take(const Copy& c, bool mayDefer) {
  const std::string& f = c.rule.fileName;
  const Local local = readLocal(c.rule);
  const CalMarker m = CalMarker_Read(f);
  const std::vector<CalStoreEntry> entries = applying(m, c.identity);
  // A copy holding what a store was given completes that store.
  bool completed = false;
  for (const CalStoreEntry& e : entries) {
    if (e.stored.has_value() && holds(c.rule, c.bytes, *e.stored)) {
      removeStore(f, e);
      WriteLog(f + ": the calibration read from " + who() + " holds what was stored into it" + storeOf(e) +
               "; the store is complete");
      completed = true;
      break;
    }
  }
  if (local.state == CalLocalState::Unreadable) {
    // Left as it is.  The copy is used unsaved, but never one that a store
    // cut short may have mixed.
    const bool useCopy = c.kind == CalCopyKind::Valid && (completed || entries.empty());
    ShowMessage("Error #0068 " + f + " cannot be read (" + local.why + "): it is left as it is, and the calibration in " +
                who() +
                (useCopy ? " is used without being saved." : " is not copied into it: readings are not calibrated."));
    return {CalMirrorOutcome::LocalUnreadable, useCopy ? unsaved(c.bytes) : CalInForce{}};
  }
  const bool sameAsFile = local.state == CalLocalState::Present && local.bytes == c.bytes;
  if (!completed && !sameAsFile && !entries.empty()) {
    if (m.state == CalMarkerState::Damaged) {
      sayOnce("0099 " + f, "Warning #0099 " + CalMirror_MarkerName(f) + " is damaged (" + m.why + "), so " + who() +
                               " may hold a partial calibration store: " +
                               (local.holdsAny() ? f + " was kept and loaded."
                                                 : "there is no " + f + ", and readings are not calibrated.") +
                               kAgain);
      return {local.holdsAny() ? CalMirrorOutcome::CutStore : CalMirrorOutcome::NoCalibration, local.inForce()};
    }
    if (c.tellsApart || entries.front().instrument.empty()) {
      return cutShort(c, entries.front(), local);
    }
    // An identity that cannot tell two instruments apart: the user can,
    // unless the copy is no calibration at all (the file then stays).
    for (size_t i = 0; i < entries.size() && c.kind == CalCopyKind::Valid; ++i) {
      std::optional<bool> yes = answerGiven(c, entries[i]);
      if (!yes.has_value() && mayDefer && c.rule.reload && MessageBoxesHeld()) {
        // Asked once the connect has finished; meanwhile the file stays.
        RunAfterMessageHolds([c] { c.rule.reload(take(c, false).inForce); });
        return {CalMirrorOutcome::Asking, local.inForce()};
      }
      if (yes.has_value() ? *yes : ask(c, entries[i], i + 1 < entries.size())) {
        return cutShort(c, entries[i], local);
      }
    }
  }
  return ordinary(c, local, completed);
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

CalTaken CalMirror_Take(const CalCopyRule& rule, std::optional<std::string_view> copy, const std::string& failure) {
  const std::string identity = Link_InstrumentIdentity();
  if (copy.has_value()) {
    const CalCopyKind kind = rule.check ? rule.check(*copy) : CalCopyKind::Valid;
    return take({rule, std::string(*copy), kind, identity, Link_InstrumentTellsApart(), Link_ConnectionNumber()},
                true);
  }
  // Nothing whole read: the file, unless this instrument's own store was
  // cut short, whose bytes are then in force.  Never another instrument's.
  const Local local = readLocal(rule);
  CalTaken t{CalMirrorOutcome::CopyFailed, local.inForce()};
  for (const CalStoreEntry& e : applying(CalMarker_Read(rule.fileName), identity)) {
    if (Link_InstrumentTellsApart() && e.instrument == identity && e.stored.has_value() && valid(rule, *e.stored) &&
        !(local.state == CalLocalState::Present && local.bytes == *e.stored)) {
      t.inForce = unsaved(*e.stored);
      break;
    }
  }
  ShowMessage("Error #0076 " + failure + ", '" + rule.fileName + "' left unchanged" +
              (t.inForce.from == CalLoadFrom::LocalFile ? " and used."
               : t.inForce.from == CalLoadFrom::Unsaved
                   ? "; the calibration being stored into the instrument is used without being saved."
                   : ": readings are not calibrated."));
  return t;
}

bool CalMirror_WriteKeepingBackup(const std::string& fileName, std::string_view bytes) {
  std::string local;
  const CalLocalState state = CalMirror_ReadLocal(fileName, local);
  if (state == CalLocalState::Unreadable) return false;
  const bool keep = state == CalLocalState::Present && !local.empty() && local != bytes;
  if (keep && !WriteFileAtomic(backupName(fileName), local)) return false;
  if (!WriteFileAtomic(fileName, bytes)) return false;
  if (keep) WriteLog(fileName + " replaced; the previous file is kept as " + backupName(fileName));
  return true;
}

std::string CalMirror_MarkerName(const std::string& fileName) { return fileName + ".partial"; }

CalStoreEntry CalMirror_StoreStarting(const std::string& fileName, std::string_view stored) {
  const plat::LocalTime now = plat::localNow();
  const CalStoreEntry store{Link_InstrumentIdentity(), FormatDateWithMonthName(now) + " " + FormatTime(now),
                            std::string(stored)};
  const bool tellsApart = Link_InstrumentTellsApart();
  const uint64_t connection = Link_ConnectionNumber();
  // This store takes the place of the same instrument's earlier ones.
  const auto takenHere = [&](const CalStoreEntry& e) {
    return std::any_of(run().answers.begin(), run().answers.end(), [&](const Answer& a) {
      return a.yes && a.connection == connection && a.fileName == fileName && sameStore(a.store, e);
    });
  };
  std::vector<CalStoreEntry> entries;
  const CalMarker m = CalMarker_Read(fileName); // a damaged marker is replaced
  for (const CalStoreEntry& e : m.entries) {
    const bool replaced = e.instrument == store.instrument && (tellsApart || e.stored == store.stored || takenHere(e));
    if (m.state == CalMarkerState::Read && !replaced) entries.push_back(e);
  }
  entries.push_back(store);
  CalMarker_Write(fileName, entries);
  return store;
}

void CalMirror_StoreFinished(const std::string& fileName, const CalStoreEntry& store) {
  bool removed = false;
  removeStores(fileName, [&](const CalStoreEntry& e) {
    return e.instrument.empty() || (!removed && (removed = sameStore(e, store)));
  });
  WriteLog(fileName + ": the store into " + who() + storeOf(store) + " is verified");
}

void CalMirror_StoreFailed(const std::string& fileName, const CalStoreEntry& store, const std::string& message) {
  const CalMarker m = CalMarker_Read(fileName);
  if (m.state != CalMarkerState::Damaged &&
      std::none_of(m.entries.begin(), m.entries.end(), [&](const CalStoreEntry& e) { return sameStore(e, store); })) {
    // The marker could not be written when the store started.
    std::vector<CalStoreEntry> entries = m.entries;
    entries.push_back(store);
    CalMarker_Write(fileName, entries);
  }
  ShowMessage(message);
}

std::string CalMirror_StoreCutText(const std::string& fileName, const std::string& detail) {
  return "Error #0067 " + who() + ": storing " + fileName + " in the instrument failed" +
         (detail.empty() ? std::string() : " " + detail) + "; the instrument may now hold a partial store. " +
         fileName + " is kept as the calibration: store it again from the calibration window.";
}

std::vector<CalStoreEntry> CalMirror_Stores(const std::string& fileName) {
  return CalMarker_Read(fileName).entries;
}

void CalMirror_ForgetRun() { run() = RunMemory{}; }
