#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "report/output/output_format.h"
#include "report/prometheus/address.h"

namespace report {

struct ReportOptions {
  std::vector<std::string> inputs;  // "-" is standard input; none: standard input
  std::optional<std::string> htmlPath;
  OutputFormat output = OutputFormat::kText;
  bool follow = false;  // read the one input as it grows
  // With --follow: the figures for Prometheus, served, written to a file, and
  // the bus they are labelled with.
  std::optional<MetricsAddress> metrics;
  std::optional<std::string> metricsFile;
  std::optional<std::string> bus;
  bool version = false;
  bool help = false;
};

struct ParsedCommandLine {
  ReportOptions options;
  std::string error;  // set: the command line was refused, for this reason
};

// Reads the arguments after the program name. Options and files may come in
// any order; "--" ends the options.
ParsedCommandLine ParseCommandLine(std::span<const std::string> args);

std::string UsageText();

// "quorl-report 1.0.0", the version of the project it was built from.
std::string VersionText();

}  // namespace report
