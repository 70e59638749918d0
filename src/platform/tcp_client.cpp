// TCP client connections over POSIX sockets: a non-blocking connect bounded
// by poll, sends that never raise SIGPIPE, non-blocking receives.
#include "platform/tcp.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <utility>

namespace plat {

namespace {

std::mutex g_mutex;
std::map<int, int> g_sockets; // connection number -> descriptor; guarded by g_mutex
int g_next = 1;               // guarded by g_mutex
// Zero leaves the caller's time-out in force; a positive value takes its place in tcpConnect.
std::atomic<int> g_connectTimeoutForTest{0};
std::mutex g_observerMutex;
TcpConnectObserver g_connectObserver; // guarded by g_observerMutex

using Clock = std::chrono::steady_clock;

// Never negative, because poll takes a negative time-out as "wait for ever". Part milliseconds are
// dropped, so 0.9 ms left counts as 0.
int msLeft(Clock::time_point end) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

// One address: a non-blocking connect, then poll for its outcome until the
// deadline.  Returns a connected blocking-free descriptor or -1.
int connectOne(const addrinfo& a, Clock::time_point end) {
  const int fd = ::socket(a.ai_family, a.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a.ai_protocol);
  if (fd < 0) {
    return -1;
  }
  if (::connect(fd, a.ai_addr, a.ai_addrlen) == 0) {
    return fd;
  }
  if (errno == EINPROGRESS) {
    for (;;) {
      pollfd p{fd, POLLOUT, 0};
      const int r = ::poll(&p, 1, msLeft(end));
      if (r < 0 && errno == EINTR) {
        // The next round asks msLeft again, so signals cannot stretch the deadline.
        continue;
      }
      if (r == 1) {
        // A refused connect also ends the poll, so only SO_ERROR tells success from failure.
        int err = 0;
        socklen_t len = sizeof err;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0) {
          return fd;
        }
      }
      break;
    }
  }
  ::close(fd);
  return -1;
}

// The caller holds g_mutex, and keeps it while using the descriptor, so tcpClose cannot close it
// in between.
int descriptor(int connection) {
  const auto it = g_sockets.find(connection);
  return it == g_sockets.end() ? -1 : it->second;
}

} // namespace

int tcpConnect(const std::string& host, int port, int timeoutMs) {
  TcpConnectObserver observer;
  {
    std::lock_guard<std::mutex> lock(g_observerMutex);
    // Called from a copy, outside the lock, so an observer may itself replace or remove the
    // observer without deadlock.
    observer = g_connectObserver;
  }
  if (observer) {
    observer(host, port, timeoutMs);
  }
  if (host.empty() || port <= 0 || port > 65535) {
    return 0;
  }
  const int forTest = g_connectTimeoutForTest.load();
  const int wait = forTest > 0 ? forTest : timeoutMs;
  // Fixed before the name lookup, so time spent there is taken off what the connects may use.
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(wait < 0 ? 0 : wait);

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || found == nullptr) {
    return 0;
  }
  int fd = -1;
  // All addresses share one deadline: with 3000 ms, if the first is refused after 1000 ms, the
  // second has 2000 left. With nothing left, no address is tried.
  for (const addrinfo* a = found; a != nullptr && fd < 0 && msLeft(end) > 0; a = a->ai_next) {
    fd = connectOne(*a, end);
  }
  ::freeaddrinfo(found);
  if (fd < 0) {
    return 0;
  }
  // Taken only now, so a slow connect does not hold up calls on other connections.
  std::lock_guard<std::mutex> lock(g_mutex);
  // Numbers move on rather than fill gaps: after 1 and 2, closing 1 still makes the next one 3.
  while (g_sockets.count(g_next) != 0 || g_next <= 0) {
    g_next = g_next <= 0 ? 1 : g_next + 1;
  }
  const int n = g_next++;
  g_sockets[n] = fd;
  return n;
}

bool tcpSend(int connection, std::string_view bytes) {
  std::lock_guard<std::mutex> lock(g_mutex);
  const int fd = descriptor(connection);
  if (fd < 0) {
    return false;
  }
  // One deadline for the whole block, not for each part sent.
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(kTcpSendWaitMs);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      // A send may take only part: if 6 of 10 bytes go, the next starts at offset 6 with 4.
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, msLeft(end)) == 1 && (p.revents & POLLOUT) != 0) {
        continue;
      }
    }
    // Part of the block may already have gone out by now; the result does not say how much.
    return false;
  }
  return true;
}

bool tcpReadable(int connection) {
  std::lock_guard<std::mutex> lock(g_mutex);
  const int fd = descriptor(connection);
  if (fd < 0) {
    return false;
  }
  pollfd p{fd, POLLIN, 0};
  // A hang-up or error counts as readable too, so that the caller goes on to tcpReceive and learns
  // of it there.
  return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

int64_t tcpReceive(int connection, void* data, std::size_t size) {
  std::lock_guard<std::mutex> lock(g_mutex);
  const int fd = descriptor(connection);
  // A zero size is turned away here because a result of 0 means the peer has closed.
  if (fd < 0 || size == 0) {
    return -1;
  }
  for (;;) {
    const ssize_t n = ::recv(fd, data, size, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0 && errno == ECONNRESET) {
      return 0; // the peer dropped the connection: as good as closed
    }
    return n < 0 ? -1 : static_cast<int64_t>(n);
  }
}

void tcpClose(int connection) {
  std::lock_guard<std::mutex> lock(g_mutex);
  const auto it = g_sockets.find(connection);
  if (it == g_sockets.end()) {
    return;
  }
  ::close(it->second);
  // Erased under the same lock as the close: the system may hand the descriptor's number out
  // again, and a stale entry would then reach a different socket.
  g_sockets.erase(it);
}

bool isTcpConnection(int connection) {
  std::lock_guard<std::mutex> lock(g_mutex);
  return descriptor(connection) >= 0;
}

void setTcpConnectTimeoutForTest(int ms) { g_connectTimeoutForTest.store(ms < 0 ? 0 : ms); }

void setTcpConnectObserverForTest(TcpConnectObserver observer) {
  std::lock_guard<std::mutex> lock(g_observerMutex);
  g_connectObserver = std::move(observer);
}

} // namespace plat
