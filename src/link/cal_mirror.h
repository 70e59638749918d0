// The local copy of an instrument's calibration (ORM_cal.txt, WEL_cal.txt,
// DRX_cal.txt, JOT_cal.txt) and the one rule by which a copy read from the
// instrument may replace it:
//
// - a copy replaces a differing local file only when it is whole and valid by
//   the family's own check; the file it replaces is kept as "<name>.bak" (one
//   generation), and a local file with no backup written is never replaced;
// - a local file that exists but cannot be read is never "missing": it is
//   left alone and reported, never overwritten;
// - a marker "<name>.partial" beside the file is written before the first
//   word of a store into the instrument and removed only once every word has
//   been read back equal: while it stands, the instrument it names may hold a
//   partial store, and that instrument's copy is never taken over the local
//   file, which stays the truth until a store verifies;
// - the user is told in a numbered message when the instrument's calibration
//   differs from the local one, is blank, or is invalid.
//
// GUI thread (the families' connection, loader and store paths).
#pragma once

#include <functional>
#include <string>
#include <string_view>

// The family's judgement of a copy read from the instrument.
enum class CalCopyKind {
  Valid,   // whole and usable
  Blank,   // the instrument holds no calibration (erased or never stored)
  Invalid, // garbled, cut short or refused by the family's checks
};
using CalCopyCheck = std::function<CalCopyKind(std::string_view copy)>;

// Building blocks of the families' checks.  Erased: what an instrument with
// no calibration gives (no bytes at all, every word 0, or every byte 0xFF,
// an erased EEPROM).  Text: every byte printable ASCII, a tab, CR or LF.
bool CalMirror_CopyErased(std::string_view copy);
bool CalMirror_CopyIsText(std::string_view copy);

// How a family takes copies of its calibration.
struct CalCopyRule {
  // The family's judgement of a copy (none: every whole copy is valid).
  CalCopyCheck check;
  // A text the family writes in place of a missing file: replaced without a
  // backup or a message.
  std::string placeholder;
  // Whether replacing a differing file is told (a connection tells it; a
  // copy the user asked for in a calibration window needs no telling, though
  // the replaced file is still kept as <name>.bak).
  bool tellWhenReplaced = true;
};

enum class CalLocalState { Missing, Unreadable, Present };

// Reads the local file: Present with its bytes, Missing when there is no such
// file, Unreadable when it exists but cannot be read (permissions, a folder,
// an I/O error; `why` then says which).
CalLocalState CalMirror_ReadLocal(const std::string& fileName, std::string& bytes, std::string* why = nullptr);

// What CalMirror_TakeInstrumentCopy did.
enum class CalMirrorOutcome {
  Same,            // the local file already held the copy
  Created,         // there was no local file (or only a placeholder); the copy is it now
  Replaced,        // the local file differed; it is kept as <name>.bak, the copy replaced it
  KeptLocal,       // the copy was blank or invalid; the local file stays
  NoCalibration,   // the copy was blank or invalid and there is no usable local file
  PartialStore,    // the instrument holds a partial store; the local file stays
  LocalUnreadable, // the local file cannot be read; left alone
  WriteFailed,     // the copy could not be written (or no backup could be); the local file stays
  CopyFailed,      // nothing whole came from the instrument (no link, a failed read); the local file stays
};
// True when, after the outcome, the local file holds the calibration to load.
bool CalMirror_LocalUsable(CalMirrorOutcome outcome);

// Brings a copy read from the instrument, judged `kind` by the family, into
// fileName by the rule above and shows the numbered message the outcome
// calls for, naming the instrument (activeinstrument) and the file.
CalMirrorOutcome CalMirror_TakeInstrumentCopy(const std::string& fileName, std::string_view copy, CalCopyKind kind,
                                              const CalCopyRule& rule = {});

// Writes a copy the family has already judged valid into fileName, for a
// family whose loader has no use for the rest of the rule (it reads the
// instrument's block twice and checks it itself): a differing local file
// that holds anything is first kept as <name>.bak and the replacement is told
// as above.  False, with nothing told, when the local file cannot be read or
// the backup or the file cannot be written; the caller says what that means
// for its readings.
bool CalMirror_WriteKeepingBackup(const std::string& fileName, std::string_view copy);
// The partial-store marker beside fileName: "<name>.partial", a key=value
// text whose "Instrument=" line names the instrument the store went to
// (Link_InstrumentIdentity) and a line saying what the marker means.
std::string CalMirror_MarkerName(const std::string& fileName);
// Before the first word or record of a store into the instrument: writes the
// marker, so that a store cut short by anything (a crash, a kill, a power
// cut, an unplug) is never taken for the calibration at the next connect.
// False (logged) when it cannot be written; the store may still go ahead.
bool CalMirror_StoreStarting(const std::string& fileName);
// Whether a marker beside fileName applies to the instrument now on the link:
// one naming this instrument, or one that names none or cannot be read (the
// safe reading).  A marker naming another instrument does not apply: that
// instrument's copy follows the normal rule.
bool CalMirror_PartialStorePending(const std::string& fileName);
// After a store into the instrument: `verified` (every word read back equal)
// removes the marker; otherwise the marker stays (written again should the
// first write have failed) and a numbered message says what happened
// (`detail` names the word or location where the store went wrong).
void CalMirror_StoreFinished(const std::string& fileName, bool verified, const std::string& detail = {});
// As CalMirror_StoreFinished(fileName, false) for a family that names what
// failed in a numbered message of its own: the marker stays, and `message`
// is shown in place of Error #0067.
void CalMirror_StoreFailed(const std::string& fileName, const std::string& message);
