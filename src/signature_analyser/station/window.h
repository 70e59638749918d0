// The signature analyser's station window: its numbered objects, the window
// set-up and control ribbon, the view layout, the test and Bad trees, the
// state refresh, the scopes and info panel, and the per-pass handler with
// its test sequencer.
//
// Threads.  Everything declared here runs on the GUI thread and its globals
// are written and read there only; the communication thread reaches this
// window only through the published frame (orm.h) and plat::wake().
//
// Which file defines what:
//   window.cpp       ORM_InitWindow, the scope controls, the tree panels and
//                    the window size of each mode
//   ribbon.cpp       the ribbon table, its lists and ORM_CreateRibbon
//   menu.cpp         menu bar 30 and ORM_HandleMenu
//   view_layout.cpp  ORM_ComputeViewLayout and ORM_LayoutView
//   trees.cpp        ORM_FillTestTree and ORM_FillBadTree (plans.h declares
//                    them) with their flat mirrors of the two trees
//   menu_state.cpp   ORM_UpdateMenuState (plans.h) and its tables
//   handler.cpp      ORM_HandleEvent and its bands
//   sequencer.cpp    auto freeze, auto test, auto capture and the front-panel
//                    button indicators
//   scopes.cpp       the redraw and trace bands, the mini-scopes and traces
//   info_panel.cpp   ORM_UpdateInfoPanel and the texts of its labels
//   controls.cpp     ORM_HandleGadget: the actions of the ribbon controls
//                    and trees, with the generator step tables
//   clicks.cpp       the click band: hit test, board-panel click
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/resources/layout.h"
#include "signature_analyser/station/orm.h"

// ===================================================================== numbers
constexpr int kOrmRibbon = 243;
constexpr int kOrmTestPanel = 244, kOrmTestCaption = 239, kOrmTestTree = 240;
constexpr int kOrmBadPanel = 245, kOrmBadCaption = 241, kOrmBadTree = 242;
constexpr int kOrmLinkImage = 246;
constexpr int kOrmListVoltage = 1371, kOrmListResistance = 1375, kOrmListFrequency = 1379;
constexpr int kOrmListDcMode = 1384, kOrmListDcLevel = 1385;
constexpr int kOrmListScanSig = 1386, kOrmListScanCom = 1387;
constexpr int kOrmAutoFreezeToggle = 1388;
constexpr int kOrmButtonAIndicator = 1394, kOrmButtonBIndicator = 1395;
constexpr int kOrmListButtonA = 1398, kOrmListButtonB = 1399;
constexpr int kOrmFreezeGolden = 1402, kOrmFreezeDut = 1403;
constexpr int kOrmFirstButton = 1404, kOrmLastButton = 1405;
constexpr int kOrmNextButton = 1406, kOrmPreviousButton = 1407;
constexpr int kOrmNextComponent = 1408, kOrmPreviousComponent = 1409;
constexpr int kOrmCaptureCheckBox = 1412, kOrmUsePlanSettings = 1413;
constexpr int kOrmGoodImage = 1414, kOrmBadImage = 1415;
constexpr int kOrmResetTest = 1419, kOrmGoodPercent = 1420, kOrmBadPercent = 1421;
constexpr int kOrmEditRecords = 1423, kOrmAutoStart = 1424;
// Scope image controls: the big scope, mini-scopes 1..9 (2365 + k), the
// filler below the scopes and the board panel.
constexpr int kOrmBigScope = 2365;
constexpr int kOrmMiniScope1 = 2366;
constexpr int kOrmFiller = 2376;
constexpr int kOrmBoardPanel = 2312;
// Images.
constexpr int kOrmPlaceholderImage = 2162;
constexpr int kOrmCentreMiniImage = 2359;
constexpr int kOrmMiniWorkImage = 2360;
constexpr int kOrmBigWorkImage = 2361;
constexpr int kOrmBlackImage = 2377;
// Sounds.
constexpr int kOrmSoundCapture = 2302, kOrmSoundComplete = 2303;
constexpr int kOrmSoundGood = 2304, kOrmSoundBad = 2305;

