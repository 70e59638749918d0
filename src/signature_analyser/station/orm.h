// The signature analysers (ORM310, ORM311B, ORM420, ORM460): the station
// folder's one header.
//
// Threads.  Everything here runs on the GUI thread except the communication
// thread's own procedures (ORM_CommThread, ORM_LinkWatchdog,
// ORM_ReceiveFrames, ORM_PublishFrame) and the published frame they fill.
// A frame crosses threads whole: the reader decodes it into a local record
// and publishes it under a short lock of its own (frames.cpp); a consumer
// takes one copy under the same lock (ORM_TakeFrame) and works on that copy
// alone.  The link record it shares with the GUI (LinkRunning, FrameValid,
// LastRxTime, ...) is atomic (link/link.h), as is ScopeBackgroundDirty.
// Every driver call runs under LinkTransportMutex(), on both threads, one
// driver call or one frame at a time, so frames keep flowing during a long
// EEPROM copy and a close never pulls the handle from under a read.  The
// communication thread never touches a widget and never waits for a message
// box: its texts and boxes are posted to the GUI thread.
//
// Which file defines what:
//   frames.cpp     frame layout, checksum, decode/encode, the published frame
//                  and ORM_TakeFrame with the GUI-side copies
//   link.cpp       descriptor check, ORM_StartConnection, ORM_StopConnection,
//                  the communication thread, its watchdog and frame reader
//   cal_file.cpp   the calibration coefficients, ORM_cal.txt read and written,
//                  ORM_LoadCalibration
//   cal_window.cpp the calibration wizard's window 1354 and its layout
//   cal_wizard.cpp the wizard's step table (cal_wizard.h), buttons, Store,
//                  Load Defaults and event loop
//   generator.cpp  generator settings, ORM_SendGeneratorSettings,
//                  ORM_ScaleSamples and the live arrays
//   convert.cpp    pure scaling and calibration maths (no globals, no I/O)
//   detect.cpp     signature detection, golden-versus-live comparison and
//                  ORM_StoreSignature
//   pcb_panel.cpp  the board-panel painter
//   colours.cpp    the Display Colours window
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "app/resources/colour_window.h"
#include "link/link.h"
#include "platform/clock.h"

// ===================================================================== frames.cpp
// Instrument -> host, 520 bytes, every word most significant byte first:
// header words 0..2 (bytes 0-5), 64 points of two signed 32-bit counts
// (channel 0 then channel 1, from byte 6 on), and the checksum (bytes
// 518-519), the sum of the 259 words in bytes 0-517 modulo 65536.  Frames
// follow one another back to back with no marker: the reader relies on the
// alignment the connection's flush gives it.
constexpr int kOrmFrameBytes = 520;
constexpr int kOrmFramePoints = 64;
constexpr int kOrmArraySize = 129; // the signature arrays: elements 0..128

struct ORM_Frame {
  uint16_t Header[3] = {};              // word 1 USB rail counts, word 2 buttons (bit 0 A, bit 1 B)
  int32_t Adc0[kOrmFramePoints] = {};   // point i at [i - 1]
  int32_t Adc1[kOrmFramePoints] = {};
  uint16_t Checksum = 0;                // as received
};

// Sum of the 259 words of bytes 0-517, modulo 65536.
uint16_t ORM_FrameChecksum(const uint8_t* bytes);
// Decodes 520 bytes into out whatever their checksum; true when it matches.
bool ORM_DecodeFrame(const uint8_t* bytes, ORM_Frame& out);
// The 520 bytes of a frame with its checksum computed (frame.Checksum is not
// used): simulators, tests and benchmarks.
void ORM_EncodeFrame(const ORM_Frame& frame, uint8_t out[kOrmFrameBytes]);
// "USB error: $00AB": the text control 247 shows for a bad frame.
std::string ORM_UsbErrorText(uint16_t checksum);

// The published frame.  Producer side (the frame reader, on whichever thread
// reads): a decoded frame replaces the published one, good or bad, and
// FrameValid tells which (a good one also sets LastRxTime); a read that
// failed or came short publishes nothing and clears FrameValid.
void ORM_PublishFrame(const ORM_Frame& frame, bool good);
void ORM_PublishFailedRead();
// Consumer side (GUI thread: the per-pass handler, the calibration wizard):
// when FrameValid is 1, copies the published frame into ORM_FrameHeader,
// ORM_RawAdc0 and ORM_RawAdc1, clears FrameValid and returns true.
bool ORM_TakeFrame();
// Frames published since the start of the run (any thread).
uint64_t ORM_FrameSequence();

