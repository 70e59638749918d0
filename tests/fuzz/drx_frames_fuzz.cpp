// The curve tracer's byte stream through the frame finder: any bytes, cut
// into reads of any sizes.  The first byte sets the read size.
#include <algorithm>
#include <cstring>

#include "curve_tracer/tracer/drx.h"
#include "fuzz_support.h"

namespace {

// Bytes 0-19 of a frame follow from its record (status, data word, sums).
void head(const DRX_Record& r, uint8_t out[20]) {
  const int64_t fields[6] = {r.Status, r.DataWord, r.Ic, r.Vc, r.Vr, r.Vb};
  int at = 0;
  for (int f = 0; f < 6; ++f) {
    const int bytes = f < 2 ? 2 : 4;
    const uint32_t v = static_cast<uint32_t>(fields[f]);
    for (int b = bytes - 1; b >= 0; --b) {
      out[at++] = static_cast<uint8_t>(v >> (8 * b));
    }
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::setUp();
  if (size == 0) return 0;
  const size_t chunk = 1 + data[0] % 64;
  DRX_RxStream rx;
  DRX_RxReset(rx);
  size_t good = 0;
  for (size_t at = 1; at < size; at += chunk) {
    DRX_RxAppend(rx, data + at, std::min(chunk, size - at));
    DRX_Record r;
    for (int k; (k = DRX_RxNextFrame(rx, r)) != 0;) {
      if (k > 0) {
        // Every frame handed over stood in the stream with its fields.
        uint8_t bytes[20];
        head(r, bytes);
        fuzz::check(memmem(data + 1, size - 1, bytes, sizeof bytes) != nullptr, "a frame not in the stream");
        fuzz::check(r.Status >= 0 && r.Status <= 0xFFFF && r.DataWord >= 0 && r.DataWord <= 0xFFFF,
                    "a word out of range");
        ++good;
      }
    }
  }
  fuzz::check(good * kDrxFrameBytes <= size, "more frames than bytes");
  return 0;
}