// ===================================================================== ribbon.cpp
// WrappedToggle: a toggle button whose caption wraps onto the lines its
// height holds (a multi-line caption).
enum class ORM_RibbonKind { Header, Image, StatusText, Button, Toggle, WrappedToggle, CheckBox, List, ImageButton };
// One control of the ribbon, at fixed pixels inside container 243.
struct ORM_RibbonControl {
  int number;          // 0: a section header whose number is chosen at creation
  ORM_RibbonKind kind;
  const char* text;    // caption, "" for images and lists
  int image;           // images and image buttons: the image shown at start
  int x, width, height;
  int y[3];            // per ribbon variant (ORM_RibbonVariant); -1: not on it
  int font;            // 0: the system's font
  const char* toolTip; // "" none
};
constexpr int kOrmRibbonControls = 43;
// In the order of creation (so 1424 lies over the lower half of 1415).
extern const ORM_RibbonControl ORM_Ribbon[kOrmRibbonControls];
// 0 for ORM310 and ORM311B (and any other model), 1 ORM420, 2 ORM460.
int ORM_RibbonVariant(const std::string& model);
// The entries of a ribbon list for a model, in index order; its selection at
// start (-1: none, the state refresh selects it).
std::vector<std::string> ORM_RibbonListEntries(int list, const std::string& model);
int ORM_RibbonListInitial(int list);
// Builds container 243 with the controls of activeinstrument's variant.
int ORM_CreateRibbon();
// Whether a ribbon control is one the mode shows: the navigation and test
// controls in Advanced, the freeze buttons in Basic; every other control in
// every mode.
bool ORM_AdvancedOnly(int control);
bool ORM_BasicOnly(int control);

// ===================================================================== window.cpp
// How long the set-up waits at its end, painting and keeping events (1000;
// tests set 0).
extern int ORM_InitSettleMs;
// Window 1 made into the station (once, by Main).
int ORM_InitWindow();
int ORM_CreateScopeGadgets();
int ORM_CreateTestTreePanel();
int ORM_CreateBadTreePanel();
// Window 1's client size (menu bar included) for a mode: "Basic" and
// "Basic-Auto" 534 x 408, "Advanced" 1545 x 725, each raised where needed so
// that the mode's lowest ribbon control on this model stays inside the
// window under a menu bar of that height.  Any other mode: 0 x 0.
struct ORM_Size {
  int width = 0, height = 0;
};
ORM_Size ORM_ModeWindowSize(const std::string& mode, const std::string& model, int menuBarHeight);

// ===================================================================== menu.cpp
// Menu bar 30: File, Instrument, Mode, Test, Scope, Display, Utilities and
// Help; "Error #0055 cannot create menu" when it cannot be made.
int ORM_CreateMenu();
// The action of a chosen item: a setting item writes its value to
// settings.txt and refreshes the state (the scope and board-panel crosshair
// items also ask for a redraw); the two toggles turn 0 into 1 and anything
// else into 0; the others open plans, connect, open a window or show a box.
// The instrument items 230-237 do nothing here (ChangeInstrument follows).
void ORM_HandleMenu(int item);

// ===================================================================== view_layout.cpp
// The pixel rectangles of one layout of the area right of the ribbon.
struct ORM_ViewRects {
  float zoom = 0;          // LayoutZoom
  PanelRect ribbon;        // 243
  PanelRect bigScope;      // 2365
  PanelRect mini[9];       // 2366..2374
  PanelRect filler;        // 2376
  PanelRect board;         // 2312
  PanelRect testPanel;     // 244 (the rectangle last computed when the view has no TestTree)
  PanelRect badPanel;      // 245 (likewise)
};
// The layout of a mode and view for window 1's inner width and its inner
// height below the menu bar.  "Advanced" (and any unknown mode) is ten
// design units wide, "Basic" and "Basic-Auto" five.  Uses LeftPanelRect's
// position and width and LayoutRect (so GadgetRect is left as the last
// rectangle computed).
ORM_ViewRects ORM_ComputeViewLayout(const std::string& mode, const std::string& view, int innerWidth,
                                    int innerHeight);
