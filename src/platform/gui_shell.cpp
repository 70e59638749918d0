// Opening a web address in the user's browser.
#include <QDesktopServices>
#include <QUrl>

#include <mutex>

#include "platform/gui_state.h"

namespace plat {

namespace {
// Written by any thread under g_urlHookMutex; copied out before the call.
std::mutex g_urlHookMutex;
std::function<void(const std::string&)> g_urlHook;
} // namespace

void setOpenUrlHook(std::function<void(const std::string&)> hook) {
  std::lock_guard<std::mutex> lock(g_urlHookMutex);
  g_urlHook = std::move(hook);
}

bool openUrl(const std::string& url) {
  std::function<void(const std::string&)> hook;
  {
    std::lock_guard<std::mutex> lock(g_urlHookMutex);
    hook = g_urlHook;
  }
  if (hook) {
    hook(url);
    return true;
  }
  const QUrl u(QString::fromStdString(url));
  if (!guiStarted() || !u.isValid() || u.isEmpty()) {
    return false;
  }
  bool ok = false;
  runOnGuiThread([&] { ok = QDesktopServices::openUrl(u); }, true);
  return ok;
}

} // namespace plat
