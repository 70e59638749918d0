// The curve tracer (DRX725): the tracer folder's one header.
//
// Threads.  Everything here runs on the GUI thread except the communication
// thread's own procedures (DRX_CommThread, DRX_ReadFrame, DRX_RxWatchdog,
// DRX_PublishRecord; the watchdog or a vanished port ends the link and the
// thread there).  The thread never touches a GUI-side global: it hands
// each good frame over as a whole record through the link's single-producer /
// single-consumer frame queue (DRX_RxRing), and the link record it shares
// with the GUI (LinkRunning, LastRxTime, CommThreadQuit, FrameValid...) is
// atomic (link/link.h).  Every call on serial port 224 runs under
// LinkTransportMutex().  Globals below without a thread named are GUI-thread
// only and unguarded.
//
// Which file defines what:
//   link.cpp          frame format and finder, the receive ring, connect and
//                     disconnect, the communication thread and its watchdog
//   registers.cpp     the register block (command globals, DRX_WriteRegisters)
//   convert.cpp       pure conversions: status word, readings, calibration
//                     pairs from the file's numbers, rounding to codes
//   cal_file.cpp      DRX_cal.txt and DRX_LoadCalCoefficients
//   readings.cpp      DRX_ConvertReadings and the latest readings, averages
//   sweep.cpp         run start, sweep stop, the sweep state machine and the
//                     recorded curves
//   download.cpp      the calibration download from the instrument
//   handler.cpp       DRX_HandleEvent and the change detectors
//   plot*.cpp         the result plot (DRX_SetupAxes, DRX_DrawResultPlot):
//                     its own header plot.h
// The window's files (window.h declares what they add beyond this header):
//   window.cpp        window set-up, the column layout and the hit test
//   panel.cpp         the control panel, a table of rows
//   events.cpp        DRX_HandleGadget and the panel's globals (the axis
//                     choices, graph title and run time the plot reads)
//   refresh.cpp       DRX_RefreshPanel
//   readouts.cpp      DRX_ShowLiveReadings
//   menu.cpp          the menu bar and DRX_HandleMenu
//   guide.cpp         the connection guide and the part tables
//   shared_windows.cpp the Display Colours and COM port windows' tables
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/resources/colour_window.h"
#include "link/cal_mirror.h"
#include "link/frame_finder.h"
#include "link/frame_queue.h"

struct SerialLoop;

// ===================================================================== link.cpp
// ---------------------------------------------------------------- frames
// Instrument -> host, 32 bytes, fields most significant byte first:
//   0-1 status word, 2-3 data word, 4-7 Ic sum, 8-11 Vc sum, 12-15 Vr sum,
//   16-19 Vb sum (sums 32-bit two's complement), 20-29 not used by the host,
//   30-31 the sum of the fifteen words of bytes 0-29 plus 0x5555, mod 65536.
constexpr int kDrxFrameBytes = 32;

// One received record: the columns of the receive ring.
struct DRX_Record {
  int64_t Status = 0;   // 0..65535
  int64_t DataWord = 0; // 0..65535: frame byte 2 high, byte 3 low
  int64_t Ic = 0, Vc = 0, Vr = 0, Vb = 0; // sums, sign-extended
};
inline bool operator==(const DRX_Record& a, const DRX_Record& b) {
  return a.Status == b.Status && a.DataWord == b.DataWord && a.Ic == b.Ic && a.Vc == b.Vc && a.Vr == b.Vr &&
         a.Vb == b.Vb;
}

// The checksum of a frame's bytes 0-29.
uint16_t DRX_FrameChecksum(const uint8_t* bytes);
// Decodes 32 bytes; false (out untouched) when the checksum is wrong.
bool DRX_DecodeFrame(const uint8_t* bytes, DRX_Record& out);

// Frame finder over the byte stream (link/frame_finder.h): a damaged frame
// costs that frame only; a stray or lost byte moves the alignment, which is
// trusted again after two good frames in a row.  RxErrorCount counts the
// frames rejected (line noise about one per 32 bytes).
using DRX_RxStream = FrameFinder;
inline constexpr auto* DRX_RxReset = &Link_FinderReset;
inline constexpr auto* DRX_RxAppend = &Link_FinderAppend;
// 1: a good frame in out; 0: more bytes needed; -1: a bad frame was dropped.
int DRX_RxNextFrame(DRX_RxStream& rx, DRX_Record& out);

