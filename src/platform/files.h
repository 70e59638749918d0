// Files written whole or not at all.
//
// An AtomicFile collects its bytes under a temporary name in the target's
// folder, forces them to the disk and only then renames the temporary file
// over the target, so a reader sees either the old file or the whole new one:
// never a half-written file, whatever fails (a full disk, a read-only folder,
// a crash part-way).  A failed or abandoned file removes its temporary file
// and leaves the target byte-identical.
//
// The program's own helper for whole texts is WriteFileAtomic
// (app/resources/files.h); code that writes a long file in pieces (a
// recording export, a download) uses AtomicFile directly.  Any thread; one
// AtomicFile belongs to one thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace plat {

// What a write that failed met: the file it could not make or replace, the
// step (create, write, sync, keep, rename) and errno.
struct WriteFailure {
  std::string path;
  std::string step;
  int error = 0;
  bool simulated = false; // made by the test seam below
  // Where the file a backup was to keep lies, when it could not be renamed
  // back after the backup's rename failed ("" when it was put back).
  std::string leftAt;
  // "Operation not permitted (rename 'WEL_cal.txt')", for a log line.
  std::string text() const;
};

class AtomicFile {
public:
  // Opens a temporary file beside `path` (a stored path: backslashes and
  // letter case are resolved as for every file the program opens).  A target
  // that is a symbolic link is replaced through the link.
  explicit AtomicFile(const std::string& path);
  ~AtomicFile(); // abandons the file unless commit() succeeded
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Appends bytes; false once anything has failed (later calls do nothing).
  bool write(std::string_view bytes);
  // Flushes the bytes to the disk under the temporary name and closes it, so
  // that only the rename is left; the target is untouched.  False once
  // anything has failed.  commit() does it first when it was not done.
  bool ready();
  // Flushes to the disk and renames over the target.  True only when the
  // target now holds exactly the bytes written; on false the target is as it
  // was and no temporary file is left.  Call once.
  bool commit();

  // The file the rename replaces (a symbolic link resolved).
  const std::string& target() const { return target_; }
  bool failed() const { return error_ != 0; }
  // errno of the first failure, 0 when none.
  int error() const { return error_; }
  // What failed, for a log line: "No space left on device (write)".
  std::string errorText() const;
  // The first failure, as a WriteFailure naming the target.
  WriteFailure failure() const;

private:
  void fail(int err, const char* step, bool simulated = false);
  void discard();

  std::string target_;
  std::string temp_;
  int fd_ = -1;
  std::size_t size_ = 0; // bytes written so far
  int error_ = 0;
  const char* step_ = "";
  bool simulated_ = false; // the first failure came from the test seam
  bool done_ = false;
};

// Replaces `path` with `bytes` and, given a `backup` name, keeps the file it
// replaces as that backup: both, or neither.  Every step before the last
// can be undone by a rename: the new file is written and flushed under a
// temporary name; the current file is kept under a temporary name beside
// the backup (a hard link, or a flushed copy where links are refused); the
// new file is renamed over the file; only then is the kept one renamed to
// the backup.  Where the file's rename fails nothing has changed; where the
// backup's fails, the kept file is renamed back over the file.  No
// temporary file is left either way.  Without a backup name (or without a
// file to keep) it is an AtomicFile's write.  `failure` says what failed.
enum class Replaced { Done, FileFailed, BackupFailed };
Replaced replaceKeepingBackup(const std::string& path, std::string_view bytes, const std::string& backup,
                              WriteFailure* failure = nullptr);

// A file's current state, kept under a temporary name beside it (a hard
// link, or a flushed copy where links are refused), so that a change to the
// file can be undone by a rename alone: a write that must not outlive a
// later failure.  The kept state of a missing file is its absence.
class KeptFile {
public:
  explicit KeptFile(const std::string& path);
  ~KeptFile(); // removes the kept copy unless it was put back
  KeptFile(const KeptFile&) = delete;
  KeptFile& operator=(const KeptFile&) = delete;
  // Whether the state was kept (false: the link and the copy both failed).
  bool kept() const { return kept_; }
  // Puts the file back as it was kept: the kept copy renamed over it, or,
  // for a file that was missing, the file removed.  Call once.
  bool restore();

private:
  std::string target_;
  std::string temp_; // "" when the file was missing
  bool kept_ = false;
};

// What a failed write met, as it stood when it failed: whether it still
// stands tells whether the same write would meet it again, without writing.
// It stands while nothing has changed about the file or folder it met (the
// same file, owner, mode, flags and status-change time; the same folder and
// its mode; a file system still read-only) and, where the disk was full,
// while no space has come free.  One the test seam made stands while the
// seam is set as it was.
class WriteObstacle {
public:
  WriteObstacle() = default;
  explicit WriteObstacle(const WriteFailure& failure);
  bool stands() const;
  const WriteFailure& failure() const { return failure_; }

private:
  WriteFailure failure_;
  std::string status_;           // the file's, its folder's and its file system's, as text
  unsigned long long space_ = 0; // bytes free on the file system then
  unsigned seamSetting_ = 0;     // the test seam's setting then
};

// Test seam: makes every AtomicFile fail at one step until set back to None.
// Create: the temporary file cannot be made (a read-only folder); Write: the
// disk fills up after the first byte (ENOSPC); Sync: the flush to the disk
// fails; Rename: the temporary file cannot replace the target (an immutable
// file).  With `onlyFileName`, only files of that name (in any folder) fail.
// The file a backup keeps is made for the backup's name: Create, Write or
// Sync on that name fails the keeping (KeptFile alike, on the file's own
// name).
enum class FileWriteFault { None, Create, Write, Sync, Rename };
void setFileWriteFaultForTest(FileWriteFault fault, const std::string& onlyFileName = {});

} // namespace plat
