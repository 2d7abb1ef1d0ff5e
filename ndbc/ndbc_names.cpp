// prepare/ndbc_names.cpp
//
// NDBC's names for its standard meteorological files:
//   <id>.txt         realtime2, and also the current month's file
//   <id>h<yyyy>.txt  a year
//   <id><m><yyyy>.txt a finished month of the current year, m = 1-9, a, b, c
//   hour_NN.txt      hourly2, every station for one hour
// each also with ".gz"; ids have 4 to 7 letters and digits in any case.
// The marks that browsers and file managers add to a second copy are passed
// over: "44005h2012.txt (1).gz", "44005h2012 (2).txt.gz",
// "44005h2012.txt.gz.1", "44005h2012 - Copy.txt".
#include <cctype>

#include "ndbc/ndbc_fields.hpp"
#include "ndbc/ndbc_file.hpp"

namespace ndbc {
namespace {

bool all_digits(std::string_view text) {
  for (char c : text) {
    if (!is_digit(c)) return false;
  }
  return !text.empty();
}

std::string upper(std::string_view id) {
  std::string result(id);
  for (char& c : result) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return result;
}

bool ends_with_ignoring_case(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  const std::string_view tail = text.substr(text.size() - suffix.size());
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(tail[i])) != suffix[i]) return false;
  }
  return true;
}

// Removes " (N)", "(N)" and " - Copy" from the end, as often as they come.
void remove_copy_marks(std::string_view& name) {
  for (;;) {
    if (!name.empty() && name.back() == ')') {
      std::size_t open = name.rfind('(');
      if (open != std::string_view::npos &&
          all_digits(name.substr(open + 1, name.size() - open - 2))) {
        name = name.substr(0, open);
        if (!name.empty() && name.back() == ' ') name.remove_suffix(1);
        continue;
      }
    }
    if (ends_with_ignoring_case(name, " - copy")) {
      name.remove_suffix(7);
      continue;
    }
    return;
  }
}

}  // namespace

name_facts facts_of_name(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // "name.gz.1": a download saved again beside the first.
  const std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && all_digits(name.substr(dot + 1)) &&
      (ends_with_ignoring_case(name.substr(0, dot), ".gz") ||
       ends_with_ignoring_case(name.substr(0, dot), ".txt")))
    name = name.substr(0, dot);
  remove_copy_marks(name);
  if (ends_with_ignoring_case(name, ".gz")) name.remove_suffix(3);
  remove_copy_marks(name);
  if (!ends_with_ignoring_case(name, ".txt")) return {};
  name.remove_suffix(4);
  remove_copy_marks(name);

  if (name.size() == 7 && ends_with_ignoring_case(name.substr(0, 5), "hour_") &&
      all_digits(name.substr(5))) {
    const int hour = (name[5] - '0') * 10 + (name[6] - '0');
    if (hour <= 23) return {name_kind::hourly, ""};
    return {};
  }
  if (is_station_id(name)) return {name_kind::realtime_or_month, upper(name)};
  if (name.size() < 9 || !all_digits(name.substr(name.size() - 4))) return {};
  const std::string_view id = name.substr(0, name.size() - 5);
  if (!is_station_id(id)) return {};
  const char mark =
      static_cast<char>(std::tolower(static_cast<unsigned char>(name[name.size() - 5])));
  if (mark == 'h') return {name_kind::yearly, upper(id)};
  if ((mark >= '1' && mark <= '9') || mark == 'a' || mark == 'b' || mark == 'c') {
    return {name_kind::monthly, upper(id)};
  }
  return {};
}

}  // namespace ndbc
