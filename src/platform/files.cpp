// AtomicFile: a temporary file in the target's folder, fsync, rename; the
// replacement that keeps a backup, a kept file, and a failed write's obstacle.
#include "platform/files.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "platform/platform.h"

namespace plat {

namespace {

std::atomic<FileWriteFault> g_fault{FileWriteFault::None};
std::atomic<unsigned> g_seamSetting{0}; // counts the seam's settings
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

// Best effort: makes a rename itself survive a power loss.
void syncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

// A name beside `path` that no file has yet, unique within the process
// (counter) and between processes (pid).
std::string tempNameFor(const std::string& path) {
  return path + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(g_counter.fetch_add(1));
}

WriteFailure failureAt(const std::string& path, const char* step, int err, bool simulated = false) {
  return {path, step, err != 0 ? err : EIO, simulated, {}};
}

// Copies the regular file `source` into the new file `temp`, flushed to the
// disk, with the source's permissions.  0 or errno; no `temp` is left on failure.
int copyInto(const std::string& source, const std::string& temp) {
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (in < 0) {
    return errno;
  }
  struct stat st {};
  int err = ::fstat(in, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : EINVAL;
  const int out = err != 0 ? -1 : ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (err == 0 && out < 0) {
    err = errno;
  }
  char buffer[16384];
  while (err == 0) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      err = n < 0 ? errno : 0;
      break;
    }
    for (ssize_t done = 0; err == 0 && done < n;) {
      const ssize_t w = ::write(out, buffer + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) {
        continue;
      }
      err = w <= 0 ? (w < 0 ? errno : ENOSPC) : 0;
      done += w > 0 ? w : 0;
    }
  }
  if (err == 0 && (::fchmod(out, st.st_mode & 07777) != 0 || ::fsync(out) != 0)) {
    err = errno;
  }
  if (out >= 0 && ::close(out) != 0 && err == 0) {
    err = errno;
  }
  ::close(in);
  if (err != 0 && out >= 0) {
    ::unlink(temp.c_str());
  }
  return err;
}

// Whether the seam makes a file kept for `name` fail: any fault but Rename
// on that name (a link, like a copy, is a file that could not be made).
bool seamFailsKeeping(const std::string& name) {
  return faultAt(FileWriteFault::Create, name) || faultAt(FileWriteFault::Write, name) ||
         faultAt(FileWriteFault::Sync, name);
}

// Keeps the regular file `source` under a new temporary name beside `beside`
// (a hard link, or a copy where links are refused).  The kept file's path,
// or "" with `failure` set.
std::string keepFile(const std::string& source, const std::string& beside, WriteFailure& failure) {
  if (seamFailsKeeping(beside)) {
    failure = failureAt(beside, "keep", EROFS, true);
    return {};
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string temp = tempNameFor(beside);
    if (::link(source.c_str(), temp.c_str()) == 0) {
      return temp;
    }
    int err = errno;
    if (err != EEXIST) {
      // Another file system, one without links, an immutable file: a copy.
      err = copyInto(source, temp);
      if (err == 0) {
        return temp;
      }
    }
    if (err != EEXIST) {
      failure = failureAt(beside, "keep", err);
      return {};
    }
  }
  failure = failureAt(beside, "keep", EEXIST);
  return {};
}

bool isRegularFile(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

void setFileWriteFaultForTest(FileWriteFault fault, const std::string& onlyFileName) {
  {
    std::lock_guard<std::mutex> lk(g_faultNameMutex);
    g_faultName = onlyFileName;
  }
  g_fault.store(fault);
  g_seamSetting.fetch_add(1);
}

std::string WriteFailure::text() const {
  return std::generic_category().message(error) + " (" + step + " '" + path + "')";
}

AtomicFile::AtomicFile(const std::string& path) : target_(resolveTarget(nativePath(path))) {
  if (target_.empty()) {
    fail(ENOENT, "create");
    return;
  }
  // Made with O_EXCL so that an existing file of that name is never touched.
  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    temp_ = tempNameFor(target_);
    if (faultAt(FileWriteFault::Create, target_)) {
      temp_.clear();
      fail(EROFS, "create", true);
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
  if (error_ != 0 || done_ || fd_ < 0) {
    if (error_ == 0 && !done_) {
      fail(EBADF, "write"); // written after ready()
    }
    return false;
  }
  std::size_t written = 0;
  while (written < bytes.size()) {
    std::size_t chunk = bytes.size() - written;
    if (faultAt(FileWriteFault::Write, target_)) {
      if (size_ > 0) {
        fail(ENOSPC, "write", true);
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

bool AtomicFile::ready() {
  if (done_) {
    return false;
  }
  if (fd_ >= 0) {
    if (error_ == 0) {
      if (faultAt(FileWriteFault::Sync, target_)) {
        fail(EIO, "sync", true);
      } else if (::fsync(fd_) != 0) {
        fail(errno, "sync");
      }
    }
    if (::close(fd_) != 0 && error_ == 0) {
      fail(errno, "close");
    }
    fd_ = -1;
  }
  return error_ == 0;
}

bool AtomicFile::commit() {
  if (done_) {
    return false;
  }
  if (ready()) {
    if (faultAt(FileWriteFault::Rename, target_)) {
      fail(EACCES, "rename", true);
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

std::string AtomicFile::errorText() const {
  if (error_ == 0) {
    return std::string();
  }
  return std::generic_category().message(error_) + " (" + step_ + ")";
}

WriteFailure AtomicFile::failure() const {
  return error_ == 0 ? WriteFailure{} : failureAt(target_, step_, error_, simulated_);
}

void AtomicFile::fail(int err, const char* step, bool simulated) {
  if (error_ == 0) {
    error_ = err != 0 ? err : EIO;
    step_ = step;
    simulated_ = simulated;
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

Replaced replaceKeepingBackup(const std::string& path, std::string_view bytes, const std::string& backup,
                              WriteFailure* failure) {
  WriteFailure met;
  const auto result = [&](Replaced r) {
    if (failure != nullptr) {
      *failure = r == Replaced::Done ? WriteFailure{} : met;
    }
    return r;
  };
  AtomicFile file(path);
  if (!file.write(bytes) || !file.ready()) {
    met = file.failure();
    return result(Replaced::FileFailed);
  }
  const std::string& target = file.target();
  if (backup.empty() || !isRegularFile(target)) {
    const bool ok = file.commit();
    met = file.failure();
    return result(ok ? Replaced::Done : Replaced::FileFailed);
  }
  const std::string backupTarget = resolveTarget(nativePath(backup));
  // The current file, kept beside the backup for the last rename, and
  // beside the file for the undo (one link where the two share a folder).
  const std::string kept = keepFile(target, backupTarget, met);
  if (kept.empty()) {
    return result(Replaced::BackupFailed);
  }
  const bool oneFolder = folderOf(kept) == folderOf(target);
  const std::string undo = oneFolder ? kept : keepFile(target, target, met);
  const auto removeKept = [&] {
    ::unlink(kept.c_str());
    if (!oneFolder && !undo.empty()) {
      ::unlink(undo.c_str());
    }
  };
  if (undo.empty()) {
    removeKept();
    return result(Replaced::FileFailed);
  }
  if (!file.commit()) {
    met = file.failure();
    removeKept();
    return result(Replaced::FileFailed);
  }
  int err = 0;
  bool simulated = false;
  if (faultAt(FileWriteFault::Rename, backupTarget)) {
    err = EACCES;
    simulated = true;
  } else if (std::rename(kept.c_str(), backupTarget.c_str()) != 0) {
    err = errno;
  }
  if (err != 0) {
    met = failureAt(backupTarget, "rename", err, simulated);
    // Undone by a rename: the file as it was.
    if (std::rename(undo.c_str(), target.c_str()) != 0) {
      met.leftAt = undo; // the only copy of the file it replaced: never removed
    }
    if (!oneFolder) {
      ::unlink(kept.c_str());
    }
    syncFolder(folderOf(target));
    return result(Replaced::BackupFailed);
  }
  if (!oneFolder) {
    ::unlink(undo.c_str());
  }
  syncFolder(folderOf(backupTarget));
  return result(Replaced::Done);
}

KeptFile::KeptFile(const std::string& path) : target_(resolveTarget(nativePath(path))) {
  struct stat st {};
  if (::lstat(target_.c_str(), &st) != 0) {
    kept_ = errno == ENOENT && !seamFailsKeeping(target_); // its absence
    return;
  }
  if (!S_ISREG(st.st_mode)) {
    return;
  }
  WriteFailure ignored;
  temp_ = keepFile(target_, target_, ignored);
  kept_ = !temp_.empty();
}

KeptFile::~KeptFile() {
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
  }
}

bool KeptFile::restore() {
  if (!kept_) {
    return false;
  }
  kept_ = false;
  bool ok = false;
  if (temp_.empty()) {
    ok = ::unlink(target_.c_str()) == 0 || errno == ENOENT;
  } else {
    ok = std::rename(temp_.c_str(), target_.c_str()) == 0;
    if (ok) {
      temp_.clear();
    }
  }
  syncFolder(folderOf(target_));
  return ok;
}

namespace {

// What a write meets at `path`: the file (or its absence), its folder, and
// whether its file system is read-only; `space` the bytes free there.
std::string statusText(const std::string& path, unsigned long long& space) {
  std::string text;
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    text = "file " + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + " mode " +
           std::to_string(st.st_mode) + " owner " + std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid) +
           " changed " + std::to_string(st.st_ctim.tv_sec) + "." + std::to_string(st.st_ctim.tv_nsec);
  } else {
    text = "no file (" + std::to_string(errno) + ")";
  }
  const std::string folder = folderOf(path);
  if (::stat(folder.c_str(), &st) == 0) {
    text += "; folder " + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + " mode " +
            std::to_string(st.st_mode) + " owner " + std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid);
  } else {
    text += "; no folder";
  }
  struct statvfs fs {};
  space = 0;
  if (::statvfs(folder.c_str(), &fs) == 0) {
    text += (fs.f_flag & ST_RDONLY) != 0 ? "; read-only" : "; writable";
    space = static_cast<unsigned long long>(::geteuid() == 0 ? fs.f_bfree : fs.f_bavail) * fs.f_frsize;
  }
  return text;
}

} // namespace

WriteObstacle::WriteObstacle(const WriteFailure& failure)
    : failure_(failure), seamSetting_(g_seamSetting.load()) {
  status_ = statusText(failure_.path, space_);
}

bool WriteObstacle::stands() const {
  if (failure_.error == 0) {
    return false;
  }
  if (failure_.simulated) {
    return g_seamSetting.load() == seamSetting_;
  }
  unsigned long long space = 0;
  if (statusText(failure_.path, space) != status_) {
    return false;
  }
  const bool full = failure_.error == ENOSPC || failure_.error == EDQUOT;
  return !full || space <= space_;
}

} // namespace plat
