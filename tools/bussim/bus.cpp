/*
 * Runs the simulated line as a single-threaded loop that sleeps until the next due time or until
 * the peer writes. Each wake-up takes one time stamp and passes it through Step: the peer's state
 * and bytes first, then faults, the second master and noise, and the transmitter last. Requests go
 * from the assembler through Handle and Deliver to a device, whose reply joins the other senders
 * in Queue. The transmitter hands its bytes back to PutByte, which writes them to the line and
 * gathers them into runs for the record.
 */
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
  if (o.unplug)
    text += fmt::format("; the adapter pulled out every {} for {}", Duration(o.unplug->every),
                        Duration(o.unplug->length));
  for (const OutageSchedule& outage : o.outages)
    text += fmt::format("; device {} out every {} for {}", outage.address,
                        Duration(outage.window.every), Duration(outage.window.length));
  return text;
}

RecordEvent Event(RecordEvent::Kind kind, SteadyTime t) {
  RecordEvent e;
  e.kind = kind;
  e.t = MicrosOf(t);
  return e;
}

// Never gives kUnplugged: that is PutByte's answer when there is no line to write to.
Fate FateOf(PtyLine::Written written) {
  switch (written) {
    case PtyLine::Written::kTaken:
      return Fate::kDelivered;
    case PtyLine::Written::kFull:
      return Fate::kFull;
    case PtyLine::Written::kNobody:
      break;
  }
  return Fate::kNobody;
}

}  // namespace

// Noise, second master and answer delays draw from generators seeded with seed, seed + 1 and seed
// + 2, so switching one of them on does not shift the random numbers of the others.
Bus::Bus(const SimOptions& options, Plug& plug, SimLog& log, Recorder* record)
    : options_(options),
      plug_(plug),
      log_(log),
      record_(record),
      assembler_(FrameGap(ByteTime(options.baud))),
      transmitter_(ByteTime(options.baud),
                   [this](const Transmission& t, std::uint8_t b) { return PutByte(t, b); }),
      noiseRandom_(options.seed),
      delayRandom_(options.seed + 2) {
  // Must be complete before the outages are set up: they keep pointers into devices_, which must
  // not grow afterwards.
  for (const DeviceConfig& config : options.devices)
    devices_.emplace_back(config, options.shortSize);
  const SteadyTime now = std::chrono::steady_clock::now();
  if (options.secondMaster)
    master2_.emplace(*options.secondMaster, now, options.seed + 1);
  if (options.noiseEvery.count() > 0)
    ScheduleNoise(now);
  if (options.unplug)
    unplug_.emplace(*options.unplug, now);
  // An outage must name a configured address, since StepOutage uses the device pointer as it is.
  for (const OutageSchedule& outage : options.outages)
    outages_.push_back(Outage{DeviceAt(outage.address), WindowClock(outage.window, now)});
  RecordEvent start = Event(RecordEvent::Kind::kStart, now);
  start.port = plug_.DevicePath();
  start.link = options.linkPath;
  start.wall = std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
  Record(start);
  log_.Line(Summary(options));
  log_.Line("waiting for the port to be opened");
}

void Bus::Record(const RecordEvent& event) {
  if (record_)
    record_->Write(event);
}

void Bus::Run(int stopFd) {
  for (;;) {
    const SteadyTime now = std::chrono::steady_clock::now();
    Step(now);
    int timeoutMs = -1;
    if (const auto wake = NextWake()) {
      // Rounded up, because a wait cut short would wake the loop before anything is due: 1.2 ms
      // left becomes 2 ms. Overdue times give 0, and after the 60 s cap the loop merely looks
      // again.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*wake - now);
      timeoutMs = static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 60'000));
    }
    if (!attached_ && (timeoutMs < 0 || timeoutMs > kDetachedRecheck.count()))
      timeoutMs = static_cast<int>(kDetachedRecheck.count());
    // The line is touched only while attached_ is set, which is why PullOut clears it together
    // with the line.
    const int lineFd = attached_ ? plug_.Line()->MasterFd() : -1;
    pollfd fds[2] = {{stopFd, POLLIN, 0}, {lineFd, POLLIN, 0}};
    ::poll(fds, attached_ ? 2 : 1, timeoutMs);
    if (fds[0].revents != 0)
      break;
  }
  // The last run is still open here and has to be in the record before the stop event.
  FlushRun();
  Record(Event(RecordEvent::Kind::kStop, std::chrono::steady_clock::now()));
}

