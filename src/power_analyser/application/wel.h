// The power analyser (WEL310): the application folder's one header.  The
// GUI thread's side of the family: the window, its layout, menus and
// settings state, the per-pass handler, the connection, the register map,
// the calibration coefficients and the scales made from them, and the
// Display Colours window.  Everything here runs on the GUI thread; what the
// communication thread reads of it (the scales, the slot map, the scope
// settings) is declared, atomic or published whole, in
// power_analyser/acquisition/acquisition.h, whose globals this folder sets.
//
// Which file defines what:
//   window.cpp         WEL_InitWindow, the ribbon, the readout panels and
//                      the scope canvas
//   layout.cpp         the seven views' design rectangles, WEL_ComputeLayout,
//                      WEL_LayoutView
//   menu.cpp           the menu table, WEL_CreateMenu, WEL_HandleMenu,
//                      WEL_HandleGadget
//   menu_state.cpp     WEL_UpdateMenuState, the averager window, the slot maps
//   display_config.cpp the measurement display configuration window (943)
//   screenshot.cpp     the scope screenshot saved as a BMP file
//   handler.cpp        WEL_HandleEvent and its state between passes
//   connection.cpp     WEL_StartConnection, WEL_StopConnection,
//                      WEL_WriteAcquisitionRegisters
//   coefficients.cpp   the calibration coefficients, WEL_LoadCalibration,
//                      WEL_ApplyCurrentRange
//   convert.cpp        pure maths: the coefficient word, registers 4, 5, 11
//                      and 12 from the settings
//   colours.cpp        the Display Colours window's table
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/resources/colour_window.h"
#include "app/resources/layout.h"
#include "app/settings/settings_keys.h"
#include "link/cal_mirror.h"
#include "power_analyser/acquisition/acquisition.h"

// ===================================================================== registers
// The host only writes registers 0..15 (RegisterImage, link/link.h); a full
// write sends 0..15 ascending in one transfer.  Registers 0, 2, 3, 13 and 15
// stay 0; 6, 8, 9, 10 and 14 belong to the calibration window's steps.
constexpr int kWelRegisterCount = 16;
constexpr int kWelRegRunMode = 1;          // 0 stopped, 1 first at a start, 6 running
constexpr int kWelRegSamplesPerUpdate = 4; // update period x 4000
constexpr int kWelRegIdcOffset = 5;        // coefficient word of WEL_ActiveIdcOffset
constexpr int kWelRegIdcGain = 6;
constexpr int kWelRegVdcOffset = 7;        // coefficient word of VDCoffset
constexpr int kWelRegVdcGain = 8;
constexpr int kWelRegFundamentalFreq = 11; // 0x19999 50 Hz, 0x1EB85 60 Hz
constexpr int kWelRegControl = 12;         // the bits below; others are kept
constexpr int kWelRegCalCommand = 14;
constexpr int64_t kWelRunStopped = 0, kWelRunArm = 1, kWelRunStreaming = 6;
constexpr int64_t kWelFreqWord50Hz = 0x19999, kWelFreqWord60Hz = 0x1EB85;
constexpr int64_t kWelBit4ARange = 0x1, kWelBitIir = 0x10, kWelBitAutoFreq = 0x20;
constexpr int64_t kWelBitsDcFilter = 0x300; // bit 8 voltage, bit 9 current high-pass
constexpr int64_t kWelBaudRate = 2000000;

// ===================================================================== convert.cpp
// A coefficient (nominally -1..+1) as the instrument's 24-bit two's
// complement word, full scale 8,388,607, in single precision, rounded half
// to even: 0 -> 0, 1 -> 0x7FFFFF, -1 -> 0x800001.  Beyond the range it
// saturates at 0x7FFFFF or 0x800001; a negative value too small to reach a
// count gives 0xFFFFFF.  Not a number gives 0.
int64_t WEL_CoefficientWord(float x);

// The settings that make registers 4, 5, 11 and 12.
struct WEL_AcquisitionSettings {
  float UpdatePeriod = 1.0f;        // seconds: 2, 1, 0.5, 0.2 or 0.1
  float ActiveIdcOffset = 0.0f;     // coefficient of the selected range
  std::string FundamentalFreq;      // "Auto", "50Hz", "60Hz"
  std::string DcFilter;             // "VoffIoff", "VonIoff", "VoffIon", "VonIon"
  std::string IirFilter;            // "On", "Off"
  std::string CurrentRange;         // "4Arms", "20Arms"
};
// Sets registers 4, 5, 11 and 12 of regs[0..15] from the settings.  A value
// that matches none of its texts leaves its register or bits as they were
// (an update period other than the five, "Auto" for register 11).
void WEL_BuildAcquisitionRegisters(const WEL_AcquisitionSettings& s, int64_t* regs);

