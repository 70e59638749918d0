// The picoammeter (JOT310): the meter folder's one header.
//
// Threads.  Everything here runs on the GUI thread except the communication
// thread's own procedures (JOT_CommThread, JOT_ReadFrame, JOT_RxWatchdog) and
// the frame queue they publish into.  The thread never touches a GUI-side
// global: it hands each good frame over as a whole record through the link's
// single-producer / single-consumer frame queue (JOT_PublishFrame /
// JOT_TakeFrame), and the link record it shares with the GUI (LinkRunning,
// LastRxTime, FrameValid...) is atomic (link/link.h).  Every call on serial
// port 224 runs under LinkTransportMutex().
//
// Which file defines what:
//   link.cpp       frame format and finder, frame queue, connection, register
//                  block, communication thread
//   convert.cpp    range table and pure conversions (no state)
//   readouts.cpp   JOT_ProcessSample and the measurement state, the readout
//                  step of a converted frame
//   handler.cpp    JOT_HandleEvent, the operating settings, the sent copies,
//                  the graph time window and the handler's state
//   recording.cpp  record arrays and the CSV export
//   window.cpp, panel.cpp, menu.cpp, events.cpp, ribbon.cpp, graph.cpp,
//   dialogs/       the window, panel, menus, ribbon, graph and dialogs (the
//                  "window" group below)
// The calibration's globals (JOT_RangeCal, JOT_DacPos40/Neg40, the DAC
// override, the ERASE/STORE one-shots, JOT_CalStatus, JOT_LoadCalibration,
// JOT_CalibrationWindow) are declared in picoammeter/calibration/calibration.h.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

#include "link/frame_finder.h"
#include "link/frame_queue.h"
#include "platform/files.h"

struct SerialLoop;

// ===================================================================== link.cpp
// ---------------------------------------------------------------- frames
// Instrument -> host, 16 bytes, fields most significant byte first; byte 15
// is the sum of bytes 0-14 modulo 256.
constexpr int kJotFrameBytes = 16;
struct JOT_Frame {
  uint16_t StatusWord = 0; // bytes 0-1: bit 12 coefficient strobe, bit 13 first word
  uint16_t CoefWord = 0;   // bytes 2-3: coefficient word while bit 12 is set
  uint16_t Word4 = 0;      // bytes 4-5: not used by the host
  uint32_t AdcWord = 0;    // bytes 6-8: 24-bit two's complement, as received
  uint32_t Word9 = 0;      // bytes 9-11: not used by the host
  uint32_t Word12 = 0;     // bytes 12-14: not used by the host
};
// Sum of bytes 0-14 modulo 256.
uint8_t JOT_FrameChecksum(const uint8_t* bytes);
// Decodes 16 bytes; false (out untouched) when the checksum is wrong.
bool JOT_DecodeFrame(const uint8_t* bytes, JOT_Frame& out);
// The 16 bytes of a frame, checksum included (simulators and tests).
void JOT_EncodeFrame(const JOT_Frame& frame, uint8_t out[kJotFrameBytes]);

// Frame finder over a byte stream (link/frame_finder.h).  After a bad frame
// it re-aligns one byte at a time: the alignment held before the damage is
// trusted again on one good frame, a new alignment only after three good
// frames in a row.  So a damaged frame costs that frame only; after a lost
// byte the frame it fell in is lost and the next ones come two frame periods
// late (a stray byte loses none); line noise does not pass for readings.
using JOT_RxStream = FrameFinder;
inline constexpr auto* JOT_RxReset = &Link_FinderReset;
inline constexpr auto* JOT_RxAppend = &Link_FinderAppend;
// 1: a good frame in out; 0: more bytes needed; -1: a bad frame was dropped
// (reported once per loss of alignment; RxErrorCount counts every frame
// rejected, line noise about one per 16 bytes).
int JOT_RxNextFrame(JOT_RxStream& rx, JOT_Frame& out);

