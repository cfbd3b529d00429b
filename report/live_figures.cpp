#include "report/live_figures.h"

namespace report {

Summary FiguresSoFar(const SummaryBuilder& builder) {
  SummaryBuilder copy(builder);
  return copy.Finish();
}

}  // namespace report
