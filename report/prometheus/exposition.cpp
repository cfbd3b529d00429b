#include "report/prometheus/exposition.h"

#include <charconv>
#include <cmath>
#include <string_view>

#include "support/utf8.h"

namespace report {
namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// `text` as valid UTF-8 with a backslash before each of `escaped` and line
// feeds as \n: HELP texts escape the backslash, label values the double quote too.
void AppendEscaped(std::string& out, std::string_view text, std::string_view escaped) {
  while (!text.empty()) {
    char32_t rune = 0;
    const std::size_t length = support::DecodeUtf8(text, rune);
    if (length == 0) {
      out += kReplacementCharacter;
      text.remove_prefix(1);
    } else if (rune == '\n') {
      out += "\\n";
      text.remove_prefix(1);
    } else {
      if (length == 1 && escaped.find(text[0]) != std::string_view::npos)
        out += '\\';
      out += text.substr(0, length);
      text.remove_prefix(length);
    }
  }
}

// The shortest form that reads back as the same value, which Go's ParseFloat
// takes; the format spells the three special values its own way.
void AppendValue(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "NaN";
  } else if (std::isinf(value)) {
    out += value > 0 ? "+Inf" : "-Inf";
  } else {
    char digits[32];
    const auto written = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, written.ptr);
  }
}

void AppendSeries(std::string& out, const std::string& name, const MetricSeries& series) {
  out += name;
  if (!series.labels.empty()) {
    out += '{';
    for (std::size_t i = 0; i < series.labels.size(); ++i) {
      if (i > 0)
        out += ',';
      out += series.labels[i].name;
      out += "=\"";
      AppendEscaped(out, series.labels[i].value, "\\\"");
      out += '"';
    }
    out += '}';
  }
  out += ' ';
  AppendValue(out, series.value);
  out += '\n';
}

}  // namespace

std::string ExpositionText(std::span<const MetricFamily> families) {
  std::string out;
  for (const MetricFamily& family : families) {
    if (family.series.empty())
      continue;
    out += "# HELP ";
    out += family.name;
    out += ' ';
    AppendEscaped(out, family.help, "\\");
    out += "\n# TYPE ";
    out += family.name;
    out += family.type == MetricType::kCounter ? " counter\n" : " gauge\n";
    for (const MetricSeries& series : family.series)
      AppendSeries(out, family.name, series);
  }
  return out;
}

}  // namespace report
