// prepare/report.cpp
#include "prepare/report.hpp"

#include <cstdio>
#include <string>

namespace prepare {

using ndbc::time_key;
using ndbc::time_text;

namespace {

// A time key of 0 means the station has no such time; it prints as "-".
std::string time_of(time_key key) { return key == 0 ? "-" : time_text(key); }

// Column widths match the format string in add_row, so a change to one needs the same change to
// the other.
constexpr const char* heading =
    "station  files       read    written    dupl  differ   no-wave    window    no-hs    no-tp"
    "    no-tm   no-dir  zero-fill   range   spike   stuck  first             last\n";

void add_row(std::string& out, const station_report& r) {
  char row[320];
  // %llu needs unsigned long long, which std::uint64_t need not be.
  auto n = [](std::uint64_t v) { return static_cast<unsigned long long>(v); };
  std::snprintf(
      row, sizeof row,
      "%-7s %6llu %10llu %10llu %7llu %7llu %9llu %9llu %8llu %8llu %8llu %8llu %10llu %7llu %7llu "
      "%7llu  %-16s  %s\n",
      r.id.c_str(), n(r.files), n(r.read), n(r.written), n(r.duplicates), n(r.disagreeing),
      n(r.empty), n(r.outside_window), n(r.missing[0]), n(r.missing[1]), n(r.missing[2]),
      n(r.missing[3]), n(r.caught[0]), n(r.caught[1]), n(r.caught[2]), n(r.caught[3]),
      time_of(r.first).c_str(), time_of(r.last).c_str());
  out += row;
}

}  // namespace

// Builds one row per listed station, a total row, a legend, one line summing what each quality
// check caught and the action it took under the run's mode, then one closing line.
std::string format_report(const preparation_report& report, const std::string& out_dir) {
  std::string out = heading;
  station_report total;
  total.id = "total";
  for (const station_report& r : report.stations) {
    add_row(out, r);
    total.read += r.read;
    total.written += r.written;
    total.duplicates += r.duplicates;
    total.disagreeing += r.disagreeing;
    total.empty += r.empty;
    total.outside_window += r.outside_window;
    for (std::size_t q = 0; q < 4; ++q) total.missing[q] += r.missing[q];
    for (std::size_t c = 0; c < 4; ++c) total.caught[c] += r.caught[c];
    // 0 means no time, so the total takes the smallest nonzero first: firsts 0, 500 and 300 end at
    // 300.
    if (total.first == 0 || (r.first != 0 && r.first < total.first)) total.first = r.first;
    if (r.last > total.last) total.last = r.last;
  }
  // Stations that were not listed wrote nothing, so only their read, no-wave and window counts
  // join the total; without them the read total would not cover every record read.
  total.read += report.unlisted.read;
  total.empty += report.unlisted.empty;
  total.outside_window += report.unlisted.outside_window;
  // The file count comes from the run rather than being summed over stations.
  total.files = report.files;
  add_row(out, total);
  out +=
      "  dupl: dropped, another record has the same time (differ: with a wave value the record it "
      "lost to lacks or gives otherwise)\n"
      "  no-wave: left out, no wave value; window: left out by --from/--to; no-hs .. no-dir: "
      "written as -999, masked values included\n"
      "  zero-fill .. stuck: values each quality check caught (--qc; listed in qc.csv)\n";
  out += "quillmore-prepare: quality control (--qc " + std::string(qc_mode_name(report.qc)) + "):";
  for (int c = 0; c < qc_check_count; ++c) {
    // Built from the totals, for example "zero-fill masked 3 values, range masked 1 value, spike
    // flagged 0 values, stuck flagged 2 values" under standard.
    std::uint64_t values = total.caught[static_cast<std::size_t>(c)];
    out += std::string(c == 0 ? " " : ", ") + qc_check_names[c] + " " +
           action_name(action_of(static_cast<qc_check>(c), report.qc)) + " " +
           std::to_string(values) + " value" + (values == 1 ? "" : "s");
  }
  out += "\n";
  char tail[512];
  std::snprintf(tail, sizeof tail,
                "quillmore-prepare: read %llu file%s (%.1f MB); wrote %s with %zu station%s",
                static_cast<unsigned long long>(report.files), report.files == 1 ? "" : "s",
                static_cast<double>(report.bytes) / 1e6, out_dir.c_str(), report.stations.size(),
                report.stations.size() == 1 ? "" : "s");
  out += tail;
  if (!report.page.empty()) out += " and " + report.page;
  if (report.lines_skipped != 0)
    out += "; skipped " + std::to_string(report.lines_skipped) + " bad line" +
           (report.lines_skipped == 1 ? "" : "s");
  if (report.unlisted_stations != 0) {
    out += "; " + std::to_string(report.unlisted_stations) + " station" +
           (report.unlisted_stations == 1 ? "" : "s") + " had no record to write:";
    const auto& reasons = report.unlisted_reasons;
    // At most 20 stations are named; with 23 reasons the line names 20, then "... and 3 more".
    for (std::size_t i = 0; i < reasons.size() && i < 20; ++i)
      out += (i == 0 ? " " : ", ") + reasons[i].first + " (" + reasons[i].second + ")";
    if (reasons.size() > 20) out += " ... and " + std::to_string(reasons.size() - 20) + " more";
  }
  if (report.outside_box != 0)
    out += "; left out " + std::to_string(report.outside_box) + " station" +
           (report.outside_box == 1 ? "" : "s") + " outside --bbox";
  out += "\n";
  return out;
}

}  // namespace prepare
