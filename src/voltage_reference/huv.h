// The voltage reference (HUV72Z): the folder's one header.
//
// Threads.  Everything here runs on the GUI thread except the communication
// thread's own procedures (HUV_CommThread, HUV_RxWatchdog, HUV_ReadFrame) and
// the frame queue they publish into.  The thread never touches a GUI-side
// global: it hands every good frame over as a whole record through the
// link's single-producer / single-consumer frame queue (HUV_PublishFrame /
// HUV_TakeFrame), and the link record it shares with the GUI (LinkRunning,
// LastRxTime, FrameValid, RxErrorCount...) is atomic (link/link.h).  Every
// call on serial port 224, open and close included, runs under
// LinkTransportMutex().
//
// Which file defines what:
//   link.cpp       frame finder and frame queue, connect and disconnect, the
//                  communication thread with its reader and watchdog
//   convert.cpp    pure maths: frame decoding, the control word, the
//                  correction table, the program image, the point-row
//                  ordering and range (no globals, no I/O)
//   handler.cpp    HUV_HandleEvent and its per-pass steps: frame display and
//                  EEPROM mirror, location readout, graph timer; the globals
//                  of those steps
//   program.cpp    the programming sequencer and its read-back
//   events.cpp     HUV_HandleGadget: Send, steppers, Set / Clear, Generate,
//                  Graph, Program; the point rows read from the panel
//   window.cpp     HUV_InitWindow, HUV_LayoutView, HUV_HitTest, the COM-port
//                  window's table
//   panel.cpp      HUV_CreateGadgets from the panel's tables
//   menu.cpp       HUV_CreateMenu, HUV_HandleMenu, HUV_UpdateMenuState
//   graph_plan.cpp the graph's pure geometry, labels, scale and strokes
//   graph.cpp      HUV_InitScopeImage, HUV_DrawScope and the vertical range
//   points_csv.cpp the calibration-point file: its format and path rules
//                  (pure), HUV_SaveCalPoints, HUV_LoadCalPoints
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/resources/com_port_window.h"
#include "app/settings/settings_keys.h"
#include "link/frame_finder.h"
#include "link/frame_queue.h"

struct SerialLoop;

// ===================================================================== convert.cpp
// ---------------------------------------------------------------- frames
// Instrument -> host, 8 bytes, unasked, no start marker: 0 mode, 1-2 ADC
// (low byte first), 3 EEPROM byte address, 4 EEPROM byte, 5-6 PWM (low byte
// first), 7 checksum = (sum of bytes 0-6 + 0x55) mod 256.
constexpr int kHuvFrameBytes = 8;
using HUV_FrameBytes = std::array<uint8_t, kHuvFrameBytes>;
// The eight bytes of a frame as integers 0-255, in wire order.
struct HUV_FrameFields {
  int Mode = 0;
  int AdcLow = 0;
  int AdcHigh = 0;
  int EeAddress = 0;
  int EeData = 0;
  int PwmLow = 0;
  int PwmHigh = 0;
  int Checksum = 0;
  int Adc() const { return AdcLow + 256 * AdcHigh; }
  int Pwm() const { return PwmLow + 256 * PwmHigh; }
};
uint8_t HUV_FrameChecksum(const uint8_t* bytes);
// The fields of 8 bytes; false (out untouched) when the checksum is wrong.
bool HUV_DecodeFrame(const uint8_t* bytes, HUV_FrameFields& out);

// ---------------------------------------------------------------- control word
// Register 1: bit 0 Comms, bit 1 Manual, 0xAC the EEPROM write flag, bits
// 8-15 the location, bits 16-31 the data.
constexpr int kHuvControlRegister = 1;
constexpr uint32_t kHuvWriteFlag = 0xAC;
constexpr int kHuvLocations = 64;
constexpr int kHuvLastLocation = 63;
constexpr int64_t kHuvMaxData = 65535;
// The word for the given boxes, location (held to 0..63) and data (held to
// 0..65535).
uint32_t HUV_BuildControlWord(bool comms, bool manual, bool write, int64_t location, int64_t data);

