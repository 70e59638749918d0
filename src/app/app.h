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
extern int LeftClickPending;  // set by a left-button release or a mouse-caused control event
extern int RightClickPending; // set by a right-button release
extern int GeometryChanged;   // window 1 moved/resized, or a family wants a re-layout
extern int64_t LayoutTime;    // date clock (s) of the last re-layout
extern int QuitFlag;
extern int ActiveWindowNo;
// Mouse position in window 1 for the family hit tests (-1, -1 outside).
int MouseX();
int MouseY();

// Handlers that have a timed step pending (a re-layout due, a sequence that
// waits for the instrument, a periodic redraw) ask for a pass no later than
// `atMs` on the monotonic clock; the main loop wakes for it.  Any thread may
// call it.
void RequestPassAt(int64_t atMs);
// The main loop's side of RequestPassAt: the earliest requested time
// (INT64_MAX when none), and the release of every request due by nowMs.
int64_t RequestedPassAt();
void ClearRequestedPassesDue(int64_t nowMs);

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

// Starting values of the state above (the event record, the quit flag, the
// running model); Main calls it first.
void ResetAppState();

// ---------------------------------------------------------------- entry
// The program: start-up, main loop, exit.  argv may carry private flags
// (the crash report re-executes the program to show its box).
int Main(int argc, char** argv); // returns the process exit code
