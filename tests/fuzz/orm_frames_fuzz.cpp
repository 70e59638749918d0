// The signature analyser's frame reader on any byte stream: the bytes are
// queued on the simulated device (in pieces of a size the first byte sets,
// the second byte limiting what one read returns) and read as the
// communication thread reads them.
#include <algorithm>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "link/link.h"
#include "signature_analyser/station/orm.h"
#include "sim/ftdi_sim.h"

namespace sim = velk_sim::ftdisim;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::setUp();
  static bool installed = false;
  if (!installed) {
    installed = true;
    sim::install();
  }
  if (size < 2) return 0;
  if (LinkRunning.load() != 1 && !Link_OpenUsb(kOrmBaud)) std::abort();
  const size_t chunk = 1 + data[0] * 8;
  const bool shortReads = data[1] % 4 == 0;
  sim::limitReadCount(shortReads ? 1 + data[1] : 0);
  FrameValid = 0;
  std::vector<uint8_t> stream(data + 2, data + size);
  size_t fed = 0, read = 0;
  for (size_t at = 0; at < stream.size(); at += chunk) {
    const size_t n = std::min(chunk, stream.size() - at);
    sim::feed(stream.data() + at, n);
    fed += n;
    const size_t before = sim::queued();
    ORM_ReceiveFrames();
    const size_t took = before - sim::queued();
    read += took;
    if (!shortReads) {
      // Whole frames only, every one queued, and the last one decides.
      fuzz::check(took % kOrmFrameBytes == 0 && sim::queued() < kOrmFrameBytes, "not every whole frame read");
      if (took > 0) {
        const uint8_t* last = stream.data() + read - kOrmFrameBytes;
        ORM_Frame f;
        const bool good = ORM_DecodeFrame(last, f);
        fuzz::check(FrameValid.load() == (good ? 1 : 0), "FrameValid is not the last frame's checksum");
        if (good) {
          fuzz::check(ORM_TakeFrame(), "a good frame could not be taken");
          fuzz::check(ORM_RawAdc0[1] == f.Adc0[0] && ORM_RawAdc1[64] == f.Adc1[63], "the counts taken differ");
          uint8_t again[kOrmFrameBytes];
          ORM_EncodeFrame(f, again);
          fuzz::check(std::memcmp(again, last, kOrmFrameBytes) == 0, "a good frame does not encode back");
        }
      }
    }
  }
  fuzz::check(read <= fed, "more bytes read than fed");
  // Nothing left for the next input.
  sim::limitReadCount(0);
  while (sim::queued() > 0) {
    uint8_t buf[4096];
    uint32_t got = 0;
    Link_FtRead(buf, sizeof buf, &got);
  }
  ORM_TakeFrame();
  return 0;
}
