// Numbered images: create, load by content, copy, resize, save, read back.
#include "platform/image_registry.h"

#include "platform/files.h"
#include "platform/internal.h"
#include "platform/platform.h"

#include <QBuffer>
#include <QByteArray>

#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <vector>

namespace plat::internal {

namespace {
std::mutex g_imagesMutex;        // guards g_images
std::map<int, QImage> g_images;  // written by any thread under g_imagesMutex

// The first number at or above 100000 not in use (caller holds the mutex).
int freeNumber() {
  int n = 100000;
  while (g_images.count(n) != 0) {
    ++n;
  }
  return n;
}
} // namespace

bool imageSizeOk(long long w, long long h) {
  return w > 0 && h > 0 && w <= MaxImageSide && h <= MaxImageSide && w * h <= MaxImagePixels;
}

int storeImage(int n, QImage img) {
  if (img.isNull() || (n <= 0 && n != Any)) {
    return 0;
  }
  std::lock_guard<std::mutex> lock(g_imagesMutex);
  if (n == Any) {
    n = freeNumber();
  }
  g_images[n] = std::move(img);
  return n;
}

bool replaceImage(int n, QImage img) {
  if (img.isNull()) {
    return false;
  }
  std::lock_guard<std::mutex> lock(g_imagesMutex);
  auto it = g_images.find(n);
  if (it == g_images.end()) {
    return false;
  }
  it->second = std::move(img);
  return true;
}

bool publishImage(int n, QImage img, qint64 startedFrom) {
  std::lock_guard<std::mutex> lock(g_imagesMutex);
  auto it = g_images.find(n);
  if (it == g_images.end() || it->second.cacheKey() != startedFrom) {
    return false;
  }
  it->second = std::move(img);
  return true;
}

bool withImage(int n, const std::function<void(const QImage&)>& fn) {
  if (QImage* target = drawingTarget(); target != nullptr && n == currentDrawingImage()) {
    fn(*target);
    return true;
  }
  std::lock_guard<std::mutex> lock(g_imagesMutex);
  auto it = g_images.find(n);
  if (it == g_images.end()) {
    return false;
  }
  fn(it->second);
  return true;
}

QImage readImage(int n) {
  QImage copy;
  withImage(n, [&](const QImage& img) { copy = img.copy(); });
  return copy;
}

QImage imageSnapshot(int n) {
  std::lock_guard<std::mutex> lock(g_imagesMutex);
  auto it = g_images.find(n);
  return it == g_images.end() ? QImage() : it->second.copy();
}

qint64 imageKey(int n) {
  std::lock_guard<std::mutex> lock(g_imagesMutex);
  auto it = g_images.find(n);
  return it == g_images.end() ? 0 : it->second.cacheKey();
}

void eraseImage(int n) {
  std::lock_guard<std::mutex> lock(g_imagesMutex);
  g_images.erase(n);
}

} // namespace plat::internal

namespace plat {

using namespace internal;

int createImage(int n, int w, int h, int depth, int rgb) {
  if (!imageSizeOk(w, h) || (depth != 24 && depth != 32)) {
    return 0;
  }
  QImage img(w, h, depth == 32 ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  if (img.isNull()) {
    return 0;
  }
  img.fill(toQColor(rgb));
  return storeImage(n, std::move(img));
}

int loadImageFromMemory(int n, const void* data, std::size_t size) {
  if (data == nullptr || size < 4) {
    return 0;
  }
  const auto* p = static_cast<const unsigned char*>(data);
  static const unsigned char pngSig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  static const unsigned char jp2Sig[12] = {0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
  static const unsigned char j2kSig[4] = {0xFF, 0x4F, 0xFF, 0x51};
  QImage img;
  if (size >= 8 && std::equal(pngSig, pngSig + 8, p)) {
    img = decodePng(p, size);
  } else if (p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF) {
    img = decodeJpeg(p, size);
  } else if ((size >= 12 && std::equal(jp2Sig, jp2Sig + 12, p)) || std::equal(j2kSig, j2kSig + 4, p)) {
    img = decodeJp2(p, size);
  }
  return storeImage(n, std::move(img));
}

int loadImage(int n, const std::string& path) {
  std::ifstream in(nativePath(path), std::ios::binary);
  if (!in) {
    return 0;
  }
  in.seekg(0, std::ios::end);
  const std::streamoff length = in.tellg();
  // Pictures larger than 256 MiB are refused before reading them.
  if (length <= 0 || length > (256LL << 20)) {
    return 0;
  }
  in.seekg(0, std::ios::beg);
  std::vector<unsigned char> bytes(static_cast<std::size_t>(length));
  if (!in.read(reinterpret_cast<char*>(bytes.data()), length)) {
    return 0;
  }
  return loadImageFromMemory(n, bytes.data(), bytes.size());
}

bool isImage(int n) {
  return withImage(n, [](const QImage&) {});
}

void freeImage(int n) { eraseImage(n); }

int imageWidth(int n) {
  int w = 0;
  withImage(n, [&](const QImage& img) { w = img.width(); });
  return w;
}

int imageHeight(int n) {
  int h = 0;
  withImage(n, [&](const QImage& img) { h = img.height(); });
  return h;
}

int imageDepth(int n) {
  int depth = 0;
  withImage(n, [&](const QImage& img) { depth = img.hasAlphaChannel() ? 32 : 24; });
  return depth;
}

int copyImage(int source, int n) {
  return storeImage(n, readImage(source));
}

bool resizeImage(int n, int w, int h) {
  if (!imageSizeOk(w, h)) {
    return false;
  }
  QImage scaled;
  withImage(n, [&](const QImage& img) { scaled = img.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation); });
  if (scaled.isNull()) {
    return false;
  }
  return replaceImage(n, std::move(scaled));
}

bool saveImageBmp(int n, const std::string& path) {
  const QImage img = readImage(n);
  if (img.isNull()) {
    return false;
  }
  // Encoded in memory, then written whole: a failed save leaves any old file
  // as it was.
  QByteArray bytes;
  QBuffer buffer(&bytes);
  if (!buffer.open(QIODevice::WriteOnly) || !img.save(&buffer, "BMP")) {
    return false;
  }
  AtomicFile file(path);
  return file.write(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))) &&
         file.commit();
}

int imagePixel(int n, int x, int y) {
  int rgb = -1;
  withImage(n, [&](const QImage& img) {
    if (img.valid(x, y)) rgb = fromQColor(QColor(img.pixel(x, y)));
  });
  return rgb;
}

int imageAlpha(int n, int x, int y) {
  int alpha = -1;
  withImage(n, [&](const QImage& img) {
    if (img.valid(x, y)) alpha = qAlpha(img.pixel(x, y));
  });
  return alpha;
}

} // namespace plat