// The last taken frame (GUI thread; written only by ORM_TakeFrame).
// Entries 1..64 of the count arrays hold the 64 points; the rest stay 0.
extern uint16_t ORM_FrameHeader[3];
extern int32_t ORM_RawAdc0[kOrmArraySize];
extern int32_t ORM_RawAdc1[kOrmArraySize];

// ===================================================================== link.cpp
constexpr int kOrmBaud = 250000;
constexpr int64_t kOrmPollMs = 250;
constexpr int64_t kOrmWatchdogMs = 2000;
constexpr int kOrmLinkText = 247; // status text of the ribbon (ORM310/311B)

// Descriptor check of the running model against the manufacturer and
// product texts: 0 passes, 59 wrong maker, 60 wrong model.
int ORM_CheckDescriptor(const std::string& model, const UsbDescriptorText& texts);

// GUI thread.  Opens the link at 250,000 baud, checks the descriptor, sets
// bit 1 of register 1, flushes the receive queue, loads the calibration and
// sends 400 then 200 mV, then raises SettingsSendPending.
int ORM_StartConnection();
// Logs "ORM_StopConnection()", closes an open link (no register writes) and
// raises ScopeBackgroundDirty; without a link: Error #0062 (left for
// ORM_ShowLinkNotices when called on another thread).  Any thread.
int ORM_StopConnection();
// GUI thread, once a pass of every loop that runs while the link may be open
// (the per-pass handler, the calibration wizard): shows what the
// communication thread left for it, the "USB error: $XXXX" text of control
// 247 and a watchdog stop's Error #0062.  The thread wakes the main loop for
// it and never waits.
void ORM_ShowLinkNotices();
// GUI thread, right after settings went out: drops the published frame and
// every whole frame waiting in the driver's queue (a partial frame stays,
// so the stream keeps its alignment), so that the next frame taken was made
// after the instrument had the new settings.
void ORM_DropWaitingFrames();
// The communication thread (plat::startThread; handle in CommThreadHandle),
// from the window set-up to program end while CommThreadQuit is 0: polls
// every 250 ms, reads every complete frame, then runs the watchdog as of
// that read (frames that waited while the thread was held off keep the
// link), sleeping on the FTDI input wait in between (parked while the link
// is closed).
void ORM_CommThread(int64_t arg);
// Stops a link that has had no good frame for more than 2000 ms.
int ORM_LinkWatchdog();
// One status query, then every complete frame queued at it, each read,
// decoded and published.  Any thread (the communication thread, the
// calibration wizard's loop).
int ORM_ReceiveFrames();

// ===================================================================== cal_file.cpp
// The 13 generator amplitude steps (mV peak) and their index.
constexpr int kOrmAmplitudeSteps = 13;
extern const int ORM_AmplitudeStep[kOrmAmplitudeSteps]; // 0, 200, ..., 20000
// Index of a step in the table, -1 when the amplitude is none of them.
int ORM_AmplitudeStepIndex(int64_t millivolts);

// The calibration points of ORM_cal.txt, as whole numbers ("--", a missing
// key or a text that starts with no number read 0).
struct ORM_CalPoints {
  int64_t Dac10 = 0, Dac1 = 0, Dac0 = 0, DacM1 = 0, DacM10 = 0;
  int64_t Adc0At10 = 0, Adc0AtM10 = 0, Adc1At10 = 0, Adc1AtM10 = 0;
  int64_t DcBias10 = 0, DcBiasM10 = 0;
  bool operator==(const ORM_CalPoints&) const = default;
};

// The coefficients derived from a calibration (GUI thread).  0 at start,
// except the 15000 and 20000 mV steps (span 65535, offset 0 for good).
extern int64_t ORM_GenDacSpan[kOrmAmplitudeSteps];   // by step index
extern int64_t ORM_GenDacOffset[kOrmAmplitudeSteps];
extern float ORM_Adc0Gain, ORM_Adc0Offset;           // volts per count, counts
extern float ORM_Adc1Gain, ORM_Adc1Offset;
extern float ORM_DcBiasCountsPerVolt, ORM_DcBiasZeroCode;

