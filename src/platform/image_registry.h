// Private to the picture files of the platform layer: the numbered image
// registry and the per-thread drawing session.
//
// Ownership and threads: g_images is read and written by any thread, always
// under g_imagesMutex.  No pixel buffer is ever shared between threads: what
// leaves the registry is a deep copy made under the mutex (a snapshot, a
// drawing session's working copy), and what enters it is moved in whole
// under the mutex.  (Sharing QImage data through Qt's implicit sharing would
// also be safe, but its reference counts live in uninstrumented Qt code and
// ThreadSanitizer could not see them.)  Nobody paints into a QImage that
// sits in the registry: a drawing session paints on its copy and puts it
// back whole at stopDrawing; every other change replaces the entry.
#pragma once

#include <QImage>

#include <cstddef>
#include <functional>
#include <mutex>

namespace plat::internal {

// Stores img under n (n == Any: a free number); returns the number, 0 when
// img is null.
int storeImage(int n, QImage img);
// Runs fn on image n under the registry mutex (false when n is missing).
// When the calling thread is drawing on n, fn sees its unpublished working
// copy instead.  fn must not call back into the registry.
bool withImage(int n, const std::function<void(const QImage&)>& fn);
// Deep copy of image n as withImage sees it (null when missing).
QImage readImage(int n);
// The cacheKey of the published image n (0 when missing).
qint64 imageKey(int n);
// Replaces existing image n (false when n does not exist).
bool replaceImage(int n, QImage img);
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
