// Message boxes, file and colour choosers, and the test hook that answers
// them.
//
// On the GUI thread a dialog runs its own loop (the caller waits, as a modal
// box must).  From any other thread the dialog is opened by the GUI thread
// without a loop of its own; only the asking thread waits for the answer,
// and the GUI thread's main loop goes on.
#include <QColorDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>

#include "platform/gui_state.h"
#include "platform/internal.h"

namespace plat::gui {

int g_modalDepth = 0;

namespace {

// Written by any thread under g_hookMutex; the hook is copied out and called
// without the lock, so it may itself wait or ask again.
std::mutex g_hookMutex;
DialogHook g_hook;

bool answeredByHook(const DialogRequest& req, DialogAnswer* out) {
  DialogHook hook;
  {
    std::lock_guard<std::mutex> lock(g_hookMutex);
    hook = g_hook;
  }
  if (!hook) {
    return false;
  }
  *out = hook(req);
  return true;
}

// The answer of a dialog shown for another thread.
struct Pending {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  DialogAnswer answer;
};

// Runs a dialog made by `make` and turns its result into an answer with
// `read`.  GUI thread: modal loop.  Other threads: opened by the GUI thread,
// the caller waits.
template <typename D>
DialogAnswer runDialog(std::function<D*()> make, std::function<DialogAnswer(D*, int)> read) {
  if (onGuiThread()) {
    // The dialog belongs to the window in front as the program sees it (the
    // one whose loop asks), also when the window system has yet to deliver
    // that window's activation.  Were activation given back to the window
    // active as the dialog opened, a box shown as a child window opens would
    // hand it to the window behind, taking it from the child, whose own
    // activation came in meanwhile: the child would end.  A dialog of the
    // program in front (one a worker thread raised) gets it back itself.
    QWidget* const active = QApplication::activeWindow();
    QPointer<QWidget> owner = active != nullptr && windowNumberOf(active) == 0 ? active : frontWindow();
    if (owner == nullptr) {
      owner = active;
    }
    std::unique_ptr<D> d(make());
    ++g_modalDepth;
    const int r = d->exec();
    --g_modalDepth;
    DialogAnswer a = read(d.get(), r);
    d.reset();
    // Give activation back to the window that asked (no deactivation event
    // was reported for the dialog).
    if (owner != nullptr) {
      owner->activateWindow();
    }
    return a;
  }
  auto pending = std::make_shared<Pending>();
  runOnGuiThread(
      [make, read, pending] {
        D* d = make();
        d->setAttribute(Qt::WA_DeleteOnClose);
        // Like a box without an owner window: the windows of the GUI thread
        // stay usable while the asking thread waits.
        d->setWindowModality(Qt::NonModal);
        QObject::connect(d, &QDialog::finished, [d, read, pending](int r) {
          DialogAnswer a = read(d, r);
          std::lock_guard<std::mutex> lock(pending->m);
          pending->answer = a;
          pending->done = true;
          pending->cv.notify_all();
        });
        d->open();
      },
      false);
  std::unique_lock<std::mutex> lock(pending->m);
  pending->cv.wait(lock, [&] { return pending->done; });
  return pending->answer;
}

// "Desc|*.qtp|All|*.*" -> "Desc (*.qtp);;All (*.*)"; patterns separated by
// ';' inside one pair become blank-separated.  The toolkit reads the
// patterns from the parentheses at the end; the dialog hides them
// (HideNameFilterDetails), so each entry shows its description exactly as
// the program wrote it: "Test (*.qtp)", not "Test (*.qtp) (*.qtp)".
QString qtFilter(const std::string& filter, int index, QString* selected) {
  QStringList parts = qs(filter).split('|');
  QStringList out;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QString pattern = parts[i + 1];
    pattern.replace(';', ' ');
    out << QString("%1 (%2)").arg(parts[i], pattern.simplified());
  }
  if (index >= 0 && index < out.size()) {
    *selected = out[index];
  }
  return out.join(";;");
}

DialogAnswer fileDialog(bool save, const std::string& title, const std::string& defaultFile,
                        const std::string& filter, int filterIndex) {
  return runDialog<QFileDialog>(
      [=] {
        QString selected;
        const QString f = qtFilter(filter, filterIndex, &selected);
        // The default may be a stored text with backslashes ("testplans\\").
        auto* d = new QFileDialog(nullptr, qs(title), qs(nativePath(defaultFile)), f);
        d->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        d->setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        d->setOption(QFileDialog::HideNameFilterDetails);
        if (!selected.isEmpty()) {
          d->selectNameFilter(selected);
        }
        return d;
      },
      [](QFileDialog* d, int r) {
        DialogAnswer a;
        if (r == QDialog::Accepted && !d->selectedFiles().isEmpty()) {
          a.path = ss(d->selectedFiles().first());
        }
        return a;
      });
}

} // namespace
} // namespace plat::gui

