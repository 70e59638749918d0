// The local copy of an instrument's calibration (ORM_cal.txt, WEL_cal.txt,
// DRX_cal.txt, JOT_cal.txt) and the one rule by which a copy read from the
// instrument may replace it:
//
// - a copy replaces a differing local file only when it is whole and valid by
//   the family's own check; the file it replaces is kept as "<name>.bak" (one
//   generation), and a local file with no backup written is never replaced;
// - a local file that exists but cannot be read is never "missing": it is
//   left alone and reported, never overwritten;
// - the file is bytes in no encoding: a copy is "not text" only for a NUL or
//   a control byte other than tab, CR and LF (bytes 0x80..0xFF are text);
// - a marker "<name>.partial" beside the file holds an entry for each
//   instrument a store was started into (Link_InstrumentIdentity: "USB serial
//   number <n>", else "USB product <text>"; "<model> on COM<n>" for the
//   serial families), written before the first word or record of the store
//   and removed only once the store has been read back equal.  While its
//   entry stands, that instrument may hold a partial store and its copy is
//   never taken: the local file stays the calibration until a store
//   verifies.  Another instrument's copy follows the rule as if there were
//   no marker.  Where the file went to another instrument since (or is
//   gone), the bytes the store was given, kept in the entry, are written
//   back into it (Warning #0088; Error #0089 and nothing to load when that
//   fails).  A marker that names no instrument or cannot be read applies to
//   any;
// - the user is told in a numbered message when the instrument's calibration
//   differs from the local one (Info #0075), is blank (#0071), is invalid
//   (#0072), may be a partial store (#0069, #0070), or when the file cannot
//   be read or written (#0068, #0073, #0074); a store that does not verify is
//   Error #0067;
// - what the family then loads (CalLoadFrom) is what the message says: the
//   local file whenever the rule keeps it, also when the copy or its backup
//   cannot be written; where the local file cannot be read, or there is none
//   and the copy cannot be written, the instrument's whole, valid copy is put
//   in force in memory (by the families that ask for it), the file left as
//   it is, and the message says the calibration is used without being saved.
//
// Family by family:
// - Signature analyser (ORM_cal.txt): every connect (ORM_StartConnection),
//   the calibration wizard's opening and its close copy the EEPROM user area
//   by this rule (Link_SaveEepromFile, judged by ORM_CalCopyKind: blank when
//   erased or only blanks, invalid unless every DAC and ADC point is there,
//   a number or "--"; an unreadable ORM_cal.txt leaves the instrument's
//   valid copy in force unsaved).  The wizard's Store writes the file and
//   stores it word by word (Link_LoadEepromFile: the marker first, every
//   word read back).
// - Power analyser (WEL_cal.txt): every connect (WEL_StartConnection, the
//   automatic reconnect included) and the calibration window's Load copy the
//   user area by this rule (judged by WEL_CalCopyKind: an erased area or no
//   gain other than 0 reads as blank, a value that is no number as invalid;
//   Load logs a replacement rather than telling it; an unreadable
//   WEL_cal.txt leaves the instrument's valid copy in force unsaved).  The
//   window's Save asks first when all three gains are 0, keeps the file it
//   replaces as WEL_cal.txt.bak, and stores the file it wrote as the
//   signature analyser's Store does.
// - Curve tracer (DRX_cal.txt): the calibration download (at program start
//   and after the calibration wizard, not at each connect) takes the block
//   its two passes agree on by this rule (judged by DRX_JudgeCalBytes; the
//   placeholder it writes for a missing file is replaced without a backup;
//   an unreadable file is Error #0084, the block then used unsaved).
//   The wizard's UPLOAD writes the marker before its first transfer and
//   removes it after a verified read-back of the block; the download
//   consults it.
// - Picoammeter (JOT_cal.txt): the coefficient loader (at program start and
//   after the calibration window) judges the block it read twice
//   (JOT_JudgeCoefBlock, Warning #0086 when blank or invalid) and writes it
//   with CalMirror_WriteKeepingBackup (Warning #0087 when it cannot be
//   saved, the block then used in memory).  The window's STORE writes the marker
//   before its first transfer and removes it after a verified read-back; the
//   loader consults it.
// - Voltage reference: no calibration file; its Program reads every location
//   back itself.
// The boxes a connect raises (this rule's and the family's calibration
// warnings) are shown once it has finished, the instrument streaming: the
// D2XX families hold them to the end of their connect sequence, and the
// serial families' loaders show theirs while the communication thread reads
// and feeds its watchdog.  A box left up for long never brings a reconnect.
//
// GUI thread (the families' connection, loader and store paths).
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

