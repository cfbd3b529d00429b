#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "tools/bussim/assembler.h"
#include "tools/bussim/device.h"
#include "tools/bussim/options.h"
#include "tools/bussim/plug.h"
#include "tools/bussim/record.h"
#include "tools/bussim/second_master.h"
#include "tools/bussim/sim_log.h"
#include "tools/bussim/transmitter.h"
#include "tools/bussim/window_clock.h"

namespace bussim {

// Everything on the simulated bus besides the program under test: the devices,
// the optional second master and the noise, all sharing one paced transmitter,
// and the assembler that turns the peer's bytes into requests; the adapter
// pulled out and devices out now and then. One thread runs it; each wake-up
// handles what has fallen due. With a recorder, every event goes to the
// record too.
class Bus {
 public:
  Bus(const SimOptions& options, Plug& plug, SimLog& log, Recorder* record);

  // Runs until `stopFd` becomes readable.
  void Run(int stopFd);

 private:
  // A stretch of one transmission's bytes that met the same fate.
  struct ByteRun {
    std::uint64_t id = 0;
    Sender from = Sender::kDevice;
    Fate fate = Fate::kDelivered;
    int plug = 0;
    SteadyTime first{};
    SteadyTime last{};
    support::Bytes bytes;
  };
  struct Outage {
    Device* device;
    WindowClock clock;
  };

  void Step(SteadyTime now);
  void WatchPeer(SteadyTime now);
  void ReadPeer(SteadyTime now);
  void StepFaults(SteadyTime now);
  void PullOut(SteadyTime now);
  void PlugIn(SteadyTime now);
  void StepOutage(Outage& outage, SteadyTime now);
  void Handle(const Received& received, SteadyTime now);
  // The device with this address; none when no device on the bus has it.
  Device* DeviceAt(std::uint8_t address);
  // `rx`: the request's number in the record; 0 for the second master's.
  void Deliver(Device& device, const Frame& frame, SteadyTime heardAt, const char* from,
               std::uint64_t rx);
  void Queue(Transmission t, SteadyTime now, std::uint64_t rx, std::uint64_t burst);
  void SendSecondMaster(SteadyTime now);
  bool PutByte(const Transmission& t, std::uint8_t byte);
  void FlushRun();
  void Pump(SteadyTime now);
  void MakeNoise(SteadyTime now);
  std::chrono::nanoseconds AnswerDelay();
  std::optional<SteadyTime> NextWake() const;
  void ScheduleNoise(SteadyTime after);
  void Record(const RecordEvent& event);

  const SimOptions& options_;
  Plug& plug_;
  SimLog& log_;
  Recorder* record_;
  std::vector<Device> devices_;
  FrameAssembler assembler_;
  Transmitter transmitter_;
  std::optional<SecondMaster> master2_;
  std::mt19937 noiseRandom_;
  std::mt19937 delayRandom_;
  std::optional<SteadyTime> noiseDue_;
  bool attached_ = false;
  std::optional<WindowClock> unplug_;  // open while the adapter is out
  std::vector<Outage> outages_;
  std::uint64_t received_ = 0;  // requests and garbage heard, numbered from 1
  std::uint64_t queued_ = 0;    // transmissions, numbered from 1
  std::uint64_t lastBurst_ = 0;
  std::optional<ByteRun> run_;
};

}  // namespace bussim