// The order matters: attached_ must be current before ReadPeer relies on it, and Pump comes last
// so that what the earlier steps queued can start in the same pass.
void Bus::Step(SteadyTime now) {
  WatchPeer(now);
  ReadPeer(now);
  for (const Received& r : assembler_.Expire(now))
    Handle(r, now);
  StepFaults(now);
  // Like any master it waits for the line, and for the answer to what it sent last.
  if (master2_ && master2_->Due() <= now && transmitter_.Idle())
    SendSecondMaster(now);
  if (noiseDue_ && *noiseDue_ <= now)
    MakeNoise(now);
  Pump(now);
}

// Acts on changes only. After PullOut attached_ is already false, so a pulled adapter shows up as
// kUnplug without a kDetach.
void Bus::WatchPeer(SteadyTime now) {
  const bool attached = plug_.Line() && plug_.Line()->PeerAttached();
  if (attached == attached_)
    return;
  log_.Line(attached ? "port opened" : "port closed; what is sent now reaches nobody");
  attached_ = attached;
  RecordEvent e = Event(attached ? RecordEvent::Kind::kAttach : RecordEvent::Kind::kDetach, now);
  e.plug = plug_.Number();
  Record(e);
}

void Bus::StepFaults(SteadyTime now) {
  // Loops until the clock reports no further change, so a late wake-up still goes through pulling
  // out and plugging in one by one.
  while (unplug_ && unplug_->Step(now)) {
    if (unplug_->IsOpen())
      PullOut(now);
    else
      PlugIn(now);
  }
  for (Outage& outage : outages_)
    StepOutage(outage, now);
}

void Bus::PullOut(SteadyTime now) {
  // What the peer wrote up to now was heard before the plug went.
  ReadPeer(now);
  plug_.Pull();
  // Cleared here and not left to WatchPeer, since Run would otherwise ask a pulled line for its
  // descriptor.
  attached_ = false;
  log_.Line(fmt::format("adapter pulled out: {} and {} are gone for {}", plug_.Name(),
                        plug_.DevicePath(), Duration(unplug_->Length())));
  RecordEvent e = Event(RecordEvent::Kind::kUnplug, now);
  e.plug = plug_.Number();
  Record(e);
}

// On failure no kReplug is recorded, and the next try comes when the unplug clock next closes a
// window. attached_ stays false until WatchPeer sees the new line opened.
void Bus::PlugIn(SteadyTime now) {
  if (const support::Error err = plug_.PlugIn()) {
    log_.Line("adapter not plugged in again: " + err.Message());
    return;
  }
  log_.Line(
      fmt::format("adapter plugged in again: {} behind {}", plug_.DevicePath(), plug_.Name()));
  RecordEvent e = Event(RecordEvent::Kind::kReplug, now);
  e.plug = plug_.Number();
  e.port = plug_.DevicePath();
  Record(e);
}

void Bus::StepOutage(Outage& outage, SteadyTime now) {
  while (outage.clock.Step(now)) {
    const bool out = outage.clock.IsOpen();
    // Affects only requests answered from now on; a reply already queued is still sent.
    outage.device->SetOut(out);
    const std::uint8_t address = outage.device->Address();
    log_.Line(out ? fmt::format("device {} falls silent for {} (an outage)", address,
                                Duration(outage.clock.Length()))
                  : fmt::format("device {} answers again", address));
    RecordEvent e =
        Event(out ? RecordEvent::Kind::kOutageBegin : RecordEvent::Kind::kOutageEnd, now);
    e.address = address;
    Record(e);
  }
}

