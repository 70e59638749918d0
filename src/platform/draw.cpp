// Drawing on numbered images from any thread.
//
// startDrawing() binds the calling thread to an image: the thread paints on a
// private deep copy, and stopDrawing() puts that copy back into the registry
// in one step (unless the image was replaced or freed meanwhile: then the
// newer state stands and the drawing is dropped).  So an image control (which
// shares the published pixels) or another thread's read never sees a
// half-drawn picture and never races with the painter, and no lock is held
// while drawing.  Of two threads drawing on the SAME image at once, the
// first to stop publishes; the other's drawing is dropped.
//
// Lines, plots, boxes and circles are set pixel by pixel (exact, no
// antialiasing, both end points of a line inked); text and images go
// through QPainter.
#include "platform/image_registry.h"
#include "platform/internal.h"
#include "platform/platform.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <cmath>
#include <cstdint>

namespace plat::internal {

namespace {
struct Session {
  int image = 0;  // 0: no session
  QImage work;    // private deep copy being painted
  int font = 0;   // drawing font number (0: the default font)
  qint64 startedFrom = 0; // cacheKey of the published picture copied
};
thread_local Session t_session; // each thread's own session; no sharing

bool textReady() { return QGuiApplication::instance() != nullptr; }

// The pixel value for a program colour (opaque in both formats).
QRgb pixelFor(int rgb) { return qRgb(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF); }

inline void setPixel(QImage& img, int x, int y, QRgb value) {
  if (x >= 0 && y >= 0 && x < img.width() && y < img.height()) {
    reinterpret_cast<QRgb*>(img.scanLine(y))[x] = value;
  }
}

void fillSpan(QImage& img, long long x1, long long x2, long long y, QRgb value) {
  if (y < 0 || y >= img.height()) {
    return;
  }
  x1 = std::max<long long>(x1, 0);
  x2 = std::min<long long>(x2, img.width() - 1);
  auto* row = reinterpret_cast<QRgb*>(img.scanLine(static_cast<int>(y)));
  for (long long x = x1; x <= x2; ++x) {
    row[x] = value;
  }
}

// Floor division for a positive divisor.
__int128 floorDiv(__int128 a, __int128 b) {
  __int128 q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}
} // namespace

QImage* drawingTarget() { return t_session.image != 0 ? &t_session.work : nullptr; }
int currentDrawingImage() { return t_session.image; }

// Pixel i of the line (0..major) sits at major + i and minor + round(i * dm /
// dM), halves rounded up: both end points are always inked, and only the
// steps that fall inside the image are visited, so a line with far-away end
// points costs no more than one across the image.
void inkLine(QImage& img, int x1, int y1, int x2, int y2, QRgb value) {
  const long long dx = std::llabs(static_cast<long long>(x2) - x1);
  const long long dy = std::llabs(static_cast<long long>(y2) - y1);
  const int sx = x2 >= x1 ? 1 : -1;
  const int sy = y2 >= y1 ? 1 : -1;
  const bool xMajor = dx >= dy;
  const long long major = xMajor ? dx : dy;
  const long long minorDelta = xMajor ? dy : dx;
  const long long start = xMajor ? x1 : y1;
  const int step = xMajor ? sx : sy;
  const long long limit = xMajor ? img.width() : img.height();
  // Range of i that keeps the major coordinate inside 0..limit-1.
  long long lo = 0, hi = major;
  if (step > 0) {
    lo = std::max(lo, -start);
    hi = std::min(hi, limit - 1 - start);
  } else {
    lo = std::max(lo, start - (limit - 1));
    hi = std::min(hi, start);
  }
  for (long long i = lo; i <= hi; ++i) {
    const long long offset =
        major == 0 ? 0
                   : static_cast<long long>(floorDiv(static_cast<__int128>(2) * i * minorDelta + major,
                                                     static_cast<__int128>(2) * major));
    const long long a = start + step * i;
    const long long b = (xMajor ? y1 : x1) + (xMajor ? sy : sx) * offset;
    const long long px = xMajor ? a : b;
    const long long py = xMajor ? b : a;
    if (px >= 0 && py >= 0 && px < img.width() && py < img.height()) {
      reinterpret_cast<QRgb*>(img.scanLine(static_cast<int>(py)))[px] = value;
    }
  }
}

} // namespace plat::internal