constexpr const char* kOrmCalFile = "ORM_cal.txt";
// The points of a calibration file (the settings store's key rule), or of a
// calibration text in memory.
ORM_CalPoints ORM_ReadCalPoints(const std::string& file);
ORM_CalPoints ORM_ReadCalPointsText(const std::string& text);
// Derives the coefficients above from the points (see ORM_DeriveCoefficients).
void ORM_ApplyCalPoints(const ORM_CalPoints& points);
// The coefficients of an analyser with no calibration (as at program start).
void ORM_ResetCalibration();
// Copies the instrument's ORM_cal.txt to disk by the calibration mirror
// rule (link/cal_mirror.h) and gives the points of what the rule leaves in
// force: the file, or a calibration used without being saved.  False when
// there is none (the rule's message says why).  GUI thread, link open.
bool ORM_TakeInstrumentCalibration(ORM_CalPoints& points);
// With the link open: derives the coefficients from the calibration that
// ORM_TakeInstrumentCalibration gives; with none, the uncalibrated ones.
// GUI thread.
int ORM_LoadCalibration();
// The signature analyser's judgement of a copy of its user area: Blank when
// erased or empty (blanks only); Invalid when it is not text, lacks one of
// the nine DAC and ADC points the coefficients come from, or holds a point
// (DC bias included) that is neither a whole number ("12.7" allowed: it
// reads 12) nor "--"; Valid otherwise.
CalCopyKind ORM_CalCopyKind(std::string_view copy);
// How the signature analyser takes copies of ORM_cal.txt from the
// instrument: by ORM_CalCopyKind, a differing file replaced with a notice.
CalCopyRule ORM_CalCopyRule();
// Whether the running model has the DC-bias output (ORM420, ORM460).
bool ORM_HasDcBias(const std::string& model);

// The texts of the wizard's fields that Store writes, in file order.
struct ORM_CalFileTexts {
  std::string Dac10, Dac1, Dac0, DacM1, DacM10;
  std::string Adc0At10, Adc0At0, Adc0AtM10, Adc1At10, Adc1At0, Adc1AtM10;
  std::string DcBias10, DcBiasM10;
};
// The whole ORM_cal.txt as Store writes it, CR LF line ends; the DC-bias
// lines only when dcBias.
std::string ORM_FormatCalFile(const ORM_CalFileTexts& texts, const plat::LocalTime& when, bool dcBias);

// ===================================================================== cal_window.cpp / cal_wizard.cpp
// The calibration wizard, menu item 58.  GUI thread: its loop polls and
// reads frames itself (ORM_ReceiveFrames, ORM_TakeFrame) beside the
// communication thread.
constexpr int kOrmCalWindow = 1354;
// The wizard's state while it is open (GUI thread).
struct ORM_WizardState {
  // Working values: DAC@10V, DAC@1V, DAC@0V, DAC@-1V, DAC@-10V,
  // DCBIAS@10V, DCBIAS@-10V.
  int64_t Working[7] = {};
  int LiveAdc0 = 0, LiveAdc1 = 0; // the live ADC averages
  bool Quit = false;
  int64_t SavedRegister1 = 0; // register 1 as the station had it
};
extern ORM_WizardState ORM_Wizard;
extern const int64_t ORM_WizardDefaults[7];

// Menu item 58: runs window 1354 until it closes (own event loop).
int ORM_CalibrationWindow();
// Builds window 1354 for the running model; false when it cannot be opened.
bool ORM_BuildCalibrationWindow();
// The wizard's handler of one control event.
void ORM_WizardControl(int control);
// One frame's live ADC reading: the 64 counts each divided by 80, summed,
// divided by 64, every division truncating toward zero (convert.cpp).
int ORM_LiveAdcAverage(const int32_t* counts64);
// Test seam: runs at the top of every pass of the wizard's loop.
extern std::function<void()> ORM_WizardPassHook;

