// Numbered images: create, load by content, share, copy, read back.
#include "platform/image_registry.h"

#include "platform/internal.h"
#include "platform/platform.h"

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <new>
#include <vector>

namespace plat::internal {

namespace {

// Pixel buffers of drawing sessions are recycled.  A window-sized picture
// redrawn every second would otherwise take fresh memory each time, and
// the first touch of fresh pages costs more than the copy into them.  The
// pool is defined before the registry, so that it outlives the pictures
// the registry gives back at exit.
struct PixelBuffer {
  std::size_t size = 0;
  std::unique_ptr<uchar[]> bytes;
};
std::mutex g_poolMutex; // guards g_pool; taken under g_imagesMutex, never the other way
std::vector<std::unique_ptr<PixelBuffer>> g_pool; // spare buffers, newest last
constexpr std::size_t PoolBuffers = 4;
constexpr std::size_t PoolLargestBuffer = std::size_t{32} << 20;

// Cleanup of a pooled picture: its buffer goes back to the pool, where it
// displaces the oldest spare.  Runs where the last owner lets go.
void recycle(void* info) {
  std::unique_ptr<PixelBuffer> buffer(static_cast<PixelBuffer*>(info));
  if (buffer->size > PoolLargestBuffer) {
    return;
  }
  std::lock_guard<std::mutex> lock(g_poolMutex);
  if (g_pool.size() >= PoolBuffers) {
    g_pool.erase(g_pool.begin());
  }
  g_pool.push_back(std::move(buffer));
}

// A picture of this shape in a recycled buffer when one of its size is
// spare, else in a new one; its pixels are whatever the buffer held.  A null
// image when memory runs out.
QImage pooledImage(int width, int height, qsizetype bytesPerLine, QImage::Format format) {
  const std::size_t size = static_cast<std::size_t>(bytesPerLine) * static_cast<std::size_t>(height);
  std::unique_ptr<PixelBuffer> buffer;
  {
    std::lock_guard<std::mutex> lock(g_poolMutex);
    for (auto it = g_pool.rbegin(); it != g_pool.rend(); ++it) {
      if ((*it)->size == size) {
        buffer = std::move(*it);
        g_pool.erase(std::next(it).base());
        break;
      }
    }
  }
  if (!buffer) {
    buffer = std::make_unique<PixelBuffer>();
    buffer->size = size;
    buffer->bytes.reset(new (std::nothrow) uchar[size]);
    if (!buffer->bytes) {
      return {};
    }
  }
  PixelBuffer* info = buffer.release();
  return QImage(info->bytes.get(), width, height, bytesPerLine, format, recycle, info);
}

// A deep copy of src in a recycled buffer when one of its size is spare.
QImage pooledCopy(const QImage& src) {
  QImage copy = pooledImage(src.width(), src.height(), src.bytesPerLine(), src.format());
  if (copy.isNull()) {
    return {};
  }
  std::memcpy(copy.bits(), src.constBits(), static_cast<std::size_t>(src.sizeInBytes()));
  copy.setDotsPerMeterX(src.dotsPerMeterX());
  copy.setDotsPerMeterY(src.dotsPerMeterY());
  return copy;
}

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

QImage imageSnapshot(int n) {
  std::lock_guard<std::mutex> lock(g_imagesMutex);
  auto it = g_images.find(n);
  return it == g_images.end() ? QImage() : it->second.copy();
}

bool copyForDrawing(int n, QImage& work, qint64& key) {
  std::lock_guard<std::mutex> lock(g_imagesMutex);
  auto it = g_images.find(n);
  if (it == g_images.end()) {
    return false;
  }
  work = pooledCopy(it->second);
  key = it->second.cacheKey();
  return !work.isNull();
}

qint64 SharedPicture::sharePublished(int n) {
  std::lock_guard<std::mutex> lock(g_imagesMutex);
  auto it = g_images.find(n);
  image_ = it == g_images.end() ? QImage() : it->second;
  return image_.cacheKey();
}

bool SharedPicture::shareAsSeen(int n) {
  if (QImage* target = drawingTarget(); target != nullptr && n == currentDrawingImage()) {
    QImage own = target->copy(); // the session goes on painting its work
    std::lock_guard<std::mutex> lock(g_imagesMutex);
    image_ = std::move(own);
    return true;
  }
  return sharePublished(n) != 0;
}

QImage SharedPicture::readOnlyView(bool opaque) const {
  if (image_.isNull()) {
    return {};
  }
  const QImage::Format own = image_.format();
  const bool alpha = own == QImage::Format_ARGB32 || own == QImage::Format_ARGB32_Premultiplied;
  const QImage::Format format = opaque && alpha ? QImage::Format_RGB32 : own;
  return QImage(image_.constBits(), image_.width(), image_.height(), image_.bytesPerLine(), format);
}

void SharedPicture::release() {
  if (image_.isNull()) {
    return;
  }
  std::lock_guard<std::mutex> lock(g_imagesMutex);
  image_ = QImage();
}

int shareImageAs(int source, int n) {
  if (n <= 0 && n != Any) {
    return 0;
  }
  SharedPicture picture;
  if (!picture.shareAsSeen(source)) {
    return 0;
  }
  std::lock_guard<std::mutex> lock(g_imagesMutex);
  if (n == Any) {
    n = freeNumber();
  }
  g_images[n] = picture.image();
  return n;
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
  // Pictures redrawn from scratch (plots, mini-scopes) are created again on
  // every redraw: a recycled buffer spares the fresh memory each time.
  QImage img = pooledImage(w, h, static_cast<qsizetype>(w) * 4, depth == 32 ? QImage::Format_ARGB32 : QImage::Format_RGB32);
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

int64_t imageVersion(int n) { return imageKey(n); }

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

// The copy shares the source's pixels until either is drawn on.
int copyImage(int source, int n) { return shareImageAs(source, n); }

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
