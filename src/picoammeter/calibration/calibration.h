// Picoammeter calibration: the instrument's coefficient block and its cache
// file JOT_cal.txt, the loader that keeps them in step, the ERASE and STORE
// transfers, and the calibration window (window 1816).
//
// Threads: everything here runs on the GUI thread.  The loader, the window's
// loop and JOT_ProcessSample all run there; the communication thread never
// touches these globals (it hands whole frames over through the meter's
// frame queue, and JOT_ProcessSample copies the strobe/first bits and the
// coefficient word of one and the same frame).  No lock is needed; the one
// exception, JOT_StoreReadBackRunning, is atomic for any thread to read.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "link/cal_mirror.h"
#include "link/store_check.h"

// The host's copy of the block, and the name of its partial-store marker's
// file (link/cal_mirror.h).
constexpr const char* kJotCalFileName = "JOT_cal.txt";

// ---------------------------------------------------------------- block model
// The instrument's coefficient block: 256 unsigned 16-bit words, word n at
// byte address 2n.  Host arrays are indexed by byte address (512 entries,
// word n at index 2n, odd entries unused).
constexpr int kJotCoefWords = 256;
constexpr int kJotCoefBytes = 512;
using JOT_CoefBlock = uint16_t[kJotCoefBytes];

// One range's calibration pair (ranges 1..8).
struct JOT_RangeCalRecord {
  int32_t AdcPos = 0; // ADC count at the positive calibration current
  int32_t AdcNeg = 0; // ADC count at the negative calibration current
  double CurPos = 0;  // positive calibration current, amperes
  double CurNeg = 0;  // negative calibration current, amperes
};

// Outputs of the loader (GUI thread).  Read by the meter's conversion and
// source DAC code, and by the calibration window.
extern int JOT_DacPos40;                    // DAC code for +40.0 V; 20000 at start
extern int JOT_DacNeg40;                    // DAC code for -40.0 V; 10000 at start
constexpr int kJotDacPos40Start = 20000;
constexpr int kJotDacNeg40Start = 10000;
extern JOT_RangeCalRecord JOT_RangeCal[9];  // index 1..8 (0 unused); all 0 at start

// Source DAC override (GUI thread): while JOT_DacOverride is 1 register 7
// carries JOT_DacRaw (0..65535) instead of the source code.
extern int JOT_DacOverride; // 0 at start
extern int JOT_DacRaw;      // 0 at start

// One-shot write requests consumed by JOT_WriteRegisters on its next send
// (GUI thread): register 1 bit 14 (erase, with register 30 = 0xAA55) and
// bit 15 (store the pair in register 31 at the byte address in register 30).
extern int JOT_EraseStrobe;
extern int JOT_StoreStrobe;

// Loader state (GUI thread).
extern int JOT_CalState;            // 0..14; 0 at start, at each window opening and Connect
extern std::string JOT_CalStatus;   // current tag (" (CAL#2-1)"...) or "" when idle
extern JOT_CoefBlock JOT_CoefReadA; // first read of the block, by byte address
extern JOT_CoefBlock JOT_CoefReadB; // second read of the block
extern int JOT_CoefIndex;           // byte address of the next word to store (0..510; 512
                                    // once a read is complete and waits for word 0)
extern int JOT_CalSettleCount;      // strobe pulses counted after the match (0..20)
// What became of the block of the instrument connected: Unread at start and
// from every Connect on; then what the loader's calibration rule made of it,
// or InUse once a STORE into it has been read back verified (GUI thread).
enum class JOT_BlockUse {
  Unread, // not read whole since the Connect
  InUse,  // its calibration (or a store into it that did not complete) is on file or in force
  Blank,  // it holds no calibration
  Unused, // it could not be used (not valid, or beside a damaged store record) and is kept nowhere
};
extern JOT_BlockUse JOT_CoefBlockUse;

// The image STORE sends, by byte address (GUI thread); all 0 at start.
extern JOT_CoefBlock JOT_CoefStoreImage;

// Calibration window state (GUI thread).
extern int JOT_CalDacPos;       // +40 V code under calibration
extern int JOT_CalDacNeg;       // -40 V code under calibration (meaningful while the window is open)
extern int JOT_CalStable;       // stability class of the last frame, 0 at start
extern int JOT_ShownDacRaw;     // values last written into readouts 2148..2150
extern int JOT_ShownCalDacPos;
extern int JOT_ShownCalDacNeg;
extern int JOT_CalProgressBar;  // free number of the window's progress bar, 0 when none
extern int JOT_CalCheckText;    // free number of the read-back's progress text (in the bar's place), 0 when none

