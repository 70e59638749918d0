// The link record: the fields the core, the families and their communication
// threads share about the state of the link (see link.h for who writes what).
#include "link/link.h"

std::atomic<int> LinkRunning{0};
std::atomic<int> CommThreadHandle{0};
std::atomic<int> CommThreadQuit{0};
std::atomic<int> CommTick{0};
std::atomic<int64_t> LastPollTime{0};
std::atomic<int64_t> LastRxTime{0};
std::atomic<int> FrameValid{0};
std::atomic<int64_t> FrameCount{0};
std::atomic<int> RxResync{0};
std::atomic<int64_t> RxErrorCount{0};
int LinkIndicatorState = 1;
std::atomic<int64_t> FtdiHandle{0};

std::recursive_mutex& LinkTransportMutex() {
  // Leaked on purpose: a communication thread may still hold it at exit.
  static std::recursive_mutex* m = new std::recursive_mutex;
  return *m;
}

int Link_AdvanceCommTick() {
  int next = CommTick.load() + 1;
  if (next >= 250 || next < 0) {
    next = 0;
  }
  CommTick.store(next);
  return next;
}

namespace {
std::mutex& identityMutex() {
  static std::mutex* m = new std::mutex; // leaked, as the transport mutex
  return *m;
}
std::string& identityText() {
  static std::string* text = new std::string;
  return *text;
}
bool g_tellsApart = false;     // guarded by identityMutex()
uint64_t g_connection = 0;     // guarded by identityMutex()
} // namespace

std::string Link_InstrumentIdentity() {
  std::lock_guard<std::mutex> lk(identityMutex());
  return identityText();
}

bool Link_InstrumentTellsApart() {
  std::lock_guard<std::mutex> lk(identityMutex());
  return g_tellsApart;
}

void Link_SetInstrumentIdentity(const std::string& identity, bool tellsApart) {
  std::lock_guard<std::mutex> lk(identityMutex());
  identityText() = identity;
  g_tellsApart = tellsApart;
  ++g_connection;
}

uint64_t Link_ConnectionNumber() {
  std::lock_guard<std::mutex> lk(identityMutex());
  return g_connection;
}
