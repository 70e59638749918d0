// Numbered top-level windows.
#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <algorithm>

#include "platform/gui_state.h"

namespace plat::gui {

// Maps window numbers to toolkit windows and turns what the user does to them into queued events.
// Calls that change a size or position first note the value in programmedSize or programmedPos,
// and the event handlers stay silent when the reported value matches. Handlers also check that the
// window is still registered, so one being built or torn down raises nothing. The activation order
// decides which window comes forward when the active one closes.
std::map<int, WindowRec> g_windows;
int g_currentWindow = 0;
// Number of the window whose next opening must fail, 0 for none; openWindow clears it when it
// applies.
int g_failWindowOpen = 0;

namespace {
// Our windows, most recently activated first (GUI thread only): by the
// user, or by the program opening or activating one (noted at once, before
// the window system delivers the activation).  When the active window
// closes, activation goes back to the one before it, as it does when a
// child window of a desktop program closes; a dialog of the GUI thread gives
// it back to the first (frontWindow).
std::vector<int> g_activationOrder;

// A window without a sizing border keeps its size; one with a maximise box
// may still be maximised and restored.
void keepSize(VelkWindow* top, unsigned flags, int w, int h) {
  // A fixed size would also stop the window from being maximised, so here the size is just noted
  // and resizeEvent enforces it.
  if (flags & WinMaximize) {
    top->keptSize = QSize(w, h);
    if (!top->isMaximized()) {
      top->resize(w, h);
    }
  } else {
    top->setFixedSize(w, h);
  }
}

// Removes the old entry before inserting, so a number appears once: 3, 1, 2 with n = 2 becomes 2,
// 3, 1.
void noteActivated(int n) {
  g_activationOrder.erase(std::remove(g_activationOrder.begin(), g_activationOrder.end(), n),
                          g_activationOrder.end());
  g_activationOrder.insert(g_activationOrder.begin(), n);
}
} // namespace

// Hidden windows are skipped but keep their place in the order.
QWidget* frontWindow() {
  for (int n : g_activationOrder) {
    WindowRec* rec = windowRec(n);
    if (rec != nullptr && rec->top->isVisible()) {
      return rec->top;
    }
  }
  return nullptr;
}

// An entry whose widget is already destroyed counts as no window. The pointer holds until the
// entry is erased.
WindowRec* windowRec(int n) {
  auto it = g_windows.find(n);
  if (it == g_windows.end() || it->second.top.isNull()) {
    return nullptr;
  }
  return &it->second;
}

// Accepts a nested widget too, by climbing to its top level; a dialog is its own top level and
// gives 0.
int windowNumberOf(const QWidget* w) {
  if (w == nullptr) {
    return 0;
  }
  const QWidget* top = w->window();
  for (const auto& [n, rec] : g_windows) {
    if (rec.top == top) {
      return n;
    }
  }
  return 0;
}

void raiseWindow(QWidget* top) {
  // The offscreen platform has no stacking order (and says so on stderr).
  if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
    top->raise();
  }
}

VelkWindow::VelkWindow(int number) : number_(number) {}

void VelkWindow::layoutChildren() {
  WindowRec* rec = windowRec(number_);
  if (rec == nullptr) {
    return;
  }
  int barH = 0;
  if (!rec->bar.isNull()) {
    barH = rec->bar->sizeHint().height();
    rec->bar->setGeometry(0, 0, width(), barH);
  }
  if (!rec->client.isNull()) {
    // A window 600 high with a bar of 22 gets a client area of 578 starting at 22; one lower than
    // its bar gets height 0, not a negative one.
    rec->client->setGeometry(0, barH, width(), std::max(0, height() - barH));
  }
}

// Compares the pointer as well as the number, because a closed window's number can be used again
// by another.
bool VelkWindow::registered() const {
  const WindowRec* rec = windowRec(number_);
  return rec != nullptr && rec->top == this;
}

void VelkWindow::closeEvent(QCloseEvent* e) {
  // The window stays open: the program decides what a close request means.
  e->ignore();
  if (!registered()) {
    return;
  }
  Event ev;
  ev.kind = EventClose;
  ev.window = number_;
  pushEvent(ev);
}

void VelkWindow::changeEvent(QEvent* e) {
  if (e->type() == QEvent::ActivationChange && registered() && isActiveWindow()) {
    noteActivated(number_);
  }
  // Losing activation while g_modalDepth is above 0 raises no event.
  if (e->type() == QEvent::ActivationChange && registered() && !isActiveWindow() && g_modalDepth == 0) {
    Event ev;
    ev.kind = EventDeactivated;
    ev.window = number_;
    pushEvent(ev);
  }
  QWidget::changeEvent(e);
}

