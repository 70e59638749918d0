// The partial-store marker "<name>.partial" beside a calibration file: one
// entry per instrument whose store may have been cut short, each naming the
// instrument (Link_InstrumentIdentity), the bytes the store was given when
// known, and whether the file has since been written for another instrument.
//
//   VELK: each instrument below may hold a partial store of ORM_cal.txt ...
//   Instrument=USB serial number VX000001
//   Stored=446143403130563d...        (the bytes, two hex digits each)
//   Displaced=1                       (only once another instrument's calibration went into the file)
//
// A marker of an earlier version (no "Instrument=" line) is one entry that
// names no instrument and applies to any.
#include "link/cal_mirror.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "app/app.h"
#include "app/messages/messages.h"
#include "app/resources/files.h"
#include "app/resources/text.h"
#include "link/link.h"

namespace {

constexpr std::string_view kInstrumentKey = "Instrument=";
constexpr std::string_view kStoredKey = "Stored=";
constexpr std::string_view kDisplacedKey = "Displaced=";

std::string who() { return activeinstrument.empty() ? std::string("The instrument") : activeinstrument; }

struct Entry {
  std::string instrument; // "" names none
  std::optional<std::string> stored;
  bool displaced = false;
};

enum class MarkerState { None, Read, Unreadable };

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
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int hi = digit(hex[i]), lo = digit(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
  }
  return out;
}

bool startsWith(std::string_view line, std::string_view key) { return line.substr(0, key.size()) == key; }

MarkerState readMarker(const std::string& fileName, std::vector<Entry>& entries) {
  entries.clear();
  std::string bytes;
  switch (ReadExistingFile(CalMirror_MarkerName(fileName), bytes, nullptr)) {
  case FileReadResult::Ok:
    break;
  case FileReadResult::Missing:
    return MarkerState::None;
  default:
    return MarkerState::Unreadable;
  }
  for (const std::string& line : SplitTextLines(bytes)) {
    const std::string_view l(line);
    if (startsWith(l, kInstrumentKey)) {
      entries.push_back({std::string(l.substr(kInstrumentKey.size())), std::nullopt, false});
    } else if (!entries.empty() && startsWith(l, kStoredKey)) {
      entries.back().stored = bytesOf(l.substr(kStoredKey.size()));
    } else if (!entries.empty() && startsWith(l, kDisplacedKey)) {
      entries.back().displaced = l.substr(kDisplacedKey.size()) == "1";
    }
  }
  if (entries.empty()) {
    entries.push_back({}); // an earlier marker: it names no instrument
  }
  return MarkerState::Read;
}

// The whole marker, or no marker when no entry is left.  False (logged)
// when it cannot be written.
bool writeMarker(const std::string& fileName, const std::vector<Entry>& entries) {
  const std::string marker = CalMirror_MarkerName(fileName);
  if (entries.empty()) {
    if (std::remove(marker.c_str()) != 0 && errno != ENOENT) {
      WriteLog("Cannot remove '" + marker + "': " + std::strerror(errno));
      return false;
    }
    return true;
  }
  std::string text = "VELK: each instrument below may hold a partial store of " + fileName +
                     ": its copy is not taken for the calibration until a store into it is verified.\r\n";
  for (const Entry& e : entries) {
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

bool appliesTo(const Entry& e, const std::string& now) { return e.instrument.empty() || now.empty() || e.instrument == now; }

bool storeStarting(const std::string& fileName, std::optional<std::string_view> stored) {
  std::vector<Entry> entries;
  readMarker(fileName, entries); // an unreadable marker is replaced
  const std::string now = Link_InstrumentIdentity();
  std::vector<Entry> kept;
  for (Entry& e : entries) {
    if (e.instrument == now) continue; // this instrument's entry is made anew
    e.displaced = true;                // the file now goes to another instrument
    kept.push_back(std::move(e));
  }
  kept.push_back({now, stored ? std::optional<std::string>(std::string(*stored)) : std::nullopt, false});
  return writeMarker(fileName, kept);
}

} // namespace

std::string CalMirror_MarkerName(const std::string& fileName) { return fileName + ".partial"; }

bool CalMirror_StoreStarting(const std::string& fileName) { return storeStarting(fileName, std::nullopt); }

bool CalMirror_StoreStarting(const std::string& fileName, std::string_view stored) {
  return storeStarting(fileName, stored);
}

CalPendingStore CalMirror_PendingStore(const std::string& fileName) {
  CalPendingStore out;
  std::vector<Entry> entries;
  const MarkerState state = readMarker(fileName, entries);
  if (state == MarkerState::Unreadable) {
    out.pending = true; // a marker that cannot be read still says what it says
    return out;
  }
  const std::string now = Link_InstrumentIdentity();
  // The instrument's own entry tells what it was given; failing that, the
  // first entry that applies to it (one naming no instrument).
  const Entry* found = nullptr;
  for (const Entry& e : entries) {
    if (appliesTo(e, now) && (found == nullptr || (e.instrument == now && found->instrument != now))) {
      found = &e;
    }
  }
  if (found != nullptr) {
    out.pending = true;
    out.stored = found->stored;
    out.displaced = found->displaced;
  }
  return out;
}

bool CalMirror_PartialStorePending(const std::string& fileName) { return CalMirror_PendingStore(fileName).pending; }

void CalMirror_FileWrittenForInstrument(const std::string& fileName) {
  std::vector<Entry> entries;
  if (readMarker(fileName, entries) != MarkerState::Read) return;
  const std::string now = Link_InstrumentIdentity();
  bool changed = false;
  for (Entry& e : entries) {
    const bool displaced = e.instrument != now; // the file is this instrument's now
    changed = changed || e.displaced != displaced;
    e.displaced = displaced;
  }
  if (changed) writeMarker(fileName, entries);
}

void CalMirror_StoreFinished(const std::string& fileName, bool verified, const std::string& detail) {
  if (!verified) {
    CalMirror_StoreFailed(fileName, "Error #0067 " + who() + ": storing " + fileName + " in the instrument failed" +
                                        (detail.empty() ? std::string() : " " + detail) +
                                        "; the instrument may now hold a partial store. " + fileName +
                                        " is kept as the calibration: store it again from the calibration window.");
    return;
  }
  std::vector<Entry> entries;
  const MarkerState state = readMarker(fileName, entries);
  const std::string now = Link_InstrumentIdentity();
  std::vector<Entry> kept;
  for (Entry& e : entries) {
    // A verified store also settles an entry that names no instrument (an
    // earlier marker, a device that gave no strings): it may have been this one.
    if (e.instrument == now || e.instrument.empty()) continue;
    kept.push_back(std::move(e));
  }
  if (state == MarkerState::Unreadable || kept.size() != entries.size()) {
    writeMarker(fileName, kept);
  }
}

void CalMirror_StoreFailed(const std::string& fileName, const std::string& message) {
  std::vector<Entry> entries;
  readMarker(fileName, entries);
  const std::string now = Link_InstrumentIdentity();
  const bool own = std::any_of(entries.begin(), entries.end(), [&now](const Entry& e) { return e.instrument == now; });
  if (!own) {
    // The marker could not be written when the store started.
    entries.push_back({now, std::nullopt, false});
    writeMarker(fileName, entries);
  }
  ShowMessage(message);
}
