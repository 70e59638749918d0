// A tiny HTTP/1.1 server on 127.0.0.1 for the update check's tests: fixed
// answers per request target, redirects, and a mode that accepts and never
// answers.  One thread serves one connection at a time; every wait is bounded.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include "sim/bounded_wait.h"

namespace velk_sim {

struct HttpAnswer {
  int status = 200;
  std::string body;
  std::string location; // sent as Location: (for 3xx)
};

struct HttpRequest {
  std::string method;
  std::string target; // path and query as sent ("/wp-content/version.txt")
  std::string userAgent;
};

class HttpServer {
public:
  // Listens on an ephemeral port of 127.0.0.1.
  HttpServer();
  ~HttpServer(); // stops the thread and closes every connection
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  bool ok() const { return listenFd_ >= 0; }
  int port() const { return port_; }
  std::string url() const; // "http://127.0.0.1:<port>"

  // The answer to one request target; others get a 404 page.
  void route(const std::string& target, HttpAnswer answer);
  // Accept connections but never answer them.
  void setSilent(bool silent) { silent_ = silent; }
  // Runs on the server thread when a request has arrived, before the answer.
  void onRequest(std::function<void(const HttpRequest&)> f);
  std::vector<HttpRequest> requests() const;

private:
  void serve();
  void handle(int fd);

  int listenFd_ = -1;
  int stopFd_ = -1;
  int port_ = 0;
  std::atomic<bool> silent_{false};
  mutable std::mutex m_;
  std::map<std::string, HttpAnswer> routes_;
  std::function<void(const HttpRequest&)> onRequest_;
  std::vector<HttpRequest> requests_;
  std::vector<int> heldOpen_; // silent connections (server thread only)
  BoundedThread thread_;
};

} // namespace velk_sim