namespace plat {

using namespace internal;

bool startDrawing(int image) {
  if (t_session.image != 0) {
    stopDrawing();
  }
  // The one copy a picture costs per drawing: the published picture stays
  // whole for its viewers (image controls share its pixels) while this
  // thread paints.  Copy and key come in one step, so a picture replaced
  // meanwhile makes the key differ and the drawing is dropped, never
  // published over the newer picture.
  QImage work;
  qint64 key = 0;
  if (!copyForDrawing(image, work, key)) {
    return false;
  }
  t_session.work = std::move(work);
  t_session.image = image;
  t_session.font = 0;
  t_session.startedFrom = key;
  return true;
}

void stopDrawing() {
  if (t_session.image == 0) {
    return;
  }
  // An image replaced or freed meanwhile keeps its newer state.
  publishImage(t_session.image, std::move(t_session.work), t_session.startedFrom);
  t_session = Session{};
}

void drawBox(int x, int y, int w, int h, int rgb, bool filled) {
  QImage* img = drawingTarget();
  if (img == nullptr || w == 0 || h == 0) {
    return;
  }
  // A negative size extends left / up from x, y.
  long long x1 = w > 0 ? x : static_cast<long long>(x) + w;
  long long y1 = h > 0 ? y : static_cast<long long>(y) + h;
  long long x2 = x1 + std::llabs(w) - 1;
  long long y2 = y1 + std::llabs(h) - 1;
  const QRgb value = pixelFor(rgb);
  if (filled) {
    for (long long row = std::max<long long>(y1, 0); row <= std::min<long long>(y2, img->height() - 1); ++row) {
      fillSpan(*img, x1, x2, row, value);
    }
    return;
  }
  fillSpan(*img, x1, x2, y1, value);
  fillSpan(*img, x1, x2, y2, value);
  for (long long row = std::max<long long>(y1, 0); row <= std::min<long long>(y2, img->height() - 1); ++row) {
    fillSpan(*img, x1, x1, row, value);
    fillSpan(*img, x2, x2, row, value);
  }
}

void drawLine(int x1, int y1, int x2, int y2, int rgb) {
  QImage* img = drawingTarget();
  if (img == nullptr) {
    return;
  }
  const QRgb value = pixelFor(rgb);
  // Rows and columns (grids, frames and ticks are made of them) ink the same
  // pixels as the general walk, without its per-pixel division.
  if (y1 == y2) {
    fillSpan(*img, std::min(x1, x2), std::max(x1, x2), y1, value);
  } else if (x1 == x2) {
    if (x1 >= 0 && x1 < img->width()) {
      for (int y = std::max(std::min(y1, y2), 0); y <= std::min(std::max(y1, y2), img->height() - 1); ++y) {
        reinterpret_cast<QRgb*>(img->scanLine(y))[x1] = value;
      }
    }
  } else {
    inkLine(*img, x1, y1, x2, y2, value);
  }
}

void drawPlot(int x, int y, int rgb) {
  if (QImage* img = drawingTarget()) {
    setPixel(*img, x, y, pixelFor(rgb));
  }
}

int drawPoint(int x, int y) {
  QImage* img = drawingTarget();
  if (img == nullptr || !img->valid(x, y)) {
    return -1;
  }
  return fromQColor(QColor(img->pixel(x, y)));
}

void drawCircle(int x, int y, int radius, int rgb, bool filled) {
  QImage* img = drawingTarget();
  if (img == nullptr || radius < 0) {
    return;
  }
  const QRgb value = pixelFor(rgb);
  // Radius limited to what can touch the image at all.
  const long long r = std::min<long long>(radius, 2LL * (img->width() + img->height()) + std::llabs(x) + std::llabs(y));
  // For each row, the half width of the disc: the largest dx with
  // dx^2 + dy^2 <= r^2 + r (a midpoint circle).
  auto halfWidth = [r](long long dy) {
    const long long limit = r * r + r - dy * dy;
    long long dx = static_cast<long long>(std::sqrt(static_cast<double>(std::max<long long>(limit, 0))));
    while (dx * dx > limit) --dx;
    while ((dx + 1) * (dx + 1) <= limit) ++dx;
    return dx;
  };
  for (long long dy = -r; dy <= r; ++dy) {
    const long long row = y + dy;
    if (row < 0 || row >= img->height()) {
      continue;
    }
    const long long half = halfWidth(dy);
    if (filled) {
      fillSpan(*img, x - half, x + half, row, value);
      continue;
    }
    // Outline: the pixels of the disc with a neighbour outside it, that is
    // the row's two ends plus what the next row outward does not cover.
    const long long outward = std::llabs(dy) < r ? halfWidth(std::llabs(dy) + 1) : -1;
    const long long edge = std::max<long long>(outward + 1, 0);
    fillSpan(*img, x - half, x - std::min(half, edge), row, value);
    fillSpan(*img, x + std::min(half, edge), x + half, row, value);
  }
}

void drawingFont(int font) { t_session.font = font; }

namespace {
// The advance of a text in a drawing font: scopes and plots draw the same
// captions and scale labels on every redraw, and laying a text out only to
// measure it costs as much as drawing it.  Per thread; emptied when fonts are
// redefined or it grows large.
int measuredWidth(int fontNumber, const QFontMetrics& metrics, const QString& qtext, const std::string& text) {
  struct Cache {
    uint64_t generation = 0;
    std::unordered_map<std::string, int> widths;
  };
  thread_local Cache cache;
  if (cache.generation != fontsGeneration() || cache.widths.size() > 512) {
    cache.widths.clear();
    cache.generation = fontsGeneration();
  }
  std::string key = std::to_string(fontNumber);
  key += '\x1f';
  key += text;
  auto it = cache.widths.find(key);
  if (it == cache.widths.end()) {
    it = cache.widths.emplace(std::move(key), metrics.horizontalAdvance(qtext)).first;
  }
  return it->second;
}
} // namespace

int drawText(int x, int y, const std::string& text, int frontRgb, int backRgb) {
  QImage* img = drawingTarget();
  if (img == nullptr || !textReady()) {
    return x;
  }
  const QFont font = fontFor(t_session.font);
  const QFontMetrics metrics(font);
  const QString qtext = qs(text);
  const int width = measuredWidth(t_session.font, metrics, qtext, text);
  QPainter painter(img);
  painter.setFont(font);
  if (backRgb >= 0) {
    painter.fillRect(x, y, width, metrics.height(), toQColor(backRgb));
  }
  painter.setPen(toQColor(frontRgb));
  painter.drawText(QPointF(x, y + metrics.ascent()), qtext);
  return x + width;
}

void drawRotatedText(int x, int y, const std::string& text, int angle, int rgb) {
  QImage* img = drawingTarget();
  if (img == nullptr || !textReady()) {
    return;
  }
  const QFont font = fontFor(t_session.font);
  const QFontMetrics metrics(font);
  QPainter painter(img);
  painter.setFont(font);
  painter.setPen(toQColor(rgb));
  painter.translate(x, y);
  painter.rotate(-angle); // counter-clockwise on the screen
  painter.drawText(QPointF(0, metrics.ascent()), qs(text));
}

int textWidth(const std::string& text) {
  if (!textReady()) {
    return 0;
  }
  const QFont font = fontFor(t_session.font);
  return measuredWidth(t_session.font, QFontMetrics(font), qs(text), text);
}

int textHeight(const std::string& text) {
  return textReady() ? QFontMetrics(fontFor(t_session.font)).height() : 0;
}

void drawImage(int image, int x, int y, int w, int h) {
  QImage* img = drawingTarget();
  if (img == nullptr) {
    return;
  }
  SharedPicture picture;
  if (!picture.shareAsSeen(image)) {
    return;
  }
  const QImage source = picture.readOnlyView();
  QPainter painter(img);
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  if (w > 0 && h > 0) {
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(x, y, w, h), source);
  } else {
    painter.drawImage(QPoint(x, y), source);
  }
}

} // namespace plat
