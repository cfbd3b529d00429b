/*
 * Picks the printer for a format; a value that matches no case of the switch is printed as text.
 */
#include "report/output/output_format.h"

#include "report/output/json_output.h"
#include "report/output/text_output.h"

namespace report {

std::string SummaryIn(OutputFormat format, const Summary& summary) {
  switch (format) {
    case OutputFormat::kText:
      return SummaryText(summary);
    case OutputFormat::kJson:
      return SummaryJson(summary);
  }
  return SummaryText(summary);
}

}  // namespace report
