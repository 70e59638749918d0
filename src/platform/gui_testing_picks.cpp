// Test helper for picks in drop-down lists, list boxes and trees, made with
// real mouse and keyboard input on the widgets.
#include "platform/gui_testing.h"

#include <QComboBox>
#include <QCursor>
#include <QKeyEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QTreeWidget>

#include "platform/gui_state.h"
#include "platform/internal.h"

namespace plat::testing {

using namespace plat::gui;

namespace {

void sendMouse(QWidget* target, QEvent::Type type, QPoint local, Qt::MouseButton button, Qt::MouseButtons held) {
  const QPointF global = target->mapToGlobal(QPointF(local));
  QCursor::setPos(global.toPoint());
  QMouseEvent e(type, QPointF(local), global, button, held, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &e);
}

void click(QWidget* target, QPoint local) {
  sendMouse(target, QEvent::MouseButtonPress, local, Qt::LeftButton, Qt::LeftButton);
  sendMouse(target, QEvent::MouseButtonRelease, local, Qt::LeftButton, Qt::NoButton);
}

void sendKey(QWidget* target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QKeyEvent press(QEvent::KeyPress, key, modifiers);
  QCoreApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, key, modifiers);
  QCoreApplication::sendEvent(target, &release);
}

// Opens the drop-down list (a click on the box, or Alt+Down), then picks the
// entry in it (moving the pointer onto it and clicking, or walking to it
// with the arrow keys and pressing Return), as a person does.
bool pickInCombo(QComboBox* cb, int index, bool byMouse) {
  if (index < 0 || index >= cb->count()) {
    return false;
  }
  QAbstractItemView* view = cb->view();
  if (byMouse) {
    const QPoint centre(cb->width() / 2, cb->height() / 2);
    sendMouse(cb, QEvent::MouseButtonPress, centre, Qt::LeftButton, Qt::LeftButton);
  } else {
    sendKey(cb, Qt::Key_Down, Qt::AltModifier);
  }
  settle();
  if (!view->isVisible()) {
    return false;
  }
  if (byMouse) {
    // The release of the press that opened the list lands in the list.
    QWidget* viewport = view->viewport();
    const QPoint pressedAt = viewport->mapFromGlobal(QCursor::pos());
    sendMouse(viewport, QEvent::MouseButtonRelease, pressedAt, Qt::LeftButton, Qt::NoButton);
    const QModelIndex item = view->model()->index(index, cb->modelColumn(), cb->rootModelIndex());
    view->scrollTo(item);
    const QPoint at = view->visualRect(item).center();
    sendMouse(viewport, QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
    click(viewport, at);
  } else {
    const int from = view->currentIndex().isValid() ? view->currentIndex().row() : 0;
    for (int row = from; row < index; ++row) sendKey(view, Qt::Key_Down);
    for (int row = from; row > index; --row) sendKey(view, Qt::Key_Up);
    sendKey(view, Qt::Key_Return);
  }
  settle();
  if (view->isVisible()) {
    cb->hidePopup();
    return false;
  }
  return true;
}

// A click on the item (its parents opened and the view scrolled to it), or
// from the keyboard: the arrow keys from the current item to it (each step a
// pick), or Return on the item already selected.
bool pickInTree(ControlRec* c, int index, bool byMouse) {
  if (index < 0 || index >= static_cast<int>(c->tree.size())) {
    return false;
  }
  auto* t = static_cast<QTreeWidget*>(c->widget.data());
  QTreeWidgetItem* item = c->tree[index].item;
  t->scrollToItem(item);
  if (byMouse) {
    click(t->viewport(), t->visualItemRect(item).center());
    return true;
  }
  t->setFocus(Qt::TabFocusReason);
  if (t->currentItem() == nullptr) {
    sendKey(t, Qt::Key_Home);
  }
  bool moved = false;
  for (int guard = 0; t->currentItem() != item && guard < static_cast<int>(c->tree.size()); ++guard) {
    const bool below = t->visualItemRect(item).top() > t->visualItemRect(t->currentItem()).top();
    sendKey(t, below ? Qt::Key_Down : Qt::Key_Up);
    moved = true;
  }
  if (t->currentItem() != item) {
    return false;
  }
  if (!item->isSelected()) {
    sendKey(t, Qt::Key_Space); // selects it
  } else if (!moved) {
    sendKey(t, Qt::Key_Return); // picks the item already selected again
  }
  return true;
}

} // namespace

bool selectItem(int n, int index, bool byMouse) {
  ControlRec* c = onGuiThread() ? controlRec(n) : nullptr;
  if (c == nullptr || !c->widget->isVisible() || !c->widget->isEnabled()) {
    return false;
  }
  switch (c->type) {
    case CtlCombo: return pickInCombo(static_cast<QComboBox*>(c->widget.data()), index, byMouse);
    case CtlListBox: {
      auto* l = static_cast<QListWidget*>(c->widget.data());
      if (index < 0 || index >= l->count()) return false;
      MouseScope mouse(byMouse);
      l->setCurrentRow(index);
      return true;
    }
    case CtlTree: return pickInTree(c, index, byMouse);
    default: return false;
  }
}

} // namespace plat::testing