// ---------------------------------------------------------------- point rows
constexpr int kHuvPointRows = 10;
struct HUV_PointRow {
  std::string Adc, Pwm, Voltage, Temp; // free text, as typed
  bool operator==(const HUV_PointRow&) const = default;
};
using HUV_PointRows = std::array<HUV_PointRow, kHuvPointRows>;
// An edit's text as an integer: the leading whole number, 0 when none.
int64_t HUV_TextValue(const std::string& text);

// ---------------------------------------------------------------- correction table
// Index = ADC value 0..1023; entry 1024 stays 0.
constexpr int kHuvTableSize = 1025;
constexpr int kHuvTableLast = 1023;
// Generate: the points of the rows (1 <= ADC <= 1023, 1 <= PWM <= 65535; a
// later row wins at the same ADC), flat beyond the end points, straight
// lines between neighbouring points by a running sum in double precision.
// No valid point leaves the table all zero.
void HUV_GenerateTable(const HUV_PointRows& rows, double (&table)[kHuvTableSize]);
// The 64 locations to program: 0 the lowest non-zero row ADC (the highest
// when none), 1..62 table entry 16 x i rounded half to even, 63 the highest
// row ADC and 0; the two end points held to 0..65535.  Entry 64 is 0.
void HUV_BuildProgramImage(const HUV_PointRows& rows, const double (&table)[kHuvTableSize],
                           int (&image)[kHuvLocations + 1]);
// What the instrument's read-back says about one programmed location, from
// its low and high byte as last reported and how often each was reported
// since the location was written: Matches once both were reported and hold
// the value sent (its low 16 bits); Differs once both were reported at least
// twice and do not (the first report may have left the instrument before the
// write reached it); Waiting otherwise.
enum class HUV_ReadBack { Waiting, Matches, Differs };
HUV_ReadBack HUV_CheckReadBack(int low, int high, int lowReports, int highReports, int value);
// The graph's point range: both start from row 1's ADC value (0 when empty),
// then every later non-zero value widens them.
void HUV_PointRange(const HUV_PointRows& rows, int64_t& minAdc, int64_t& maxAdc);
// Orders one pair of rows on their ADC texts (empty last, ascending value,
// equal values keep their order); true when it swapped them.
bool HUV_OrderPointRows(HUV_PointRow& upper, HUV_PointRow& lower);
// Repeated passes of HUV_OrderPointRows over rows 1..10 until none swaps.
void HUV_OrderAllRows(HUV_PointRows& rows);

// ===================================================================== graph_plan.cpp
// The graph's pure part: the plot area inside the image, the axis labels, the
// tick positions, the scale and the strokes of a trace.  The drawing layer
// (graph.cpp) only paints what these give.
struct HUV_GraphGeometry {
  int w = 1, h = 1;            // the image, at least 1 x 1
  int left = 75, top = 50;     // the plot area's edges
  int right = 0, bottom = 0;   // w - 100, h - 100
  int plotWidth = 0, plotHeight = 0; // w - 175, h - 150 (not positive below that size)
};
HUV_GraphGeometry HUV_GraphGeometryFor(int64_t areaWidth, int64_t areaHeight);
// The six labels from min to max: min plus k fifths of the range by repeated
// addition in double precision, each rounded to a whole number (halves to
// the even neighbour) and written without a decimal point.
std::array<std::string, 6> HUV_AxisLabels(double min, double max);
// The 26 pixel positions of an axis's ticks (every fifth a major one): from
// `start` in steps of extent / 25 in single precision (1 when that is not
// positive), upwards (direction +1) or downwards (-1), each rounded to the
// nearest pixel.
std::array<int, 26> HUV_TickPositions(int start, int extent, int direction);
// Single-precision factors: pixel = value x k + offset.  Not usable when
// either range is empty: no sample then lies inside.
struct HUV_GraphScale {
  bool usable = false;
  float kx = 0, x0 = 0, ky = 0, y0 = 0;
};
HUV_GraphScale HUV_GraphScaleFor(const HUV_GraphGeometry& g, double xmin, double xmax, double ymin, double ymax);
// One line of a trace, both ends inked (a single pixel when they meet).
struct HUV_GraphStroke {
  int x1, y1, x2, y2;
};
// The strokes of one trace of n samples: sample 0's pixel when it lies
// inside the plot area, then a line to each later sample that lies inside
// after one that did too.  A curve leaving the area stops at its last
// sample inside; no partial segment runs up to the frame.
void HUV_TraceStrokes(const double* xs, const double* ys, int64_t n, const HUV_GraphScale& scale,
                      const HUV_GraphGeometry& g, std::vector<HUV_GraphStroke>& out);
