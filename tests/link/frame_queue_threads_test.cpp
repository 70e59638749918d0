// The frame queue between a communication thread and the GUI thread: order,
// a full ring, and whole records across threads (also run under TSan).
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "link/frame_queue.h"
#include "link/link.h"
#include "sim/bounded_wait.h"

namespace {

// A record wide enough that a torn copy would show: every word derives from
// the first.
struct Record {
  std::array<uint64_t, 6> words{};
  static Record Make(uint64_t n) {
    Record r;
    for (std::size_t i = 0; i < r.words.size(); ++i) {
      r.words[i] = n * 7919 + i;
    }
    return r;
  }
  bool Whole(uint64_t n) const { return *this == Make(n); }
  bool operator==(const Record&) const = default;
};

TEST(FrameQueue, OldestFirstAndAFullRingDropsTheNewest) {
  FrameQueue<Record, 4> q;
  for (uint64_t n = 1; n <= 4; ++n) {
    EXPECT_TRUE(Link_QueuePush(q, Record::Make(n)));
  }
  EXPECT_FALSE(Link_QueuePush(q, Record::Make(5)));
  EXPECT_EQ(q.Overflows.load(), 1u);
  EXPECT_EQ(Link_QueueWaiting(q), 4u);
  Record r;
  ASSERT_TRUE(Link_QueuePop(q, r));
  EXPECT_TRUE(r.Whole(1));
  EXPECT_TRUE(Link_QueuePush(q, Record::Make(6))); // the freed slot is used again
  for (uint64_t n : {2, 3, 4, 6}) {
    ASSERT_TRUE(Link_QueuePop(q, r));
    EXPECT_TRUE(r.Whole(n)) << n;
  }
  EXPECT_FALSE(Link_QueuePop(q, r));
  Link_QueuePush(q, Record::Make(7));
  Link_QueueClear(q);
  EXPECT_EQ(Link_QueueWaiting(q), 0u);
  EXPECT_FALSE(Link_QueuePop(q, r));
}

TEST(FrameQueue, HandOverKeepsFrameValidWhileFramesWait) {
  FrameQueue<Record, 8> q;
  FrameValid = 0;
  Link_HandOverFrame(q, Record::Make(1));
  Link_HandOverFrame(q, Record::Make(2));
  EXPECT_EQ(FrameValid.load(), 1);
  Record r;
  ASSERT_TRUE(Link_TakeFrame(q, r));
  EXPECT_TRUE(r.Whole(1));
  EXPECT_EQ(FrameValid.load(), 1); // one still waits
  ASSERT_TRUE(Link_TakeFrame(q, r));
  EXPECT_TRUE(r.Whole(2));
  EXPECT_EQ(FrameValid.load(), 0);
  EXPECT_FALSE(Link_TakeFrame(q, r));
}

TEST(FrameQueue, EveryRecordCrossesWholeAndInOrder) {
  constexpr uint64_t kRecords = 200000;
  static FrameQueue<Record, 16> q; // small: the producer often finds it full
  uint64_t refused = 0;
  std::atomic<bool> gaveUp{false};
  std::thread producer([&] {
    for (uint64_t n = 0; n < kRecords && !gaveUp.load();) {
      if (Link_QueuePush(q, Record::Make(n))) {
        ++n;
      } else {
        ++refused;
        std::this_thread::yield();
      }
    }
  });
  uint64_t next = 0;
  bool whole = true;
  Record r;
  const auto bound = std::chrono::steady_clock::now() + std::chrono::milliseconds(velk_sim::kWaitBoundMs);
  while (next < kRecords) {
    if (std::chrono::steady_clock::now() > bound) {
      ADD_FAILURE() << "the records stopped coming after " << next;
      gaveUp = true;
      break;
    }
    if (Link_QueuePop(q, r)) {
      whole = whole && r.Whole(next);
      ++next;
    } else {
      std::this_thread::yield();
    }
  }
  producer.join();
  EXPECT_TRUE(whole);
  EXPECT_EQ(q.Overflows.load(), refused);
  EXPECT_EQ(Link_QueueWaiting(q), 0u);
}

} // namespace
