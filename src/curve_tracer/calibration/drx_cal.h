// The curve tracer's ADC/DAC calibration wizard (window 1565): the
// calibration folder's one header.
//
// The wizard leads an operator through the calibration of the step
// generator's DACs (Vb and Ib rows), the collector-voltage ADC (Vc rows) and
// the collector-current ADC (eight Ic runs into known resistors), writes the
// 71 results to DRX_cal.txt (CREATE) and stores that file in the instrument
// (ERASE, UPLOAD).  It runs its own loop over the program's one event queue
// until a close event ends it; the main loop waits meanwhile.
//
// Threads.  Everything here runs on the GUI thread.  The curve tracer's
// communication thread keeps filling the receive ring (tracer/drx.h); the
// wizard is the ring's only consumer while it is open and takes records
// through DRX_TakeRecord, so no record is ever read half-written.  None of
// the globals below is touched by another thread, so none is guarded; the
// one exception, DRX_UploadReadBackRunning, is atomic for any thread to read.
//
// Which file defines what:
//   rows.cpp               the row tables: sub-step rows, Ic runs, range rows,
//                          and the Default Values texts
//   wizard_window.cpp      builds window 1565 from the tables and keeps the
//                          numbers of the controls it created
//   wizard_loop.cpp        DRX_CalibrateWindow: the loop's start, one pass,
//                          record processing (live values), waits, closing
//   dac_steps.cpp          the sub-step rows' target and Cal. buttons (Vb, Ib
//                          and Vc rows), the DAC adjustment
//   adc_runs.cpp           the Vc rows' turn in a pass, the Ic run starts with
//                          their limit codes, the Ic-run capture
//   cal_values.cpp         Existing Values, Default Values, CREATE
//   storage.cpp            ERASE, UPLOAD and its one chunk per pass
//   upload_check.cpp       the UPLOAD's read-back, the resends and the tick
//   bench.cpp              the bench multimeter and relay fixture rows: Connect,
//                          Measure, range codes 1701-1713, relay codes 1714-1721
//   offset_window.cpp      window 1567: the small-current offset and the
//                          parasitic slope (menu item 1580)
//   autocal.cpp            the factory sequence: its 93-step table, the
//                          sequencer's pass step with the countdown, Go / Stop,
//                          Prep (prep.txt)
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "curve_tracer/tracer/drx.h"
#include "link/store_check.h"
#include "platform/platform.h"

// ===================================================================== numbers
constexpr int kDrxWizardWindow = 1565;
constexpr int kDrxWizardWidth = 1280, kDrxWizardHeight = 795;
constexpr int kDrxEraseButton = 324, kDrxUploadButton = 325, kDrxCreateButton = 326;
constexpr int kDrxEraseTick = 379, kDrxUploadTick = 380, kDrxCreateTick = 381;
constexpr int kDrxAdjustFirst = 554, kDrxAdjustLast = 559; // "++Course Adj." ... "--Course Adj."
constexpr int kDrxRawDacField = 591;
// Calibrated fields: 678 (the row's first column), 679 Vc, 680 Vr, 681 Ic, 682 Vb.
constexpr int kDrxCalibratedFirst = 678;
constexpr int kDrxTickImage = 2282, kDrxClockImage = 2283;
// Action codes of the factory sequence: DMM ranges 1701-1713, relays 1714-1721.
constexpr int kDrxDmmRangeFirstCode = 1701, kDrxRelayFirstCode = 1714;
// Kept in place of a control that failed to be created: no event and no
// action code ever carries it, so its handler never runs.
constexpr int kDrxNoControl = -2;
// The progress bar's range while an UPLOAD runs.
constexpr int kDrxProgressMax = 1023;

// The four live ADC quantities, in the order of the factory panel's columns.
constexpr int kDrxAdcVc = 0, kDrxAdcVr = 1, kDrxAdcIc = 2, kDrxAdcVb = 3;
// Records in one block of the ADC averages.
constexpr int kDrxAverageRecords = 100;

// Texts the wizard shows.
constexpr const char* kDrxAverageNotReadyText =
    "Info #xxxx ADC average not ready - wait for the average, then press Cal. again";
