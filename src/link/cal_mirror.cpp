// The calibration mirror rule (cal_mirror.h).
#include "link/cal_mirror.h"

#include <algorithm>
#include <iterator>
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

// What this run remembers: the answers given, so that a reconnect (the
// power analyser's automatic ones) is not asked again, and the messages said.
struct Answer {
  std::string fileName, identity, copy;
  CalStoreEntry store;
  bool yes;
  uint64_t connection; // the connection it was last used on
};
struct RunMemory { std::vector<Answer> answers; std::set<std::string> said; };
RunMemory& run() { static RunMemory memory; return memory; }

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

// Said once a run for what it says: `text` (or any text of `kind`) about
// the instrument and copy, the file it leaves (`file`) and the store `when`:
// a unit reconnecting by itself is not told the same again.
void sayForCopy(const Copy& c, const std::string& text, const std::string& file, const std::string& kind = {},
                const std::string& when = {}) {
  const std::string& what = kind.empty() ? text : kind;
  CalMirror_SayOnce(what + "\n" + c.rule.fileName + "\n" + c.identity + "\n" + c.bytes + "\n" + file + "\n" + when, text);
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
  bool holdsSame(const CalCopyRule& rule, std::string_view other) const {
    return holdsAny() && (bytes == other || (rule.same && rule.same(bytes, other)));
  }
  CalInForce inForce() const { return holdsAny() ? CalInForce{CalLoadFrom::LocalFile, {}} : CalInForce{}; }
  // Whether writing `other` keeps this file as the backup: it holds another calibration, not blank.
  bool keptFor(const CalCopyRule& rule, std::string_view other) const {
    return holdsAny() && (!rule.check || rule.check(bytes) != CalCopyKind::Blank) && !holdsSame(rule, other) &&
           !holds(rule, other, bytes);
  }
  // What to say of a file holding no calibration.
  std::string none(const std::string& f) const {
    return state == CalLocalState::Missing ? "there is no " + f : f + " holds none";
  }
};

Local readLocal(const CalCopyRule& rule) {
  Local l;
  l.state = CalMirror_ReadLocal(rule.fileName, l.bytes, &l.why);
  if (l.state == CalLocalState::Present && !rule.placeholder.empty() && l.bytes == rule.placeholder) {
    l.bytes.clear();
  }
  return l;
}

// The one write of a calibration file: a file holding another calibration
// is kept as <name>.bak first (Kept); one holding none, or the same, never
// replaces the backup, which keeps the last other calibration.
enum class Written { Ok, Kept, BackupFailed, FileFailed };
Written writeKeepingBackup(const CalCopyRule& rule, const Local& local, std::string_view bytes) {
  const std::string& f = rule.fileName;
  const bool keep = local.keptFor(rule, bytes);
  if (keep && !WriteFileAtomic(backupName(f), local.bytes)) return Written::BackupFailed;
  if (!WriteFileAtomic(f, bytes)) return Written::FileFailed;
  if (keep) WriteLog(f + " replaced; the previous file is kept as " + backupName(f));
  return keep ? Written::Kept : Written::Ok;
}

// The entries that apply to `identity`, newest first.
std::vector<CalStoreEntry> applying(const CalMarker& m, const std::string& identity) {
  std::vector<CalStoreEntry> out;
  for (auto e = m.entries.rbegin(); e != m.entries.rend(); ++e) {
    if (e->instrument.empty() || e->instrument == identity) out.push_back(*e);
  }
  return out;
}

// Removes the store's entry, and with `unnamed` every entry naming no
// instrument; a damaged marker goes whole.
void removeStore(const std::string& fileName, const CalStoreEntry& store, bool unnamed) {
  const CalMarker m = CalMarker_Read(fileName);
  std::vector<CalStoreEntry> kept;
  bool removed = false;
  for (const CalStoreEntry& e : m.entries) {
    const bool goes = (unnamed && e.instrument.empty()) || (!removed && (removed = e == store));
    if (m.state == CalMarkerState::Read && !goes) kept.push_back(e);
  }
  if (kept.size() != m.entries.size()) CalMarker_Write(fileName, kept);
}

// "the calibration store begun <when>", or "a calibration store" (no time kept).
std::string storeOf(const CalStoreEntry& e) {
  return e.when.empty() ? "a calibration store" : "the calibration store begun " + e.when;
}

