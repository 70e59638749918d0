// Writing a whole file safely: every file the program writes (settings,
// calibration files, test plans, exports, screenshots) goes through here.
#pragma once

#include <string>
#include <string_view>

// Writes `bytes` as the whole new contents of `path`: under a temporary name
// in the same folder, flushed to the disk, then renamed over the target.
// True when the file now holds exactly `bytes`.  On false the old file (or
// its absence) is byte-identical to before, no temporary file is left, and
// the cause is in log.txt; the caller tells the user in its own words.
// `path` may be a stored path ("testplans\demo1.qtp").  Any thread.
//
// A file written in pieces uses plat::AtomicFile (platform/files.h), the
// same writer; tests make writes fail with plat::setFileWriteFaultForTest.
bool WriteFileAtomic(const std::string& path, std::string_view bytes);
