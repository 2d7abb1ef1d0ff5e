// download/download_summary.cpp
#include "download/download_summary.hpp"

#include "ndbc/time_key.hpp"

namespace download {

namespace {

// Months are encoded as year * 100 + month. For example, 202512 steps to 202601, and 202503 steps
// to 202504.
int next_month(int month) { return month % 100 == 12 ? (month / 100 + 1) * 100 + 1 : month + 1; }

// `month % 100` must be 1 to 12. This appends the name from ndbc::month_names, then " 2025" when
// with_year is set.
void add_month(std::string& text, int month, bool with_year) {
  text += ndbc::month_names[month % 100 - 1];
  if (!with_year) return;
  text += ' ';
  text += std::to_string(month / 100);
}

}  // namespace

// Groups runs of consecutive years. For example, {1970, 1971, 1972, 1980} gives "1970-1972, 1980".
std::string year_ranges(const std::vector<int>& years) {
  std::string text;
  for (std::size_t i = 0; i < years.size();) {
    std::size_t last = i;
    while (last + 1 < years.size() && years[last + 1] == years[last] + 1) ++last;
    if (!text.empty()) text += ", ";
    text += std::to_string(years[i]);
    if (last != i) {
      text += '-';
      text += std::to_string(years[last]);
    }
    i = last + 1;
  }
  return text;
}

// A run follows next_month, so it can cross a year. The first month carries its year only when it
// stands alone or when the run spans years. For example, {202511, 202512, 202601} gives "Nov
// 2025-Jan 2026", and {202604, 202605} gives "Apr-May 2026".
std::string month_ranges(const std::vector<int>& months) {
  std::string text;
  for (std::size_t i = 0; i < months.size();) {
    std::size_t last = i;
    while (last + 1 < months.size() && months[last + 1] == next_month(months[last])) ++last;
    if (!text.empty()) text += ", ";
    const bool one_year = months[i] / 100 == months[last] / 100;
    add_month(text, months[i], last == i || !one_year);
    if (last != i) {
      text += '-';
      add_month(text, months[last], true);
    }
    i = last + 1;
  }
  return text;
}

std::string absence_line(const station_absences& station) {
  std::string text;
  // The first part puts the station and ": " in front. Each later part is joined with "; ".
  auto part = [&](const std::string& words) {
    if (text.empty()) {
      text = station.station;
      text += ": ";
    } else {
      text += "; ";
    }
    text += words;
  };
  if (!station.years.empty()) {
    std::string words = "no yearly file for " + year_ranges(station.years);
    // A value of 0 means no year fell back to its months.
    if (station.months_instead != 0) {
      words += " (the months of ";
      words += std::to_string(station.months_instead);
      words += " instead)";
    }
    part(words);
  }
  if (!station.months.empty()) part("no monthly file for " + month_ranges(station.months));
  if (station.current_month) part("no current-month file");
  if (station.realtime) part("no realtime file");
  // The result stays empty when no part applied.
  return text;
}

}  // namespace download
