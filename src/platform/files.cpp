// AtomicFile: a temporary file in the target's folder, fsync, rename.
#include "platform/files.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"

namespace plat {

namespace {

std::atomic<FileWriteFault> g_fault{FileWriteFault::None};
std::atomic<unsigned> g_counter{0};

std::mutex g_faultNameMutex;
std::string g_faultName; // guarded by g_faultNameMutex; empty: every file

bool faultAt(FileWriteFault step, const std::string& target) {
  if (g_fault.load(std::memory_order_relaxed) != step) {
    return false;
  }
  std::lock_guard<std::mutex> lk(g_faultNameMutex);
  return g_faultName.empty() || std::filesystem::path(target).filename() == g_faultName;
}

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a write to `path` must replace: a symbolic link is followed, so
// that the link stays and its target gets the new contents.
std::string resolveTarget(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
    return path;
  }
  std::error_code ec;
  const std::filesystem::path real = std::filesystem::weakly_canonical(path, ec);
  return ec ? path : real.string();
}

// Best effort: makes the rename itself survive a power loss.
void syncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

} // namespace

void setFileWriteFaultForTest(FileWriteFault fault, const std::string& onlyFileName) {
  {
    std::lock_guard<std::mutex> lk(g_faultNameMutex);
    g_faultName = onlyFileName;
  }
  g_fault.store(fault);
}

AtomicFile::AtomicFile(const std::string& path) : target_(resolveTarget(nativePath(path))) {
  if (target_.empty()) {
    fail(ENOENT, "create");
    return;
  }
  // Unique within the process (counter) and between processes (pid); made
  // with O_EXCL so that an existing file of that name is never touched.
  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    temp_ = target_ + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(g_counter.fetch_add(1));
    if (faultAt(FileWriteFault::Create, target_)) {
      temp_.clear();
      fail(EROFS, "create");
      return;
    }
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ < 0 && errno != EEXIST) {
      const int err = errno;
      temp_.clear();
      fail(err, "create");
      return;
    }
  }
  if (fd_ < 0) {
    temp_.clear();
    fail(EEXIST, "create");
    return;
  }
  // A file that replaces another keeps its permissions, but stays readable
  // and writable by its owner: the program must be able to read back what
  // it wrote.
  struct stat st {};
  if (::stat(target_.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    ::fchmod(fd_, (st.st_mode & 07777) | S_IRUSR | S_IWUSR);
  }
}

AtomicFile::~AtomicFile() {
  if (!done_) {
    discard();
  }
}

bool AtomicFile::write(std::string_view bytes) {
  if (error_ != 0 || done_) {
    return false;
  }
  std::size_t written = 0;
  while (written < bytes.size()) {
    std::size_t chunk = bytes.size() - written;
    if (faultAt(FileWriteFault::Write, target_)) {
      if (size_ > 0) {
        fail(ENOSPC, "write");
        return false;
      }
      chunk = 1; // the disk fills up after the first byte
    }
    const ssize_t n = ::write(fd_, bytes.data() + written, chunk);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      fail(n < 0 ? errno : ENOSPC, "write");
      return false;
    }
    written += static_cast<std::size_t>(n);
    size_ += static_cast<std::size_t>(n);
  }
  return true;
}

bool AtomicFile::commit() {
  if (done_) {
    return false;
  }
  flush();
  if (fd_ >= 0) {
    if (::close(fd_) != 0 && error_ == 0) {
      fail(errno, "close");
    }
    fd_ = -1;
  }
  if (error_ == 0) {
    if (faultAt(FileWriteFault::Rename, target_)) {
      fail(EACCES, "rename");
    } else if (std::rename(temp_.c_str(), target_.c_str()) != 0) {
      fail(errno, "rename");
    }
  }
  if (error_ != 0) {
    discard();
    return false;
  }
  done_ = true;
  syncFolder(folderOf(target_));
  return true;
}

void AtomicFile::flush() {
  if (error_ == 0) {
    if (faultAt(FileWriteFault::Sync, target_)) {
      fail(EIO, "sync");
    } else if (::fsync(fd_) != 0) {
      fail(errno, "sync");
    }
  }
}

bool AtomicFile::trial() {
  if (done_) {
    return false;
  }
  flush();
  // A rename replaces anything but a folder, within a folder the temporary
  // file could be made in.
  struct stat st {};
  if (error_ == 0 && faultAt(FileWriteFault::Rename, target_)) {
    fail(EACCES, "rename");
  } else if (error_ == 0 && ::stat(target_.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    fail(EISDIR, "rename");
  }
  const bool could = error_ == 0;
  discard();
  return could;
}

std::string AtomicFile::errorText() const {
  if (error_ == 0) {
    return std::string();
  }
  return std::generic_category().message(error_) + " (" + step_ + ")";
}

void AtomicFile::fail(int err, const char* step) {
  if (error_ == 0) {
    error_ = err != 0 ? err : EIO;
    step_ = step;
  }
}

void AtomicFile::discard() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    temp_.clear();
  }
  done_ = true;
}

} // namespace plat
