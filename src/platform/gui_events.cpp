// The one event queue of all windows, the blocking wait on it, and the
// pointer position.
#include <QCursor>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <thread>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "platform/gui_state.h"

namespace plat::gui {

namespace {

// Written by any thread under g_queueMutex (pushEvent, wake); read by the GUI
// thread under the same mutex.
std::mutex g_queueMutex;
std::condition_variable g_queueCv; // for waits before the GUI has started
std::deque<Event> g_queue;
bool g_woken = false;

Event g_last; // GUI thread only (the thread that calls waitEvent)

// The watcher of plat::testing::setEventWatcher (GUI thread only), and
// whether it runs now: a watcher is never entered again from inside itself.
std::function<void()> g_watcher;
bool g_watching = false;
// How often the watcher runs at least, in whichever loop the GUI thread is
// (0: only as events are handed over), and when it ran last.
int g_watchEveryMs = 0;
std::chrono::steady_clock::time_point g_watchedAt;
// Fires in every loop that runs on the GUI thread: the program's own waits
// and the toolkit's (a message box's, a file dialog's), which hand the
// program no event for as long as they run.  Made once the GUI has started.
QTimer* g_watchTimer = nullptr;

void runWatcher() {
  g_watching = true;
  g_watcher();
  g_watching = false;
  g_watchedAt = std::chrono::steady_clock::now();
}

// Hands the event over, after the watcher has had its look (whatever it
// looked at, the loop gets this event, and lastEvent() is this one).
Event handOver(const Event& e) {
  if (g_watcher && !g_watching && (!guiStarted() || onGuiThread())) {
    g_last = e;
    runWatcher();
    keepWatchTimer();
  }
  g_last = e;
  return e;
}

bool popEvent(Event& out) {
  std::lock_guard<std::mutex> lock(g_queueMutex);
  if (g_queue.empty()) {
    return false;
  }
  out = g_queue.front();
  g_queue.pop_front();
  return true;
}

// A close request waits in the queue (for the next waitEvent).
bool closeQueued() {
  std::lock_guard<std::mutex> lock(g_queueMutex);
  for (const Event& e : g_queue) {
    if (e.kind == EventClose) {
      return true;
    }
  }
  return false;
}

bool takeWake() {
  std::lock_guard<std::mutex> lock(g_queueMutex);
  const bool w = g_woken;
  g_woken = false;
  return w;
}

void wakeDispatcher() { wakeGuiDispatcher(); }

// Wait used before initGui (no event loop exists): sleeps on the queue's
// condition variable so that a loop without windows still does not spin.
Event waitWithoutGui(int ms) {
  std::unique_lock<std::mutex> lock(g_queueMutex);
  if (g_queue.empty() && !g_woken && ms > 0) {
    g_queueCv.wait_for(lock, std::chrono::milliseconds(ms),
                       [] { return !g_queue.empty() || g_woken; });
  }
  g_woken = false;
  Event e;
  if (!g_queue.empty()) {
    e = g_queue.front();
    g_queue.pop_front();
  }
  return e;
}

} // namespace

void keepWatchTimer() {
  if (!onGuiThread()) {
    return;
  }
  const bool wanted = g_watcher && g_watchEveryMs > 0;
  if (!wanted) {
    if (g_watchTimer != nullptr) {
      g_watchTimer->stop();
    }
    return;
  }
  if (g_watchTimer == nullptr) {
    g_watchTimer = new QTimer(qApp);
    QObject::connect(g_watchTimer, &QTimer::timeout, [] {
      // Only when no loop has handed an event over for a period: the
      // program's own passes keep the watcher going while they come.
      const auto due = g_watchedAt + std::chrono::milliseconds(g_watchEveryMs);
      if (g_watcher && !g_watching && std::chrono::steady_clock::now() >= due) {
        runWatcher();
      }
    });
  }
  if (!g_watchTimer->isActive() || g_watchTimer->interval() != g_watchEveryMs) {
    g_watchTimer->start(g_watchEveryMs);
  }
}

void pushEvent(const Event& e) {
  {
    std::lock_guard<std::mutex> lock(g_queueMutex);
    g_queue.push_back(e);
  }
  g_queueCv.notify_all();
  // Events are pushed from inside the GUI thread's own event processing, so
  // a blocking wait returns as soon as that processing ends; waking the
  // dispatcher also covers events pushed from elsewhere.
  if (!onGuiThread()) {
    wakeDispatcher();
  }
}

void controlEvent(int n, int subtype) {
  ControlRec* c = controlRec(n);
  if (c == nullptr) {
    return;
  }
  Event e;
  e.kind = EventControl;
  e.window = c->window;
  e.control = n;
  e.subtype = subtype;
  e.byMouse = mouseActive();
  if (e.byMouse) {
    e.x = mouseX(c->window);
    e.y = mouseY(c->window);
  }
  pushEvent(e);
}

void noteMouseRelease(QWidget* w, const QPointF& globalPos, Qt::MouseButton button) {
  if (button != Qt::LeftButton && button != Qt::RightButton) {
    return;
  }
  const int n = windowNumberOf(w);
  WindowRec* rec = windowRec(n);
  if (rec == nullptr || rec->client.isNull()) {
    return;
  }
  // Releases on the menu bar belong to the menus, not to the window.
  if (!rec->bar.isNull() && (w == rec->bar || rec->bar->isAncestorOf(w))) {
    return;
  }
  Event e;
  e.kind = button == Qt::LeftButton ? EventLeftUp : EventRightUp;
  e.window = n;
  const QPoint p = rec->client->mapFromGlobal(globalPos).toPoint();
  if (rec->client->rect().contains(p)) {
    e.x = p.x();
    e.y = p.y();
  }
  pushEvent(e);
}

} // namespace plat::gui

