/*
 * Turns the command line into SimOptions, a help request, or one message saying why it was
 * rejected. ParseOptions runs getopt_long and passes each option it recognises to TakeOption,
 * which stores most values at once but queues --silent, --short and --outage, because they name
 * devices that a later --devices may still change. After the scan the queue is applied to the
 * final device list, and then CheckUnplug judges the unplug settings together. Helpers report
 * failure as a non-empty string or nullopt, and the first failure ends the parse. The scan works
 * through getopt's global variables, so two calls must not overlap.
 */
#include "tools/bussim/options.h"

#include <getopt.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <string_view>
#include <type_traits>

#include <fmt/format.h>

#include "support/duration_text.h"
#include "support/integer.h"
#include "support/split.h"

namespace bussim {

namespace {

using std::chrono::nanoseconds;

// A number as quorl's own options read it (see support/integer.h), within [min, max].
std::optional<std::int64_t> ParseNumber(std::string_view text, std::int64_t min, std::int64_t max) {
  // Malformed and out-of-range text both end as nullopt, so the caller words the message.
  const support::IntegerValue parsed = support::ParseInteger(text, min, max);
  if (parsed.err)
    return std::nullopt;
  return parsed.value;
}

// "400ms", "4s", "1.5s"; a bare number counts as milliseconds.
std::optional<nanoseconds> ParseDuration(std::string_view text) {
  // The scale is nanoseconds per unit. "1.5s" leaves "1.5" with 1e9 and gives 1500000000 ns; "400"
  // keeps 1e6 and gives 400 ms.
  double scale = 1e6;
  // "ms" has to be tested before "s": "400ms" ends with both, and cutting only the "s" would leave
  // "400m", which is refused below.
  if (text.ends_with("ms")) {
    text.remove_suffix(2);
  } else if (text.ends_with("s")) {
    text.remove_suffix(1);
    scale = 1e9;
  }
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character it cannot use, so the end must be compared to refuse a
  // tail as in "4x". A bare "ms" is empty by now and refused as well.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size())
    return std::nullopt;
  // A day is far more than any bus schedule needs and keeps the nanoseconds in range.
  if (!(value >= 0 && value * scale <= 86400e9))
    return std::nullopt;
  // The range test above is negated so that a NaN, which from_chars can read, fails it too. The
  // cast drops fractions of a nanosecond: "0.0000001ms" is 0.1 ns and becomes 0, which is why
  // callers that need a positive duration test the count afterwards.
  return nanoseconds(static_cast<std::int64_t>(value * scale));
}

// Together with the lower bound 1 used at each call, this keeps a parsed address within a uint8_t,
// so the casts below lose nothing.
constexpr std::int64_t kMaxAddress = 247;

// How long the adapter stays out when only --unplug-every is given.
constexpr nanoseconds kDefaultUnplugFor = std::chrono::seconds(3);

// Empty when the window closes before the next one opens. Equal lengths are refused as well: 60s
// every 60s would leave no time between two windows.
std::string WindowError(std::string_view what, const PeriodicWindow& w) {
  if (w.length < w.every)
    return {};
  return fmt::format("{}: it would be over only after the next one began ({} every {})", what,
                     support::DurationText(w.length), support::DurationText(w.every));
}

// ADDR:EVERY:FOR for --outage, once the devices are known.
std::string ApplyOutage(std::string_view text, SimOptions& opts) {
  const std::vector<std::string_view> parts = support::SplitAt(text, ':');
  const auto bad = [&] {
    return fmt::format("--outage: {:?} is not ADDR:EVERY:FOR, such as 2:600s:60s", text);
  };
  // The count is checked before the pieces are indexed.
  if (parts.size() != 3)
    return bad();
  const auto address = ParseNumber(parts[0], 1, kMaxAddress);
  const auto every = ParseDuration(parts[1]);
  const auto length = ParseDuration(parts[2]);
  // ParseDuration accepts 0, so a zero period or length has to be refused here.
  if (!address || !every || !length || every->count() == 0 || length->count() == 0)
    return bad();
  // This looks at the device list as it stands, so it gives the right answer only once --devices
  // has been taken.
  const bool known = std::any_of(opts.devices.begin(), opts.devices.end(),
                                 [&](const DeviceConfig& d) { return d.address == *address; });
  if (!known)
    return fmt::format("--outage: there is no device {}", *address);
  // 2:600s:60s becomes address 2 with a window of 60 s every 600 s.
  const OutageSchedule outage{static_cast<std::uint8_t>(*address), {*every, *length}};
  // The entry is stored before its window is judged, so opts may hold a refused outage; the
  // options count only when the returned text is empty.
  opts.outages.push_back(outage);
  return WindowError("--outage " + std::string(text), outage.window);
}

// What only the whole command line can tell.
std::string CheckUnplug(const SimOptions& opts, bool unplugForGiven) {
  // TakeOption creates this window when either unplug option is given, so its presence alone does
  // not show that --unplug-every was.
  if (!opts.unplug)
    return {};
  // Zero means --unplug-every was absent, because TakeOption refuses a zero value for it.
  if (opts.unplug->every.count() == 0)
    return unplugForGiven ? "--unplug-for needs --unplug-every" : "";
  if (opts.linkPath.empty())
    return "--unplug-every needs --link: without a stable name the port cannot be found again";
  // The default length is judged too: --unplug-every 2s on its own is refused, since 3 s is not
  // below 2 s.
  return WindowError("--unplug-for", *opts.unplug);
}

// Replaces the list instead of adding to it: the default devices 1 and 2 go, and of several
// --devices the last one counts. On an error the list keeps the addresses read so far.
std::string ParseDevices(std::string_view text, std::vector<DeviceConfig>& devices) {
  devices.clear();
  if (text.empty())
    return {};  // a bus without devices
  for (std::string_view part : support::SplitAt(text, ',')) {
    const auto address = ParseNumber(part, 1, kMaxAddress);
    if (!address)
      return fmt::format("--devices: {:?} is no device address (1..247)", part);
    // Addresses are compared as numbers, not as text, so "10,0xa" counts as a duplicate.
    const auto same = [&](const DeviceConfig& d) { return d.address == *address; };
    if (std::any_of(devices.begin(), devices.end(), same))
      return fmt::format("--devices: address {} given twice", *address);
    devices.push_back(DeviceConfig{static_cast<std::uint8_t>(*address), {}, {}});
  }
  return {};
}

// ADDR or ADDR:FC,FC... for --silent and --short, applied once the devices are known.
std::string ApplyFunctionRule(std::string_view option, std::string_view text,
                              std::vector<DeviceConfig>& devices,
                              FunctionSet DeviceConfig::*which) {
  // Without a colon, find gives npos and substr(0, npos) is the whole text, so "2" and "2:0x40"
  // both yield address 2 on the next line.
  const auto colon = text.find(':');
  const auto address = ParseNumber(text.substr(0, colon), 1, kMaxAddress);
  if (!address)
    return fmt::format("{}: {:?} does not start with a device address", option, text);
  const auto device = std::find_if(devices.begin(), devices.end(),
                                   [&](const DeviceConfig& d) { return d.address == *address; });
  if (device == devices.end())
    return fmt::format("{}: there is no device {}", option, *address);
  // The member pointer selects the device's silent or shortened set, which lets one function serve
  // both options.
  FunctionSet& set = (*device).*which;
  if (colon == std::string_view::npos) {
    // An address without codes stands for every function code. Nothing here clears the set, so
    // repeated options for one device add up.
    set.all = true;
    return {};
  }
  const std::string_view codes = text.substr(colon + 1);
  if (codes.empty())
    return fmt::format("{}: no function codes after {:?}", option, text);
  for (std::string_view code : support::SplitAt(codes, ',')) {
    // The limit of 0xFF comes before the cast; otherwise 0x140 would be cut to 0x40 and pass as a
    // valid code. A decimal 40 is 0x28 and is refused, hence the hint about hex in the message.
    const auto fc = ParseNumber(code, 0, 0xFF);
    if (!fc || !(IsFixReadFunction(static_cast<std::uint8_t>(*fc)) || *fc == kProbeFunction))
      return fmt::format("{}: {:?} is not a function code 0x40..0x47 or 0x80 (write them in hex)",
                         option, code);
    set.codes.insert(static_cast<std::uint8_t>(*fc));
  }
  return {};
}

// These are the values getopt_long returns. Options with a short form use its letter; the others
// start at 1000, beyond any character, so they cannot collide with a letter or with getopt's own
// '?' and ':'.
enum OptionId {
  kBaud = 'b',
  kDevices = 'd',
  kHelp = 'h',
  kDelay = 1000,
  kDelayJitter,
  kSilent,
  kShort,
  kShortLength,
  kMaster2,
  kMaster2Start,
  kMaster2Period,
  kMaster2Burst,
  kMaster2Gap,
  kMaster2Jitter,
  kNoise,
  kSeed,
  kLog,
  kLink,
  kUnplugEvery,
  kUnplugFor,
  kOutage,
  kRecord,
};

// With a null flag pointer, getopt_long returns the last field of the matching entry. The all-null
// entry ends the table for getopt; the lookups below run over it as well and therefore test the
// name first. A new option needs an id, an entry here, a case in TakeOption and a line in
// UsageText.
const option kLongOptions[] = {
    {"baud", required_argument, nullptr, kBaud},
    {"devices", required_argument, nullptr, kDevices},
    {"delay", required_argument, nullptr, kDelay},
    {"delay-jitter", required_argument, nullptr, kDelayJitter},
    {"silent", required_argument, nullptr, kSilent},
    {"short", required_argument, nullptr, kShort},
    {"short-length", required_argument, nullptr, kShortLength},
    {"master2", no_argument, nullptr, kMaster2},
    {"master2-start", required_argument, nullptr, kMaster2Start},
    {"master2-period", required_argument, nullptr, kMaster2Period},
    {"master2-burst", required_argument, nullptr, kMaster2Burst},
    {"master2-gap", required_argument, nullptr, kMaster2Gap},
    {"master2-jitter", required_argument, nullptr, kMaster2Jitter},
    {"noise", required_argument, nullptr, kNoise},
    {"seed", required_argument, nullptr, kSeed},
    {"log", required_argument, nullptr, kLog},
    {"link", required_argument, nullptr, kLink},
    {"unplug-every", required_argument, nullptr, kUnplugEvery},
    {"unplug-for", required_argument, nullptr, kUnplugFor},
    {"outage", required_argument, nullptr, kOutage},
    {"record", required_argument, nullptr, kRecord},
    {"help", no_argument, nullptr, kHelp},
    {nullptr, 0, nullptr, 0},
};

std::string OptionName(int id) {
  for (const option& o : kLongOptions)
    if (o.name && o.val == id)
      return std::string("--") + o.name;
  return "?";
}

// One option with its value; an empty result means it was taken.
std::string TakeOption(int id, std::string_view value, SimOptions& opts,
                       std::vector<std::pair<int, std::string>>& rules, bool& unplugForGiven) {
  // Messages use the long name even when the short one was typed: a bad value after -b is reported
  // for --baud.
  const std::string name = OptionName(id);
  const auto bad = [&](std::string_view expected) {
    return fmt::format("{}: {:?} is not {}", name, value, expected);
  };
  // Writes the target only on success. The zero test follows the conversion, so a value that was
  // cut down to 0 ns is caught too.
  const auto duration = [&](nanoseconds& into, bool zeroAllowed) -> std::string {
    const auto d = ParseDuration(value);
    if (!d || (!zeroAllowed && d->count() == 0))
      return bad("a duration such as 400ms or 4s");
    into = *d;
    return {};
  };
  // The cast to the target's type is unchecked, so min and max must fit that type, as 4294967295
  // does for the 32-bit seed.
  const auto number = [&](auto& into, std::int64_t min, std::int64_t max,
                          std::string_view expected) -> std::string {
    const auto n = ParseNumber(value, min, max);
    if (!n)
      return bad(expected);
    into = static_cast<std::remove_reference_t<decltype(into)>>(*n);
    return {};
  };
  // The first --master2 option of any kind creates the schedule with its defaults; later ones
  // change that same schedule, so their order does not matter.
  const auto master = [&]() -> MasterSchedule& {
    if (!opts.secondMaster)
      opts.secondMaster.emplace();
    return *opts.secondMaster;
  };
  // The period starts at 0 as the mark for "not given", which CheckUnplug looks for.
  const auto unplug = [&]() -> PeriodicWindow& {
    if (!opts.unplug)
      opts.unplug.emplace(PeriodicWindow{nanoseconds(0), kDefaultUnplugFor});
    return *opts.unplug;
  };
  // An empty path in SimOptions means the option was not used, so an empty value would silently
  // count as no option at all.
  const auto path = [&](std::string& into) -> std::string {
    if (value.empty())
      return fmt::format("{}: the file name is empty", name);
    into = value;
    return {};
  };
  switch (id) {
    case kBaud:
      return number(opts.baud, 50, 4000000, "a baud rate (50..4000000)");
    case kDevices:
      return ParseDevices(value, opts.devices);
    case kDelay:
      return duration(opts.replyDelay, true);
    case kDelayJitter:
      return duration(opts.replyJitter, true);
    // Queued as text, because a --devices further along may still replace the device list.
    case kSilent:
    case kShort:
      rules.emplace_back(id, std::string(value));
      return {};
    case kShortLength:
      return number(opts.shortSize, 1, kFixReadReplySize - 1, "a length of 1..22 bytes");
    case kMaster2:
      master();
      return {};
    case kMaster2Start:
      // Zero is fine for the start and the jitter, but period, burst and gap must be positive.
      return duration(master().start, true);
    case kMaster2Period:
      return duration(master().period, false);
    case kMaster2Burst:
      return duration(master().burst, false);
    case kMaster2Gap:
      return duration(master().gap, false);
    case kMaster2Jitter:
      return duration(master().jitter, true);
    case kNoise:
      // Zero is accepted because it is the value that means no noise.
      return duration(opts.noiseEvery, true);
    case kSeed:
      return number(opts.seed, 0, 0xFFFFFFFF, "a seed (0..4294967295)");
    case kLog:
      return path(opts.logPath);
    case kLink:
      return path(opts.linkPath);
    case kRecord:
      return path(opts.recordPath);
    case kUnplugEvery:
      return duration(unplug().every, false);
    case kUnplugFor:
      unplugForGiven = true;
      return duration(unplug().length, false);
    case kOutage:
      rules.emplace_back(id, std::string(value));
      return {};
  }
  return fmt::format("unknown option {}", name);
}

// The id of a long option written as "--name"; 0 for none.
int OptionId(std::string_view written) {
  for (const option& o : kLongOptions)
    if (o.name && written == std::string("--") + o.name)
      return o.val;
  // Free to mean "none", since the ids are letters or at least 1000.
  return 0;
}

// The option as the user wrote it, for a message about it. getopt leaves an
// unknown short option in optopt (its argument may hold more of a cluster);
// for long options the argument just passed is the one.
std::string WrittenOption(int id, char** argv) {
  // The bounds come before isprint, which is defined only for unsigned char values and EOF; optopt
  // may hold a long option's id from 1000 up.
  const bool shortOption = optopt > 0 && optopt < 128 && std::isprint(optopt);
  const std::string_view arg = argv[optind - 1];
  if (id == '?' && shortOption)
    return fmt::format("-{:c}", static_cast<char>(optopt));
  // When --baud lacks its value, optopt holds 'b' as well. The dashes of the argument decide that
  // the message says --baud and not -b; a value attached with '=' is cut off.
  if (arg.starts_with("--"))
    return std::string(arg.substr(0, arg.find('=')));
  return fmt::format("-{:c}", static_cast<char>(optopt));
}

}  // namespace

ParsedOptions ParseOptions(int argc, char** argv) {
  ParsedOptions parsed;
  std::vector<std::pair<int, std::string>> rules;
  bool unplugForGiven = false;
  opterr = 0;  // the messages below say more than getopt's
  optopt = 0;
  optind = 0;  // a fresh scan, also when called again (tests)
  // The leading ':' in the option string makes getopt return ':' for a missing value instead of
  // '?', so the two cases can be worded differently.
  for (;;) {
    // NOLINTNEXTLINE(concurrency-mt-unsafe): the simulator reads its options on one thread
    const int id = ::getopt_long(argc, argv, ":b:d:h", kLongOptions, nullptr);
    if (id == -1)
      break;
    // Taken right after the call, because the next one overwrites optopt and optind. The text
    // matters only for '?' and ':'.
    const std::string written = WrittenOption(id, argv);
    // getopt also answers '?' when a flag is given a value. For --master2=5 the written name is
    // --master2, which differs from the argument and is in the table; an unknown --foo is not in
    // it and goes to the next branch.
    if (id == '?' && written != argv[optind - 1] && OptionId(written) != 0)
      parsed.error = fmt::format("option {} takes no value", written);
    else if (id == '?')
      parsed.error = fmt::format("unknown option {}", written);
    else if (id == ':')
      parsed.error = fmt::format("option {} needs a value", written);
    else if (id == kHelp)
      parsed.help = true;
    else
      parsed.error = TakeOption(id, optarg ? optarg : "", parsed.options, rules, unplugForGiven);
    if (!parsed.error.empty())
      return parsed;
  }
  // getopt either moves plain words behind the options or stops at the first, so a stray word
  // shows up here in both cases.
  if (optind < argc) {
    parsed.error = fmt::format("unexpected argument {:?}", argv[optind]);
    return parsed;
  }
  // The device list is final now, so "--silent 3 --devices 3" works although the rule came first.
  for (const auto& [id, text] : rules) {
    if (id == kOutage)
      parsed.error = ApplyOutage(text, parsed.options);
    else
      parsed.error =
          ApplyFunctionRule(OptionName(id), text, parsed.options.devices,
                            id == kSilent ? &DeviceConfig::silent : &DeviceConfig::shortened);
    if (!parsed.error.empty())
      return parsed;
  }
  // Last, because the unplug options and --link may come in any order.
  parsed.error = CheckUnplug(parsed.options, unplugForGiven);
  return parsed;
}

// The text is an fmt format string whose one placeholder is the program name, so a literal brace
// added to it must be doubled. The defaults and ranges are written out by hand and must be changed
// along with SimOptions, kDefaultUnplugFor and the limits in TakeOption.
std::string UsageText(const char* program) {
  return fmt::format(
      R"(Usage: {} [options]
Simulates a half-duplex RS-485 bus on a pseudo-terminal. The first line on
standard output is the port to open; the traffic log follows. Runs until
SIGINT or SIGTERM.

  -b, --baud N              line rate in bit/s, 10 bit times a byte (default 9600)
  -d, --devices LIST        device addresses, comma-separated (default 1,2)
      --delay DUR           time a device takes before it answers (default 10ms)
      --delay-jitter DUR    and up to DUR more, at random (default 5ms)
      --silent ADDR[:FCS]   the device does not answer (only these codes); repeatable
      --short ADDR[:FCS]    the device answers short (only these codes); repeatable
      --short-length N      bytes in a short answer (default 11)
      --master2             a second master sends fixed-read commands in bursts
      --master2-start DUR   its first burst begins after DUR (default 10s)
      --master2-period DUR  a burst begins every DUR (default 20s)
      --master2-burst DUR   a burst lasts DUR (default 4s)
      --master2-gap DUR     one command every DUR within a burst (default 400ms)
      --master2-jitter DUR  each command up to DUR late, at random (default 50ms)
      --noise DUR           random bytes on the idle line, on average every DUR
      --seed N              seed of the noise and the jitters (default 1)
      --log FILE            write the log to FILE instead of standard output
      --link PATH           a symbolic link to the port at PATH, as /dev/serial/by-id
                            names an adapter; the first line on standard output is
                            then PATH
      --unplug-every DUR    the adapter is pulled out every DUR (needs --link): the
                            port closes and the link goes
      --unplug-for DUR      and plugged in again after DUR, a new pseudo-terminal
                            behind the same link (default 3s)
      --outage ADDR:EVERY:FOR
                            the device falls silent for FOR, every EVERY; repeatable
      --record FILE         one JSON line per event in FILE, times in microseconds:
                            the requests heard, every byte put on the line (delivered
                            or dropped), the bursts, unplugs and outages
  -h, --help                show this text

DUR is a number with ms or s (a bare number is ms). N, ADDR and FCS are read as
quorl reads its own numbers: decimal, hexadecimal after 0x, octal after a
leading 0 (so 010 is 8 and 08 is refused), with an optional sign. LIST and FCS
are separated by commas; an empty LIST is a bus without devices, and an empty
piece between commas is refused. FCS are function codes 0x40..0x47, or 0x80 for
the probe. Any --master2-* option turns the second master on.
)",
      program);
}

}  // namespace bussim