// ---------------------------------------------------------------- entry points
// One loader step; called once at the end of every pass of the meter's
// handler, connected or not.  Never waits.
void JOT_LoadCalibration();
// A Connect: the instrument on the port may be another one, so the loader
// starts over (the file reloaded, which stays in force meanwhile, then the
// block read again) and the block counts as not read.  The file is loaded
// at once, never leaving the calibration of the connection before in force:
// where it cannot be read, the uncalibrated state is.
void JOT_RestartLoaderForConnect();
// Opens window 1816 (menu item 1861) and returns when it has closed.
void JOT_CalibrationWindow();

// ---------------------------------------------------------------- packing
// Signed 32-bit value <-> two words, low word first.
void JOT_PackInt32(int32_t value, uint16_t out[2]);
int32_t JOT_JoinInt32(uint16_t low, uint16_t high);
// binary64 <-> four words, least significant 16 bits first (bit-exact).
void JOT_PackDouble(double value, uint16_t out[4]);
double JOT_JoinDouble(const uint16_t words[4]);
// Range r's 12 words (AdcPos, AdcNeg, CurPos, CurNeg) start at this word.
constexpr int JOT_RangeFirstWord(int r) { return 4 + 12 * (r - 1); }
void JOT_RangeCalToWords(const JOT_RangeCalRecord& cal, uint16_t out[12]);
JOT_RangeCalRecord JOT_RangeCalFromWords(const uint16_t words[12]);
// Fills image words 0..101 from the working DAC codes and JOT_RangeCal
// (words 2, 3, 100, 101 = 0); words 102..255 are left as they are.
void JOT_BuildStoreImage(JOT_CoefBlock image, int calDacPos, int calDacNeg);
// The coefficient check on a block read from the instrument: Blank when
// every word is 0xFFFF (erased) or 0; Invalid when a range holds currents
// that are not finite, zero, beyond 1 A or not of opposite signs, or equal
// ADC counts (a range never calibrated, all twelve words 0, passes); else
// Valid.
CalCopyKind JOT_JudgeCoefBlock(const JOT_CoefBlock block);

// ---------------------------------------------------------------- cache file
// JOT_cal.txt's first `maxLines` lines (LF, CR LF or lone CR, each cut at
// 80 characters); false when the file cannot be read.
bool JOT_ReadCalLines(int maxLines, std::vector<std::string>& lines);
// The lines' values as the loader reads them, lines 1..256: each line's
// leading number, a missing or non-numeric line 0.
std::vector<int64_t> JOT_CalLineValues(const std::vector<std::string>& lines);
// Creates JOT_cal.txt empty when it is missing (never touching one that
// cannot be read); false on failure.
bool JOT_CreateCalFileIfMissing();
// How the calibration mirror rule takes JOT_cal.txt: a block (as the
// file's text) judged by JOT_JudgeCoefBlock, holding a store (or the file's
// calibration) when words 0..101 are the same.
CalCopyRule JOT_CalCopyRule();
// The 256-line file text for a block (unsigned decimal, CR LF each line).
std::string JOT_FormatCalFile(const JOT_CoefBlock block);
// Loads lines 1..100 into JOT_DacPos40/Neg40 and JOT_RangeCal.  Lines 1 and 2
// are taken as they stand (clamped to int); a missing or non-numeric line 1
// or 2 gives that code's start value, so an empty file (a fresh install) or
// none at all keeps a 0 V source output and nothing of an earlier
// calibration; every other line contributes its low 16 bits (missing = 0).
void JOT_LoadCalLines(const std::vector<std::string>& lines);

// ---------------------------------------------------------------- loader
// What the loader sees of one converted frame: all three from the same frame.
struct JOT_CoefSample {
  int strobe = 0; // status bit 12: a coefficient word is presented
  int first = 0;  // status bit 13: the word presented is word 0
  int word = 0;   // the coefficient word of that frame
};
// One loader step on the given sample (JOT_LoadCalibration uses the meter's
// last converted frame).
void JOT_LoadCalibrationStep(const JOT_CoefSample& sample);

