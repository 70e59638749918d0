// Simulated user actions for tests: real toolkit input delivered to the
// numbered objects.
#include "platform/gui_testing.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTreeWidget>

#include "platform/gui_image_view.h"
#include "platform/gui_state.h"
#include "platform/internal.h"

namespace plat::testing {

using namespace plat::gui;

namespace {

// The thread test comes before the lookup because the control registry belongs to the GUI thread.
// isVisible() is also false when a parent is hidden, so a control in a hidden window is refused
// like an unknown number. The simulated actions below turn a null result into false and deliver
// nothing.
ControlRec* usable(int n) {
  if (!onGuiThread()) {
    return nullptr;
  }
  ControlRec* c = controlRec(n);
  return (c != nullptr && c->widget->isVisible()) ? c : nullptr;
}

// Press and release at `local` in `target`, as the window system would
// deliver them (through the application object).
void pressRelease(QWidget* target, QPoint local, Qt::MouseButton button) {
  const QPointF global = target->mapToGlobal(QPointF(local));
  // The pointer itself is moved as well, so that a handler asking QCursor for the position gets
  // the same point as the event carries.
  QCursor::setPos(global.toPoint());
  // The last two button arguments are the one that changed and the set held afterwards: a press
  // lists its button in both, the release leaves the held set empty. sendEvent runs the handlers
  // before it returns, so events on the stack are enough.
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(local), global, button, button, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(local), global, button, Qt::NoButton,
                      Qt::NoModifier);
  QCoreApplication::sendEvent(target, &release);
}

// Sends a mouse event of `type` at `local` in `target`, as the window
// system would deliver it (through the application object).
void sendMouse(QWidget* target, QEvent::Type type, QPoint local, Qt::MouseButton button, Qt::MouseButtons held) {
  const QPointF global = target->mapToGlobal(QPointF(local));
  QCursor::setPos(global.toPoint());
  QMouseEvent e(type, QPointF(local), global, button, held, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &e);
}

// The widget of control n that lies under (x, y) of the control, and that
// point in its own coordinates.
QWidget* targetAt(ControlRec* c, int x, int y, QPoint* local) {
  QWidget* w = c->widget;
  const QPoint p(x, y);
  // childAt gives null where no child lies, and the control itself then takes the event. A list or
  // tree receives mouse input in its viewport child, so sending to the control alone would miss
  // its items.
  QWidget* target = w->childAt(p);
  if (target == nullptr) {
    target = w;
  }
  *local = target->mapFrom(w, p);
  return target;
}

} // namespace

// True means the input was delivered, not that the control reacted: unlike keyClickControl, this
// does not refuse a disabled control.
bool clickControlAt(int n, int x, int y, bool right) {
  ControlRec* c = usable(n);
  if (c == nullptr) {
    return false;
  }
  QPoint local;
  QWidget* target = targetAt(c, x, y, &local);
  pressRelease(target, local, right ? Qt::RightButton : Qt::LeftButton);
  return true;
}

bool doubleClickControlAt(int n, int x, int y) {
  ControlRec* c = usable(n);
  if (c == nullptr) {
    return false;
  }
  QPoint local;
  QWidget* target = targetAt(c, x, y, &local);
  // Qt reports a double click as press, release, double-click, release: the second press is
  // replaced by the double-click event, so only a release follows it.
  pressRelease(target, local, Qt::LeftButton);
  sendMouse(target, QEvent::MouseButtonDblClick, local, Qt::LeftButton, Qt::LeftButton);
  sendMouse(target, QEvent::MouseButtonRelease, local, Qt::LeftButton, Qt::NoButton);
  return true;
}