void Bus::SendSecondMaster(SteadyTime now) {
  const std::uint64_t burst = master2_->Burst();
  // Records a burst once, ahead of its first command. lastBurst_ starts at 0, so a burst numbered
  // 0 would go unrecorded.
  if (burst != lastBurst_) {
    lastBurst_ = burst;
    RecordEvent e = Event(RecordEvent::Kind::kBurst, master2_->BurstStart());
    e.end = MicrosOf(master2_->BurstStart() + master2_->BurstLength());
    e.burst = burst;
    Record(e);
  }
  support::Bytes command = master2_->Take(now);
  // The frame holds its own copy of the bytes, because command is moved away before Describe runs
  // in the initializer below.
  const Frame frame{command[0], command[1], command};
  Queue(Transmission{Sender::kSecondMaster, std::move(command), now,
                     "second master: " + Describe(frame)},
        now, 0, burst);
}

// Gives the transmission the number that links its kTx event to its later byte runs. An rx or
// burst of 0 means that no recorded request or burst led to it.
void Bus::Queue(Transmission t, SteadyTime now, std::uint64_t rx, std::uint64_t burst) {
  t.id = ++queued_;
  RecordEvent e = Event(RecordEvent::Kind::kTx, now);
  e.id = t.id;
  e.from = t.sender;
  e.bytes = t.bytes;
  e.rx = rx;
  e.burst = burst;
  Record(e);
  transmitter_.Queue(std::move(t));
}

// Called by the transmitter for each byte; false means the byte reached nobody. A run ends when
// the transmission, the fate or the plug changes: if the peer closes the port after 10 bytes of a
// 23-byte reply, the record gets a run of 10 delivered bytes and one of 13 with kNobody.
bool Bus::PutByte(const Transmission& t, std::uint8_t byte) {
  PtyLine* line = plug_.Line();
  const Fate fate = line ? FateOf(line->WriteByte(byte)) : Fate::kUnplugged;
  if (record_) {
    // Takes the clock anew, so a run's first and last times are those of the writes and not of the
    // step's start.
    const SteadyTime now = std::chrono::steady_clock::now();
    if (run_ && (run_->id != t.id || run_->fate != fate || run_->plug != plug_.Number()))
      FlushRun();
    if (!run_)
      run_ = ByteRun{t.id, t.sender, fate, plug_.Number(), now, now, {}};
    run_->bytes.push_back(byte);
    run_->last = now;
  }
  return fate == Fate::kDelivered;
}

void Bus::FlushRun() {
  if (!run_)
    return;
  RecordEvent e = Event(RecordEvent::Kind::kBytes, run_->first);
  e.end = MicrosOf(run_->last);
  e.id = run_->id;
  e.from = run_->from;
  e.bytes = std::move(run_->bytes);
  e.fate = run_->fate;
  e.plug = run_->plug;
  run_.reset();
  Record(e);
}

// Reads until nothing is left. All chunks carry the same time, so a frame split between two reads
// is not broken by the assembler's gap.
void Bus::ReadPeer(SteadyTime now) {
  if (!attached_)
    return;
  std::uint8_t buffer[256];
  for (;;) {
    const PtyLine::ReadResult result = plug_.Line()->Read(buffer);
    if (result.count == 0)
      return;
    for (const Received& r : assembler_.Feed(std::span(buffer, result.count), now))
      Handle(r, now);
  }
}

void Bus::Handle(const Received& received, SteadyTime now) {
  const std::string hex = Hex(received.bytes);
  RecordEvent heard = Event(RecordEvent::Kind::kRx, now);
  // Garbage is numbered too, so received_ counts everything heard and names this entry when it is
  // passed on as rx.
  heard.id = ++received_;
  heard.bytes = received.bytes;
  if (received.frame) {
    heard.address = received.frame->address;
    heard.function = received.frame->function;
  }
  Record(heard);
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
  Deliver(*device, frame, now, "", received_);
}

// If two devices share an address, the first one configured gets every request. The pointer stays
// good because devices_ keeps its size after construction.
Device* Bus::DeviceAt(std::uint8_t address) {
  const auto device = std::find_if(devices_.begin(), devices_.end(),
                                   [&](const Device& d) { return d.Address() == address; });
  return device == devices_.end() ? nullptr : &*device;
}

