// A pseudo-terminal peer for the COM-port instruments' simulators and tests.
//
// The program opens the slave side through "COM<n>" (the peer sets
// VELK_COM<n> to the slave's path); the peer reads and writes the master.
// The peer keeps a slave descriptor of its own (raw, so nothing is echoed or
// translated even before the program opens it), so the master stays usable
// while the program closes and reopens the port.  hangUp() closes the master:
// the program's port then reports -1, as for an unplugged adapter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace velk_sim {

class PtyPeer {
public:
  // Opens a pseudo-terminal; with comNumber > 0 also sets VELK_COM<n>.
  explicit PtyPeer(int comNumber = 0);
  ~PtyPeer(); // hangs up and clears VELK_COM<n>
  PtyPeer(const PtyPeer&) = delete;
  PtyPeer& operator=(const PtyPeer&) = delete;

  bool ok() const { return master_ >= 0; }
  const std::string& slavePath() const { return slavePath_; }
  int comNumber() const { return comNumber_; }

  // Writes the whole block to the program; false when the pty is gone.
  bool write(const void* data, std::size_t size);
  bool write(const std::vector<uint8_t>& bytes) { return write(bytes.data(), bytes.size()); }
  // Reads what the program wrote, waiting at most timeoutMs for `want` bytes
  // (want 0: whatever arrives first).  Returns the bytes read (maybe fewer).
  // A readable wakeFd (>= 0) ends the wait early; the caller drains it.
  std::vector<uint8_t> read(std::size_t want, int timeoutMs, int wakeFd = -1);
  // Everything waiting now, without waiting.
  std::vector<uint8_t> readAvailable();
  // Bytes written to the program that it has not read yet (0 when unknown).
  std::size_t queuedForProgram() const;
  // Closes the master: the program sees a hang-up.
  void hangUp();

private:
  int master_ = -1;
  int slave_ = -1;
  int comNumber_ = 0;
  std::string slavePath_;
};

} // namespace velk_sim