namespace plat {

using namespace plat::gui;

Event waitEvent(int ms) {
  if (!guiStarted()) {
    return handOver(waitWithoutGui(ms));
  }
  if (!onGuiThread()) {
    guiThreadCheck("waitEvent");
    return Event{};
  }
  Event e;
  if (ms <= 0) {
    // No waiting: the toolkit's pending work (painting, posted calls, input),
    // then the oldest event.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    runPostedWork();
    popEvent(e);
    takeWake();
    return handOver(e);
  }
  if (popEvent(e)) {
    return handOver(e);
  }
  static QTimer* timer = [] {
    auto* t = new QTimer(qApp);
    t->setSingleShot(true);
    t->setTimerType(Qt::PreciseTimer);
    return t;
  }();
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    if (takeWake()) {
      break;
    }
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      break;
    }
    // The timer only makes the blocking wait return at the deadline.
    timer->start(static_cast<int>((left.count() + 999) / 1000));
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    runPostedWork();
    if (popEvent(e)) {
      break;
    }
  }
  timer->stop();
  return handOver(e);
}

Event queuedEvent() {
  if (guiStarted() && !onGuiThread()) {
    guiThreadCheck("queuedEvent");
    return Event{}; // lastEvent() belongs to the GUI thread
  }
  Event e;
  if (!guiStarted()) {
    e = waitWithoutGui(0);
  } else {
    popEvent(e);
  }
  return handOver(e);
}

void delayKeepingEvents(int ms) {
  if (ms <= 0) {
    return;
  }
  if (!guiStarted() || !onGuiThread()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return;
  }
  static QTimer* timer = [] {
    auto* t = new QTimer(qApp);
    t->setSingleShot(true);
    t->setTimerType(Qt::PreciseTimer);
    return t;
  }();
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms);
  // A close request ends the pause: the program may be about to end, and
  // the user should not wait for a settle first.
  while (!closeQueued()) {
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      break;
    }
    timer->start(static_cast<int>((left.count() + 999) / 1000));
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    runPostedWork();
  }
  timer->stop();
}

const Event& lastEvent() { return g_last; }

void wake() {
  {
    std::lock_guard<std::mutex> lock(g_queueMutex);
    g_woken = true;
  }
  g_queueCv.notify_all();
  wakeDispatcher();
}

namespace {
// The pointer in window coordinates (under the menu bar); -1, -1 outside.
QPoint pointerIn(int window, const char* caller) {
  if (!guiThreadCheck(caller)) {
    return {-1, -1};
  }
  WindowRec* rec = windowRec(window);
  if (rec == nullptr || rec->client.isNull()) {
    return {-1, -1};
  }
  const QPoint p = rec->client->mapFromGlobal(QCursor::pos());
  return rec->client->rect().contains(p) ? p : QPoint(-1, -1);
}
} // namespace

int mouseX(int window) { return pointerIn(window, "mouseX").x(); }

int mouseY(int window) { return pointerIn(window, "mouseY").y(); }

} // namespace plat

namespace plat::testing {

void setEventWatcher(std::function<void()> watcher, int everyMs) {
  plat::gui::g_watcher = std::move(watcher);
  plat::gui::g_watchEveryMs = everyMs > 0 ? everyMs : 0;
  plat::gui::g_watchedAt = std::chrono::steady_clock::now();
  plat::gui::keepWatchTimer(); // before the GUI has started: initGui does it
}

} // namespace plat::testing
