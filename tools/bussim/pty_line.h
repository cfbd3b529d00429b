#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "support/error.h"

namespace bussim {

// The bus as a pseudo-terminal: the program under test opens the slave side
// as its serial port, the simulator works the master side. No slave descriptor
// is kept here, so the peer's exclusive open succeeds; while no peer has the
// port open the master reports a hang-up, which means "nobody on the line".
class PtyLine {
 public:
  // Creates the pair with the slave in raw mode; the message tells what failed.
  static std::unique_ptr<PtyLine> Create(support::Error& err);

  ~PtyLine();
  PtyLine(const PtyLine&) = delete;
  PtyLine& operator=(const PtyLine&) = delete;

  const std::string& SlavePath() const { return slavePath_; }
  int MasterFd() const { return master_; }

  // True while some process has the slave side open.
  bool PeerAttached() const;

  struct ReadResult {
    std::size_t count = 0;
    bool hangUp = false;  // the peer closed the port and nothing is left to read
  };
  // Takes what is waiting, without blocking.
  ReadResult Read(std::span<std::uint8_t> buffer);

  enum class Written : std::uint8_t {
    kTaken,
    kNobody,  // nobody has the port open
    kFull,    // the peer has stopped reading and its input queue is full
  };
  // One byte onto the line.
  Written WriteByte(std::uint8_t byte);

 private:
  PtyLine(int master, std::string slavePath) : master_(master), slavePath_(std::move(slavePath)) {}

  int master_ = -1;
  std::string slavePath_;
};

}  // namespace bussim
