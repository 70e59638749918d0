// The read-back that verifies a store into an instrument that confirms
// nothing (the picoammeter's STORE, the curve tracer's UPLOAD).
//
// A register packet garbled on its way in is dropped by the instrument, so a
// transfer may be lost or land with another transfer's address or data.
// After the last transfer the instrument's block is read back from its
// stream twice, as the family's loader reads it, and compared with what was
// sent; the transfers holding what differs are sent again, at most
// `resendLimit` rounds, and only a block read back equal shows the family's
// tick and removes the store's marker entry (CalMirror_StoreFinished).
//
// Frames published before the last transfer went out are not counted: they
// may carry data read before it landed.  A frame still on the line then is
// caught by the double read (the two reads differ and start over).
//
// Written once: each family hands in its reader, its comparison and its
// resend as operations, with its numbers; it keeps its own numbered
// messages and its own tick, bar and progress text.  GUI thread throughout;
// only the family's running flag is atomic, for any thread to read.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "link/cal_mirror.h"

// How far the double read has got: the read under way (1 or 2) and the
// units of it taken so far (0 .. readUnits), or -1 while that read waits
// for the block's first unit.
struct StoreCheckPlace {
  int read = 1;
  int at = -1;
};

// What a resend did.
enum class StoreResend {
  Sent,     // the transfers went out: a new round starts now
  Queued,   // they go out later (StoreCheck_Round starts the new round then)
  LinkLost, // the link went: the check ends unverified
};

// What a family hands the check: its numbers, then its operations.
struct StoreCheckFamily {
  const char* model = "";    // "JOT310": names the store in the log
  const char* store = "";    // "STORE", "UPLOAD"
  const char* fileName = ""; // the calibration file whose marker the store stands under
  const char* block = "";    // "coefficient block": what could not be read back
  const char* unit = "";     // "word", "byte": what the progress text counts
  int readUnits = 0;         // units in one read of the block
  int resendLimit = 0;       // rounds of resends before the store is reported unverified
  int framesPerRound = 0;    // frames a round may take before the block counts as unreadable
  std::atomic<int>* running = nullptr; // the family's flag: 1 while the check runs

  std::function<bool()> linkUp;
  std::function<uint64_t()> framesPublished; // frames published so far (the next one's number)
  std::function<void()> restartReads;        // both reads start over from the block's start
  // One step of the double read on the frame just taken; true once both
  // reads are whole (the check then compares them).
  std::function<bool()> readStep;
  std::function<StoreCheckPlace()> place;
  std::function<bool()> readsAgree;
  // The units of the block read back that differ from what was sent, ascending.
  std::function<std::vector<int>()> differing;
  std::function<StoreResend(const std::vector<int>& units)> resend;
  // The family's numbered message naming units that never read back right.
  std::function<std::string(const std::vector<int>& units)> notVerified;
  // The progress text; "" hides it (the check has ended).
  std::function<void(const std::string& text)> showProgress;
  // A verdict: the family's tick when verified; what else it does either way.
  std::function<void(bool verified)> verdict;
};

// The check's own state; the family keeps its reads beside it.
struct StoreCheckState {
  CalStoreEntry Store;     // the store's marker entry (CalMirror_StoreStarting)
  uint64_t FirstFrame = 0; // frames numbered below were published before the last transfer
  int Frames = 0;          // frames read in this round
  int Resends = 0;         // rounds of resends so far
  std::string Shown;       // the progress text shown ("" none)
};

// A round: both reads from the start, counting frames published from now on;
// the check runs.  A new store starts from a fresh StoreCheckState holding
// its marker entry.
void StoreCheck_Round(StoreCheckState& check, const StoreCheckFamily& family);
// The frame just taken (number: its place in the family's count of frames
// published, 0 = the first ever).
void StoreCheck_Frame(StoreCheckState& check, const StoreCheckFamily& family, uint64_t number);
// A link lost ends a running check unverified (Error #0067).
void StoreCheck_Link(StoreCheckState& check, const StoreCheckFamily& family);
// Ends a running check unverified: `detail` is shown with Error #0067, or,
// when empty, only logged (an ERASE or a new store took its place).
void StoreCheck_End(StoreCheckState& check, const StoreCheckFamily& family, const std::string& detail);
// The window was closed while the check ran: it stops without a verdict, the
// marker (and the bytes it keeps) stays, and the next connect settles the
// store by the block the instrument holds.  True when a check was running;
// the family then tells the user, once its window has closed, with
// StoreCheck_LeftText.
bool StoreCheck_Leave(StoreCheckState& check, const StoreCheckFamily& family);
// "Info #0098 <model>: the <window> was closed before the stored block was
// read back; ..."
std::string StoreCheck_LeftText(const std::string& model, const std::string& window);
// The progress text for a place ("Checking word 40 of 256 (read 1 of 2)").
std::string StoreCheck_ProgressText(const StoreCheckFamily& family, const StoreCheckPlace& place);
