// Numbered controls: creation, containers, existence and freeing.
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>

#include <algorithm>

#include "platform/gui_image_view.h"
#include "platform/gui_state.h"
#include "platform/internal.h"

namespace plat::gui {

std::map<int, ControlRec> g_controls;
std::vector<QPointer<QWidget>> g_containerStack;

ControlRec* controlRec(int n) {
  auto it = g_controls.find(n);
  if (it == g_controls.end() || it->second.widget.isNull()) {
    return nullptr;
  }
  return &it->second;
}

void forgetControlsUnder(QWidget* root) {
  for (auto it = g_controls.begin(); it != g_controls.end();) {
    QWidget* w = it->second.widget;
    if (w == nullptr || w == root || root->isAncestorOf(w)) {
      it = g_controls.erase(it);
    } else {
      ++it;
    }
  }
}

namespace {

// Parent of a new control: the innermost open container, else the client
// area of the current window.  Sets *window to the window that holds it.
QWidget* newParent(int* window) {
  while (!g_containerStack.empty() && g_containerStack.back().isNull()) {
    g_containerStack.pop_back();
  }
  WindowRec* rec = windowRec(g_currentWindow);
  if (rec == nullptr) {
    return nullptr;
  }
  *window = g_currentWindow;
  if (!g_containerStack.empty()) {
    return g_containerStack.back();
  }
  return rec->client;
}

// Resolves Any and frees an old control of the same number.  0 when no
// control can be made here.
int claimNumber(int n, const char* what) {
  if (!guiThreadCheck(what) || (n <= 0 && n != Any)) {
    return 0;
  }
  if (n == Any) {
    n = 100000;
    while (g_controls.count(n) != 0) {
      ++n;
    }
  } else if (controlRec(n) != nullptr) {
    freeControl(n);
  }
  return n;
}

int registerControl(int n, int type, int window, unsigned flags, QWidget* w, int x, int y, int cw, int ch) {
  w->setGeometry(x, y, std::max(0, cw), std::max(0, ch));
  w->show();
  ControlRec& c = g_controls[n];
  c = ControlRec{};
  c.number = n;
  c.type = type;
  c.window = window;
  c.flags = flags;
  c.widget = w;
  return n;
}

Qt::Alignment textAlignment(unsigned flags) {
  if (flags & TextCenter) {
    return Qt::AlignHCenter;
  }
  if (flags & TextRight) {
    return Qt::AlignRight;
  }
  return Qt::AlignLeft;
}

// QPushButton has no text alignment of its own: the style reads it from a
// property (gui_style.cpp).
void alignButtonText(QPushButton* b, unsigned flags) {
  if (flags & TextRight) {
    b->setProperty(kButtonAlignProperty, static_cast<int>(Qt::AlignRight));
  } else if (flags & TextLeft) {
    b->setProperty(kButtonAlignProperty, static_cast<int>(Qt::AlignLeft));
  }
}

// Refuses typed characters other than digits, as an edit that takes whole
// numbers only.  Editing keys, shortcuts and text set by the program pass.
class DigitsOnly : public QObject {
public:
  using QObject::QObject;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) {
      auto* key = static_cast<QKeyEvent*>(event);
      const QString text = key->text();
      const bool typed = !text.isEmpty() && text.at(0).isPrint() &&
                         !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
      if (typed && std::any_of(text.begin(), text.end(), [](QChar c) { return c < '0' || c > '9'; })) {
        return true;
      }
    }
    return QObject::eventFilter(watched, event);
  }
};

// A tree that reports each pick of the user once: a change of the selection
// (a click on another item, the arrow keys), a click on the item already
// selected and Return or Enter on it.  Changes from code run under a
// QSignalBlocker and raise nothing.
class PickTree : public QTreeWidget {
public:
  PickTree(int n, QWidget* parent) : QTreeWidget(parent), number_(n) {
    connect(this, &QTreeWidget::itemSelectionChanged, [this] {
      selectionMoved_ = true;
      controlEvent(number_, ChangeSelect);
    });
    // A click whose press already moved the selection was reported then.
    connect(this, &QTreeWidget::itemClicked, [this] {
      if (!selectionMoved_) {
        controlEvent(number_, ChangeSelect);
      }
    });
    connect(this, &QTreeWidget::itemDoubleClicked, [this] { controlEvent(number_, ChangeDoubleClick); });
  }

protected:
  void mousePressEvent(QMouseEvent* event) override {
    selectionMoved_ = false;
    QTreeWidget::mousePressEvent(event);
  }
  void keyPressEvent(QKeyEvent* event) override {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && currentItem() != nullptr && currentItem()->isSelected()) {
      controlEvent(number_, ChangeSelect);
    }
    QTreeWidget::keyPressEvent(event);
  }

