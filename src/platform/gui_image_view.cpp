// Image controls: a picture shared with the image registry, painted straight
// from its pixels, and the mouse on it.
#include "platform/gui_image_view.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

#include "platform/gui_state.h"

namespace plat::gui {

namespace {

// True when no pixel of a picture lets anything show through.  Pictures
// without an alpha channel are opaque by their format; the others are
// looked at once per picture shown (reading only, a fraction of a copy).
bool allOpaque(const QImage& img) {
  if (!img.hasAlphaChannel()) {
    return true;
  }
  if (img.depth() != 32) {
    return false;
  }
  const int w = img.width(), h = img.height();
  const qsizetype stride = img.bytesPerLine();
  const uchar* bits = img.constBits();
  for (int y = 0; y < h; ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(bits + y * stride);
    QRgb all = 0xFF000000u;
    for (int x = 0; x < w; ++x) {
      all &= row[x];
    }
    if ((all & 0xFF000000u) != 0xFF000000u) {
      return false;
    }
  }
  return true;
}

} // namespace

ImageView::ImageView(int number, QWidget* parent) : QWidget(parent), number_(number) {}

qint64 ImageView::showImage(int image) {
  const qint64 key = picture_.sharePublished(image);
  opaque_ = key != 0 && allOpaque(picture_.image());
  updateOpaque();
  update();
  return key;
}

// A picture that is opaque and covers the whole control hides what lies
// beneath: saying so spares the toolkit from painting the window's
// background under it each time the picture changes.  A disabled control
// shows a greyed picture, which never counts.
void ImageView::updateOpaque() {
  const QImage& img = picture_.image();
  const bool covers = opaque_ && isEnabled() && img.width() >= width() && img.height() >= height();
  setAttribute(Qt::WA_OpaquePaintEvent, covers);
}

void ImageView::paintEvent(QPaintEvent* e) {
  const QImage view = picture_.readOnlyView(opaque_);
  if (view.isNull()) {
    return;
  }
  QPainter painter(this);
  if (!isEnabled()) {
    QStyleOption option;
    option.initFrom(this);
    painter.drawPixmap(0, 0, style()->generatedIconPixmap(QIcon::Disabled, QPixmap::fromImage(view), &option));
    return;
  }
  const QRect part = e->rect() & view.rect();
  if (!part.isEmpty()) {
    painter.drawImage(part.topLeft(), view, part);
  }
}

void ImageView::resizeEvent(QResizeEvent* e) {
  updateOpaque();
  QWidget::resizeEvent(e);
}

void ImageView::changeEvent(QEvent* e) {
  if (e->type() == QEvent::EnabledChange) {
    updateOpaque();
  }
  QWidget::changeEvent(e);
}

void ImageView::report(int subtype, QPoint at) {
  ControlRec* c = controlRec(number_);
  if (c == nullptr || c->widget != this) {
    return;
  }
  Event e;
  e.kind = EventControl;
  e.window = c->window;
  e.control = number_;
  e.subtype = subtype;
  e.byMouse = true;
  e.localX = at.x();
  e.localY = at.y();
  if (WindowRec* w = windowRec(c->window); w != nullptr && !w->client.isNull()) {
    const QPoint p = mapTo(w->client.data(), at);
    e.x = p.x();
    e.y = p.y();
  }
  pushEvent(e);
}

void ImageView::mousePressEvent(QMouseEvent* e) {
  if (!reportsMouse_) {
    e->ignore();
    return;
  }
  if (e->button() == Qt::LeftButton) {
    leftDown_ = true;
    dragging_ = false;
    afterDoubleClick_ = false;
    pressAt_ = e->position().toPoint();
  }
}

void ImageView::mouseMoveEvent(QMouseEvent* e) {
  if (!reportsMouse_) {
    e->ignore();
    return;
  }
  // A drag starts once the pointer has moved far enough with the left
  // button held; it is reported where the button went down.
  if (leftDown_ && !dragging_ && (e->buttons() & Qt::LeftButton) &&
      (e->position().toPoint() - pressAt_).manhattanLength() >= QApplication::startDragDistance()) {
    dragging_ = true;
    report(ChangeDragStart, pressAt_);
  }
}

void ImageView::mouseReleaseEvent(QMouseEvent* e) {
  if (!reportsMouse_) {
    e->ignore();
    return;
  }
  const QPoint at = e->position().toPoint();
  if (e->button() == Qt::RightButton) {
    if (rect().contains(at)) {
      report(ChangeRightClick, at);
    }
    return;
  }
  if (e->button() != Qt::LeftButton || !leftDown_) {
    return;
  }
  leftDown_ = false;
  if (dragging_) {
    dragging_ = false;
    report(ChangeDragEnd, at);
  } else if (!afterDoubleClick_ && rect().contains(at)) {
    report(ChangeClick, at);
  }
  afterDoubleClick_ = false;
}

// The second press of a double click: reported as the double click, and
// the release that follows raises no further click.
void ImageView::mouseDoubleClickEvent(QMouseEvent* e) {
  if (!reportsMouse_) {
    e->ignore();
    return;
  }
  if (e->button() != Qt::LeftButton) {
    mousePressEvent(e);
    return;
  }
  leftDown_ = true;
  dragging_ = false;
  afterDoubleClick_ = true;
  pressAt_ = e->position().toPoint();
  report(ChangeDoubleClick, pressAt_);
}

} // namespace plat::gui
