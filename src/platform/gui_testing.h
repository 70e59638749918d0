// Simulated user actions for tests of the windows the program builds.
//
// Each helper synthesises real toolkit input (mouse presses and releases,
// key presses, menu triggers, close requests) and delivers it to the numbered
// object, so that the same code paths run as for a person at the bench: the
// resulting events land in the one queue and come out of plat::waitEvent().
// The helpers do not wait: call waitEvent(0) to collect what they caused.
//
// All helpers run on the GUI thread (the thread that called initGui) and
// return false when the object does not exist or cannot take the action
// (hidden, disabled, wrong kind).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace plat::testing {

// Left (or right) mouse press and release at the centre of control n, sent to
// the widget there.  A button, toggle, check box or image button raises one
// control event (byMouse = true) followed by a left/right-up event of its
// window at that position; the pointer is moved there too (see mouseX).
bool clickControl(int n, bool right = false);
// Mouse gestures at a point of control n given in its own coordinates
// (x, y from its top-left pixel), delivered to the widget there: a click
// (press and release), a double click (press, release, second press,
// release) and a left-button drag from x1, y1 to x2, y2 in a few moves.
bool clickControlAt(int n, int x, int y, bool right = false);
bool doubleClickControlAt(int n, int x, int y);
bool dragControl(int n, int x1, int y1, int x2, int y2);
// Activates control n from the keyboard (space bar): a button raises a
// control event with byMouse = false.
bool keyClickControl(int n);
// Press and release at (x, y) in window coordinates (under the menu bar),
// over whatever lies there: background, text, image, container, control.
bool mouseRelease(int window, int x, int y, bool right = false);
// The user picks item `index` of a combo, list box or tree (flat index),
// with the mouse or the keyboard.  A combo is opened (a click, or Alt+Down)
// and the entry picked in its list: one control event (ChangeSelect), also
// when the entry is the one shown.  A tree item is clicked, or reached with
// the arrow keys (one event per step) or, when already selected, picked
// again with Return: one event.  A list box raises one event when the
// selection changes.
bool selectItem(int n, int index, bool byMouse);
// The user tabs into control n: it takes the keyboard focus (its window
// must be active).  Raises no control event by itself.
bool focusControl(int n);
// Types text into edit n, key by key: one ChangeEdit event per character.
bool typeText(int n, const std::string& text);
// Chooses menu item `item` (in whichever menu bar holds it).
bool triggerMenuItem(int item);
// The tree of menu bar `menu` in order, one line per entry, two blanks of
// indent per level: titles and sub-menus as "Text >", items as
// "<number> Text", separators as "-".  Empty for an unknown bar.
std::vector<std::string> menuOutline(int menu);
// Asks window n to close (close box / Alt+F4): raises a close event.
bool requestClose(int window);
// Makes window n the active window and lets the toolkit settle.
bool activate(int window);
// Another application comes in front: no window of the program stays
// active (the one that was raises a deactivated event).
void activateOtherApplication();
// The user drags the window's border or title bar: a resized or moved event
// (changes made by resizeWindow/moveWindow raise none).
bool resizeByUser(int window, int w, int h);
bool moveByUser(int window, int x, int y);
// The user maximises the window (maximise box) or restores it.
bool maximizeByUser(int window, bool maximize);
// Lets the toolkit process what is pending without taking events from the
// queue.
void settle();
// While a sink is set, every sound played (one that is loaded) is handed to
// it, with its number, instead of to the audio device; an empty function
// removes it.  Any thread.
void setSoundSink(std::function<void(int)> sink);
// Drops every queued event.
void clearEvents();
// A function the GUI thread runs each time waitEvent or queuedEvent hands
// the program its next event (or none), in whichever loop asks for it: the
// main loop's, a child window's, or a wait inside a pass.  A test bench that
// follows what the windows show (the demonstration's terminal line) keeps
// going while a child window holds the loop.  With everyMs > 0 it also runs
// whenever that many milliseconds have passed without it, in any loop that
// runs on the GUI thread: a message box's or a file dialog's own loop, a
// pause inside a pass, a long wait of an idle main loop.  Never entered
// again from inside itself; empty: none.  Set it on the GUI thread, or
// before the program starts.
void setEventWatcher(std::function<void()> watcher, int everyMs = 0);
// Lets the toolkit settle, then takes every queued event, oldest first
// (only those of `kind` when it is not 0; the others are dropped).
std::vector<Event> takeEvents(int kind = 0);
// How many window, control or menu calls were made off the GUI thread (and
// refused) since the program started: the debug check's count.
int offGuiThreadCalls();
// Closes every window (with its controls and menus) and drops every queued
// event: a clean slate between tests.
void closeAllWindows();
// The next openWindow of number n fails (returns 0), as a window the desktop
// cannot make; once.  0 cancels.
void failNextWindowOpen(int n);
// The tool tip of control n as set ("" when none or no such control).
std::string toolTip(int n);

// The message box currently open (one shown for a worker thread, or one in
// its own loop on the GUI thread, read from inside that loop): its text,
// "" when none.  answerMessageBox presses OK (ResultOk), Yes (ResultYes) or
// No (ResultNo) in it.
std::string openMessageBoxText();
// Its title ("Warning #0071"), "" when none is open.
std::string openMessageBoxTitle();
bool answerMessageBox(int result);

// The file dialog currently open (one shown for a worker thread, or inside
// the dialog's own loop): the entries of its file-type list as the user
// reads them, and the one chosen; empty when none is open.
std::vector<std::string> openFileDialogFilters();
std::string openFileDialogChosenFilter();
// Accepts the open file dialog with `path`, or cancels it when path is "".
bool answerFileDialog(const std::string& path);

// The number of the image that image control or image button n shows (as
// the program last set it); 0 when none or no such control.
int shownImage(int n);
// The colour (red + 256*green + 65536*blue) of the pixel at x, y of the
// picture that image control or image button n shows now; -1 when none.
int shownPixel(int n, int x, int y);
// The same for the picture shown before item `index` of a list box or tree.
int shownItemPixel(int n, int index, int x, int y);
// The colour of pixel x, y of window n's area under the menu bar as the
// toolkit paints it now (every control drawn over the background).
int renderedPixel(int window, int x, int y);
// Saves window n's area under the menu bar, as the toolkit paints it now,
// as a PNG (for looking at a window by hand); false when it cannot.
bool saveRenderedWindow(int window, const std::string& path);

// Where the area under the menu bar starts inside window n (its top edge in
// the window's own pixels) and how high the bar is drawn; -1 when unknown.
int clientTop(int window);
int shownMenuBarHeight(int window);

// The numbers of every control in window n (inside containers too),
// ascending.
std::vector<int> windowControls(int window);
// How the text of a text, button, toggle or check box is aligned
// horizontally, as drawn: 'L', 'C' or 'R'; 0 for other controls.
char textAlignment(int n);

// Whether the text of a text, button, toggle or check box fits its box as
// the control draws it: `needed` is the width of its widest line, `room` the
// width the control leaves for text; `lines` the lines it takes (texts wrap
// at word boundaries, buttons and check boxes only at line breaks) and
// `fitLines` the lines the box shows in full.
struct TextRoom {
  int needed = 0;
  int room = 0;
  int lines = 0;
  int fitLines = 0;
  bool fits = true;
};
// False for other controls, for controls their window does not show
// (hidden, or inside a hidden container) and for unknown numbers.
bool textRoom(int n, TextRoom& out);


} // namespace plat::testing
