// The power analyser (WEL310): the acquisition folder's one header.  The
// communication thread's side of the family: the record stream decoder, the
// measurement history and waveform ring, the rolling averager and the
// measurement table.
//
// Threads.  WEL_CommThread decodes every record itself: the history, the
// ring, the peaks, the energies, the averages and the measurement table are
// written on that thread only and read by nobody else (they carry no lock).
// What crosses between that thread and the GUI thread does so in one of
// three ways, and nothing else crosses:
//  - single values through atomics: the inputs the GUI thread sets (scales,
//    update period, freeze, averager settings, reset requests), the no-data
//    flag, the raw rms readings and the start of the elapsed time;
//  - the measurement table as one whole copy under a lock, with a sequence
//    number (WEL_PublishMeasurementTable / WEL_CopyMeasurementTable);
//  - the calibration window's live texts, the readout texts and the scope
//    picture, composed here and posted to the GUI thread, which writes a
//    control only if it exists there (readouts.cpp, scope.cpp);
//  - the scope's settings as one whole copy under a lock, published by the
//    GUI thread (scope_settings.cpp), and the scope background (ScopeFrame,
//    image 2358, the scale label texts) under ScopeFrameMutex().
//
// Which file defines what:
//   decoder.cpp            the record readings, the tag table, the sample
//                          pair, the energies; history, ring, peaks, latch
//   record_reader.cpp      the byte-source interface and the record reader
//                          (4 bytes, or 3 after a resynchronisation)
//   comm_thread.cpp        WEL_CommThread, its pass, the silence count and
//                          WEL_NoDataFlag, the connect hold, the live texts
//   thread_inputs.cpp      the values the GUI thread sets for the thread
//   averager.cpp           WEL_RollingAverage, WEL_Averages, the averager
//                          settings
//   measurement_table.cpp  WEL_UpdateMeasurementTable, the 26 measurements,
//                          the reset requests, the published copy
//   convert.cpp            pure conversions: the decimals rule, the value
//                          and elapsed-time texts
//   readouts.cpp           WEL_RefreshReadouts and its hand-over to the GUI
//                          thread, the overlay texts, WEL_HitTest
//   scope_settings.cpp     the scope settings the GUI thread publishes,
//                          WEL_DrawScopeLabels
//   scope_scales.cpp       pure scope maths: full scales and ladders, range
//                          requests, label texts, jitter offset, ring wrap
//   scope_trigger.cpp      WEL_ScopeTrigger and its state
//   scope.cpp              WEL_DrawScope: the columns, the picture and its
//                          hand-over to the GUI thread
// The connection, registers and calibration coefficients (the GUI thread's
// side) are declared in power_analyser/application/wel.h.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// ===================================================================== decoder.cpp
// A record from the instrument: 4 bytes, the tag and a 24-bit value, most
// significant byte first.  No marker and no checksum: a boundary is known
// only by counting bytes.
constexpr int kWelRecordBytes = 4;
struct WEL_Record {
  uint8_t Tag = 0;
  uint32_t Value = 0; // the unsigned reading u, 0..16,777,215
};
// The record at bytes[0..3].
WEL_Record WEL_RecordAt(const uint8_t* bytes);
// The signed reading s of an unsigned reading u (24-bit two's complement).
int32_t WEL_SignedReading(uint32_t u);

// The tags the instrument sends.
constexpr uint8_t kWelTagResync = 0x00, kWelTagUpdateStart = 0x81, kWelTagVoltageDc = 0x83;
constexpr uint8_t kWelTagP1 = 0x8a, kWelTagIrms = 0x8b, kWelTagUrms = 0x8c, kWelTagFrequency = 0x8d;
constexpr uint8_t kWelTagQ1 = 0x98, kWelTagPf = 0x99, kWelTagS1 = 0x9b;
constexpr uint8_t kWelTagPh = 0x9d, kWelTagPfund = 0x9e, kWelTagQfund = 0x9f;
constexpr uint8_t kWelTagCurrentSample = 0xaf, kWelTagVoltageSample = 0xb0;

