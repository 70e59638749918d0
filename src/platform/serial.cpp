// Serial ports over termios (see serial.h).
//
// A port is a record holding the descriptor in a shared holder: calls lock
// the port's mutex for their short, non-blocking work; a wait takes a
// reference to the holder and polls without the lock, so a close on another
// thread never waits for it and the descriptor number is never reused under
// a poll that is still running (it is closed when the last user lets go).
#include "platform/serial.h"

#include "platform/thread.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace plat {
namespace {

std::atomic<uint64_t> g_bytesWritten{0};

struct FdHolder {
  int fd = -1;
  explicit FdHolder(int f) : fd(f) {}
  ~FdHolder() {
    if (fd >= 0) {
      ::close(fd);
    }
  }
  FdHolder(const FdHolder&) = delete;
  FdHolder& operator=(const FdHolder&) = delete;
};

struct Port {
  std::mutex m;                    // guards everything below
  std::shared_ptr<FdHolder> fd;    // null once closed
  std::string device;              // canonical device path
};

// Open ports: written by any thread under the registry mutex.  Leaked so
// that no destructor runs at exit under a thread that still uses a port.
struct PortRegistry {
  std::mutex m;
  std::map<int, std::shared_ptr<Port>> ports;
};

PortRegistry& ports() {
  static PortRegistry* r = new PortRegistry;
  return *r;
}

std::shared_ptr<Port> findPort(int n) {
  PortRegistry& r = ports();
  std::lock_guard<std::mutex> lk(r.m);
  auto it = r.ports.find(n);
  return it == r.ports.end() ? nullptr : it->second;
}

speed_t speedFor(int baud) {
  static const std::pair<int, speed_t> table[] = {
      {1200, B1200},       {2400, B2400},       {4800, B4800},       {9600, B9600},
      {19200, B19200},     {38400, B38400},     {57600, B57600},     {115200, B115200},
      {230400, B230400},   {460800, B460800},   {500000, B500000},   {576000, B576000},
      {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
      {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {4000000, B4000000},
  };
  for (const auto& [rate, code] : table) {
    if (rate == baud) {
      return code;
    }
  }
  return B0;
}

// Numbers inside names compare by value, so ttyUSB2 comes before ttyUSB10.
bool naturalLess(const std::string& a, const std::string& b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    bool da = a[i] >= '0' && a[i] <= '9', db = b[j] >= '0' && b[j] <= '9';
    if (da && db) {
      std::size_t i2 = i, j2 = j;
      while (i2 < a.size() && a[i2] >= '0' && a[i2] <= '9') ++i2;
      while (j2 < b.size() && b[j2] >= '0' && b[j2] <= '9') ++j2;
      std::string na = a.substr(i, i2 - i), nb = b.substr(j, j2 - j);
      na.erase(0, std::min(na.find_first_not_of('0'), na.size()));
      nb.erase(0, std::min(nb.find_first_not_of('0'), nb.size()));
      if (na.size() != nb.size()) return na.size() < nb.size();
      if (na != nb) return na < nb;
      i = i2;
      j = j2;
    } else {
      if (a[i] != b[j]) return a[i] < b[j];
      ++i;
      ++j;
    }
  }
  return a.size() - i < b.size() - j;
}

std::vector<std::string> listDevices() {
  namespace fs = std::filesystem;
  std::vector<std::string> found;
  std::error_code ec;
  if (fs::is_directory("/dev/serial/by-id", ec)) {
    for (const auto& e : fs::directory_iterator("/dev/serial/by-id", ec)) {
      found.push_back(e.path().string());
    }
  } else {
    for (const auto& e : fs::directory_iterator("/dev", ec)) {
      std::string name = e.path().filename().string();
      if (name.rfind("ttyUSB", 0) == 0 || name.rfind("ttyACM", 0) == 0) {
        found.push_back(e.path().string());
      }
    }
  }
  std::sort(found.begin(), found.end(), naturalLess);
  return found;
}

// "COM7" -> 7, "COM0" -> 0; -1 when the text is not a COM name.
int comNumberOf(const std::string& name) {
  if (name.size() < 4 || (name[0] != 'C' && name[0] != 'c') || (name[1] != 'O' && name[1] != 'o') ||
      (name[2] != 'M' && name[2] != 'm')) {
    return -1;
  }
  int value = 0;
  for (std::size_t i = 3; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9' || value > 100000) {
      return -1;
    }
    value = value * 10 + (name[i] - '0');
  }
  return value;
}

std::string canonical(const std::string& path) {
  std::error_code ec;
  auto c = std::filesystem::canonical(path, ec);
  return ec ? path : c.string();
}

bool configure(int fd, int baud) {
  speed_t speed = speedFor(baud);
  termios tio{};
  if (speed == B0 || ::tcgetattr(fd, &tio) != 0) {
    return false;
  }
  ::cfmakeraw(&tio);
  tio.c_cflag &= ~(CSIZE | CSTOPB | PARENB | CRTSCTS);
  tio.c_cflag |= CS8 | CLOCAL | CREAD;
  tio.c_iflag &= ~(IXON | IXOFF | IXANY);
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  ::cfsetispeed(&tio, speed);
  ::cfsetospeed(&tio, speed);
  return ::tcsetattr(fd, TCSANOW, &tio) == 0;
}

// Closes a port record; the caller has removed it from the registry.
void shutPort(Port& port) {
  std::lock_guard<std::mutex> lk(port.m);
  if (port.fd) {
    ::ioctl(port.fd->fd, TIOCNXCL);
    port.fd.reset();
  }
}

std::shared_ptr<FdHolder> holderOf(Port& port) {
  std::lock_guard<std::mutex> lk(port.m);
  return port.fd;
}

// Why the last openSerialPort on this thread failed ("" after a success).
thread_local std::string g_openFailure;

// A fixed English text for the causes a user can act on (strerror would
// follow the locale).
std::string openErrorText(int error) {
  switch (error) {
  case EACCES:
  case EPERM:
    return "permission denied";
  case ENOENT:
    return "no such device";
  case ENXIO:
  case ENODEV:
    return "device not present";
  case EBUSY:
    return "busy (open in another program)";
  case EIO:
    return "input/output error";
  default:
    return "error " + std::to_string(error);
  }
}

bool hungUp(short revents) { return (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0; }

// A terminal in raw mode with no minimum count reads 0 both when nothing
// waits and after a hang-up; a poll without a wait tells the two apart.
bool hungUpNow(int fd) {
  pollfd pfd{fd, POLLIN, 0};
  return ::poll(&pfd, 1, 0) < 0 || hungUp(pfd.revents);
}

int64_t msLeft(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() < 0 ? 0 : left.count();
}

} // namespace

std::string comPortDevice(int comNumber) {
  if (comNumber <= 0) {
    return "";
  }
  std::string key = "VELK_COM" + std::to_string(comNumber);
  if (const char* env = std::getenv(key.c_str()); env != nullptr && *env != '\0') {
    return env;
  }
  std::vector<std::string> devices = listDevices();
  if (static_cast<std::size_t>(comNumber) > devices.size()) {
    return "";
  }
  return devices[comNumber - 1];
}

int openSerialPort(int n, const std::string& name, int baud, int rxBufferSize, int txBufferSize) {
  g_openFailure.clear();
  if (n == 0 || n < -1) {
    g_openFailure = name + ": no port object " + std::to_string(n);
    return 0;
  }
  int com = comNumberOf(name);
  std::string device = com > 0 ? comPortDevice(com) : (com < 0 && name.rfind("/dev/", 0) == 0 ? name : "");
  if (device.empty()) {
    if (com > 0) {
      g_openFailure = name + ": no device behind it (" + std::to_string(listDevices().size()) +
                      " serial devices found, VELK_COM" + std::to_string(com) + " not set)";
    } else {
      g_openFailure = name + (com == 0 ? ": no such port (COM numbers start at 1)" : ": not a COM port name");
    }
    return 0;
  }
  if (n > 0) {
    closeSerialPort(n);
  }
  std::string real = canonical(device);
  PortRegistry& r = ports();
  std::lock_guard<std::mutex> lk(r.m);
  for (auto& [number, port] : r.ports) {
    std::lock_guard<std::mutex> plk(port->m);
    if (port->fd && port->device == real) {
      g_openFailure = name + " (" + device + "): already open in this program";
      return 0; // in use as another port: never share or reconfigure it
    }
  }
  int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    g_openFailure = name + " (" + device + "): " + openErrorText(errno);
    return 0;
  }
  auto holder = std::make_shared<FdHolder>(fd);
  if (!::isatty(fd) || ::ioctl(fd, TIOCEXCL) != 0 || !configure(fd, baud)) {
    g_openFailure = name + " (" + device + "): not a serial port that takes " +
                    std::to_string(baud) + " baud";
    ::ioctl(fd, TIOCNXCL);
    return 0;
  }
  ::tcflush(fd, TCIOFLUSH);
  if (n == -1) {
    n = 100000;
    while (r.ports.count(n) != 0) {
      ++n;
    }
  }
  auto port = std::make_shared<Port>();
  port->fd = holder;
  port->device = real;
  r.ports[n] = port;
  return n;
}