// ---------------------------------------------------------------- frame queue
// Good frames on their way from the communication thread (the one producer)
// to the GUI thread (the one consumer), oldest first.  256 frames: 25 s at
// 10 Hz, longer than the GUI thread is ever held up (STORE takes 11 s).
constexpr std::size_t kJotFrameQueueSize = 256;
using JOT_FrameQueueType = FrameQueue<JOT_Frame, kJotFrameQueueSize>;
extern JOT_FrameQueueType JOT_FrameQueue;
// Comm thread: queues a good frame (FrameValid = 1, LastRxTime = now); the
// caller then wakes the main loop.  false when the queue was full (counted in
// JOT_FrameQueue.Overflows).
bool JOT_PublishFrame(const JOT_Frame& frame);
// GUI thread: drops every waiting frame (FrameValid = 0).
void JOT_DropWaitingFrames();
// GUI thread: takes the oldest waiting frame, if any, into the
// JOT_StatusWord... copies below; FrameValid stays 1 and another pass is
// requested while more wait.  Returns true when a frame was taken.  The
// handler and the calibration window both take frames this way, one per pass.
bool JOT_TakeFrame();
// Frames published since the start of the run (any thread).
uint64_t JOT_FrameSequence();

// The last taken frame's fields (GUI thread; written only by JOT_TakeFrame).
extern int JOT_StatusWord; // 0..65535
extern int JOT_CoefWord;   // 0..65535
extern int JOT_AdcWord;    // 0..16,777,215 as received

// ---------------------------------------------------------------- register block
constexpr int kJotRegControl = 1, kJotRegPeriod = 2, kJotRegRl = 3, kJotRegPga = 4;
constexpr int kJotRegResolution = 5, kJotRegShort = 6, kJotRegDac = 7;
constexpr int kJotRegWordIndex = 30, kJotRegCoefData = 31;
constexpr int64_t kJotBitStatusLedOff = 0x1000, kJotBitConnect = 0x2000;
constexpr int64_t kJotBitErase = 0x4000, kJotBitStore = 0x8000, kJotBitLed = 0x10000;
constexpr int64_t kJotEraseCommand = 0xAA55;

// One-shot (GUI thread): set by JOT_StartConnection, consumed by the next
// JOT_WriteRegisters (bit 13).
extern int JOT_ConnectPulse;
// "On" / "Off" (GUI thread): register 1 bit 16.  "On" at start.
extern std::string JOT_LedState;
// The COM number the open link was opened on (JOT_ComPort may be changed in
// the COM-port window while the link stays on its port).  GUI thread.
extern int64_t JOT_LinkComPort;

// Fills registers 1-7 (and 30 for an ERASE) of RegisterImage from the
// settings, sends registers 31..0 in one block over port 224 (nothing while
// the link is closed), consumes the one-shots.  GUI thread only.
int JOT_WriteRegisters();
// Register 7's code for the current settings (JOT_SourceDacCodeFor on the
// globals).
int JOT_SourceDacCode();

// ---------------------------------------------------------------- connection
// GUI thread.  Connect: restart the coefficient loader (the instrument on
// the port may be another one), open "COM<JOT_ComPort>" at 115,200 8N1,
// flush the input, send the block with the connect pulse and LED on, wait
// 100 ms.  A Connect while connected only renews the receive time.
// Disconnect: LED off block, wait 250 ms, close.  Both show the numbered
// messages of a failed open / a disconnect without a link.
int JOT_StartConnection();
int JOT_StopConnection();

// ---------------------------------------------------------------- comm thread
// The communication thread: started once by JOT_InitWindow (plat::startThread,
// handle in CommThreadHandle) and runs while CommThreadQuit is 0.  While the
// link is open it waits on the port until input arrives or the next deadline
// (250 ms poll, 2000 ms watchdog), reads everything waiting and queues every
// good frame found in it; while the link is closed it parks.
void JOT_CommThread(int64_t arg);
// One read of everything waiting on port 224 into the thread's stream and
// the frames found in it (comm thread only).
int JOT_ReadFrame(JOT_RxStream& rx);
// Closes a link that has had no good frame for more than 2000 ms, without a
// message and without writing registers (comm thread only).
int JOT_RxWatchdog();
// Wakes the communication thread from its wait or park (after an open,
// before asking it to quit).  Any thread.
void JOT_WakeCommThread();
// The thread's loop (link/serial_loop.h), for tests of its decisions.
const SerialLoop& JOT_SerialLoop();

