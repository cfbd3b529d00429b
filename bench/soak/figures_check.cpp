/*
 * Compares the follower's JSON summary with the one-shot report's, making each difference a fault,
 * and with the whole reference copy's, giving just a count. Both references are first cut by
 * KeepLatest to the list length a follower keeps; the follower's own is left as it is, so a list
 * it let grow too long shows up.
 */
#include "bench/soak/figures_check.h"

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include "report/summary/summary.h"

namespace soak {

namespace {

using Json = nlohmann::json;

// A follower keeps the latest kKeptEvents of each list, and counts them all.
void KeepLatest(Json& j) {
  if (j.is_array()) {
    // Cut from the front before going deeper, so dropped items are not visited.
    if (j.size() > report::kKeptEvents)
      j.erase(j.begin(), j.end() - static_cast<std::ptrdiff_t>(report::kKeptEvents));
    for (Json& item : j)
      KeepLatest(item);
  } else if (j.is_object()) {
    for (auto& [key, value] : j.items())
      KeepLatest(value);
  }
}

std::string Shown(const Json& j, const Json::json_pointer& path) {
  // A differing path may exist on one side only, and at() would throw on the other.
  if (!j.contains(path))
    return "(none)";
  const std::string text = j.at(path).dump();
  constexpr std::size_t kLongest = 80;
  return text.size() > kLongest ? text.substr(0, kLongest) + "..." : text;
}

}  // namespace

CheckRow CheckFigures(const FollowerFigures& f) {
  CheckRow row;
  row.name = "the figures agree";
  // The false makes bad input come back as a discarded value instead of an exception, hence the
  // test before use.
  const Json follower = Json::parse(f.followerJson, nullptr, false);
  Json expected = Json::parse(f.oneShotJson, nullptr, false);
  Json whole = Json::parse(f.wholeJson, nullptr, false);
  if (follower.is_discarded() || expected.is_discarded() || whole.is_discarded()) {
    row.Fail(fmt::format("a summary that is no JSON: the follower's {}, the one-shot report's {}",
                         follower.is_discarded() ? "is not" : "is",
                         expected.is_discarded() || whole.is_discarded() ? "is not" : "is"));
    return row;
  }
  KeepLatest(expected);
  KeepLatest(whole);
  for (const Json& op : Json::diff(expected, follower)) {
    const Json::json_pointer path(op.at("path").get<std::string>());
    row.Fail(fmt::format("{}: the one-shot report has {}, the follower {}", path.to_string(),
                         Shown(expected, path), Shown(follower, path)));
  }
  std::size_t lost = 0;
  std::size_t cut = 0;
  // A cut line is counted on top of linesLost: windows of 3 with a cut and 2 without give 6 lines,
  // 1 of them cut.
  for (const TruncationWindow& w : f.windows) {
    lost += w.linesLost;
    cut += w.cutLine ? 1 : 0;
  }
  const std::size_t differWhole = Json::diff(whole, follower).size();
  row.figures = fmt::format(
      "{} copytruncates cost the follower {} lines ({} of them cut); against the whole reference "
      "copy, {} figures differ",
      f.windows.size(), lost + cut, cut, differWhole);
  return row;
}

}  // namespace soak