constexpr const char* kDrxCoefficientsNotValidText =
    "Info #xxxx Calibration coefficients not valid - CREATE a calibration file before the Ic runs";
constexpr const char* kDrxWizardWontStartText = "Error #xxxx ADC CALIBRATE window won't start";

// ===================================================================== rows.cpp
// A DAC or ADC sub-step row.  Rows 0-5 are Vb1-Vb6, 6-21 Ib1-Ib16, 22-23
// Vc1 and Vc2 (kDrxRowVc1).
enum class DRX_RowKind { Vb, Ib, Vc };
struct DRX_SubStepRow {
  const char* Name;       // "Vb1"
  DRX_RowKind Kind;
  const char* Target;     // the target button's text, "+10V"
  const char* DmmText;    // the DMM field's text at creation
  const char* Unit;       // the unit text before the Cal. instruction's number
  const char* DacLabel;   // "A " (active DAC) or "O " (offset DAC); nullptr for Vc rows
  bool AdcField;          // the row has an ADC field: ADC(Vb) for Vb5 / Vb6, ADC(Vc) for Vc rows
  // What the target button sets.
  const char* StepMode;   // "Voltage" / "Current"
  int IbRange;            // 0-3
  const char* OutputMode; // "ForceActive" / "ForceIdle"
  bool SetsTiming;        // also 300 us and 50 Hz
  const char* Polarity;   // DRX_CollectorPolarity
  int DacFromRow;         // Vc rows: the Vb row whose DAC field gives the code; else -1
  // The texts Default Values writes ("" for a field the row does not have).
  const char* DefaultDmm;
  const char* DefaultDac;
  const char* DefaultAdc;
};
constexpr int kDrxSubStepRows = 24;
constexpr int kDrxRowVb1 = 0, kDrxRowVb3 = 2, kDrxRowVb5 = 4, kDrxRowVb6 = 5, kDrxRowIb1 = 6, kDrxRowVc1 = 22;
extern const DRX_SubStepRow DRX_SubStepRows[kDrxSubStepRows];

// The eight Ic runs, Ic1+ Ic1- ... Ic4- (run r belongs to range r / 2).
struct DRX_IcRun {
  const char* Name;     // "Ic1+"
  const char* Polarity; // "Positive" / "Negative"
  int IcRange;          // 0-3
  float Current;        // the run's limit current, amperes
  float Threshold;      // +20 or -20 V: the capture's threshold
};
constexpr int kDrxIcRuns = 8;
extern const DRX_IcRun DRX_IcRuns[kDrxIcRuns];

// The four resistor ranges RANGE1-4: the resistor field and the texts of
// their two runs (ADC(Ic), ADC(Vc) of the + run, then of the - run).
struct DRX_IcRangeRow {
  const char* Resistor;           // at creation
  const char* RunIcText;          // both runs' ADC(Ic) field at creation
  const char* RunVcText;          // both runs' ADC(Vc) field at creation
  const char* DefaultResistor;    // Default Values
  const char* DefaultRuns[4];     // + run Ic, Vc; - run Ic, Vc
};
extern const DRX_IcRangeRow DRX_IcRanges[4];
constexpr const char* kDrxRparText = "560000";
constexpr const char* kDrxRparDefault = "563600";

// The 71 texts Default Values writes, in file order.
std::vector<std::string> DRX_DefaultCalTexts();