// Two reads of the streamed block, as the loader takes them (its states
// 2..7): each starts at a frame presenting word 0 and takes each further
// word once, on its first strobe after a gap; a read is whole only when the
// word-0 mark comes back right after its 256th word, otherwise both start
// over.  *state is 8 once both reads are whole (the caller compares them);
// tag, when given, receives the loader's status tags.
struct JOT_BlockReads {
  int* state;       // 2..7 while reading, 8 once both reads are whole
  int* index;       // byte address of the next word to store
  uint16_t* a;      // the first read, by byte address (kJotCoefBytes entries)
  uint16_t* b;      // the second read
  std::string* tag; // nullptr: no tags
};
void JOT_ReadBlockStep(const JOT_CoefSample& sample, const JOT_BlockReads& reads);
// Whether two blocks hold the same 256 words.
bool JOT_BlocksEqual(const JOT_CoefBlock a, const JOT_CoefBlock b);

// ---------------------------------------------------------------- ERASE / STORE
// What the two block writers touch outside the coefficient model.  The
// window supplies the real ones; tests supply fakes.
struct JOT_CalWriter {
  std::function<bool()> linkUp;                // LinkRunning == 1
  std::function<void()> send;                  // JOT_WriteRegisters
  std::function<void(int ms)> wait;            // keeps the window painting
  std::function<void(int control, bool shown)> showTick;
  std::function<void(bool shown)> showProgress;
  std::function<void(int value)> setProgress;
  std::function<void(const std::string& text)> message; // ShowMessage
  std::function<uint64_t()> framesPublished;           // JOT_FrameSequence
  std::function<void(const std::string& text)> showCheck; // the read-back's progress text, "" hides it
  // A Yes/No question in a box titled `title`; true for Yes (none: No).
  std::function<bool(const std::string& title, const std::string& text)> askYesNo;
};
constexpr int kJotProgressMax = 202;
// ERASE (button 324).  Returns false (nothing sent, tick 379 hidden, the
// no-link message shown) when the link is down.
bool JOT_EraseCoefficients(const JOT_CalWriter& io);
// The question STORE asks while the block of the instrument connected has
// not been put to use (Warning #0101): the values not captured in the window
// come from JOT_cal.txt, which may hold another instrument's calibration,
// and what the instrument holds is read, blank, or kept nowhere as `use` says.
constexpr const char* kJotStoreUnreadTitle = "Warning #0101";
std::string JOT_StoreUnreadQuestion(JOT_BlockUse use);
// STORE (button 325): while the block has not been put to use since the
// connect (JOT_CoefBlockUse not InUse) and the link is up, it asks first; No
// returns false with nothing sent, written or changed (a read-back under way
// goes on).  Then 51 transfers of words 0..101 of the image built
// from the working codes (words 102..255 taken from JOT_cal.txt),
// the store marked and JOT_cal.txt written with the image before the first
// (the entry keeps JOT_FormatCalFile of the image), then the read-back
// started (the tick waits for it).  Tick 380 is hidden from the start.
// False, nothing sent, with the link down (the no-link message) or when the
// marker, JOT_cal.txt or its backup cannot be written (Warning #0100 naming
// it, nothing changed); false when the link goes during the
// transfers: the store reported unverified (Error #0067 naming the word),
// the progress bar hidden.
bool JOT_StoreCoefficients(const JOT_CalWriter& io, int calDacPos, int calDacNeg);