// The pixel sizes the layout hands to the drawing: mini-scope k (1..9) at
// [k] (1 x 1 at start), and the board panel.
extern int ORM_MiniScopeSize[10][2];
extern int ORM_BoardPanelSize[2];
// Lays out window 1 for ORM_Mode and ORM_DisplayView: LayoutZoom,
// LeftPanelRect's height, ScopeFrame's size, the sizes above, and every
// control that exists; each scope control shows the black placeholder.
int ORM_LayoutView();

// ===================================================================== trees.cpp
// The plan's name for the trees' first item: fileName without the working
// folder (given with or without its separator; tried with '/' and '\')
// where it starts with it, else as stored.
std::string ORM_PlanTitle(const std::string& fileName, const std::string& workingFolder);

// ===================================================================== menu_state.cpp
// The mode and view ORM_UpdateMenuState applied last ("" at start).
extern std::string ORM_LastMode, ORM_LastView;
// Which view elements are shown: [0] big scope 2365, [1..9] mini-scopes,
// [10] board panel 2312, [11] TestTree panel 244, [12] Bad TestTree 245.
constexpr int kOrmViewElements = 13;
extern int ORM_ViewShown[kOrmViewElements];
constexpr int kOrmViewElementControl[kOrmViewElements] = {2365, 2366, 2367, 2368, 2369, 2370, 2371,
                                                           2372, 2373, 2374, 2312, 244,  245};
// The list entries the state refresh selects for applied generator values.
int ORM_VoltageListIndex(float millivolts);
int ORM_ResistanceListIndex(float ohms, const std::string& model); // -1: the model has no such list
int ORM_FrequencyListIndex(float hertz);
// The view flags of a view in Advanced mode; false for an unknown view.
bool ORM_ViewFlags(const std::string& view, int flags[kOrmViewElements]);
// "33.33%": count of n records as a percentage with two decimals; "0.00%"
// when there are no records.
std::string ORM_PercentText(int count, int records);

// ===================================================================== handler.cpp / sequencer.cpp
// Run state: 1 test, 2 capture, 3 auto test, 4 auto capture (any other value
// becomes 1 in the next pass).
extern int ORM_RunState;                 // 1
extern int ORM_LastRunState;             // -1
extern int ORM_AutoFreeze;               // 1: auto freeze on (toggle 1388)
extern int ORM_AutoFreezeStep;           // 0..4
extern int ORM_AutoTestStep;             // 0..3
extern int ORM_AutoCaptureStep;          // 0..3
extern int ORM_ButtonAPressed, ORM_ButtonBPressed; // a press not yet acted on
extern int ORM_CaptureFlashCount;        // trace bands still to draw on black
// The image each button indicator shows (2223/2224 A, 2225/2226 B): kept
// here, so that a press is seen whether or not the picture loaded.
extern int ORM_ButtonAImage, ORM_ButtonBImage;
// 1 after a scanner step until the detection has run on a frame taken
// after the new channels went out: the next record waits for it.
extern int ORM_AwaitFreshSignature;
extern ORM_TraceArrays ORM_FrozenGolden, ORM_FrozenDut; // shown in Basic mode
extern float UsbRailVolts, UsbRailShown;  // volts, 0 at start

// Front-panel button functions: list entry 1..13 -> the control whose action
// the button performs; 0 for the entries that do nothing.
int ORM_ButtonFunctionControl(int entry);
// "2 cycles".."20 cycles" -> 2..20 stable detections, anything else 5.
int ORM_CaptureDelay(const std::string& setting);
// "0.50%".."5.00%" -> 0.5..5 percent of full scale, anything else 0.
float ORM_GoldenThreshold(const std::string& setting);

// The per-pass handler (once in every pass of the main loop).
int ORM_HandleEvent();
// One step of the sequence of ORM_RunState (the sequencer band).
void ORM_SequencerBand();
// Status bits 0 and 1 of the last taken frame to the indicators and the
// button-pressed flags (a press is taken once, when its indicator lights).
int ORM_UpdateButtonIndicators();

// ===================================================================== scopes.cpp
// The redraw band (RedrawPending) and the trace band (ScopeBackgroundDirty)
// of the handler.  frameTaken: a frame was taken in this pass.
void ORM_RedrawBand();
void ORM_TraceBand(bool frameTaken);
// Draws the 64 points of ORM_PlotTrace as a closed polyline into an image;
// nothing when a full scale is not a positive finite number.
void ORM_DrawTrace(int width, int height, int margin, int image, int colour, float fullScaleVolts,
                   float fullScaleAmps);