// ===================================================================== coefficients.cpp
// Calibration coefficients, each named after its key in WEL_cal.txt, 0 at
// start, clamped to -1..+1 when loaded (GUI thread).  VRMSgain is
// WEL_VoltageScale and VDCoffset lives in register 7 only.
extern float IDC04Aoffset;
extern float IDC20Aoffset;
extern float IRMS04Again;
extern float IRMS20Again;
// The current offset of the selected range (register 5).
extern float WEL_ActiveIdcOffset;

// The calibration window's fields that show the coefficients' texts as
// loaded (VDCoffset, VRMSgain, IDC04Aoffset, IDC20Aoffset, IRMS04Again,
// IRMS20Again).
constexpr int kWelCalFieldVdcOffset = 633, kWelCalFieldVrmsGain = 637;
constexpr int kWelCalFieldIdc04Offset = 635, kWelCalFieldIdc20Offset = 636;
constexpr int kWelCalFieldIrms04Gain = 639, kWelCalFieldIrms20Gain = 640;
constexpr const char* kWelCalFile = "WEL_cal.txt";

// Reads the six coefficients from the file (key=value lines, the last line
// with a key wins, any letter case; a missing file, key or number gives 0,
// "nan" and "inf" are not numbers), shows each value's text in its field of
// the calibration window when that exists, puts VDCoffset's word into
// register 7 and the others, clamped, into their globals (VRMSgain into
// WEL_VoltageScale), and raises WEL_AcquisitionDirty so that the handler's
// next pass with the link open makes the current and power scales and
// register 5 from them.  Sends nothing.  Returns 0.
int WEL_LoadCalibration(const std::string& fileName);
// The same from a calibration text in memory (the instrument's copy when it
// could not be saved); no file is read or written.
void WEL_LoadCalibrationText(const std::string& text);
// With the link open: copies the instrument's calibration text into
// WEL_cal.txt by the calibration mirror rule (WEL_CalCopyRule with
// `tellWhenReplaced`) and loads the coefficients from what the rule leaves
// in force: the file, or a calibration used without being saved.  Then
// Warning #0080 when all scales are 0.  False when there is no calibration
// to load: every coefficient is then 0 (the rule's message says why).
bool WEL_LoadInstrumentCalibration(bool tellWhenReplaced);
// The power analyser's judgement of a copy of its user area: Blank when
// erased, empty, or when its three scales (VRMSgain, IRMS04Again,
// IRMS20Again) are all 0 or missing, as an instrument that was never
// calibrated gives; Invalid when it is not text or a coefficient that is
// present is not a number (the check Save makes before storing); Valid
// otherwise.
CalCopyKind WEL_CalCopyKind(std::string_view copy);
// How WEL_cal.txt is taken from the instrument: by WEL_CalCopyKind; a
// differing file is replaced with a notice when `tellWhenReplaced`.  Two
// texts hold the same calibration when their load puts the same register 7
// word and clamped coefficients in force.
CalCopyRule WEL_CalCopyRule(bool tellWhenReplaced);
// After the calibration `inForce` was loaded: when the voltage scale and
// both current scales are 0, "Warning #0080" says that readings are not
// calibrated, once a run for the instrument and what is in force (the
// power analyser reconnects by itself), then only logs it.
void WEL_WarnWhenScalesZero(const CalInForce& inForce);
// The current scale and offset of WEL_Scope1CurrentRange ("4Arms" or
// "20Arms"; any other text keeps them) and the six power scales, each
// WEL_VoltageScale x WEL_CurrentScale x 2^25.  Sends nothing.  Returns 0.
int WEL_ApplyCurrentRange();

// ===================================================================== connection.cpp
// Opens the link at 2,000,000 baud; when it is open, loads the instrument's
// calibration (WEL_LoadInstrumentCalibration, the replacement of a
// differing file told), sends registers 0..15, register
// 1 = 1 alone, waits 250 ms, then register 1 = 6 with registers 0..15.
// The silence of the link does not count until that last write, and counts
// afresh from then (so a connect never triggers an automatic reconnect).
// Without a link: "Warning #0037".  Does not apply the current range (the
// handler's first pass with the link open does, after every connect).
// Returns 0.
int WEL_StartConnection();
// Register 1 = 0 with registers 0..15, then closes the link; "Warning #0038"
// and nothing sent when the link is not open.  Returns 0.
int WEL_StopConnection();
// Registers 4, 5, 11 and 12 from the acquisition settings (WEL_UpdatePeriod,
// WEL_ActiveIdcOffset, WEL_Scope1FundamentalFreq, WEL_Scope1DCFilter,
// WEL_Scope1IIRFilter, WEL_Scope1CurrentRange), then registers 0..15 sent.
// True when they went out.
bool WEL_WriteAcquisitionRegisters();