// The answer delay counts from heardAt, not from the moment of the call: for the second master's
// commands that is the end of their transmission.
void Bus::Deliver(Device& device, const Frame& frame, SteadyTime heardAt, const char* from,
                  std::uint64_t rx) {
  auto reply = device.Answer(frame);
  if (!reply) {
    log_.Line(fmt::format("device {} keeps silent to {}{}{}", frame.address, RequestText(frame),
                          from, device.Out() ? " (it is out)" : ""));
    RecordEvent e = Event(RecordEvent::Kind::kSilent, heardAt);
    e.address = frame.address;
    e.function = frame.function;
    e.why = device.Out() ? "outage" : "configured";
    e.rx = rx;
    Record(e);
    return;
  }
  // Put together before the reply is moved into the transmission, while its size can still be
  // read.
  std::string what = fmt::format("reply of device {} to {}{}, {} bytes", frame.address,
                                 RequestText(frame), from, reply->size());
  Queue(Transmission{Sender::kDevice, std::move(*reply), heardAt + AnswerDelay(), std::move(what)},
        heardAt, rx, 0);
}

void Bus::Pump(SteadyTime now) {
  const Transmitter::Progress progress = transmitter_.Pump(now);
  for (const Transmission& t : progress.started)
    log_.Line(fmt::format("tx {}  {}", Hex(t.bytes), t.what));
  for (const Transmitter::Finished& f : progress.finished) {
    // Closes the run when its transmission ends, so the kBytes event does not wait for the next
    // sender's first byte.
    if (run_ && run_->id == f.transmission.id)
      FlushRun();
    if (f.undelivered > 0)
      log_.Line(fmt::format("   {} of {} bytes reached nobody: the port is not open", f.undelivered,
                            f.transmission.bytes.size()));
    // The devices hear the other master as any slave on the line would.
    if (f.transmission.sender == Sender::kSecondMaster) {
      const support::Bytes& b = f.transmission.bytes;
      // A reply queued here goes out in a later Pump; NextWake takes its due time into account.
      if (Device* device = DeviceAt(b[0]))
        Deliver(*device, Frame{b[0], b[1], b}, f.end, " (the second master's)", 0);
    }
  }
}

nanoseconds Bus::AnswerDelay() {
  // Without jitter the range below would be 0 to -1, which the distribution does not allow. With a
  // delay of 2 ms and a jitter of 1 ms the result lies from 2 ms up to 1 ns short of 3 ms.
  if (options_.replyJitter.count() <= 0)
    return options_.replyDelay;
  std::uniform_int_distribution<std::int64_t> extra(0, options_.replyJitter.count() - 1);
  return options_.replyDelay + nanoseconds(extra(delayRandom_));
}

void Bus::MakeNoise(SteadyTime now) {
  // Noise only on an idle line, so it never cuts into an answer.
  if (!transmitter_.Idle()) {
    // Moves the due time on by four byte times; left in the past, it would make Run poll with
    // timeout 0 until the line is idle.
    noiseDue_ = now + ByteTime(options_.baud) * 4;
    return;
  }
  std::uniform_int_distribution<int> count(1, 3);
  // Drawn as int because the standard distribution does not take 8-bit types.
  std::uniform_int_distribution<int> value(0, 255);
  support::Bytes bytes(static_cast<std::size_t>(count(noiseRandom_)));
  for (std::uint8_t& b : bytes)
    b = static_cast<std::uint8_t>(value(noiseRandom_));
  Queue(Transmission{Sender::kNoise, std::move(bytes), now, "noise"}, now, 0, 0);
  ScheduleNoise(now);
}

// Spreads the noise around its mean interval: with noiseEvery at 10 s the next one comes 5 to 15 s
// after the given time.
void Bus::ScheduleNoise(SteadyTime after) {
  std::uniform_real_distribution<double> spread(0.5, 1.5);
  noiseDue_ =
      after + std::chrono::duration_cast<nanoseconds>(options_.noiseEvery * spread(noiseRandom_));
}

// Returns the earliest due time, or none, in which case Run waits without limit unless the port is
// closed. An overdue second master is left out while the line is busy, as it would keep the loop
// spinning.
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
  if (unplug_)
    consider(unplug_->NextChange());
  for (const Outage& outage : outages_)
    consider(outage.clock.NextChange());
  return wake;
}

}  // namespace bussim