namespace plat {

using namespace plat::gui;

void setDialogHook(DialogHook hook) {
  std::lock_guard<std::mutex> lock(g_hookMutex);
  g_hook = std::move(hook);
}

int messageBox(const std::string& title, const std::string& text, unsigned flags) {
  DialogRequest req;
  req.kind = DialogMessage;
  req.title = title;
  req.text = text;
  req.flags = flags;
  DialogAnswer a;
  if (answeredByHook(req, &a)) {
    return a.result;
  }
  if (!guiStarted()) {
    // No screen to ask on: say it on stderr and take the safe answer.
    std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
    return (flags & MsgYesNo) ? ResultNo : ResultOk;
  }
  a = runDialog<QMessageBox>(
      [=] {
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        if (flags & MsgIconError) {
          icon = QMessageBox::Critical;
        } else if (flags & MsgIconWarning) {
          icon = QMessageBox::Warning;
        } else if (flags & MsgIconInfo) {
          icon = QMessageBox::Information;
        }
        auto* box = new QMessageBox(icon, qs(title), qs(text),
                                    (flags & MsgYesNo) ? (QMessageBox::Yes | QMessageBox::No)
                                                       : QMessageBox::StandardButtons(QMessageBox::Ok));
        box->setTextFormat(Qt::PlainText);
        return box;
      },
      [flags](QMessageBox* box, int) {
        DialogAnswer r;
        const auto b = box->standardButton(box->clickedButton());
        if (flags & MsgYesNo) {
          r.result = b == QMessageBox::Yes ? ResultYes : ResultNo;
        } else {
          r.result = ResultOk;
        }
        return r;
      });
  return a.result;
}

// The open- and save-file requesters: answered by the test hook when one is
// set, otherwise shown by the toolkit.
static std::string fileRequest(bool save, const std::string& title, const std::string& defaultFile,
                               const std::string& filter, int filterIndex) {
  DialogRequest req;
  req.kind = save ? DialogSaveFile : DialogOpenFile;
  req.title = title;
  req.defaultFile = defaultFile;
  req.filter = filter;
  req.filterIndex = filterIndex;
  DialogAnswer a;
  if (answeredByHook(req, &a)) {
    return a.path;
  }
  if (!guiStarted()) {
    return "";
  }
  return fileDialog(save, title, defaultFile, filter, filterIndex).path;
}

std::string openFileDialog(const std::string& title, const std::string& defaultFile,
                           const std::string& filter, int filterIndex) {
  return fileRequest(false, title, defaultFile, filter, filterIndex);
}

std::string saveFileDialog(const std::string& title, const std::string& defaultFile,
                           const std::string& filter, int filterIndex) {
  return fileRequest(true, title, defaultFile, filter, filterIndex);
}

int colorDialog(int initialRgb) {
  DialogRequest req;
  req.kind = DialogColor;
  req.initialRgb = initialRgb;
  DialogAnswer a;
  if (answeredByHook(req, &a)) {
    return a.rgb;
  }
  if (!guiStarted()) {
    return -1;
  }
  a = runDialog<QColorDialog>(
      [initialRgb] { return new QColorDialog(plat::internal::toQColor(initialRgb)); },
      [](QColorDialog* d, int r) {
        DialogAnswer x;
        x.rgb = r == QDialog::Accepted ? plat::internal::fromQColor(d->selectedColor()) : -1;
        return x;
      });
  return a.rgb;
}

} // namespace plat
