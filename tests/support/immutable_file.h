// A file made immutable for the length of a test (chattr +i): it cannot be
// replaced, renamed over or removed, while its folder takes new files.  Needs
// CAP_LINUX_IMMUTABLE and a file system that keeps the flag; `made()` tells.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

namespace velk_test {

// Sets or clears the immutable flag; false when it cannot be done here.
inline bool setImmutable(const std::string& path, bool on) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return ok;
}

class ImmutableFile {
public:
  explicit ImmutableFile(std::string path) : path_(std::move(path)), made_(setImmutable(path_, true)) {}
  ~ImmutableFile() { release(); }
  ImmutableFile(const ImmutableFile&) = delete;
  ImmutableFile& operator=(const ImmutableFile&) = delete;
  bool made() const { return made_; }
  // The file can be replaced again (chattr -i).
  void release() {
    if (made_) setImmutable(path_, false);
    made_ = false;
  }

private:
  std::string path_;
  bool made_;
};

} // namespace velk_test