std::string serialOpenFailure() { return g_openFailure; }

bool isSerialPort(int n) { return findPort(n) != nullptr; }

void closeSerialPort(int n) {
  std::shared_ptr<Port> port;
  {
    PortRegistry& r = ports();
    std::lock_guard<std::mutex> lk(r.m);
    auto it = r.ports.find(n);
    if (it == r.ports.end()) {
      return;
    }
    port = it->second;
    r.ports.erase(it);
  }
  shutPort(*port);
}

uint64_t serialBytesWritten() { return g_bytesWritten.load(std::memory_order_relaxed); }

int64_t writeSerial(int n, const void* data, std::size_t size) {
  auto port = findPort(n);
  if (!port) {
    return -1;
  }
  std::lock_guard<std::mutex> lk(port->m);
  if (!port->fd) {
    return -1;
  }
  int fd = port->fd->fd;
  const auto* p = static_cast<const unsigned char*>(data);
  std::size_t done = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (done < size) {
    ssize_t w = ::write(fd, p + done, size - done);
    if (w > 0) {
      done += static_cast<std::size_t>(w);
      g_bytesWritten.fetch_add(static_cast<uint64_t>(w), std::memory_order_relaxed);
      continue;
    }
    if (w < 0 && errno == EINTR) {
      continue;
    }
    if (w < 0 && errno != EAGAIN) {
      return -1;
    }
    // Output buffer full: wait for room, bounded so a stuck port cannot hang us.
    pollfd pfd{fd, POLLOUT, 0};
    int64_t left = msLeft(deadline);
    if (left == 0 || ::poll(&pfd, 1, static_cast<int>(left)) < 0 || hungUp(pfd.revents)) {
      return done > 0 ? static_cast<int64_t>(done) : -1;
    }
  }
  return static_cast<int64_t>(done);
}

