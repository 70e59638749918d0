// The program's own small windowing, drawing, dialog, sound and shell layer.
//
// Everything the rest of VELK shows or asks of the desktop goes through these
// calls, addressed by object number. No header of the toolkit underneath is
// visible here: family code includes this file and nothing else of the GUI.
//
// Rules that hold for every call:
//  - Numbers are chosen by the program; 0 is never a valid number. Passing
//    `Any` asks for a free number (allocated from 100000 up), which is returned.
//  - A call on a number that does not exist does nothing and returns 0/""/-1
//    as stated.  Creating an object under a number that exists replaces it.
//  - Windows, controls and menus are touched on the GUI thread only (debug
//    builds check it).  Images, drawing and fonts may be used from any thread.
//  - Colours are 24-bit numbers red + 256*green + 65536*blue.
//  - Positions and sizes are logical (96-DPI) pixels.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace plat {

constexpr int Any = -1;      // ask for a free object number
constexpr int Keep = -65536; // in resize/move calls: keep this coordinate

// ---------------------------------------------------------------- start-up
// Creates the application object once (idempotent).  Tests and the program
// both call it before any window is made.  Honours QT_QPA_PLATFORM.
void initGui();
bool guiStarted();
bool onGuiThread();
// Runs f on the GUI thread.  wait = true blocks the caller until f has run
// (runs f directly when called on the GUI thread).
void runOnGuiThread(std::function<void()> f, bool wait);

// ---------------------------------------------------------------- events
enum EventKind : int {
  EventNone = 0,
  EventControl = 13100,     // user action on a control
  EventMenu = 13101,        // menu item chosen
  EventLeftUp = 13110,      // left button released over a window or control
  EventRightUp = 13111,     // right button released over a window or control
  EventMoved = 13112,       // window moved
  EventResized = 13113,     // window resized
  EventDeactivated = 13114, // window lost activation
  EventClose = 13116,       // close box / Alt+F4 (the window stays open)
};

// What a control event was about (Event::subtype).
enum ControlEventType : int {
  ChangeClick = 1,     // button/toggle/check box clicked; image control (ImageClicks): left click
  ChangeSelect = 2,    // user picked an item in a list, combo or tree
  ChangeEdit = 3,      // user edited the text of an edit
  ChangeDoubleClick = 4, // list, tree, or (ImageClicks) image control: left double click
  // Image controls made with ImageClicks only (the position is in the event's
  // localX, localY):
  ChangeRightClick = 5,  // right button released over the control
  ChangeDragStart = 6,   // moved with the left button held; at the press
  ChangeDragEnd = 7,     // the left button released after a drag; where
};

struct Event {
  int kind = EventNone;
  int window = 0;       // window the event belongs to
  int control = 0;      // control number (EventControl)
  int item = 0;         // menu item (EventMenu)
  int subtype = 0;      // ControlEventType for EventControl
  bool byMouse = false; // EventControl: a mouse click caused it
  int x = -1, y = -1;   // pointer in window coordinates (see mouseX); for a
                        // button-up: where it went up, -1, -1 outside the client area
  // Mouse events of image controls (ImageClicks): the position in the
  // control's own coordinates (its top-left pixel is 0, 0); else -1.
  int localX = -1, localY = -1;
};

// Returns the oldest queued event, or blocks until an event arrives, wake()
// is called, or `ms` milliseconds pass (then kind = EventNone).  Never spins.
// Also processes the toolkit's own work (painting etc.).
Event waitEvent(int ms);
// The oldest event already queued (kind = EventNone when none), without
// running the toolkit: nothing is painted and no new input is taken.  For
// passes that follow each other at once (a burst of frames); the next
// waitEvent does the toolkit's work.  Also sets lastEvent().
Event queuedEvent();
// The event last returned by waitEvent (for code that reads "the current
// event" like EventGadget / EventMenu / EventWindow).
const Event& lastEvent();
// Wakes a waitEvent that is blocking; callable from any thread.
void wake();
// Lets the toolkit paint and take input for `ms` milliseconds without handing
// any event to the program: what arrives meanwhile stays queued for the next
// waitEvent.  Returns early once a close request is queued (it stays queued),
// so that closing a window never waits for a settling pause.  GUI thread only
// (elsewhere it just sleeps).
void delayKeepingEvents(int ms);
// Pointer position in window coordinates: the same system as control
// positions (origin at the top-left of the area under the menu bar); -1, -1
// when the pointer is outside the window.
int mouseX(int window);
int mouseY(int window);

