#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "bench/soak/bus_record.h"
#include "bench/soak/quorl_log.h"
#include "serialutil/crc.h"
#include "support/hex.h"
#include "tests/common/poll_frames.h"
#include "tools/bussim/record.h"

namespace soak_test {

using soak::Micros;
using Kind = bussim::RecordEvent::Kind;

// A short run told twice, as the simulator records it and as quorl logs it,
// alike unless a test makes them part. Time runs from 05:00:00 on the log's
// stamps and from 0 on the record's clock; each step moves it on.
class Story {
 public:
  Story() {
    Event(Kind::kStart, [](auto&) {});
    Log("OpenCom:OK:&{/tmp/bus 9600 5ms}");
    Event(Kind::kAttach, [&](auto& e) { e.plug = plug_; });
  }

  Micros Now() const { return now_; }
  void Wait(Micros us) { now_ += us; }

  // The next tick of quorl's 2-second grid polls frame k (the poller's
  // round), written `late` after the tick; the device answers unless told
  // not to, 10 ms after it heard the poll.
  void Poll(std::size_t k, bool answered = true, Micros late = 1'000) {
    now_ = NextTick();
    const support::Bytes frame = fixtures::PollFrame(k);
    Log(fmt::format("FixRead: {} 100ms", TickText(now_)));
    Log("Rc:Cmd: " + fixtures::RecordOf(k));
    Log("FixRead:SendOk: 6 " + support::HexEncode(frame));
    now_ += late;
    const std::uint64_t rx = Heard(frame);
    if (!answered) {
      Event(Kind::kSilent, [&](auto& e) {
        e.address = frame[0];
        e.function = frame[1];
        e.why = "outage";
        e.rx = rx;
      });
      now_ += 200'000;
      return;
    }
    const support::Bytes reply = ReplyTo(frame);
    Put(bussim::Sender::kDevice, reply, rx, 0, 10'000);
    Log(fmt::format("Rc:O:{}={}", support::HexEncode(std::span(frame).first(2)),
                    support::HexEncode(reply)));
    now_ += 200'000;
  }

  // Bytes on the line between polls, read by a listening pass.
  std::uint64_t Listen(bussim::Sender from, const support::Bytes& bytes, std::uint64_t burst = 0) {
    const std::uint64_t tx = Put(from, bytes, 0, burst, 0);
    Log(fmt::format("Rf:W:{}<{}", bytes.size(), support::HexEncode(bytes)));
    now_ += 100'000;
    return tx;
  }

  // The second master's command, read as one: a conflict.
  void Conflict(std::uint64_t burst) {
    Event(Kind::kBurst, [&](auto& e) {
      e.end = now_ + 4'000'000;
      e.burst = burst;
    });
    Listen(bussim::Sender::kSecondMaster, fixtures::PollFrame(0), burst);
    Log("冲突状态变更: ct.find@2026-12-18T05:00:00Z");
    Log("串口多主机并发冲突");
  }
  void Cleared() {
    Log("冲突解除");
    Log("冲突状态变更: ct.cancel");
  }

  void Unplug() {
    Event(Kind::kUnplug, [&](auto& e) { e.plug = plug_; });
    now_ += 1'000;
    Log("OpenCom:Lost:read /tmp/bus: the device is gone");
    Log("Rf:E: read /tmp/bus: the device is gone");
    now_ += 1'000'000;
  }
  void Replug() {
    ++plug_;
    Event(Kind::kReplug, [&](auto& e) {
      e.plug = plug_;
      e.port = "/dev/pts/9";
    });
    now_ += 300'000;
    Event(Kind::kAttach, [&](auto& e) { e.plug = plug_; });
    Log("OpenCom:Back:&{/tmp/bus 9600 5ms}");
    now_ += 100'000;
  }

  void Outage(std::uint8_t address, bool begins) {
    Event(begins ? Kind::kOutageBegin : Kind::kOutageEnd, [&](auto& e) { e.address = address; });
  }

  // What the simulator heard that quorl did not send: a request, or bytes
  // that make none.
  std::uint64_t Heard(const support::Bytes& bytes, bool request = true) {
    const std::uint64_t id = ++heard_;
    Event(Kind::kRx, [&](auto& e) {
      e.id = id;
      e.bytes = bytes;
      if (request) {
        e.address = bytes[0];
        e.function = bytes[1];
      }
    });
    return id;
  }

  // Bytes delivered to the port that quorl did not log.
  std::uint64_t Deliver(bussim::Sender from, const support::Bytes& bytes) {
    return Put(from, bytes, 0, 0, 0);
  }

  // A line in quorl's log, stamped and read at the story's time.
  void Log(const std::string& message) {
    const Micros s = now_ / 1'000'000;
    lines_.push_back(soak::LoggedLine{
        fmt::format("2026/12/18 05:{:02}:{:02} {}", s / 60 % 60, s % 60, message), now_});
  }

  void Stop() {
    Event(Kind::kStop, [](auto&) {});
  }

  std::vector<soak::LoggedLine>& Lines() { return lines_; }
  std::string& RecordText() { return record_; }

  soak::BusRecord Record() const {
    std::istringstream in(record_);
    std::string error;
    auto record = soak::BusRecord::Parse(in, "story", &error);
    EXPECT_TRUE(record) << error;
    return record ? std::move(*record) : soak::BusRecord();
  }

  // A whole reply of the frame's device, CRC intact.
  static support::Bytes ReplyTo(const support::Bytes& frame) {
    support::Bytes reply{frame[0], frame[1], 0x12};
    for (std::uint8_t i = 0; i < 18; ++i)
      reply.push_back(static_cast<std::uint8_t>(0x30 + i));
    reply.resize(reply.size() + 2);
    serialutil::SetCrc16(reply);
    return reply;
  }

  // The tick's own time in a FixRead: line, half a second into its second.
  static std::string TickText(Micros t) {
    const Micros s = t / 1'000'000;
    return fmt::format("2026-12-18T05:{:02}:{:02}.5Z", s / 60 % 60, s % 60);
  }

 private:
  template <class Fill>
  void Event(Kind kind, Fill&& fill) {
    bussim::RecordEvent e;
    e.kind = kind;
    e.t = now_;
    fill(e);
    record_ += bussim::RecordLine(e) + "\n";
  }

  // The next step of the grid not behind the story's time.
  Micros NextTick() {
    do {
      tick_ += 2'000'000;
    } while (tick_ < now_);
    return tick_;
  }

  // A transmission queued now and delivered after `delay`, one byte a millisecond.
  std::uint64_t Put(bussim::Sender from, const support::Bytes& bytes, std::uint64_t rx,
                    std::uint64_t burst, Micros delay) {
    const std::uint64_t id = ++transmissions_;
    Event(Kind::kTx, [&](auto& e) {
      e.id = id;
      e.from = from;
      e.bytes = bytes;
      e.rx = rx;
      e.burst = burst;
    });
    now_ += delay;
    const Micros first = now_;
    now_ += static_cast<Micros>(bytes.size()) * 1'000;
    Event(Kind::kBytes, [&](auto& e) {
      e.t = first;
      e.end = now_;
      e.id = id;
      e.from = from;
      e.bytes = bytes;
      e.plug = plug_;
    });
    return id;
  }

  Micros now_ = 0;
  Micros tick_ = -1'500'000;  // the first tick at 0.5 s
  int plug_ = 0;
  std::uint64_t heard_ = 0;
  std::uint64_t transmissions_ = 0;
  std::vector<soak::LoggedLine> lines_;
  std::string record_;
};

}  // namespace soak_test
