// Fake bench equipment for the curve tracer's factory calibration: a SCPI
// multimeter (TCP 5025) and a relay fixture (TCP 10002), both listening on a
// loopback address of their own (127.0.0.N) so that tests run side by side
// at the real ports.  Each serves one connection at a time (a new one
// replaces the old); everything runs on the server's own thread and every
// method below may be called from any thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include "sim/bounded_wait.h"

namespace velk_sim {

constexpr int kDmmPort = 5025, kFixturePort = 10002;

// "+d.ddddddddE+dd": sign, ten-character mantissa, "E", exponent sign and
// two digits, as a bench multimeter answers "READ?" (no locale involved).
std::string ScpiNumber(double value);

// A loopback listener with one client at a time, fed line by line.
class LineServer {
public:
  LineServer(const std::string& address, int port, char terminator);
  virtual ~LineServer();
  LineServer(const LineServer&) = delete;
  LineServer& operator=(const LineServer&) = delete;

  bool ok() const { return listenFd_ >= 0; }
  std::vector<std::string> lines() const; // every line received, without its terminator
  std::string bytes() const;              // everything received, as received
  int accepted() const;                   // connections accepted so far
  // Waits until `count` connections have been accepted in all (a client's
  // connect returns once the kernel has queued it, before this server took
  // it); false when that did not happen within kWaitBoundMs.
  [[nodiscard]] bool waitAccepted(int count) const;
  void clearObservations();
  // Closes the present client's connection (a restarted instrument) and
  // returns once it is closed: the client's next read finds it so.  False
  // when the server thread did not close it within kWaitBoundMs.
  [[nodiscard]] bool dropConnection();
  // Returns once the server has taken a connection made before the call and
  // every byte its client had sent before the call (a client on this
  // machine: its connect and send have returned), and acted on every
  // complete line in them, their immediate replies sent; false when the
  // server thread did not within kWaitBoundMs.  Timed replies are not waited
  // for (repliesDue).
  [[nodiscard]] bool sync();
  // Timed replies (reply with a delay) not yet sent.
  int repliesDue() const;

protected:
  // Runs on the server thread for each complete line.
  virtual void onLine(const std::string& line) = 0;
  // Sends now (server thread) or after delayMs.
  void reply(const std::string& text, int delayMs = 0);
  void closeClient(); // server thread
  void start();       // the derived constructor's last step
  void stop();        // the derived destructor's first step

  mutable std::mutex m_;

private:
  void serve();
  bool acceptClient();      // server thread: a new client replaces the present one
  void receive(bool drain); // server thread: one read, or all that waits
  struct Pending {
    int64_t dueMs;
    std::string text;
  };

  const char terminator_;
  int listenFd_ = -1, stopFd_ = -1;
  int clientFd_ = -1; // server thread only
  std::string partial_;
  // Guarded by m_.
  std::vector<std::string> lines_;
  std::string bytes_;
  int accepted_ = 0;
  bool dropRequested_ = false;
  uint64_t dropsAsked_ = 0, dropsDone_ = 0;
  uint64_t syncsAsked_ = 0, syncsDone_ = 0;
  std::condition_variable dropped_; // a drop or a sync done
  mutable std::condition_variable acceptedCv_;
  int sending_ = 0; // due replies taken from pending_, not yet sent
  std::atomic<bool> stopping_{false};
  std::vector<Pending> pending_;
  BoundedThread thread_;
};

class ScpiDmmServer : public LineServer {
public:
  // How the next "READ?" is answered.
  enum class Reply { Normal, Late, Silent, Split, Malformed, Overload, Drop };

  explicit ScpiDmmServer(const std::string& address, int port = kDmmPort);
  ~ScpiDmmServer() override;

  // The value answered to "READ?" (called on the server thread).
  void setSource(std::function<double()> source);
  void setValue(double value);
  // The next `count` readings are answered so, then Normal again.
  void setReply(Reply reply, int count = 1);
  void setLateMs(int ms); // Late: the reply comes this long after "READ?" (default 900)
  std::string function() const; // "VOLTage:DC" / "CURRent:DC" from the last CONFigure
  std::string range() const;     // range text of the last RANGe command ("10V")
  int reads() const;

protected:
  void onLine(const std::string& line) override;

private:
  std::function<double()> source_;
  std::string function_, range_;
  Reply reply_ = Reply::Normal;
  int replyCount_ = 0, lateMs_ = 900, reads_ = 0;
};

class RelayFixtureServer : public LineServer {
public:
  explicit RelayFixtureServer(const std::string& address, int port = kFixturePort);
  ~RelayFixtureServer() override;

  // The relays closed: 0x01 BG to V, 0x02 CE to V, 0x04 BG to I,
  // 0x10/0x20/0x40/0x80 CE to ranges 1-4.
  int mask() const;
  // Runs on the server thread whenever "#010Axx" sets the relays.
  void onMask(std::function<void(int mask)> hook);
  int latches() const; // "#010B00" commands received

protected:
  void onLine(const std::string& line) override;

private:
  std::function<void(int)> hook_;
  int mask_ = 0, latches_ = 0;
};

// A multimeter and a fixture on one fresh loopback address.
struct BenchServers {
  BenchServers();
  bool ok() const { return dmm && fixture && dmm->ok() && fixture->ok(); }
  std::string address;
  std::unique_ptr<ScpiDmmServer> dmm;
  std::unique_ptr<RelayFixtureServer> fixture;
};

// A free loopback address 127.0.0.N (N 2-254) with nothing yet on `port`.
std::string FreshLoopbackAddress();
// A loopback address on which no bench server of any test listens (the
// servers take 127.0.0.N): a connect there is refused, however many tests
// run at once.
std::string UnlistenedLoopbackAddress();

} // namespace velk_sim
