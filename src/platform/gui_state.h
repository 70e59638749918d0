// Private state of the window side of the platform layer: the registries of
// numbered windows, controls and menus, the event queue, and the helpers the
// gui_*.cpp files share.  Never included outside src/platform.
//
// Threads: every registry below is read and written on the GUI thread only
// (the public calls check it in debug builds).  The event queue and the wake
// flag are the exceptions: they are guarded as noted, since wake() and
// pushEvent() may be reached from any thread.
#pragma once

#include <atomic>

#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QWidget>

class QLabel;

#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"

class QTreeWidgetItem;

namespace plat::gui {

// ---------------------------------------------------------------- windows
class VelkWindow;

struct WindowRec {
  int number = 0;
  unsigned flags = 0;
  QPointer<VelkWindow> top; // the top-level widget (frame of the window)
  QPointer<QWidget> client; // area under the menu bar; controls live here
  QPointer<QMenuBar> bar;   // nullptr without a menu bar
  int color = -1;
};

// The top-level widget of a numbered window.  It lays out its menu bar and
// client area itself so that the menu-bar height is known at once, and turns
// close requests, activation changes and user moves/resizes into events.
class VelkWindow : public QWidget {
public:
  explicit VelkWindow(int number);
  void layoutChildren();
  // Geometry the program itself set last: changes to it raise no event.
  QSize programmedSize;
  QPoint programmedPos;
  // Valid for a window that can be maximised but has no sizing border: the
  // size it keeps while it is not maximised.
  QSize keptSize;

protected:
  void closeEvent(QCloseEvent* e) override;
  void changeEvent(QEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void moveEvent(QMoveEvent* e) override;

private:
  bool registered() const; // still the window under its number
  int number_;
};

// GUI thread only.
extern std::map<int, WindowRec> g_windows;
extern int g_currentWindow; // window new controls go into (useWindow/openWindow)
extern int g_failWindowOpen; // test seam: the next openWindow of this number fails (0: none)

WindowRec* windowRec(int n);
void raiseWindow(QWidget* top); // brings a top-level widget to the front
int windowNumberOf(const QWidget* w); // number of our window holding w, 0 when none
// The window of ours in front as the program sees it: the one most recently
// activated by the user, or opened or activated by the program even while
// the window system has yet to deliver that activation; nullptr when none is
// visible.  GUI thread.
QWidget* frontWindow();

// ---------------------------------------------------------------- controls
struct TreeEntry {
  QTreeWidgetItem* item = nullptr;
  int level = 0;
};

struct ControlRec {
  int number = 0;
  int type = 0;
  int window = 0;
  unsigned flags = 0;
  QPointer<QWidget> widget;
  int front = -1, back = -1;
  int image = 0;
  qint64 imageKey = 0; // registry key of the picture shown last (0: none)
  std::vector<TreeEntry> tree; // CtlTree: items in display (pre-)order
};

// GUI thread only.
extern std::map<int, ControlRec> g_controls;
extern std::vector<QPointer<QWidget>> g_containerStack; // open containers, innermost last

ControlRec* controlRec(int n);
// Removes the registry entries of every control inside `root` (root included
// when it is a control) without deleting widgets.
void forgetControlsUnder(QWidget* root);

// ---------------------------------------------------------------- menus
struct MenuItemRec {
  QPointer<QAction> action;
  bool checked = false; // the mark as the program set it
};

struct MenuRec {
  int number = 0;
  int window = 0;
  QPointer<QMenuBar> bar;
  std::vector<QPointer<QMenu>> stack; // current title, then open sub-menus
  std::map<int, MenuItemRec> items;
};

// GUI thread only.
extern std::map<int, MenuRec> g_menus;
extern int g_currentMenu; // menu bar that menuTitle/menuItem add to

void forgetMenusOfWindow(int window);

// ---------------------------------------------------------------- events
// Appends an event to the one queue and wakes a blocking waitEvent.
// Any thread (guarded by the queue mutex).
void pushEvent(const Event& e);
// Queues a control event for control n (user action).  GUI thread.
void controlEvent(int n, int subtype);
// True while a mouse press/release/double-click is being delivered, so that
// a control event raised during it is marked byMouse.  GUI thread.
bool mouseActive();
// Counts nested mouse deliveries (used by the application object and by the
// test helpers that simulate a mouse pick).  GUI thread.
struct MouseScope {
  explicit MouseScope(bool active = true);
  ~MouseScope();
  MouseScope(const MouseScope&) = delete;
  MouseScope& operator=(const MouseScope&) = delete;

private:
  bool active_;
};
// Turns a mouse release delivered to widget w into a left/right-up event
// when w lies in one of our windows.  GUI thread.
void noteMouseRelease(QWidget* w, const QPointF& globalPos, Qt::MouseButton button);
// While a dialog of ours runs its own loop on the GUI thread, deactivations
// it causes are not reported (the owner, frontWindow() as the dialog opened,
// gets activation back afterwards).  GUI thread.
extern int g_modalDepth;

// ---------------------------------------------------------------- style
// Sets the application's style and default control font (initGui).
void installStyle();
// Starts or stops the timer that runs the event watcher at least as often
// as it asked, in whichever loop the GUI thread is (gui_events.cpp).  GUI
// thread; does nothing elsewhere.
void keepWatchTimer();
// Horizontal alignment of a text button's text: the widget property below
// holds Qt::AlignLeft or Qt::AlignRight; anything else centres.
constexpr const char* kButtonAlignProperty = "velkTextAlign";
Qt::Alignment buttonTextAlignment(const QWidget* button);
// A button made with ButtonWrap holds this property true: its caption wraps
// at word boundaries.
constexpr const char* kButtonWrapProperty = "velkTextWrap";
bool buttonTextWraps(const QWidget* button);
// The text whose widest line is the widest unit a caption is drawn in: the
// caption itself, or for a wrapping button each word on a line of its own.
QString widestUnits(const QWidget* button, const QString& text);
// Where a button's text is drawn inside the style's contents rectangle.
QRect buttonTextRect(const QRect& contents, Qt::Alignment align);
// The font a button or check box draws `text` in within `width` pixels:
// its own, condensed as far as needed (within limits) to fit.
QFont fittedFont(const QFont& font, const QString& text, int width);
// Width of the widest line of text (lines end at '\n').
int widestLine(const QFontMetrics& metrics, const QString& text);
// The font a label was given (its own, or the one set on it later); the
// label may be showing it condensed (fitLabel).
constexpr const char* kLabelFontProperty = "velkLabelFont";
// A label whose text is a few per cent too wide for one line of its box is
// drawn condensed on that line rather than wrapped, as the narrower face the
// layouts were made with holds it on one line; any other text keeps the
// label's own font (and wraps as it did).
void fitLabel(QLabel* label);

// ---------------------------------------------------------------- checks
// Debug check that widgets are touched on the GUI thread: logs a warning
// naming the call.  Returns false (and the call does nothing) when the GUI
// has not started or the caller is not the GUI thread.
bool guiThreadCheck(const char* what);
// Calls that guiThreadCheck (and the existence tests) refused for being
// made off the GUI thread, since the start (gui_testing.h reports it).
extern std::atomic<int> g_offGuiThreadCalls;
// Wakes the GUI thread's event dispatcher (any thread).
void wakeGuiDispatcher();
// Runs the work other threads handed over with runOnGuiThread, oldest
// first (GUI thread; elsewhere nothing).  The dispatcher's wake and sleep
// signals run it, and the program's own waits.
void runPostedWork();
QString qs(const std::string& s);
std::string ss(const QString& s);

} // namespace plat::gui
