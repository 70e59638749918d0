// Saving numbered images as BMP or PNG files.
#include "platform/files.h"
#include "platform/image_registry.h"
#include "platform/internal.h"
#include "platform/platform.h"

#include <QBuffer>
#include <QByteArray>

#include <string_view>

namespace plat {

namespace {

// Encoded in memory and written through the one atomic writer, so a failed
// save leaves any old file whole.  The picture is read as the calling thread
// sees it (its own drawing in progress included), without copying a
// published one.
bool saveImageAs(int n, const std::string& path, const char* format) {
  internal::SharedPicture picture;
  if (!picture.shareAsSeen(n)) {
    return false;
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  if (!buffer.open(QIODevice::WriteOnly) || !picture.readOnlyView().save(&buffer, format)) {
    return false;
  }
  AtomicFile file(path);
  return file.write(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))) &&
         file.commit();
}

} // namespace

bool saveImageBmp(int n, const std::string& path) { return saveImageAs(n, path, "BMP"); }

bool saveImagePng(int n, const std::string& path) { return saveImageAs(n, path, "PNG"); }

} // namespace plat