// ---------------------------------------------------------------- windows
enum WindowFlags : unsigned {
  WinTitleBar = 1u << 0,
  WinSystemMenu = 1u << 1,
  WinMinimize = 1u << 2,
  WinMaximize = 1u << 3,
  WinSizeable = 1u << 4,
  WinScreenCentered = 1u << 5,
  WinInvisible = 1u << 6,
  WinNoCloseBox = 1u << 7,
  // WinMaximize without WinSizeable: the user can maximise and restore the
  // window, but its border does not size it.
  WinNormal = WinTitleBar | WinSystemMenu | WinMinimize | WinMaximize | WinSizeable,
};
// Opens a top-level window whose client area (menu bar included) is w x h at
// screen position x, y.  Returns its number, 0 on failure.  New controls go
// into the most recently opened window until useWindow() says otherwise.
int openWindow(int n, int x, int y, int w, int h, const std::string& title, unsigned flags);
bool isWindow(int n);
void closeWindow(int n);
void setWindowTitle(int n, const std::string& title);
std::string windowTitle(int n);
void resizeWindow(int n, int w, int h); // client size incl. menu bar, keeps position
void moveWindow(int n, int x, int y);
int windowX(int n);
int windowY(int n);
int windowWidth(int n);  // client width
int windowHeight(int n); // client height, menu bar INCLUDED
int menuBarHeight(int n);// 0 when the window has no menu bar
void setWindowColor(int n, int rgb);
void activateWindow(int n);
int activeWindow(); // number of our active window, -1 when none is
// Whether one of the program's own dialogs (a message box, a file or colour
// chooser) is the active window: activeWindow() is -1 then too, as it is
// when another application is in front.
bool dialogActive();
void useWindow(int n); // new controls go into window n (top level)

// ---------------------------------------------------------------- controls
// Control y coordinates inside a window count from the top of the area under
// the menu bar.  Controls created between openContainer() and
// closeContainer() are children of that container, placed relative to it.
enum ControlType : int {
  CtlText = 1, CtlButton, CtlToggle, CtlImageButton, CtlCheckBox, CtlEdit,
  CtlCombo, CtlListBox, CtlImage, CtlContainer, CtlTree, CtlProgress,
};
enum ControlFlags : unsigned {
  TextCenter = 1u << 0,
  TextRight = 1u << 1,
  TextBorder = 1u << 2,
  EditReadOnly = 1u << 3,
  ContainerBorder = 1u << 4,
  ButtonToggle = 1u << 5,
  TextLeft = 1u << 6, // buttons: text against the left edge (default centred)
  // Image controls: clicks, right clicks, double clicks and drags on the
  // picture raise control events (ChangeClick, ChangeRightClick,
  // ChangeDoubleClick, ChangeDragStart, ChangeDragEnd), byMouse, with the
  // position in the control.  Without it the picture takes no mouse events
  // of its own (a release over it still raises the window's left/right-up).
  ImageClicks = 1u << 7,
  // Edits: only digits can be typed (other keys are refused; text set by
  // the program, "?" say, stays as set).
  EditDigits = 1u << 8,
  // Buttons: the caption wraps at word boundaries onto the lines the
  // button's height holds (a multi-line caption).
  ButtonWrap = 1u << 9,
};
int createText(int n, int x, int y, int w, int h, const std::string& text, unsigned flags = 0);
int createButton(int n, int x, int y, int w, int h, const std::string& text, unsigned flags = 0);
int createImageButton(int n, int x, int y, int w, int h, int image);
int createCheckBox(int n, int x, int y, int w, int h, const std::string& text);
int createEdit(int n, int x, int y, int w, int h, const std::string& text, unsigned flags = 0);
int createCombo(int n, int x, int y, int w, int h);   // drop-down list, not editable
int createListBox(int n, int x, int y, int w, int h);
int createImageControl(int n, int x, int y, int w, int h, int image, unsigned flags = 0); // image 0: empty
int createTree(int n, int x, int y, int w, int h);
int createProgress(int n, int x, int y, int w, int h, int minimum, int maximum);
int openContainer(int n, int x, int y, int w, int h, unsigned flags = 0);
void closeContainer();