// ===================================================================== wizard_window.cpp
// The numbers of the controls the wizard created (kDrxNoControl where one
// failed).  Rebuilt at every opening.
struct DRX_RowControls {
  int Target = kDrxNoControl, TargetTick = kDrxNoControl, Dmm = kDrxNoControl, Cal = kDrxNoControl,
      CalTick = kDrxNoControl;
  int Dac = kDrxNoControl; // Vb and Ib rows
  int Adc = kDrxNoControl; // ADC(Vb) of Vb5 / Vb6, ADC(Vc) of the Vc rows
};
struct DRX_RunControls {
  int Cal = kDrxNoControl, CalTick = kDrxNoControl, Clock = kDrxNoControl, AdcIc = kDrxNoControl,
      AdcVc = kDrxNoControl;
};
struct DRX_WizardControlsType {
  int ExistingValues = kDrxNoControl, DefaultValues = kDrxNoControl;
  DRX_RowControls Rows[kDrxSubStepRows];
  int Rpar = kDrxNoControl;
  int Resistor[4] = {kDrxNoControl, kDrxNoControl, kDrxNoControl, kDrxNoControl};
  DRX_RunControls Runs[kDrxIcRuns];
  int Progress = kDrxNoControl;
  int CheckText = kDrxNoControl; // UPLOAD's read-back progress, in the bar's place
  // Factory panel: live values (by kDrxAdc... index), the DMM and fixture rows.
  int RawAdc[4] = {kDrxNoControl, kDrxNoControl, kDrxNoControl, kDrxNoControl};
  int AverageAdc[4] = {kDrxNoControl, kDrxNoControl, kDrxNoControl, kDrxNoControl};
  int DmmAddress = kDrxNoControl, DmmConnect = kDrxNoControl, DmmRange = kDrxNoControl, Measure = kDrxNoControl,
      DmmValue = kDrxNoControl, Countdown = kDrxNoControl;
  int FixtureAddress = kDrxNoControl, FixtureConnect = kDrxNoControl, RelayList = kDrxNoControl,
      Prep = kDrxNoControl, AutocalRange = kDrxNoControl, Go = kDrxNoControl, AutocalStepField = kDrxNoControl;
  // The 71 calibration fields, in DRX_cal.txt's line order.
  std::vector<int> CalFields;
  int Created = 0;      // controls created
  int Instructions = 0; // the last instruction number given
};
extern DRX_WizardControlsType DRX_WizardControls;
// The bench's default network addresses (the operator types the real ones).
constexpr const char* kDrxDmmDefaultAddress = "127.0.0.1";
constexpr const char* kDrxFixtureDefaultAddress = "127.0.0.1";
// The DMM range list's and the relay list's items (1701 + i and 1714 + i).
extern const char* const DRX_DmmRangeItems[13];
extern const char* const DRX_RelayItems[8];

// Opens window 1565 and builds its controls, then hides every tick, run
// clock, 379-381 and the progress bar.  False (nothing built) when the
// window cannot be opened.
bool DRX_BuildWizardWindow();

// ===================================================================== wizard_loop.cpp
// The UPLOAD read-back (upload_check.cpp, link/store_check.h): after the
// last chunk the block is read back from the instrument's records in two
// passes that agree (as the download reads it; only records published after
// the last chunk count) and compared with the bytes sent.  Chunks holding a
// differing byte are sent again and the block read again, at most
// kDrxUploadResends times.  While it runs the wizard shows how far it has
// got in place of the progress bar.  All equal: the marker removed, tick 380
// shown, AutocalHold 0.  Otherwise the marker stays and Error #0093 names
// the bytes; a link lost or a block that cannot be read back within
// kDrxUploadCheckRecords records a round is reported by Error #0067.  A
// failure stops the factory sequence.  A wizard closed meanwhile leaves the
// check to the next connect (Info #0098, once the window has gone).
constexpr int kDrxUploadResends = 3;
constexpr int kDrxUploadCheckRecords = 8 * kDrxCalFileBytes;
struct DRX_UploadCheckState {
  int ReadState = 0;            // DRX_PassReads' state
  DRX_CalCaptureType Passes;    // DRX_PassReads' passes
  StoreCheckState Check;        // the check's own state
};
// 1 while the read-back runs: the wizard waits on the instrument's records.
// Written by the GUI thread; any thread may read it.
extern std::atomic<int> DRX_UploadReadBackRunning;