private:
  int number_;
  bool selectionMoved_ = false; // the selection changed since the last press
};

} // namespace

// A text control that keeps its text fitted to its box as the box changes.
class FittedLabel : public QLabel {
public:
  using QLabel::QLabel;

protected:
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    fitLabel(this);
  }
};

} // namespace plat::gui

namespace plat {

using namespace plat::gui;

int createText(int n, int x, int y, int w, int h, const std::string& text, unsigned flags) {
  int window = 0;
  if ((n = claimNumber(n, "createText")) == 0) return 0;
  QWidget* parent = newParent(&window);
  if (parent == nullptr) return 0;
  auto* l = new FittedLabel(parent);
  l->setTextFormat(Qt::PlainText);
  l->setWordWrap(true);
  l->setAlignment(textAlignment(flags) | Qt::AlignTop);
  if (flags & TextBorder) {
    l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  }
  l->setText(qs(text));
  const int made = registerControl(n, CtlText, window, flags, l, x, y, w, h);
  fitLabel(l);
  return made;
}

int createButton(int n, int x, int y, int w, int h, const std::string& text, unsigned flags) {
  int window = 0;
  if ((n = claimNumber(n, "createButton")) == 0) return 0;
  QWidget* parent = newParent(&window);
  if (parent == nullptr) return 0;
  auto* b = new QPushButton(qs(text), parent);
  b->setAutoDefault(false);
  b->setFocusPolicy(Qt::TabFocus);
  const bool toggle = (flags & ButtonToggle) != 0;
  b->setCheckable(toggle);
  alignButtonText(b, flags);
  if (flags & ButtonWrap) {
    b->setProperty(kButtonWrapProperty, true);
  }
  QObject::connect(b, &QPushButton::clicked, [n] { controlEvent(n, ChangeClick); });
  return registerControl(n, toggle ? CtlToggle : CtlButton, window, flags, b, x, y, w, h);
}

int createImageButton(int n, int x, int y, int w, int h, int image) {
  int window = 0;
  if ((n = claimNumber(n, "createImageButton")) == 0) return 0;
  QWidget* parent = newParent(&window);
  if (parent == nullptr) return 0;
  auto* b = new QPushButton(parent);
  b->setAutoDefault(false);
  b->setFocusPolicy(Qt::TabFocus);
  QObject::connect(b, &QPushButton::clicked, [n] { controlEvent(n, ChangeClick); });
  registerControl(n, CtlImageButton, window, 0, b, x, y, w, h);
  setControlImage(n, image);
  return n;
}

int createCheckBox(int n, int x, int y, int w, int h, const std::string& text) {
  int window = 0;
  if ((n = claimNumber(n, "createCheckBox")) == 0) return 0;
  QWidget* parent = newParent(&window);
  if (parent == nullptr) return 0;
  auto* b = new QCheckBox(qs(text), parent);
  b->setFocusPolicy(Qt::TabFocus);
  QObject::connect(b, &QCheckBox::clicked, [n] { controlEvent(n, ChangeClick); });
  return registerControl(n, CtlCheckBox, window, 0, b, x, y, w, h);
}

int createEdit(int n, int x, int y, int w, int h, const std::string& text, unsigned flags) {
  int window = 0;
  if ((n = claimNumber(n, "createEdit")) == 0) return 0;
  QWidget* parent = newParent(&window);
  if (parent == nullptr) return 0;
  auto* e = new QLineEdit(qs(text), parent);
  e->setReadOnly((flags & EditReadOnly) != 0);
  if (flags & TextCenter) {
    e->setAlignment(Qt::AlignCenter);
  } else if (flags & TextRight) {
    e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  }
  if (flags & EditDigits) {
    e->installEventFilter(new DigitsOnly(e));
  }
  // textEdited fires for the user's edits only, never for setText().
  QObject::connect(e, &QLineEdit::textEdited, [n] { controlEvent(n, ChangeEdit); });
  return registerControl(n, CtlEdit, window, flags, e, x, y, w, h);
}

int createCombo(int n, int x, int y, int w, int h) {
  int window = 0;
  if ((n = claimNumber(n, "createCombo")) == 0) return 0;
  QWidget* parent = newParent(&window);
  if (parent == nullptr) return 0;
  auto* c = new QComboBox(parent);
  c->setEditable(false);
  c->setFocusPolicy(Qt::StrongFocus);
  // `activated` is the user's pick (mouse, keyboard or wheel), once per pick,
  // also when the entry picked is the one already shown; changes the program
  // makes itself raise no event.
  QObject::connect(c, &QComboBox::activated, [n] { controlEvent(n, ChangeSelect); });
  return registerControl(n, CtlCombo, window, 0, c, x, y, w, h);
}

int createListBox(int n, int x, int y, int w, int h) {
  int window = 0;
  if ((n = claimNumber(n, "createListBox")) == 0) return 0;
  QWidget* parent = newParent(&window);
  if (parent == nullptr) return 0;
  auto* l = new QListWidget(parent);
  l->setSelectionMode(QAbstractItemView::SingleSelection);
  // A pick is a change of the selection: the current row alone also moves
  // when the list takes the focus, which picks nothing.
  QObject::connect(l, &QListWidget::itemSelectionChanged, [n] { controlEvent(n, ChangeSelect); });
  QObject::connect(l, &QListWidget::itemDoubleClicked, [n] { controlEvent(n, ChangeDoubleClick); });
  return registerControl(n, CtlListBox, window, 0, l, x, y, w, h);
}

int createImageControl(int n, int x, int y, int w, int h, int image, unsigned flags) {
  int window = 0;
  if ((n = claimNumber(n, "createImageControl")) == 0) return 0;
  QWidget* parent = newParent(&window);
  if (parent == nullptr) return 0;
  auto* v = new ImageView(n, parent);
  v->setReportsMouse((flags & ImageClicks) != 0);
  registerControl(n, CtlImage, window, flags, v, x, y, w, h);
  setControlImage(n, image);
  return n;
}

int createTree(int n, int x, int y, int w, int h) {
  int window = 0;
  if ((n = claimNumber(n, "createTree")) == 0) return 0;
  QWidget* parent = newParent(&window);
  if (parent == nullptr) return 0;
  auto* t = new PickTree(n, parent);
  t->setHeaderHidden(true);
  t->setColumnCount(1);
  t->setRootIsDecorated(true);
  t->setSelectionMode(QAbstractItemView::SingleSelection);
  return registerControl(n, CtlTree, window, 0, t, x, y, w, h);
}

int createProgress(int n, int x, int y, int w, int h, int minimum, int maximum) {
  int window = 0;
  if ((n = claimNumber(n, "createProgress")) == 0) return 0;
  QWidget* parent = newParent(&window);
  if (parent == nullptr) return 0;
  auto* p = new QProgressBar(parent);
  p->setRange(minimum, std::max(minimum, maximum));
  p->setValue(minimum);
  p->setTextVisible(false);
  return registerControl(n, CtlProgress, window, 0, p, x, y, w, h);
}

int openContainer(int n, int x, int y, int w, int h, unsigned flags) {
  int window = 0;
  if ((n = claimNumber(n, "openContainer")) == 0) return 0;
  QWidget* parent = newParent(&window);
  if (parent == nullptr) return 0;
  auto* f = new QFrame(parent);
  if (flags & ContainerBorder) {
    f->setFrameStyle(QFrame::Box | QFrame::Plain);
  }
  registerControl(n, CtlContainer, window, flags, f, x, y, w, h);
  g_containerStack.push_back(f);
  return n;
}

void closeContainer() {
  if (guiThreadCheck("closeContainer") && !g_containerStack.empty()) {
    g_containerStack.pop_back();
  }
}

bool isControl(int n) {
  if (guiStarted() && !onGuiThread()) {
    g_offGuiThreadCalls.fetch_add(1);
    return false;
  }
  return guiStarted() && controlRec(n) != nullptr;
}

int controlType(int n) {
  ControlRec* c = guiThreadCheck("controlType") ? controlRec(n) : nullptr;
  return c != nullptr ? c->type : 0;
}

void freeControl(int n) {
  if (!guiThreadCheck("freeControl")) {
    return;
  }
  ControlRec* c = controlRec(n);
  if (c == nullptr) {
    g_controls.erase(n);
    return;
  }
  QWidget* w = c->widget;
  forgetControlsUnder(w); // a container takes its children with it
  for (auto& open : g_containerStack) {
    if (open == w || (open != nullptr && w->isAncestorOf(open))) {
      open = nullptr;
    }
  }
  w->hide();
  delete w;
}

} // namespace plat