// ---------------------------------------------------------------- receive ring
// Good frames on their way from the communication thread (the one producer)
// to the GUI thread (the one consumer: the handler, or the calibration
// wizard while its window runs), oldest first.  An entry is published only
// once it is filled; a full ring drops the new frame and counts it in
// DRX_RxRing.Overflows (an overrun's first refusal is logged, then a count
// at most every 5 s).  The ring, like the current record, is never reset:
// after a reconnect the consumer goes on.
constexpr std::size_t kDrxRingSize = 1000;
using DRX_RxRingType = FrameQueue<DRX_Record, kDrxRingSize>;
extern DRX_RxRingType DRX_RxRing;
// Comm thread: queues a good frame (LastRxTime = now, FrameValid = 1); false
// when the ring was full.  The caller wakes the main loop (plat::wake).
bool DRX_PublishRecord(const DRX_Record& record);
// GUI thread: copies the oldest waiting record into DRX_CurrentRecord; 1
// when one was taken, else 0.  Another pass is requested while more wait.
int DRX_TakeRecord();
// The record being processed (GUI thread; DRX_TakeRecord writes it).
extern DRX_Record DRX_CurrentRecord;

// ---------------------------------------------------------------- connection
// GUI thread.  A connect request: connects when the link is down, no
// communication thread runs and port 224 is closed; otherwise disconnects.
// Connecting starts the thread, opens "COM<DRX_ComPort>" at 115,200 8N1 and,
// when it opened, sends the after-connect block and sets DRX_StatusText to
// " OK"; a failed open shows its warning and leaves the thread running idle,
// so that the next request only stops it.  Connecting also starts the
// calibration download over (DRX_StartCalDownload), with the file's
// calibration in force meanwhile (the uncalibrated state where it cannot be
// read).
int DRX_StartConnection();
// Ends the link: asks the thread to end, closes port 224, LinkRunning = 0.
// Sends nothing.  Waits (bounded) for the thread to end.  GUI thread; safe
// twice, and while the thread's watchdog closes the link itself.
int DRX_StopConnection();
// The COM number the open link was opened on (GUI thread; set at each
// successful connect): the COM-port window reports it as in use.
extern int64_t DRX_LinkComPort;

// ---------------------------------------------------------------- comm thread
// Runs from the connect to the disconnect while CommThreadQuit is 0.  While
// the link is up it waits on the port until input arrives or the next
// deadline (the 250 ms poll, the 2000 ms watchdog), reads everything waiting
// and publishes every good frame; while it is down it parks.
void DRX_CommThread(int64_t arg);
// One read of everything waiting on port 224 into the stream and the frames
// found in it (comm thread).  A port that has gone ends the link.
int DRX_ReadFrame(DRX_RxStream& rx);
// Ends a link that has had no good frame for more than 2000 ms, silently and
// without a register write (comm thread).
int DRX_RxWatchdog();
// Wakes the communication thread from its wait (any thread).
void DRX_WakeCommThread();
// The thread's loop (link/serial_loop.h), for tests of its decisions.
const SerialLoop& DRX_SerialLoop();

// ---------------------------------------------------------------- waiting on the instrument
// While the program waits on the instrument's replies the communication
// thread hands every frame over on the wake that reads it, instead of
// letting a fast stream gather (link/serial_loop.h).  It waits while a sweep
// runs (a start requested or any state but idle) and while the calibration
// wizard is open (its DAC and ADC steps, autocal, ERASE, UPLOAD): each step
// there is a request whose answer the next one needs.  The calibration
// download is not such a wait: it takes the block as the instrument streams
// it, and gathering costs it nothing but the last few frames' 80 ms, while
// the connected stream it runs on is shown for its first minute.  A new
// waiting state is one more term of DRX_WaitsOnInstrument; the handler's
// pass and the wizard publish it.
// GUI thread: whether the program waits now, from the GUI's globals.
bool DRX_WaitsOnInstrument();
// GUI thread: publishes DRX_WaitsOnInstrument() for the communication
// thread and wakes the thread when the program begins to wait (a gathering
// pause under way ends).  At the end of every pass of DRX_HandleEvent and as
// the wizard opens and closes.
void DRX_PublishAwaitingReply();
// Any thread (the loop's awaitingReply): the value published last.
bool DRX_AwaitingReply();
// 1 while the calibration wizard's window runs (GUI thread; 0 at start).
extern int DRX_WizardOpen;

