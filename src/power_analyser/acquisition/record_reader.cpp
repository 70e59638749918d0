// The record reader: cuts the bytes waiting into 4-byte records and hands
// each to the decoder.  A record boundary is known only by counting bytes;
// a resynchronisation record moves it back by one byte (the next read takes
// 3 bytes), and repeated ones repair a shift of two or three bytes.
#include "power_analyser/acquisition/acquisition.h"

#include <algorithm>
#include <cstring>

#include "link/link.h"

uint8_t WEL_RxRecord[kWelRecordBytes] = {};

namespace {

bool isResyncRecord(const uint8_t* r) { return r[0] == 0 && r[1] != 0 && r[2] != 0 && r[3] != 0; }

} // namespace

int64_t WEL_MemorySource::Read(uint8_t* to, int64_t n) {
  const int64_t count = std::clamp<int64_t>(n, 0, size_ - pos_);
  if (count > 0) {
    std::memcpy(to, data_ + pos_, static_cast<std::size_t>(count));
    pos_ += count;
  }
  return count;
}

int64_t WEL_ReadRecords(WEL_ByteSource& src) {
  int64_t waiting = src.Waiting();
  int64_t reads = 0;
  while (waiting >= kWelRecordBytes) {
    const bool shifted = RxResync.load(std::memory_order_relaxed) == 1;
    const int64_t want = shifted ? kWelRecordBytes - 1 : kWelRecordBytes;
    if (src.Read(WEL_RxRecord, want) != want) {
      // A failed or short read: what it left in the record is not data.
      return reads;
    }
    waiting -= kWelRecordBytes; // a 3-byte read counts as a whole record
    ++reads;
    if (!shifted) {
      WEL_HandleRecord(WEL_RxRecord);
      continue;
    }
    RxResync.store(0, std::memory_order_relaxed);
    // Three new bytes and the fourth from before: the first byte is data,
    // not a tag, so the record is not acted on.  It may still show that the
    // boundary is further off.
    if (isResyncRecord(WEL_RxRecord)) {
      RxResync.store(1, std::memory_order_relaxed);
    }
  }
  return reads;
}