void VelkWindow::resizeEvent(QResizeEvent* e) {
  layoutChildren();
  if (keptSize.isValid() && !isMaximized() && e->size() != keptSize) {
    // No sizing border: only maximise and restore change this window's
    // size, so a size from anywhere else is put back (once the window
    // system has settled whether the window is being maximised) and raises
    // no event.
    QTimer::singleShot(0, this, [this] {
      // Tested again because the state may have changed since the event. With this as the timer's
      // context, the call is dropped if the window is deleted first.
      if (keptSize.isValid() && !isMaximized() && size() != keptSize) {
        resize(keptSize);
      }
    });
    QWidget::resizeEvent(e);
    return;
  }
  if (isVisible() && registered() && e->size() != programmedSize) {
    // Storing the new size makes a repeat of it silent. After a programmed 400 x 300, a drag to
    // 500 x 300 raises one event.
    programmedSize = e->size();
    Event ev;
    ev.kind = EventResized;
    ev.window = number_;
    pushEvent(ev);
  }
  QWidget::resizeEvent(e);
}

void VelkWindow::moveEvent(QMoveEvent* e) {
  // Uses pos(), not the event's position, because pos() and move() both count the window frame.
  if (isVisible() && registered() && pos() != programmedPos) {
    programmedPos = pos();
    Event ev;
    ev.kind = EventMoved;
    ev.window = number_;
    pushEvent(ev);
  }
  QWidget::moveEvent(e);
}

} // namespace plat::gui

