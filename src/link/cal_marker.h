// The partial-store marker "<name>.partial" as a list of entries, one per
// store into an instrument not yet settled (used by cal_mirror.cpp only).
#pragma once

#include <string>
#include <vector>

#include "link/cal_mirror.h"

enum class CalMarkerState { None, Read, Damaged };

struct CalMarker {
  CalMarkerState state = CalMarkerState::None;
  std::string why; // what is wrong with a damaged marker
  std::vector<CalStoreEntry> entries; // oldest first
};

// Reads the marker.  One that is not a regular file, cannot be read, is
// larger than any real one, is empty, is not text, holds bytes that are not
// hex or names no instrument (but the earliest version's sentence) is
// Damaged, with one entry naming no instrument and holding no bytes.
CalMarker CalMarker_Read(const std::string& fileName);
// Writes the entries (no marker when none is left).  False (logged) when
// the marker cannot be written or removed.
bool CalMarker_Write(const std::string& fileName, const std::vector<CalStoreEntry>& entries);
