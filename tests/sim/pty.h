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
#include <mutex>
#include <string>
#include <vector>

namespace velk_sim {

// Faults on the line, applied to every block the peer writes (the simulators
// write one frame per block) and to every byte it reads from the program.
struct LineFaults {
  int repeat = 1;            // each block goes out this many times (a frame repeated)
  int dropEvery = 0;         // every n-th block is lost (0: none)
  int flipEvery = 0;         // every n-th block has one bit flipped (0: none)
  int flipReadPerMille = 0;  // chance per byte read from the program of one flipped bit
  uint32_t seed = 1;         // for the bit and byte chosen
};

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
  // Bytes written to the program that it has not read yet (0 when gone).
  std::size_t queuedForProgram() const;
  // Closes the master: the program sees a hang-up.
  void hangUp();
  // Faults from now on (any thread); LineFaults{} is a clean line.
  void setFaults(const LineFaults& faults);

private:
  bool writeRaw(const unsigned char* p, std::size_t size);
  void flipBits(std::vector<uint8_t>& bytes);
  uint32_t nextRandom(); // under faultsMutex_

  mutable std::mutex faultsMutex_;
  LineFaults faults_;
  uint64_t blocks_ = 0;
  uint32_t random_ = 1;
  int master_ = -1;
  int slave_ = -1;
  int comNumber_ = 0;
  std::string slavePath_;
};

} // namespace velk_sim