// ===================================================================== generator.cpp
// Requested settings (GUI thread; the controls, the button functions and the
// record-driven settings change them).
extern float ORM_ReqGenVoltage;    // mV peak, 1000
extern float ORM_ReqGenResistance; // ohms, 10000
extern float ORM_ReqGenFrequency;  // Hz, 50
extern int ORM_ScanSig, ORM_ScanCom;
extern int ORM_DcGenMode;          // 0 "Off (HiZ)" .. 5 "Pulse"
extern float ORM_DcGenVoltage;     // volts
// Applied settings: the copies the per-pass handler makes before a send (the
// connection also sets ORM_GenVoltage).  They start different from the
// requested ones so that the first pass sends.
extern float ORM_GenVoltage, ORM_GenResistance, ORM_GenFrequency; // 0
extern int ORM_AppliedScanSig, ORM_AppliedScanCom, ORM_AppliedDcGenMode; // 1
extern float ORM_AppliedDcGenVoltage; // 1.0
// Set by a send: the range and sampling the instrument was last given.
extern int ORM_SeriesResistance; // ohms, 10000; never 0
extern int ORM_SampleCount;      // 64
extern int ORM_SampleDivider;    // register 11, 1
extern int ORM_SampleRepeat;     // register 12, 1
// The live signature: elements 1..ORM_SampleCount in volts and amperes.
extern float ORM_LiveVoltage[kOrmArraySize];
extern float ORM_LiveCurrent[kOrmArraySize];

// With the link open: registers 1, 4-6, 8, 10-12, 14, 16, 17, 20-23 from the
// applied settings and the calibration, sent as the runs 0..5, 6, 7..15 and
// 16..23.  Without a link nothing changes.  GUI thread.
int ORM_SendGeneratorSettings();
// The last taken frame into the live arrays.  GUI thread.
int ORM_ScaleSamples();

// ===================================================================== convert.cpp
// Nearest whole number, halves to the even neighbour; a value that is not
// finite gives 0 and one beyond +/-2^62 is held there.
int64_t ORM_RoundHalfEven(double x);
// Nearest whole number, halves away from zero (what the drawing and layout
// mean by "rounded"); not finite gives 0, beyond +/-2^62 held there.
int64_t ORM_RoundHalfAway(double x);
// A pixel position: x rounded halves away from zero and held to lo..hi
// while still a double (no conversion of a value outside int's range); a
// value that is not finite gives notFinite.
int ORM_PixelOf(double x, int lo, int hi, int notFinite);

struct ORM_Coefficients {
  int64_t Span[kOrmAmplitudeSteps] = {};
  int64_t Offset[kOrmAmplitudeSteps] = {};
  float Adc0Gain = 0, Adc0Offset = 0, Adc1Gain = 0, Adc1Offset = 0;
  float DcCountsPerVolt = 0, DcZeroCode = 0;
};
// The coefficients of a calibration: spans and offsets of the steps from
// the DAC points (15000 and 20000 mV fixed at 65535 / 0), ADC gains and
// offsets (each kept from `previous` when its test fails), DC-bias counts
// per volt and zero code (real division).
ORM_Coefficients ORM_DeriveCoefficients(const ORM_CalPoints& points, const ORM_Coefficients& previous);

// One point of the live signature from its two raw counts: c = raw / k,
// u = (c + offset) x gain per channel, V = u1, I = (u1 - u0) / ohms.
struct ORM_LivePoint {
  float Volts = 0, Amperes = 0;
};
ORM_LivePoint ORM_ScalePoint(int32_t raw0, int32_t raw1, int k, float gain0, float offset0, float gain1,
                             float offset1, int seriesOhms);

// The fraction of an open-circuit or stability threshold text ("0.50%"...);
// the fallback when the text is none of the list.
float ORM_OpenCircuitFraction(const std::string& text);
float ORM_StabilityFraction(const std::string& text);

// ===================================================================== detect.cpp
// Arrays of a signature, elements 0..128 (1..64 used).
struct ORM_TraceArrays {
  float Voltage[kOrmArraySize] = {};
  float Current[kOrmArraySize] = {};
};
struct ORM_PointArrays {
  float X[kOrmArraySize] = {};
  float Y[kOrmArraySize] = {};
};