bool ask(const Copy& c, const Local& local, const CalStoreEntry& e, bool more) {
  const std::string& f = c.rule.fileName;
  const auto bak = [&](bool kept) { return kept ? " (the file it replaces is kept as " + backupName(f) + ")" : ""; };
  const std::string body =
      "The instrument connected as " + c.identity +
      (local.holdsAny() ? " holds neither the calibration in " + f + " nor " + storeOf(e) + ", which did not complete"
                        : " does not hold " + storeOf(e) + ", which did not complete (" + local.none(f) + ")") +
      ". Is this the instrument whose store did not complete?\r\n\r\nYes: the calibration being stored goes into " + f +
      bak(e.stored.has_value() && local.keptFor(c.rule, *e.stored)) + " and is used; store it again.\r\nNo: it is "
      "another instrument" +
      (more ? "; you are asked about the next store that did not complete."
            : ": " +
                  (c.kind == CalCopyKind::Valid ? f + " takes its calibration" + bak(local.keptFor(c.rule, c.bytes))
                   : local.holdsAny()           ? f + " stays in use"
                                                : "readings are not calibrated") +
                  ", and the stores that did not complete stay on record for the instruments they were meant for.");
  const bool yes = plat::messageBox("Warning #0097", body, plat::MsgYesNo | plat::MsgIconWarning) == plat::ResultYes;
  WriteLog("Warning #0097 " + body + (yes ? " Yes" : " No"));
  run().answers.push_back({f, c.identity, c.bytes, e, yes, c.connection});
  return yes;
}

// An answer given earlier this run about this copy and store.  It counts
// for the connection it is used on now, but a Yes about a blank or invalid
// copy only on its own: every unit erased alike gives that copy.
std::optional<bool> answerGiven(const Copy& c, const CalStoreEntry& e) {
  for (Answer& a : run().answers) {
    if (a.fileName == c.rule.fileName && a.identity == c.identity && a.copy == c.bytes && a.store == e &&
        (!a.yes || c.kind == CalCopyKind::Valid || a.connection == c.connection)) {
      a.connection = c.connection;
      return a.yes;
    }
  }
  return std::nullopt;
}

// The marker cannot say which store did not complete: the file stays.
CalTaken damagedMarker(const Copy& c, const Local& local, const std::string& why) {
  const std::string& f = c.rule.fileName;
  CalMirror_SayOnce("0099 " + f, "Warning #0099 " + CalMirror_MarkerName(f) + " is damaged (" + why +
                           "), so a calibration store into " + who() + " may not have completed: " +
                           (local.holdsAny() ? f + " was kept and loaded."
                                             : local.none(f) + ", and readings are not calibrated.") +
                           kAgain);
  return {local.holdsAny() ? CalMirrorOutcome::CutStore : CalMirrorOutcome::NoCalibration, local.inForce()};
}

// The store `e` did not complete: the bytes being stored go on file and in force.
CalTaken cutShort(const Copy& c, const CalStoreEntry& e, const Local& local) {
  const std::string& f = c.rule.fileName;
  const std::string head = who() + ": " + storeOf(e) + " did not complete";
  if (!e.stored.has_value()) {
    // An earlier version's entry, without bytes: the file stays.
    const std::string none = local.none(f);
    sayForCopy(c, (local.holdsAny() ? "Warning #0070 " + head + ": " + f + " was kept and loaded."
                                    : "Warning #0069 " + head + " and " + none + ": readings are not calibrated.") +
                      kAgain, local.bytes, "0070", e.when);
    return {local.holdsAny() ? CalMirrorOutcome::CutStore : CalMirrorOutcome::NoCalibration, local.inForce()};
  }
  if (!valid(c.rule, *e.stored)) {
    // Bytes no store could have been given: a hand-edited or damaged marker.
    return damagedMarker(c, local, "the calibration it holds for " + who() + " is not valid");
  }
  const bool onFile = local.holdsSame(c.rule, *e.stored);
  const Written w = onFile ? Written::Ok : writeKeepingBackup(c.rule, local, *e.stored);
  if (w == Written::BackupFailed || w == Written::FileFailed) {
    sayForCopy(c,
               "Error #0089 " + head + ", and the calibration being stored could not be written into " + f +
                   ", so it is used without being saved." + kAgain,
               local.bytes, "0070", e.when);
    return {CalMirrorOutcome::CutStore, unsaved(*e.stored), true};
  }
  sayForCopy(c,
             "Warning #0070 " + head + ": " + f + " holds the calibration being stored and is loaded" +
                 (w == Written::Kept ? ", and the file it replaced is kept as " + backupName(f) : "") + "." + kAgain,
             onFile ? local.bytes : *e.stored, "0070", e.when);
  return {CalMirrorOutcome::CutStore, {CalLoadFrom::LocalFile, {}}, true};
}

