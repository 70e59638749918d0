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
  // Flushes to the disk and renames over the target.  True only when the
  // target now holds exactly the bytes written; on false the target is as it
  // was and no temporary file is left.  Call once.
  bool commit();
  // In place of commit(): whether commit() would succeed now (the bytes
  // flushed to the disk, the target replaceable by a rename), leaving the
  // target as it is and no temporary file.  Call once.
  bool trial();

  bool failed() const { return error_ != 0; }
  // errno of the first failure, 0 when none.
  int error() const { return error_; }
  // What failed, for a log line: "No space left on device (write)".
  std::string errorText() const;

private:
  void fail(int err, const char* step);
  void flush(); // to the disk, before the rename
  void discard();

  std::string target_;
  std::string temp_;
  int fd_ = -1;
  std::size_t size_ = 0; // bytes written so far
  int error_ = 0;
  const char* step_ = "";
  bool done_ = false;
};

// Test seam: makes every AtomicFile fail at one step until set back to None.
// Create: the temporary file cannot be made (a read-only folder); Write: the
// disk fills up after the first byte (ENOSPC); Sync: the flush to the disk
// fails; Rename: the temporary file cannot replace the target.  With
// `onlyFileName`, only files of that name (in any folder) fail.
enum class FileWriteFault { None, Create, Write, Sync, Rename };
void setFileWriteFaultForTest(FileWriteFault fault, const std::string& onlyFileName = {});

} // namespace plat