// Acts on one record as its tag says (comm thread).  0x9f closes the
// update: WEL_UpdateMeasurementTable, then WEL_RefreshReadouts unless the
// display is frozen; 0xb0 stores a sample pair, then WEL_ScopeTrigger.
// A resynchronisation record (tag 0, three non-zero data bytes) sets
// RxResync (link/link.h) to 1.
void WEL_HandleRecord(const uint8_t* bytes);

// The measurement history: row = update counter, column = measurement index
// (1 Urms, 2 Irms, 3 P1, 4 S1, 5 Q1, 6 PF, 8 frequency, 10 Ph, 11 Pf, 12 Qf).
// Rows 1..65,534 are used.  Comm thread only.
constexpr int kWelHistoryRows = 65536;
constexpr int kWelColumns = 33;
constexpr int64_t kWelLastHistoryRow = 65534;
extern float WEL_History[kWelHistoryRows][kWelColumns];
extern int64_t WEL_RecordCount; // the current row, 1 at start

// The waveform ring: rows 1..16,000, column 1 current (A), 2 voltage (V).
// Rows above 16,000 are never written (they read as 0).  Comm thread only.
constexpr int kWelRingStorageRows = 65536;
constexpr int64_t kWelRingRows = 16000;
extern float WEL_WaveRing[kWelRingStorageRows][3];
extern int64_t WEL_WaveIndex; // the row written last, 1 at start

// Peaks since the last update close, holds since the user's last reset,
// the current sample of largest magnitude and the crest factors.  Comm
// thread only.
struct WEL_PeakValues {
  float PosVoltPeak = 0, NegVoltPeak = 0, PosAmpPeak = 0, NegAmpPeak = 0;
  float PosVoltHold = 0, NegVoltHold = 0, PosAmpHold = 0, NegAmpHold = 0;
  float AmpPeakHold = 0;
  float VoltCrest = 0, AmpCrest = 0;
};
extern WEL_PeakValues WEL_Peaks;

// Energy totals in Wh, VAh and VArh.  Accumulated in double precision: a
// float total stops growing near 100 kWh.  Comm thread only.
struct WEL_EnergyTotals {
  double WattHours = 0, VoltAmpHours = 0, VarHours = 0;
};
extern WEL_EnergyTotals WEL_Energies;

// The unsigned readings of the last 0x8c and 0x8b records.  Written by the
// comm thread, read by the calibration window on the GUI thread.
extern std::atomic<float> WEL_RawUrms;
extern std::atomic<float> WEL_RawIrms;
// u of the last 0xaf record, waiting for its 0xb0.  Comm thread only.
extern float WEL_CurrentSampleLatch;

// The calibration window's live readings: 0x81 sets controls 658 and 659,
// 0x83 sets control 652, each to u as a decimal text.
constexpr int kWelCalTextVoltageDc = 652;
constexpr int kWelCalTextCurrentDc1 = 658, kWelCalTextCurrentDc2 = 659;

// ===================================================================== record_reader.cpp
// Where the reader takes bytes from: the driver's receive queue in the
// program, a buffer in tests.
class WEL_ByteSource {
public:
  virtual ~WEL_ByteSource() = default;
  // Bytes waiting now (0 when the count cannot be had).
  virtual int64_t Waiting() = 0;
  // Reads up to n bytes into `to`; the count read (short or -1 on failure).
  virtual int64_t Read(uint8_t* to, int64_t n) = 0;
};

// The record under assembly (comm thread): bytes 0..3 of the last read.  A
// read of 3 bytes after a resynchronisation leaves byte 3 from before.
extern uint8_t WEL_RxRecord[kWelRecordBytes];

