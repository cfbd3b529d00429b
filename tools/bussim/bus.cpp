#include "tools/bussim/bus.h"

#include <poll.h>

#include <algorithm>

#include <fmt/format.h>

#include "support/duration_text.h"
#include "support/hex.h"
#include "tools/bussim/line_timing.h"

namespace bussim {

namespace {

using std::chrono::nanoseconds;

// Longest sleep while nobody has the port open: the hang-up cannot be polled
// for its end, so the line is looked at again this often.
constexpr std::chrono::milliseconds kDetachedRecheck{20};

std::string RequestText(const Frame& frame) {
  return frame.IsProbe() ? "its probe" : FunctionText(frame.function);
}

std::string Hex(std::span<const std::uint8_t> bytes) {
  return support::HexEncode(bytes);
}

std::string Duration(nanoseconds d) {
  return support::DurationText(d);
}

std::string Summary(const SimOptions& o) {
  std::string devices;
  for (const DeviceConfig& d : o.devices)
    devices += fmt::format(" {}", d.address);
  std::string text = fmt::format("bus at {} baud, byte time {}; devices:{}; answer delay {}",
                                 o.baud, Duration(ByteTime(o.baud)),
                                 devices.empty() ? " none" : devices, Duration(o.replyDelay));
  if (o.replyJitter.count() > 0)
    text += fmt::format(" (up to {} more)", Duration(o.replyJitter));
  if (o.secondMaster) {
    const MasterSchedule& m = *o.secondMaster;
    text += fmt::format(
        "; second master: one command every {} (up to {} late) for {}, every {}, first at {}",
        Duration(m.gap), Duration(m.jitter), Duration(m.burst), Duration(m.period),
        Duration(m.start));
  }
  if (o.noiseEvery.count() > 0)
    text += fmt::format("; noise about every {} (seed {})", Duration(o.noiseEvery), o.seed);
  return text;
}

}  // namespace

Bus::Bus(const SimOptions& options, PtyLine& line, SimLog& log)
    : options_(options),
      line_(line),
      log_(log),
      assembler_(FrameGap(ByteTime(options.baud))),
      transmitter_(ByteTime(options.baud), [this](std::uint8_t b) { return line_.WriteByte(b); }),
      noiseRandom_(options.seed),
      delayRandom_(options.seed + 2) {
  for (const DeviceConfig& config : options.devices)
    devices_.emplace_back(config, options.shortSize);
  const SteadyTime now = std::chrono::steady_clock::now();
  if (options.secondMaster)
    master2_.emplace(*options.secondMaster, now, options.seed + 1);
  if (options.noiseEvery.count() > 0)
    ScheduleNoise(now);
  log_.Line(Summary(options));
  log_.Line("waiting for the port to be opened");
}

void Bus::Run(int stopFd) {
  for (;;) {
    const SteadyTime now = std::chrono::steady_clock::now();
    Step(now);
    int timeoutMs = -1;
    if (const auto wake = NextWake()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*wake - now);
      timeoutMs = static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 60'000));
    }
    if (!attached_ && (timeoutMs < 0 || timeoutMs > kDetachedRecheck.count()))
      timeoutMs = static_cast<int>(kDetachedRecheck.count());
    pollfd fds[2] = {{stopFd, POLLIN, 0}, {line_.MasterFd(), POLLIN, 0}};
    ::poll(fds, attached_ ? 2 : 1, timeoutMs);
    if (fds[0].revents != 0)
      return;
  }
}

void Bus::Step(SteadyTime now) {
  const bool attached = line_.PeerAttached();
  if (attached != attached_) {
    log_.Line(attached ? "port opened" : "port closed; what is sent now reaches nobody");
    attached_ = attached;
  }
  ReadPeer(now);
  for (const Received& r : assembler_.Expire(now))
    Handle(r, now);
  // Like any master it waits for the line, and for the answer to what it sent last.
  if (master2_ && master2_->Due() <= now && transmitter_.Idle()) {
    support::Bytes command = master2_->Take(now);
    const Frame frame{command[0], command[1], command};
    transmitter_.Queue(Transmission{Sender::kSecondMaster, std::move(command), now,
                                    "second master: " + Describe(frame)});
  }
  if (noiseDue_ && *noiseDue_ <= now)
    MakeNoise(now);
  Pump(now);
}