// The wizard's state; all of it starts anew at every opening.
struct DRX_WizardState {
  int WizardControl = 0; // the control (or action code) acted on in this pass; 0 none
  int WizardQuit = 0;
  int NewRecord = 0;
  uint64_t RecordNumber = 0;             // the ring's count of the record taken (0 = the first ever)
  int64_t AdcSample[4] = {0, 0, 0, 0};   // this record's sums over their counts, toward zero
  int64_t AdcSums[4] = {0, 0, 0, 0};     // since the averages were last shown
  int AdcCount = 0;
  std::string AdcAverageText[4] = {"--", "--", "--", "--"}; // what the average fields show
  // Factory sequence (its own issue fills it in; the handlers clear the hold).
  int AutocalHold = 0;
  int AutocalStep = 0, AutocalLastStep = 0;
  int64_t AutocalDeadline = 0;
  // Ic runs: at most one is pending (a new start cancels any other).
  int IcRunPending[kDrxIcRuns] = {};
  uint64_t IcRunFirstRecord[kDrxIcRuns] = {}; // records before this number never capture
  // UPLOAD transfer.
  std::array<uint8_t, kDrxCalFileBytes> UploadBytes{};
  int UploadActive = 0;
  int UploadIndex = 0; // byte index of the next chunk: 0, 4 ... 1020
  std::vector<int> UploadResends; // byte indexes of chunks to send again, in order
  DRX_UploadCheckState UploadCheck;
  // Whose values the fields hold, told apart as DRX_CalFileState tells
  // DRX_cal.txt's (tracer/drx.h): UPLOAD asks first (Warning #0102) unless
  // the file is the unit's own.  The window's own texts and Default Values
  // are values made for the unit (UnitsOwn); Existing Values gives the
  // fields the file's state (DRX_CalFileUseOf), CREATE gives the file the
  // fields', and a verified UPLOAD makes the file the unit's own, and the
  // fields too where they load the same as what it sent.
  DRX_CalFileUse FieldsUse = DRX_CalFileUse::UnitsOwn;
};
extern DRX_WizardState DRX_Wizard;

// Menu item 1579: builds window 1565 (or shows "Error #xxxx ADC CALIBRATE
// window won't start"), runs the wizard until a close event and returns
// with the window closed and the curve tracer disconnected.
void DRX_CalibrateWindow();
// The loop's start: command strings and the link test.  False when there is
// no link: the No USB message has been shown once, the window is closed,
// nothing was sent and the calibration download starts over
// (DRX_StartCalDownload).
bool DRX_WizardStart();
// One pass of the loop (event, handlers, one UPLOAD chunk, one record);
// true when the wizard is to close.
bool DRX_WizardPass();
// The closing: an UPLOAD under way is finished first (while the link holds),
// its read-back left to the next connect, then the idle block, 250 ms,
// DRX_StopConnection, the calibration download started over
// (DRX_StartCalDownload), 500 ms, window closed; then Info #0098 when a
// read-back was left.
void DRX_WizardClose();
// Live values of the record just taken: averages, raw and calibrated
// fields, the Ic-run capture, FrameCount.
void DRX_WizardProcessRecord();
// A wait inside a pass that keeps the windows painting; events arriving
// meanwhile are kept for the following passes.
void DRX_WizardWait(int ms);
// Whether the link is up for an action that sends; when it is not, the No
// USB message is shown and the factory sequence stops.
bool DRX_WizardLinkUp();
// Shows a refusal (a numbered message) and stops the factory sequence.
void DRX_WizardRefuse(const std::string& text);
// True when WizardControl names `control` in this pass (never for 0 or a
// control that was not created).
bool DRX_WizardActs(int control);
// Test seams: a wait hook replaces DRX_WizardWait's waiting; the idle wait
// bounds how long a pass waits for an event when nothing is due (1000 ms).
extern std::function<void(int ms)> DRX_WizardWaitHook;
extern int DRX_WizardIdleWaitMs;

// ===================================================================== dac_steps.cpp
// Target and Cal. buttons of Vb1-Vb6 and Ib1-Ib16 (pass step 5).
void DRX_DacSubStepHandlers();
// A sub-step row's target button (every row, the Vc rows included): the
// row's settings and its DAC code (the Vc rows take Vb1's / Vb3's) sent,
// target tick shown, Cal. tick hidden.  Refused without a link.
void DRX_SubStepTarget(int row);
// A row's Cal. button: the step code into its DAC field, the ADC average
// into its ADC field (refused while the average is not complete).
void DRX_SubStepCal(int row);
// The DAC adjustment, every pass (step 7): 554-559 move the step code by
// +250, +25, +1, -1, -25, -250 within 0..65535; a change is sent.
void DRX_DacAdjustment();
// A DAC field's code: its leading integer (0 when none), held to 0..65535.
int64_t DRX_DacFieldCode(const std::string& text);
// Whether an ADC average field holds a complete block's value.
bool DRX_AverageReady(int quantity);

