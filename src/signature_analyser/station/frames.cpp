// The signature frame: its layout, checksum and decoding, and the one
// published frame between the reader (communication thread, or the
// calibration wizard's loop) and the GUI-side consumers.
#include <mutex>

#include "platform/clock.h"
#include "signature_analyser/station/orm.h"

// Passes signature frames from bytes on the wire to raw samples, through a single slot that holds
// the latest one. Decoding unpacks the words and checks their sum; publishing stores the frame and
// sets FrameValid by that verdict. Taking it clears the flag and spreads the samples over the
// ORM_Raw arrays, so a frame is consumed once, and one not taken in time is overwritten by the
// next.
uint16_t ORM_FrameHeader[3] = {};
int32_t ORM_RawAdc0[kOrmArraySize] = {};
int32_t ORM_RawAdc1[kOrmArraySize] = {};

namespace {

constexpr int kChecksumAt = kOrmFrameBytes - 2;
constexpr int kPointsAt = 6;

uint16_t be16(const uint8_t* b) { return static_cast<uint16_t>((b[0] << 8) | b[1]); }

// Assembled unsigned so that the top byte can reach the sign bit: FF FF FF FE gives -2.
int32_t be32(const uint8_t* b) {
  const uint32_t u = (static_cast<uint32_t>(b[0]) << 24) | (static_cast<uint32_t>(b[1]) << 16) |
                     (static_cast<uint32_t>(b[2]) << 8) | b[3];
  return static_cast<int32_t>(u);
}

void put16(uint8_t* b, uint16_t v) {
  b[0] = static_cast<uint8_t>(v >> 8);
  b[1] = static_cast<uint8_t>(v);
}

void put32(uint8_t* b, int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  b[0] = static_cast<uint8_t>(u >> 24);
  b[1] = static_cast<uint8_t>(u >> 16);
  b[2] = static_cast<uint8_t>(u >> 8);
  b[3] = static_cast<uint8_t>(u);
}

// The published frame.  Guarded by g_frameMutex together with FrameValid's
// changes, so that a consumer's copy and its clearing of the flag belong to
// one frame.
std::mutex g_frameMutex;
ORM_Frame g_published;
// Counts published frames, bad ones included; a failed read leaves it alone.
std::atomic<uint64_t> g_sequence{0};

} // namespace

// The words before the checksum, summed modulo 65536: FFFF and 0002 give 0001.
uint16_t ORM_FrameChecksum(const uint8_t* bytes) {
  unsigned sum = 0;
  for (int i = 0; i < kChecksumAt; i += 2) {
    sum += be16(bytes + i);
  }
  return static_cast<uint16_t>(sum & 0xFFFF);
}

// The output is filled even when the checksum fails, so the result must be tested before the
// samples are used.
bool ORM_DecodeFrame(const uint8_t* bytes, ORM_Frame& out) {
  for (int w = 0; w < 3; ++w) {
    out.Header[w] = be16(bytes + 2 * w);
  }
  for (int i = 0; i < kOrmFramePoints; ++i) {
    out.Adc0[i] = be32(bytes + kPointsAt + 8 * i);
    out.Adc1[i] = be32(bytes + kPointsAt + 8 * i + 4);
  }
  out.Checksum = be16(bytes + kChecksumAt);
  return ORM_FrameChecksum(bytes) == out.Checksum;
}

void ORM_EncodeFrame(const ORM_Frame& frame, uint8_t out[kOrmFrameBytes]) {
  for (int w = 0; w < 3; ++w) {
    put16(out + 2 * w, frame.Header[w]);
  }
  for (int i = 0; i < kOrmFramePoints; ++i) {
    put32(out + kPointsAt + 8 * i, frame.Adc0[i]);
    put32(out + kPointsAt + 8 * i + 4, frame.Adc1[i]);
  }
  // Must come last, as it sums the bytes just written; the frame's own Checksum field is ignored.
  put16(out + kChecksumAt, ORM_FrameChecksum(out));
}

std::string ORM_UsbErrorText(uint16_t checksum) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string text = "USB error: $";
  for (int shift = 12; shift >= 0; shift -= 4) {
    text += kHex[(checksum >> shift) & 0xF];
  }
  return text;
}

void ORM_PublishFrame(const ORM_Frame& frame, bool good) {
  {
    std::lock_guard<std::mutex> lk(g_frameMutex);
    g_published = frame;
    // A bad frame also displaces a good one still waiting, but leaves LastRxTime unchanged.
    FrameValid.store(good ? 1 : 0);
    if (good) {
      LastRxTime.store(plat::msNow());
    }
  }
  g_sequence.fetch_add(1);
}

void ORM_PublishFailedRead() {
  std::lock_guard<std::mutex> lk(g_frameMutex);
  FrameValid.store(0);
}

bool ORM_TakeFrame() {
  ORM_Frame frame;
  {
    std::lock_guard<std::mutex> lk(g_frameMutex);
    if (FrameValid.load() != 1) {
      return false;
    }
    frame = g_published;
    FrameValid.store(0);
  }
  for (int w = 0; w < 3; ++w) {
    ORM_FrameHeader[w] = frame.Header[w];
  }
  for (int i = 0; i < kOrmFramePoints; ++i) {
    // Points count from 0 in the frame and from 1 in the arrays; element 0 is not written.
    ORM_RawAdc0[i + 1] = frame.Adc0[i];
    ORM_RawAdc1[i + 1] = frame.Adc1[i];
  }
  return true;
}

uint64_t ORM_FrameSequence() { return g_sequence.load(); }
