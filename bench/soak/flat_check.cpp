/*
 * Judges whether each sampled process stayed flat by setting two of its samples side by side: the
 * first that counts from the settling time on, and the last that counts. For a process that asks
 * for it, HeldPortAt decides from the port lines of the log which samples count. Failures and
 * figures of all processes end up in one row. Sample times and the log's arrival times are
 * compared directly, so both must come from the same clock.
 */
#include "bench/soak/flat_check.h"

#include <algorithm>

#include <fmt/format.h>

namespace soak {

namespace {

using report::LineKind;

// A loss the runner reads this soon after a sample had begun before it.
constexpr Micros kLossSettles = 2'000'000;

std::string Mb(std::uint64_t kib) {
  return fmt::format("{:.1f} MB", static_cast<double>(kib) / 1024);
}

}  // namespace

// Replays the port lines and keeps the state left by the latest one at or before `t`; before the
// first of them the answer is false. With `t` at 10 s, a loss read at 11.5 s rejects the sample
// and one read at 12.5 s does not.
bool HeldPortAt(const QuorlLog& log, Micros t) {
  bool held = false;
  for (std::size_t i = 0; i < log.Size(); ++i) {
    const Micros at = log.Line(i).arrived;
    const LineKind kind = log.Parsed(i).kind;
    const bool opened = kind == LineKind::kOpenOk || kind == LineKind::kPortBack;
    // Stopping here relies on the lines standing in order of arrival.
    if (at > t + kLossSettles)
      break;
    if (kind == LineKind::kPortLost && at > t)
      return false;
    if (at <= t && (opened || kind == LineKind::kPortLost))
      held = opened;
  }
  return held;
}

CheckRow CheckFlat(const std::vector<SampledProcess>& processes, const QuorlLog& log,
                   Micros settledAt) {
  CheckRow row;
  row.name = "flat";
  std::vector<std::string> parts;
  for (const SampledProcess& p : processes) {
    std::vector<Sample> counted;
    std::copy_if(p.samples.begin(), p.samples.end(), std::back_inserter(counted),
                 [&](const Sample& s) { return !p.onlyWithPort || HeldPortAt(log, s.t); });
    const auto settled = std::find_if(counted.begin(), counted.end(),
                                      [&](const Sample& s) { return s.t >= settledAt; });
    // The test for none must come first: an empty vector has no `end() - 1`. Past this point the
    // process has at least two samples, which `front()` and `back()` below rely on.
    if (settled == counted.end() || settled == counted.end() - 1) {
      row.Fail(fmt::format("{}: no two samples to compare after it settled", p.name));
      continue;
    }
    const Sample& a = *settled;
    const Sample& b = counted.back();
    if (a.descriptors != b.descriptors)
      row.Fail(fmt::format("{}: {} descriptors when settled, {} at the end", p.name, a.descriptors,
                           b.descriptors));
    if (a.threads != b.threads)
      row.Fail(
          fmt::format("{}: {} threads when settled, {} at the end", p.name, a.threads, b.threads));
    // Only growth fails. The margin is added rather than the values subtracted, because the
    // unsigned difference would wrap when memory shrank.
    if (b.residentKiB > a.residentKiB + p.residentMarginKiB)
      row.Fail(fmt::format("{}: {} KiB resident when settled, {} KiB at the end (margin {} KiB)",
                           p.name, a.residentKiB, b.residentKiB, p.residentMarginKiB));
    // CPU share and peak cover all samples, also those not counted above. 36 CPU seconds over 7200
    // s give 0.005, printed as 0.50%.
    const Sample& first = p.samples.front();
    const Sample& last = p.samples.back();
    const double cpu = last.t > first.t ? (last.cpuSeconds - first.cpuSeconds) /
                                              (static_cast<double>(last.t - first.t) / 1e6)
                                        : 0;
    const std::uint64_t peak =
        std::max_element(p.samples.begin(), p.samples.end(), [](const Sample& x, const Sample& y) {
          return x.residentKiB < y.residentKiB;
        })->residentKiB;
    parts.push_back(fmt::format(
        "{}: descriptors {}, threads {} when settled, {} and {} at the end; resident {} then {} "
        "(peak {}, margin {}); CPU {:.2f}%",
        p.name, a.descriptors, a.threads, b.descriptors, b.threads, Mb(a.residentKiB),
        Mb(b.residentKiB), Mb(peak), Mb(p.residentMarginKiB), cpu * 100));
  }
  for (const std::string& part : parts)
    row.figures += (row.figures.empty() ? "" : "; ") + part;
  return row;
}

}  // namespace soak
