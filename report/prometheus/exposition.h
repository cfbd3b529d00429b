#pragma once

#include <span>
#include <string>
#include <vector>

// Figures as Prometheus reads them: the text exposition format, version 0.0.4.
namespace report {

enum class MetricType { kCounter, kGauge };

struct MetricLabel {
  std::string name;   // [a-zA-Z_][a-zA-Z0-9_]*
  std::string value;  // any text; escaped when written
};

struct MetricSeries {
  std::vector<MetricLabel> labels;
  double value = 0;
};

// One metric with all its series, so that they are written together under
// one HELP and one TYPE line, as the format wants.
struct MetricFamily {
  std::string name;  // [a-zA-Z_:][a-zA-Z0-9_:]*, counters ending in _total
  MetricType type = MetricType::kGauge;
  std::string help;
  std::vector<MetricSeries> series;
};

// The content type of ExpositionText's text, for an HTTP reply.
inline constexpr const char* kExpositionContentType = "text/plain; version=0.0.4; charset=utf-8";

// The families in the order given, each as "# HELP", "# TYPE" and one line
// per series, without timestamps; the text ends with a line feed. A family
// without series is left out: a figure not known yet is not written as 0.
// Label values and HELP texts are escaped, and bytes that are not valid UTF-8
// become U+FFFD, since one bad byte would make Prometheus refuse the whole text.
std::string ExpositionText(std::span<const MetricFamily> families);

}  // namespace report