namespace plat {

using namespace plat::gui;

int openWindow(int n, int x, int y, int w, int h, const std::string& title, unsigned flags) {
  // Comes before the thread check, as the GUI thread is the one that called initGui.
  initGui();
  if (!guiThreadCheck("openWindow") || w <= 0 || h <= 0 || (n <= 0 && n != Any)) {
    return 0;
  }
  if (n == Any) {
    // Takes the lowest free number from 100000: with 100000 and 100001 in use, 100002.
    n = 100000;
    while (g_windows.count(n) != 0) {
      ++n;
    }
  }
  // Tested before the old window is closed, so a failed opening leaves a window of the same number
  // untouched.
  if (g_failWindowOpen != 0 && n == g_failWindowOpen) {
    g_failWindowOpen = 0;
    return 0;
  }
  if (isWindow(n)) {
    closeWindow(n);
  }
  Qt::WindowFlags wf = Qt::Window | Qt::CustomizeWindowHint;
  if (flags & WinTitleBar) {
    wf |= Qt::WindowTitleHint;
  }
  if (flags & WinSystemMenu) {
    wf |= Qt::WindowSystemMenuHint;
  }
  if (flags & WinMinimize) {
    wf |= Qt::WindowMinimizeButtonHint;
  }
  if (flags & WinMaximize) {
    wf |= Qt::WindowMaximizeButtonHint;
  }
  if (!(flags & WinNoCloseBox)) {
    wf |= Qt::WindowCloseButtonHint;
  }
  auto* top = new VelkWindow(n);
  top->setWindowFlags(wf);
  top->setAttribute(Qt::WA_DeleteOnClose, false);
  top->setWindowTitle(qs(title));
  auto* client = new QWidget(top);
  WindowRec& rec = g_windows[n];
  // Clears what an earlier window of this number may have left in the entry.
  rec = WindowRec{};
  rec.number = n;
  rec.flags = flags;
  rec.top = top;
  rec.client = client;

  if (flags & WinScreenCentered) {
    if (QScreen* s = QGuiApplication::primaryScreen()) {
      const QRect a = s->availableGeometry();
      // Replaces the x and y passed in. An 800 x 600 window in a free area of 1920 x 1040 at 0, 0
      // goes to 560, 220.
      x = a.x() + (a.width() - w) / 2;
      y = a.y() + (a.height() - h) / 2;
    }
  }
  // Set before resize, move and show, so that the events these cause are not taken for the user's.
  top->programmedSize = QSize(w, h);
  top->programmedPos = QPoint(x, y);
  top->resize(w, h);
  top->move(x, y);
  if (!(flags & WinSizeable)) {
    keepSize(top, flags, w, h);
  }
  // Called directly because Qt holds back the resize event of a hidden window until it is shown.
  top->layoutChildren();
  // An invisible window becomes the current one too. The container stack belongs to the previous
  // window and must not carry over.
  g_currentWindow = n;
  g_containerStack.clear();
  if (!(flags & WinInvisible)) {
    top->show();
    top->activateWindow();
    noteActivated(n);
  }
  return n;
}

bool isWindow(int n) { return guiStarted() && onGuiThread() && windowRec(n) != nullptr; }

void closeWindow(int n) {
  if (!guiThreadCheck("closeWindow")) {
    return;
  }
  WindowRec* rec = windowRec(n);
  if (rec == nullptr) {
    g_windows.erase(n);
    return;
  }
  QWidget* top = rec->top;
  // Read first, since hiding the window changes which one is active.
  const bool wasActive = QApplication::activeWindow() == top;
  forgetControlsUnder(top);
  forgetMenusOfWindow(n);
  // Erased before hide and delete, so the handlers find the window unregistered and queue nothing.
  // rec is invalid from here on, hence the copy in top.
  g_windows.erase(n);
  g_activationOrder.erase(std::remove(g_activationOrder.begin(), g_activationOrder.end(), n),
                          g_activationOrder.end());
  if (g_currentWindow == n) {
    g_currentWindow = 0;
    g_containerStack.clear();
  }
  top->hide();
  delete top;
  // Closing a window in the background leaves the activation where it is.
  if (wasActive) {
    for (int other : g_activationOrder) {
      WindowRec* o = windowRec(other);
      if (o != nullptr && o->top->isVisible()) {
        o->top->activateWindow();
        break;
      }
    }
  }
}

void setWindowTitle(int n, const std::string& title) {
  if (guiThreadCheck("setWindowTitle")) {
    if (WindowRec* rec = windowRec(n)) {
      rec->top->setWindowTitle(qs(title));
    }
  }
}

std::string windowTitle(int n) {
  if (guiThreadCheck("windowTitle")) {
    if (WindowRec* rec = windowRec(n)) {
      return ss(rec->top->windowTitle());
    }
  }
  return "";
}

void resizeWindow(int n, int w, int h) {
  if (!guiThreadCheck("resizeWindow")) {
    return;
  }
  WindowRec* rec = windowRec(n);
  if (rec == nullptr) {
    return;
  }
  VelkWindow* top = rec->top;
  if (w == Keep) {
    w = top->width();
  }
  if (h == Keep) {
    h = top->height();
  }
  // Checked once Keep has been replaced by the present size, so it judges the real values.
  if (w <= 0 || h <= 0) {
    return;
  }
  top->programmedSize = QSize(w, h);
  if (!(rec->flags & WinSizeable)) {
    keepSize(top, rec->flags, w, h);
  } else {
    top->resize(w, h);
  }
  top->layoutChildren();
}

void moveWindow(int n, int x, int y) {
  if (!guiThreadCheck("moveWindow")) {
    return;
  }
  if (WindowRec* rec = windowRec(n)) {
    VelkWindow* top = rec->top;
    // Keep works for each axis separately, so a window can be moved along one alone.
    const QPoint p(x == Keep ? top->x() : x, y == Keep ? top->y() : y);
    top->programmedPos = p;
    top->move(p);
  }
}

int windowX(int n) {
  WindowRec* rec = guiThreadCheck("windowX") ? windowRec(n) : nullptr;
  return rec != nullptr ? rec->top->x() : 0;
}

int windowY(int n) {
  WindowRec* rec = guiThreadCheck("windowY") ? windowRec(n) : nullptr;
  return rec != nullptr ? rec->top->y() : 0;
}

int windowWidth(int n) {
  WindowRec* rec = guiThreadCheck("windowWidth") ? windowRec(n) : nullptr;
  return rec != nullptr ? rec->top->width() : 0;
}

int windowHeight(int n) {
  WindowRec* rec = guiThreadCheck("windowHeight") ? windowRec(n) : nullptr;
  return rec != nullptr ? rec->top->height() : 0;
}

int menuBarHeight(int n) {
  WindowRec* rec = guiThreadCheck("menuBarHeight") ? windowRec(n) : nullptr;
  if (rec == nullptr || rec->bar.isNull()) {
    return 0;
  }
  return rec->bar->sizeHint().height();
}

void setWindowColor(int n, int rgb) {
  if (!guiThreadCheck("setWindowColor")) {
    return;
  }
  if (WindowRec* rec = windowRec(n)) {
    rec->color = rgb;
    QPalette pal = rec->client->palette();
    // Red is in the lowest byte: 0x0080FF gives red 255, green 128, blue 0.
    pal.setColor(QPalette::Window, QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF));
    rec->client->setPalette(pal);
    // Without this a plain child widget does not paint its palette's background.
    rec->client->setAutoFillBackground(true);
  }
}

void activateWindow(int n) {
  if (!guiThreadCheck("activateWindow")) {
    return;
  }
  if (WindowRec* rec = windowRec(n)) {
    // Also brings up a window that was opened invisible.
    rec->top->show();
    raiseWindow(rec->top);
    rec->top->activateWindow();
    noteActivated(n);
  }
}

int activeWindow() {
  if (!guiThreadCheck("activeWindow")) {
    return -1;
  }
  const int n = windowNumberOf(QApplication::activeWindow());
  // Gives -1 as well while a dialog or another application is in front.
  return n != 0 ? n : -1;
}

bool dialogActive() {
  if (!guiThreadCheck("dialogActive")) {
    return false;
  }
  const QWidget* w = QApplication::activeWindow();
  // Qt reports no active window when another application is in front, so a non-null one without a
  // number is the program's own dialog.
  return w != nullptr && windowNumberOf(w) == 0;
}

void useWindow(int n) {
  if (!guiThreadCheck("useWindow")) {
    return;
  }
  // An unknown number leaves the current window and its open containers as they were.
  if (windowRec(n) != nullptr) {
    g_currentWindow = n;
    g_containerStack.clear();
  }
}

} // namespace plat