// Building blocks of the families' checks.  Erased: what an instrument with
// no calibration gives (no bytes at all, every word 0, or every byte 0xFF,
// an erased EEPROM).  Text: no NUL and no control byte but tab, CR and LF;
// bytes 0x80..0xFF are text (the file has no encoding).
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
  // Whether the family puts a whole, valid copy that cannot become the file
  // in force in memory (CalLoadFrom::InstrumentCopy); the messages then say
  // it is used without being saved.  Link_SaveEepromFile sets it when its
  // caller takes such a copy.
  bool useUnsavedCopy = false;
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
  PartialStore,    // the instrument holds a partial store; the local file stays (or, when it
                   // went to another instrument since, the bytes being stored are put back)
  LocalUnreadable, // the local file cannot be read; left alone
  WriteFailed,     // the copy could not be written (or no backup could be); the local file stays
  CopyFailed,      // nothing whole came from the instrument (no link, a failed read); the local file stays
};
// Where the calibration to load is once the rule has run.
enum class CalLoadFrom {
  Nothing,        // no usable calibration: the family's coefficients stay as they were
  LocalFile,      // fileName (the instrument's copy, or the local file the rule kept)
  InstrumentCopy, // the copy, whole and valid, could not become fileName (the file cannot be read, or
                  // there was none and the copy could not be written): it is used in memory, unsaved
};

// Brings a copy read from the instrument, judged `kind` by the family, into
// fileName by the rule above and shows the numbered message the outcome
// calls for, naming the instrument (activeinstrument) and the file.
// `loadFrom`, when given, receives where the calibration to load is.
CalMirrorOutcome CalMirror_TakeInstrumentCopy(const std::string& fileName, std::string_view copy, CalCopyKind kind,
                                              const CalCopyRule& rule = {}, CalLoadFrom* loadFrom = nullptr);

// Writes a calibration into fileName keeping what it replaces, for a family
// whose loader has no use for the rest of the rule (it reads the
// instrument's block twice and checks it itself) and for a calibration
// window's save: a differing local file that holds anything is first kept
// as <name>.bak; the replacement is told as above when `tellReplaced`
// (a copy from the instrument), otherwise only logged.  False, with nothing
// told, when the local file cannot be read or the backup or the file cannot
// be written; the caller says what that means.
bool CalMirror_WriteKeepingBackup(const std::string& fileName, std::string_view copy, bool tellReplaced = true);
// The partial-store marker beside fileName: "<name>.partial", one entry per
// instrument (Link_InstrumentIdentity) whose store may be partial, with the
// bytes that store was given when known (cal_marker.cpp has the layout).
std::string CalMirror_MarkerName(const std::string& fileName);
// Before the first word or record of a store into the instrument on the
// link: writes its entry, so that a store cut short by anything (a crash, a
// kill, a power cut, an unplug) is never taken for the calibration at the
// next connect.  `stored`, when given, is what the store writes (the file's
// bytes), which the rule can put back should the file go to another
// instrument meanwhile.  Other instruments' entries stay.  False (logged)
// when it cannot be written; the store may still go ahead.
bool CalMirror_StoreStarting(const std::string& fileName);
bool CalMirror_StoreStarting(const std::string& fileName, std::string_view stored);
// What the marker says about the instrument now on the link.  `pending`: an
// entry names this instrument, or names none, or the marker cannot be read
// (the safe reading); an entry naming another instrument does not apply, and
// that instrument's copy follows the normal rule.
struct CalPendingStore {
  bool pending = false;
  std::optional<std::string> stored; // what the store was given, when known
  bool displaced = false;            // the file was written for another instrument since
};
CalPendingStore CalMirror_PendingStore(const std::string& fileName);
bool CalMirror_PartialStorePending(const std::string& fileName);
// After fileName was written with what the instrument on the link is to
// have: the other instruments' entries learn that the file no longer holds
// their store, and this instrument's that it does again.
void CalMirror_FileWrittenForInstrument(const std::string& fileName);
// After a store into the instrument: `verified` (every word read back equal)
// removes its entry (and one naming no instrument); otherwise the entry
// stays (written again should the first write have failed) and a numbered
// message says what happened (`detail` names the word or location where the
// store went wrong).
void CalMirror_StoreFinished(const std::string& fileName, bool verified, const std::string& detail = {});
// As CalMirror_StoreFinished(fileName, false) for a family that names what
// failed in a numbered message of its own: the marker stays, and `message`
// is shown in place of Error #0067.
void CalMirror_StoreFailed(const std::string& fileName, const std::string& message);