// ===================================================================== registers.cpp
// Registers 0-31 of RegisterImage; register 1 is the control word.
constexpr int kDrxRegControl = 1, kDrxRegSamplePeriod = 2, kDrxRegRunRate = 3, kDrxRegRunRateTimes10 = 5;
constexpr int kDrxRegLimitFirst = 12; // 12 -Vc, 13 +Vc, 14 -Ic, 15 +Ic
constexpr int kDrxRegOffsetDac = 16, kDrxRegActiveDac = 17;
constexpr int kDrxRegIcRange = 23, kDrxRegIbRange = 24, kDrxRegPolarity = 25, kDrxRegStepMode = 26;
constexpr int kDrxRegUploadIndex = 30, kDrxRegUploadData = 31;
constexpr int64_t kDrxBitRun = 0x1, kDrxBitStop = 0x2, kDrxBitStartOneShot = 0x4, kDrxBitStopOneShot = 0x8;
constexpr int64_t kDrxBitResetStopFlags = 0x10;
constexpr int64_t kDrxBitStepForceActive = 0x20, kDrxBitStepForceIdle = 0x40, kDrxBitStepPulsed = 0x80;
constexpr int64_t kDrxBitClampForceOn = 0x100, kDrxBitClampForceOff = 0x200, kDrxBitClampOnIdle = 0x400;
constexpr int64_t kDrxBitCollectorPulsed = 0x800, kDrxBitAfterConnect = 0x2000;
constexpr int64_t kDrxBitErase = 0x4000, kDrxBitUpload = 0x8000, kDrxBitHighVoltage = 0x10000;
constexpr int64_t kDrxEraseKey = 0xAA55;
constexpr int64_t kDrxLimitCodeMax = 8388607; // limit codes are clamped to +-this

// Command globals the block carries (GUI thread), start values in brackets.
// The panel, the sweep engine and the calibration change them; nothing
// reaches the instrument before the next DRX_WriteRegisters.
extern std::string DRX_RunCommand;        // "Run" / "Idle" / "Stop" ("Idle")
extern std::string DRX_StartStopCommand;  // "Start" / "Stop" one-shots, "Off" / "" ("Off")
extern std::string DRX_HvCommand;         // "On" sets bit 16 ("On")
extern std::string DRX_ClampCommand;      // "ClampOff" / "ClampOnIdle" / "ForceOn" / "ForceOff" ("ClampOnIdle")
extern std::string DRX_StepOutputMode;    // "Continuous" / "Pulsed" / "ForceActive" / "ForceIdle" ("Continuous")
extern std::string DRX_CollectorMode;     // "Pulsed" / "Continuous" ("Pulsed")
extern std::string DRX_StepMode;          // "Voltage" / "Current" ("Current")
extern std::string DRX_CollectorPolarity; // "Positive" / "Negative" ("Positive")
extern int DRX_PulseWidth;                // microseconds, 80 or 300 (300)
extern int DRX_SampleRate;                // Hz: 10, 20, 30, 40, 50, 80, 100 (50)
extern int DRX_IcRange;                   // collector current range 0-3 (0)
extern int DRX_IbRange;                   // step-generator current range 0-3 (0)
extern int64_t DRX_LimitCodes[4];         // -Vc, +Vc, -Ic, +Ic ADC codes (0)
extern int64_t DRX_StepDacCodes[2];       // offset DAC (reg 16), active DAC (reg 17) (3200, 3200)
extern int64_t DRX_RunRate;               // register 3 (100 until the first run start)
extern int64_t DRX_RunRateTimes10;        // register 5 (1 until the first run start)
// One-shots: set to 1 by their requester, consumed by the next block.
struct DRX_OneShotRequestFlags {
  int AfterConnect = 0; // bit 13
  int Erase = 0;        // bit 14, and register 30 = 0xAA55 for that block
  int Upload = 0;       // bit 15
};
extern DRX_OneShotRequestFlags DRX_OneShotRequests;
// The divisors of the four sums, set with the pulse timing (1 each at start).
struct DRX_SampleCountsType {
  int Vc = 1, Vr = 1, Ic = 1, Vb = 1;
};
extern DRX_SampleCountsType DRX_SampleCounts;

