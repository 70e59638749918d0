// TCP client against loopback listeners made here: connect, send, poll,
// receive, a peer that closes, a refused port and a listener that never
// answers (its accept queue full), with the connect time-out shortened.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>

#include <string>
#include <vector>

#include "platform/tcp.h"
#include "platform/test_wait.h"

namespace {

// A listening socket on an ephemeral loopback port; accepts on request.
struct Listener {
  int fd = -1;
  int port = 0;
  explicit Listener(int backlog = 4) {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd, backlog) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
      port = ntohs(a.sin_port);
    }
  }
  ~Listener() { ::close(fd); }
  int accept() {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, velk_test::kWaitBoundMs) == 1 ? ::accept(fd, nullptr, nullptr) : -1;
  }
};

std::string receiveSome(int fd) {
  char buf[256];
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, velk_test::kWaitBoundMs) != 1) return "";
  const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
}

// Waits (bounded) until the client's side sees data or the peer's close.
bool waitReadable(int connection) {
  return velk_test::WaitUntil([connection] { return plat::tcpReadable(connection); });
}

// A connect begun without waiting for it.
int connectBegun(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  return fd;
}

// A listening socket's accept queue: the connections waiting in it and how
// many it holds at most before further connects go unanswered (Linux keeps
// one more than the backlog).
struct AcceptQueue {
  int waiting = -1, backlog = -1;
  bool full() const { return waiting >= 0 && waiting > backlog; }
};
AcceptQueue acceptQueue(int listener) {
  tcp_info info{};
  socklen_t size = sizeof info;
  if (::getsockopt(listener, IPPROTO_TCP, TCP_INFO, &info, &size) != 0) return {};
  return {static_cast<int>(info.tcpi_unacked), static_cast<int>(info.tcpi_sacked)};
}

// A loopback port that nobody listens on.
int closedPort() {
  Listener l;
  return l.port; // closed again when l goes
}

class TcpClient : public ::testing::Test {
protected:
  void TearDown() override { plat::setTcpConnectTimeoutForTest(0); }
};

TEST_F(TcpClient, SendsPollsAndReceivesBothWays) {
  Listener l;
  ASSERT_GT(l.port, 0);
  const int c = plat::tcpConnect("127.0.0.1", l.port, velk_test::kWaitBoundMs);
  ASSERT_GT(c, 0);
  const int peer = l.accept();
  ASSERT_GE(peer, 0);

  EXPECT_FALSE(plat::tcpReadable(c));
  char buf[64];
  EXPECT_EQ(plat::tcpReceive(c, buf, sizeof buf), -1) << "nothing waits: no block, no bytes";

  ASSERT_TRUE(plat::tcpSend(c, "READ?\n"));
  EXPECT_EQ(receiveSome(peer), "READ?\n");

  ASSERT_EQ(::send(peer, "+1.0", 4, 0), 4);
  ASSERT_TRUE(waitReadable(c)) << "the bytes never arrived";
  EXPECT_EQ(plat::tcpReceive(c, buf, sizeof buf), 4);
  EXPECT_EQ(std::string(buf, 4), "+1.0");
  EXPECT_FALSE(plat::tcpReadable(c));

  // The peer closes: readable, and a receive of 0 says so; a send then fails
  // (at the latest on the second one, once the reset has come back).
  ::close(peer);
  ASSERT_TRUE(waitReadable(c)) << "the peer's close never arrived";
  EXPECT_EQ(plat::tcpReceive(c, buf, sizeof buf), 0);
  EXPECT_TRUE(velk_test::WaitUntil([c] { return !plat::tcpSend(c, "READ?\n"); },
                                   [] { ::usleep(10000); }))
      << "sends to the closed peer never failed";

  plat::tcpClose(c);
  plat::tcpClose(c); // harmless twice
  EXPECT_FALSE(plat::isTcpConnection(c));
  EXPECT_FALSE(plat::tcpSend(c, "x"));
  EXPECT_FALSE(plat::tcpReadable(c));
  EXPECT_EQ(plat::tcpReceive(c, buf, sizeof buf), -1);
}

TEST_F(TcpClient, HostNamesAndSeveralConnectionsHaveTheirOwnNumbers) {
  Listener l;
  const int a = plat::tcpConnect("localhost", l.port, velk_test::kWaitBoundMs);
  const int b = plat::tcpConnect("127.0.0.1", l.port, velk_test::kWaitBoundMs);
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  EXPECT_NE(a, b);
  plat::tcpClose(a);
  EXPECT_TRUE(plat::isTcpConnection(b));
  plat::tcpClose(b);
}

TEST_F(TcpClient, FailuresReturnZero) {
  const int port = closedPort();
  for (const auto& [host, p] : std::vector<std::pair<std::string, int>>{
           {"127.0.0.1", port}, {"", 5025}, {"127.0.0.1", 0}, {"127.0.0.1", 70000}, {"no such host.invalid", 5025}}) {
    EXPECT_EQ(plat::tcpConnect(host, p, 10000), 0) << host << ":" << p;
  }
}

// A listener whose accept queue is full never completes a further connect:
// the connect ends at the (shortened) time-out with 0.
TEST_F(TcpClient, ConnectToAListenerThatNeverAnswersEndsAtTheTimeOut) {
  Listener l(0);
  std::vector<int> fillers;
  // Connects until the queue is full, each one waited for until the
  // listener holds it (or the queue is full).
  for (int i = 0; i < 16 && !acceptQueue(l.fd).full(); ++i) {
    fillers.push_back(connectBegun(l.port));
    const int want = static_cast<int>(fillers.size());
    ASSERT_TRUE(velk_test::WaitUntil([&] {
      const AcceptQueue q = acceptQueue(l.fd);
      return q.full() || q.waiting >= want;
    })) << "connect " << want << " never reached the listener";
  }
  ASSERT_TRUE(acceptQueue(l.fd).full()) << "the listener's queue never filled";
  plat::setTcpConnectTimeoutForTest(300);
  EXPECT_EQ(plat::tcpConnect("127.0.0.1", l.port, 10000), 0);
  for (int fd : fillers) ::close(fd);
}

} // namespace
