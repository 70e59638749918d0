// The local copy of an instrument's calibration (ORM_cal.txt, WEL_cal.txt,
// DRX_cal.txt, JOT_cal.txt) and the rule by which what the instrument holds
// may replace it.
//
// The ordinary rule: a copy read whole from the instrument replaces a
// differing file only when the family's check finds it valid, and the file
// it replaces is kept as "<name>.bak" first (no backup, no replacement).  A
// file that exists but cannot be read is never overwritten.  The file is
// bytes in no encoding: only NUL and control bytes other than tab, CR and LF
// make a copy "not text".
//
// Stores: before the first word of a store into the instrument, an entry
// naming the instrument (Link_InstrumentIdentity) and holding the bytes the
// store is given goes into the marker "<name>.partial".  Whenever the
// instrument's calibration is then read whole, the entry is settled by
// content:
// - the copy holds the entry's bytes (over what the store writes): the store
//   is complete, the entry goes and the copy follows the ordinary rule (a
//   replacement logged, not told: the user made this calibration);
// - the copy equals the file: the ordinary rule (nothing to write);
// - otherwise it is a store cut short, or another instrument.  Where the
//   identity cannot tell which (the serial families' "<model> on COM<n>", a
//   USB device without strings), the user is asked once the connect has
//   finished; No gives the ordinary rule and leaves the entry for the
//   instrument it names.  Otherwise (or Yes) the file stays in force; where
//   it went to another instrument since (or is gone), the entry's bytes,
//   once the family's check accepts them, are written back into it (#0088),
//   or used unsaved when that fails (#0089).
// An entry applies to the instrument it names; one of an earlier version
// names none and applies to any.  A marker that cannot be read (or is
// larger than any real one) applies to any instrument as an entry without
// bytes, and is reported once a run.  A verified read-back removes the entry.
//
// What is in force afterwards (CalInForce) is always what the message says:
// the file, bytes used unsaved, or the family's uncalibrated state.
//
// GUI thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

// The family's judgement of a copy read from the instrument.
enum class CalCopyKind {
  Valid,   // whole and usable
  Blank,   // the instrument holds no calibration (erased or never stored)
  Invalid, // garbled, cut short or refused by the family's checks
};
using CalCopyCheck = std::function<CalCopyKind(std::string_view copy)>;

// Building blocks of the families' checks.  Erased: no bytes at all or
// every byte 0xFF.  Text: no NUL and no control byte but tab, CR and LF.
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
  // The family's check of a copy and of a store's bytes before they are
  // written back (none: everything whole is valid).
  CalCopyCheck check;
  // Whether `copy` holds the store that was given `stored` (none: equal).
  std::function<bool(std::string_view copy, std::string_view stored)> holdsStore;
  // A text the family writes in place of a missing file: replaced without a
  // backup or a message.
  std::string placeholder;
  // Whether replacing a differing file is told (Info #0075) or only logged.
  bool tellWhenReplaced = true;
  // Whether the family can put bytes in force unsaved (CalLoadFrom::Unsaved).
  bool useUnsaved = false;
  // Puts a calibration in force again when an answer given after the
  // connect changed it.  A family whose connect holds its boxes
  // (MessageBoxHold) gives it; without it a question is asked at once.
  std::function<void(const CalInForce&)> reload;
};

enum class CalLocalState { Missing, Unreadable, Present };
// Reads the local file; `why` says what kept an existing file from being read.
CalLocalState CalMirror_ReadLocal(const std::string& fileName, std::string& bytes, std::string* why = nullptr);

// What CalMirror_TakeInstrumentCopy did.
enum class CalMirrorOutcome {
  Same,            // the file already held the copy
  Created,         // there was no file (or only a placeholder); the copy is it now
  Replaced,        // the file differed; it is kept as <name>.bak and the copy replaced it
  KeptLocal,       // the copy was blank or invalid; the file stays
  NoCalibration,   // the copy was blank or invalid and there is no usable file
  PartialStore,    // the instrument may hold a partial store: the file (or the store's bytes) stays in force
  Asking,          // the user is asked once the connect has finished; the file stays in force until then
  LocalUnreadable, // the file cannot be read; left alone
  WriteFailed,     // the copy (or its backup) could not be written; the file stays
  CopyFailed,      // nothing whole came from the instrument
};

// Brings a copy read whole from the instrument on the link, judged `kind`,
// into fileName by the rule and shows the message its outcome calls for.
CalMirrorOutcome CalMirror_TakeInstrumentCopy(const std::string& fileName, std::string_view copy, CalCopyKind kind,
                                              const CalCopyRule& rule = {}, CalInForce* inForce = nullptr);
// The marker's part of that rule, for a family whose ordinary rule is its
// own: true when it decided (a partial store, or a question pending; the
// message shown and *inForce set), false when the ordinary rule applies.
// `quiet` is then true when the copy completed this instrument's store, so
// that a replaced file is logged rather than told.
bool CalMirror_PendingStoreRule(const std::string& fileName, std::string_view copy, CalCopyKind kind,
                                const CalCopyRule& rule, CalInForce& inForce, bool& quiet);
// A copy read whole that the family found equal to the file: settles this
// instrument's entry when it holds the entry's bytes.
void CalMirror_SettleStore(const std::string& fileName, std::string_view copy, const CalCopyRule& rule = {});
// Nothing whole came from the instrument: the store's bytes of this
// instrument's entry where the file went to another instrument (or is gone)
// and the family's check accepts them; otherwise the file when it holds a
// calibration; otherwise nothing.
CalInForce CalMirror_InForceWithoutCopy(const std::string& fileName, const CalCopyRule& rule = {});

// Writes a calibration the user made for the instrument on the link (a
// calibration window's save): a differing file that holds anything is kept
// as <name>.bak first, the replacement told (Info #0075) when `tellReplaced`,
// otherwise logged.  False, with nothing told, when the file cannot be read
// or the backup or the file cannot be written.
bool CalMirror_WriteKeepingBackup(const std::string& fileName, std::string_view bytes, bool tellReplaced = true);
// The same for a copy a family's own ordinary rule took from the instrument.
bool CalMirror_WriteInstrumentCopy(const std::string& fileName, std::string_view copy, bool tellReplaced = true);

// The marker: "<name>.partial".
std::string CalMirror_MarkerName(const std::string& fileName);
// Before the first word of a store into the instrument on the link: its
// entry, with the bytes the store writes.  Other instruments' entries stay.
// False (logged) when the marker cannot be written.
bool CalMirror_StoreStarting(const std::string& fileName);
bool CalMirror_StoreStarting(const std::string& fileName, std::string_view stored);
// The entry that applies to the instrument on the link, if any.
struct CalPendingStore {
  bool pending = false;
  std::optional<std::string> stored; // the bytes its store was given, when known
  bool displaced = false;            // the file was written for another instrument since
};
CalPendingStore CalMirror_PendingStore(const std::string& fileName);
bool CalMirror_PartialStorePending(const std::string& fileName);
// After a store into the instrument: `verified` removes its entry (and one
// naming no instrument); otherwise the entry stays and Error #0067 names
// where the store went wrong (`detail`).
void CalMirror_StoreFinished(const std::string& fileName, bool verified, const std::string& detail = {});
// As a failed CalMirror_StoreFinished, with the family's own message.
void CalMirror_StoreFailed(const std::string& fileName, const std::string& message);
