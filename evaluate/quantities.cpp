/*
 * Works out which quantity a text or netCDF file holds, orders quantity names for the tables, and
 * reads duration options. detect_quantity tries the header's last column, then the title words,
 * then the file name's tokens, and last falls back to the column name itself; quantity_before
 * ranks the four known quantities ahead of the rest.
 */
#include "evaluate/quantities.hpp"

#include <vector>

namespace evaluate {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::vector<std::string> words_of(std::string_view text, std::string_view separators) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (separators.find(c) != std::string_view::npos) {
      if (!word.empty()) words.push_back(lower(word));
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(lower(word));
  return words;
}

// The last column name of the header's second line, lower-cased.
std::string last_column(const imeds::text_header& header) {
  std::vector<std::string> words = words_of(header.columns, " \t");
  // A trailing unit such as (m) or (deg) is dropped; words_of never yields an empty word, so
  // front() and back() are safe to read.
  while (!words.empty() && words.back().front() == '(' && words.back().back() == ')')
    words.pop_back();
  // A single word is taken as a time field alone, leaving no value column to name.
  if (words.size() < 2) return {};  // no value column beyond a time field
  return words.back();
}

int rank_of(const std::string& quantity) {
  static constexpr std::string_view order[] = {"hs", "tp", "tm", "dir"};
  for (int i = 0; i < 4; ++i)
    if (quantity == order[i]) return i;
  // Every unknown quantity shares rank 4, so quantity_before falls back to names for them.
  return 4;
}

}  // namespace

std::string known_quantity(std::string_view word) {
  const std::string w = lower(word);
  if (w == "hs" || w == "hsig" || w == "swh") return "hs";
  if (w == "tp" || w == "tps") return "tp";
  if (w == "tm" || w == "tm01" || w == "tm02") return "tm";
  if (w == "dir" || w == "mwd") return "dir";
  return {};
}

std::string detect_quantity(const imeds::text_header* header, std::string_view file_name) {
  std::string column;
  if (header != nullptr) {
    column = last_column(*header);
    if (std::string known = known_quantity(column); !known.empty()) return known;
    const std::vector<std::string> words = words_of(header->title, " \t");
    for (std::size_t i = 0; i < words.size(); ++i) {
      const std::string& w = words[i];
      if (w == "wave-height") return "hs";
      if (w == "wind-direction" || w == "wave-direction") return "dir";
      // Only "peak wave-period" and "mean wave-period" tell a period; "wave-period" alone decides
      // nothing.
      if (w == "wave-period" && i > 0 && words[i - 1] == "peak") return "tp";
      if (w == "wave-period" && i > 0 && words[i - 1] == "mean") return "tm";
    }
  }
  for (const std::string& token : words_of(file_name, "_-."))
    if (std::string known = known_quantity(token); !known.empty()) return known;
  // A last column named sec or min, or a generic name, is no quantity; any other unrecognised
  // column name is returned as the quantity.
  if (column.empty() || column == "value" || column == "data" || column == "sec" || column == "min")
    return {};
  return column;
}

bool quantity_before(const std::string& a, const std::string& b) {
  const int ra = rank_of(a), rb = rank_of(b);
  if (ra != rb) return ra < rb;
  // Equal ranks below 4 are the same quantity, so neither comes first; among unknown names plain
  // string order applies: ("tp", "dir") is true, ("wind", "hs") false, ("a", "b") true.
  return ra == 4 && a < b;
}

bool parse_duration(std::string_view text, bool allow_negative, std::int64_t& seconds) {
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    if (negative && !allow_negative) return false;
    text.remove_prefix(1);
  }
  // A '+' is always accepted. At least one digit and the unit, and at most nine digits, so
  // 999999999d still fits in 64 bits.
  if (text.size() < 2 || text.size() > 10) return false;
  std::int64_t unit = 0;
  switch (text.back()) {
    case 's':
      unit = 1;
      break;
    case 'm':
      unit = 60;
      break;
    case 'h':
      unit = 3600;
      break;
    case 'd':
      unit = 86400;
      break;
    default:
      return false;
  }
  std::int64_t number = 0;
  for (char c : text.substr(0, text.size() - 1)) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + (c - '0');
  }
  // "3h" gives 10800, "+5m" gives 300, "-90s" with allow_negative gives −90; seconds is left
  // untouched on any failure.
  seconds = (negative ? -number : number) * unit;
  return true;
}

}  // namespace evaluate
