// The coefficient block's layout: packing of 32-bit integers and binary64
// values into 16-bit words (least significant first) and the store image.
#include <bit>
#include <cmath>
#include <cstring>

#include "picoammeter/calibration/calibration.h"

// Converts calibration between typed values and the coefficient block, where word n sits at index
// 2 * n. Building an image takes the working codes passed in and the shared JOT_RangeCal entries 1
// to 8, which must be current by then. Judging a block unpacks the ranges through the same layout,
// so the pack and join sides must change together.
void JOT_PackInt32(int32_t value, uint16_t out[2]) {
  const auto u = static_cast<uint32_t>(value);
  out[0] = static_cast<uint16_t>(u & 0xFFFFu);
  out[1] = static_cast<uint16_t>((u >> 16) & 0xFFFFu);
}

int32_t JOT_JoinInt32(uint16_t low, uint16_t high) {
  // Low 0xFFFE and high 0xFFFF join to 0xFFFFFFFE, which the cast below turns into -2.
  const uint32_t u = static_cast<uint32_t>(low) | (static_cast<uint32_t>(high) << 16);
  return static_cast<int32_t>(u); // two's complement (C++20)
}

void JOT_PackDouble(double value, uint16_t out[4]) {
  const auto bits = std::bit_cast<uint64_t>(value);
  for (int i = 0; i < 4; ++i) {
    out[i] = static_cast<uint16_t>((bits >> (16 * i)) & 0xFFFFu);
  }
}

double JOT_JoinDouble(const uint16_t words[4]) {
  uint64_t bits = 0;
  for (int i = 0; i < 4; ++i) {
    // Widened before the shift, since shifts of 32 and 48 would exceed the width of int.
    bits |= static_cast<uint64_t>(words[i]) << (16 * i);
  }
  return std::bit_cast<double>(bits);
}

void JOT_RangeCalToWords(const JOT_RangeCalRecord& cal, uint16_t out[12]) {
  JOT_PackInt32(cal.AdcPos, out);
  JOT_PackInt32(cal.AdcNeg, out + 2);
  JOT_PackDouble(cal.CurPos, out + 4);
  JOT_PackDouble(cal.CurNeg, out + 8);
}

JOT_RangeCalRecord JOT_RangeCalFromWords(const uint16_t words[12]) {
  JOT_RangeCalRecord cal;
  cal.AdcPos = JOT_JoinInt32(words[0], words[1]);
  cal.AdcNeg = JOT_JoinInt32(words[2], words[3]);
  cal.CurPos = JOT_JoinDouble(words + 4);
  cal.CurNeg = JOT_JoinDouble(words + 8);
  return cal;
}

// Leaves the odd indices untouched; STORE fills the words from kJotStoredWords on through
// keepFileTail before it formats the file.
void JOT_BuildStoreImage(JOT_CoefBlock image, int calDacPos, int calDacNeg) {
  // The working codes go out as their low 16 bits: the adjust step keeps
  // them within 0..65535 in practice.
  image[0] = static_cast<uint16_t>(calDacPos & 0xFFFF);
  image[2] = static_cast<uint16_t>(calDacNeg & 0xFFFF);
  image[4] = 0;
  image[6] = 0;
  for (int r = 1; r <= 8; ++r) {
    uint16_t words[12];
    JOT_RangeCalToWords(JOT_RangeCal[r], words);
    const int first = JOT_RangeFirstWord(r);
    for (int i = 0; i < 12; ++i) {
      image[2 * (first + i)] = words[i];
    }
  }
  image[200] = 0;
  image[202] = 0;
}

CalCopyKind JOT_JudgeCoefBlock(const JOT_CoefBlock block) {
  bool allErased = true;
  bool allZero = true;
  for (int n = 0; n < kJotCoefWords; ++n) {
    allErased = allErased && block[2 * n] == 0xFFFF;
    allZero = allZero && block[2 * n] == 0;
  }
  // Decided before the ranges: an all-zero block would have every range skipped below and come out
  // Valid, and an erased one would read as NaN and come out Invalid.
  if (allErased || allZero) {
    return CalCopyKind::Blank;
  }
  for (int r = 1; r <= 8; ++r) {
    uint16_t words[12];
    bool rangeZero = true;
    for (int i = 0; i < 12; ++i) {
      words[i] = block[2 * (JOT_RangeFirstWord(r) + i)];
      rangeZero = rangeZero && words[i] == 0;
    }
    if (rangeZero) {
      continue; // a range never calibrated
    }
    const JOT_RangeCalRecord cal = JOT_RangeCalFromWords(words);
    const auto plausible = [](double amps) { return std::isfinite(amps) && amps != 0.0 && std::fabs(amps) <= 1.0; };
    // The currents must differ in sign: 0.5 and -0.5 pass, 0.5 and 0.25 do not. One refused range
    // makes the whole block Invalid.
    if (!plausible(cal.CurPos) || !plausible(cal.CurNeg) || (cal.CurPos > 0) == (cal.CurNeg > 0) ||
        cal.AdcPos == cal.AdcNeg) {
      return CalCopyKind::Invalid;
    }
  }
  return CalCopyKind::Valid;
}