void Bus::ReadPeer(SteadyTime now) {
  if (!attached_)
    return;
  std::uint8_t buffer[256];
  for (;;) {
    const PtyLine::ReadResult result = line_.Read(buffer);
    if (result.count == 0)
      return;
    for (const Received& r : assembler_.Feed(std::span(buffer, result.count), now))
      Handle(r, now);
  }
}

void Bus::Handle(const Received& received, SteadyTime now) {
  const std::string hex = Hex(received.bytes);
  if (!received.frame) {
    log_.Line(
        fmt::format("rx {}  ignored: {} byte(s) that make no request", hex, received.bytes.size()));
    return;
  }
  const Frame& frame = *received.frame;
  Device* device = DeviceAt(frame.address);
  if (!device) {
    log_.Line(fmt::format("rx {}  {}: no such device, ignored", hex, Describe(frame)));
    return;
  }
  log_.Line(fmt::format("rx {}  {}", hex, Describe(frame)));
  Deliver(*device, frame, now, "");
}

Device* Bus::DeviceAt(std::uint8_t address) {
  const auto device = std::find_if(devices_.begin(), devices_.end(),
                                   [&](const Device& d) { return d.Address() == address; });
  return device == devices_.end() ? nullptr : &*device;
}

void Bus::Deliver(Device& device, const Frame& frame, SteadyTime heardAt, const char* from) {
  auto reply = device.Answer(frame);
  if (!reply) {
    log_.Line(
        fmt::format("device {} keeps silent to {}{}", frame.address, RequestText(frame), from));
    return;
  }
  std::string what = fmt::format("reply of device {} to {}{}, {} bytes", frame.address,
                                 RequestText(frame), from, reply->size());
  transmitter_.Queue(
      Transmission{Sender::kDevice, std::move(*reply), heardAt + AnswerDelay(), std::move(what)});
}

void Bus::Pump(SteadyTime now) {
  const Transmitter::Progress progress = transmitter_.Pump(now);
  for (const Transmission& t : progress.started)
    log_.Line(fmt::format("tx {}  {}", Hex(t.bytes), t.what));
  for (const Transmitter::Finished& f : progress.finished) {
    if (f.undelivered > 0)
      log_.Line(fmt::format("   {} of {} bytes reached nobody: the port is not open", f.undelivered,
                            f.transmission.bytes.size()));
    // The devices hear the other master as any slave on the line would.
    if (f.transmission.sender == Sender::kSecondMaster) {
      const support::Bytes& b = f.transmission.bytes;
      if (Device* device = DeviceAt(b[0]))
        Deliver(*device, Frame{b[0], b[1], b}, f.end, " (the second master's)");
    }
  }
}

nanoseconds Bus::AnswerDelay() {
  if (options_.replyJitter.count() <= 0)
    return options_.replyDelay;
  std::uniform_int_distribution<std::int64_t> extra(0, options_.replyJitter.count() - 1);
  return options_.replyDelay + nanoseconds(extra(delayRandom_));
}

void Bus::MakeNoise(SteadyTime now) {
  // Noise only on an idle line, so it never cuts into an answer.
  if (!transmitter_.Idle()) {
    noiseDue_ = now + ByteTime(options_.baud) * 4;
    return;
  }
  std::uniform_int_distribution<int> count(1, 3);
  std::uniform_int_distribution<int> value(0, 255);
  support::Bytes bytes(static_cast<std::size_t>(count(noiseRandom_)));
  for (std::uint8_t& b : bytes)
    b = static_cast<std::uint8_t>(value(noiseRandom_));
  transmitter_.Queue(Transmission{Sender::kNoise, std::move(bytes), now, "noise"});
  ScheduleNoise(now);
}

void Bus::ScheduleNoise(SteadyTime after) {
  std::uniform_real_distribution<double> spread(0.5, 1.5);
  noiseDue_ =
      after + std::chrono::duration_cast<nanoseconds>(options_.noiseEvery * spread(noiseRandom_));
}

std::optional<SteadyTime> Bus::NextWake() const {
  std::optional<SteadyTime> wake;
  const auto consider = [&](std::optional<SteadyTime> t) {
    if (t && (!wake || *t < *wake))
      wake = t;
  };
  consider(assembler_.Deadline());
  consider(transmitter_.NextDue());
  // While the line is busy the transmitter's own wake-up comes first.
  if (master2_ && transmitter_.Idle())
    consider(master2_->Due());
  consider(noiseDue_);
  return wake;
}

}  // namespace bussim
