// The partial-store marker file: a first line saying what it is, then per
// entry "Instrument=<identity>", "Stored=<hex of the bytes>" and, when the
// file went to another instrument since, "Displaced=1".  A marker without
// any "Instrument=" line is an earlier version's and names no instrument.
#include "link/cal_marker.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "app/messages/messages.h"
#include "app/resources/files.h"
#include "app/resources/text.h"
#include "link/cal_mirror.h"

namespace {

constexpr std::string_view kInstrumentKey = "Instrument=";
constexpr std::string_view kStoredKey = "Stored=";
constexpr std::string_view kDisplacedKey = "Displaced=";
// A real marker holds a few kilobytes an instrument; one larger than this
// is damaged, and no more of it is read.
constexpr std::size_t kMaxMarkerBytes = 1 << 20;

std::string hexOf(std::string_view bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    out += kDigits[u >> 4];
    out += kDigits[u & 15];
  }
  return out;
}

std::optional<std::string> bytesOf(std::string_view hex) {
  auto digit = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
  };
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int hi = digit(hex[i]), lo = digit(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
  }
  return out;
}

bool startsWith(std::string_view line, std::string_view key) { return line.substr(0, key.size()) == key; }

CalMarker damaged(std::string why) {
  CalMarker m;
  m.state = CalMarkerState::Damaged;
  m.why = std::move(why);
  m.entries.push_back({});
  return m;
}

} // namespace

CalMarker CalMarker_Read(const std::string& fileName) {
  std::string bytes;
  std::string why;
  switch (ReadExistingFile(CalMirror_MarkerName(fileName), bytes, &why, kMaxMarkerBytes)) {
  case FileReadResult::Ok:
    break;
  case FileReadResult::Missing:
    return {};
  default:
    return damaged(why);
  }
  CalMarker m;
  m.state = CalMarkerState::Read;
  for (const std::string& line : SplitTextLines(bytes)) {
    const std::string_view l(line);
    if (startsWith(l, kInstrumentKey)) {
      m.entries.push_back({std::string(l.substr(kInstrumentKey.size())), std::nullopt, false});
    } else if (!m.entries.empty() && startsWith(l, kStoredKey)) {
      m.entries.back().stored = bytesOf(l.substr(kStoredKey.size()));
      if (!m.entries.back().stored.has_value()) {
        return damaged("its stored bytes are not hexadecimal");
      }
    } else if (!m.entries.empty() && startsWith(l, kDisplacedKey)) {
      m.entries.back().displaced = l.substr(kDisplacedKey.size()) == "1";
    }
  }
  if (m.entries.empty()) {
    m.entries.push_back({}); // an earlier version's marker: it names no instrument
  }
  return m;
}

bool CalMarker_Write(const std::string& fileName, const std::vector<CalMarkerEntry>& entries) {
  const std::string marker = CalMirror_MarkerName(fileName);
  if (entries.empty()) {
    if (std::remove(marker.c_str()) != 0 && errno != ENOENT) {
      WriteLog("Cannot remove '" + marker + "': " + std::strerror(errno));
      return false;
    }
    return true;
  }
  std::string text = "VELK: each instrument below may hold a partial store of " + fileName +
                     ": its calibration is compared with the bytes stored when it is next read.\r\n";
  for (const CalMarkerEntry& e : entries) {
    text += std::string(kInstrumentKey) + e.instrument + "\r\n";
    if (e.stored.has_value()) text += std::string(kStoredKey) + hexOf(*e.stored) + "\r\n";
    if (e.displaced) text += std::string(kDisplacedKey) + "1\r\n";
  }
  if (!WriteFileAtomic(marker, text)) {
    WriteLog("Cannot write '" + marker + "'; a store cut short may be taken for the calibration at the next connection");
    return false;
  }
  return true;
}

bool CalMarker_Applies(const CalMarkerEntry& e, const std::string& identity) {
  return e.instrument.empty() || e.instrument == identity;
}
