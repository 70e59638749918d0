// Stored paths ("testplans\demo1.qtp") to paths that open on Linux.
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/platform.h"

namespace plat {

namespace {

bool sameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) {
      return false;
    }
  }
  return true;
}

} // namespace

std::string nativePath(const std::string& stored) {
  std::string path = stored;
  for (char& c : path) {
    if (c == '\\') {
      c = '/';
    }
  }
  namespace fs = std::filesystem;
  std::error_code ec;
  if (path.empty() || fs::exists(path, ec)) {
    return path;
  }
  // Files made on Windows may differ in letter case from the stored text:
  // match each component that does not exist exactly without regard to case.
  // Where no entry matches, the rest of the path is kept as stored.
  const bool absolute = path.front() == '/';
  std::string built = absolute ? "/" : "";
  std::size_t pos = absolute ? 1 : 0;
  bool resolving = true;
  while (pos <= path.size()) {
    std::size_t slash = path.find('/', pos);
    if (slash == std::string::npos) {
      slash = path.size();
    }
    std::string part = path.substr(pos, slash - pos);
    if (resolving && !part.empty() && part != "." && part != "..") {
      const fs::path dir = built.empty() ? fs::path(".") : fs::path(built);
      if (!fs::exists(dir / part, ec)) {
        // Of several names that differ only in case, the first in byte
        // order wins, so that the choice does not depend on the directory.
        std::string match;
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
          const std::string name = it->path().filename().string();
          if (sameIgnoringCase(name, part) && (match.empty() || name < match)) {
            match = name;
          }
        }
        resolving = !match.empty();
        if (resolving) {
          part = match;
        }
      }
    }
    built += part;
    if (slash < path.size()) {
      built += '/';
    }
    pos = slash + 1;
  }
  return built;
}

} // namespace plat
