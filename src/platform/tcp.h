// TCP client connections (the curve tracer's bench multimeter and relay
// fixture on the calibration bench's network).
//
// Connections are numbered objects, 1 up; 0 is never a connection.  Every
// call on an unknown number does nothing and reports failure.  Calls never
// block except tcpConnect (up to its time-out) and tcpSend (up to
// kTcpSendWaitMs while the peer does not take the bytes).  A connection is
// closed only by tcpClose (closing twice is harmless); a peer that closed
// or a failed send shows in the results below, and the caller closes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace plat {

constexpr int kTcpSendWaitMs = 2000;

// Connects to host (a numeric address or a name) on port, waiting at most
// timeoutMs for the connection to be made.  Returns the connection's
// number, 0 on failure (refused, unreachable, unknown host, time-out).
int tcpConnect(const std::string& host, int port, int timeoutMs);
// Sends every byte; false when the connection is unknown, broken or the
// peer does not take the bytes in time.
bool tcpSend(int connection, std::string_view bytes);
// Whether data (or the peer's close) waits to be received; never blocks.
bool tcpReadable(int connection);
// Receives up to size bytes without blocking: the count received (> 0);
// 0 when the peer has closed the connection; -1 when nothing waits, the
// connection is unknown or broken.
int64_t tcpReceive(int connection, void* data, std::size_t size);
void tcpClose(int connection);
bool isTcpConnection(int connection);

// Test seam: connects wait at most this long (milliseconds) whatever the
// caller asks; 0 restores the caller's time-outs.
void setTcpConnectTimeoutForTest(int ms);
// Test seam: called at the start of every tcpConnect, on the caller's
// thread, with the host, port and time-out the caller asked for; an empty
// function removes it.
using TcpConnectObserver = std::function<void(const std::string& host, int port, int timeoutMs)>;
void setTcpConnectObserverForTest(TcpConnectObserver observer);

} // namespace plat