// Register 2 for a sample rate (rates below 1 count as 10).
int64_t DRX_SamplePeriodTicks(int sampleRate);
// A limit code as it goes out: a negative code c as c + 0xFFFFFFFF.
int64_t DRX_EncodeLimitCode(int64_t code);
// Fills registers 1-31 of RegisterImage from the globals and consumes the
// one-shots and "Start" / "Stop" (steps before the send; no I/O).
void DRX_FillRegisterImage();
// Fills the block and sends registers 31 down to 0 over port 224 (nothing
// while the link is down); afterwards DRX_RunCommand is "Idle" and bits 0-3
// and 15 of register 1 are clear in the image, register 30 no longer holds
// the erase key.  Bits 13 and 14 stay in the image until the next block.
// GUI thread only.
int DRX_WriteRegisters();

// ===================================================================== convert.cpp
// ADC pair: quantity = code x Gain + Offset.  DAC pair: code = quantity x
// Gain + Offset.
struct DRX_Pair {
  double Gain = 1.0;
  double Offset = 0.0;
};
struct DRX_CalCoefficientsType {
  DRX_Pair Vc;             // ADC, volts; also the ramp voltage and the Vc limit codes
  DRX_Pair Vb;             // ADC, volts
  DRX_Pair Ic[4];          // ADC, amperes, by DRX_IcRange
  DRX_Pair VbOffsetDac;    // DAC, volts: register 16 in Voltage step mode
  DRX_Pair VbActiveDac;    // DAC, volts: register 17 in Voltage step mode
  DRX_Pair IbOffsetDac[4]; // DAC, amperes: register 16 in Current step mode, by DRX_IbRange
  DRX_Pair IbActiveDac[4]; // DAC, amperes: register 17 in Current step mode
};
constexpr int kDrxCalLines = 71;
constexpr int kDrxCalPairs = 16;
// The file's numbers: entries 1-71 are lines L1-L71 as written (entry 0
// unused).
using DRX_CalNumbers = std::array<double, kDrxCalLines + 1>;
// Every pair derived from the file's numbers: Ib readings scaled from mA /
// uA to amperes, DAC pairs, ADC pairs, then the Ic pairs through the new Vc
// pair; only the resistors and the Ic code differences are guarded.  Pairs
// may come out not finite (0 / 0 for a file without numbers).
DRX_CalCoefficientsType DRX_DeriveCoefficients(const DRX_CalNumbers& lines);
// The pairs in a fixed order with their names, for installing and logging.
struct DRX_NamedPair {
  const char* Name;
  DRX_Pair* Pair;
};
std::array<DRX_NamedPair, kDrxCalPairs> DRX_PairList(DRX_CalCoefficientsType& c);
// A pair that can be used: finite gain and offset, gain not 0.
bool DRX_PairUsable(const DRX_Pair& p);
// The pairs of a calibration file's bytes (as DRX_cal.txt would load them).
DRX_CalCoefficientsType DRX_CoefficientsFromBytes(std::string_view bytes);
// A downloaded block: Blank when every byte is 0xFF or 0 (an erased or never
// written memory), Valid when all its pairs are usable, else Invalid.
CalCopyKind DRX_JudgeCalBytes(std::string_view bytes);
// What DRX_cal.txt holds until the first download: no calibration.
inline constexpr const char* kDrxCalPlaceholder =
    "new file - this will be populated when calibration data is downloaded from the device\r\n";
// How DRX_cal.txt follows the instrument and is written (link/cal_mirror.h):
// two texts hold the same calibration when their 71 lines give the same
// numbers; a file caches a block when its first 1024 bytes are the block's,
// as the download compares them, and it holds the same calibration.
CalCopyRule DRX_CalCopyRule();
// A DRX_cal.txt line's number: blanks, an optional sign, digits, optionally a
// point and decimals; no exponent ("1e3" reads 1); anything else reads 0.
double DRX_CalLineNumber(const std::string& line);

