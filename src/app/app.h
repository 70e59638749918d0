// Program-wide state owned by the application core: the event record of the
// main loop, the running model, the colour palette and the shared plot store.
// Everything here is written and read on the GUI thread only unless a
// comment says otherwise.
#pragma once

#include <cstdint>
#include <string>

// ---------------------------------------------------------------- model
extern std::string activeinstrument; // running model, fixed after start-up
extern std::string ChosenInstrument; // model picked in the instrument menu
extern const float ProgramVersion;   // 21.012
extern int SoundAvailable;           // 1 when the sound system started
extern std::string TodayText;        // "dd/mm/yyyy", computed at start

// ---------------------------------------------------------------- event record
extern int EventCode;         // kind of this pass's event, 0 when none
extern int LeftClickPending;  // a left click in window 1 (see MouseX below)
extern int RightClickPending; // set by a right-button release
extern int GeometryChanged;   // window 1 moved/resized, or a family wants a re-layout
extern int64_t LayoutTime;    // date clock (s) of the last re-layout
extern int QuitFlag;
extern int ActiveWindowNo;

// Clicks, one rule for every family:
//  - One physical click gives exactly one click pass: the main loop sets
//    LeftClickPending when the left button goes up inside window 1's client
//    area (below the menu bar), whatever lies there: background, text,
//    image, container or a control.  A mouse click on a control therefore
//    gives its control event in one pass and the click in a later one.
//  - Control events never click, whether the mouse or the keyboard caused
//    them: picking a drop-down entry, typing, or Space on a focused button
//    hits nothing, wherever the pointer rests.
//  - A release outside window 1's client area (a drop-down popup, a menu,
//    another window, the menu bar) sets no LeftClickPending.
//  - MouseX()/MouseY() return where the button went up for the click of
//    this pass, in window 1's client coordinates (the same system as control
//    positions), and (-1, -1) when the last release lay outside that area.
//    Family hit tests use them, never the live pointer.  A right-button
//    release sets RightClickPending and the position the same way.
int MouseX();
int MouseY();
// The main loop's side: the position of the button release it handled.
void SetClickPosition(int x, int y);

// ---------------------------------------------------------------- timed passes
// Handlers that have a timed step pending (a re-layout due, a sequence that
// waits for the instrument, a periodic redraw) ask for a pass no later than
// `atMs` on the monotonic clock; the main loop wakes for it.  Any thread may
// call it.
//
// The main loop has no tick: between passes it sleeps until an event, a
// plat::wake() or the earliest requested pass (at most kIdleWaitMs of
// main/main.h, a safety net, not a timer).  So:
//  - every clock-compared timer of a family (a redraw every 100 or 500 ms,
//    a sequencer or settle step, a screenshot pause, a watchdog shown on the
//    GUI) calls RequestPassAt(its deadline) in each pass while it is
//    pending.  A request is released by the first pass that runs at or after
//    its time, and only the earliest one is kept, so a pending timer states
//    its deadline again every pass (the handler runs on every pass);
//  - a step that can go on at once, without waiting for a frame or a time,
//    asks for RequestPassAt(plat::msNow());
//  - a thread that changes what the GUI shows (a frame handed over, the link
//    closed by a watchdog or a failed read) calls plat::wake() or
//    RequestPassAt, or the change waits for the next event.
void RequestPassAt(int64_t atMs);
// A pass at once for frames that still wait in a family's frame queue (GUI
// thread).  Such passes follow each other without letting the toolkit paint
// or take input in between (see MainLoopPass): a burst of frames is shown
// with one repaint, after its last frame.
void RequestFramePass();
// The main loop's side: true once after RequestFramePass.
bool TakeFramePassRequest();
// The main loop's side of RequestPassAt: the earliest requested time
// (INT64_MAX when none), and the release of every request due by nowMs.
int64_t RequestedPassAt();
void ClearRequestedPassesDue(int64_t nowMs);

// The re-layout band of every family handler: true when GeometryChanged is 1
// and the date clock has reached LayoutTime + 1 (LayoutTime then takes the
// clock and GeometryChanged is cleared; the caller lays out).  While a
// re-layout waits for its second it asks for a pass every kLayoutRetryMs.
constexpr int kLayoutRetryMs = 100;
bool LayoutDue();

// ---------------------------------------------------------------- family requests
// Request flags and values the families' handlers share.  All GUI thread
// only (the handlers, their menus, controls and child windows write them;
// no other thread touches them), so none is guarded.
extern int PanelDirty;          // 1: the handler refreshes its panel next pass (and clears it first)
extern int RedrawPending;       // 1: the handler redraws its whole display next pass
extern int SettingsSendPending; // 1: the handler sends the instrument's settings when a link runs
extern int64_t LastRedrawTime;  // monotonic ms of the last periodic plot redraw, 0 at start
extern std::string FilePath;    // the path last chosen in a file requester, or set just before a file is used

// Menu bar of window 1 in every family.
constexpr int kMainWindow = 1;
constexpr int kMainMenu = 30;

// ---------------------------------------------------------------- palette
// A colour is red + 256 * green + 65536 * blue.
constexpr int ColourWhite = 0xFFFFFF;
constexpr int ColourRed = 0x0000FF;
constexpr int ColourBlue = 0xFF0000;
constexpr int ColourOrange = 0x00A5FF;
constexpr int ColourPink = 0xCBC0FF;
constexpr int ColourYellow = 0x00FFFF;
constexpr int ColourGold = 0x00D7FF;
constexpr int ColourAmber = 0x05AEFA;
constexpr int ColourGreen = 0x00FF00;
constexpr int ColourDarkGreen = 0x008800;
constexpr int ColourIndigo = 0x7F1236;
constexpr int ColourGrey = 0x707C73;
constexpr int ColourDarkGrey = 0x2E362E;
constexpr int ColourBlack = 0x000000;
constexpr int ColourLightBlue = 0xE6D8AD;

// Starting values of the state above (the event record, the click position,
// the requested passes, the family requests, the quit flag, the running
// model); Main calls it first.
void ResetAppState();

// ---------------------------------------------------------------- entry
// The program: start-up, main loop, exit.  argv may carry private flags
// (the crash report re-executes the program to show its box).
int Main(int argc, char** argv); // returns the process exit code
