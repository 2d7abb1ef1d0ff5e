// evaluate/evaluation.hpp
//
// One run: every model against the observations, quantity by quantity and
// station by station (so that memory grows with a station's pairs and the
// pool, not with the files), writing stats.csv, peaks.csv, pairs-audit.csv
// and, when asked, pairs.csv, then the summary tables on standard output.
#pragma once

#include "evaluate/settings.hpp"

namespace evaluate {

// Throws evaluation_failure or imeds::input_failure; returns the exit status.
int run_evaluation(const settings& options);

}  // namespace evaluate
