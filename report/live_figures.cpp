/*
 * Asks the builder, taken as const, for its summary so far.
 */
#include "report/live_figures.h"

namespace report {

Summary FiguresSoFar(const SummaryBuilder& builder) {
  return builder.SoFar();
}

}  // namespace report