// ===================================================================== colours.cpp
// Window 5 with the power analyser's fourteen colour keys and its control
// numbers (colour buttons 1095-1108, swatch controls 1109-1122, default
// buttons 1123-1136, presets 1137 and 1138, images 2284-2297; the three
// texts take free numbers).  A change raises ScopeBackgroundDirty.
extern const ColourWindowTable WEL_ColourWindowTable;

// Runs the window until it closes; result 0.
int WEL_DisplayColoursWindow();
// Recreates the swatch images at width x height from the fourteen colours
// and shows them in those swatch controls that exist; result 0.
int WEL_RefreshColourSwatches(int width, int height);

// ===================================================================== window.cpp
// Numbered objects of the window (the readout boxes are in acquisition.h).
constexpr int kWelRibbon = 243;
constexpr int kWelLinkImage = 246, kWelLinkText = 247;
constexpr int kWelRange4A = 941, kWelRange20A = 942;
constexpr int kWelFreezeButton = 249, kWelSaveImageButton = 250;
constexpr int kWelBlankImage = 2162; // 1 x 1 black, shown while the canvas is resized
// Images of the ribbon (loaded by LoadGraphics).
constexpr int kWelImageConnected = 2221, kWelImageNoConnect = 2222;
constexpr int kWelImageFreeze = 2250, kWelImageUnfreeze = 2251;
constexpr int kWelImage4AGrey = 2257, kWelImage4AGreen = 2258;
constexpr int kWelImage20AGrey = 2259, kWelImage20AGreen = 2260;
constexpr int kWelImageSaveGrey = 2261, kWelImageSaveGreen = 2262;
constexpr int kWelRibbonWidth = 144;
constexpr int kWelRibbonHeight = 280; // after the first layout (100 at creation)

// The size window 1 takes from MainWindowWidth / MainWindowHeight: a stored
// 0 gives 1402 x 722, then each is held to 100..10000 (the settings take
// the values too).
void WEL_WindowSizeFromSettings();
// Turns window 1 into the power analyser's window (once, at start): the
// settings again, size, fonts, graphics, menu, ribbon, the four readout
// panels, the scope canvas, the menu state and scale labels, the background
// colour, the communication thread and the start of the elapsed time.
// Lays nothing out: the handler's first pass does.  Returns 0.
int WEL_InitWindow();
int WEL_CreateRibbon();
int WEL_CreateReadoutPanel1();
int WEL_CreateReadoutPanel2();
int WEL_CreateReadoutPanel3();
int WEL_CreateReadoutPanel4();
int WEL_InitScopeImage();

// ===================================================================== layout.cpp
// Where a layout puts everything, in window 1's client pixels.
struct WEL_Layout {
  float Zoom = 0;
  PanelRect Ribbon;
  PanelRect Panels[kWelPanelCount]; // 946, 968, 990, 1012
  PanelRect Canvas;                 // may be less than 0 high in a short window
};
// The layout of the view for a client area width x height below the menu
// bar.  Sets LayoutZoom, LeftPanelRect's height (280) and GadgetRect as the
// placing does.  A view other than the seven gives the upper panels their
// default rectangles and the canvas the "Scope+18" width.
WEL_Layout WEL_ComputeLayout(int64_t width, int64_t height, const std::string& view);
// Places the ribbon, the panels and the canvas for window 1's size and
// WEL_DisplayView; the canvas shows image 2162 until the next picture, and
// ScopeFrame takes the canvas's size (margin 50), with ScopeBackgroundDirty
// raised.  Returns 0.
int WEL_LayoutView();

// ===================================================================== menu.cpp
// The settings the menu chooses values of, one group of items each.
enum WEL_SettingGroup : int {
  kWelGroupView, kWelGroupGainVolts, kWelGroupGainAmps, kWelGroupTimebase, kWelGroupDejitter,
  kWelGroupLinesDots, kWelGroupGraticule, kWelGroupCrosshair, kWelGroupVerticalDivisions,
  kWelGroupHorizontalDivisions, kWelGroupAverageTime, kWelGroupDeviation, kWelGroupFundamental,
  kWelGroupUpdateRate, kWelGroupDcFilter, kWelGroupIirFilter, kWelGroupCurrentRange, kWelGroupCount
};
// Checks the item of the group whose value the setting holds and unchecks
// the group's other items; false, and no mark changed, when no item of the
// group holds that value.
bool WEL_MarkGroup(int group);
// Menu 30 of window 1 from the menu table; "Error #0036 cannot create menu"
// and no menu when it cannot be made.  Returns 0.
int WEL_CreateMenu();
// The current menu event's item (WEL_MenuAction).  Returns 0.
int WEL_HandleMenu();
// What one menu item does: a setting value (saved at once, except the five
// acquisition settings, which the handler saves and sends), a view with its
// window size, connect and disconnect, the daily update check, the three
// windows (56 calibration, 74 measurement display configuration, 59 Display
// Colours) and the About and Support boxes.  Returns 0.
int WEL_MenuAction(int item);
// A control event: 246 connects or disconnects; others nothing.  Returns 0.
int WEL_HandleGadget(int control);