// Reads and handles the records waiting in src, as many as the count of
// waiting bytes taken once at the start holds whole records (a read takes
// 4 bytes, or 3 while RxResync is 1, and counts as 4 either way).  Bytes
// left over stay in src.  A read that comes back short or fails ends the
// reading at once and decodes nothing of it.  The record formed by a 3-byte
// read is not handled (its first byte is data, not a tag) but is still
// tested for a further resynchronisation.  Returns the reads made (each one
// is data for the silence count).  Comm thread.
int64_t WEL_ReadRecords(WEL_ByteSource& src);

// A source over bytes in memory (tests, benchmarks, the fuzz target, and the
// thread's block of driver bytes).  Waiting() is what is left.
class WEL_MemorySource : public WEL_ByteSource {
public:
  WEL_MemorySource(const uint8_t* data, int64_t size) : data_(data), size_(size) {}
  int64_t Waiting() override { return size_ - pos_; }
  int64_t Read(uint8_t* to, int64_t n) override;
  int64_t Position() const { return pos_; }

private:
  const uint8_t* data_;
  int64_t size_;
  int64_t pos_ = 0;
};

// ===================================================================== comm_thread.cpp
// The communication thread: started once by the window set-up (handle in
// CommThreadHandle; CommThreadQuit 0 before) and runs while CommThreadQuit
// is 0.  While the link is open it sleeps on the FTDI input wait until bytes
// arrive or the silence check is due, reads every byte waiting and handles
// the records in it; while the link is closed it parks.  Register writes
// pause it between passes, never inside an update.
void WEL_CommThread(int64_t arg);

// WEL_NoDataFlag: 1 when records stopped on an open link.  Raised by the
// comm thread 102 ms after the last record (5,102 ms after the thread
// started when none ever came) and every 101 ms after that while the
// silence lasts; cleared by the comm thread on every read and by the
// handler.  The thread wakes the main loop when it raises it.
extern std::atomic<int> WEL_NoDataFlag;

// The thread's pass, for the thread and for tests (comm thread): takes a
// silence reset asked for by WEL_ReleaseSilence, raises WEL_NoDataFlag when
// the link is open and the silence has lasted, then, while the link is open,
// reads and handles the records waiting in src (each read clears the
// silence and the flag).  Returns the time (ms) at which the silence check
// is next due.
int64_t WEL_CommPass(WEL_ByteSource& src, int64_t nowMs);
// The silence count as at the thread's start: the flag can rise no earlier
// than 5,102 ms after nowMs.  Called by the thread when it starts.
void WEL_CommStart(int64_t nowMs);

// The connect sequence (GUI thread): WEL_HoldSilence before the link opens,
// so that the EEPROM copy and the 250 ms wait never raise the flag;
// WEL_ReleaseSilence when the instrument streams, which asks the thread to
// count the silence afresh from its next pass and to clear the flag.
void WEL_HoldSilence();
void WEL_ReleaseSilence();

// The calibration window's live readings (called by the decoder): keeps u
// as the newest current-DC (0x81) or voltage-DC (0x83) reading and posts
// one update of controls 658/659 and 652 to the GUI thread unless one is on
// its way; the GUI thread writes the controls that exist when it runs.
void WEL_PostLiveReading(bool voltage, uint32_t u);

// ===================================================================== thread_inputs.cpp
// Set on the GUI thread, read by the comm thread; single values, atomic.
// The scales (volts, amperes per count; the six power scales P1, S1, Q1,
// Ph, Pf, Qf) are written by WEL_LoadCalibration and WEL_ApplyCurrentRange.
extern std::atomic<float> WEL_VoltageScale;
extern std::atomic<float> WEL_CurrentScale;
constexpr int kWelScaleP1 = 0, kWelScaleS1 = 1, kWelScaleQ1 = 2;
constexpr int kWelScalePh = 3, kWelScalePf = 4, kWelScaleQf = 5;
extern std::atomic<float> WEL_PowerScales[6];
// The update period in seconds (1.0 at start), set from the update rate by
// the handler.
extern std::atomic<float> WEL_UpdatePeriod;
// Non-zero while the display is frozen: the table still updates, the
// readouts do not.  Set by the handler.
extern std::atomic<int> WEL_Frozen;

