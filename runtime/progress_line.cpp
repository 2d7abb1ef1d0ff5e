// runtime/progress_line.cpp
#include "runtime/progress_line.hpp"

#include <cstdio>

#include "runtime/platform.hpp"

namespace runtime {

// on_ is fixed once, from whether descriptor 2 is a terminal. last_ starts equal to start_, yet
// the first due() still answers true, because shown_ is still false.
progress_line::progress_line()
    : on_(platform::is_terminal(2)), start_(std::chrono::steady_clock::now()), last_(start_) {}

bool progress_line::due() {
  if (!on_) return false;
  const auto now = std::chrono::steady_clock::now();
  // The quarter-second limit holds only after something has been shown; until then every call is
  // due and restamps last_.
  if (shown_ && now - last_ < std::chrono::milliseconds(250)) return false;
  last_ = now;
  return true;
}

void progress_line::show(const std::string& text) {
  if (!on_) return;
  std::fprintf(stderr, "\r\033[K%s", text.c_str());
  shown_ = true;
}

void progress_line::clear() {
  if (shown_) std::fputs("\r\033[K", stderr);
  shown_ = false;
}

double progress_line::seconds() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

}  // namespace runtime