// Nearest integer code of a value: NaN gives 0, values beyond the int32
// range saturate first, then the rounding rule applies.
enum class DRX_Rounding { HalfEven, HalfAwayFromZero };
int64_t DRX_ToCode(double value, DRX_Rounding rounding);
// A limit code: the value rounded half to even, clamped to +-8,388,607.
int64_t DRX_LimitCode(double value);

// The status word's fields.
struct DRX_StatusFields {
  int RampPhase = 0; // bits 0-1: 0 idling, 1 preparing, 2 ramping, 3 discharging
  int Running = 0;   // bit 3
  int HvState = 0;   // bit 2 + 2 x bit 3; 3 is live output
  int EndReason = 0; // bits 4-7
  int CalSync = 0;   // bit 15
};
DRX_StatusFields DRX_DecodeStatus(int64_t status);
// The text of an end code ("" for 0 and 9-13, which mean the ramp goes on).
const char* DRX_EndReasonTextFor(int code);
// Whether an end code ends a ramp (1-8, 14, 15).
bool DRX_EndCodeEndsRamp(int code);

// Calibrated values of a record (volts, volts, amperes, volts).
struct DRX_Values {
  double Vc = 0, Vr = 0, Ic = 0, Vb = 0;
};
// Sums over their counts through the pairs; Ic through the pair of icRange
// (clamped to 0-3), less the small-current offset and Vc x the slope
// (slopeCurrent / slopeVoltage, 0 when the voltage is 0).
DRX_Values DRX_CalibratedValues(const DRX_Record& r, const DRX_SampleCountsType& counts,
                                const DRX_CalCoefficientsType& cal, int icRange, double smallCurrentOffset,
                                double slopeVoltage, double slopeCurrent);

// ===================================================================== cal_file.cpp
constexpr const char* kDrxCalFileName = "DRX_cal.txt";
constexpr int kDrxCalFileBytes = 1024;
// The sixteen pairs in use (GUI thread), gain 1 and offset 0 at start.
extern DRX_CalCoefficientsType DRX_CalCoefficients;
// The first 71 lines' numbers (a line missing reads 0).
DRX_CalNumbers DRX_CalNumbersFromLines(const std::vector<std::string>& lines);
// Installs every usable pair of `derived`; a pair that is not keeps its
// present value and is named in one log line.  Returns the pairs installed.
int DRX_InstallCoefficients(const DRX_CalCoefficientsType& derived);
// Reads DRX_cal.txt and installs its pairs.  A file that cannot be opened
// shows the box "Cannot find DRX_cal.txt" (not logged) and changes nothing.
int DRX_LoadCalCoefficients();

// ===================================================================== readings.cpp
// The latest converted record (GUI thread, written by DRX_ConvertReadings).
extern int DRX_RampPhase, DRX_Running, DRX_HvState, DRX_EndReason, DRX_CalSync;
struct DRX_ReadingsType {
  DRX_Values Latest;   // the calibrated values of the latest record
  DRX_Values Smoothed; // their means over the last DRX_SampleRate records
};
extern DRX_ReadingsType DRX_Readings;
// Moving-average windows: slots 1-100 (0 unused) of Vc, Vr, Ic, Vb, and the
// slot written last (0 at start).
constexpr int kDrxAverageSlots = 100;
extern double DRX_AverageWindow[4][kDrxAverageSlots + 1];
extern int DRX_AverageIndex;
// Converts DRX_CurrentRecord: status fields, calibrated values, moving
// averages over the last DRX_SampleRate (taken as 1..100) records.
int DRX_ConvertReadings();

// ===================================================================== sweep.cpp
constexpr int kDrxSteps = 25;             // steps 0-24
constexpr int64_t kDrxMaxPoints = 10000;  // points 1..10,000 of a step
// Indices of the recorded quantities (the plot's quantity numbers).
constexpr int kDrxQVr = 0, kDrxQVb = 1, kDrxQVc = 2, kDrxQIc = 5, kDrxQSetIb = 6, kDrxQSetVb = 7;
constexpr int kDrxQuantities = 8; // 3 and 4 are always 0

