// The picoammeter's byte stream through the frame finder: any bytes, cut
// into reads of any sizes.  The first byte sets the read size.
#include <algorithm>
#include <cstring>

#include "picoammeter/meter/jot.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::setUp();
  if (size == 0) return 0;
  const size_t chunk = 1 + data[0] % 64;
  JOT_RxStream rx;
  JOT_RxReset(rx);
  size_t good = 0;
  for (size_t at = 1; at < size; at += chunk) {
    const size_t n = std::min(chunk, size - at);
    JOT_RxAppend(rx, data + at, n);
    JOT_Frame frame;
    int r;
    while ((r = JOT_RxNextFrame(rx, frame)) != 0) {
      if (r > 0) {
        // Every frame handed over stood in the stream as 16 bytes with a
        // good checksum (encoding gives back the bytes it was decoded from).
        uint8_t bytes[kJotFrameBytes];
        JOT_EncodeFrame(frame, bytes);
        fuzz::check(memmem(data + 1, size - 1, bytes, sizeof bytes) != nullptr, "a frame not in the stream");
        ++good;
      }
    }
  }
  fuzz::check(good * kJotFrameBytes <= size, "more frames than bytes");
  return 0;
}
