// runtime/progress_line.hpp
//
// One line of progress on standard error, redrawn in place, for long work
// (downloading, reading): only when standard error is a terminal, at most
// four times a second, and cleared before anything else is printed there.
// Only the thread that owns it draws; workers count in atomics of their own.
#pragma once

#include <chrono>
#include <string>

namespace runtime {

class progress_line {
 public:
  // Draws only when standard error is a terminal.
  progress_line();

  // Whether a new line is due: the first, or a quarter second after the last.
  bool due();
  void show(const std::string& text);
  void clear();
  double seconds() const;  // since the line was made

 private:
  bool on_ = false;
  bool shown_ = false;
  std::chrono::steady_clock::time_point start_, last_;
};

}  // namespace runtime
