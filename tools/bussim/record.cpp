/*
 * Turns bus events into single JSON lines and back, and writes them to a file. RecordLine puts
 * down the time and the kind, then AddFields adds the fields that belong to that kind;
 * ReadRecordLine reverses this and leaves absent fields at their defaults. Both directions use the
 * same word tables, whose positions are the enum values. Recorder owns the output file and sends
 * each event through RecordLine.
 */
#include "tools/bussim/record.h"

#include <array>
#include <cerrno>

#include <nlohmann/json.hpp>

#include "support/errno_text.h"
#include "support/hex.h"

namespace bussim {

namespace {

using Json = nlohmann::ordered_json;
using Kind = RecordEvent::Kind;

// The words of the record, each list in the order of its enum.
constexpr std::array<std::string_view, 13> kKindNames{
    "start", "attach", "detach", "unplug", "replug",     "rx",   "silent",
    "tx",    "bytes",  "burst",  "outage", "outage-end", "stop",
};
// Breaks the build when a kind is added before kStop without a word for it. It checks the count
// only, so two words in the wrong order would go unnoticed.
static_assert(kKindNames.size() == static_cast<std::size_t>(Kind::kStop) + 1);
constexpr std::array<std::string_view, 3> kSenderNames{"device", "master2", "noise"};
static_assert(kSenderNames.size() == static_cast<std::size_t>(Sender::kNoise) + 1);
constexpr std::array<std::string_view, 4> kFateNames{"delivered", "nobody", "full", "unplugged"};
static_assert(kFateNames.size() == static_cast<std::size_t>(Fate::kUnplugged) + 1);

// Indexes without a bounds check, so the value must be a real enumerator.
template <class Enum, std::size_t N>
std::string Name(const std::array<std::string_view, N>& names, Enum value) {
  return std::string(names[static_cast<std::size_t>(value)]);
}

// The position of the exact match is the enum value: "noise" is found at index 2, which is
// Sender::kNoise. An unknown word gives nullopt.
template <class Enum, std::size_t N>
std::optional<Enum> FromName(const std::array<std::string_view, N>& names, std::string_view name) {
  for (std::size_t i = 0; i < N; ++i)
    if (names[i] == name)
      return static_cast<Enum>(i);
  return std::nullopt;
}

// Address 0 means there is no request to describe, so both keys are left out instead of being
// written as 0.
void AddRequest(const RecordEvent& e, Json& j) {
  if (e.address == 0)
    return;
  j["address"] = e.address;
  j["function"] = e.function;
}

// Keys appear in the order they are added here, because ordered_json keeps insertion order. A key
// added for a kind also has to be read in ReadRecordLine, or it is lost on the way back.
void AddFields(const RecordEvent& e, Json& j) {
  switch (e.kind) {
    case Kind::kStart:
      j["port"] = e.port;
      j["link"] = e.link;
      j["wall"] = e.wall;
      return;
    case Kind::kAttach:
    case Kind::kDetach:
    case Kind::kUnplug:
      j["plug"] = e.plug;
      return;
    case Kind::kReplug:
      j["plug"] = e.plug;
      j["port"] = e.port;
      return;
    case Kind::kRx:
      j["id"] = e.id;
      j["hex"] = support::HexEncode(e.bytes);
      AddRequest(e, j);
      return;
    case Kind::kSilent:
      AddRequest(e, j);
      j["why"] = e.why;
      j["rx"] = e.rx;
      return;
    case Kind::kTx:
      j["id"] = e.id;
      j["from"] = Name(kSenderNames, e.from);
      j["hex"] = support::HexEncode(e.bytes);
      j["rx"] = e.rx;
      j["burst"] = e.burst;
      return;
    case Kind::kBytes:
      j["end"] = e.end;
      j["id"] = e.id;
      j["from"] = Name(kSenderNames, e.from);
      j["hex"] = support::HexEncode(e.bytes);
      j["fate"] = Name(kFateNames, e.fate);
      j["plug"] = e.plug;
      return;
    case Kind::kBurst:
      j["end"] = e.end;
      j["burst"] = e.burst;
      return;
    case Kind::kOutageBegin:
    case Kind::kOutageEnd:
      j["address"] = e.address;
      return;
    case Kind::kStop:
      return;
  }
}

// A field that may be missing, of the type of `into`.
template <class T>
void Take(const Json& j, const char* key, T& into) {
  // An absent key leaves the target as it was. A value of the wrong type makes get throw, which
  // ReadRecordLine catches.
  const auto it = j.find(key);
  if (it != j.end())
    into = it->get<T>();
}

}  // namespace

// The steady clock counts from an arbitrary point, so only differences between these values mean
// anything. Parts of a microsecond are cut off: 1999 ns gives 1.
Micros MicrosOf(SteadyTime t) {
  return std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
}

// dump() without an indent escapes line breaks inside strings, so an event stays on one line.
std::string RecordLine(const RecordEvent& e) {
  Json j{{"t", e.t}, {"ev", Name(kKindNames, e.kind)}};
  AddFields(e, j);
  return j.dump();
}

// On failure the reason goes to *error, which must therefore not be null; on success it is left
// alone.
std::optional<RecordEvent> ReadRecordLine(std::string_view line, std::string* error) {
  // The false turns off exceptions for the parse, so bad text comes back as a discarded value.
  // Valid JSON such as a bare number still has to be refused by the object test.
  const Json j = Json::parse(line, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    *error = "not a JSON object";
    return std::nullopt;
  }
  RecordEvent e;
  // at() throws when "ev" or "t" is missing, and get throws on a wrong type; both end in the
  // handler below.
  try {
    const auto kind = FromName<Kind>(kKindNames, j.at("ev").get<std::string>());
    if (!kind) {
      *error = "an event of no known kind";
      return std::nullopt;
    }
    e.kind = *kind;
    e.t = j.at("t").get<Micros>();
    // From here on fields are optional whatever the kind, so a missing one is not reported.
    Take(j, "end", e.end);
    Take(j, "plug", e.plug);
    Take(j, "id", e.id);
    Take(j, "rx", e.rx);
    Take(j, "burst", e.burst);
    Take(j, "address", e.address);
    Take(j, "function", e.function);
    Take(j, "port", e.port);
    Take(j, "link", e.link);
    Take(j, "why", e.why);
    Take(j, "wall", e.wall);
    // Sender and fate are stored as words and need the tables, so Take cannot read them.
    if (const auto from = j.find("from"); from != j.end()) {
      const auto sender = FromName<Sender>(kSenderNames, from->get<std::string>());
      if (!sender) {
        *error = "a sender of no known kind";
        return std::nullopt;
      }
      e.from = *sender;
    }
    if (const auto fate = j.find("fate"); fate != j.end()) {
      const auto value = FromName<Fate>(kFateNames, fate->get<std::string>());
      if (!value) {
        *error = "a fate of no known kind";
        return std::nullopt;
      }
      e.fate = *value;
    }
    if (const auto hex = j.find("hex"); hex != j.end()) {
      const auto bytes = support::HexDecode(hex->get<std::string>());
      if (!bytes) {
        *error = "bytes that are not hex";
        return std::nullopt;
      }
      e.bytes = *bytes;
    }
  } catch (const Json::exception& ex) {
    // A field of the wrong type: the record is not this program's.
    *error = ex.what();
    return std::nullopt;
  }
  return e;
}

std::unique_ptr<Recorder> Recorder::Open(const std::string& path, support::Error& err) {
  // Mode "w" empties a record left at the same path.
  std::FILE* out = std::fopen(path.c_str(), "w");
  if (!out) {
    err = support::Error(path + ": " + support::ErrnoText(errno));
    return nullptr;
  }
  // From here the Recorder owns the file, and its destructor closes it.
  return std::unique_ptr<Recorder>(new Recorder(out));
}

Recorder::~Recorder() {
  std::fclose(out_);
}

void Recorder::Write(const RecordEvent& event) {
  const std::string line = RecordLine(event) + "\n";
  std::fwrite(line.data(), 1, line.size(), out_);
  // Flushing after each event lets a reader follow the file live and keeps the lines written so
  // far if the process is killed.
  std::fflush(out_);
}

}  // namespace bussim