// ===================================================================== menu_state.cpp
// The lowest display slot that shows measurement m (0: none), m = 1..32.
extern int64_t WEL_MeasurementSlot[kWelColumns];
// Check marks from the settings (a value no item has leaves its group's
// marks; a division count no item has becomes 3 in memory), the ribbon's
// range images, WEL_ScopeTimebase, the averager window and deviation of
// every row of WEL_AveragerParams, WEL_DisplaySlots, WEL_MeasurementSlot,
// and the scope settings published for the renderer.  Returns 0.
int WEL_UpdateMenuState();
// The averager window in updates for an update period and a time text
// ("Off", "1s" .. "32s"): (1 / period) x seconds in single precision,
// rounded half to even; nothing for another text.
std::optional<int64_t> WEL_AveragerWindow(float updatePeriod, const std::string& time);

// ===================================================================== handler.cpp
// 1: an acquisition setting changed and the registers are still to be sent
// (1 at start, so the first pass with the link open sends them).
extern int WEL_AcquisitionDirty;
// 1: the save-image button asked for a screenshot of the scope; the
// handler takes it (step 10, the BMP file) in the same pass.
extern int WEL_SaveImageRequest;
// The per-pass handler (main loop, every pass).  Returns 0.
int WEL_HandleEvent();
// The reconnect after the stream stopped: with the communication thread
// paused throughout, stop, 100 ms, start, 100 ms, the no-data flag cleared;
// message boxes of the stop and start wait until the thread runs again.
void WEL_Reconnect();
// The handler's state between passes, and the window's other GUI-thread
// state, as at program start (tests).
void WEL_ResetWindowStateForTest();

// ===================================================================== display_config.cpp
constexpr int kWelDisplayItems = 27;               // blank and the 26 measurements
constexpr int kWelDisplayConfigFirstList = 1069;   // slot s: list 1068 + s
// The settings global WEL_Display01..26 of slot 1..26 (nullptr outside).
int64_t* WEL_DisplaySetting(int slot);
// The list of slot s, and the text of item i in it (the slot's marked item
// carries " (default)").
int WEL_DisplayConfigList(int slot);
std::string WEL_DisplayConfigItemText(int slot, int item);
// Opens window 943 at window 1's position + (50, 50) with the 26 lists, each
// showing the slot's setting (none when it is outside 0..26); false after
// "Error #0039 WEL Averager window won't start" when it cannot be opened.
bool WEL_OpenDisplayConfigWindow();
// One event of the window's loop (EventCode takes its kind).  A list's
// choice is stored in its slot's setting, saved to settings.txt under
// WEL_DisplayNN and, after WEL_UpdateMenuState has copied the slots, raises
// WEL_ReadoutsDirty; a list with no choice stores nothing.  Every control
// event runs WEL_UpdateMenuState.  True when the window is to close (a close
// request from any window, or its deactivation leaving another active).
bool WEL_DisplayConfigEvent(const plat::Event& ev);
void WEL_CloseDisplayConfigWindow();
// Opens the window and runs its loop until it closes (menu item 74).
void WEL_MeasurementDisplayConfigWindow();
// Hands every event to `handleEvent` until it returns true.
void WEL_RunChildWindow(bool (*handleEvent)(const plat::Event& ev));

// ===================================================================== screenshot.cpp
constexpr int kWelSaveImageShowMs = 250; // image 2262 on control 250 after a save
// The handler's screenshot step (every pass): on WEL_SaveImageRequest saves
// the last picture handed to the canvas as "savedimages\<secs>.bmp" (the
// local calendar seconds; "<secs>-1.bmp", "-2", ... when that name is
// taken) and, when it was saved, shows image 2262 in control 250 until
// 250 ms later, then 2261 again.  No folder, no picture or a failed save:
// nothing shown.  Returns the name saved, "" when none.
std::string WEL_SaveScreenshotStep();
// The name for a screenshot at local calendar second `secs`: the first of
// "savedimages\<secs>.bmp", "<secs>-1.bmp", ... for which `taken` is false.
std::string WEL_ScreenshotName(int64_t secs, const std::function<bool(const std::string&)>& taken);
void WEL_ResetScreenshotForTest();
