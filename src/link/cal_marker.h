// The partial-store marker "<name>.partial" as a list of entries, one per
// instrument a store was started into (used by cal_mirror.cpp only).
#pragma once

#include <optional>
#include <string>
#include <vector>

struct CalMarkerEntry {
  std::string instrument;            // Link_InstrumentIdentity; "" names none (an earlier version's)
  std::optional<std::string> stored; // the bytes the store was given
  bool displaced = false;            // the file was written for another instrument since
};

enum class CalMarkerState { None, Read, Damaged };

struct CalMarker {
  CalMarkerState state = CalMarkerState::None;
  std::string why; // what is wrong with a damaged marker
  std::vector<CalMarkerEntry> entries;
};

// Reads the marker.  One that cannot be read, is larger than any real one,
// or holds bytes that are not hex is Damaged, with one entry naming none
// and holding no bytes: it applies to any instrument.
CalMarker CalMarker_Read(const std::string& fileName);
// Writes the entries (no marker when none is left).  False (logged) when
// the marker cannot be written or removed.
bool CalMarker_Write(const std::string& fileName, const std::vector<CalMarkerEntry>& entries);
// Whether an entry applies to the instrument `identity`.
bool CalMarker_Applies(const CalMarkerEntry& e, const std::string& identity);