// The run start's six control texts: the step amplitude (list 1611), the
// step count (list 1610), the maximum collector voltage (list 1592) and
// current (list 1593), the offset level (edit 1616) and its unit (list 1617).
struct DRX_RunTexts {
  std::string StepAmplitude, Steps, MaxVoltage, MaxCurrent, OffsetLevel, OffsetUnit;
};

extern int DRX_SweepState;      // 0-6 (0)
extern int DRX_StartRequest;    // 1: a run start waits for state 0
extern int DRX_StopRequest;     // 1: RUN/STOP pressed during the run
extern int DRX_SweepStep;       // the step being recorded, 0-24
extern int DRX_LastStep;        // the run's last step
extern int64_t DRX_PointIndex;  // the last stored point of the step, 0 = none
extern double DRX_SetIb, DRX_SetVb; // base current / voltage set for the step
extern std::string DRX_StepPolarity; // "Positive" / "Negative" ("Positive"; the panel sets it)
// Rows 0-24, columns 1-3 (0 unused): offset level, step value, step mode
// (0 Voltage, 1 Current).  Rows 0..n are written at each run start.
extern double DRX_StepTable[kDrxSteps][4];

struct DRX_SweepPoint {
  int RampPhase = 0;
  double Value[kDrxQuantities] = {}; // by kDrxQ... index
};
// The recorded curves: per step its last stored point (Count, 0 = none) and
// the points 0..Count (point 0 is never written and reads 0).  A step's
// storage grows as its points arrive, up to kDrxMaxPoints; records of a ramp
// beyond that still drive the state machine but are only counted.
struct DRX_SweepPointsType {
  int64_t Count[kDrxSteps] = {};
  std::vector<DRX_SweepPoint> Points[kDrxSteps];
  int64_t Dropped = 0; // records not stored for want of room, since start
};
extern DRX_SweepPointsType DRX_SweepPoints;
// A recorded value: 0 for a step, point or quantity not stored.
double DRX_SweepValue(int step, int64_t point, int quantity);
// Empties every step (counts 0; storage kept for the next run).
void DRX_ClearSweepPoints();

// Texts shown by the panel: the sweep state, why the last step ended, and
// the connection / calibration-download status.
extern std::string DRX_SweepStatusText, DRX_EndReasonText, DRX_StatusText;

// RUN while the sweep is idle: step table, base-current range, clamp, the
// run's commands, run rate, limit codes, and the start request.  The panel
// starts one only while the link is up; otherwise it shows kDrxNoUsbText.
int DRX_RunStart(const DRX_RunTexts& texts);
// What an action that needs the instrument shows while the link is down.
constexpr const char* kDrxNoUsbText = "Info #xxxx No USB detected - Please connect to device and retry";
// RUN/STOP during a run: sends the stop.  In state 4 the run ends when the
// instrument reports end code 1; in states 1, 2, 3 and 5 it ends at once.
int DRX_SweepStop();
// Stores the converted record as the next point of the step (state 4).
void DRX_StorePoint();
// The sweep status text for the state (and, in state 4, the ramp phase).
std::string DRX_SweepStatusFor(int state);
// One evaluation of the state machine.
int DRX_SweepStepMachine();

