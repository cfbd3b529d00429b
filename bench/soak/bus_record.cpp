/*
 * Builds the tables that the checks look things up in from the simulator's event lines. Read opens
 * the file and Parse hands one event at a time to Take, which files it by kind and leaves byte
 * runs to TakeBytes; the first bad line ends the whole read. Later events refer to earlier ones by
 * id, so a request must come before its answer and a transmission before its bytes, or the link is
 * not made.
 */
#include "bench/soak/bus_record.h"

#include <algorithm>
#include <fstream>

#include <fmt/format.h>

namespace soak {

namespace {

using Kind = bussim::RecordEvent::Kind;

}  // namespace

std::optional<BusRecord> BusRecord::Read(const std::string& path, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = path + ": cannot be read";
    return std::nullopt;
  }
  return Parse(in, path, error);
}

std::optional<BusRecord> BusRecord::Parse(std::istream& in, const std::string& name,
                                          std::string* error) {
  BusRecord record;
  std::string line;
  for (std::size_t number = 1; std::getline(in, line); ++number) {
    std::string why;
    const std::optional<bussim::RecordEvent> event = bussim::ReadRecordLine(line, &why);
    if (!event || !record.Take(*event, &why)) {
      *error = fmt::format("{}:{}: {}", name, number, why);
      return std::nullopt;
    }
  }
  return record;
}

bool BusRecord::Take(const bussim::RecordEvent& e, std::string* error) {
  switch (e.kind) {
    case Kind::kStart:
      start_ = e.t;
      plugs_.push_back(Plugged{0, e.t, {}, {}, {}, {}});
      return true;
    case Kind::kUnplug:
      if (plugs_.empty() || pulled_) {
        *error = "an unplug while nothing is plugged in";
        return false;
      }
      plugs_.back().unplugged = e.t;
      pulled_ = true;
      unplugs_.push_back(SimUnplug{e.t, {}});
      return true;
    case Kind::kReplug:
      // Plug numbers must match positions in plugs_, because TakeBytes indexes by them: after the
      // start and one unplug the size is 1, so plug 1 alone is accepted.
      if (!pulled_ || e.plug != static_cast<int>(plugs_.size())) {
        *error = "a plug-in out of turn";
        return false;
      }
      pulled_ = false;
      unplugs_.back().replugged = e.t;
      plugs_.push_back(Plugged{e.plug, e.t, {}, {}, {}, {}});
      return true;
    case Kind::kRx:
      if (plugs_.empty()) {
        *error = "a request before the start";
        return false;
      }
      // Taken before the push, the size is the new request's index. A request heard while the port
      // is pulled is filed under the plug just removed, still the last in plugs_.
      heardById_[e.id] = heard_.size();
      plugs_.back().heard.push_back(heard_.size());
      heard_.push_back(
          Heard{e.id, e.t, e.bytes, e.address, e.function, plugs_.back().number, {}, {}});
      return true;
    case Kind::kSilent:
      if (const auto it = heardById_.find(e.rx); it != heardById_.end())
        heard_[it->second].silentWhy = e.why;
      return true;
    case Kind::kTx: {
      SimTransmission& t = transmissions_[e.id];
      t = SimTransmission{e.id, e.from, e.bytes, e.rx, e.burst, e.t, 0, 0, 0};
      // A device's answer to the second master names no request (rx 0), so it takes the burst of
      // the command sent last: after a command of burst 7 it gets 7.
      if (e.from == bussim::Sender::kSecondMaster)
        lastCommandBurst_ = e.burst;
      else if (e.from == bussim::Sender::kDevice && e.rx == 0)
        t.burst = lastCommandBurst_;
      if (const auto it = heardById_.find(e.rx); e.rx != 0 && it != heardById_.end())
        heard_[it->second].reply = e.id;
      return true;
    }
    case Kind::kBytes:
      TakeBytes(e);
      return true;
    case Kind::kBurst:
      bursts_.push_back(SimBurst{e.burst, e.t, e.end});
      return true;
    case Kind::kOutageBegin:
      outages_.push_back(SimOutage{e.address, e.t, {}});
      return true;
    case Kind::kOutageEnd:
      // Newest first, so the end closes that address's latest open outage; with none open it
      // changes nothing.
      for (auto it = outages_.rbegin(); it != outages_.rend(); ++it) {
        if (it->address == e.address && !it->to) {
          it->to = e.t;
          break;
        }
      }
      return true;
    case Kind::kStop:
      stop_ = e.t;
      return true;
    case Kind::kAttach:
    case Kind::kDetach:
      return true;
  }
  return true;
}

void BusRecord::TakeBytes(const bussim::RecordEvent& e) {
  const auto tx = transmissions_.find(e.id);
  if (tx != transmissions_.end() && e.fate == bussim::Fate::kDelivered) {
    // A count of 0 marks the first piece: pieces of 3 and 5 bytes leave 8 delivered, with first
    // from the one and last from the other.
    if (tx->second.delivered == 0)
      tx->second.first = e.t;
    tx->second.delivered += e.bytes.size();
    tx->second.last = e.end;
  }
  if (e.fate != bussim::Fate::kDelivered || e.plug < 0 || e.plug >= static_cast<int>(plugs_.size()))
    return;
  Plugged& plug = plugs_[static_cast<std::size_t>(e.plug)];
  // The offset is the size before the bytes are appended, so the run goes in first. Runs stay
  // sorted by offset, which RunAt's search needs.
  plug.runs.push_back(DeliveredRun{e.t, e.end, e.id, plug.delivered.size(), e.bytes.size()});
  plug.delivered.insert(plug.delivered.end(), e.bytes.begin(), e.bytes.end());
}

const SimTransmission* BusRecord::Transmission(std::uint64_t id) const {
  const auto it = transmissions_.find(id);
  return it == transmissions_.end() ? nullptr : &it->second;
}

const DeliveredRun* BusRecord::RunAt(const Plugged& plug, std::size_t offset) const {
  // The candidate is the run before the first one that starts past the offset. With runs of 10 and
  // 4 bytes, offset 12 falls in the second, while 14 is past its end and gives null.
  const auto after =
      std::upper_bound(plug.runs.begin(), plug.runs.end(), offset,
                       [](std::size_t value, const DeliveredRun& r) { return value < r.offset; });
  if (after == plug.runs.begin())
    return nullptr;
  const DeliveredRun& run = *std::prev(after);
  return offset < run.offset + run.size ? &run : nullptr;
}

std::uint64_t BusRecord::BurstOf(std::uint64_t tx) const {
  const SimTransmission* t = Transmission(tx);
  return t ? t->burst : 0;
}

}  // namespace soak
