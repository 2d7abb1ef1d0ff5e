// report/assets.hpp
//
// The files the pages carry inline, embedded into the program when it is
// built (report/CMakeLists.txt): uPlot, its style and licence, and our own
// helpers.
#pragma once

#include <string_view>

namespace report::assets {

std::string_view uplot_js();
std::string_view uplot_css();
std::string_view uplot_license();
std::string_view report_js();
std::string_view report_css();

}  // namespace report::assets