// ===================================================================== download.cpp
// State 0 at start; every Connect and the calibration wizard (when it
// closes, or refuses to run without a link) set it back to 0 through
// DRX_StartCalDownload (GUI thread).
extern int DRX_CalDownloadState;
// What one connection's download keeps besides its state and its passes
// (GUI thread).  Every restart of the download makes it afresh
// (DRX_StartCalDownload), as a driver's context of a device is set up anew
// when the device is opened.
struct DRX_CalDownloadRun {
  // Writes of the unit's block on file that failed: the first is tried once
  // more (a passing fault), the second ends the download.
  int WriteFailures = 0;
  // No calibration is in force (the file missing, holding none or
  // unreadable, the block not yet judged): the progress texts say so.
  bool NothingInForce = false;
  // The unit's block is in force without being on file (its write failed):
  // the retry's state 0 keeps it rather than loading the file over it.
  bool UnsavedInForce = false;
};
extern DRX_CalDownloadRun DRX_CalDownload;
// A Connect (and the calibration wizard's end): a fresh run, the download
// from its first state, the file not known to be the unit's, and meanwhile
// the file's calibration in force (the uncalibrated state where it cannot be
// read, is the placeholder, or for a pair of it that cannot be used), never
// the connection before's.
void DRX_StartCalDownload();
// Whose calibration DRX_cal.txt holds, as far as the program knows: UPLOAD
// sends the file without asking only where it is the connected unit's own.
// The wizard's fields are told apart the same way (drx_cal.h).
enum class DRX_CalFileUse {
  Unread,       // the unit's block not judged since the Connect (or program
                // start): the file holds what it held before, and no file
                // is known to hold the unit's own calibration
  UnitsOwn,     // the unit's own: its block judged, and the file is what is in
                // force (its calibration, or a store into it that did not
                // complete, put on file); or an UPLOAD into it read back
                // verified; or values made for it in the wizard.  Only while
                // the file loads the same as it did then (DRX_CalFileOwnBytes)
  UnitsUnsaved, // the unit's calibration was put in force but could not be put
                // on file (the file unwritable or unreadable): the file holds
                // what it held before
  NotUnits,     // the block judged, but the file is not known to be the
                // unit's: the block held none that could be used (blank,
                // invalid, or one a store cut short may have mixed), so the
                // file held before stays (or there is none)
  Changed,      // the file was the unit's own, but no longer loads the same as
                // it did then (another file put in its place, an edit)
};
// Unread at program start and from every Connect on; then what the
// download's calibration rule made of the block; UnitsOwn after a verified
// UPLOAD; CREATE gives it the fields' state (GUI thread).  Set through
// DRX_SetCalFileState.
extern DRX_CalFileUse DRX_CalFileState;
// What DRX_cal.txt held when it was judged or made the unit's own: kept
// while DRX_CalFileState is UnitsOwn, else none.
extern std::optional<std::string> DRX_CalFileOwnBytes;
// Sets the file's state; `held` is what the file holds as the unit's own
// (kept only for UnitsOwn).
void DRX_SetCalFileState(DRX_CalFileUse use, std::optional<std::string> held = std::nullopt);
// Whose calibration DRX_cal.txt holds, its bytes as read now: the state,
// but Changed for a file of the unit's own that no longer loads the same
// as the bytes kept (DRX_CalCopyRule().loadsSame).
DRX_CalFileUse DRX_CalFileUseOf(std::string_view fileBytes);
struct DRX_CalCaptureType {
  int Pass[2][1031] = {}; // byte values of the two passes, entries 0-1023 used
  int Index = 0;          // the next entry to fill, 0..1024
  int Settle = 0;         // records counted after the download matched, 0..30
};
extern DRX_CalCaptureType DRX_CalCapture;
constexpr const char* kDrxCalBackupName = "DRX_cal.txt.bak";
// One step of the download for the record just taken and converted.
int DRX_CalDownloadStep();
// Two passes over the presented block, as the download takes them (its
// states 2-8): a pass starts at the record that carries the sync bit and
// takes the pair of each of the 511 records after it; it is whole only when
// the next sync comes on the record right after its 512th pair, otherwise
// both start over.  For the record just taken and converted (DRX_CalSync and
// DRX_CurrentRecord's data word); true once both passes are whole (state 8
// with its closing mark; the caller compares them).  status, when given,
// receives the download's status texts.
struct DRX_PassReads {
  int* state;                   // 2, 3, 5, 6 or 8
  DRX_CalCaptureType* capture;  // the two passes and the capture index
  std::string* status;          // nullptr: no status texts
};
bool DRX_ReadPassStep(const DRX_PassReads& reads);

// ===================================================================== handler.cpp
// Called by the main loop once per pass.
int DRX_HandleEvent();
// Change detectors of the handler: LinkRunning (1 at start), DRX_SweepState
// (-1 at start) and DRX_HvState (0) as last seen.
extern int DRX_LinkSeen, DRX_StateSeen, DRX_HvStateSeen;
// The panel refresh's copies of what it showed last, compared by the handler
// (written by DRX_RefreshPanel): connection 0/1 (DRX_Connected 0 and
// DRX_ShownConnected 1 at start) and the three texts ("x" at start).
extern int DRX_Connected, DRX_ShownConnected;
extern std::string DRX_ShownStatusText, DRX_ShownSweepStatus, DRX_ShownEndReason;
// Step 10 of the pass: raises PanelDirty when the link state, the sweep
// state or a shown text differs from what was last seen or shown.
void DRX_DetectPanelChanges();
// The three status labels (link, run status with its point index, end
// reason), each written only when its text changed.  The handler shows them
// ahead of DRX_DetectPanelChanges, so that a new point index rewrites one
// label rather than refreshing the whole panel.
void DRX_ShowStatusTexts();
// Plot redraw intervals: while points are recorded (state 4), otherwise.
constexpr int64_t kDrxRedrawRecordingMs = 100, kDrxRedrawIdleMs = 500;

