// The simulated FTDI device (see ftdi_sim.h).
#include "sim/ftdi_sim.h"

#include "platform/ftdi.h"

#include <algorithm>
#include <deque>
#include <mutex>

namespace velk_sim::ftdisim {
namespace {

namespace drv = plat::ftdi;

struct State {
  std::mutex m;
  bool libraryMissing = false, noDevice = false, openFails = false, unplugged = false;
  drv::Handle handle = 0;
  drv::Handle nextHandle = 0x5000;
  std::deque<uint8_t> rx;
  std::vector<std::vector<uint8_t>> writes;
  std::function<void(const std::vector<uint8_t>&)> writeHandler;
  Config config;
  std::vector<std::string> calls;
  uint16_t eeprom[drv::kEepromWords] = {};
  std::vector<int> eepromWriteOrder;
  int failReadAt = -1, failWriteAt = -1;
  bool failReadAfter = false, failWriteAfter = false;
};

State& st() {
  static State* s = new State; // leaked: a communication thread may outlive the test
  return *s;
}

// Checks an open, plugged-in handle; s.m is held.
drv::Status check(State& s, drv::Handle h) {
  if (h == 0 || h != s.handle) return drv::InvalidHandle;
  if (s.unplugged) return drv::IoError;
  return drv::Ok;
}

bool hits(int offset, int at, bool after) { return at >= 0 && (offset == at || (after && offset > at)); }

bool simLoad() {
  std::lock_guard<std::mutex> lk(st().m);
  st().calls.push_back("load");
  return !st().libraryMissing;
}

drv::Status simCreateList(uint32_t* count) {
  State& s = st();
  std::lock_guard<std::mutex> lk(s.m);
  s.calls.push_back("createDeviceInfoList");
  if (count != nullptr) *count = s.noDevice ? 0 : 1;
  return drv::Ok;
}

drv::Status simSetVidPid(uint32_t vid, uint32_t pid) {
  std::lock_guard<std::mutex> lk(st().m);
  st().calls.push_back("setVidPid " + std::to_string(vid) + " " + std::to_string(pid));
  return drv::Ok;
}

drv::Status simDetail(uint32_t index, uint32_t* flags, uint32_t* type, uint32_t* id, uint32_t* loc, char* serial,
                      char* desc, drv::Handle* handle) {
  State& s = st();
  std::lock_guard<std::mutex> lk(s.m);
  s.calls.push_back("getDeviceInfoDetail " + std::to_string(index));
  for (uint32_t* c : {flags, type, id, loc}) {
    if (c != nullptr) *c = 0;
  }
  if (serial != nullptr) serial[0] = '\0';
  if (desc != nullptr) desc[0] = '\0';
  if (handle != nullptr) *handle = s.handle;
  return s.noDevice || index != 0 ? drv::DeviceNotFound : drv::Ok;
}

drv::Status simOpen(int index, drv::Handle* handle) {
  State& s = st();
  std::lock_guard<std::mutex> lk(s.m);
  s.calls.push_back("open " + std::to_string(index));
  if (handle != nullptr) *handle = 0;
  if (s.noDevice || index != 0) return drv::DeviceNotFound;
  if (s.openFails || s.handle != 0 || s.unplugged) return drv::DeviceNotOpened;
  s.handle = ++s.nextHandle;
  s.config.open = true;
  ++s.config.opens;
  if (handle != nullptr) *handle = s.handle;
  return drv::Ok;
}

drv::Status simBaud(drv::Handle h, uint32_t baud) {
  State& s = st();
  std::lock_guard<std::mutex> lk(s.m);
  s.calls.push_back("setBaudRate " + std::to_string(baud));
  drv::Status r = check(s, h);
  if (r == drv::Ok) s.config.baud = baud;
  return r;
}

drv::Status simData(drv::Handle h, uint8_t bits, uint8_t stop, uint8_t parity) {
  State& s = st();
  std::lock_guard<std::mutex> lk(s.m);
  s.calls.push_back("setDataCharacteristics " + std::to_string(bits) + " " + std::to_string(stop) + " " +
                    std::to_string(parity));
  drv::Status r = check(s, h);
  if (r == drv::Ok) {
    s.config.wordLength = bits;
    s.config.stopBits = stop;
    s.config.parity = parity;
  }
  return r;
}

drv::Status simFlow(drv::Handle h, uint16_t mode, uint8_t xon, uint8_t xoff) {
  State& s = st();
  std::lock_guard<std::mutex> lk(s.m);
  s.calls.push_back("setFlowControl " + std::to_string(mode) + " " + std::to_string(xon) + " " +
                    std::to_string(xoff));
  drv::Status r = check(s, h);
  if (r == drv::Ok) s.config.flowControl = mode;
  return r;
}

drv::Status simUsb(drv::Handle h, uint32_t in, uint32_t out) {
  State& s = st();
  std::lock_guard<std::mutex> lk(s.m);
  s.calls.push_back("setUsbParameters " + std::to_string(in) + " " + std::to_string(out));
  drv::Status r = check(s, h);
  if (r == drv::Ok) {
    s.config.inSize = in;
    s.config.outSize = out;
  }
  return r;
}

drv::Status simStatus(drv::Handle h, uint32_t* rx, uint32_t* tx, uint32_t* ev) {
  State& s = st();
  std::lock_guard<std::mutex> lk(s.m);
  drv::Status r = check(s, h);
  if (rx != nullptr) *rx = r == drv::Ok ? static_cast<uint32_t>(s.rx.size()) : 0;
  if (tx != nullptr) *tx = 0;
  if (ev != nullptr) *ev = 0;
  return r;
}

drv::Status simRead(drv::Handle h, void* buffer, uint32_t count, uint32_t* got) {
  State& s = st();
  std::lock_guard<std::mutex> lk(s.m);
  if (got != nullptr) *got = 0;
  drv::Status r = check(s, h);
  if (r != drv::Ok) return r;
  uint32_t n = static_cast<uint32_t>(std::min<std::size_t>(count, s.rx.size()));
  std::copy_n(s.rx.begin(), n, static_cast<uint8_t*>(buffer));
  s.rx.erase(s.rx.begin(), s.rx.begin() + n);
  if (got != nullptr) *got = n;
  return drv::Ok;
}

drv::Status simWrite(drv::Handle h, const void* buffer, uint32_t count, uint32_t* written) {
  State& s = st();
  std::vector<uint8_t> block;
  std::function<void(const std::vector<uint8_t>&)> handler;
  {
    std::lock_guard<std::mutex> lk(s.m);
    if (written != nullptr) *written = 0;
    drv::Status r = check(s, h);
    if (r != drv::Ok) return r;
    const auto* p = static_cast<const uint8_t*>(buffer);
    block.assign(p, p + count);
    s.writes.push_back(block);
    if (written != nullptr) *written = count;
    handler = s.writeHandler;
  }
  if (handler) handler(block);
  return drv::Ok;
}

drv::Status simReadEE(drv::Handle h, uint32_t offset, uint16_t* value) {
  State& s = st();
  std::lock_guard<std::mutex> lk(s.m);
  drv::Status r = check(s, h);
  if (r != drv::Ok) return r;
  if (offset >= static_cast<uint32_t>(drv::kEepromWords)) return drv::InvalidParameter;
  if (hits(static_cast<int>(offset), s.failReadAt, s.failReadAfter)) return drv::EepromReadFailed;
  if (value != nullptr) *value = s.eeprom[offset];
  return drv::Ok;
}

drv::Status simWriteEE(drv::Handle h, uint32_t offset, uint16_t value) {
  State& s = st();
  std::lock_guard<std::mutex> lk(s.m);
  drv::Status r = check(s, h);
  if (r != drv::Ok) return r;
  if (offset >= static_cast<uint32_t>(drv::kEepromWords)) return drv::InvalidParameter;
  if (hits(static_cast<int>(offset), s.failWriteAt, s.failWriteAfter)) return drv::EepromWriteFailed;
  s.eeprom[offset] = value;
  s.eepromWriteOrder.push_back(static_cast<int>(offset));
  return drv::Ok;
}

drv::Status simClose(drv::Handle h) {
  State& s = st();
  std::lock_guard<std::mutex> lk(s.m);
  s.calls.push_back("close");
  if (h == 0 || h != s.handle) return drv::InvalidHandle;
  s.handle = 0;
  s.config.open = false;
  ++s.config.closes;
  s.rx.clear();
  return drv::Ok;
}

const drv::Backend kSim = {simLoad,  simCreateList, simSetVidPid, simDetail, simOpen,    simBaud,    simData, simFlow,
                           simUsb,   simStatus,     simRead,      simWrite,  simReadEE,  simWriteEE, simClose};

} // namespace

void install() {
  reset();
  drv::installBackend(&kSim);
}

void uninstall() { drv::installBackend(nullptr); }

void reset() {
  State& s = st();
  std::lock_guard<std::mutex> lk(s.m);
  s.libraryMissing = s.noDevice = s.openFails = s.unplugged = false;
  s.handle = 0;
  s.rx.clear();
  s.writes.clear();
  s.writeHandler = nullptr;
  s.config = Config{};
  s.calls.clear();
  std::fill(std::begin(s.eeprom), std::end(s.eeprom), 0);
  s.eepromWriteOrder.clear();
  s.failReadAt = s.failWriteAt = -1;
  s.failReadAfter = s.failWriteAfter = false;
}

void setLibraryMissing(bool on) { std::lock_guard<std::mutex> lk(st().m); st().libraryMissing = on; }
void setNoDevice(bool on) { std::lock_guard<std::mutex> lk(st().m); st().noDevice = on; }
void setOpenFails(bool on) { std::lock_guard<std::mutex> lk(st().m); st().openFails = on; }
void setUnplugged(bool on) { std::lock_guard<std::mutex> lk(st().m); st().unplugged = on; }

void feed(const void* data, std::size_t size) {
  std::lock_guard<std::mutex> lk(st().m);
  const auto* p = static_cast<const uint8_t*>(data);
  st().rx.insert(st().rx.end(), p, p + size);
}
void feed(const std::vector<uint8_t>& bytes) { feed(bytes.data(), bytes.size()); }
std::size_t queued() { std::lock_guard<std::mutex> lk(st().m); return st().rx.size(); }

std::vector<std::vector<uint8_t>> writes() { std::lock_guard<std::mutex> lk(st().m); return st().writes; }
std::vector<uint8_t> writtenBytes() {
  std::lock_guard<std::mutex> lk(st().m);
  std::vector<uint8_t> all;
  for (const auto& w : st().writes) all.insert(all.end(), w.begin(), w.end());
  return all;
}
void clearWrites() { std::lock_guard<std::mutex> lk(st().m); st().writes.clear(); }
void setWriteHandler(std::function<void(const std::vector<uint8_t>&)> handler) {
  std::lock_guard<std::mutex> lk(st().m);
  st().writeHandler = std::move(handler);
}

Config config() { std::lock_guard<std::mutex> lk(st().m); return st().config; }
std::vector<std::string> calls() { std::lock_guard<std::mutex> lk(st().m); return st().calls; }

uint16_t eepromWord(int offset) {
  std::lock_guard<std::mutex> lk(st().m);
  return offset >= 0 && offset < drv::kEepromWords ? st().eeprom[offset] : 0;
}
void setEepromWord(int offset, uint16_t value) {
  std::lock_guard<std::mutex> lk(st().m);
  if (offset >= 0 && offset < drv::kEepromWords) st().eeprom[offset] = value;
}
void setDescriptor(const std::string& manufacturer, const std::string& product) {
  std::lock_guard<std::mutex> lk(st().m);
  for (int i = 0; i < 14; ++i) {
    st().eeprom[81 + i] = i < static_cast<int>(manufacturer.size()) ? static_cast<uint8_t>(manufacturer[i]) : 0;
  }
  for (int i = 0; i < 25; ++i) {
    st().eeprom[95 + i] = i < static_cast<int>(product.size()) ? static_cast<uint8_t>(product[i]) : 0;
  }
}
std::vector<int> eepromWriteOrder() { std::lock_guard<std::mutex> lk(st().m); return st().eepromWriteOrder; }
void failEepromReadAt(int offset, bool andAfter) {
  std::lock_guard<std::mutex> lk(st().m);
  st().failReadAt = offset;
  st().failReadAfter = andAfter;
}
void failEepromWriteAt(int offset, bool andAfter) {
  std::lock_guard<std::mutex> lk(st().m);
  st().failWriteAt = offset;
  st().failWriteAfter = andAfter;
}

} // namespace velk_sim::ftdisim
