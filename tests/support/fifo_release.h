// A bound on a read that should never wait on a FIFO.
//
// Opening a FIFO for reading without O_NONBLOCK waits for a writer, which a
// test never provides: a fault there would hold the test until the runner
// kills it, with no message.  While a FifoRelease lives, a watcher opens the
// FIFO's other end once the bound (kWaitBoundMs) has passed and something
// holds the FIFO open for reading, so that the read goes on and finds it
// empty; the test then fails, naming the FIFO and what waited on it.  A path
// that is not a FIFO is left alone.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "sim/bounded_wait.h"

namespace velk_test {

class FifoRelease {
public:
  // `what`: what would wait on the FIFO, for the failure ("a connect").
  FifoRelease(std::string path, std::string what) : path_(std::move(path)), what_(std::move(what)) {
    thread_ = std::thread([this] { watch(); });
  }
  ~FifoRelease() {
    {
      std::lock_guard<std::mutex> lock(m_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
    EXPECT_FALSE(released_.load()) << what_ << " waited on the FIFO " << path_ << " until its other end was opened";
  }
  FifoRelease(const FifoRelease&) = delete;
  FifoRelease& operator=(const FifoRelease&) = delete;

private:
  void watch() {
    const auto bound = std::chrono::steady_clock::now() + std::chrono::milliseconds(velk_sim::kWaitBoundMs);
    std::unique_lock<std::mutex> lock(m_);
    while (!cv_.wait_for(lock, std::chrono::milliseconds(10), [this] { return done_; })) {
      struct stat st {};
      if (std::chrono::steady_clock::now() < bound || ::lstat(path_.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) {
        continue;
      }
      // Succeeds only while a reader has the FIFO open.
      const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) {
        released_ = true;
        ::close(fd);
      }
    }
  }

  const std::string path_;
  const std::string what_;
  std::mutex m_;
  std::condition_variable cv_;
  bool done_ = false;
  std::atomic<bool> released_{false};
  std::thread thread_;
};

} // namespace velk_test