// ===================================================================== averager.cpp
// The rolling averages at their history column, the peaks of the update at
// 13..16.  Comm thread only.
extern float WEL_Averages[kWelColumns];
// Row c serves history column c: column 1 the window length N in updates,
// column 3 the breakout deviation in percent (both set by the GUI thread's
// menu state, rows 1..32 alike), column 2 the count k (comm thread).
constexpr int kWelAveragerColumns = 11;
extern std::atomic<int64_t> WEL_AveragerParams[kWelColumns][kWelAveragerColumns];
// Averages column c (comm thread): mode 0 restarts the window when the
// newest value leaves the average by more than the deviation (a band built
// on the average's magnitude, so a negative average averages too); mode 1
// never restarts.  The window reaches back from WEL_RecordCount; the row
// before 1 is 65,534.  Returns 0.
int WEL_RollingAverage(int c, int mode);

// ===================================================================== measurement_table.cpp
// Measurements 1..26 (the index is also the history column, the place in
// WEL_Averages and the row of the table).
constexpr int kWelMeasurementCount = 26;
// Columns of WEL_MeasurementText.
constexpr int kWelTextValue = 1, kWelTextUnit = 2, kWelTextName = 3, kWelTextPrefix = 4;
constexpr int kWelTextDescription = 5, kWelTextColour = 6, kWelTextDecimals = 7;
// The texts of the last closed update, rows 1..26, columns 1..7; empty
// before the first close.  Comm thread only (others take the published copy).
extern std::string WEL_MeasurementText[kWelColumns][kWelColumns];

// Reset requests of the measurements 7, 17..20 and 23..26: set to 1 by the
// handler on a click, taken (exchange 0) at the next update close.
extern std::atomic<int> WEL_ResetRequests[kWelColumns];
// Calendar seconds at which the elapsed time starts: set by the window
// set-up (GUI thread) and by an ET or energy reset (comm thread).
extern std::atomic<int64_t> WEL_EtStart;

// The update close (comm thread): the rolling averages, the peaks of the
// update, the reset requests, the 26 rows, then the published copy.
// Returns 0.
int WEL_UpdateMeasurementTable();

// The measurement table as a whole, for any thread: rows 0..26, columns
// 0..7 of WEL_MeasurementText as at the end of an update close.
struct WEL_TableCopy {
  uint64_t Sequence = 0; // update closes published so far; 0: none yet
  std::array<std::array<std::string, 8>, kWelMeasurementCount + 1> Text;
};
// Comm thread: publishes the table (called by WEL_UpdateMeasurementTable).
void WEL_PublishMeasurementTable();
// Any thread: copies the table published last into out when its sequence
// differs from out.Sequence; false when nothing newer was published.
bool WEL_CopyMeasurementTable(WEL_TableCopy& out);
// The sequence of the table published last (any thread).
uint64_t WEL_MeasurementTableSequence();

// ===================================================================== convert.cpp
// The adaptive decimals rule: the decimals choice ("3", "2", "1", "0") for
// v after `previous` (the choice so far, "" at first).  Around 10, 100 and
// 1000 a band of +/-0.5 keeps the previous choice; a value that is not a
// number, infinite or above 1,000,000.5 keeps it too.
std::string WEL_AdaptDecimals(const std::string& previous, double v);
// v with `decimals` decimals (an empty or non-numeric choice counts as 0),
// never the locale's decimal point; a value that rounds to zero has no
// minus; "NaN", "+Infinity", "-Infinity" for the others.
std::string WEL_FormatValue(double v, const std::string& decimals);
// Elapsed seconds as h:mm:ss with each part padded to two digits, the hours
// unbounded ("00:00:05", "100:00:05"); a negative time shows 00:00:00.
std::string WEL_FormatElapsed(int64_t seconds);

