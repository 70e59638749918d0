// The partial-store marker file: a first line saying what it is, then per
// record "Instrument=<identity>", "When=<date and time the store began>",
// "Stored=<hex of the bytes>" and, for a verified store, "Verified=<date and
// time it was verified>".  An earlier version's marker has no "When="
// (and may have "Displaced=" lines, which no longer mean anything); the
// earliest one's sentence, without any "Instrument=" line, names none.
#include "link/cal_marker.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <algorithm>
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
constexpr std::string_view kVerifiedKey = "Verified=";
// A real marker holds a few kilobytes a store; one larger than this is
// damaged, and no more of it is read.
constexpr std::size_t kMaxMarkerBytes = 1 << 20;
// Verified stores kept while an older store is open: each is a few
// kilobytes, so that the marker stays far below kMaxMarkerBytes.
constexpr std::size_t kMaxVerified = 100;

// The value of `line` when it starts with `key`.
std::optional<std::string_view> valueOf(std::string_view line, std::string_view key) {
  if (line.substr(0, key.size()) != key) return std::nullopt;
  return line.substr(key.size());
}

CalMarker damaged(std::string why) {
  CalMarker m;
  m.state = CalMarkerState::Damaged;
  m.why = std::move(why);
  m.records.push_back({});
  return m;
}

} // namespace

std::vector<CalStoreEntry> CalMarker::open() const {
  std::vector<CalStoreEntry> out;
  for (const CalMarkerRecord& r : records) {
    if (r.open()) out.push_back(r.store);
  }
  return out;
}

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
      m.records.push_back({{std::string(*v), {}, std::nullopt}, {}});
    } else if (m.records.empty()) {
      continue;
    } else if (const auto when = valueOf(line, kWhenKey)) {
      m.records.back().store.when = std::string(*when);
    } else if (const auto hex = valueOf(line, kStoredKey)) {
      m.records.back().store.stored = ParseHexBytes(*hex);
      if (!m.records.back().store.stored.has_value()) {
        return damaged("its stored bytes are not hexadecimal");
      }
    } else if (const auto verified = valueOf(line, kVerifiedKey)) {
      m.records.back().verified = verified->empty() ? std::string("unknown") : std::string(*verified);
    }
  }
  if (m.records.empty()) {
    // The earliest version wrote one sentence saying that the instrument
    // "holds a partial store of" the file; anything else is damaged.
    if (bytes.find("partial store of " + fileName) == std::string::npos) {
      return damaged(bytes.empty() ? "it is empty" : "it names no instrument");
    }
    m.records.push_back({});
  }
  return m;
}

bool CalMarker_Write(const std::string& fileName, const std::vector<CalMarkerRecord>& records) {
  const std::string marker = CalMirror_MarkerName(fileName);
  // A verified store stays only while an older store is open, and only the
  // newest of those holding the same bytes (it was stored after every store
  // the older one was); at most kMaxVerified are kept, the newest.
  std::vector<CalMarkerRecord> kept;
  bool olderOpen = false;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const CalMarkerRecord& r = records[i];
    const bool newerSame = std::any_of(records.begin() + static_cast<std::ptrdiff_t>(i) + 1, records.end(),
                                       [&](const CalMarkerRecord& n) { return !n.open() && n.store.stored == r.store.stored; });
    if (r.open() || (olderOpen && !newerSame)) kept.push_back(r);
    olderOpen = olderOpen || r.open();
  }
  std::size_t verified = static_cast<std::size_t>(
      std::count_if(kept.begin(), kept.end(), [](const CalMarkerRecord& r) { return !r.open(); }));
  for (auto r = kept.begin(); verified > kMaxVerified && r != kept.end();) {
    if (r->open()) {
      ++r;
      continue;
    }
    WriteLog(marker + ": the verified store begun " + r->store.when + " is no longer kept; at most " +
             std::to_string(kMaxVerified) + " are");
    r = kept.erase(r);
    --verified;
  }
  if (!olderOpen) {
    if (std::remove(plat::nativePath(marker).c_str()) != 0 && errno != ENOENT) {
      WriteLog("Cannot remove '" + marker + "': " + std::strerror(errno));
      return false;
    }
    return true;
  }
  std::string text = "VELK: each store below into an instrument is not yet settled (or, marked Verified, was "
                     "verified after one that is not); the instrument's " +
                     fileName + " is compared with the bytes stored when it is next read.\r\n";
  for (const CalMarkerRecord& r : kept) {
    const CalStoreEntry& e = r.store;
    text += std::string(kInstrumentKey) + e.instrument + "\r\n";
    if (!e.when.empty()) text += std::string(kWhenKey) + e.when + "\r\n";
    if (e.stored.has_value()) text += std::string(kStoredKey) + FormatHexBytes(*e.stored) + "\r\n";
    if (!r.open()) text += std::string(kVerifiedKey) + r.verified + "\r\n";
  }
  if (!WriteFileAtomic(marker, text)) {
    WriteLog("Cannot write '" + marker + "'; a store that does not complete may go unnoticed at the next connection");
    return false;
  }
  return true;
}