extern int ORM_SignatureState;      // 0 O/C, 1 stable, 2 unstable (stored by the caller)
extern int ORM_StableCount;         // consecutive stable detections (saturates)
extern float ORM_PrevVoltage[kOrmArraySize]; // reference of the stability test
extern float ORM_PrevCurrent[kOrmArraySize];
// The trace buffer the scope redraw fills before each trace it draws; after
// a redraw with the link open it holds the live trace as drawn.  The
// comparison reads its live points from here.
extern ORM_TraceArrays ORM_PlotTrace;
extern ORM_PointArrays ORM_CmpGolden; // points of the last comparison, % of full scale
extern ORM_PointArrays ORM_CmpLive;
extern float ORM_Difference;          // result of the last comparison, % of full scale

// The bisection's end points: every tolerance matched, none matched.
constexpr float kOrmDifferenceMatch = 10.0f / 65536.0f;            // 0.000152587890625
constexpr float kOrmDifferenceNoMatch = 20.0f - 10.0f / 65536.0f;  // 19.999847412109375

// 0 open circuit (flat current), 1 stable, 2 unstable; keeps the count and
// the reference arrays.  GUI thread.
int ORM_DetectSignatureState();
// Compares the live trace in ORM_PlotTrace with the golden signature of
// ORM_CurrentRecord; result in ORM_Difference.  A record without a usable
// golden signature (no points, no finite full scale) never matches.
int ORM_CompareGoldenLive();
// 1 when every edge of the closed golden polygon of ORM_CmpGolden has a
// point of ORM_CmpLive within t (percent), else -1.  n is held to 0..128.
int ORM_TraceMatches(float t, int n);
// 1 when (px, py) lies within t of the segment (x1, y1)-(x2, y2), else -1;
// a not-a-number anywhere gives -1.
int ORM_PointNearSegment(float x1, float y1, float x2, float y2, float t, float px, float py);
// Writes the applied generator settings and the live signature into a
// record: block 0 its golden block (fields 1-7, 31, 32..159), any other its
// board-under-test block (the same fields + 288).  Only rows 2 to the last
// row; a short row is widened first.  GUI thread.
int ORM_StoreSignature(int row, int block);

// ===================================================================== pcb_panel.cpp
// The board panel: the picture of the board under test around the current
// pin, with a marker on every pin of the plan and a crosshair on one.  The
// station's control 2312 shows it; the record editor paints its own panel
// with the same painter.  GUI thread.
constexpr int kOrmPcbImage = 2362;     // the panel picture
constexpr int kOrmPcbWorkImage = 2363; // the cut-out on its way
// 1: the painter shows the whole board whatever view it is given (0 at
// start).  Toggled by a click on the panel away from every marker.
extern int ORM_PcbZoomOut;
// The size of the board picture the painter loaded last (0 at start).
extern int ORM_PcbImageWidth, ORM_PcbImageHeight;
// The window of the board picture, in picture pixels, that the painter
// showed last (0 at start): clicks on a panel map through it.
extern int ORM_PcbViewLeft, ORM_PcbViewRight, ORM_PcbViewTop, ORM_PcbViewBottom;
// Paints image 2362 at width x height: the square window of the picture in
// `file` (a stored name; "" shows "graphics/noimage.png" whole) of side
// max(picture width, height) / zoom centred on viewX, viewY and kept on the
// picture, stretched to the panel; the pins of ORM_TestPlan inside it as
// markers coloured by status (pin "1" a square, others a circle, pink
// without a golden signature); the crosshair on testX, testY in the style of
// ORM_PCBCrosshairType ("3 line": black side lines, otherwise one line).  A
// picture that cannot be loaded leaves image 2362 and the view window as
// they were (a missing image 2362 is made blue, 100 x 100, first).  Always
// returns 0.
int ORM_DrawPcbPanel(int width, int height, int viewX, int viewY, float zoom, int testX, int testY,
                     const std::string& file);

// ===================================================================== colours.cpp
// Window 5 with the signature analyser's fourteen colour keys and its
// control numbers (colour buttons 1428-1441, default buttons 1442-1455,
// swatch controls 1456-1469, preset 1470, images 2284-2297).  The three
// texts take free numbers, so that they can never take one of the main
// window's ribbon controls (1424, just below the colour buttons, is one).
// A change asks for the scopes to be redrawn.
extern const ColourWindowTable ORM_ColourWindowTable;

// Runs the window until it closes.
void ORM_DisplayColoursWindow();
// Recreates the swatch images at width x height from the fourteen colours
// and shows them in those swatch controls that exist.
void ORM_RefreshColourSwatches(int width, int height);
