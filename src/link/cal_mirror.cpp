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
#include "platform/files.h"
#include "platform/platform.h"

namespace {

const char* const kAgain = " Store the calibration again from the calibration window.";

std::string backupName(const std::string& fileName) { return fileName + ".bak"; }

std::string who() { return activeinstrument.empty() ? std::string("The instrument") : activeinstrument; }

// A Yes whose store could not go on file: the file it left, and what the
// write met there.
struct UnsavedYes {
  std::string beside;
  plat::WriteObstacle obstacle;
};

// What this run remembers: the answers given, so that a reconnect (the
// power analyser's automatic ones) is not asked again, and the messages said.
struct Answer {
  std::string fileName, identity, copy;
  CalStoreEntry store;
  bool yes;
  uint64_t askedOn; // the connection the user gave it on
  // Later connections on which a Yes about a valid copy spared the question:
  // it counts there as on the connection it was given on.
  std::vector<uint64_t> reliedOn;
  std::optional<UnsavedYes> unsaved;
  bool countsOn(uint64_t connection) const {
    return askedOn == connection || std::find(reliedOn.begin(), reliedOn.end(), connection) != reliedOn.end();
  }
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
  const std::string about = c.rule.fileName + "\n" + c.identity + "\n" + c.bytes;
  CalMirror_SayOnce(what + "\n" + about + "\n" + file + "\n" + when, text);
}

// Whether the copy loads the same calibration as a store's bytes.
bool copyLoads(const Copy& c, const CalStoreEntry& e) {
  if (!e.stored.has_value()) return false;
  return c.rule.loadsSame ? c.rule.loadsSame(c.bytes, *e.stored) : c.bytes == *e.stored;
}

// The date and time now, as a marker keeps them.
std::string nowText() {
  const plat::LocalTime now = plat::localNow();
  return FormatDateWithMonthName(now) + " " + FormatTime(now);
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
  // Whether it caches `copy` whole: nothing to write.
  bool caches(const CalCopyRule& rule, std::string_view copy) const {
    return holdsAny() && (bytes == copy || (rule.caches && rule.caches(bytes, copy)));
  }
  // Whether it holds the calibration of `other`, as the family loads it.
  bool loadsSame(const CalCopyRule& rule, std::string_view other) const {
    return caches(rule, other) || (holdsAny() && rule.loadsSame && rule.loadsSame(bytes, other));
  }
  CalInForce inForce() const { return holdsAny() ? CalInForce{CalLoadFrom::LocalFile, {}} : CalInForce{}; }
  // Whether writing `other` keeps this file as the backup: it holds
  // another calibration, not blank.
  bool keptFor(const CalCopyRule& rule, std::string_view other) const {
    const bool blank = rule.check && rule.check(bytes) == CalCopyKind::Blank;
    return holdsAny() && !blank && !loadsSame(rule, other);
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
// is kept as <name>.bak (Kept); one holding none, or the same, never
// replaces the backup, which keeps the last other calibration.  The file
// and its backup change together or not at all (plat::replaceKeepingBackup):
// a failed write changes nothing.  `met`: what a failed write met.
enum class Written { Ok, Kept, BackupFailed, FileFailed };
Written writeKeepingBackup(const CalCopyRule& rule, const Local& local, std::string_view bytes,
                           plat::WriteFailure* met = nullptr) {
  const std::string& f = rule.fileName;
  const bool keep = local.keptFor(rule, bytes);
  plat::WriteFailure failure;
  const plat::Replaced r = plat::replaceKeepingBackup(f, bytes, keep ? backupName(f) : std::string(), &failure);
  if (met != nullptr) *met = failure;
  if (r != plat::Replaced::Done) {
    WriteLog("Cannot write '" + f + "'" + (keep ? " keeping '" + backupName(f) + "'" : std::string()) + ": " +
             failure.text() + "; both are as they were");
    if (!failure.leftAt.empty()) {
      WriteLog("'" + f + "' could not be put back after '" + backupName(f) + "' could not be written; the file it "
               "held is kept as '" + failure.leftAt + "'");
    }
    return r == plat::Replaced::BackupFailed ? Written::BackupFailed : Written::FileFailed;
  }
  if (keep) WriteLog(f + " replaced; the previous file is kept as " + backupName(f));
  return keep ? Written::Kept : Written::Ok;
}

bool failed(Written w) { return w == Written::BackupFailed || w == Written::FileFailed; }

// The file holds `bytes`' calibration, but could not be rewritten with them
// (a read-only folder): it is what is in force, and nothing needs saying.
bool loadsAsIs(const CalCopyRule& rule, const Local& local, std::string_view bytes, Written w) {
  if (!failed(w) || !local.loadsSame(rule, bytes)) return false;
  WriteLog(rule.fileName + " loads the same calibration as the bytes it was to be rewritten with, but could "
                           "not be rewritten; it is used as it is");
  return true;
}

// The open stores that apply to `identity`, newest first.
std::vector<CalStoreEntry> applying(const CalMarker& m, const std::string& identity) {
  std::vector<CalStoreEntry> out;
  for (auto r = m.records.rbegin(); r != m.records.rend(); ++r) {
    if (r->open() && (r->store.instrument.empty() || r->store.instrument == identity)) out.push_back(r->store);
  }
  return out;
}

bool listed(const std::vector<CalStoreEntry>& stores, const CalStoreEntry& e) {
  return std::find(stores.begin(), stores.end(), e) != stores.end();
}

// The open stores settle: their calibration is safe in a unit (its
// read-back verified it, or a copy read from it loads it).  Each leaves the
// marker, kept as a verified store while an older one is open; with
// `unnamed`, so does every open entry naming no instrument.  A damaged
// marker goes whole.
void settle(const std::string& fileName, const std::vector<CalStoreEntry>& stores, bool unnamed) {
  const CalMarker m = CalMarker_Read(fileName);
  std::vector<CalMarkerRecord> records;
  bool olderOpen = false;
  for (const CalMarkerRecord& r : m.records) {
    if (m.state != CalMarkerState::Read || (unnamed && r.open() && r.store.instrument.empty())) continue;
    if (r.open() && listed(stores, r.store)) {
      if (olderOpen) records.push_back({r.store, nowText()});
      continue;
    }
    olderOpen = olderOpen || r.open();
    records.push_back(r);
  }
  if (records != m.records) CalMarker_Write(fileName, records);
}

// The open stores that a unit whose copy is `c` was stored after: those
// older than the newest record (open or verified, of any instrument: the
// identity does not tell units apart) whose calibration the copy loads.
// They are never offered to it.  A unit told apart by its serial number has
// none: a store into it after one of its entries began took that entry's
// place, so another unit's record holding the same bytes says nothing of it.
std::vector<CalStoreEntry> storedAfter(const CalMarker& m, const Copy& c) {
  if (c.kind != CalCopyKind::Valid || c.tellsApart) return {};
  const auto newest = std::find_if(m.records.rbegin(), m.records.rend(),
                                   [&](const CalMarkerRecord& r) { return copyLoads(c, r.store); });
  std::vector<CalStoreEntry> older;
  for (auto r = m.records.begin(); newest != m.records.rend() && r != std::prev(newest.base()); ++r) {
    if (r->open()) older.push_back(r->store);
  }
  return older;
}

// "the calibration store begun <when>", or "a calibration store" (no time kept).
std::string storeOf(const CalStoreEntry& e) {
  return e.when.empty() ? "a calibration store" : "the calibration store begun " + e.when;
}

// " (the file it replaces is kept as <name>.bak)" where writing `bytes` keeps it.
std::string keptAs(const CalCopyRule& rule, const Local& local, std::string_view bytes) {
  if (!local.keptFor(rule, bytes)) return {};
  return " (the file it replaces is kept as " + backupName(rule.fileName) + ")";
}

// What No leaves in force, for the question's last line.
std::string afterNo(const Copy& c, const Local& local) {
  const std::string& f = c.rule.fileName;
  if (c.kind == CalCopyKind::Valid) return f + " takes its calibration" + keptAs(c.rule, local, c.bytes);
  return local.holdsAny() ? f + " stays in use" : "readings are not calibrated";
}

bool ask(const Copy& c, const Local& local, const CalStoreEntry& e, bool more) {
  const std::string& f = c.rule.fileName;
  std::string body = "The instrument connected as " + c.identity;
  if (local.holdsAny()) {
    body += " holds neither the calibration in " + f + " nor " + storeOf(e) + ", which did not complete";
  } else {
    body += " does not hold " + storeOf(e) + ", which did not complete (" + local.none(f) + ")";
  }
  const std::string bak = e.stored.has_value() ? keptAs(c.rule, local, *e.stored) : "";
  body += ". Is this the instrument whose store did not complete?\r\n\r\nYes: the calibration being stored"
          " goes into " + f + bak + " and is used; store it again.\r\nNo: it is another instrument";
  if (more) {
    body += "; you are asked about the next store that did not complete.";
  } else {
    body += ": " + afterNo(c, local) + ", and the stores that did not complete stay on record for the"
            " instruments they were meant for.";
  }
  const int answer = plat::messageBox("Warning #0097", body, plat::MsgYesNo | plat::MsgIconWarning);
  WriteLog("Warning #0097 " + body + (answer == plat::ResultYes ? " Yes" : " No"));
  return answer == plat::ResultYes;
}

// The user's answer this run about the copy and store; nullptr: none.
Answer* known(const Copy& c, const CalStoreEntry& e) {
  for (Answer& a : run().answers) {
    const bool same = a.fileName == c.rule.fileName && a.identity == c.identity && a.copy == c.bytes;
    if (same && a.store == e) return &a;
  }
  return nullptr;
}
Answer& remember(const Copy& c, const CalStoreEntry& e, bool yes) {
  Answer* a = known(c, e);
  if (a == nullptr) a = &run().answers.emplace_back(Answer{c.rule.fileName, c.identity, c.bytes, e, yes, 0, {}, {}});
  a->yes = yes;
  a->askedOn = c.connection;
  a->reliedOn.clear();
  a->unsaved.reset();
  return *a;
}

// Where the store that did not complete cannot be put back, the file stays:
// what it says of that, and what it leaves in force.
std::string fileStays(const Local& local, const std::string& f) {
  if (local.holdsAny()) return f + " was kept and loaded.";
  return local.none(f) + ", and readings are not calibrated.";
}
CalTaken fileStays(const Local& local) {
  return {local.holdsAny() ? CalMirrorOutcome::CutStore : CalMirrorOutcome::NoCalibration, local.inForce()};
}

// The marker cannot say which store did not complete.
CalTaken damagedMarker(const Copy& c, const Local& local, const std::string& why) {
  const std::string& f = c.rule.fileName;
  sayForCopy(c, "Warning #0099 " + CalMirror_MarkerName(f) + " is damaged (" + why +
                    "), so a calibration store into " + who() + " may not have completed: " +
                    fileStays(local, f) + kAgain,
             local.bytes);
  return fileStays(local);
}

// The store `e` did not complete: the bytes being stored go on file and in
// force.  `met`: what a write that failed met.  Without `write` they are
// put in force unsaved, as a write that failed again would leave them.
CalTaken cutShort(const Copy& c, const CalStoreEntry& e, const Local& local, plat::WriteFailure* met = nullptr,
                  bool write = true) {
  const std::string& f = c.rule.fileName;
  const std::string head = who() + ": " + storeOf(e) + " did not complete";
  if (!e.stored.has_value()) {
    // An earlier version's entry, without bytes: the file stays.
    std::string text = "Warning #0070 " + head + ": " + f + " was kept and loaded.";
    if (!local.holdsAny()) {
      text = "Warning #0069 " + head + " and " + local.none(f) + ": readings are not calibrated.";
    }
    sayForCopy(c, text + kAgain, local.bytes, "0070", e.when);
    return fileStays(local);
  }
  if (!valid(c.rule, *e.stored)) {
    // Bytes no store could have been given: a hand-edited or damaged marker.
    return damagedMarker(c, local, "the calibration it holds for " + who() + " is not valid");
  }
  const bool onFile = local.caches(c.rule, *e.stored);
  const Written w = onFile ? Written::Ok : write ? writeKeepingBackup(c.rule, local, *e.stored, met) : Written::FileFailed;
  if (loadsAsIs(c.rule, local, *e.stored, w)) {
    const std::string text = head + ": " + f + " holds the calibration being stored and is loaded.";
    sayForCopy(c, "Warning #0070 " + text + kAgain, local.bytes, "0070", e.when);
    return {CalMirrorOutcome::CutStore, {CalLoadFrom::LocalFile, {}}, true};
  }
  if (failed(w)) {
    sayForCopy(c, "Error #0089 " + head + ", and the calibration being stored could not be written into " +
                      f + ", so it is used without being saved." + kAgain,
               local.bytes, "0070", e.when);
    return {CalMirrorOutcome::CutStore, unsaved(*e.stored), true};
  }
  const std::string kept = w == Written::Kept ? ", and the file it replaced is kept as " + backupName(f) : "";
  sayForCopy(c, "Warning #0070 " + head + ": " + f + " holds the calibration being stored and is loaded" +
                    kept + "." + kAgain,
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
  if (local.caches(c.rule, c.bytes)) return {CalMirrorOutcome::Same, {CalLoadFrom::LocalFile, {}}, true};
  // A file that cannot be written never keeps the copy from being used.
  const Written w = writeKeepingBackup(c.rule, local, c.bytes);
  if (loadsAsIs(c.rule, local, c.bytes, w)) return {CalMirrorOutcome::Same, local.inForce(), true};
  if (w == Written::BackupFailed) {
    sayForCopy(c, "Error #0073 " + who() + "'s calibration differs from " + f + ", but " + backupName(f) +
                      " could not be written: " + f + " was left as it is, and the calibration in " + who() +
                      " is used without being saved.",
               local.bytes);
  } else if (w == Written::FileFailed) {
    const char* left = local.state == CalLocalState::Present ? "the file was left as it is, and " : "";
    sayForCopy(c, "Error #0074 " + f + " could not be written with the calibration from " + who() + ": " +
                      left + "the calibration is used without being saved.",
               local.bytes);
  }
  if (failed(w)) return {CalMirrorOutcome::WriteFailed, unsaved(c.bytes), true};
  if (w == Written::Kept) { // another calibration was replaced
    const std::string text = "Info #0075 " + who() + "'s calibration differs from " + f + ": " + f +
                             " now holds the instrument's calibration, and the previous file is kept as " +
                             backupName(f) + ".";
    (c.rule.tellWhenReplaced && !quiet ? ShowMessage : WriteLog)(text);
  }
  const CalMirrorOutcome written = local.holdsAny() ? CalMirrorOutcome::Replaced : CalMirrorOutcome::Created;
  return {written, {CalLoadFrom::LocalFile, {}}, true};
}

CalTaken take(const Copy& c, bool mayDefer);

// Stores that did not complete, where the identity cannot tell two
// instruments apart: the user can, whatever the copy holds.  Beside a blank
// or invalid copy, the file may hold an entry's calibration: the unit runs
// on it, and the user is asked only about newer entries (no older store is
// offered over it).  That entry stays on record: the file holding it says
// nothing of whose it is.
CalTaken askAbout(const Copy& c, const Local& local, const std::vector<CalStoreEntry>& entries,
                  bool mayDefer) {
  const auto runsOn = std::find_if(entries.begin(), entries.end(), [&](const CalStoreEntry& e) {
    return c.kind != CalCopyKind::Valid && e.stored.has_value() && local.loadsSame(c.rule, *e.stored);
  });
  for (auto e = entries.begin(); e != runsOn; ++e) {
    // A No, or an answer about a valid copy (which tells a unit by its
    // calibration), holds all run.  A Yes about a blank or invalid copy
    // (every unit erased alike gives it) holds on its own connection, and
    // on later ones only while the store it put in force still cannot go
    // on file: the file as it left it, and what its write met still there.
    Answer* a = known(c, *e);
    const bool unsavedStill = a != nullptr && a->yes && a->askedOn != c.connection && a->unsaved.has_value() &&
                              a->unsaved->beside == local.bytes && a->unsaved->obstacle.stands();
    const bool given =
        a != nullptr && (!a->yes || c.kind == CalCopyKind::Valid || a->askedOn == c.connection || unsavedStill);
    if (!given && mayDefer && c.rule.reload && MessageBoxesHeld()) {
      // Asked once the connect has finished; meanwhile the file stays.
      RunAfterMessageHolds([c] { c.rule.reload(take(c, false).inForce); });
      return {CalMirrorOutcome::Asking, local.inForce()};
    }
    if (!given) a = &remember(c, *e, ask(c, local, *e, std::next(e) != runsOn));
    if (a->yes) {
      // The answer is relied on here: a store made on this connection is
      // made into the unit it was given about (the same valid copy).
      if (c.kind == CalCopyKind::Valid && !a->countsOn(c.connection)) a->reliedOn.push_back(c.connection);
      // A carried Yes about a blank copy never writes: the unit on the link
      // may be another erased one, and the write would go unasked.
      plat::WriteFailure met;
      const CalTaken t = cutShort(c, *e, local, &met, !unsavedStill);
      if (t.inForce.from == CalLoadFrom::Unsaved && !unsavedStill) {
        a->unsaved = UnsavedYes{local.bytes, plat::WriteObstacle(met)};
      }
      return t;
    }
  }
  return ordinary(c, local, false);
}

CalTaken take(const Copy& c, bool mayDefer) {
  const std::string& f = c.rule.fileName;
  const Local local = readLocal(c.rule);
  const CalMarker m = CalMarker_Read(f);
  std::vector<CalStoreEntry> entries = applying(m, c.identity);
  // A copy that loads the same calibration as a store was given completes
  // that store: the calibration is safe in the instrument.
  const auto completes = [&](const CalStoreEntry& e) { return copyLoads(c, e); };
  std::vector<CalStoreEntry> done;
  std::copy_if(entries.begin(), entries.end(), std::back_inserter(done), completes);
  const bool completed = !done.empty();
  if (completed) {
    settle(f, done, false);
    for (const CalStoreEntry& e : done) {
      WriteLog(f + ": the calibration read from " + who() + " loads the same as what was stored into it (" +
               storeOf(e) + "); the store is complete");
    }
    entries.erase(std::remove_if(entries.begin(), entries.end(), completes), entries.end());
  }
  // A unit holding a calibration stored after a store began was stored
  // after it: that store is not offered to it, and stays on record for the
  // unit it may still be meant for.
  const std::vector<CalStoreEntry> older = storedAfter(m, c);
  for (const CalStoreEntry& e : entries) {
    if (listed(older, e)) {
      WriteLog(f + ": " + storeOf(e) + " is not offered to " + c.identity + ", which holds a calibration stored "
               "after it began; it stays on record");
    }
  }
  entries.erase(std::remove_if(entries.begin(), entries.end(), [&](const CalStoreEntry& e) { return listed(older, e); }),
                entries.end());
  if (local.state == CalLocalState::Unreadable) {
    // Left as it is.  The copy is used unsaved, but never one that a store
    // that did not complete may have mixed.
    const bool useCopy = c.kind == CalCopyKind::Valid && (completed || entries.empty());
    const std::string copied = useCopy ? " is used without being saved."
                                       : " is not copied into it: readings are not calibrated.";
    sayForCopy(c, "Error #0068 " + f + " cannot be read (" + local.why +
                      "): it is left as it is, and the calibration in " + who() + copied,
               {});
    return {CalMirrorOutcome::LocalUnreadable, useCopy ? unsaved(c.bytes) : CalInForce{}, useCopy};
  }
  if (completed || entries.empty() || local.loadsSame(c.rule, c.bytes)) return ordinary(c, local, completed);
  if (m.state == CalMarkerState::Damaged) return damagedMarker(c, local, m.why);
  if (c.tellsApart || entries.front().instrument.empty()) return cutShort(c, entries.front(), local);
  return askAbout(c, local, entries, mayDefer);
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
        !local.loadsSame(rule, *e.stored)) {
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

bool CalMirror_WriteKeepingBackup(const CalCopyRule& rule, std::string_view bytes, std::string* unwritable) {
  const Local local = readLocal(rule);
  const Written w = local.state == CalLocalState::Unreadable ? Written::FileFailed
                                                             : writeKeepingBackup(rule, local, bytes);
  if (unwritable != nullptr) {
    *unwritable = w == Written::BackupFailed ? backupName(rule.fileName) : failed(w) ? rule.fileName : "";
  }
  return !failed(w);
}

std::string CalMirror_MarkerName(const std::string& fileName) { return fileName + ".partial"; }

std::optional<CalStoreEntry> CalMirror_StoreStarting(const std::string& fileName, std::string_view stored) {
  const CalStoreEntry store{Link_InstrumentIdentity(), nowText(), std::string(stored)};
  const bool tellsApart = Link_InstrumentTellsApart();
  const uint64_t connection = Link_ConnectionNumber();
  // This store takes the place of open stores whose calibration it keeps
  // safe: the same instrument's where a USB serial number tells it apart,
  // one with the same bytes (they live on in this entry), and one the user
  // said was meant for this instrument, on this connection or on one the
  // answer counted for.
  const auto saidOfThisOne = [&](const CalStoreEntry& e) {
    return std::any_of(run().answers.begin(), run().answers.end(), [&](const Answer& a) {
      return a.yes && a.countsOn(connection) && a.fileName == fileName && a.store == e;
    });
  };
  std::vector<CalMarkerRecord> records;
  const CalMarker m = CalMarker_Read(fileName); // a damaged marker is replaced whole
  for (const CalMarkerRecord& r : m.records) {
    const CalStoreEntry& e = r.store;
    const bool replaced = r.open() && e.instrument == store.instrument &&
                          (tellsApart || e.stored == store.stored || saidOfThisOne(e));
    if (m.state == CalMarkerState::Read && !replaced) records.push_back(r);
  }
  records.push_back({store, {}});
  if (!CalMarker_Write(fileName, records)) return std::nullopt;
  return store;
}

std::optional<CalStoreEntry> CalMirror_StoreStarting(const CalCopyRule& rule, std::string_view fileText,
                                                     std::string_view stored, std::string& unwritable) {
  const std::string& f = rule.fileName;
  const std::string marker = CalMirror_MarkerName(f);
  unwritable.clear();
  const Local local = readLocal(rule);
  if (local.state == CalLocalState::Unreadable) {
    unwritable = f;
    return std::nullopt;
  }
  // The marker as it is, kept so that a file that cannot be written puts it
  // back by a rename: never by a write that the same disk may refuse.
  plat::KeptFile markerBefore(marker);
  const std::optional<CalStoreEntry> store =
      markerBefore.kept() ? CalMirror_StoreStarting(f, stored) : std::optional<CalStoreEntry>{};
  if (!store.has_value()) {
    if (!markerBefore.kept()) WriteLog("Cannot keep '" + marker + "' as it is; nothing is stored");
    unwritable = marker;
    return std::nullopt;
  }
  const Written w = writeKeepingBackup(rule, local, fileText);
  if (failed(w)) {
    // Nothing is sent: the marker goes back to what it was.
    if (!markerBefore.restore()) WriteLog("Cannot put '" + marker + "' back as it was; it keeps a store never sent");
    unwritable = w == Written::BackupFailed ? backupName(f) : f;
    return std::nullopt;
  }
  return store;
}

void CalMirror_StoreFinished(const std::string& fileName, const CalStoreEntry& store) {
  // Every open entry naming no instrument goes with it (an earlier
  // version's, of a store this one replaces).
  settle(fileName, {store}, true);
  WriteLog(fileName + ": " + storeOf(store) + " into " + who() + " is verified");
}

void CalMirror_StoreFailed(const std::string& fileName, const CalStoreEntry& store, const std::string& message) {
  CalMarker m = CalMarker_Read(fileName);
  const bool onRecord = std::any_of(m.records.begin(), m.records.end(),
                                    [&](const CalMarkerRecord& r) { return r.open() && r.store == store; });
  if (m.state != CalMarkerState::Damaged && !onRecord) {
    m.records.push_back({store, {}}); // the marker could not be written when the store started
    CalMarker_Write(fileName, m.records);
  }
  ShowMessage(message);
}

std::string CalMirror_StoreCutText(const std::string& fileName, const std::string& detail) {
  return "Error #0067 " + who() + ": storing " + fileName + " in the instrument failed" +
         (detail.empty() ? std::string() : " " + detail) + "; the instrument may now hold a partial store. " +
         fileName + " is kept as the calibration: store it again from the calibration window.";
}

std::vector<CalStoreEntry> CalMirror_Stores(const std::string& fileName) { return CalMarker_Read(fileName).open(); }

void CalMirror_SayOnce(const std::string& key, const std::string& text) {
  (run().said.insert(key).second ? ShowMessage : WriteLog)(text);
}

void CalMirror_ForgetRun() { run() = RunMemory{}; }
