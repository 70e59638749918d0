// Second texts for a calibration text, for the property every family's
// judgement of two calibrations rests on: two texts judged to hold the same
// calibration put the same calibration in force.  Each variant is the text
// after one to three edits that may or may not change what a load takes
// from it: a number written in another form, other line ends, a line
// changed, added, repeated or dropped, a digit or a byte changed.  The
// edits are drawn from a seed made of the text itself, so an input always
// gives the same variants.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

class Draw {
public:
  explicit Draw(uint64_t seed) : state_(seed) {}
  // splitmix64
  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // 0 .. n-1 (0 when n is 0).
  std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(next() % n); }

private:
  uint64_t state_;
};

inline uint64_t seedOf(std::string_view text) {
  uint64_t h = 0xCBF29CE484222325ull; // FNV-1a
  for (unsigned char c : text) h = (h ^ c) * 0x100000001B3ull;
  return h;
}

namespace detail {

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Where each line starts and where its text ends (before its line end).
struct LineSpan {
  std::size_t start, end, next;
};
inline std::vector<LineSpan> linesOf(const std::string& t) {
  std::vector<LineSpan> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] != '\r' && t[i] != '\n') continue;
    const std::size_t end = i;
    if (t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n') ++i;
    out.push_back({start, end, i + 1});
    start = i + 1;
  }
  if (start < t.size()) out.push_back({start, t.size(), t.size()});
  return out;
}

// A number written in another form: a leading zero, a plus sign, decimals
// of 0 added, or the point and decimals taken away (which may change it).
inline void reformatNumber(std::string& t, Draw& d) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (isDigit(t[i]) && (i == 0 || (!isDigit(t[i - 1]) && t[i - 1] != '.'))) starts.push_back(i);
  }
  if (starts.empty()) return;
  const std::size_t at = starts[d.below(starts.size())];
  std::size_t end = at;
  while (end < t.size() && isDigit(t[end])) ++end;
  switch (d.below(4)) {
  case 0:
    t.insert(at, "0");
    break;
  case 1:
    if (at == 0 || (t[at - 1] != '-' && t[at - 1] != '+')) t.insert(at, "+");
    break;
  case 2:
    if (end < t.size() && t[end] == '.') {
      ++end;
      while (end < t.size() && isDigit(t[end])) ++end;
      t.insert(end, "00");
    } else {
      t.insert(end, ".0");
    }
    break;
  default:
    if (end < t.size() && t[end] == '.') {
      std::size_t stop = end + 1;
      while (stop < t.size() && isDigit(t[stop])) ++stop;
      t.erase(end, stop - end);
    }
    break;
  }
}

inline void changeLineEnds(std::string& t, Draw& d) {
  std::string out;
  const std::size_t kind = d.below(3);
  for (std::size_t i = 0; i < t.size(); ++i) {
    const bool crlf = t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n';
    if (t[i] != '\r' && t[i] != '\n') {
      out += t[i];
      continue;
    }
    if (crlf) ++i;
    out += kind == 0 ? "\n" : kind == 1 ? "\r\n" : "\r";
  }
  t = out;
}

inline std::string someLine(Draw& d) {
  static const char* const kLines[] = {"", "0", "1", "-1", "65535", "12.5", "x=1", "Note=bench", "CALdate=x",
                                       "ADC0@0V=7", "50ohm=51", "VRMSgain=0.5", "DAC@0V=1", "99999999999"};
  return kLines[d.below(sizeof kLines / sizeof kLines[0])];
}

inline void changeLine(std::string& t, Draw& d) {
  const std::vector<LineSpan> lines = linesOf(t);
  if (lines.empty()) {
    t = someLine(d) + "\r\n";
    return;
  }
  const LineSpan l = lines[d.below(lines.size())];
  switch (d.below(5)) {
  case 0: // its text replaced
    t.replace(l.start, l.end - l.start, someLine(d));
    break;
  case 1: // dropped
    t.erase(l.start, l.next - l.start);
    break;
  case 2: // repeated
    if (l.next == l.end) {
      t.insert(l.next, "\r\n" + t.substr(l.start, l.end - l.start));
    } else {
      t.insert(l.next, t.substr(l.start, l.next - l.start));
    }
    break;
  case 3: // a line added after it
    t.insert(l.next, (l.next == l.end ? "\r\n" : "") + someLine(d) + "\r\n");
    break;
  default: // text after its end
    t.insert(l.end, d.below(2) == 0 ? " " : "junk");
    break;
  }
}

inline void changeDigit(std::string& t, Draw& d) {
  std::vector<std::size_t> digits;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (isDigit(t[i])) digits.push_back(i);
  }
  if (!digits.empty()) t[digits[d.below(digits.size())]] = static_cast<char>('0' + d.below(10));
}

inline void changeByte(std::string& t, Draw& d) {
  if (t.empty()) return;
  t[d.below(t.size())] = static_cast<char>(d.below(256));
}

} // namespace detail

// `count` variants of `text`.
inline std::vector<std::string> variantsOf(std::string_view text, int count) {
  Draw d(seedOf(text));
  std::vector<std::string> out;
  for (int v = 0; v < count; ++v) {
    std::string t(text);
    const std::size_t edits = 1 + d.below(3);
    for (std::size_t e = 0; e < edits; ++e) {
      switch (d.below(6)) {
      case 0:
      case 1:
        detail::reformatNumber(t, d);
        break;
      case 2:
        detail::changeLineEnds(t, d);
        break;
      case 3:
        detail::changeLine(t, d);
        break;
      case 4:
        detail::changeDigit(t, d);
        break;
      default:
        detail::changeByte(t, d);
        break;
      }
    }
    out.push_back(std::move(t));
  }
  return out;
}

} // namespace fuzz
