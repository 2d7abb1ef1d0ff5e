// prepare/report.hpp
//
// The closing report of a preparation: one line per station, then totals.
#pragma once

#include <string>

#include "prepare/preparation.hpp"

namespace prepare {

std::string format_report(const preparation_report& report, const std::string& out_dir);

}  // namespace prepare
