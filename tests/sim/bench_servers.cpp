// Fake SCPI multimeter and relay fixture on loopback addresses.
#include "sim/bench_servers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>

namespace velk_sim {

namespace {

// Due times use the steady clock, so a change of the system time neither hurries nor delays a
// reply.
int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Loops because send may take just part of the data. MSG_NOSIGNAL turns a write to a closed peer
// into an error instead of a SIGPIPE that would end the test program; the rest of the text is then
// dropped.
void sendAll(int fd, const std::string& data) {
  std::size_t done = 0;
  while (fd >= 0 && done < data.size()) {
    const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

int listenOn(const std::string& address, int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0); // accept never blocks
  if (fd < 0) return -1;
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (::inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1 ||
      ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Tests the port by really listening on it for a moment. The answer can be out of date as soon as
// it is given, which is why BenchServers tries again when its own bind fails.
bool portFree(const std::string& address, int port) {
  const int fd = listenOn(address, port);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

} // namespace

// Scales the value to a nine-digit integer and places the point by text. For 0.0199876 the
// exponent is -2 and the digits are 199876000, which gives "+1.99876000E-02".
std::string ScpiNumber(double value) {
  const char sign = value < 0 ? '-' : '+';
  double v = std::fabs(value);
  int exponent = 0;
  int64_t digits = 0; // nine significant digits: d.dddddddd
  if (v > 0 && std::isfinite(v)) {
    exponent = static_cast<int>(std::floor(std::log10(v)));
    digits = std::llround(v / std::pow(10.0, exponent) * 1e8);
    // Rounding can carry into a tenth digit: 9.9999999999 becomes 1000000000, which is cut to
    // 100000000 with the exponent raised to 1.
    if (digits >= 1000000000) {
      digits /= 10;
      ++exponent;
    } else if (digits < 100000000) {
      digits *= 10;
      --exponent;
    }
  }
  const std::string allDigits = std::to_string(digits);
  const std::string mantissa = allDigits.substr(0, 1) + "." + allDigits.substr(1);
  const int e = std::abs(exponent);
  std::string out(1, sign);
  out += mantissa;
  out += 'E';
  out += exponent < 0 ? '-' : '+';
  out += static_cast<char>('0' + e / 10 % 10);
  out += static_cast<char>('0' + e % 10);
  return out;
}

// The starting number comes from the process id, so test programs running side by side tend to
// begin at different addresses: id 4321 starts at 123. The 253 tries go once round N 2 to 254; an
// empty string means that none had both ports free.
std::string FreshLoopbackAddress() {
  static std::mutex m;
  static int next = 2 + static_cast<int>(::getpid() % 200);
  std::lock_guard<std::mutex> lock(m);
  for (int tries = 0; tries < 253; ++tries) {
    const std::string address = "127.0.0." + std::to_string(next);
    next = next >= 254 ? 2 : next + 1;
    if (portFree(address, kDmmPort) && portFree(address, kFixturePort)) {
      return address;
    }
  }
  return "";
}

std::string UnlistenedLoopbackAddress() { return "127.0.2." + std::to_string(2 + ::getpid() % 250); }

// ===================================================================== LineServer

LineServer::LineServer(const std::string& address, int port, char terminator) : terminator_(terminator) {
  listenFd_ = listenOn(address, port);
  stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // ok() looks at listenFd_ alone, so a failed eventfd must give up the listener as well. The
  // thread is not started here because it calls onLine, which is still pure virtual while the base
  // is being built.
  if (listenFd_ < 0 || stopFd_ < 0) {
    if (listenFd_ >= 0) ::close(listenFd_);
    listenFd_ = -1;
  }
}

void LineServer::start() {
  if (listenFd_ >= 0 && !thread_.joinable()) {
    thread_ = BoundedThread([this] { serve(); });
  }
}

// The derived destructor has already called stop(), so this call normally finds no thread. The
// descriptors are closed last because serve() polls them.
LineServer::~LineServer() {
  stop();
  if (listenFd_ >= 0) ::close(listenFd_);
  if (stopFd_ >= 0) ::close(stopFd_);
}

// stopping_ is set before the wake-up so that the woken thread sees it. A derived class must call
// this before its own members are destroyed, since onLine uses them.
void LineServer::stop() {
  if (thread_.joinable()) {
    stopping_ = true;
    const uint64_t one = 1;
    (void)!::write(stopFd_, &one, sizeof one);
    thread_.joinWithin("the fake bench server's thread");
    // Taking the lock first means a waiter is either asleep and gets the notice, or has yet to
    // test stopping_ and sees it set.
    std::lock_guard<std::mutex> lock(m_);
    dropped_.notify_all(); // a drop asked for meanwhile waits no longer
  }
  if (clientFd_ >= 0) {
    ::close(clientFd_);
    clientFd_ = -1;
  }
}

std::vector<std::string> LineServer::lines() const {
  std::lock_guard<std::mutex> lock(m_);
  return lines_;
}

std::string LineServer::bytes() const {
  std::lock_guard<std::mutex> lock(m_);
  return bytes_;
}

int LineServer::accepted() const {
  std::lock_guard<std::mutex> lock(m_);
  return accepted_;
}

// The count runs from the server's start and clearObservations leaves it alone, so a test waiting
// for its second connection passes 2.
bool LineServer::waitAccepted(int count) const {
  std::unique_lock<std::mutex> lock(m_);
  return acceptedCv_.wait_for(lock, std::chrono::milliseconds(kWaitBoundMs), [&] { return accepted_ >= count; });
}

void LineServer::clearObservations() {
  std::lock_guard<std::mutex> lock(m_);
  lines_.clear();
  bytes_.clear();
}

// Each call draws a number and waits until dropsDone_ reaches it. If calls 1 and 2 both arrive
// before the thread wakes, one close sets dropsDone_ to 2 and releases both. A server that is
// stopping also ends the wait with true.
bool LineServer::dropConnection() {
  uint64_t asked = 0;
  {
    std::lock_guard<std::mutex> lock(m_);
    dropRequested_ = true;
    asked = ++dropsAsked_;
  }
  const uint64_t one = 1;
  (void)!::write(stopFd_, &one, sizeof one); // wakes the thread; stopping_ tells a stop apart
  std::unique_lock<std::mutex> lock(m_);
  return dropped_.wait_for(lock, std::chrono::milliseconds(kWaitBoundMs),
                           [&] { return dropsDone_ >= asked || stopping_.load(); });
}

bool LineServer::sync() {
  uint64_t asked = 0;
  {
    std::lock_guard<std::mutex> lock(m_);
    asked = ++syncsAsked_;
  }
  const uint64_t one = 1;
  (void)!::write(stopFd_, &one, sizeof one);
  std::unique_lock<std::mutex> lock(m_);
  return dropped_.wait_for(lock, std::chrono::milliseconds(kWaitBoundMs),
                           [&] { return syncsDone_ >= asked || stopping_.load(); });
}

// sending_ covers replies already taken from pending_ but still being written outside the lock;
// without it they would seem sent too early.
int LineServer::repliesDue() const {
  std::lock_guard<std::mutex> lock(m_);
  return static_cast<int>(pending_.size()) + sending_;
}

// Call without holding m_: a delayed reply locks it, and the mutex is not recursive. Delayed texts
// are sent later by serve().
void LineServer::reply(const std::string& text, int delayMs) {
  if (delayMs <= 0) {
    sendAll(clientFd_, text);
    return;
  }
  std::lock_guard<std::mutex> lock(m_);
  pending_.push_back({nowMs() + delayMs, text});
}

// The half-received line and the timed replies belong to the old connection, so they go with it
// and cannot reach the next client. Locks m_, so the caller must not hold it.
void LineServer::closeClient() {
  if (clientFd_ >= 0) {
    ::close(clientFd_);
    clientFd_ = -1;
  }
  partial_.clear();
  std::lock_guard<std::mutex> lock(m_);
  pending_.clear();
}

void LineServer::serve() {
  for (;;) {
    int waitMs = 100;
    {
      std::lock_guard<std::mutex> lock(m_);
      for (const Pending& p : pending_) {
        // Narrows the wait to the soonest reply: with replies due in 300 and 60 ms it goes from
        // 100 to 60. An overdue one gives 0.
        waitMs = static_cast<int>(std::clamp<int64_t>(p.dueMs - nowMs(), 0, waitMs));
      }
    }
    pollfd fds[3] = {{stopFd_, POLLIN, 0}, {listenFd_, POLLIN, 0}, {clientFd_, POLLIN, 0}};
    if (::poll(fds, clientFd_ >= 0 ? 3 : 2, waitMs) < 0) continue;
    if (fds[0].revents != 0) {
      // Reading sets the eventfd back to zero, so several requests may share one wake-up. The
      // counters, not the number of wake-ups, tell what was asked.
      uint64_t count = 0;
      (void)!::read(stopFd_, &count, sizeof count);
      bool drop = false;
      uint64_t asked = 0, syncs = 0;
      {
        std::lock_guard<std::mutex> lock(m_);
        drop = dropRequested_;
        dropRequested_ = false;
        asked = dropsAsked_;
        syncs = syncsAsked_ > syncsDone_ ? syncsAsked_ : 0;
      }
      if (stopping_) return;
      if (drop) {
        closeClient();
        std::lock_guard<std::mutex> lock(m_);
        // Counted as done after the close, so the caller of dropConnection finds the connection
        // already closed.
        dropsDone_ = asked;
        dropped_.notify_all();
      }
      if (syncs != 0) {
        // Queued connections are taken before any reading, so that the bytes come from the newest
        // client. The zero timeout ends the loop once the queue is empty.
        pollfd waiting{listenFd_, POLLIN, 0};
        while (::poll(&waiting, 1, 0) > 0 && (waiting.revents & POLLIN) != 0 && acceptClient()) {
        } // the last connection made is the client
        if (clientFd_ >= 0) receive(true);
        std::lock_guard<std::mutex> lock(m_);
        syncsDone_ = syncs;
        dropped_.notify_all();
      }
      // The poll results are out of date once a client may have been closed or replaced, so the
      // loop polls again before using them.
      continue;
    }
    // Timed replies that are due.
    std::vector<std::string> due;
    {
      // Due replies are moved out under the lock but sent without it, since a send can block while
      // other threads ask for observations.
      std::lock_guard<std::mutex> lock(m_);
      const int64_t now = nowMs();
      for (auto it = pending_.begin(); it != pending_.end();) {
        if (it->dueMs <= now) {
          due.push_back(it->text);
          it = pending_.erase(it);
        } else {
          ++it;
        }
      }
      sending_ = static_cast<int>(due.size());
    }
    for (const std::string& text : due) sendAll(clientFd_, text);
    if (!due.empty()) {
      std::lock_guard<std::mutex> lock(m_);
      sending_ = 0;
    }

    if ((fds[1].revents & POLLIN) != 0) {
      acceptClient();
      continue;
    }
    // Tests for any event, not just data: on a hang-up or an error, recv fails or returns 0 and
    // receive() closes the client.
    if (clientFd_ >= 0 && fds[2].revents != 0) receive(false);
  }
}

bool LineServer::acceptClient() {
  const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return false;
  // The old client is closed after the accept has succeeded, so a failed accept leaves it
  // connected.
  closeClient();
  clientFd_ = fd;
  std::lock_guard<std::mutex> lock(m_);
  ++accepted_;
  acceptedCv_.notify_all();
  return true;
}

void LineServer::receive(bool drain) {
  do {
    char buf[4096];
    const ssize_t n = ::recv(clientFd_, buf, sizeof buf, drain ? MSG_DONTWAIT : 0);
    if (drain && n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return; // all taken
    if (n <= 0) {
      closeClient();
      return;
    }
    {
      std::lock_guard<std::mutex> lock(m_);
      bytes_.append(buf, static_cast<std::size_t>(n));
    }
    // A line may be spread over several reads: "#010A" followed by "80\r" yields the one line
    // "#010A80".
    partial_.append(buf, static_cast<std::size_t>(n));
    std::size_t end;
    // onLine may close the client, which also empties partial_; the test of clientFd_ then ends
    // the loop. The line is removed before the call for the same reason, and m_ is free because
    // the handlers lock it.
    while (clientFd_ >= 0 && (end = partial_.find(terminator_)) != std::string::npos) {
      const std::string line = partial_.substr(0, end);
      partial_.erase(0, end + 1);
      {
        std::lock_guard<std::mutex> lock(m_);
        lines_.push_back(line);
      }
      onLine(line);
    }
  } while (drain && clientFd_ >= 0);
}

// ===================================================================== multimeter

ScpiDmmServer::ScpiDmmServer(const std::string& address, int port) : LineServer(address, port, '\n') { start(); }

ScpiDmmServer::~ScpiDmmServer() { stop(); }

void ScpiDmmServer::setSource(std::function<double()> source) {
  std::lock_guard<std::mutex> lock(m_);
  source_ = std::move(source);
}

void ScpiDmmServer::setValue(double value) {
  setSource([value] { return value; });
}

void ScpiDmmServer::setReply(Reply reply, int count) {
  std::lock_guard<std::mutex> lock(m_);
  reply_ = reply;
  replyCount_ = count;
}

void ScpiDmmServer::setLateMs(int ms) {
  std::lock_guard<std::mutex> lock(m_);
  lateMs_ = ms;
}

std::string ScpiDmmServer::function() const {
  std::lock_guard<std::mutex> lock(m_);
  return function_;
}

std::string ScpiDmmServer::range() const {
  std::lock_guard<std::mutex> lock(m_);
  return range_;
}

int ScpiDmmServer::reads() const {
  std::lock_guard<std::mutex> lock(m_);
  return reads_;
}

void ScpiDmmServer::onLine(const std::string& line) {
  const std::string configure = "CONFigure:";
  if (line.rfind(configure, 0) == 0) {
    std::lock_guard<std::mutex> lock(m_);
    function_ = line.substr(configure.size());
    return;
  }
  const std::size_t ranged = line.find(":RANGe ");
  if (ranged != std::string::npos) {
    std::lock_guard<std::mutex> lock(m_);
    // 7 is the length of ":RANGe ", so "CURRent:DC:RANGe 100mA" leaves "100mA".
    range_ = line.substr(ranged + 7);
    return;
  }
  if (line != "READ?") return;
  std::function<double()> source;
  Reply how = Reply::Normal;
  int lateMs = 0;
  {
    std::lock_guard<std::mutex> lock(m_);
    ++reads_;
    // Copied so that it runs without the lock; a source that calls this server's own getters would
    // otherwise deadlock.
    source = source_;
    if (replyCount_ > 0) {
      how = reply_;
      if (--replyCount_ == 0) reply_ = Reply::Normal;
    }
    lateMs = lateMs_;
  }
  // The value is taken when "READ?" is handled, even if the reply is late or never sent, so a late
  // reply carries the older reading.
  const std::string answer = ScpiNumber(source ? source() : 0.0) + "\n";
  switch (how) {
  case Reply::Normal: reply(answer); break;
  case Reply::Late: reply(answer, lateMs); break;
  case Reply::Silent: break;
  case Reply::Split:
    // "+1.99876000E-02" goes out as "+1.998" and, 60 ms later, "76000E-02" with the line feed.
    reply(answer.substr(0, 6));
    reply(answer.substr(6), 60);
    break;
  case Reply::Malformed: reply("+1.2345X789E-0Z\n"); break;
  case Reply::Overload: reply("+9.90000000E+37\n"); break;
  case Reply::Drop: closeClient(); break;
  }
}

// ===================================================================== relay fixture

RelayFixtureServer::RelayFixtureServer(const std::string& address, int port) : LineServer(address, port, '\r') {
  start();
}

RelayFixtureServer::~RelayFixtureServer() { stop(); }

int RelayFixtureServer::mask() const {
  std::lock_guard<std::mutex> lock(m_);
  return mask_;
}

void RelayFixtureServer::onMask(std::function<void(int)> hook) {
  std::lock_guard<std::mutex> lock(m_);
  hook_ = std::move(hook);
}

int RelayFixtureServer::latches() const {
  std::lock_guard<std::mutex> lock(m_);
  return latches_;
}

void RelayFixtureServer::onLine(const std::string& line) {
  if (line == "#010B00") {
    std::lock_guard<std::mutex> lock(m_);
    ++latches_;
    return;
  }
  if (line.size() != 7 || line.rfind("#010A", 0) != 0) return;
  char* end = nullptr;
  const std::string hex = line.substr(5);
  const long mask = std::strtol(hex.c_str(), &end, 16);
  // Both characters must be used up as hexadecimal: "8G" stops after one and leaves the relays as
  // they were.
  if (end != hex.c_str() + 2) return;
  std::function<void(int)> hook;
  {
    std::lock_guard<std::mutex> lock(m_);
    mask_ = static_cast<int>(mask);
    hook = hook_;
  }
  // Called after mask_ is set and the lock released, so the hook can itself ask for mask().
  if (hook) hook(static_cast<int>(mask));
}

BenchServers::BenchServers() {
  // Another test may take the same address between the check and the bind:
  // then the next free one.
  for (int tries = 0; tries < 20 && !ok(); ++tries) {
    // A further try replaces both servers, because the pair must share one address. With no
    // address free the constructor gives up and ok() stays false.
    address = FreshLoopbackAddress();
    if (address.empty()) return;
    dmm = std::make_unique<ScpiDmmServer>(address);
    fixture = std::make_unique<RelayFixtureServer>(address);
  }
}

} // namespace velk_sim