// ===================================================================== adc_runs.cpp
// Target and Cal. buttons of Vc1 / Vc2 and the Cal. buttons of the Ic runs
// (pass step 6).
void DRX_AdcRunHandlers();
// The run's four limit codes (-Vc, +Vc, -Ic, +Ic) for +-25 V and +-current
// through the Vc pair and the run's Ic pair, rounded and clamped to
// +-8,388,607; false (out untouched) when either pair cannot be used.
bool DRX_RunLimitCodes(const DRX_Pair& vc, const DRX_Pair& ic, float current, int64_t out[4]);
// A pair a run may use: usable (finite, gain not 0) and no longer the start
// value that only a loaded calibration file replaces.
bool DRX_RunPairReady(const DRX_Pair& p);
// The capture, for the record just processed: a pending run whose record
// passes its threshold takes the record's ADC samples and stops the ramp.
void DRX_IcRunCapture();

// ===================================================================== cal_values.cpp
// "Existing Values", "Default Values" and CREATE (pass step 4 and, for
// CREATE, step 8).
void DRX_CalValueHandlers();
void DRX_ExistingValues();
void DRX_DefaultValues();
void DRX_CreateCalFile();
// The file CREATE writes from these texts: each ended by CR LF, then zero
// bytes up to 1024.  Empty when the texts take more than 1024 bytes.
std::string DRX_CalFileFromTexts(const std::vector<std::string>& texts);
// The file CREATE writes from the fields as they stand ("" when too long).
std::string DRX_CalFieldsFile();
// The first 71 lines of a calibration file's bytes (the zero bytes after
// the text are padding and end it); missing lines are "".
std::vector<std::string> DRX_CalTextsFromFile(const std::string& bytes);

// ===================================================================== storage.cpp
// The question UPLOAD asks while DRX_cal.txt is not known to be the
// connected unit's own (DRX_CalFileUseOf the file read at the click, by
// which the text says why).
constexpr const char* kDrxUploadUnreadTitle = "Warning #0102";
std::string DRX_UploadUnreadQuestion(DRX_CalFileUse use);
// ERASE and UPLOAD buttons (pass step 8).  UPLOAD reads DRX_cal.txt once,
// at the click, and sends what it read: a file that cannot be read or is
// too long is refused with a box, and one that may be another instrument's
// is asked about first (No: nothing sent or changed).
void DRX_StorageHandlers();
// One chunk of the UPLOAD transfer (pass step 10, while UploadActive).
void DRX_UploadChunk();
// Register 31 for the four bytes at index: the first byte in the low byte.
int64_t DRX_UploadWord(const std::array<uint8_t, kDrxCalFileBytes>& bytes, int index);

// ===================================================================== upload_check.cpp
// Starts a round of the read-back (after the last chunk, or the last chunk
// sent again).
void DRX_StartUploadCheck();
// The record just taken and converted (DRX_Wizard.RecordNumber).
void DRX_UploadCheckRecord();
// Every pass: a link lost ends the check unverified.
void DRX_UploadCheckLink();
// Ends a running check unverified: `detail` is shown with Error #0067, or,
// when empty, only logged (ERASE, a new UPLOAD).
void DRX_UploadCheckEnd(const std::string& detail);
// The wizard is closing: a running check stops without a verdict, its marker
// entry (with the bytes sent) left for the next connect.  True when one was
// running.
bool DRX_UploadCheckLeave();
// The read-back's progress text in the progress bar's place (the bar
// hidden); "" hides it.
void DRX_ShowUploadCheck(const std::string& text);