// ---------------------------------------------------------------- waiting on the instrument
// While the program waits on the instrument's replies the communication
// thread hands every frame over on the wake that reads it, instead of
// letting a fast stream gather (link/serial_loop.h).  It waits while the
// coefficient loader is not idle (JOT_CalState other than 14: it reads the
// block, compares, rewrites or settles; after the calibration window it
// reads back what STORE wrote) and while the calibration window is open (its
// captures, ERASE and STORE).  At the instrument's 2 and 10 Hz the loop never
// gathers anyway.  A new waiting state is one more term of
// JOT_WaitsOnInstrument; the handler's pass and the calibration window
// publish it.
// GUI thread: whether the program waits now, from the GUI's globals.
bool JOT_WaitsOnInstrument();
// GUI thread: publishes JOT_WaitsOnInstrument() for the communication
// thread and wakes the thread when the program begins to wait.  At the end
// of every pass of JOT_HandleEvent and as the calibration window opens and
// closes.
void JOT_PublishAwaitingReply();
// Any thread (the loop's awaitingReply): the value published last.
bool JOT_AwaitingReply();
// 1 while the calibration window's loop runs (GUI thread; 0 at start).
extern int JOT_CalWindowOpen;

// ===================================================================== convert.cpp
// Range table, indexed by JOT_Range 1..8 (entry 0 unused).
struct JOT_RangeInfo {
  const char* Name;  // range selector text, "2mA" .. "200pA"
  double FullScale;  // amperes
  const char* Unit;  // readout unit, "mA" / "uA" / "nA" / "pA"
  double Factor;     // amperes x factor = displayed number
  int Rl;            // register 3
  int Pga;           // register 4
};
extern const JOT_RangeInfo JOT_RangeTable[9];
// Registers 3 and 4 for a range; any value outside 1..8 gives RL 3, PGA 1.
int JOT_RangeRl(int range);
int JOT_RangePga(int range);
// Registers 2 and 5 for a sample rate.
int JOT_SamplePeriodFor(int sampleRate); // 10000 at 10 Hz, else 50000
int JOT_ResolutionFor(int sampleRate);   // 16 at 10 Hz, else 18
// The source DAC code for a voltage between the codes of +40 V and -40 V:
// mid and slope rounded to single precision, then V x slope + mid in double
// precision, rounded half to even.  The one rule of the register block and
// of the calibration window's Set buttons; volts are single precision, as
// the source holds them.
int JOT_DacCodeFor(int dacPos40, int dacNeg40, float volts);
// Register 7's code for the source settings: polarity "Positive" /
// "Negative" / other (0 V); output "Off" gives 0 V.
int JOT_SourceDacCodeFor(int dacPos40, int dacNeg40, const std::string& polarity,
                         const std::string& output, float volts);
// 24-bit two's complement to a signed value.
int32_t JOT_SignExtend24(uint32_t word);
// The two-point line of a range (a == b is taken as a = 1, b = 0).
double JOT_CalibratedCurrent(int32_t adc, int32_t adcPos, int32_t adcNeg, double curPos,
                             double curNeg);
// The readout text: value x factor with `decimals` decimals, no exponent.
std::string JOT_FormatReadout(double amperes, double factor, int decimals);
// Resistance unit 0..5 (" R" .. " PR") after the hysteresis rule, from the
// previous unit and R in ohms.  Any previous value outside 0..5 counts as 5.
int JOT_ResistanceUnit(int previousUnit, double ohms);
extern const char* const JOT_ResistanceUnitText[6];
// "mmm:ss" from whole seconds (000:05, 012:34, 100:00).
std::string JOT_FormatMinSec(int64_t seconds);
// Nearest integer, halves to the even neighbour.
double JOT_RoundHalfEven(double x);

// ===================================================================== readouts.cpp
// Measurement state of JOT_ProcessSample (GUI thread).
extern int JOT_CoefStrobe;      // status bit 12 of the last converted frame
extern int JOT_CoefFirst;       // status bit 13 of the last converted frame
extern int JOT_AdcRaw;          // sign-extended ADC value
extern double JOT_SampleCurrent;// calibrated current of the newest sample (A)
constexpr int kJotRingSize = 64;
extern double JOT_AdcRing[kJotRingSize + 1];     // index 64 never used
extern double JOT_CurrentRing[kJotRingSize + 1];
extern int JOT_RingIndex;       // newest entry, 0..63
extern int JOT_AverageFill;     // samples in the rolling mean, 0..JOT_Averager
extern double JOT_AdcMean;
extern double JOT_Current;      // rolling mean (A); the handler then corrects it
extern double JOT_StabilityPct;
extern double JOT_PrevAdcMean;
extern int JOT_SawtoothOn;      // development ramp (menu 1862), 0 at start
extern double JOT_SawtoothValue;

