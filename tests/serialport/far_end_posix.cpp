/*
 * Plays the far end of a port inside the test process, over a linked pseudo-terminal. Each
 * transfer asks for the plugged side anew, so none keeps a reference across a replug. A separate
 * opener stands for a program that ignores lock files.
 */
#include "tests/serialport/far_end.h"

#include "serialport/port_posix.h"
#include "tests/common/linked_pty.h"
#include "tests/common/temp_dir.h"

namespace port_test {
namespace {

class PtyFarEnd final : public FarEnd {
 public:
  std::string PortName() const override { return pty_.Path(); }
  void Send(const support::Bytes& bytes) override { pty_.Plugged().Write(bytes); }
  support::Bytes Receive(std::size_t want, std::chrono::milliseconds timeout) override {
    return pty_.Plugged().Read(want, timeout);
  }
  bool WaitInputQueue(std::size_t count, std::chrono::milliseconds timeout) override {
    return pty_.WaitInputQueue(count, timeout);
  }
  void Unplug() override { pty_.Unplug(); }
  void Plug() override { pty_.Plug(); }

 private:
  fixtures::LinkedPty pty_;
};

}  // namespace

// Never null here, so `why` stays untouched and no test skips.
std::unique_ptr<FarEnd> MakeFarEnd(std::string& /*why*/) {
  return std::make_unique<PtyFarEnd>();
}

serialport::OpenResult OpenAsProgramWithoutLockFiles(const serialport::PortConfig& config) {
  const fixtures::TempDir scratch;
  // Nothing creates "none", so the lock folder is missing when the port opens.
  const std::string noLockFolder = (scratch.path() / "none").string();  // takes no lock file
  return serialport::detail::OpenPosixPort(config, serialport::detail::SystemDriverCalls(),
                                           noLockFolder);
}

}  // namespace port_test