bool isControl(int n);
int controlType(int n); // 0 when it does not exist
void freeControl(int n);
void setText(int n, const std::string& text);
std::string getText(int n);
// State: toggle/check box 0/1; combo, list box and tree: selected index (-1
// none); progress bar: value (clamped to its range).
void setState(int n, int state);
int getState(int n);
void setProgressRange(int n, int minimum, int maximum);
// Items of combos, list boxes and trees.  pos -1 appends.  level: tree depth.
void addItem(int n, int pos, const std::string& text, int level = 0);
void removeItem(int n, int index);
void clearItems(int n);
int countItems(int n);
std::string itemText(int n, int index);
void setItemText(int n, int index, const std::string& text);
// A whole number kept with an item of a combo, list box or tree (0 until
// set, and for a missing item).  It stays with the item when items are
// inserted or removed around it.
void setItemData(int n, int index, int value);
int itemData(int n, int index);
// The picture shown before the text of a list box or tree item: a copy of
// image `image` as it is now; 0 removes it.  Pictures are shown at their
// own size.
void setItemImage(int n, int index, int image);
// Tree items: depth (0 top level; 0 for a missing item), expanded/collapsed,
// colours.  Removing a tree item removes its subtree (the deeper items that
// follow it) too.
int itemLevel(int n, int index);
void setItemExpanded(int n, int index, bool expanded);
bool itemExpanded(int n, int index);
void setItemColor(int n, int index, int frontRgb, int backRgb); // -1 keeps
enum ColorKind : int { ColorFront = 1, ColorBack = 2 };
void setColor(int n, int kind, int rgb);
int getColor(int n, int kind); // -1 when never set
void setFont(int n, int font);
void hideControl(int n, bool hidden);
bool isHidden(int n);
void disableControl(int n, bool disabled);
bool isDisabled(int n);
void resizeControl(int n, int x, int y, int w, int h); // Keep keeps a value
int controlX(int n); // relative to the parent (window or container)
int controlY(int n);
int controlWidth(int n);
int controlHeight(int n);
int controlWindowX(int n); // in window client coordinates (for hit tests)
int controlWindowY(int n);
int controlWindow(int n);  // the window that holds the control
void setToolTip(int n, const std::string& text);
std::string toolTip(int n); // "" when none
// Image controls and image buttons show the image as it is now: drawing on
// the image later changes nothing until this is called again.  Image
// controls share the published picture's pixels (no copy is made; drawing
// on the image copies it once when the session starts).
void setControlImage(int n, int image);

// ---------------------------------------------------------------- menus
// Menu items are numbered program-wide; a menu bar has its own number.
int createMenuBar(int n, int window); // replaces the window's bar; returns n
bool isMenu(int n);
void menuTitle(const std::string& title);        // new top-level title
void menuItem(int item, const std::string& text);
void menuSeparator();
void openSubMenu(const std::string& text);
void closeSubMenu();
void setMenuCheck(int menu, int item, bool checked); // missing item: nothing
bool menuCheck(int menu, int item);
void disableMenuItem(int menu, int item, bool disabled);
bool isMenuItem(int menu, int item);
std::string menuItemText(int menu, int item);
void setMenuItemText(int menu, int item, const std::string& text); // retitles an item

// ---------------------------------------------------------------- images
// Images may be used from any thread (each drawing session is per thread).
int createImage(int n, int w, int h, int depth = 24, int rgb = 0); // 0 on failure
int loadImage(int n, const std::string& path); // PNG, JPEG, JPEG 2000 by content; 0 on failure
int loadImageFromMemory(int n, const void* data, std::size_t size);
bool isImage(int n);
void freeImage(int n);
int imageWidth(int n);
int imageHeight(int n);
int imageDepth(int n); // 24 or 32
// A number that changes whenever image n changes (created, loaded, resized,
// replaced, a drawing put back); 0 when n is missing.  Lets a caller tell
// that a picture it drew is still the one shown.
int64_t imageVersion(int n);
int copyImage(int source, int n);         // returns the copy's number
// Scales the picture to w x h: smoothly, or by nearest neighbour (every
// pixel takes the source pixel under its centre; no colour is mixed).
bool resizeImage(int n, int w, int h, bool smooth = true);
// Image n made of the w x h rectangle of `source` whose top-left corner is
// x, y; returns its number, 0 when the source is missing or the size
// unusable (w or h below 1).  What lies outside the source comes out black
// (transparent in a 32-bit picture).
int grabImage(int source, int n, int x, int y, int w, int h);
// Saved whole or not at all (a failed save leaves an old file as it was).
bool saveImageBmp(int n, const std::string& path);
bool saveImagePng(int n, const std::string& path); // 32-bit pictures keep their alpha
int imagePixel(int n, int x, int y);      // rgb, -1 outside
int imageAlpha(int n, int x, int y);      // 0..255, -1 outside

