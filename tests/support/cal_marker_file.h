// A partial-store marker as an earlier connect (or a hand) left it: one
// entry naming `instrument`, with the bytes its store was given.
#pragma once

#include <string>

#include "link/cal_mirror.h"
#include "support/files.h"

namespace velk_test {

inline std::string calMarkerEntry(const std::string& instrument, const std::string& stored,
                                  const std::string& when = "13-Dec-2026 10:00:00") {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : stored) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return "Instrument=" + instrument + "\r\nWhen=" + when + "\r\nStored=" + hex + "\r\n";
}

inline void writeCalMarker(const std::string& file, const std::string& instrument, const std::string& stored,
                           const std::string& when = "13-Dec-2026 10:00:00") {
  writeFile(CalMirror_MarkerName(file), "VELK marker\r\n" + calMarkerEntry(instrument, stored, when));
}

// An earlier version's marker: no instrument named, no bytes kept.
inline void writeLegacyCalMarker(const std::string& file) {
  writeFile(CalMirror_MarkerName(file), "WEL310 holds a partial store of " + file + ": this file stays the calibration.\r\n");
}

} // namespace velk_test