bool dragControl(int n, int x1, int y1, int x2, int y2) {
  ControlRec* c = usable(n);
  if (c == nullptr) {
    return false;
  }
  QPoint from;
  QWidget* target = targetAt(c, x1, y1, &from);
  // The target's coordinates differ from the control's by an offset only, so the distance dragged
  // can be added to the starting point unchanged. The target is looked up once and keeps receiving
  // the moves even when they leave it, as a widget does while a button is held on it.
  const QPoint to = from + QPoint(x2 - x1, y2 - y1);
  sendMouse(target, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
  constexpr int Steps = 4;
  for (int i = 1; i <= Steps; ++i) {
    // Multiplying before dividing makes the last step land exactly on the end point. A drag of 10
    // pixels moves to 3, 5, 8 and 10, as QPoint rounds its division. A move names no changed
    // button, only the left one as held.
    sendMouse(target, QEvent::MouseMove, from + (to - from) * i / Steps, Qt::NoButton, Qt::LeftButton);
  }
  sendMouse(target, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
  return true;
}

bool clickControl(int n, bool right) {
  ControlRec* c = usable(n);
  if (c == nullptr) {
    return false;
  }
  QWidget* w = c->widget;
  const QPoint centre(w->width() / 2, w->height() / 2);
  QWidget* target = w->childAt(centre);
  if (target == nullptr) {
    target = w;
  }
  pressRelease(target, target->mapFrom(w, centre), right ? Qt::RightButton : Qt::LeftButton);
  return true;
}

// Space presses a button on key down and clicks it on key up, so both events are needed. They go
// straight to the widget, which therefore need not have the focus.
bool keyClickControl(int n) {
  ControlRec* c = usable(n);
  if (c == nullptr || !c->widget->isEnabled()) {
    return false;
  }
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
  QCoreApplication::sendEvent(c->widget, &press);
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, " ");
  QCoreApplication::sendEvent(c->widget, &release);
  return true;
}

// The point is relative to the client area, below any menu bar. A press is delivered before the
// release, so a control under the point gets a full click.
bool mouseRelease(int window, int x, int y, bool right) {
  WindowRec* rec = onGuiThread() ? windowRec(window) : nullptr;
  if (rec == nullptr || !rec->client->isVisible()) {
    return false;
  }
  const QPoint p(x, y);
  QWidget* target = rec->client->childAt(p);
  if (target == nullptr) {
    target = rec->client;
  }
  pressRelease(target, target->mapFrom(rec->client.data(), p), right ? Qt::RightButton : Qt::LeftButton);
  return true;
}

bool focusControl(int n) {
  ControlRec* c = usable(n);
  if (c == nullptr || !c->widget->isEnabled()) {
    return false;
  }
  c->widget->setFocus(Qt::TabFocusReason);
  settle();
  // Read only after pending events have run: a handler may have moved the focus on, and a widget
  // in an inactive window does not hold it yet.
  return c->widget->hasFocus();
}

bool typeText(int n, const std::string& text) {
  ControlRec* c = usable(n);
  if (c == nullptr || c->type != CtlEdit || !c->widget->isEnabled()) {
    return false;
  }
  for (QChar ch : QString::fromStdString(text)) {
    // The key code is 0, so the edit field has only the event's text to go by. Each character gets
    // its own press and release.
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
    QCoreApplication::sendEvent(c->widget, &press);
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
    QCoreApplication::sendEvent(c->widget, &release);
  }
  return true;
}

bool triggerMenuItem(int item) {
  if (!onGuiThread()) {
    return false;
  }
  // Menus are searched in ascending number, and the first live action with this item number
  // decides: if it is disabled the search ends with false, even if a later menu has the same
  // number. Entries whose action has been deleted are passed over.
  for (auto& [number, menu] : g_menus) {
    auto it = menu.items.find(item);
    if (it != menu.items.end() && !it->second.action.isNull()) {
      if (!it->second.action->isEnabled()) {
        return false;
      }
      it->second.action->trigger();
      return true;
    }
  }
  return false;
}

// True says that the close request was made, not that the window has gone: the window's closeEvent
// turns it into an event for the program.
bool requestClose(int window) {
  WindowRec* rec = onGuiThread() ? windowRec(window) : nullptr;
  if (rec == nullptr) {
    return false;
  }
  rec->top->close();
  return true;
}

bool activate(int window) {
  WindowRec* rec = onGuiThread() ? windowRec(window) : nullptr;
  if (rec == nullptr) {
    return false;
  }
  rec->top->show();
  raiseWindow(rec->top);
  rec->top->activateWindow();
  // activateWindow() only asks the window system, which may answer late or refuse. This sets Qt's
  // own idea of the active window directly, and settle() then delivers what is pending.
  QApplication::setActiveWindow(rec->top);
  settle();
  return true;
}

void activateOtherApplication() {
  if (!onGuiThread()) {
    return;
  }
  QApplication::setActiveWindow(nullptr);
  settle();
}

bool resizeByUser(int window, int w, int h) {
  WindowRec* rec = onGuiThread() ? windowRec(window) : nullptr;
  if (rec == nullptr || !rec->top->isVisible() || w <= 0 || h <= 0) {
    return false;
  }
  // programmedSize is left alone, so the window can tell this change from one the program made; a
  // resize to that very size raises no event. The size is that of the whole top-level widget, menu
  // bar included.
  rec->top->resize(w, h);
  settle();
  return true;
}

bool moveByUser(int window, int x, int y) {
  WindowRec* rec = onGuiThread() ? windowRec(window) : nullptr;
  if (rec == nullptr || !rec->top->isVisible()) {
    return false;
  }
  rec->top->move(x, y);
  settle();
  return true;
}

bool maximizeByUser(int window, bool maximize) {
  WindowRec* rec = onGuiThread() ? windowRec(window) : nullptr;
  if (rec == nullptr || !rec->top->isVisible() || !(rec->flags & WinMaximize)) {
    return false;
  }
  if (maximize) {
    rec->top->showMaximized();
  } else {
    rec->top->showNormal();
  }
  settle();
  return true;
}

// Handles what is pending and returns without waiting for more. Off the GUI thread it does
// nothing.
void settle() {
  if (onGuiThread()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
}

void clearEvents() {
  while (plat::waitEvent(0).kind != EventNone) {
  }
}

// Settling first lets pending toolkit input become queued events. Kind 0 takes everything; with
// another kind the queue is still emptied, and events that do not match are dropped, so two kinds
// cannot be fetched by two calls in a row.
std::vector<Event> takeEvents(int kind) {
  std::vector<Event> taken;
  settle();
  for (Event e = plat::waitEvent(0); e.kind != EventNone; e = plat::waitEvent(0)) {
    if (kind == 0 || e.kind == kind) {
      taken.push_back(e);
    }
  }
  return taken;
}

int offGuiThreadCalls() { return g_offGuiThreadCalls.load(); }

void closeAllWindows() {
  if (!onGuiThread()) {
    return;
  }
  // The numbers are copied first so that the loop does not walk g_windows while closeWindow runs.
  std::vector<int> numbers;
  for (const auto& [n, rec] : g_windows) {
    numbers.push_back(n);
  }
  for (int n : numbers) {
    plat::closeWindow(n);
  }
  // Settle before clearing, so that events raised by the closing are thrown away too and do not
  // reach the next test.
  settle();
  clearEvents();
}

void failNextWindowOpen(int n) { g_failWindowOpen = n > 0 ? n : 0; }

std::string toolTip(int n) {
  ControlRec* c = onGuiThread() ? controlRec(n) : nullptr;
  return c != nullptr ? ss(c->widget->toolTip()) : std::string();
}

int clientTop(int window) {
  WindowRec* w = onGuiThread() ? windowRec(window) : nullptr;
  return w != nullptr && !w->client.isNull() ? w->client->y() : -1;
}

int shownMenuBarHeight(int window) {
  WindowRec* w = onGuiThread() ? windowRec(window) : nullptr;
  if (w == nullptr) {
    return -1;
  }
  return w->bar.isNull() || !w->bar->isVisible() ? 0 : w->bar->height();
}

// Numbers come out in ascending order, the order of the map. Records whose widget has been deleted
// are left out.
std::vector<int> windowControls(int window) {
  std::vector<int> numbers;
  if (!onGuiThread()) {
    return numbers;
  }
  for (const auto& [n, c] : g_controls) {
    if (c.window == window && !c.widget.isNull()) {
      numbers.push_back(n);
    }
  }
  return numbers;
}

namespace {
// Centre is tested first; an alignment with neither the centre nor the right flag counts as left.
char alignmentLetter(Qt::Alignment a) {
  return (a & Qt::AlignHCenter) ? 'C' : (a & Qt::AlignRight) ? 'R' : 'L';
}

// The part of `box` (in w's coordinates) that w's ancestors leave visible:
// a text may reach past the edge of its window.
QRect visiblePart(const QWidget* w, QRect box) {
  QPoint offset(0, 0);
  for (const QWidget* p = w; p->parentWidget() != nullptr && !p->isWindow(); p = p->parentWidget()) {
    offset += p->pos();
    // offset is w's position within the parent, so shifting the parent's rectangle back by it
    // expresses it in w's coordinates. With w at x 90 in a parent 100 wide, a box 30 wide is cut
    // to 10. The window's own rectangle is the last to clip.
    box &= p->parentWidget()->rect().translated(-offset);
  }
  return box;
}

// Lines of height fm.height() that a box `height` high shows in full, one
// every lineSpacing().
int linesShown(const QFontMetrics& fm, int height) {
  // The first line needs only the font height, each further one a full spacing. With height 13 and
  // spacing 15, a box 40 high shows 1 + 27 / 15 = 2 lines; a third would end at 43.
  return height < fm.height() ? 0 : 1 + (height - fm.height()) / std::max(1, fm.lineSpacing());
}
} // namespace

char textAlignment(int n) {
  ControlRec* c = onGuiThread() ? controlRec(n) : nullptr;
  if (c == nullptr) {
    return 0;
  }
  switch (c->type) {
  case CtlText: return alignmentLetter(static_cast<QLabel*>(c->widget.data())->alignment());
  case CtlCheckBox: return 'L';
  case CtlButton:
  case CtlToggle: return alignmentLetter(buttonTextAlignment(c->widget));
  default: return 0;
  }
}

bool textRoom(int n, TextRoom& out) {
  ControlRec* c = onGuiThread() ? controlRec(n) : nullptr;
  // isVisibleTo asks whether the control would show if its window did, so a layout can be measured
  // before the window is opened to view. A control hidden on its own account is refused.
  if (c == nullptr || !c->widget->isVisibleTo(c->widget->window())) {
    return false;
  }
  QWidget* w = c->widget;
  const QFontMetrics fm(w->font());
  out = TextRoom{};
  switch (c->type) {
  case CtlText: {
    auto* l = static_cast<QLabel*>(w);
    QRect box = l->contentsRect().adjusted(l->margin(), l->margin(), -l->margin(), -l->margin());
    if (l->indent() > 0) {
      box.adjust(l->indent(), 0, 0, 0);
    } else if (l->indent() < 0 && l->frameWidth() > 0) {
      // QLabel's rule for an unset indent: a framed label keeps half the width of an x free.
      box.adjust(fm.horizontalAdvance(QLatin1Char('x')) / 2, 0, 0, 0);
    }
    const int flags = static_cast<int>(l->alignment()) | (l->wordWrap() ? Qt::TextWordWrap : 0);
    const QRect shown = visiblePart(l, box);
    // Text is wrapped at the label's full box, as the label does it, and only then compared with
    // the part its ancestors leave visible. The huge height keeps the measurement from being
    // limited downwards.
    const QRect used = fm.boundingRect(QRect(0, 0, std::max(1, box.width()), 1 << 20), flags, l->text());
    // This is the width without wrapping, so it can exceed the room while the text still fits: 150
    // needed in a room of 100 is fine when two lines have space.
    out.needed = widestLine(fm, l->text());
    out.room = shown.width();
    const int spacing = std::max(1, fm.lineSpacing());
    // Adding the spacing and removing one font height turns a height back into a line count: with
    // height 13 and spacing 15, two lines measure 28, and (28 + 15 - 13) / 15 = 2.
    out.lines = l->text().isEmpty() ? 0 : (used.height() + spacing - fm.height()) / spacing;
    out.fitLines = linesShown(fm, shown.height());
    out.fits = l->text().isEmpty() || (used.width() <= shown.width() && used.height() <= shown.height());
    return true;
  }
  case CtlButton:
  case CtlToggle:
  case CtlCheckBox: {
    auto* b = static_cast<QAbstractButton*>(w);
    if (!b->icon().isNull()) {
      return false;
    }
    QStyleOptionButton opt;
    // Fills in the widget's rectangle and state, from which the style derives the contents. Under
    // VelkStyle a button 60 wide leaves 56 for centred text and 54 for text aligned left or right.
    opt.initFrom(b);
    opt.text = b->text();
    const QRect box =
        c->type == CtlCheckBox
            ? b->style()->subElementRect(QStyle::SE_CheckBoxContents, &opt, b)
            : buttonTextRect(b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b),
                             buttonTextAlignment(b));
    const QRect shown = visiblePart(b, box);
    // Drawn in the font the style condenses the text to (gui_style.cpp).
    const QString units = widestUnits(b, b->text());
    // The same steps as VelkStyle::drawControl takes for a push button, so the measured font is
    // the drawn one. The fit is to the full box, not the visible part, since drawing knows nothing
    // of the clipping.
    const QFontMetrics drawn(fittedFont(b->font(), units, box.width()));
    out.needed = widestLine(drawn, units);
    out.room = shown.width();
    out.lines = static_cast<int>(b->text().count(QLatin1Char('\n'))) + 1;
    if (buttonTextWraps(b)) {
      const QRect used =
          drawn.boundingRect(QRect(0, 0, std::max(1, box.width()), 1 << 20), Qt::TextWordWrap, b->text());
      const int spacing = std::max(1, drawn.lineSpacing());
      out.lines = (used.height() + spacing - drawn.height()) / spacing;
    }
    out.fitLines = linesShown(fm, shown.height());
    // For a wrapping button the needed width is that of its widest word, so width and line count
    // are judged separately.
    out.fits = out.needed <= out.room && out.lines <= out.fitLines;
    return true;
  }
  default: return false;
  }
}

namespace {
// Returns -1 for a null image or a point outside it, which lets the callers pass on whatever they
// obtained unchecked.
int pixelOf(const QImage& img, int x, int y) {
  if (img.isNull() || x < 0 || y < 0 || x >= img.width() || y >= img.height()) {
    return -1;
  }
  return plat::internal::fromQColor(img.pixelColor(x, y));
}
} // namespace

int shownItemPixel(int n, int index, int x, int y) {
  ControlRec* c = onGuiThread() ? controlRec(n) : nullptr;
  QIcon icon;
  QSize size;
  if (c != nullptr && c->type == CtlListBox) {
    auto* l = static_cast<QListWidget*>(c->widget.data());
    if (index >= 0 && index < l->count()) icon = l->item(index)->icon();
    size = l->iconSize();
  } else if (c != nullptr && c->type == CtlTree && index >= 0 && index < static_cast<int>(c->tree.size())) {
    // The index counts items in display order across all levels, as the record's tree list holds
    // them.
    icon = c->tree[index].item->icon(0);
    size = static_cast<QTreeWidget*>(c->widget.data())->iconSize();
  }
  return icon.isNull() ? -1 : pixelOf(icon.pixmap(size).toImage(), x, y);
}

int renderedPixel(int window, int x, int y) {
  WindowRec* w = onGuiThread() ? windowRec(window) : nullptr;
  if (w == nullptr || w->client.isNull()) {
    return -1;
  }
  // grab() paints the client area and its children into a pixmap, so windows lying in front do not
  // affect the result.
  return pixelOf(w->client->grab().toImage(), x, y);
}

bool saveRenderedWindow(int window, const std::string& path) {
  WindowRec* w = onGuiThread() ? windowRec(window) : nullptr;
  if (w == nullptr || w->client.isNull()) {
    return false;
  }
  return w->client->grab().toImage().save(QString::fromStdString(path), "PNG");
}

int shownImage(int n) {
  ControlRec* c = onGuiThread() ? controlRec(n) : nullptr;
  return c != nullptr && (c->type == CtlImage || c->type == CtlImageButton) ? c->image : 0;
}

int shownPixel(int n, int x, int y) {
  ControlRec* c = onGuiThread() ? controlRec(n) : nullptr;
  if (c == nullptr) {
    return -1;
  }
  if (c->type == CtlImage) {
    return pixelOf(static_cast<ImageView*>(c->widget.data())->shown(), x, y);
  }
  // Stays null for a control of another type, and pixelOf then answers -1.
  QImage img;
  if (c->type == CtlImageButton) {
    auto* b = static_cast<QPushButton*>(c->widget.data());
    img = b->icon().pixmap(b->iconSize()).toImage();
  }
  return pixelOf(img, x, y);
}

} // namespace plat::testing
