// The partial-store marker file: a first line saying what it is, then per
// entry "Instrument=<identity>", "When=<date and time the store began>" and
// "Stored=<hex of the bytes>".  An earlier version's marker has no "When="
// (and may have "Displaced=" lines, which no longer mean anything); the
// earliest one's sentence, without any "Instrument=" line, names none.
#include "link/cal_marker.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

#include "app/messages/messages.h"
#include "app/resources/files.h"
#include "app/resources/numbers.h"
#include "app/resources/text.h"
#include "platform/platform.h"

namespace {

constexpr std::string_view kInstrumentKey = "Instrument=";
constexpr std::string_view kWhenKey = "When=";
constexpr std::string_view kStoredKey = "Stored=";
// A real marker holds a few kilobytes a store; one larger than this is
// damaged, and no more of it is read.
constexpr std::size_t kMaxMarkerBytes = 1 << 20;

// The value of `line` when it starts with `key`.
std::optional<std::string_view> valueOf(std::string_view line, std::string_view key) {
  if (line.substr(0, key.size()) != key) return std::nullopt;
  return line.substr(key.size());
}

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
  const FileReadResult read = ReadExistingFile(CalMirror_MarkerName(fileName), bytes, &why, kMaxMarkerBytes);
  if (read == FileReadResult::Missing) return {};
  if (read != FileReadResult::Ok) return damaged(why);
  if (!CalMirror_CopyIsText(bytes)) return damaged("it is not text");
  CalMarker m;
  m.state = CalMarkerState::Read;
  for (const std::string& line : SplitTextLines(bytes)) {
    if (const auto v = valueOf(line, kInstrumentKey)) {
      m.entries.push_back({std::string(*v), {}, std::nullopt});
    } else if (m.entries.empty()) {
      continue;
    } else if (const auto when = valueOf(line, kWhenKey)) {
      m.entries.back().when = std::string(*when);
    } else if (const auto hex = valueOf(line, kStoredKey)) {
      m.entries.back().stored = ParseHexBytes(*hex);
      if (!m.entries.back().stored.has_value()) {
        return damaged("its stored bytes are not hexadecimal");
      }
    }
  }
  if (m.entries.empty()) {
    // The earliest version wrote one sentence saying that the instrument
    // "holds a partial store of" the file; anything else is damaged.
    if (bytes.find("partial store of " + fileName) == std::string::npos) {
      return damaged(bytes.empty() ? "it is empty" : "it names no instrument");
    }
    m.entries.push_back({});
  }
  return m;
}

bool CalMarker_Write(const std::string& fileName, const std::vector<CalStoreEntry>& entries) {
  const std::string marker = CalMirror_MarkerName(fileName);
  if (entries.empty()) {
    if (std::remove(plat::nativePath(marker).c_str()) != 0 && errno != ENOENT) {
      WriteLog("Cannot remove '" + marker + "': " + std::strerror(errno));
      return false;
    }
    return true;
  }
  std::string text = "VELK: each store below into an instrument is not yet settled; the instrument's " + fileName +
                     " is compared with the bytes stored when it is next read.\r\n";
  for (const CalStoreEntry& e : entries) {
    text += std::string(kInstrumentKey) + e.instrument + "\r\n";
    if (!e.when.empty()) text += std::string(kWhenKey) + e.when + "\r\n";
    if (e.stored.has_value()) text += std::string(kStoredKey) + FormatHexBytes(*e.stored) + "\r\n";
  }
  if (!WriteFileAtomic(marker, text)) {
    WriteLog("Cannot write '" + marker + "'; a store that does not complete may go unnoticed at the next connection");
    return false;
  }
  return true;
}