// ===================================================================== readouts.cpp
// Display slots 1..18 each have a readout box of five text controls on one
// of four panels; slots 19..26 are one-line texts drawn over the scope.
constexpr int kWelBoxSlots = 18;
constexpr int kWelDisplaySlotCount = 26;
constexpr int kWelOverlaySlots = kWelDisplaySlotCount - kWelBoxSlots;
// The texts of a box by their offset from the box's base number.
constexpr int kWelBoxName = 0, kWelBoxDescription = 1, kWelBoxValue = 2, kWelBoxUnit = 3, kWelBoxMarker = 4;
constexpr int kWelBoxTexts = 5;
// The readout panels (containers) 1..4 and the slots each holds.
constexpr int kWelPanelCount = 4;
constexpr int kWelPanels[kWelPanelCount] = {946, 968, 990, 1012};
constexpr int kWelPanelFirstSlot[kWelPanelCount] = {1, 5, 9, 13};
constexpr int kWelPanelSlots[kWelPanelCount] = {4, 4, 4, 6};
// The base number of slot k's box (the panel's number + 2 + 5 x its place
// in the panel) and the panel that holds it; 0 outside 1..18.
int WEL_BoxBase(int slot);
int WEL_PanelOfSlot(int slot);

// The measurement index (0 blank, 1..26) each display slot 1..26 shows, a
// copy of the settings WEL_Display01..26.  Written by WEL_UpdateMenuState
// (GUI thread), read by the readout refresh (comm thread).  A value outside
// 1..26 shows as a blank slot.
extern std::atomic<int64_t> WEL_DisplaySlots[kWelColumns];
// 1: the next refresh writes every readout text, changed or not.  Set by
// the GUI thread (a slot changed); taken (exchange 0) by the refresh as it
// starts, so a request made during a refresh is served by the next one.
extern std::atomic<int> WEL_ReadoutsDirty;
// The overlay texts of slots 19..26 at [1..8]: name, " ", value, " ",
// unit.  Written by the refresh, drawn by the scope; comm thread only.
extern std::string WEL_ScopeOverlayText[kWelOverlaySlots + 1];

// One text to write into a control, and for a marker its text colour
// (written with the text; -1: no colour).
struct WEL_ControlWrite {
  int Control = 0;
  std::string Text;
  int Colour = -1;
};
// The writes of one refresh of boxes 1..18 from WEL_MeasurementText (comm
// thread), box by box in the order value, unit, name, marker, description:
// the value always, the other four when they differ from what was last
// handed over for the control, or all of them when `dirty`.  Updates that
// record of what was handed over (which starts as the creation texts).
std::vector<WEL_ControlWrite> WEL_ComposeReadouts(bool dirty);
// The refresh (comm thread, once per update close unless frozen): composes
// the box texts and hands them to the GUI thread, which writes those
// controls that exist; then the overlay texts.  Returns 0.
int WEL_RefreshReadouts();
// GUI thread: writes what the refresh handed over and is not yet written
// (the job the refresh posts does this; tests call it to apply at once).
void WEL_ApplyReadouts();
// The display slot 1..18 whose marker text holds the point (x, y) of window
// 1's client area (edges included), else the ribbon control 941, 942, 249
// or 250 that holds it, else 0.  Controls that do not exist or are hidden,
// and boxes on a hidden panel, are passed over.  GUI thread.
int WEL_HitTest(int64_t x, int64_t y);