// Converts the last taken frame (JOT_TakeFrame).  GUI thread.
int JOT_ProcessSample();

// Readout state (GUI thread), written on every converted frame.
extern std::string JOT_StabilityText; // "Stable", "Unstable", "Off" or ""
extern std::string JOT_OverloadText;  // "", "+Overload", "-Overload"
extern int64_t JOT_ReadoutPrev1;      // readout digits of the two previous frames
extern int64_t JOT_ReadoutPrev2;
extern double JOT_DisplayedCurrent;   // the readout text read back, in amperes
extern double JOT_MaxCurrent, JOT_MinCurrent; // Max / Min readouts (A)
extern double JOT_MaxShown, JOT_MinShown;     // values last written to them
extern double JOT_GraphMax, JOT_GraphMin;     // graph auto-scale extremes (A)
extern double JOT_Resistance;                 // ohms
extern int JOT_ResUnitIndex;                  // 0..5
extern std::string JOT_CalTagShown;           // text last written to 247
// Steps 3.1 to 3.11 of a pass that converted a frame: corrections, readout,
// stability, overload, Max/Min, resistance, calibration tag.
void JOT_UpdateReadouts();

// ===================================================================== handler.cpp
// Called by the main loop once per pass.  GUI thread.
int JOT_HandleEvent();

// Operating settings (GUI thread; not stored, fixed start values each run).
// Written by the panel events, the menu handler and the calibration window.
extern int JOT_RangeIndex;              // range selector index 0..7 (0)
extern int JOT_Range;                   // range in use 1..8 (1)
extern int JOT_SampleRate;              // 2 or 10 (10)
extern int JOT_Averager;                // rolling-mean length 1..64 (2)
extern int JOT_ShortInput;              // 0/1 (0)
extern std::string JOT_SourcePolarity;  // "Positive" / "Negative" ("Positive")
extern std::string JOT_SourceOutput;    // "On" / "Off" ("Off")
extern float JOT_SourceVolts;           // whole volts 0..40 (0)
extern int JOT_StatusLedOption;         // 1 = status LED enabled (1)
extern int JOT_StableMarker;            // stability threshold in last digits, 0 = off (5)
extern int JOT_DecimalPlaces;           // readout decimals 0..4 (3)
extern int JOT_MinMaxLinked;            // a reset of Max or Min resets both (1)
extern int JOT_NullOn;                  // (0)
extern double JOT_NullValue;            // amperes (0.0)
// Null on: the present current becomes the null value; null off: cleared.
// Asks for a ribbon refresh.  GUI thread.
void JOT_ToggleNull();

// Copies as last sent to the instrument (GUI thread).  The calibration window
// sets JOT_LastRangeIndex to -1 to force a resend.
extern int JOT_LastRangeIndex;          // -1 at start
extern int JOT_SentShortInput, JOT_SentSampleRate, JOT_SentAverager, JOT_SentStatusLed;
extern std::string JOT_SentPolarity, JOT_SentOutput;
extern float JOT_SentSourceVolts;

extern int JOT_AverageRange;     // JOT_Range when the rolling mean last restarted (-1)
extern int JOT_AverageFillShown; // JOT_AverageFill at the last ribbon request (-1)
extern int JOT_RibbonDirty;      // 1 = refresh the ribbon in this pass (1 at start)

// Graph time window (GUI thread).
extern int JOT_XRolling;         // 1 = follow the newest record (1)
extern int JOT_XSpan;            // window width in seconds (60)
extern double JOT_XStart;        // first record of the window (0.0)
extern int64_t JOT_XShift;       // pending shift in records, set by the time buttons (0)
extern double JOT_XStartShown;   // value last written to 1897 (-1.0)
extern int64_t JOT_RecordCountShown; // value last written to 1903 (-1)
extern int64_t JOT_GraphTime;    // ms clock of the last graph refresh (0)

