// Loopback HTTP server for the update check's tests.
#include "sim/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>

namespace velk_sim {

namespace {

constexpr int kPollMs = 100;
constexpr int kReadTimeoutMs = 5000;
// Checked before each recv, so the head can pass this by up to one buffer less a byte. A head that
// reaches it without a blank line is still parsed as it stands.
constexpr std::size_t kMaxRequestBytes = 64 * 1024;
constexpr std::size_t kMaxHeldOpen = 64;

std::string reasonFor(int status) {
  switch (status) {
  case 200: return "OK";
  case 301: return "Moved Permanently";
  case 302: return "Found";
  case 404: return "Not Found";
  default: return "Status";
  }
}

// Starts after the first CRLF, so the request line is never taken for a header. Names compare
// without regard to case, the first match wins, and an absent header gives "".
std::string headerValue(const std::string& head, const std::string& name) {
  std::size_t pos = 0;
  while ((pos = head.find("\r\n", pos)) != std::string::npos) {
    pos += 2;
    std::size_t colon = head.find(':', pos);
    std::size_t end = head.find("\r\n", pos);
    // No colon before the line's end, as on the blank line closing the head. pos already stands at
    // the line's start, so the next find moves on to the following line.
    if (colon == std::string::npos || end == std::string::npos || colon > end) {
      continue;
    }
    std::string key = head.substr(pos, colon - pos);
    bool same = key.size() == name.size();
    for (std::size_t i = 0; same && i < key.size(); ++i) {
      same = std::tolower(static_cast<unsigned char>(key[i])) == std::tolower(static_cast<unsigned char>(name[i]));
    }
    if (same) {
      std::size_t v = colon + 1;
      while (v < end && head[v] == ' ') ++v;
      return head.substr(v, end - v);
    }
  }
  return "";
}

void sendAll(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    // MSG_NOSIGNAL turns a client that hung up early into an error return; a plain send would
    // raise SIGPIPE and could end the test process.
    ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

} // namespace

// On failure no thread starts and listenFd_ is -1; the destructor copes with that state and closes
// stopFd_ if it was opened.
HttpServer::HttpServer() {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0); // accept never blocks
  stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, which getsockname reads back below for url().
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (listenFd_ < 0 || stopFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listenFd_, 16) != 0 || ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    if (listenFd_ >= 0) ::close(listenFd_);
    listenFd_ = -1;
    return;
  }
  port_ = ntohs(addr.sin_port);
  thread_ = BoundedThread([this] { serve(); });
}

HttpServer::~HttpServer() {
  if (thread_.joinable()) {
    uint64_t one = 1;
    (void)!::write(stopFd_, &one, sizeof one);
    // Joined before any descriptor is closed, since serve() polls them and fills heldOpen_ without
    // the lock.
    thread_.joinWithin("the fake update server's thread");
  }
  for (int fd : heldOpen_) ::close(fd);
  if (listenFd_ >= 0) ::close(listenFd_);
  if (stopFd_ >= 0) ::close(stopFd_);
}

std::string HttpServer::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

// The target must match the request's exactly, query string included. A second call for the same
// target replaces the answer.
void HttpServer::route(const std::string& target, HttpAnswer answer) {
  std::lock_guard<std::mutex> lk(m_);
  routes_[target] = std::move(answer);
}

void HttpServer::onRequest(std::function<void(const HttpRequest&)> f) {
  std::lock_guard<std::mutex> lk(m_);
  onRequest_ = std::move(f);
}

std::vector<HttpRequest> HttpServer::requests() const {
  std::lock_guard<std::mutex> lk(m_);
  return requests_;
}

void HttpServer::serve() {
  for (;;) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    if (::poll(fds, 2, kPollMs) < 0) continue;
    // Looked at before the listener, so a stop wins over a connection still pending.
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // The client is accepted but gets no answer, so it has to run into its own timeout.
    if (silent_) {
      if (heldOpen_.size() < kMaxHeldOpen) {
        heldOpen_.push_back(fd);
      } else {
        ::close(fd);
      }
      continue;
    }
    handle(fd);
    ::close(fd);
  }
}

void HttpServer::handle(int fd) {
  std::string head;
  char buf[4096];
  // Stops at the blank line; a request body is not waited for. The timeout applies to each wait,
  // not to the whole request.
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < kMaxRequestBytes) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, kReadTimeoutMs) <= 0) return;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return;
    head.append(buf, static_cast<std::size_t>(n));
  }
  HttpRequest req;
  std::size_t sp1 = head.find(' ');
  // For "GET /a HTTP/1.1" sp1 is 3 and sp2 is 6, so the target is the 2 characters from 4, "/a".
  std::size_t sp2 = sp1 == std::string::npos ? sp1 : head.find(' ', sp1 + 1);
  if (sp2 == std::string::npos) return;
  req.method = head.substr(0, sp1);
  req.target = head.substr(sp1 + 1, sp2 - sp1 - 1);
  req.userAgent = headerValue(head, "User-Agent");
  std::function<void(const HttpRequest&)> hook;
  HttpAnswer answer{404, "<html><head><title>404 Not Found</title></head><body>Not Found</body></html>\r\n", ""};
  {
    std::lock_guard<std::mutex> lk(m_);
    requests_.push_back(req);
    // Copied so that it runs without the lock and may itself call route() or requests(). The
    // answer is already chosen by then, so a route it sets counts from the next request.
    hook = onRequest_;
    auto it = routes_.find(req.target);
    if (it != routes_.end()) answer = it->second;
  }
  if (hook) hook(req);
  std::string out = "HTTP/1.1 " + std::to_string(answer.status) + " " + reasonFor(answer.status) + "\r\n";
  if (!answer.location.empty()) out += "Location: " + answer.location + "\r\n";
  out += "Content-Type: text/plain\r\nContent-Length: " + std::to_string(answer.body.size()) +
         "\r\nConnection: close\r\n\r\n" + answer.body;
  sendAll(fd, out);
}

} // namespace velk_sim
