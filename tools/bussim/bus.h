#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "tools/bussim/assembler.h"
#include "tools/bussim/device.h"
#include "tools/bussim/options.h"
#include "tools/bussim/pty_line.h"
#include "tools/bussim/second_master.h"
#include "tools/bussim/sim_log.h"
#include "tools/bussim/transmitter.h"

namespace bussim {

// Everything on the simulated bus besides the program under test: the devices,
// the optional second master and the noise, all sharing one paced transmitter,
// and the assembler that turns the peer's bytes into requests. One thread runs
// it; each wake-up handles what has fallen due.
class Bus {
 public:
  Bus(const SimOptions& options, PtyLine& line, SimLog& log);

  // Runs until `stopFd` becomes readable.
  void Run(int stopFd);

 private:
  void Step(SteadyTime now);
  void ReadPeer(SteadyTime now);
  void Handle(const Received& received, SteadyTime now);
  // The device with this address; none when no device on the bus has it.
  Device* DeviceAt(std::uint8_t address);
  void Deliver(Device& device, const Frame& frame, SteadyTime heardAt, const char* from);
  void Pump(SteadyTime now);
  void MakeNoise(SteadyTime now);
  std::chrono::nanoseconds AnswerDelay();
  std::optional<SteadyTime> NextWake() const;
  void ScheduleNoise(SteadyTime after);

  const SimOptions& options_;
  PtyLine& line_;
  SimLog& log_;
  std::vector<Device> devices_;
  FrameAssembler assembler_;
  Transmitter transmitter_;
  std::optional<SecondMaster> master2_;
  std::mt19937 noiseRandom_;
  std::mt19937 delayRandom_;
  std::optional<SteadyTime> noiseDue_;
  bool attached_ = false;
};

}  // namespace bussim
