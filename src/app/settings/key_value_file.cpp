// Reading, searching and appending to a key=value file.
#include "app/settings/key_value_file.h"

#include <cctype>
#include <filesystem>
#include <system_error>

#include "app/resources/files.h"
#include "app/resources/text.h"
#include "platform/platform.h"

namespace {

// Keeps a key=value file in memory as its raw bytes, its lines and the place of each line's first
// "=", so many keys can be searched after one read. An appended line goes both into the searchable
// lines and into a separate queue, and reaches the disk only through WriteAppendedLines, which
// puts the queue behind the untouched original bytes. `lines` and `equals` run in step, index for
// index, so whatever adds to one must add to the other.
char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// The key before the "=" at `eq`: its position, or npos.
std::size_t keyBefore(const std::string& line, std::size_t eq, const std::string& key) {
  // The size test also keeps the subtraction below from wrapping round: "gain=3" has eq 4, too
  // short for a key of five letters.
  if (eq == std::string::npos || eq < key.size()) {
    return std::string::npos;
  }
  const std::size_t at = eq - key.size();
  for (std::size_t k = key.size(); k > 0; --k) {
    if (lower(line[at + k - 1]) != lower(key[k - 1])) {
      return std::string::npos;
    }
  }
  return at;
}

} // namespace

namespace {

void splitLines(KeyValueFile& f) {
  f.lines = SplitTextLines(f.bytes);
  f.equals.reserve(f.lines.size());
  for (const std::string& line : f.lines) f.equals.push_back(line.find('='));
}

} // namespace

KeyValueFile ReadKeyValueFile(const std::string& path) {
  KeyValueFile f;
  f.path = path;
  std::error_code ec;
  // symlink_status does not follow links, so a link whose target is gone still counts as existing,
  // not as a missing file.
  f.exists = std::filesystem::exists(std::filesystem::symlink_status(plat::nativePath(path), ec));
  if (ReadExistingFile(path, f.bytes, &f.whyUnreadable) == FileReadResult::Ok) {
    f.readable = true;
    splitLines(f);
  } else {
    f.readable = !f.exists; // a missing file reads as empty
  }
  return f;
}

KeyValueFile KeyValueText(std::string bytes) {
  KeyValueFile f;
  f.exists = f.readable = true;
  f.bytes = std::move(bytes);
  splitLines(f);
  return f;
}

std::size_t KeyPosition(const std::string& line, const std::string& key) {
  return keyBefore(line, line.find('='), key);
}

int64_t FindKeyValue(const KeyValueFile& file, const std::string& key, std::string& value) {
  value.clear();
  // From the end: the last matching line wins.
  for (std::size_t i = file.lines.size(); i > 0; --i) {
    const std::string& line = file.lines[i - 1];
    const std::size_t at = keyBefore(line, file.equals[i - 1], key);
    if (at != std::string::npos) {
      value = line;
      value.erase(at, key.size() + 1);
      return static_cast<int64_t>(i - 1);
    }
  }
  return -1;
}

std::string WithoutLineEnds(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != '\r' && c != '\n') out += c;
  }
  return out;
}

void AppendKeyValue(KeyValueFile& file, const std::string& key, const std::string& value) {
  std::string line = WithoutLineEnds(key) + "=" + WithoutLineEnds(value);
  file.appended += line + "\r\n";
  // A key that itself holds "=" would never be found again, as only text before the first "=" is
  // compared.
  file.equals.push_back(line.find('='));
  file.lines.push_back(std::move(line));
}

bool WriteAppendedLines(KeyValueFile& file) {
  if (file.appended.empty()) {
    return true;
  }
  if (!file.readable) {
    return false; // rewriting it would lose what could not be read
  }
  std::string bytes = file.bytes;
  if (!bytes.empty() && bytes.back() != '\n' && bytes.back() != '\r') {
    bytes += "\r\n"; // keeps the last line and the first new one apart
  }
  bytes += file.appended;
  if (!WriteFileAtomic(file.path, bytes)) {
    return false;
  }
  // Updated only after the write succeeds; on failure the queue stays, and a later call can try
  // again.
  file.bytes = std::move(bytes);
  file.appended.clear();
  file.exists = true;
  return true;
}
