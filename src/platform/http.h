// One HTTP GET whose response body goes into a file (the update check).
#pragma once

#include <string>

namespace plat {

// Fetches url into the file `path` in one GET: redirects are followed, the
// request carries the program's User-Agent, and the call blocks until the
// transfer ends (connecting may take 10 s, the whole transfer 30 s).  The
// body arrives under a temporary name and replaces `path` only when the
// transfer succeeded; a response with an error status counts as success and
// its body is kept.  On failure `path` does not exist afterwards.
bool httpGetToFile(const std::string& url, const std::string& path);

// Test seam: replaces the connect and whole-transfer time-outs
// (milliseconds); 0 restores the defaults.
void setHttpTimeoutsForTest(long connectMs, long totalMs);

} // namespace plat
