// The curve tracer's calibration download fed with the instrument's block as
// a stream of records in which the input repeats, drops or garbles records or
// puts the sync mark out of place (then a clean tail lets it finish).
// Property: DRX_cal.txt is only ever written with the placeholder of a
// missing file or a block the family's own check takes as valid, and, while
// no record was garbled, with exactly the instrument's block.
#include <cstdio>
#include <string>
#include <vector>

#include "app/resources/text.h"
#include "curve_tracer/tracer/drx.h"
#include "fuzz_support.h"
#include "sim/drx_sim_calibration.h"

namespace {

constexpr const char* kPlaceholder =
    "new file - this will be populated when calibration data is downloaded from the device\r\n";
constexpr int kPairs = kDrxCalFileBytes / 2;

std::string fileNow() {
  std::string bytes;
  return ReadFileBytes(kDrxCalFileName, bytes) ? bytes : std::string("<none>");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::setUp();
  if (size < 2) return 0;
  static const std::string block = [] {
    const std::vector<uint8_t> b = velk_sim::DrxCalFileBytes(velk_sim::DrxSimCalibration().lines);
    return std::string(b.begin(), b.end());
  }();
  fuzz::check(DRX_JudgeCalBytes(block) == CalCopyKind::Valid, "the instrument's block is not valid");
  std::remove(kDrxCalFileName);
  std::remove(kDrxCalBackupName);
  switch (data[0] % 3) {
  case 1: fuzz::writeFile(kDrxCalFileName, block); break;
  case 2: fuzz::writeFile(kDrxCalFileName, "1.5\r\nx\r\n"); break;
  default: break; // missing
  }
  DRX_CalCoefficients = {};
  DRX_CalDownloadState = 0;
  DRX_CalCapture = {};
  DRX_StatusText.clear();

  bool garbled = false;
  std::string before = fileNow();
  auto take = [&](int pair, bool sync, int64_t flip) {
    const int64_t word = ((static_cast<uint8_t>(block[2 * pair + 1]) << 8) | static_cast<uint8_t>(block[2 * pair])) ^ flip;
    DRX_CurrentRecord = {};
    DRX_CurrentRecord.Status = sync ? 0x8004 : 0x0004;
    DRX_CurrentRecord.DataWord = word;
    DRX_ConvertReadings();
    const int state = DRX_CalDownloadState;
    DRX_CalDownloadStep();
    if (state == 0 || state == 10) {
      const std::string now = fileNow();
      if (now != before && now != kPlaceholder) {
        fuzz::check(DRX_JudgeCalBytes(now) == CalCopyKind::Valid, "DRX_cal.txt written with a block the check refuses");
        if (!garbled) fuzz::check(now == block, "DRX_cal.txt written with other bytes than the instrument's");
      }
      before = now;
    }
  };
  int pair = data[1] % kPairs; // the instrument is part-way through its block
  auto next = [&] { pair = (pair + 1) % kPairs; };
  for (size_t i = 2; i < size && DRX_CalDownloadState != 14; ++i) {
    const uint8_t op = data[i];
    switch (op % 8) {
    case 4: { // the last record again
      const int last = (pair + kPairs - 1) % kPairs;
      take(last, last == 0, 0);
      break;
    }
    case 5: next(); break; // a record lost
    case 6:
      garbled = true;
      take(pair, pair == 0, int64_t{1} << (op >> 4));
      next();
      break;
    case 7: // the sync mark on the wrong record
      garbled = true;
      take(pair, pair != 0, 0);
      next();
      break;
    default: take(pair, pair == 0, 0); next(); break;
    }
  }
  for (int n = 0; n < 12 * kPairs && DRX_CalDownloadState != 14; ++n) {
    take(pair, pair == 0, 0);
    next();
  }
  return 0;
}
