// A partial-store marker as an earlier connect (or a hand) left it: one
// entry naming `instrument`, with the bytes its store was given.
#pragma once

#include <string>

#include "link/cal_mirror.h"
#include "support/files.h"

namespace velk_test {

inline void writeCalMarker(const std::string& file, const std::string& instrument, const std::string& stored,
                           bool displaced = false) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : stored) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  writeFile(CalMirror_MarkerName(file), "VELK marker\r\nInstrument=" + instrument + "\r\nStored=" + hex + "\r\n" +
                                            (displaced ? "Displaced=1\r\n" : ""));
}

} // namespace velk_test