// Widens [min, max] to every y.
void HUV_WidenRange(const double* ys, int64_t n, double& min, double& max);

// ===================================================================== points_csv.cpp
// The calibration-point file: 11 lines ended by CR LF, the header
// "Cal Point,ADC,PWM,Voltage (V),Temperature (C)" and one line
// "n,ADC,PWM,Voltage,Temp" per row with the texts unchanged.
extern const char* const kHuvCalPointsHeader;
std::string HUV_FormatCalPoints(const HUV_PointRows& rows);
// False when a text holds a comma, CR or LF (the file has no quoting, so
// such a text would come back in other edits).
bool HUV_CalPointsFitTheFile(const HUV_PointRows& rows);
// The rows of a file's lines: line 1 skipped, fields 2-5 of lines 2-11 into
// rows 1-10 (the point number ignored), a missing field or line empty.
HUV_PointRows HUV_ParseCalPoints(const std::vector<std::string>& lines);
// A path inside `directory` (which ends with "/") made relative to it: the
// directory is removed once, only as the leading part, letter case counting.
std::string HUV_RelativeTo(const std::string& path, const std::string& directory);
// Appends ".csv" when the path's last component has no extension: a last
// point that is not its first character and is followed by no blank.
std::string HUV_WithCsvExtension(const std::string& path);
// Menu items 27 "Save" and 26 "Open" (GUI thread): the requester, then the
// file; FilePath keeps the path used.
void HUV_SaveCalPoints();
void HUV_LoadCalPoints();

// ===================================================================== link.cpp
// Frame finder over the byte stream (link/frame_finder.h).  After a bad frame
// it slides one byte at a time; a new alignment is accepted after two good
// frames in a row (the held one on one), so a lost or extra byte costs a few
// frames, not the rest of the link.  RxErrorCount counts the frames
// rejected (line noise about one per 8 bytes).
using HUV_RxStream = FrameFinder;
inline constexpr auto* HUV_RxReset = &Link_FinderReset;
inline constexpr auto* HUV_RxAppend = &Link_FinderAppend;
// 1: a good frame in out; 0: more bytes needed; -1: a bad frame was dropped.
int HUV_RxNextFrame(HUV_RxStream& rx, HUV_FrameBytes& out);

// Good frames on their way from the communication thread (the one producer)
// to the GUI thread (the one consumer), oldest first.  512 frames: about 10 s
// of the instrument's fastest stream, longer than the GUI is held up by a
// message box or the COM-port window's scan; frames beyond are dropped
// (counted in Overflows) and the EEPROM round comes again.
constexpr std::size_t kHuvFrameQueueSize = 512;
using HUV_FrameQueueType = FrameQueue<HUV_FrameBytes, kHuvFrameQueueSize>;
extern HUV_FrameQueueType HUV_FrameQueue;
// Comm thread: queues a good frame (FrameValid = 1, LastRxTime = now).
bool HUV_PublishFrame(const HUV_FrameBytes& frame);
// GUI thread: drops every waiting frame (FrameValid = 0).
void HUV_DropWaitingFrames();
// GUI thread: takes the oldest waiting frame into HUV_Frame; another pass is
// requested while more wait.  True when a frame was taken.
bool HUV_TakeFrame();

// The last frame taken by the handler (GUI thread; written only by
// HUV_TakeFrame).  Zero at start.
extern HUV_FrameFields HUV_Frame;

// The COM number of the setting (the key HUV_ComPort; the COM-port window
// writes both).  Read when a connection starts.
inline int64_t& HUV_ComPortNumber = HUV_ComPort;
// The COM number the open link was opened on (GUI thread).
extern int64_t HUV_LinkComPort;