// ---------------------------------------------------------------- STORE read-back
// After STORE's last transfer the window's loop reads the block back from
// the instrument's stream (link/store_check.h: two reads that agree, as the
// loader reads it; only frames published after the last transfer count) and
// compares words 0..101 with the image sent.  Pairs holding a differing word
// are sent again and the block read again, at most kJotStoreResends times.
// While it runs the window shows how far it has got in place of the progress
// bar.  All equal: the marker removed, tick 380 shown.  Otherwise the marker
// stays and Error #0092 names the words; a link lost or a block that cannot
// be read back within kJotStoreCheckFrames frames a round is reported by
// Error #0067.  A window closed meanwhile leaves the check to the next
// connect (Info #0098, once the window has gone).
constexpr int kJotStoredWords = 102; // words 0..101: what STORE writes
constexpr int kJotStoreResends = 3;
constexpr int kJotStoreCheckFrames = 8 * 2 * kJotCoefWords;
struct JOT_StoreCheckState {
  int ReadState = 0; // JOT_BlockReads' state
  int Index = 0;     // JOT_BlockReads' index
  JOT_CoefBlock ReadA = {}, ReadB = {};
  StoreCheckState Check; // the check's own state
};
extern JOT_StoreCheckState JOT_StoreCheck;
// 1 while the read-back runs: the window waits on the instrument's stream.
// Written by the GUI thread; any thread may read it.
extern std::atomic<int> JOT_StoreReadBackRunning;
// Starts the read-back of the store `store` marks (STORE, after its last
// transfer and the settling).
void JOT_StartStoreCheck(const JOT_CalWriter& io, const CalStoreEntry& store);
// Sends words k/2 and k/2 + 1 of JOT_CoefStoreImage (k their byte address)
// with the store request.
void JOT_SendStorePair(const JOT_CalWriter& io, int k);
// The frame just taken and converted (number: its place in the frame queue's
// count, 0 = the first ever).  GUI thread, the window's loop.
void JOT_StoreCheckFrame(const JOT_CalWriter& io, const JOT_CoefSample& sample, uint64_t frameNumber);
// Every pass of the window's loop: a link lost ends the check unverified.
void JOT_StoreCheckLink(const JOT_CalWriter& io);
// Ends a running check unverified: `detail` is shown with Error #0067, or,
// when empty, only logged (ERASE, a new STORE).
void JOT_StoreCheckEnd(const JOT_CalWriter& io, const std::string& detail);
// The window is closing: a running check stops without a verdict, its
// marker entry (with the bytes stored) left for the next connect.  True
// when one was running.
bool JOT_StoreCheckLeave(const JOT_CalWriter& io);

// ---------------------------------------------------------------- window
// Builds window 1816 and its controls (false when the window cannot be
// opened; nothing is built then).  Hides the 22 ticks and the progress bar.
bool JOT_BuildCalibrationWindow();
// Fills the table of calibration values in use (2116+k, 2132+k).
void JOT_FillCalValuesInUse();
// The window's event loop and its closing (window open, link up).
void JOT_CalibrationLoop();
// Runs the handler of one control of window 1816, then the adjust step.
void JOT_CalControlEvent(int control);
// The readouts of one converted frame: stability class, 2158..2160.
void JOT_CalFrameReadouts();
// Writes readouts 2148..2150 where their values changed.
void JOT_CalDacReadouts();
// A wait inside the window that keeps it painting (ERASE/STORE, closing).
// A close request that arrives meanwhile ends the loop afterwards.
void JOT_CalWait(int ms);
// Test seams (GUI thread): when set, JOT_CalWait calls this instead of
// waiting, and the loop calls the pass hook once at the top of every pass.
extern std::function<void(int ms)> JOT_CalWaitHook;
extern std::function<void()> JOT_CalPassHook;

// ---------------------------------------------------------------- window helpers
// The set-up of each range's calibration (index 1..8; 0 unused).  Constant.
struct JOT_CalRangeRow {
  const char* name;           // "2mA" ... "200pA"
  const char* statusText;     // shown in 2161 by the mode button
  double volts;               // source voltage of the Set buttons
  const char* voltsText;      // "20", "2", "0.2"
  const char* resistanceText; // "10" or "1000"
  const char* resistanceUnit; // " Kohms" or " Mohms"
  double resistanceFactor;    // ohms per resistance unit
  const char* currentUnit;    // " mA", " uA", " nA", " pA"
  double currentFactor;       // current unit per ampere (also the display scale)
  int copyButton;             // "C" button of the range's first row, 0 none
};
extern const JOT_CalRangeRow JOT_CalSetupTable[9];
// Base control number M of range r's rows.
constexpr int JOT_CalRowBase(int r) { return 1964 + 19 * (r - 1); }

// FormatFixedTrimmed(value, 10) (ten decimals, then trailing zeros and a
// bare point stripped; a value that rounds to zero is "0"); non-finite
// values give "inf", "-inf" or "nan".
std::string JOT_FormatCalValue(double value);
// Stability class of a frame: 1 unless |pct| > 0.05 or |mean| > 8,380,000.
int JOT_CalStabilityClass(double pct, double mean);
// I = V / (R * resistance factor) * current factor with five decimals; ""
// when the result is not finite (R = 0).
std::string JOT_CurrentText(double volts, double resistance, int range);