// Drawing: startDrawing() binds the calling thread to an image until
// stopDrawing(); the draw calls below then paint on it.  The thread paints
// on a private copy that stopDrawing() publishes in one step: other threads
// (and image controls) see the picture as it was before the session until
// then.  Starting a new session ends the thread's current one.  When the
// image is created anew, loaded, resized or freed during a session, that
// newer state stands and the session's drawing is dropped (so of two
// threads drawing on one image at once, the first to stop wins).
// Outside a session the draw calls do nothing (drawPoint returns -1).
bool startDrawing(int image);
void stopDrawing();
void drawBox(int x, int y, int w, int h, int rgb, bool filled = true);
void drawLine(int x1, int y1, int x2, int y2, int rgb); // both end points inked
void drawPlot(int x, int y, int rgb);
int drawPoint(int x, int y); // colour read back, -1 outside
void drawCircle(int x, int y, int radius, int rgb, bool filled = true);
void drawingFont(int font);
// Draws text with its top-left corner at x, y; returns the x after it.
// backRgb -1 = transparent background.
int drawText(int x, int y, const std::string& text, int frontRgb, int backRgb = -1);
// Text turned by `angle` degrees counter-clockwise about its anchor x, y,
// the text's top-left corner before turning:
//  - 90: reads bottom to top, extending UP from y; the glyphs lie to the
//    RIGHT of x (between x and x + textHeight).
//  - 270: reads top to bottom, extending DOWN from y; the glyphs lie to the
//    LEFT of x (between x - textHeight and x).
void drawRotatedText(int x, int y, const std::string& text, int angle, int rgb);
// In the current drawing font (the default font outside a session); the
// height is the font's line height, whatever the text.
int textWidth(const std::string& text);
int textHeight(const std::string& text);
void drawImage(int image, int x, int y, int w = -1, int h = -1); // alpha blended

// ---------------------------------------------------------------- fonts
enum FontFlags : unsigned { FontBold = 1u << 0, FontItalic = 1u << 1 };
// Loads "Arial", "Arial Bold", "Arial Italic" (any face name; Arial maps to
// a metric-compatible face).  Reloading a number replaces it.  0 on failure.
int loadFont(int n, const std::string& face, int points, unsigned flags = 0);
bool isFont(int n);
// Measures text in a font without a drawing session.
int fontTextWidth(int font, const std::string& text);
int fontTextHeight(int font);

// ---------------------------------------------------------------- dialogs
enum MessageFlags : unsigned {
  MsgOk = 0,
  MsgYesNo = 1u << 0,
  MsgIconInfo = 1u << 4,
  MsgIconWarning = 1u << 5, // exclamation
  MsgIconError = 1u << 6,   // stop
};
enum MessageResult : int { ResultOk = 1, ResultYes = 6, ResultNo = 7 };
// Blocks the caller only.  From a worker thread the box is shown by the GUI
// thread while the worker waits.  On the GUI thread the box raises no
// deactivated event, and activation then goes back to the window in front
// as the program sees it (the one opened or activated last), also when its
// activation had not yet arrived as the box was asked.
int messageBox(const std::string& title, const std::string& text, unsigned flags);
// filter: "Desc|*.qtp|All|*.*".  Returns "" when cancelled.
std::string openFileDialog(const std::string& title, const std::string& defaultFile,
                           const std::string& filter, int filterIndex = 0);
std::string saveFileDialog(const std::string& title, const std::string& defaultFile,
                           const std::string& filter, int filterIndex = 0);
int colorDialog(int initialRgb); // -1 when cancelled

// Test hook: when set, every dialog above is answered by the hook instead of
// being shown.  No test ever waits for a person.
enum DialogKind : int { DialogMessage = 1, DialogOpenFile, DialogSaveFile, DialogColor };
struct DialogRequest {
  int kind = 0;
  std::string title, text, defaultFile, filter;
  unsigned flags = 0;
  int filterIndex = 0; // file dialogs
  int initialRgb = 0;
};
struct DialogAnswer {
  int result = ResultOk; // message boxes
  std::string path;      // file dialogs ("" = cancel)
  int rgb = -1;          // colour chooser (-1 = cancel)
};
using DialogHook = std::function<DialogAnswer(const DialogRequest&)>;
void setDialogHook(DialogHook hook); // empty function removes it

// ---------------------------------------------------------------- sound
bool initSound();            // false (and silent) when no device
bool loadSound(int n, const std::string& path); // WAVE
bool isSound(int n);
void playSound(int n);       // from the start, does not wait

// ---------------------------------------------------------------- shell
bool openUrl(const std::string& url);
void setOpenUrlHook(std::function<void(const std::string&)> hook);

// ---------------------------------------------------------------- paths
// Turns a stored text ("testplans\demo1.qtp") into a path to open: backslashes
// become '/', and where the exact name does not exist a case-insensitive
// match of each component is used.
std::string nativePath(const std::string& stored);

} // namespace plat