// ===================================================================== the window's steps
// The window-side steps of a pass.  DRX_HitTest (x, y in window 1's client
// coordinates, edges inclusive, the first hit in the order canvas,
// connection image, high-voltage image) returns 1 for the scope canvas, 11
// for the connection image, 12 for the high-voltage image, 0 for none;
// controls that do not exist are skipped.
constexpr int kDrxScopeControl = 2375, kDrxPlotImage = 2162;
constexpr int kDrxConnectionImage = 1612, kDrxHighVoltageImage = 1613;
// readouts.cpp: texts 1602-1605 from the latest record, written only when
// they change.
void DRX_ShowLiveReadings();
// menu.cpp: the item of this pass's menu event.
void DRX_HandleMenu();
// events.cpp: a control event of the panel or the part list.
void DRX_HandleGadget(int control);
// window.cpp: places the columns for window 1's present size.
void DRX_LayoutWindow();
int DRX_HitTest(int x, int y);
// plot_data.cpp and plot_draw.cpp: the result plot (plot.h).
void DRX_SetupAxes();
void DRX_DrawResultPlot();
// The timed redraw: DRX_DrawResultPlot, unless the picture it would make is
// the one image 2162 already holds (same traces, axes, texts and size, and
// the image untouched since).  False when it left the picture as it was.
bool DRX_RedrawResultPlotIfChanged();
// refresh.cpp: brings the panel and the menu's marks in line with the
// globals.
void DRX_RefreshPanel();

// ===================================================================== events.cpp
// The panel's globals (GUI thread), start values in brackets.  The run start
// reads the step controls' texts; the plot reads the axes, the title and the
// run's time and date.
extern int DRX_StepCount;                      // 1-12, 0 with no item selected (6)
extern std::string DRX_XAxis, DRX_YAxis;       // an item text of lists 1619 / 1620 ("Vce", "Ic")
extern std::string DRX_GraphTitle;             // "{DATE}" and "{TIME}" kept as typed ("")
extern std::string DRX_RunTime, DRX_RunDate;   // "hh:mm:ss", "dd/mm/yyyy" at RUN ("23:59:59", "31/12/2020")
extern std::string DRX_AmplitudeListMode;      // step mode lists 1611/1617 were filled for ("")
extern float DRX_StepAmplitudeV;               // volts (0.1)
extern float DRX_StepAmplitudeA;               // amperes (0.00001)
extern std::string DRX_MeasurementType;        // list 1588's text ("")
extern std::string DRX_AppliedMeasurementType; // the type whose presets were applied last ("old")

// ===================================================================== menu.cpp
// "On" / "Off": only the marks of items 1574/1575 follow it; never read from
// or added to settings.txt, so every run starts with "On".
extern std::string DRX_Scope1GraticuleMode;
// The calibration tools the Utilities menu opens (items 1579 and 1580); each
// returns when its window has closed.  Both are the calibration folder's
// (curve_tracer/calibration/drx_cal.h).
void DRX_CalibrateWindow();
void DRX_OffsetCalWindow();

// ===================================================================== shared_windows.cpp
// Window 5 with the curve tracer's fourteen colour keys and its control
// numbers (texts 1654-1656, presets 1657 and 1658, label buttons 1659-1672,
// default buttons 1673-1686, swatch controls 1687-1700, images 2284-2297).
// The tracer reads its panel colours only when its window is built, so a
// change shows at the next start and the window asks for no redraw.
extern const ColourWindowTable DRX_ColourWindowTable;
// Runs the window until it closes.
void DRX_DisplayColoursWindow();
// Recreates the swatch images at width x height from the fourteen colours
// and shows them in those swatch controls that exist.
void DRX_RefreshColourSwatches(int width, int height);
