// What every kind of control shares: colours, font, visibility, geometry,
// tool tip, and the picture of image controls and image buttons.
#include <QLabel>
#include <QPushButton>

#include "platform/gui_image_view.h"
#include "platform/gui_state.h"
#include "platform/image_registry.h"
#include "platform/internal.h"

namespace plat {

using namespace plat::gui;

namespace {

// Image buttons show small pictures: the snapshot is ours alone, so the
// pixmap may take its pixels over.
QPixmap pixmapOf(int image) {
  QImage img = plat::internal::imageSnapshot(image);
  return img.isNull() ? QPixmap() : QPixmap::fromImage(std::move(img));
}

} // namespace

void setColor(int n, int kind, int rgb) {
  ControlRec* c = guiThreadCheck("setColor") ? controlRec(n) : nullptr;
  if (c == nullptr || (kind != ColorFront && kind != ColorBack)) {
    return;
  }
  QWidget* w = c->widget;
  QPalette pal = w->palette();
  const QColor col = plat::internal::toQColor(rgb);
  if (kind == ColorFront) {
    c->front = rgb;
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
      pal.setColor(role, col);
    }
  } else {
    c->back = rgb;
    for (auto role : {QPalette::Window, QPalette::Base, QPalette::Button}) {
      pal.setColor(role, col);
    }
    w->setAutoFillBackground(true);
  }
  w->setPalette(pal);
}

int getColor(int n, int kind) {
  ControlRec* c = guiThreadCheck("getColor") ? controlRec(n) : nullptr;
  if (c == nullptr) {
    return -1;
  }
  return kind == ColorFront ? c->front : kind == ColorBack ? c->back : -1;
}

void setFont(int n, int font) {
  if (ControlRec* c = guiThreadCheck("setFont") ? controlRec(n) : nullptr) {
    const QFont f = plat::internal::fontFor(font);
    if (auto* label = c->type == CtlText ? static_cast<QLabel*>(c->widget.data()) : nullptr) {
      label->setProperty(kLabelFontProperty, f);
      label->setFont(f);
      fitLabel(label);
    } else {
      c->widget->setFont(f);
    }
  }
}

void hideControl(int n, bool hidden) {
  if (ControlRec* c = guiThreadCheck("hideControl") ? controlRec(n) : nullptr) {
    c->widget->setHidden(hidden);
  }
}

bool isHidden(int n) {
  ControlRec* c = guiThreadCheck("isHidden") ? controlRec(n) : nullptr;
  return c != nullptr && c->widget->isHidden();
}

void disableControl(int n, bool disabled) {
  if (ControlRec* c = guiThreadCheck("disableControl") ? controlRec(n) : nullptr) {
    c->widget->setEnabled(!disabled);
  }
}

bool isDisabled(int n) {
  ControlRec* c = guiThreadCheck("isDisabled") ? controlRec(n) : nullptr;
  return c != nullptr && !c->widget->isEnabled();
}

void resizeControl(int n, int x, int y, int w, int h) {
  ControlRec* c = guiThreadCheck("resizeControl") ? controlRec(n) : nullptr;
  if (c == nullptr) {
    return;
  }
  const QRect g = c->widget->geometry();
  c->widget->setGeometry(x == Keep ? g.x() : x, y == Keep ? g.y() : y,
                         w == Keep ? g.width() : std::max(0, w), h == Keep ? g.height() : std::max(0, h));
}

int controlX(int n) {
  ControlRec* c = guiThreadCheck("controlX") ? controlRec(n) : nullptr;
  return c != nullptr ? c->widget->x() : 0;
}
int controlY(int n) {
  ControlRec* c = guiThreadCheck("controlY") ? controlRec(n) : nullptr;
  return c != nullptr ? c->widget->y() : 0;
}
int controlWidth(int n) {
  ControlRec* c = guiThreadCheck("controlWidth") ? controlRec(n) : nullptr;
  return c != nullptr ? c->widget->width() : 0;
}
int controlHeight(int n) {
  ControlRec* c = guiThreadCheck("controlHeight") ? controlRec(n) : nullptr;
  return c != nullptr ? c->widget->height() : 0;
}

int controlWindowX(int n) {
  ControlRec* c = guiThreadCheck("controlWindowX") ? controlRec(n) : nullptr;
  WindowRec* w = c != nullptr ? windowRec(c->window) : nullptr;
  return w != nullptr ? c->widget->mapTo(w->client.data(), QPoint(0, 0)).x() : 0;
}

int controlWindowY(int n) {
  ControlRec* c = guiThreadCheck("controlWindowY") ? controlRec(n) : nullptr;
  WindowRec* w = c != nullptr ? windowRec(c->window) : nullptr;
  return w != nullptr ? c->widget->mapTo(w->client.data(), QPoint(0, 0)).y() : 0;
}

int controlWindow(int n) {
  ControlRec* c = guiThreadCheck("controlWindow") ? controlRec(n) : nullptr;
  return c != nullptr ? c->window : 0;
}

void setToolTip(int n, const std::string& text) {
  if (ControlRec* c = guiThreadCheck("setToolTip") ? controlRec(n) : nullptr) {
    c->widget->setToolTip(qs(text));
  }
}

std::string toolTip(int n) {
  ControlRec* c = guiThreadCheck("toolTip") ? controlRec(n) : nullptr;
  return c != nullptr ? ss(c->widget->toolTip()) : "";
}

void setControlImage(int n, int image) {
  ControlRec* c = guiThreadCheck("setControlImage") ? controlRec(n) : nullptr;
  if (c == nullptr) {
    return;
  }
  // The registry never changes a stored picture in place (drawing and every
  // other change replace it, with a new key), so the same image under the
  // same key is the picture already shown: nothing to copy or repaint.
  const qint64 key = plat::internal::imageKey(image);
  if (key != 0 && c->image == image && c->imageKey == key) {
    return;
  }
  c->image = image;
  c->imageKey = key;
  if (c->type == CtlImage) {
    // Shares the published pixels: drawing on the image later paints on a
    // copy, so what the control shows stays as it is now.
    c->imageKey = static_cast<ImageView*>(c->widget.data())->showImage(image);
  } else if (c->type == CtlImageButton) {
    const QPixmap pm = pixmapOf(image);
    auto* b = static_cast<QPushButton*>(c->widget.data());
    b->setIcon(pm.isNull() ? QIcon() : QIcon(pm));
    if (!pm.isNull()) {
      b->setIconSize(pm.size());
    }
  }
}

} // namespace plat
