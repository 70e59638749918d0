// The partial-store marker "<name>.partial": one record per store into an
// instrument not yet settled, and, while such a store is open, the verified
// stores made after it (used by cal_mirror.cpp only).
#pragma once

#include <string>
#include <vector>

#include "link/cal_mirror.h"

enum class CalMarkerState { None, Read, Damaged };

struct CalMarkerRecord {
  CalStoreEntry store;
  // "" while the store is open (not settled); otherwise the date and time its
  // read-back verified it: kept only while an older store is open, as the
  // evidence that a unit holding its calibration was stored after that one.
  std::string verified;
  bool open() const { return verified.empty(); }
  bool operator==(const CalMarkerRecord&) const = default;
};

struct CalMarker {
  CalMarkerState state = CalMarkerState::None;
  std::string why;                      // what is wrong with a damaged marker
  std::vector<CalMarkerRecord> records; // in the order the stores began, oldest first
  // The open stores, oldest first.
  std::vector<CalStoreEntry> open() const;
};

// Reads the marker.  One that is not a regular file, cannot be read, is
// larger than any real one, is empty, is not text, holds bytes that are not
// hex or names no instrument (but the earliest version's sentence) is
// Damaged, with one open record naming no instrument and holding no bytes.
CalMarker CalMarker_Read(const std::string& fileName);
// Writes the records, less the verified ones that no older open store
// precedes (no marker when no open store is left).  False (logged) when the
// marker cannot be written or removed.
bool CalMarker_Write(const std::string& fileName, const std::vector<CalMarkerRecord>& records);
