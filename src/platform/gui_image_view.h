// Private to src/platform: the widget behind an image control.
#pragma once

#include <QPoint>
#include <QWidget>

#include "platform/image_registry.h"

namespace plat::gui {

// Shows a numbered picture at its own size from the top-left corner (the
// control's size only clips it).  It shares the pixels the registry holds
// instead of copying them: a published picture is never painted on, so the
// control keeps showing the picture as it was when it was set, whoever
// draws on the image afterwards.  Asked to, it turns the mouse into control
// events (clicks, double clicks, drags) with the position in its own
// coordinates.  GUI thread only.
class ImageView : public QWidget {
public:
  ImageView(int number, QWidget* parent);
  // Shows published image n as it is now; returns its key (0 when n does
  // not exist: the control goes empty).
  qint64 showImage(int image);
  void setReportsMouse(bool on) { reportsMouse_ = on; }
  const QImage& shown() const { return picture_.image(); }

protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void changeEvent(QEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
  void updateOpaque();
  void report(int subtype, QPoint at);

  int number_;
  internal::SharedPicture picture_;
  bool opaque_ = false; // every pixel of the picture is opaque
  bool reportsMouse_ = false;
  // Left-button gesture in progress (mouse reporting only).
  bool leftDown_ = false;
  bool dragging_ = false;
  bool afterDoubleClick_ = false;
  QPoint pressAt_;
};

} // namespace plat::gui
