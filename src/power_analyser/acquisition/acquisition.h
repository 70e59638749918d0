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
//  - the calibration window's live texts, posted to the GUI thread, which
//    writes a control only if it exists there.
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
//   stand_ins.cpp          WEL_RefreshReadouts and WEL_ScopeTrigger, no-ops
//                          until the readouts and the scope exist, with the
//                          test spies
// The connection, registers and calibration coefficients (the GUI thread's
// side) are declared in power_analyser/application/wel.h.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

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

// ===================================================================== stand_ins.cpp
// The readout refresh and the scope trigger, called by the decoder at each
// update close (unless frozen) and after each sample pair.  They do nothing
// yet apart from calling a spy a test has set.
int WEL_RefreshReadouts();
void WEL_ScopeTrigger();
// Test seam: functions called by the two above (nullptr: none).  Any thread.
void WEL_SetStandInSpiesForTest(void (*refresh)(), void (*trigger)());

// ===================================================================== all files
// Every global of this folder back to its value at program start (tests,
// benchmarks, fuzz targets).  Nothing may be running on the comm thread.
void WEL_ResetAcquisitionForTest();