// Re-makes image 2360 at width x height with the mini-scope of a row.
void ORM_DrawMiniScope(int width, int height, int record, int lastRow);
// The signature state's caption, in white, into an image.
void ORM_DrawScopeCaption(int width, int height, int margin, int image, const std::string& text);

// ===================================================================== info_panel.cpp
// ScopeFrame for the current record and generator, then DrawScopeBackground.
void ORM_UpdateInfoPanel();
// A row's Description with every "£" shown as ",".
std::string ORM_DescriptionText(int row);
// "Vpk=10V, Z=1kohms, f=50Hz": the generator text of whole values.
std::string ORM_GeneratorText(int64_t millivolts, int64_t ohms, int64_t hertz);
// Labels 4 and 6 ("-1V" / "+1V", "-200mV" / "+200mV").
std::string ORM_VoltageLabel(float millivolts, bool positive);
// Labels 1 and 3 ("+20mA" / "-2uA"); "" when the resistance is not positive
// or the current is not finite.
std::string ORM_CurrentLabel(float millivolts, float ohms, bool positive);

// ===================================================================== controls.cpp
// The generator's step controls (1372, 1376 and 1380 exist only as the
// functions of the front-panel buttons).
constexpr int kOrmCycleVoltage = 1372, kOrmVoltageUp = 1373, kOrmVoltageDown = 1374;
constexpr int kOrmCycleResistance = 1376, kOrmResistanceUp = 1377, kOrmResistanceDown = 1378;
constexpr int kOrmCycleFrequency = 1380, kOrmFrequencyUp = 1381, kOrmFrequencyDown = 1382;
// "Up" or "Down" ("Down" at start): where "Cycle Resistance" goes next on the
// eight-step models; it turns at 50 and at 10000 ohms.
extern std::string ORM_ResistanceCycleDirection;
// The pause after GOOD/CAPTURE (250 ms) and after a verdict (150 ms): it
// holds the GUI thread on purpose, painting but handing out no event, so
// that the probe can be moved on.  A seam for tests.
extern void (*ORM_Pause)(int ms);
// One row of a generator step table: from a value, where "Cycle", "+" and
// "-" go.  cycleUp: the cycle's step while ORM_ResistanceCycleDirection is
// "Up" (0: a cycle that only wraps, and `cycle` always applies).
struct ORM_GeneratorStep {
  int64_t from, cycle, up, down, cycleUp = 0;
};
enum class ORM_StepKind { Cycle, Up, Down };
// The step of `kind` from `from` (rounded) in a table of `count` rows: true
// with the value in `to`, turning `direction` at the ends of a turning
// cycle; false (nothing changed) when the value is not in the table.
bool ORM_NextGeneratorStep(const ORM_GeneratorStep* table, int count, float from, ORM_StepKind kind,
                           std::string& direction, int64_t& to);
// The volts of a DC-level list entry (" -0.25V" -0.25, "+10.00V" 10).
float ORM_DcLevelOfText(const std::string& text);
// The action of one control of the window, or of the control a front-panel
// button function stands for.  A number without an action does nothing.
void ORM_HandleGadget(int control);

// ===================================================================== clicks.cpp
// Hit-test areas: 1 big scope, 2..10 mini-scopes 1..9, 11 the link image,
// 12 the board panel; 0 none.
constexpr int kOrmAreaLink = 11, kOrmAreaBoard = 12;
// The first area whose control holds (mx, my) in window 1 (bounds
// included), counting the scopes and the board panel only while the view
// shows them (ORM_ViewShown); the link image always counts.
int ORM_HitTest(int mx, int my);
// A left click at (mx, my) on the board panel: the first row, header
// included, whose test point lies within 5 pixels of it (mapped through the
// last painted view window) becomes current and the whole-board view ends;
// a click away from every marker toggles the whole-board view.
void ORM_PcbClick(int mx, int my);
// The click band of the handler: a left click steps through the records
// from a mini-scope, connects or disconnects from the link image, or goes
// to the board panel; a right click does nothing.
void ORM_ClickBand();
