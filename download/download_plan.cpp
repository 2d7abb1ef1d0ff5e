// download/download_plan.cpp
#include "download/download_plan.hpp"

#include <algorithm>

#include "download/ndbc_addresses.hpp"

namespace download {

using ndbc::box;
using ndbc::days_before;
using ndbc::month_of;
using ndbc::position;
using ndbc::position_table;
using ndbc::time_key;
using ndbc::year_of;

namespace {

// Fills in the kind, station, year and month, and derives the path from the ndbc_addresses
// patterns. The station_list and yearly_listing kinds get no path here. Yearly and realtime files
// are made with month 0.
planned_file file_for(file_kind kind, const std::string& station, int year, int month) {
  planned_file f;
  f.kind = kind;
  f.station = station;
  f.year = year;
  f.month = month;
  switch (kind) {
    case file_kind::yearly:
      f.path = yearly_file_path(station, year);
      break;
    case file_kind::monthly:
      f.path = monthly_file_path(station, year, month);
      break;
    case file_kind::current_month:
      f.path = current_month_file_path(station, month);
      break;
    case file_kind::realtime:
      f.path = realtime_file_path(station);
      break;
    case file_kind::station_list:
    case file_kind::yearly_listing:
      break;
  }
  return f;
}

// Adds one monthly file per month of `year` that lies in the window. For example, year 2025 with
// `from` in March 2025 and `to` in February 2026 gives months 3 to 12, since only the end's own
// year is cut short.
void add_months(std::vector<planned_file>& into, const std::string& station, int year,
                time_key from, time_key to) {
  const int first = year == year_of(from) ? month_of(from) : 1;
  const int last = year == year_of(to) ? month_of(to) : 12;
  for (int m = first; m <= last; ++m)
    into.push_back(file_for(file_kind::monthly, station, year, m));
}

}  // namespace

download_plan plan_downloads(const std::vector<std::string>& stations, time_key from, time_key to,
                             time_key now, const yearly_listing* listing) {
  download_plan plan;
  const int this_year = year_of(now), this_month = month_of(now);
  // A window that reaches past now is cut off at now, so no file for a future month is planned.
  const time_key end = std::min(to, now);
  // The realtime file is wanted only when the window's end falls in the last realtime_days days
  // before now.
  const bool realtime = end >= days_before(now, realtime_days);
  // NDBC publishes last year's files together, some weeks into the year: once
  // the listing names any, a station it lacks has none, not one to come.
  bool last_year_out = false;
  // This is true if any station has a file of last year in the listing, whichever station that is.
  if (listing != nullptr)
    for (const station_year& f : listing->files) last_year_out |= f.year == this_year - 1;
  for (const std::string& station : stations) {
    for (int y = year_of(from); y <= year_of(end); ++y) {
      if (y < this_year) {
        planned_file yearly = file_for(file_kind::yearly, station, y, 0);
        // Only last year's file can fall back to monthly files. Older years never do.
        yearly.months_instead = y == this_year - 1;
        // Without a listing, every past year is asked for.
        if (listing == nullptr || lists(*listing, station, y)) {
          plan.files.push_back(std::move(yearly));
        } else {
          // The listing already shows last year's files, so a station that is missing from it gets
          // no monthly files either.
          if (last_year_out) yearly.months_instead = false;
          // Last year's files are not out yet, so its months are planned at once. The yearly file
          // is still recorded in not_listed.
          if (yearly.months_instead) add_months(plan.files, station, y, from, end);
          plan.not_listed.push_back(std::move(yearly));
        }
        continue;
      }
      const int first = y == year_of(from) ? month_of(from) : 1;
      for (int m = first; m <= month_of(end); ++m) {
        // Months before now's month are finished monthly files. Now's month is the current-month
        // file. Since `end` is never later than now, `m` cannot pass now's month.
        const file_kind kind = m < this_month ? file_kind::monthly : file_kind::current_month;
        plan.files.push_back(file_for(kind, station, y, m));
      }
    }
    // The realtime file comes last for each station, after all of its dated files.
    if (realtime) plan.files.push_back(file_for(file_kind::realtime, station, 0, 0));
  }
  return plan;
}

// Called when a yearly file that was asked for turns out to be absent.
std::vector<planned_file> months_instead(const planned_file& yearly, time_key from, time_key to) {
  std::vector<planned_file> months;
  add_months(months, yearly.station, yearly.year, from, to);
  return months;
}

// The result follows the iteration order of `positions`.
std::vector<std::string> stations_in_box(const position_table& positions, const box& b) {
  std::vector<std::string> inside;
  for (const auto& [id, where] : positions)
    if (inside_box(b, where)) inside.push_back(id);
  return inside;
}

}  // namespace download