// Redraws the graph now: JOT_UpdateGraphData, JOT_DrawScope, image 2162 into
// control 2375.  The handler calls it at most once a second in a pass that
// took a frame, and right after a re-layout.
void JOT_RefreshGraph();

// ===================================================================== recording.cpp
constexpr int64_t kJotRecordCapacity = 1000000;
// The recording (GUI thread).  Columns grow as records arrive, up to the
// capacity, then the oldest are overwritten from index 0 on.
struct JOT_RecordColumns {
  std::vector<double> Current;    // amperes, as corrected by the handler
  std::vector<uint8_t> Range;     // JOT_Range of the record (full scale from JOT_RangeTable)
  std::vector<uint8_t> Unstable;  // 1 when the stability text was "Unstable"
  std::vector<int32_t> TimeOfDay; // local time of day, seconds since midnight
};
extern JOT_RecordColumns JOT_RecordArrays;
extern int64_t JOT_RecordCount;        // next index = records since the last clear or wrap
extern int JOT_RecordWrapped;          // 1 once the recording has wrapped (all capacity held)
extern int JOT_RecordOn;               // 1 at start
extern std::string JOT_RecordFileName; // export path, "" until chosen
// Appends one record from JOT_Current, JOT_Range, JOT_StabilityText and the
// time of day, when recording is on.
void JOT_RecordAppend();
// Empties the recording (the panel's Clear): count and wrapped flag to 0.
void JOT_ClearRecording();
// Records held: JOT_RecordCount, or the whole capacity once wrapped.
int64_t JOT_RecordsHeld();
// Save-file dialog; sets JOT_RecordFileName ("" when cancelled).
int JOT_SaveRecordingAs();
// Writes the CSV to JOT_RecordFileName, whole or not at all.
int JOT_SaveRecording();
// Writes the header and every held record, oldest first, into `file` (not
// committed); false on a write error.
bool JOT_WriteRecordingCsv(plat::AtomicFile& file);
// Test hook: a smaller capacity (0 restores the real one).
void JOT_SetRecordCapacityForTest(int64_t capacity);
int64_t JOT_RecordCapacity();

// ===================================================================== window group
// Defined by window.cpp, panel.cpp, menu.cpp, events.cpp, ribbon.cpp,
// graph.cpp and dialogs/.  GUI thread only.
extern std::string JOT_GraticuleState;       // "On" / "Off", menu 1820/1821 ("On")
extern int JOT_ShowMinMax;                   // (1)
extern int JOT_ShowResistance;               // (1)
extern int JOT_YPolarity;                    // 0 "+/-", 1 "+ only", 2 "- only" (0)
extern int JOT_YScale;                       // (0)
extern std::string JOT_ConnectionGuideState; // "Off" for the whole run
extern int64_t JOT_XFirst;                   // first record of the drawn window
extern int64_t JOT_XEnd;                     // one past the last

int JOT_InitWindow();
int JOT_InitScopeImage();
int JOT_LayoutView();
int JOT_HitTest(int x, int y); // 1 canvas, 3 null marker, 4 Max reset, 5 Min reset, 11 USB icon, 0 none
int JOT_CreateMenu();
int JOT_HandleMenu();
int JOT_CreateGadgets();
int JOT_CreateConnectionGuide();
int JOT_HandleGadget(int control);
int JOT_UpdateRibbon();
int JOT_UpdateGraphData();
int JOT_AxisScale(double x);
int JOT_DrawScope();
void JOT_DisplayColoursWindow();
void JOT_RefreshColourSwatches(int width, int height);
void JOT_ComPortWindow();

// Numbered objects used across the meter's files.
constexpr int kJotTextNullMarker = 1873, kJotTextAveraging = 1874;
constexpr int kJotTextReadout = 1875, kJotTextReadoutUnit = 1876, kJotTextStability = 1877;
constexpr int kJotTextMaxReset = 1878, kJotTextMax = 1880, kJotTextMaxUnit = 1881;
constexpr int kJotTextMinReset = 1883, kJotTextMin = 1885, kJotTextMinUnit = 1886;
constexpr int kJotTextResistance = 1890, kJotTextResistanceUnit = 1891;
constexpr int kJotTextGraphStart = 1897, kJotTextRecordLength = 1903;
constexpr int kJotLinkImage = 246, kJotLinkText = 247;
constexpr int kJotScopeControl = 2375, kJotPlotImage = 2162;