// The ordinary rule; `quiet`: a replacement is logged, not told.
CalTaken ordinary(const Copy& c, const Local& local, bool quiet) {
  const std::string& f = c.rule.fileName;
  if (c.kind != CalCopyKind::Valid) {
    const bool blank = c.kind == CalCopyKind::Blank;
    const std::string head = std::string(blank ? "Warning #0071 " : "Warning #0072 ") + who() +
                             (blank ? " holds no calibration" : " holds a calibration that is not valid");
    if (local.holdsAny()) {
      sayForCopy(c, head + ": " + f + " was kept and is used.", local.bytes);
      return {CalMirrorOutcome::KeptLocal, local.inForce()};
    }
    sayForCopy(c, head + " and " + local.none(f) + ": readings are not calibrated.", local.bytes);
    return {CalMirrorOutcome::NoCalibration, {}};
  }
  if (local.holdsSame(c.rule, c.bytes)) return {CalMirrorOutcome::Same, {CalLoadFrom::LocalFile, {}}, true};
  // A file that cannot be written never keeps the copy from being used.
  const Written w = writeKeepingBackup(c.rule, local, c.bytes);
  if (w == Written::BackupFailed || w == Written::FileFailed) {
    sayForCopy(c, w == Written::BackupFailed
                   ? "Error #0073 " + who() + "'s calibration differs from " + f + ", but " + backupName(f) +
                         " could not be written: " + f + " was left as it is, and the calibration in " + who() +
                         " is used without being saved."
                   : "Error #0074 " + f + " could not be written with the calibration from " + who() + ": " +
                         (local.state == CalLocalState::Present ? "the file was left as it is, and " : "") +
                         "the calibration is used without being saved.",
               local.bytes);
    return {CalMirrorOutcome::WriteFailed, unsaved(c.bytes), true};
  }
  if (w == Written::Kept) { // another calibration was replaced
    const std::string text = "Info #0075 " + who() + "'s calibration differs from " + f + ": " + f +
                             " now holds the instrument's calibration, and the previous file is kept as " +
                             backupName(f) + ".";
    (c.rule.tellWhenReplaced && !quiet ? ShowMessage : WriteLog)(text);
  }
  const CalMirrorOutcome written = local.holdsAny() ? CalMirrorOutcome::Replaced : CalMirrorOutcome::Created;
  return {written, {CalLoadFrom::LocalFile, {}}, true};
}

CalTaken take(const Copy& c, bool mayDefer) {
  const std::string& f = c.rule.fileName;
  const Local local = readLocal(c.rule);
  const CalMarker m = CalMarker_Read(f);
  const std::vector<CalStoreEntry> entries = applying(m, c.identity);
  // A copy holding what a store was given completes that store.
  const auto done = std::find_if(entries.begin(), entries.end(), [&](const CalStoreEntry& e) {
    return e.stored.has_value() && holds(c.rule, c.bytes, *e.stored);
  });
  const bool completed = done != entries.end();
  if (completed) {
    removeStore(f, *done, false);
    WriteLog(f + ": the calibration read from " + who() + " holds what was stored into it (" + storeOf(*done) +
             "); the store is complete");
  }
  if (local.state == CalLocalState::Unreadable) {
    // Left as it is.  The copy is used unsaved, but never one that a store
    // that did not complete may have mixed.
    const bool useCopy = c.kind == CalCopyKind::Valid && (completed || entries.empty());
    sayForCopy(c, "Error #0068 " + f + " cannot be read (" + local.why + "): it is left as it is, and the calibration in " +
                   who() +
                   (useCopy ? " is used without being saved." : " is not copied into it: readings are not calibrated."),
               {});
    return {CalMirrorOutcome::LocalUnreadable, useCopy ? unsaved(c.bytes) : CalInForce{}, useCopy};
  }
  if (!completed && !local.holdsSame(c.rule, c.bytes) && !entries.empty()) {
    if (m.state == CalMarkerState::Damaged) return damagedMarker(c, local, m.why);
    if (c.tellsApart || entries.front().instrument.empty()) return cutShort(c, entries.front(), local);
    // An identity that cannot tell two instruments apart: the user can,
    // whatever the copy holds.  Not where a blank or invalid copy stands
    // beside a file holding the entry's bytes: Yes and No both keep them.
    std::vector<CalStoreEntry> asked;
    std::copy_if(entries.begin(), entries.end(), std::back_inserter(asked), [&](const CalStoreEntry& e) {
      return c.kind == CalCopyKind::Valid || !e.stored.has_value() || !local.holdsSame(c.rule, *e.stored);
    });
    for (size_t i = 0; i < asked.size(); ++i) {
      std::optional<bool> yes = answerGiven(c, asked[i]);
      if (!yes.has_value() && mayDefer && c.rule.reload && MessageBoxesHeld()) {
        // Asked once the connect has finished; meanwhile the file stays.
        RunAfterMessageHolds([c] { c.rule.reload(take(c, false).inForce); });
        return {CalMirrorOutcome::Asking, local.inForce()};
      }
      if (yes.has_value() ? *yes : ask(c, local, asked[i], i + 1 < asked.size())) {
        return cutShort(c, asked[i], local);
      }
    }
  }
  return ordinary(c, local, completed);
}

} // namespace

