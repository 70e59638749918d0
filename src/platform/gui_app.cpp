// Application start, the GUI thread and the hand-over of work to it.
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QMouseEvent>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>

#include "platform/gui_state.h"

namespace plat::gui {

namespace {

int g_mouseDepth = 0; // GUI thread only

// The application object.  notify() sees every event delivered to a widget,
// so it can mark control events raised during a mouse delivery as byMouse
// and report button releases over any part of our windows (background,
// image, text, container, or the inside of a list).
class VelkApplication : public QApplication {
public:
  VelkApplication(int& argc, char** argv) : QApplication(argc, argv) {}

  bool notify(QObject* receiver, QEvent* e) override {
    const QEvent::Type t = e->type();
    const bool mouse = t == QEvent::MouseButtonPress || t == QEvent::MouseButtonRelease ||
                       t == QEvent::MouseButtonDblClick;
    if (!mouse || !receiver->isWidgetType()) {
      return QApplication::notify(receiver, e);
    }
    auto* w = static_cast<QWidget*>(receiver);
    auto* me = static_cast<QMouseEvent*>(e);
    const QPointF global = me->globalPosition();
    const Qt::MouseButton button = me->button();
    bool result;
    {
      MouseScope scope;
      result = QApplication::notify(receiver, e);
    }
    // Reported after delivery, so that a control event raised by the same
    // click comes first in the queue, as the click's own event.
    if (t == QEvent::MouseButtonRelease) {
      noteMouseRelease(w, global, button);
    }
    return result;
  }
};

std::atomic<bool> g_started{false};
QApplication* g_app = nullptr;

// Work handed to the GUI thread by other threads, oldest first.  The queue
// is ours (a std::mutex), not the toolkit's posted events, so that the
// hand-over is one that ThreadSanitizer sees; the other thread then only
// wakes the GUI thread's event dispatcher.
std::mutex g_postedMutex;
std::deque<std::function<void()>> g_posted; // guarded by g_postedMutex

} // namespace

MouseScope::MouseScope(bool active) : active_(active) {
  if (active_) {
    ++g_mouseDepth;
  }
}
MouseScope::~MouseScope() {
  if (active_) {
    --g_mouseDepth;
  }
}
bool mouseActive() { return g_mouseDepth > 0; }

std::atomic<int> g_offGuiThreadCalls{0};

bool guiThreadCheck(const char* what) {
  if (!g_started.load()) {
    return false;
  }
  if (QThread::currentThread() != g_app->thread()) {
    g_offGuiThreadCalls.fetch_add(1);
#ifndef NDEBUG
    std::fprintf(stderr, "velk: %s called off the GUI thread; ignored\n", what);
#endif
    return false;
  }
  return true;
}

QString qs(const std::string& s) { return QString::fromStdString(s); }
std::string ss(const QString& s) { return s.toStdString(); }

void wakeGuiDispatcher() {
  if (!g_started.load()) {
    return;
  }
  if (QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance(g_app->thread())) {
    d->wakeUp(); // thread-safe
  }
}

void runPostedWork() {
  if (!g_started.load() || QThread::currentThread() != g_app->thread()) {
    return;
  }
  for (;;) {
    std::function<void()> f;
    {
      std::lock_guard<std::mutex> lock(g_postedMutex);
      if (g_posted.empty()) {
        return;
      }
      f = std::move(g_posted.front());
      g_posted.pop_front();
    }
    f();
  }
}

} // namespace plat::gui

namespace plat {

void initGui() {
  static std::once_flag once;
  std::call_once(once, [] {
    // QApplication keeps references to argc and argv for its whole life.
    static int argc = 1;
    static char name[] = "velk";
    static char* argv[] = {name, nullptr};
    if (QApplication::instance() == nullptr) {
      gui::g_app = new gui::VelkApplication(argc, argv);
    } else {
      gui::g_app = qobject_cast<QApplication*>(QApplication::instance());
    }
    // Windows are closed by the program only, never as a side effect.
    QApplication::setQuitOnLastWindowClosed(false);
    // A steady text caret: a blinking one repaints the focused edit twice a
    // second for as long as the program runs, which is most of what an idle
    // window costs.
    QApplication::setCursorFlashTime(0);
    gui::installStyle();
    // Work handed over by other threads runs whenever the GUI thread's
    // dispatcher wakes or is about to sleep, in whichever loop it runs (the
    // program's own wait, a dialog's, a message box's).
    if (QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance(gui::g_app->thread())) {
      QObject::connect(d, &QAbstractEventDispatcher::awake, gui::g_app, [] { gui::runPostedWork(); });
      QObject::connect(d, &QAbstractEventDispatcher::aboutToBlock, gui::g_app, [] { gui::runPostedWork(); });
    }
    gui::g_started.store(true);
    // A watcher set before the program started keeps its period from now on.
    gui::keepWatchTimer();
  });
}

bool guiStarted() { return gui::g_started.load(); }

bool onGuiThread() {
  return gui::g_started.load() && QThread::currentThread() == gui::g_app->thread();
}

void runOnGuiThread(std::function<void()> f, bool wait) {
  if (!f) {
    return;
  }
  if (!gui::g_started.load()) {
    // No GUI thread exists: nothing may touch widgets, so the work is dropped.
    std::fprintf(stderr, "velk: runOnGuiThread before initGui; ignored\n");
    return;
  }
  if (onGuiThread()) {
    f();
    return;
  }
  if (!wait) {
    {
      std::lock_guard<std::mutex> lock(gui::g_postedMutex);
      gui::g_posted.push_back(std::move(f));
    }
    gui::wakeGuiDispatcher();
    return;
  }
  // The caller waits until f has run on the GUI thread.
  struct Done {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
  };
  auto done = std::make_shared<Done>();
  {
    std::lock_guard<std::mutex> lock(gui::g_postedMutex);
    gui::g_posted.push_back([f = std::move(f), done] {
      f();
      std::lock_guard<std::mutex> l(done->m);
      done->done = true;
      done->cv.notify_all();
    });
  }
  gui::wakeGuiDispatcher();
  std::unique_lock<std::mutex> lock(done->m);
  done->cv.wait(lock, [&] { return done->done; });
}

} // namespace plat
