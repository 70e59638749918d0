// Selects the FTDI backend: libftdi1 unless a test has installed another.
#include "platform/ftdi.h"

#include <atomic>

namespace plat::ftdi {
namespace {
// Written by tests before any link opens; read by the link on any thread.
std::atomic<const Backend*> g_installed{nullptr};
} // namespace

const Backend& backend() {
  const Backend* b = g_installed.load();
  return b != nullptr ? *b : libftdiBackend();
}

void installBackend(const Backend* b) { g_installed.store(b); }

} // namespace plat::ftdi
