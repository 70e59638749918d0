// HTTP download into a file through libcurl.
#include "platform/http.h"

#include <curl/curl.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>

#include "platform/files.h"

namespace plat {

namespace {

constexpr const char* kUserAgent = "Mozilla/5.0 Gecko/41.0 Firefox/41.0";
constexpr long kConnectTimeoutMs = 10000;
constexpr long kTotalTimeoutMs = 30000;
constexpr long kMaxRedirects = 10;

// Set by tests on their own thread before a download; read by the download.
std::atomic<long> g_connectTimeoutMs{0};
std::atomic<long> g_totalTimeoutMs{0};

std::once_flag g_curlInit;
bool g_curlReady = false;

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
// A short count makes curl end the transfer with an error.
size_t writeToFile(char* data, size_t size, size_t count, void* user) {
  return static_cast<AtomicFile*>(user)->write(std::string_view(data, size * count)) ? size * count : 0;
}

} // namespace

void setHttpTimeoutsForTest(long connectMs, long totalMs) {
  g_connectTimeoutMs.store(connectMs);
  g_totalTimeoutMs.store(totalMs);
}

bool httpGetToFile(const std::string& url, const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::remove(path, ec); // a failed download leaves no file, not an old one
  std::call_once(g_curlInit, [] { g_curlReady = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  if (!g_curlReady) {
    return false;
  }
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) {
    return false;
  }
  // The body is written whole or not at all (AtomicFile): it replaces
  // `path` only when the transfer succeeded.
  AtomicFile out(path);
  if (out.failed()) {
    return false;
  }
  const long connectMs = g_connectTimeoutMs.load() > 0 ? g_connectTimeoutMs.load() : kConnectTimeoutMs;
  const long totalMs = g_totalTimeoutMs.load() > 0 ? g_totalTimeoutMs.load() : kTotalTimeoutMs;
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_USERAGENT, kUserAgent);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, connectMs);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, totalMs);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L); // threads: no SIGALRM for name look-ups
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, writeToFile);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &out);
  const bool ok = curl_easy_perform(c) == CURLE_OK;
  return ok && out.commit();
}

} // namespace plat