int64_t serialAvailable(int n) {
  auto port = findPort(n);
  if (!port) {
    return -1;
  }
  std::lock_guard<std::mutex> lk(port->m);
  if (!port->fd) {
    return -1;
  }
  int fd = port->fd->fd;
  pollfd pfd{fd, POLLIN, 0};
  if (::poll(&pfd, 1, 0) < 0 || hungUp(pfd.revents)) {
    return -1;
  }
  int count = 0;
  if (::ioctl(fd, FIONREAD, &count) != 0) {
    return -1;
  }
  return count;
}

int64_t readSerial(int n, void* data, std::size_t size, int timeoutMs) {
  auto port = findPort(n);
  if (!port) {
    return -1;
  }
  auto* out = static_cast<unsigned char*>(data);
  std::size_t got = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  for (;;) {
    std::shared_ptr<FdHolder> holder;
    {
      std::lock_guard<std::mutex> lk(port->m);
      if (!port->fd) {
        return got > 0 ? static_cast<int64_t>(got) : -1;
      }
      holder = port->fd;
      while (got < size) {
        ssize_t r = ::read(holder->fd, out + got, size - got);
        if (r > 0) {
          got += static_cast<std::size_t>(r);
          if (timeoutMs <= 0) {
            // A read without a wait takes what the driver holds in one call:
            // a short read means the buffer is empty, so asking again would
            // only cost a system call that finds nothing.
            return static_cast<int64_t>(got);
          }
        } else if (r < 0 && errno == EINTR) {
          continue;
        } else if (r < 0 && errno == EAGAIN) {
          break;
        } else if (r == 0 && !hungUpNow(holder->fd)) {
          break; // raw mode without a minimum count reads 0 when nothing waits
        } else {
          return got > 0 ? static_cast<int64_t>(got) : -1; // hang-up or I/O error: the device is gone
        }
      }
    }
    if (got >= size) {
      return static_cast<int64_t>(got);
    }
    int64_t left = msLeft(deadline);
    if (left == 0) {
      return static_cast<int64_t>(got);
    }
    pollfd pfd{holder->fd, POLLIN, 0};
    int rc = ::poll(&pfd, 1, static_cast<int>(std::min<int64_t>(left, INT_MAX)));
    if (rc < 0 && errno != EINTR) {
      return got > 0 ? static_cast<int64_t>(got) : -1;
    }
    if (rc > 0 && hungUp(pfd.revents) && (pfd.revents & POLLIN) == 0) {
      return got > 0 ? static_cast<int64_t>(got) : -1;
    }
  }
}

bool waitSerial(int n, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  for (;;) {
    auto port = findPort(n);
    std::shared_ptr<FdHolder> holder = port ? holderOf(*port) : nullptr;
    int64_t left = msLeft(deadline);
    if (!holder) {
      threadWaitWake(static_cast<int>(left)); // no port: wait anyway, so callers never spin
      return false;
    }
    FdWait r = pollWithWake(holder->fd, static_cast<int>(std::min<int64_t>(left, INT_MAX)));
    if (r == FdWait::Ready) {
      return true; // input, or a hang-up or error that the next read reports
    }
    if (r == FdWait::Wake) {
      // Asked to park or woken: a parked thread holds no descriptor.
      holder.reset();
      if (threadTakeWake() == WakeKind::Woken) {
        return false;
      }
    }
    if (msLeft(deadline) == 0) {
      return false;
    }
  }
}

void flushSerialInput(int n) {
  auto port = findPort(n);
  if (!port) {
    return;
  }
  std::lock_guard<std::mutex> lk(port->m);
  if (port->fd) {
    ::tcflush(port->fd->fd, TCIFLUSH);
  }
}

} // namespace plat
