// The simulated FTDI device: its driver calls, switches, write records and
// EEPROM (see ftdi_sim.h).  The clock, the receive path with its latency,
// the input wait and the stream are in ftdi_sim_stream.cpp.
#include "sim/ftdi_sim_state.h"

#include <cstdio>

#include <algorithm>

namespace velk_sim::ftdisim {

// Plays the FTDI driver and its one device through a table of functions that install() hands to
// the driver layer. The driver calls and the test switches work on one shared State, whose mutex m
// guards each access. Most calls that take a handle check it first, then apply injected failures,
// then act. Test callbacks are copied under the lock and run after it is released, so they may use
// the switches themselves. A test calls install() before the code under test opens the device, and
// uninstall() at the end.
State& st() {
  // Allocated once and not deleted, so a thread or a static destructor that runs late at exit
  // still finds a valid object.
  static State* s = new State;
  return *s;
}

// The caller holds s.m.
drv::Status checkLocked(State& s, drv::Handle h) {
  // A wrong or closed handle is reported before the cable state, so InvalidHandle wins over
  // IoError. Handle 0 means none and is rejected even while nothing is open.
  if (h == 0 || h != s.handle) return drv::InvalidHandle;
  // handleDead outlasts the unplugging: after the cable is back, the old handle keeps failing
  // until it is closed.
  if (s.unplugged || s.handleDead) return drv::IoError;
  return drv::Ok;
}

namespace {

// Takes one injected failure of a call kind; s.m is held.
bool takeFailure(int& failures) {
  // Zero injects nothing, a positive count fails that many calls, and a negative one fails every
  // call because it is not counted down.
  if (failures == 0) return false;
  if (failures > 0) --failures;
  return true;
}

// A negative position switches the fault off. With at = 10, offset 10 fails; with after set, 11
// and up fail too, while 9 still works.
bool hits(int offset, int at, bool after) { return at >= 0 && (offset == at || (after && offset > at)); }

bool simLoad() {
  std::lock_guard<std::mutex> lk(st().m);
  // Logged before the result is known, so a failed load shows in calls() as well.
  st().calls.push_back("load");
  return !st().libraryMissing;
}

drv::Status simCreateList(uint32_t* count) {
  State& s = st();
  std::lock_guard<std::mutex> lk(s.m);
  s.calls.push_back("createDeviceInfoList");
  // Having no device is a count of 0 with status Ok, not an error.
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
  // 64-byte buffers, as the driver's.
  if (serial != nullptr) std::snprintf(serial, 64, "%s", s.serialNumber.c_str());
  if (desc != nullptr) std::snprintf(desc, 64, "%s", s.productText.c_str());
  if (handle != nullptr) *handle = s.handle;
  return s.noDevice || index != 0 ? drv::DeviceNotFound : drv::Ok;
}

drv::Status simOpen(int index, drv::Handle* handle) {
  State& s = st();
  std::lock_guard<std::mutex> lk(s.m);
  s.calls.push_back("open " + std::to_string(index));
  if (handle != nullptr) *handle = 0;
  if (s.noDevice || index != 0) return drv::DeviceNotFound;
  // One open handle at a time: a second open fails until the first is closed, even if that one
  // died with the cable.
  if (s.openFails || s.handle != 0 || s.unplugged) return drv::DeviceNotOpened;
  // The counter goes on across closes and reset(), so a stale handle does not match a later one.
  s.handle = ++s.nextHandle;
  s.config.open = true;
  ++s.config.opens;
  if (handle != nullptr) *handle = s.handle;
  return drv::Ok;
}

drv::Status simBaud(drv::Handle h, uint32_t baud) {
  State& s = st();
  std::lock_guard<std::mutex> lk(s.m);
  // Recorded before the handle check, here and in the other setup calls: calls() shows what was
  // attempted, while config keeps what was accepted.
  s.calls.push_back("setBaudRate " + std::to_string(baud));
  drv::Status r = checkLocked(s, h);
  if (r == drv::Ok) s.config.baud = baud;
  return r;
}

drv::Status simData(drv::Handle h, uint8_t bits, uint8_t stop, uint8_t parity) {
  State& s = st();
  std::lock_guard<std::mutex> lk(s.m);
  s.calls.push_back("setDataCharacteristics " + std::to_string(bits) + " " + std::to_string(stop) + " " +
                    std::to_string(parity));
  drv::Status r = checkLocked(s, h);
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
  drv::Status r = checkLocked(s, h);
  // The xon and xoff characters appear in the call log only; config keeps the mode.
  if (r == drv::Ok) s.config.flowControl = mode;
  return r;
}

drv::Status simUsb(drv::Handle h, uint32_t in, uint32_t out) {
  State& s = st();
  std::lock_guard<std::mutex> lk(s.m);
  s.calls.push_back("setUsbParameters " + std::to_string(in) + " " + std::to_string(out));
  drv::Status r = checkLocked(s, h);
  if (r == drv::Ok) {
    s.config.inSize = in;
    s.config.outSize = out;
  }
  return r;
}

drv::Status simStatus(drv::Handle h, uint32_t* rx, uint32_t* tx, uint32_t* ev) {
  State& s = st();
  std::lock_guard<std::mutex> lk(s.m);
  if (rx != nullptr) *rx = 0;
  if (tx != nullptr) *tx = 0;
  if (ev != nullptr) *ev = 0;
  drv::Status r = checkLocked(s, h);
  if (r != drv::Ok) return r;
  // Comes after the handle check, so a call on a dead handle does not use up an injected failure.
  // Status, read and write calls are not entered in the call log.
  if (takeFailure(s.statusFailures)) return drv::IoError;
  releaseDueLocked(s);
  std::size_t n = s.rx.size();
  // Limits the reported count, not the queue: with 300 bytes waiting and a limit of 62 it reports
  // 62, and the rest stays readable. Zero means no limit.
  if (s.statusMax != 0) n = std::min<std::size_t>(n, s.statusMax);
  if (rx != nullptr) *rx = static_cast<uint32_t>(n);
  return drv::Ok;
}

drv::Status simRead(drv::Handle h, void* buffer, uint32_t count, uint32_t* got) {
  State& s = st();
  std::lock_guard<std::mutex> lk(s.m);
  if (got != nullptr) *got = 0;
  drv::Status r = checkLocked(s, h);
  if (r != drv::Ok) return r;
  if (takeFailure(s.readFailures)) return drv::IoError;
  releaseDueLocked(s);
  // Takes what is there and does not wait, so fewer bytes than asked, even none, is still Ok. With
  // 300 queued, 100 asked and readMax 62, 62 are handed over and 238 remain in order.
  std::size_t n = std::min<std::size_t>(count, s.rx.size());
  if (s.readMax != 0) n = std::min<std::size_t>(n, s.readMax);
  std::copy_n(s.rx.begin(), n, static_cast<uint8_t*>(buffer));
  s.rx.erase(s.rx.begin(), s.rx.begin() + static_cast<std::ptrdiff_t>(n));
  if (got != nullptr) *got = static_cast<uint32_t>(n);
  return drv::Ok;
}

drv::Status simWrite(drv::Handle h, const void* buffer, uint32_t count, uint32_t* written) {
  State& s = st();
  std::vector<uint8_t> block;
  std::function<void(const std::vector<uint8_t>&)> handler;
  {
    // The lock covers the record and the copy of the handler, and ends before the handler is
    // called.
    std::lock_guard<std::mutex> lk(s.m);
    if (written != nullptr) *written = 0;
    drv::Status r = checkLocked(s, h);
    if (r != drv::Ok) return r;
    const auto* p = static_cast<const uint8_t*>(buffer);
    block.assign(p, p + count);
    // The clock counts microseconds; the record keeps whole milliseconds.
    s.writes.push_back({clockUsLocked(s) / 1000, block});
    if (written != nullptr) *written = count;
    handler = s.writeHandler;
  }
  // Runs on the writer's thread before the write returns, so a reply it queues can be there for
  // the next read. Calling it under s.m would deadlock as soon as it used one of the switches, as
  // the mutex is not recursive.
  if (handler) handler(block);
  return drv::Ok;
}

// With s.m held: the cable pulled.
void unplugLocked(State& s) {
  s.unplugged = true;
  // Marks a handle that was open at this moment; with none open there is nothing to kill, and a
  // later replug allows a fresh open.
  s.handleDead = s.handle != 0;
  s.rx.clear();
  s.inFlight.clear();
  // Wakes a waiter so that it notices the loss instead of sitting out its time.
  s.input.signal();
}

// Before each EEPROM word: the hook and the word's time, outside the lock,
// as a control transfer to the chip would take.
void beforeEepromWord(int offset, bool write) {
  State& s = st();
  std::function<void(int, bool)> hook;
  int64_t us = 0;
  {
    std::lock_guard<std::mutex> lk(s.m);
    hook = s.eepromHook;
    us = s.eepromWordUs;
  }
  // Runs before the offset and the handle are checked, so it also sees accesses that will fail.
  if (hook) hook(offset, write);
  if (us > 0) std::this_thread::sleep_for(std::chrono::microseconds(us));
}

drv::Status simReadEE(drv::Handle h, uint32_t offset, uint16_t* value) {
  // Must precede the lock, which it takes itself. What the hook changes, such as a word or the
  // cable, already counts for this access.
  beforeEepromWord(static_cast<int>(offset), false);
  State& s = st();
  std::lock_guard<std::mutex> lk(s.m);
  drv::Status r = checkLocked(s, h);
  if (r != drv::Ok) return r;
  if (offset >= static_cast<uint32_t>(drv::kEepromWords)) return drv::InvalidParameter;
  // An injected fault leaves *value untouched.
  if (hits(static_cast<int>(offset), s.failReadAt, s.failReadAfter)) return drv::EepromReadFailed;
  if (value != nullptr) *value = s.eeprom[offset];
  return drv::Ok;
}

drv::Status simWriteEE(drv::Handle h, uint32_t offset, uint16_t value) {
  beforeEepromWord(static_cast<int>(offset), true);
  State& s = st();
  std::lock_guard<std::mutex> lk(s.m);
  // Fires once: it disarms itself, pulls the cable, and the check below then fails this write, so
  // the word keeps its old value.
  if (s.unplugAtWrite >= 0 && static_cast<uint32_t>(s.unplugAtWrite) == offset) {
    s.unplugAtWrite = -1;
    unplugLocked(s);
  }
  drv::Status r = checkLocked(s, h);
  if (r != drv::Ok) return r;
  if (offset >= static_cast<uint32_t>(drv::kEepromWords)) return drv::InvalidParameter;
  if (hits(static_cast<int>(offset), s.failWriteAt, s.failWriteAfter)) return drv::EepromWriteFailed;
  s.eeprom[offset] = value;
  // Refused writes do not get here, so the order lists just the words that were changed.
  s.eepromWriteOrder.push_back(static_cast<int>(offset));
  return drv::Ok;
}

drv::Status simClose(drv::Handle h) {
  State& s = st();
  std::lock_guard<std::mutex> lk(s.m);
  s.calls.push_back("close");
  // Does not use checkLocked(), because a handle that died with the cable must still be closable;
  // that is the way back to a working open.
  if (h == 0 || h != s.handle) return drv::InvalidHandle;
  s.handle = 0;
  s.handleDead = false;
  s.config.open = false;
  ++s.config.closes;
  s.rx.clear();
  s.inFlight.clear();
  s.input.signal(); // a waiter finds the handle gone
  return drv::Ok;
}

// The entries are matched by position, so their order has to follow the fields of drv::Backend.
const drv::Backend kSim = {simLoad,   simCreateList, simSetVidPid, simDetail,  simOpen,    simBaud,
                           simData,   simFlow,       simUsb,       simStatus,  simRead,    simWrite,
                           simReadEE, simWriteEE,    simClose,     simWaitInput};

} // namespace

void install() {
  // Clears the leftovers of an earlier test before the first driver call can reach the simulator.
  reset();
  drv::installBackend(&kSim);
}

void uninstall() {
  // The stream stops before the backend is taken away.
  stopStreamThread();
  drv::installBackend(nullptr);
}

void reset() {
  // Done before the mutex is taken, so a stream thread that needs s.m can still get it and finish.
  stopStreamThread();
  State& s = st();
  std::lock_guard<std::mutex> lk(s.m);
  s.libraryMissing = s.noDevice = s.openFails = s.unplugged = s.handleDead = false;
  s.statusMax = s.readMax = 0;
  s.statusFailures = s.readFailures = 0;
  // nextHandle is left alone on purpose of uniqueness: code that still holds a handle from before
  // gets InvalidHandle.
  s.handle = 0;
  s.serialNumber = kDefaultSerialNumber;
  s.productText = kDefaultProductText;
  s.rx.clear();
  s.inFlight.clear();
  s.latencyUs = 0;
  s.manualClock = false;
  s.manualUs = s.offsetUs = 0;
  s.epoch = std::chrono::steady_clock::now();
  s.streamed = 0;
  s.writes.clear();
  s.writeHandler = nullptr;
  // Also sets the open and close counts back to their initial values.
  s.config = Config{};
  s.calls.clear();
  std::fill(std::begin(s.eeprom), std::end(s.eeprom), 0);
  s.eepromWriteOrder.clear();
  s.failReadAt = s.failWriteAt = -1;
  s.unplugAtWrite = -1;
  s.failReadAfter = s.failWriteAfter = false;
  s.eepromWordUs = 0;
  s.eepromHook = nullptr;
  s.input.signal(); // a waiter on a handle of before finds it gone
}

void setLibraryMissing(bool on) { std::lock_guard<std::mutex> lk(st().m); st().libraryMissing = on; }
void setDeviceStrings(const std::string& serialNumber, const std::string& productText) {
  std::lock_guard<std::mutex> lk(st().m);
  st().serialNumber = serialNumber;
  st().productText = productText;
}
void setNoDevice(bool on) { std::lock_guard<std::mutex> lk(st().m); st().noDevice = on; }
void setOpenFails(bool on) { std::lock_guard<std::mutex> lk(st().m); st().openFails = on; }

void setUnplugged(bool on) {
  State& s = st();
  std::lock_guard<std::mutex> lk(s.m);
  if (on) {
    unplugLocked(s);
  } else {
    // Leaves handleDead as it is. A program that had the port open must close the old handle and
    // open again, as after a real replug.
    s.unplugged = false;
  }
}

void limitStatusCount(uint32_t statusMax) { std::lock_guard<std::mutex> lk(st().m); st().statusMax = statusMax; }
void limitReadCount(uint32_t readMax) { std::lock_guard<std::mutex> lk(st().m); st().readMax = readMax; }
// A negative n makes every status call fail until the count is set again; 0 ends it.
// failReadCalls() works the same way.
void failStatusCalls(int n) { std::lock_guard<std::mutex> lk(st().m); st().statusFailures = n; }
void failReadCalls(int n) { std::lock_guard<std::mutex> lk(st().m); st().readFailures = n; }

// Returns a copy, so the caller can examine it while further writes arrive.
std::vector<TimedWrite> timedWrites() { std::lock_guard<std::mutex> lk(st().m); return st().writes; }
std::vector<std::vector<uint8_t>> writes() {
  std::lock_guard<std::mutex> lk(st().m);
  std::vector<std::vector<uint8_t>> all;
  for (const auto& w : st().writes) all.push_back(w.bytes);
  return all;
}
std::vector<uint8_t> writtenBytes() {
  std::lock_guard<std::mutex> lk(st().m);
  std::vector<uint8_t> all;
  // Joins the blocks in write order and drops their boundaries; writes() keeps them.
  for (const auto& w : st().writes) all.insert(all.end(), w.bytes.begin(), w.bytes.end());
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
  // Reads the array directly, without hook, delay or injected faults, and gives 0 outside the
  // EEPROM.
  return offset >= 0 && offset < drv::kEepromWords ? st().eeprom[offset] : 0;
}
void setEepromWord(int offset, uint16_t value) {
  std::lock_guard<std::mutex> lk(st().m);
  // Bypasses the driver path, so it works with no handle open and leaves no entry in the write
  // order. Offsets out of range are ignored.
  if (offset >= 0 && offset < drv::kEepromWords) st().eeprom[offset] = value;
}
void setDescriptor(const std::string& manufacturer, const std::string& product) {
  std::lock_guard<std::mutex> lk(st().m);
  // One character per 16-bit word: the manufacturer fills words 81-94 and the product words
  // 95-119. Shorter texts are padded with zeros and longer ones cut. "AB" gives 65, 66 and then
  // twelve zeros.
  for (int i = 0; i < 14; ++i) {
    st().eeprom[81 + i] = i < static_cast<int>(manufacturer.size()) ? static_cast<uint8_t>(manufacturer[i]) : 0;
  }
  for (int i = 0; i < 25; ++i) {
    st().eeprom[95 + i] = i < static_cast<int>(product.size()) ? static_cast<uint8_t>(product[i]) : 0;
  }
}
void setUserArea(const std::string& bytes) {
  std::lock_guard<std::mutex> lk(st().m);
  // Here two bytes share a word, low byte first, so words 128-1023 hold 1792 bytes. "ABC" gives
  // 0x4241, then 0x0043, then zeros.
  for (int k = 0; k < 896; ++k) {
    // The cast to an unsigned byte keeps characters above 127 from spreading sign bits into the
    // high half of the word.
    auto byteAt = [&](std::size_t i) { return i < bytes.size() ? static_cast<uint8_t>(bytes[i]) : 0; };
    std::size_t lo = static_cast<std::size_t>(2 * k);
    st().eeprom[128 + k] = static_cast<uint16_t>(byteAt(lo) | (byteAt(lo + 1) << 8));
  }
}
std::vector<int> eepromWriteOrder() { std::lock_guard<std::mutex> lk(st().m); return st().eepromWriteOrder; }
void setEepromWordTimeUs(int64_t us) { std::lock_guard<std::mutex> lk(st().m); st().eepromWordUs = us; }
void setEepromHook(std::function<void(int offset, bool write)> hook) {
  std::lock_guard<std::mutex> lk(st().m);
  st().eepromHook = std::move(hook);
}
void failEepromReadAt(int offset, bool andAfter) {
  std::lock_guard<std::mutex> lk(st().m);
  // A negative offset switches the fault off again, for reads here and for writes in
  // failEepromWriteAt().
  st().failReadAt = offset;
  st().failReadAfter = andAfter;
}
void unplugAtEepromWrite(int offset) { std::lock_guard<std::mutex> lk(st().m); st().unplugAtWrite = offset; }
void clearEepromWriteOrder() { std::lock_guard<std::mutex> lk(st().m); st().eepromWriteOrder.clear(); }
void failEepromWriteAt(int offset, bool andAfter) {
  std::lock_guard<std::mutex> lk(st().m);
  st().failWriteAt = offset;
  st().failWriteAfter = andAfter;
}

} // namespace velk_sim::ftdisim
