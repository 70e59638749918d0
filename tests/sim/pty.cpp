// Pseudo-terminal peer (see pty.h).
#include "sim/pty.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

namespace velk_sim {

PtyPeer::PtyPeer(int comNumber) : comNumber_(comNumber) {
  termios raw{};
  ::cfmakeraw(&raw);
  // CLOCAL ignores the modem control lines, so opening the port does not wait for a carrier; CREAD
  // enables reception.
  raw.c_cflag |= CLOCAL | CREAD;
  char name[256] = {0};
  // On failure both descriptors are -1, so ok() is false, and the environment variable is not set.
  if (::openpty(&master_, &slave_, name, &raw, nullptr) != 0) {
    master_ = slave_ = -1;
    return;
  }
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  ::fcntl(master_, F_SETFD, FD_CLOEXEC);
  ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
  slavePath_ = name;
  if (comNumber_ > 0) {
    ::setenv(("VELK_COM" + std::to_string(comNumber_)).c_str(), slavePath_.c_str(), 1);
  }
}

PtyPeer::~PtyPeer() {
  // The master goes first, then the peer's own slave descriptor, which hangUp() leaves open.
  hangUp();
  if (slave_ >= 0) {
    ::close(slave_);
    slave_ = -1;
  }
  if (comNumber_ > 0) {
    ::unsetenv(("VELK_COM" + std::to_string(comNumber_)).c_str());
  }
}

void PtyPeer::setFaults(const LineFaults& faults) {
  std::lock_guard<std::mutex> lock(faultsMutex_);
  faults_ = faults;
  // Restarting the count and the generator makes the fault pattern repeatable from this call on.
  // Seed 0 gives the same sequence as seed 1.
  blocks_ = 0;
  random_ = faults.seed == 0 ? 1 : faults.seed;
}

uint32_t PtyPeer::nextRandom() {
  // A linear congruential step, wrapping modulo 2^32. The low 8 bits are dropped because they
  // repeat with short periods in such a generator, leaving a 24-bit result.
  random_ = random_ * 1664525u + 1013904223u;
  return random_ >> 8;
}

bool PtyPeer::write(const void* data, std::size_t size) {
  const auto* p = static_cast<const unsigned char*>(data);
  std::vector<uint8_t> block;
  int copies = 1;
  {
    // The lock covers only the choice of faults. writeRaw runs after it is released, so a write
    // that waits on a full line does not hold up setFaults.
    std::lock_guard<std::mutex> lock(faultsMutex_);
    // Counting starts at 1, so dropEvery = 3 loses blocks 3, 6 and 9. A lost block still counts,
    // and repeated copies count as one block.
    const uint64_t n = ++blocks_;
    if (faults_.dropEvery > 0 && n % static_cast<uint64_t>(faults_.dropEvery) == 0) {
      return master_ >= 0; // lost on the line
    }
    copies = faults_.repeat > 1 ? faults_.repeat : 1;
    if (faults_.flipEvery > 0 && n % static_cast<uint64_t>(faults_.flipEvery) == 0 && size > 0) {
      // The flip is made in a copy because the caller's data is const. With repeat set, every copy
      // carries the same flipped bit.
      block.assign(p, p + size);
      const uint32_t r = nextRandom();
      // One draw serves both choices: the remainder by size picks the byte, bits 16 to 18 pick the
      // bit.
      block[r % size] = static_cast<uint8_t>(block[r % size] ^ (1u << ((r >> 16) % 8)));
      p = block.data();
    }
  }
  for (int c = 0; c < copies; ++c) {
    if (!writeRaw(p, size)) {
      return false;
    }
  }
  return true;
}

void PtyPeer::flipBits(std::vector<uint8_t>& bytes) {
  std::lock_guard<std::mutex> lock(faultsMutex_);
  if (faults_.flipReadPerMille <= 0) {
    return;
  }
  for (uint8_t& b : bytes) {
    // A second number is drawn only for a byte that is hit. The generator is shared with write(),
    // so the order of reads and writes affects which bits flip.
    if (nextRandom() % 1000 < static_cast<uint32_t>(faults_.flipReadPerMille)) {
      b = static_cast<uint8_t>(b ^ (1u << (nextRandom() % 8)));
    }
  }
}

bool PtyPeer::writeRaw(const unsigned char* p, std::size_t size) {
  std::size_t done = 0;
  // The five seconds cover the whole block and are not extended by progress. They are checked only
  // when the line accepts nothing, and a false return may follow a partly sent block.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (done < size) {
    if (master_ < 0) {
      return false;
    }
    ssize_t w = ::write(master_, p + done, size - done);
    if (w > 0) {
      done += static_cast<std::size_t>(w);
      continue;
    }
    if (w < 0 && errno == EINTR) {
      continue;
    }
    if (w < 0 && errno != EAGAIN) {
      return false;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    // The short wait lets the loop recheck the deadline even if the line stays full.
    pollfd pfd{master_, POLLOUT, 0};
    ::poll(&pfd, 1, 10);
  }
  return true;
}

std::vector<uint8_t> PtyPeer::read(std::size_t want, int timeoutMs, int wakeFd) {
  std::vector<uint8_t> out;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (master_ < 0) {
      return out;
    }
    unsigned char buf[4096];
    ssize_t r = ::read(master_, buf, sizeof buf);
    if (r > 0) {
      std::vector<uint8_t> got(buf, buf + r);
      flipBits(got);
      out.insert(out.end(), got.begin(), got.end());
      // The whole chunk is returned, so the result can be longer than want.
      if (want == 0 || out.size() >= want) {
        return out;
      }
      continue;
    }
    if (r < 0 && errno == EINTR) {
      continue;
    }
    // EAGAIN: nothing yet; EIO: no slave open at the moment.  Either way wait.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Tested after the read, so a timeout of 0 still collects what is already waiting. Bytes
    // gathered before the timeout are returned even if fewer than want.
    if (left.count() <= 0) {
      return out;
    }
    pollfd pfd[2] = {{master_, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    int rc = ::poll(pfd, wakeFd >= 0 ? 2 : 1, static_cast<int>(left.count()));
    // The wake wins when both descriptors are ready; data still in the terminal stays there for
    // the next call.
    if (rc > 0 && wakeFd >= 0 && (pfd[1].revents & POLLIN) != 0) {
      return out; // woken: the caller has other work first
    }
    // poll reports a hang-up even though only POLLIN was requested, so it can return at once with
    // nothing to read.
    if (rc > 0 && (pfd[0].revents & POLLIN) == 0) {
      // Hang-up without data (no slave open): do not spin, but stay wakeable.
      pollfd wake{wakeFd, POLLIN, 0};
      ::poll(&wake, wakeFd >= 0 ? 1 : 0, 5);
    }
  }
}

std::vector<uint8_t> PtyPeer::readAvailable() {
  std::vector<uint8_t> out;
  while (master_ >= 0) {
    unsigned char buf[4096];
    // The loop relies on the master being non-blocking: an empty line gives EAGAIN, which ends it,
    // while an interrupted call is retried.
    ssize_t r = ::read(master_, buf, sizeof buf);
    if (r > 0) {
      std::vector<uint8_t> got(buf, buf + r);
      flipBits(got);
      out.insert(out.end(), got.begin(), got.end());
    } else if (!(r < 0 && errno == EINTR)) {
      break;
    }
  }
  return out;
}

std::size_t PtyPeer::queuedForProgram() const {
  int queued = 0;
  // The count is taken on the peer's own slave descriptor, whose input queue is the one the
  // program reads, so it works even while the program has the port closed.
  if (master_ < 0 || slave_ < 0 || ::ioctl(slave_, FIONREAD, &queued) != 0 || queued < 0) {
    return 0;
  }
  return static_cast<std::size_t>(queued);
}

void PtyPeer::hangUp() {
  // Setting master_ to -1 makes a second call harmless and is what write, read and ok() test for.
  if (master_ >= 0) {
    ::close(master_);
    master_ = -1;
  }
}

} // namespace velk_sim