// ===================================================================== bench.cpp
// The bench multimeter (SCPI over TCP 5025) and the relay fixture (TCP
// 10002).  The connections outlive the wizard; one that breaks (a send
// fails, the peer closed) is closed, set to 0 and its button shows
// "Connect" again.  GUI thread only.
constexpr int kDrxDmmPort = 5025, kDrxFixturePort = 10002;
constexpr int kDrxBenchConnectTimeoutMs = 10000;
constexpr int kDrxDmmSettleMs = 500;    // after the range commands and after "READ?"
constexpr int kDrxDmmReplyWaitMs = 200; // then the reply must be complete within this
constexpr int kDrxDmmPollMs = 10;
constexpr int kDrxDmmReplyBytes = 65536;
constexpr const char* kDrxNoDmmReadingText = "No valid reading from DMM";
constexpr const char* kDrxFixtureNotConnectedText = "FIXTURE not connected";
extern int DmmConnection;      // 0 none
extern int FixtureConnection;  // 0 none
extern double DRX_DmmReading;  // the last valid reading, V or A
extern std::string DmmLastRange; // the range last configured on this connection
// One reading on a range of the DMM range list ("10V"): configures the range
// when it changed, drains a late reply, sends "READ?" and reads the reply's
// line.  True with the reading in DRX_DmmReading; false (reading kept, an
// "Error" box shown) when not connected, the link broke, or no valid reply
// came in time.
bool DRX_DmmMeasure(const std::string& rangeText);
// A reply line "+1.23456789E-03": the value, or empty for anything that is
// not a reading (no sign, a malformed mantissa or tag, the exponent outside
// +00..+12 and -01..-15, which excludes the overload +9.9E+37).
std::optional<double> DRX_ParseDmmReply(std::string_view line);
// Relay list item 0-7 ("BG to V" ... "All off") sent to the fixture; false
// when not connected (a running sequence then stops with a box).
bool DRX_SetRelays(int item);
// Pass step 3: DMM Connect, fixture Connect, Measure, codes 1701-1713, the
// relay list, codes 1714-1721.
void DRX_BenchEquipmentStep();

// ===================================================================== offset_window.cpp
// Window 1567 (menu item 1580): DRX_SmallCurrentOffset and the leakage
// measured with no part (DRX_SlopeOffsetMeasuredVoltage / ...Current),
// shown in uA and V with three decimals.  An edit of any of the three
// fields (or Default Values) sets the globals at once; Save writes them
// to settings.txt with at most ten decimals.  GUI thread only.
constexpr int kDrxOffsetWindow = 1567;
constexpr int kDrxOffsetCloseMs = 500;
struct DRX_OffsetControlsType {
  int DefaultValues = 0, Offset = 0, Voltage = 0, Current = 0, Slope = 0, Save = 0;
};
extern DRX_OffsetControlsType DRX_OffsetControls;
void DRX_OffsetCalWindow();
// The parts of DRX_OffsetCalWindow: open and fill (false when the window
// cannot be opened), one event (true when the window is to close), close
// after 500 ms.
bool DRX_OpenOffsetWindow();
bool DRX_OffsetWindowEvent(const plat::Event& ev);
void DRX_CloseOffsetWindow();
// Leakage slope in A/V: amps / volts, 0 when volts is 0.
double DRX_OffsetSlope(double volts, double amps);

// ===================================================================== autocal.cpp
// The factory sequence performs the wizard's instructions 1-93 as steps:
// each hands the loop a control or action code in WizardControl, then waits
// its time (and, for a hold step, until its action has completed).
enum class DRX_AutocalStepKind { DefaultValues, Code, Target, Cal, IcRun, Prep, Button };
struct DRX_AutocalStepEntry {
  DRX_AutocalStepKind Kind;
  int Arg;        // Code: the action code; Target / Cal: the row; IcRun: the run; Button: its number
  int WaitMs;     // from the step's issue to the next step
  bool Hold;      // the next step also waits for the action to complete
  double Scale;   // Cal. of a DMM row: the reading x Scale ...
  int Decimals;   // ... with these decimals goes into the row's DMM field
};
constexpr int kDrxAutocalSteps = 93;
const std::vector<DRX_AutocalStepEntry>& DRX_AutocalTable(); // step n at index n - 1
struct DRX_AutocalRange {
  int First, Last;
};
extern const DRX_AutocalRange DRX_AutocalRanges[6]; // the autocal range list's items
constexpr const char* kDrxPrepFileName = "prep.txt";
constexpr const char* kDrxPrepMissingText =
    "prep.txt is only used in the factory to calibrate the instrument. Please contact the production manager.";
// Pass step 2: the countdown, the sequencer (at most one step issued), then
// the Prep and Go buttons.
void DRX_AutocalSequencerStep();
// Stops a running sequence (Go shows "Go!"): no further step is issued.
void DRX_AutocalStop();
