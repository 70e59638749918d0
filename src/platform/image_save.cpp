// Saving numbered images as BMP or PNG files.
#include "platform/image_registry.h"
#include "platform/internal.h"
#include "platform/platform.h"

#include <QFile>

#include <filesystem>
#include <system_error>

namespace plat {

namespace {

// Written to a temporary name and renamed, so a failed save leaves any old
// file whole.  The picture is read as the calling thread sees it (its own
// drawing in progress included), without copying a published one.
bool saveImageAs(int n, const std::string& path, const char* format) {
  internal::SharedPicture picture;
  if (!picture.shareAsSeen(n)) {
    return false;
  }
  const std::string target = nativePath(path);
  const QString temp = internal::qs(target + ".tmp");
  if (!picture.readOnlyView().save(temp, format)) {
    QFile::remove(temp);
    return false;
  }
  // rename() replaces an old file in one step.
  std::error_code ec;
  std::filesystem::rename(target + ".tmp", target, ec);
  if (ec) {
    QFile::remove(temp);
    return false;
  }
  return true;
}

} // namespace

bool saveImageBmp(int n, const std::string& path) { return saveImageAs(n, path, "BMP"); }

bool saveImagePng(int n, const std::string& path) { return saveImageAs(n, path, "PNG"); }

} // namespace plat