// ===================================================================== scope_settings.cpp
// The scope's settings as the renderer reads them: the GUI thread publishes
// a whole copy whenever it changes one (WEL_UpdateMenuState, the Display
// Colours window), and each picture works from one copy.
struct WEL_ScopeSettings {
  std::string GainVolts = "Auto";   // WEL_Scope1VerticalGainVolts
  std::string GainAmps = "Auto";    // WEL_Scope1VerticalGainAmps
  float Timebase = 0.02f;           // WEL_ScopeTimebase
  int64_t Dejitter = 1;
  std::string LinesDots = "Lines";
  std::string GraticuleMode = "On";
  std::string CrosshairMode = "On";
  int64_t VerticalDivisions = 4;
  int64_t HorizontalDivisions = 5;
  // The background: WEL_ColourScope1Background, ...Outline, ...Graticule,
  // ...Text, the scale label colours ...TracePrimary (volts) and
  // ...TraceSecondary (amperes), and ...XCrosshair.
  int64_t Background = 0x000000, Outline = 0x008800, Graticule = 0x008800, Text = 0xFFFFFF;
  int64_t VoltsLabels = 0x0000FF, AmpsLabels = 0xFF0000, Crosshair = 0x008800;
  // The traces and the overlay texts: ORM_ColourScopeXTraceLiveSig (volts),
  // ORM_ColourScopeXTraceGoldenSig (amperes), ORM_ColourScope1Text.
  int64_t VoltsTrace = 0x0000FF, AmpsTrace = 0x00A5FF, OverlayText = 0xFFFFFF;
};
// Seconds from the centre of the scope to either side edge (0.02 at start);
// set by WEL_UpdateMenuState from WEL_Scope1Timebase.
extern std::atomic<float> WEL_ScopeTimebase;
// GUI thread: publishes the settings globals and WEL_ScopeTimebase.
void WEL_PublishScopeSettings();
// Any thread: the copy published last.
WEL_ScopeSettings WEL_ScopeSettingsNow();
// Test seam: publishes these settings instead of the globals'.
void WEL_SetScopeSettingsForTest(const WEL_ScopeSettings& s);

// The number texts of the full scales as last put into the scale labels
// ("1000", "0.5").  Guarded by ScopeFrameMutex().
extern std::string WEL_ScopeVoltsLabel;
extern std::string WEL_ScopeAmpsLabel;
// The scale labels, colours, modes and divisions of ScopeFrame from the
// published settings and the full scales, then DrawScopeBackground; all
// under ScopeFrameMutex().  Any thread (the set-up and the menu on the GUI
// thread, the renderer on the comm thread).  ScopeFrame's size and margin
// are the layout's.
void WEL_DrawScopeLabels();

// ===================================================================== scope_scales.cpp
// Pure scope maths (any thread).
// The next full scale: a fixed setting ("400V"; "0.5A" in milliamperes) gives
// its value; "Auto" moves the present value one step along its ladder as the
// request says ("RANGE_UP" toward the largest, "RANGE_DOWN" toward the
// smallest, else no step), a value off the ladder becoming the largest; any
// other setting keeps the present value.
float WEL_NextVoltsFullScale(const std::string& setting, float volts, const std::string& request);
float WEL_NextAmpsFullScale(const std::string& setting, float milliamps, const std::string& request);
// The label texts: volts with 0 decimals (2 below 1), amperes from
// milliamperes with 0 decimals (1 below 1000 mA), and the time per division
// of the timebase over hdiv divisions (0 counts as 1) with 2 decimals and
// "ms/div".
std::string WEL_VoltsLabelText(float volts);
std::string WEL_AmpsLabelText(float milliamps);
std::string WEL_TimePerDivisionText(float timebase, int64_t hdiv);
// Whether a label text that names a ladder value ("600", "0.5") names
// another value than the full scale, so that the labels must be redrawn.
bool WEL_VoltsLabelStale(const std::string& label, float volts);
bool WEL_AmpsLabelStale(const std::string& label, float milliamps);
// The request a trace leaves for the next picture from the rows it reached:
// "RANGE_UP" when it touched the top or bottom edge of the plot area
// (cy -/+ hh), "RANGE_DOWN" when it stayed within 45 % of the half height on
// both sides of the centre line, else "".
std::string WEL_RangeRequest(int64_t highestRow, int64_t lowestRow, int64_t cy, int64_t hh);
// The jitter offset of a trigger between the voltages vt (at the trigger
// row) and vn (the row after): (vn / (vn - vt) - 0.5) x 2 for a real rising
// crossing (vt < 0 < vn), else 0.
double WEL_JitterOffset(float vt, float vn);
// The row a + b brought into the ring 1..16,000 by one wrap either way,
// then held to 1..65,535.
int64_t WEL_WrapWaveIndex(int64_t a, int64_t b);