CalLocalState CalMirror_ReadLocal(const std::string& fileName, std::string& bytes, std::string* why) {
  bytes.clear();
  const FileReadResult r = ReadExistingFile(fileName, bytes, why);
  return r == FileReadResult::Ok        ? CalLocalState::Present
         : r == FileReadResult::Missing ? CalLocalState::Missing
                                        : CalLocalState::Unreadable;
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
  const bool tellsApart = Link_InstrumentTellsApart();
  if (copy.has_value()) {
    const CalCopyKind kind = rule.check ? rule.check(*copy) : CalCopyKind::Valid;
    return take({rule, std::string(*copy), kind, identity, tellsApart, Link_ConnectionNumber()}, true);
  }
  // Nothing whole read: the file, unless this instrument's own store did
  // not complete, whose bytes are then in force.  Never another instrument's.
  const Local local = readLocal(rule);
  CalTaken t{CalMirrorOutcome::CopyFailed, local.inForce()};
  for (const CalStoreEntry& e : applying(CalMarker_Read(rule.fileName), identity)) {
    if (tellsApart && e.instrument == identity && e.stored.has_value() && valid(rule, *e.stored) &&
        !local.holdsSame(rule, *e.stored)) {
      t.inForce = unsaved(*e.stored);
      t.own = true;
      break;
    }
  }
  const std::string used = t.inForce.from == CalLoadFrom::LocalFile ? " and used."
                           : t.inForce.from == CalLoadFrom::Unsaved
                               ? "; the calibration being stored into the instrument is used without being saved."
                               : ": readings are not calibrated.";
  // A shaky link fails read after read: said once a run for what it leaves in force.
  CalMirror_SayOnce("0076\n" + rule.fileName + "\n" + identity + "\n" + used + local.bytes + t.inForce.bytes,
          "Error #0076 " + failure + ", '" + rule.fileName + "' left unchanged" + used);
  return t;
}

bool CalMirror_WriteKeepingBackup(const CalCopyRule& rule, std::string_view bytes) {
  const Local local = readLocal(rule);
  if (local.state == CalLocalState::Unreadable) return false;
  const Written w = writeKeepingBackup(rule, local, bytes);
  return w == Written::Ok || w == Written::Kept;
}

std::string CalMirror_MarkerName(const std::string& fileName) { return fileName + ".partial"; }

CalStoreEntry CalMirror_StoreStarting(const std::string& fileName, std::string_view stored) {
  const plat::LocalTime now = plat::localNow();
  const CalStoreEntry store{Link_InstrumentIdentity(), FormatDateWithMonthName(now) + " " + FormatTime(now),
                            std::string(stored)};
  const bool tellsApart = Link_InstrumentTellsApart();
  const uint64_t connection = Link_ConnectionNumber();
  // This store takes the place of the same instrument's earlier ones.
  std::vector<CalStoreEntry> entries;
  const CalMarker m = CalMarker_Read(fileName); // a damaged marker is replaced
  for (const CalStoreEntry& e : m.entries) {
    const bool replaced = e.instrument == store.instrument &&
                          (tellsApart || e.stored == store.stored ||
                           std::any_of(run().answers.begin(), run().answers.end(), [&](const Answer& a) {
                             return a.yes && a.connection == connection && a.fileName == fileName && a.store == e;
                           }));
    if (m.state == CalMarkerState::Read && !replaced) entries.push_back(e);
  }
  entries.push_back(store);
  CalMarker_Write(fileName, entries);
  return store;
}

void CalMirror_StoreFinished(const std::string& fileName, const CalStoreEntry& store) {
  removeStore(fileName, store, true);
  WriteLog(fileName + ": " + storeOf(store) + " into " + who() + " is verified");
}

void CalMirror_StoreFailed(const std::string& fileName, const CalStoreEntry& store, const std::string& message) {
  CalMarker m = CalMarker_Read(fileName);
  if (m.state != CalMarkerState::Damaged && std::find(m.entries.begin(), m.entries.end(), store) == m.entries.end()) {
    m.entries.push_back(store); // the marker could not be written when the store started
    CalMarker_Write(fileName, m.entries);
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

void CalMirror_SayOnce(const std::string& key, const std::string& text) {
  (run().said.insert(key).second ? ShowMessage : WriteLog)(text);
}

void CalMirror_ForgetRun() { run() = RunMemory{}; }