// GUI thread.  Connect: "COM<HUV_ComPortNumber>" at 9600 8N1, no handshake,
// 16 KiB buffers, input flushed; a failed open shows the warning.  Does
// nothing (but renew LastRxTime) while the link is open.  Disconnect: closes
// the port; with the link closed shows the error.
int HUV_StartConnection();
int HUV_StopConnection();
// The communication thread: started once by HUV_InitWindow and runs while
// CommThreadQuit is 0.  While the link is open it waits on the port for
// input, reads everything waiting and queues every good frame; while the
// link is closed it parks until a connect wakes it.
void HUV_CommThread(int64_t arg);
// The receive watchdog: an instrument that falls silent leaves the link open
// (its readouts simply stop changing), so it takes no action.
int HUV_RxWatchdog();
// One read of everything waiting on port 224 into the stream and the frames
// found in it.  A port that is gone (adapter unplugged, peer hung up, closed
// elsewhere) closes the link.  Comm thread only.
int HUV_ReadFrame(HUV_RxStream& rx);
// Wakes the communication thread from its wait (any thread).
void HUV_WakeCommThread();
// The thread's loop (link/serial_loop.h), for tests of its decisions.
const SerialLoop& HUV_SerialLoop();

// ---------------------------------------------------------------- waiting on the instrument
// While the program waits on the instrument's replies the communication
// thread hands every frame over on the wake that reads it, instead of
// letting a fast stream gather (link/serial_loop.h).  It waits while Program
// runs (the 64 locations sent, then read back from the frames).  A new
// waiting state is one more term of HUV_WaitsOnInstrument; the handler's
// pass publishes it.
// GUI thread: whether the program waits now, from the GUI's globals.
bool HUV_WaitsOnInstrument();
// GUI thread: publishes HUV_WaitsOnInstrument() for the communication
// thread and wakes the thread when the program begins to wait.  At the end
// of every pass of HUV_HandleEvent.
void HUV_PublishAwaitingReply();
// Any thread (the loop's awaitingReply): the value published last.
bool HUV_AwaitingReply();

// ===================================================================== handler.cpp
int HUV_HandleEvent();

// EEPROM mirror: entry a = the last byte a frame reported for byte address a.
// 256 entries, so every address a frame can name lands inside it; locations
// 0..63 use addresses 0..127.  Never cleared while the program runs.
constexpr int kHuvEepromImageSize = 256;
extern int HUV_EepromImage[kHuvEepromImageSize];
// Location n's value in a mirror: byte 2n + 256 x byte 2n + 1.
int HUV_MirrorLocation(const int (&image)[kHuvEepromImageSize], int location);

extern int HUV_ReadLocation;   // 0..63, the location readout 1742 shows (0)
extern int HUV_LocationValue;  // its value in the mirror
extern int HUV_LocationShown;  // the value last written to 1742 (-1 at start)

extern double HUV_CalTable[kHuvTableSize];        // the last Generate (zero at start)
extern int HUV_ProgramImage[kHuvLocations + 1];   // the last Program (zero at start)
extern uint32_t HUV_ControlWord;                  // the last word built for register 1

// The programming sequencer (program.cpp): one location per step, steps
// more than 100 ms apart, locations 0..63 in order; then the read-back: a
// location whose bytes, reported after its write, differ from the value sent
// is sent again (at most kHuvProgramRetries times, one per step), and "done"
// comes only when all 64 read back as sent.  Otherwise, once every location
// that differs has used its retries or nothing was sent for
// kHuvReadBackTimeoutMs, the run stops: the status and a message name the
// locations that failed.
constexpr int kHuvLocationBytes = 2 * kHuvLocations; // byte addresses 0..127
struct HUV_ProgramStepState {
  int Active = 0;
  int NextLocation = 0; // 0..64; 64: the read-back
  int64_t LastStepMs = 0;
  int64_t LastWriteMs = 0;                       // clock of the last location sent
  std::array<int, kHuvLocations> Writes{};       // times each location was sent this run
  std::array<uint64_t, kHuvLocations> WriteMark{}; // frames published when it was last sent
  std::array<int, kHuvLocationBytes> Reports{};  // reports of each byte since its location was sent
};
extern HUV_ProgramStepState HUV_ProgramStep;
constexpr int64_t kHuvProgramStepMs = 100;
constexpr int kHuvProgramRetries = 3;
// Long enough for two rounds of the EEPROM at the instrument's slowest frame
// rate (128 frames of 50 ms) after the last location sent.
constexpr int64_t kHuvReadBackTimeoutMs = 20000;
// Counts a frame's EEPROM byte towards the read-back: the frame taken as the
// seq-th published, reporting byte address `address` (GUI thread).
void HUV_NoteReadBack(uint64_t seq, int address);

