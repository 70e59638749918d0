// The local copy of an instrument's calibration (ORM_cal.txt, WEL_cal.txt,
// DRX_cal.txt, JOT_cal.txt) and the rule by which what the instrument holds
// may replace it.  GUI thread.
// - Two texts hold the same calibration when the family loads the same from
//   them (CalCopyRule::loadsSame).  That alone decides the backup, what is
//   said, and whether a store is complete: a write keeps the file it
//   replaces as <name>.bak only when the file holds a calibration (not
//   blank) that loads otherwise.  The file and its backup change together
//   or not at all: a failed write changes nothing.
// - A store into the instrument starts with its entry in the marker
//   <name>.partial (the bytes it is given), then the file written with what
//   is stored; where either cannot be written nothing is sent, and the
//   marker is put back as it was by a rename.
// - A store is a fact about the unit that received it, and the unit's copy
//   is the evidence.  An entry leaves the marker only:
//   - when a copy read from an instrument it applies to loads the same as
//     the entry (every entry the copy completes leaves);
//   - when a store starts into the same unit told apart by its USB serial
//     number, or one with the same bytes (they live on in its entry);
//   - when a store starts into the instrument that the user, asked, said the
//     entry was meant for: on the connection the answer was given on, or on
//     a later one where a Yes about a valid copy spared the question (the
//     unit showed the same copy).  A Yes about a blank or invalid copy
//     counts on its own connection only (every erased unit gives it);
//   - when its store's read-back verifies it, with every entry naming no
//     instrument (an earlier version's);
//   - when the marker is damaged: it is replaced whole at the next store, or
//     goes at the next verified one.
//   Never because the file holds the entry's calibration.
// - A verified store is kept in the marker (instrument, time, bytes) while
//   an entry older than it is open, and goes with the last of them: a unit
//   whose copy loads the same as a calibration stored after an entry began
//   (a verified store or a later entry, of any instrument) was stored after
//   that entry, and is never offered it; the copy goes on file as an
//   ordinary copy, and the entry stays on record for the unit it may still
//   be meant for.
// - Beside a copy that completes none, an applicable entry is a store that
//   did not complete: its bytes go on file and in force.  Where the identity
//   cannot tell units apart the user is asked, newest first.  Beside a
//   blank or invalid copy, no entry older than one whose calibration the
//   file holds is offered (the unit runs on the file); the older stays on
//   record, offered once the file holds something else.
// - An answer: a No, or any answer about a valid copy, holds for the run; a
//   Yes about a blank or invalid copy holds for its own connection, and on
//   later ones only while the store it put in force still cannot go on
//   file: the file as it left it, and what its write met still standing
//   (plat::WriteObstacle); it then puts the store in force unsaved without
//   writing.  A unit with a calibration of its own is asked about an entry
//   at most once a run.
// - Ordinary rule: a valid copy replaces a file not holding it; a blank or
//   invalid one leaves it; an unwritable file leaves the copy in force
//   unsaved, unless the file already loads the same (then the file is in
//   force, the failed rewrite only logged); an unreadable file is never
//   written.
// A message is said once a run for what it says (instrument, copy, the file
// it leaves, the store), then logged; what is in force is what it says.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The family's judgement of a copy read from the instrument.
enum class CalCopyKind {
  Valid,   // whole and usable
  Blank,   // the instrument holds no calibration (erased or never stored)
  Invalid, // garbled, cut short or refused by the family's checks
};
using CalCopyCheck = std::function<CalCopyKind(std::string_view copy)>;

// Building blocks of the families' checks.  Erased: no bytes, or all 0xFF.
// Text: no NUL and no control byte but tab, CR and LF.
bool CalMirror_CopyErased(std::string_view copy);
bool CalMirror_CopyIsText(std::string_view copy);

// Where the calibration in force is once the rule has run.
enum class CalLoadFrom {
  Nothing,   // no usable calibration: the family's uncalibrated state
  LocalFile, // the file
  Unsaved,   // `bytes`, used in memory without being saved
};
struct CalInForce {
  CalLoadFrom from = CalLoadFrom::Nothing;
  std::string bytes;
};