// The picture's geometry from the scope size W x H, margin M, the timebase
// and the full scales: half width and height of the plot area, its centre,
// samples per pixel and pixels per volt and per ampere.
struct WEL_ScopeGeometry {
  int64_t Width = 0, Height = 0, Margin = 0;
  int64_t HalfWidth = 0, HalfHeight = 0, CentreX = 0, CentreY = 0;
  double SamplesPerPixel = 0, PixelsPerVolt = 0, PixelsPerAmp = 0;
};
WEL_ScopeGeometry WEL_ScopeGeometryFor(int64_t width, int64_t height, int64_t margin, float timebase, float volts,
                                       float milliamps);

// ===================================================================== scope_trigger.cpp
// The trigger (comm thread only): 0 hold-off, 1 armed, 2 post-trigger, 3 a
// picture due; the counts in sample pairs, and the ring row of the last
// sample before the crossing.
extern int64_t WEL_TriggerState;
extern int64_t WEL_TriggerHoldoff;
extern int64_t WEL_TriggerWaitCount;
extern int64_t WEL_TriggerPostCount;
extern int64_t WEL_TriggerRow;
// One step per sample pair (called by the decoder after each 0xb0): a
// hold-off of 500 pairs, a wait for a rising zero crossing of the voltage
// (forced after 1000 pairs), 450 pairs after it, then WEL_DrawScope.
void WEL_ScopeTrigger();

// ===================================================================== scope.cpp
// The full scales of the scope in volts and milliamperes: 1000 and 100,000
// from the window set-up (GUI thread), then the renderer's (comm thread).
extern std::atomic<float> WEL_ScopeVoltsFullScale;
extern std::atomic<float> WEL_ScopeAmpsFullScale;
// The requests of the last picture for the voltage [0] and the current [1]
// scale: "", "RANGE_UP" or "RANGE_DOWN".  Comm thread only.
constexpr int kWelRequestVolts = 0, kWelRequestAmps = 1;
extern std::string WEL_RangeRequests[2];
// Pictures composed since the start (any thread may read it).
extern std::atomic<uint64_t> WEL_ScopePictures;
constexpr int kWelScopePicture = 2364; // the finished picture
constexpr int kWelScopeCanvas = 2365;  // the image control that shows it

// One point per column of the picture: the column and the rows of the
// current and the voltage trace, both held to the image.
struct WEL_ScopePoint {
  int X = 0, RowAmps = 0, RowVolts = 0;
};
// The 2 x hw columns around the trigger row, interpolated between ring
// samples after shifting by the jitter offset j (comm thread: reads
// WEL_WaveRing).  None when hw or hh is not above 0.
std::vector<WEL_ScopePoint> WEL_ScopeColumns(const WEL_ScopeGeometry& g, double j, int64_t triggerRow,
                                             int imageWidth, int imageHeight);
// One picture (comm thread): full scales, labels when due, the background
// copied into image 2364 under ScopeFrameMutex(), both traces, the range
// requests, the overlay texts; then, unless frozen, the picture is handed to
// the GUI thread, which shows it in control 2365 if that exists.
void WEL_DrawScope();
// GUI thread: shows the picture handed over (the posted job does this).
void WEL_ShowScopePicture();

// Test seam: functions called at the start of WEL_RefreshReadouts and of
// WEL_ScopeTrigger (nullptr: none).  Any thread.
void WEL_SetThreadSpiesForTest(void (*refresh)(), void (*trigger)());
extern std::atomic<void (*)()> WEL_RefreshSpy;
extern std::atomic<void (*)()> WEL_TriggerSpy;
// ===================================================================== all files
// Every global of this folder back to its value at program start (tests,
// benchmarks, fuzz targets).  Nothing may be running on the comm thread.
void WEL_ResetAcquisitionForTest();
// Its parts for the readouts and the scope (readouts.cpp, scope.cpp).
void WEL_ResetReadoutsForTest();
void WEL_ResetScopeForTest();