// Shared with the graph.
extern int HUV_GraphTablePending; // 1: the graph draws trace 0 as the table next
extern int64_t HUV_PointAdcMin, HUV_PointAdcMax;
extern int HUV_GraphDirty;        // 1: what the graph shows changed since its last drawing
// The graph's vertical range (graph.cpp): kept between drawings, reset to the
// first table value by the first drawing after a Graph action, widened to
// every sample drawn.  0 at start.
extern double HUV_GraphYMin, HUV_GraphYMax;

extern int HUV_MenuRefreshPending; // 1: refresh the menu marks next pass
extern int64_t HUV_GraphTime;      // ms clock of the last graph drawing (0)
constexpr int64_t kHuvGraphIntervalMs = 100;

// The per-pass steps (HUV_HandleEvent calls them in order; tests call them
// one by one).
void HUV_ShowFrameStep();     // takes a frame: readouts 1734-1740, mirror, FrameCount
void HUV_ProgrammingStep();   // one location or one read-back check when due
void HUV_LocationReadoutStep();
void HUV_GraphTimerStep();

// "Info #xxxx No USB detected - Please connect to device and retry"
extern const char* const kHuvNoUsbMessage;

// ===================================================================== events.cpp
int HUV_HandleGadget(int control);
// The 40 texts of the ten point rows, from and to their edits.
HUV_PointRows HUV_ReadPointRows();
void HUV_WritePointRows(const HUV_PointRows& rows);
// Program: with the link open, fills HUV_ProgramImage from the rows and the
// last Generate and starts the sequencer at location 0; with the link closed
// shows kHuvNoUsbMessage and starts nothing.
void HUV_StartProgramming();

// ===================================================================== window group
// window.cpp, panel.cpp, menu.cpp, graph.cpp.  GUI thread only.
int HUV_InitWindow();
int HUV_CreateMenu();
int HUV_CreateGadgets();
int HUV_LayoutView();
int HUV_HitTest(int x, int y); // 1 the graph, 11 the link indicator, 0 elsewhere
int HUV_HandleMenu();
int HUV_MenuAction(int item);
int HUV_UpdateMenuState();
int HUV_InitScopeImage();
int HUV_DrawScope();
void HUV_ComPortWindow();
ComPortWindowTable HUV_ComPortWindowTable();

// How long HUV_InitWindow lets the new window settle before the first pass:
// 1000 ms.  Tests that build the window many times set it to 0.
extern int HUV_InitSettleMs;

// Numbered objects.
constexpr int kHuvWindowWidth = 1402;
constexpr int kHuvWindowHeight = 800;
constexpr int kHuvPanel = 243;
constexpr int kHuvPanelWidth = 432;
constexpr int kHuvLinkImage = 246;
constexpr int kHuvGraphControl = 2375;
constexpr int kHuvGraphImage = 2162;
constexpr int kHuvComPortWindow = 1722;

constexpr int kHuvSendButton = 1723;
constexpr int kHuvModeText = 1734, kHuvAdcText = 1735, kHuvAddressText = 1736, kHuvDataText = 1737;
constexpr int kHuvPwmText = 1738, kHuvChecksumText = 1739, kHuvCountsText = 1740;
constexpr int kHuvReadLocationEdit = 1741, kHuvLocationText = 1742;
constexpr int kHuvCommsBox = 1743, kHuvManualBox = 1744, kHuvProgramBox = 1745;
constexpr int kHuvLocationEdit = 1746, kHuvLocationDown = 1747, kHuvLocationUp = 1748;
constexpr int kHuvPwmEdit = 1749, kHuvPwmDown = 1750, kHuvPwmUp = 1751;
constexpr int kHuvFirstRowControl = 1752; // row n: Set, ADC, PWM, voltage, temp, Clear from 1752 + 6(n - 1)
constexpr int kHuvRowControls = 6;
constexpr int kHuvGenerateButton = 1812, kHuvGraphButton = 1813, kHuvProgramButton = 1814;
constexpr int kHuvStatusText = 1815;

// Row n's (1..10) control in column c: 0 Set, 1 ADC, 2 PWM, 3 voltage, 4 temp, 5 Clear.
constexpr int HUV_RowControl(int n, int column) {
  return kHuvFirstRowControl + kHuvRowControls * (n - 1) + column;
}
