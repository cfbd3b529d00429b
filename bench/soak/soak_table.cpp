/*
 * Goes over the rows twice, first for the Markdown table, then for the faults of failed checks.
 */
#include "bench/soak/soak_table.h"

#include <fmt/format.h>

namespace soak {

std::string SoakTable(const std::vector<CheckRow>& rows) {
  std::string text = "| check | result | what the run saw |\n| --- | --- | --- |\n";
  for (const CheckRow& row : rows)
    text +=
        fmt::format("| {} | {} | {} |\n", row.name, row.Passed() ? "pass" : "FAIL", row.figures);
  for (const CheckRow& row : rows) {
    if (row.Passed())
      continue;
    // The leading line break leaves a blank line, without which Markdown would read this text as
    // another table row.
    text += fmt::format("\n{} failed:\n", row.name);
    for (const std::string& fault : row.faults)
      text += "  - " + fault + "\n";
    if (row.moreFaults > 0)
      text += fmt::format("  - and {} more\n", row.moreFaults);
  }
  return text;
}

}  // namespace soak
