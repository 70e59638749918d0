// Private to the picture files of the platform layer: the numbered image
// registry and the per-thread drawing session.
//
// Ownership and threads: g_images is read and written by any thread, always
// under g_imagesMutex.  Pixels are shared, never copied, where nobody can
// write them: a published picture is never painted on (a drawing session
// paints on its own deep copy and puts it back whole at stopDrawing; every
// other change replaces the entry), so registry entries and image controls
// may hold the same pixels (Qt's implicit sharing).  Every share and every
// release of a published picture's pixels happens under g_imagesMutex
// (SharedPicture below): the reference counts live in uninstrumented Qt code
// that ThreadSanitizer cannot follow, and the mutex orders whatever one
// owner did with the pixels before the last owner frees them.
#pragma once

#include <QImage>

#include <cstddef>
#include <functional>
#include <mutex>

namespace plat::internal {

// Stores img under n (n == Any: a free number); returns the number, 0 when
// img is null.  img must not share its pixels with anyone.
int storeImage(int n, QImage img);
// Runs fn on image n under the registry mutex (false when n is missing).
// When the calling thread is drawing on n, fn sees its unpublished working
// copy instead.  fn must not call back into the registry, nor keep a copy
// of the QImage it is given (a copy would share the pixels outside the
// mutex).
bool withImage(int n, const std::function<void(const QImage&)>& fn);
// The cacheKey of the published image n (0 when missing).
qint64 imageKey(int n);
// A deep copy of the published image n and its cacheKey, taken in one step
// (false when n is missing).
bool copyForDrawing(int n, QImage& work, qint64& key);

// Pixels of a picture held without copying them.  Sharing and releasing run
// under the registry mutex (see above); the pixels are only ever read.
class SharedPicture {
public:
  SharedPicture() = default;
  ~SharedPicture() { release(); }
  SharedPicture(const SharedPicture&) = delete;
  SharedPicture& operator=(const SharedPicture&) = delete;
  // Shares the published image n; returns its cacheKey (0 when missing,
  // and the picture held so far is let go).
  qint64 sharePublished(int n);
  // Image n as withImage sees it: the published pixels, or a deep copy of
  // the calling thread's unpublished drawing on n.  False when missing.
  bool shareAsSeen(int n);
  void release();
  const QImage& image() const { return image_; }
  // The pixels as a read-only picture of their own: painting or saving from
  // it never touches the shared reference count.  Opaque 32-bit pixels may
  // be read as 24-bit (no alpha to blend).
  QImage readOnlyView(bool opaque = false) const;

private:
  QImage image_;
};
// Replaces existing image n (false when n does not exist).  img must not
// share its pixels with anyone.
bool replaceImage(int n, QImage img);
// Makes image n share the pixels of image source (source seen as withImage
// sees it); returns n (a free number for Any), 0 when source is missing.
int shareImageAs(int source, int n);
void eraseImage(int n);
// Puts a finished drawing back as image n, but only while n still holds the
// picture the drawing started from (its cacheKey): an image created anew,
// loaded, resized or freed meanwhile keeps that newer state.
bool publishImage(int n, QImage img, qint64 startedFrom);
// Largest width or height accepted for any image.
constexpr int MaxImageSide = 30000;
// Largest pixel count (400 MB at 32 bits): a corrupt header cannot make us
// allocate gigabytes.
constexpr long long MaxImagePixels = 100'000'000;
// True when w x h is a size we are willing to allocate.
bool imageSizeOk(long long w, long long h);

// Decoders: return a null QImage on any error (never throw, never leak).
// 24-bit pictures come back as Format_RGB32, pictures with alpha as
// Format_ARGB32.
QImage decodePng(const unsigned char* data, std::size_t size);
QImage decodeJpeg(const unsigned char* data, std::size_t size);
QImage decodeJp2(const unsigned char* data, std::size_t size);

// The image the calling thread is drawing on (nullptr outside a session)
// and its number (0 outside a session).
QImage* drawingTarget();
int currentDrawingImage();

} // namespace plat::internal
