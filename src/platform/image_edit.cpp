// Cutting a part out of a numbered image, and scaling one smoothly or by
// nearest neighbour.
#include "platform/image_registry.h"
#include "platform/internal.h"
#include "platform/platform.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace plat {

using namespace internal;

namespace {

// Every destination pixel takes the source pixel under its centre, so a
// picture scaled by a whole factor becomes exact blocks and no colour is
// ever mixed.  Registry pictures are 32 bits per pixel in every format.
QImage scaleNearest(const QImage& src, int w, int h) {
  QImage out(w, h, src.format());
  if (out.isNull()) {
    return out;
  }
  const long long sw = src.width(), sh = src.height();
  std::vector<int> columns(static_cast<std::size_t>(w));
  for (int x = 0; x < w; ++x) {
    columns[x] = static_cast<int>((2LL * x + 1) * sw / (2LL * w));
  }
  for (int y = 0; y < h; ++y) {
    const auto* in = reinterpret_cast<const QRgb*>(src.constScanLine(static_cast<int>((2LL * y + 1) * sh / (2LL * h))));
    auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < w; ++x) {
      row[x] = in[columns[x]];
    }
  }
  return out;
}

} // namespace

bool resizeImage(int n, int w, int h, bool smooth) {
  if (!imageSizeOk(w, h)) {
    return false;
  }
  SharedPicture picture;
  if (!picture.shareAsSeen(n)) {
    return false;
  }
  const QImage& img = picture.image();
  if (img.width() == w && img.height() == h) {
    return true; // already that size: nothing changes
  }
  QImage scaled = smooth ? picture.readOnlyView().scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                         : scaleNearest(img, w, h);
  if (scaled.isNull()) {
    return false;
  }
  return replaceImage(n, std::move(scaled));
}

int grabImage(int source, int n, int x, int y, int w, int h) {
  if (!imageSizeOk(w, h) || (n <= 0 && n != Any)) {
    return 0;
  }
  SharedPicture picture;
  if (!picture.shareAsSeen(source)) {
    return 0;
  }
  const QImage& img = picture.image();
  QImage part(w, h, img.format());
  if (part.isNull()) {
    return 0;
  }
  // What lies outside the picture comes out black (transparent where the
  // picture has an alpha channel); nothing outside it is ever read.
  part.fill(img.hasAlphaChannel() ? 0u : 0xFF000000u);
  const long long left = std::max<long long>(x, 0);
  const long long right = std::min<long long>(static_cast<long long>(x) + w, img.width());
  const long long top = std::max<long long>(y, 0);
  const long long bottom = std::min<long long>(static_cast<long long>(y) + h, img.height());
  for (long long row = top; row < bottom && left < right; ++row) {
    std::memcpy(part.scanLine(static_cast<int>(row - y)) + (left - x) * 4,
                img.constScanLine(static_cast<int>(row)) + left * 4, static_cast<std::size_t>(right - left) * 4);
  }
  return storeImage(n, std::move(part));
}

} // namespace plat