// How a family takes copies of its calibration.
struct CalCopyRule {
  std::string fileName;
  // The family's check of a copy, a file, or a store's bytes before they go
  // on file (none: everything whole is valid).
  CalCopyCheck check;
  // Whether two texts hold the same calibration: the family's load takes the
  // same from both (none: equal bytes).
  std::function<bool(std::string_view a, std::string_view b)> loadsSame;
  // Whether `file` already caches `copy` whole, so it is not rewritten
  // (none: equal bytes).  It implies loadsSame.
  std::function<bool(std::string_view file, std::string_view copy)> caches;
  // A text the family writes in place of a missing file: no calibration.
  std::string placeholder;
  // Whether replacing a differing file is told (Info #0075) or only logged.
  bool tellWhenReplaced = true;
  // Puts a calibration in force again when an answer given after the
  // connect changed it.  A family whose connect holds its boxes
  // (MessageBoxHold) gives it; without it a question is asked at once.
  std::function<void(const CalInForce&)> reload;
};

enum class CalMirrorOutcome {
  Same,            // the file holds the copy's calibration (its bytes, or its load where they could not be written)
  Created,         // there was no file (or an empty one, or the placeholder); the copy is it now
  Replaced,        // the copy was written over the file (kept as the backup where it held another calibration)
  KeptLocal,       // the copy was blank or invalid; the file stays
  NoCalibration,   // the copy was blank or invalid (or a store cut short) and there is no file
  CutStore,        // a store cut short: the bytes being stored are in force
  Asking,          // the user is asked once the connect has finished; the file stays in force until then
  LocalUnreadable, // the file cannot be read; left alone
  WriteFailed,     // the copy (or its backup) could not be written; it is used unsaved
  CopyFailed,      // nothing whole came from the instrument
};
struct CalTaken {
  CalMirrorOutcome outcome = CalMirrorOutcome::CopyFailed;
  CalInForce inForce;
  bool own = false; // what is in force is the instrument's own: its copy, or its store that did not complete
};

// The rule for the instrument on the link: `copy` is its calibration read
// whole, or none when the read failed (`failure` says how, for Error #0076).
// Shows the message the outcome calls for.
CalTaken CalMirror_Take(const CalCopyRule& rule, std::optional<std::string_view> copy,
                        const std::string& failure = {});

enum class CalLocalState { Missing, Unreadable, Present };
// Reads the local file; `why` says what kept an existing file from being read.
CalLocalState CalMirror_ReadLocal(const std::string& fileName, std::string& bytes, std::string* why = nullptr);

// The one write of a calibration file (rule.fileName), keeping a backup as
// above, logged.  False, with nothing told and nothing changed, when the
// file cannot be read or the backup or the file cannot be written;
// `unwritable` then names the one that could not be (the file or its
// backup), for the caller's message.
bool CalMirror_WriteKeepingBackup(const CalCopyRule& rule, std::string_view bytes,
                                  std::string* unwritable = nullptr);

// One store into an instrument, as its marker entry keeps it.
struct CalStoreEntry {
  std::string instrument; // Link_InstrumentIdentity; "" names none (an earlier version's)
  std::string when;       // the date and time the store began ("" unknown)
  std::optional<std::string> stored; // the bytes it was given, as a read gives them back
  bool operator==(const CalStoreEntry&) const = default;
};
std::string CalMirror_MarkerName(const std::string& fileName);
// Before the first word of a store into the instrument on the link: its
// entry, which the caller keeps for CalMirror_StoreFinished; none (logged)
// when the marker cannot be written, and then nothing may be sent.
std::optional<CalStoreEntry> CalMirror_StoreStarting(const std::string& fileName, std::string_view stored);
// The same for a store whose file is written first with `fileText` (keeping
// a backup): the marker's entry, then the file.  None when either cannot be
// written, `unwritable` naming which (the marker, the backup or the file),
// with the file and the marker as they were.
std::optional<CalStoreEntry> CalMirror_StoreStarting(const CalCopyRule& rule, std::string_view fileText,
                                                     std::string_view stored, std::string& unwritable);
// The store's read-back verified it: its entry goes (and any naming none),
// kept as a verified store while an older entry is open.
void CalMirror_StoreFinished(const std::string& fileName, const CalStoreEntry& store);
// It did not: the entry stays (written again should it have gone from the
// marker meanwhile) and `message` is shown.
void CalMirror_StoreFailed(const std::string& fileName, const CalStoreEntry& store, const std::string& message);
// "Error #0067 <model>: storing <file> in the instrument failed <detail>; ..."
std::string CalMirror_StoreCutText(const std::string& fileName, const std::string& detail);
// The open entries of the marker (stores not settled), oldest first.
std::vector<CalStoreEntry> CalMirror_Stores(const std::string& fileName);
// Shows `text` the first time `key` comes this run; later only logs it.
void CalMirror_SayOnce(const std::string& key, const std::string& text);
// Forgets what this run remembers: the answers given and the messages said
// once a run.  The test programs call it before each test.
void CalMirror_ForgetRun();
