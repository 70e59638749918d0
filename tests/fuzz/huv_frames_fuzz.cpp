// The voltage reference's byte stream through the frame finder: any bytes,
// cut into reads of any sizes.  The first byte sets the read size.
#include <algorithm>
#include <cstring>

#include "fuzz_support.h"
#include "voltage_reference/huv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::setUp();
  if (size == 0) return 0;
  const size_t chunk = 1 + data[0] % 32;
  HUV_RxStream rx;
  HUV_RxReset(rx);
  size_t good = 0;
  for (size_t at = 1; at < size; at += chunk) {
    const size_t n = std::min(chunk, size - at);
    HUV_RxAppend(rx, data + at, n);
    HUV_FrameBytes frame;
    int r;
    while ((r = HUV_RxNextFrame(rx, frame)) != 0) {
      if (r > 0) {
        // Every frame handed over stood in the stream as 8 bytes with a good
        // checksum, and decodes.
        fuzz::check(memmem(data + 1, size - 1, frame.data(), frame.size()) != nullptr, "a frame not in the stream");
        HUV_FrameFields fields;
        fuzz::check(HUV_DecodeFrame(frame.data(), fields), "a frame with a bad checksum");
        fuzz::check(fields.EeAddress >= 0 && fields.EeAddress < kHuvEepromImageSize, "an address off the mirror");
        ++good;
      }
    }
  }
  fuzz::check(good * kHuvFrameBytes <= size, "more frames than bytes");
  return 0;
}
