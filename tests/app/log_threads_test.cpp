// Two threads logging at once: every line lands whole, none is lost.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "app/messages/messages.h"
#include "platform/clock.h"
#include "platform/platform.h"

namespace {

// Two threads write 2000 lines each through WriteLog, then log.txt is parsed to show that no line
// is lost, split or out of its writer's order. The local time is fixed so that every line starts
// with the same stamp. Both hooks are set before the threads start and removed after they are
// joined, so neither changes while a writer runs.
TEST(LogThreads, TwoWritersLoseAndInterleaveNothing) {
  // Atomic because the dialog hook would run on whichever writer thread raised the box.
  std::atomic<int> boxes{0};
  plat::setDialogHook([&](const plat::DialogRequest&) {
    ++boxes;
    return plat::DialogAnswer{};
  });
  plat::setLocalTimeForTest([] { return plat::LocalTime{2026, 3, 4, 5, 6, 7}; });
  constexpr int kLines = 2000;
  auto writer = [](char who) {
    for (int i = 0; i < kLines; ++i) WriteLog(std::string(1, who) + " line " + std::to_string(i));
  };
  std::thread a(writer, 'A'), b(writer, 'B');
  a.join();
  b.join();
  plat::setDialogHook({});
  plat::setLocalTimeForTest({});

  EXPECT_EQ(boxes.load(), 0);
  std::ifstream in("log.txt", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  const std::string log = s.str();
  int next[2] = {0, 0};
  size_t pos = 0, count = 0;
  while (pos < log.size()) {
    const size_t end = log.find("\r\n", pos);
    ASSERT_NE(end, std::string::npos) << "unterminated line at " << pos;
    const std::string line = log.substr(pos, end - pos);
    ASSERT_EQ(line.rfind("[04-Mar-2026 05:06:07] ", 0), 0u) << line;
    // The stamp and its trailing blank take 23 characters.
    const std::string text = line.substr(23);
    ASSERT_TRUE(text[0] == 'A' || text[0] == 'B') << line;
    // Each writer's lines arrive complete and in its own order.
    int& n = next[text[0] - 'A'];
    EXPECT_EQ(text, std::string(1, text[0]) + " line " + std::to_string(n));
    ++n;
    ++count;
    pos = end + 2;
  }
  EXPECT_EQ(count, size_t(2 * kLines));
  EXPECT_EQ(next[0], kLines);
  EXPECT_EQ(next[1], kLines);
}

} // namespace
