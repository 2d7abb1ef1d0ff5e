// prepare/report_page.hpp
//
// What the preparer's page (report.html) shows of one run, and the call that
// makes the page from it. The run fills these records as it goes: each
// station's series already reduced for drawing, so that the page's size grows
// with the stations, not with their records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "prepare/preparation.hpp"

namespace prepare {

// A value one check masked, flagged, or (under --qc off) found and kept.
struct page_mark {
  std::int64_t minute = 0;  // minutes since 1970-01-01 00:00 UTC
  int quantity = 0;         // 0 hs, 1 tp, 2 tm, 3 dir
  std::string check;        // "zero-fill", "range", "spike", "stuck"
  std::string action;       // "masked", "flagged", "kept"
  std::string value;        // as spelled in the input
};

// A run of masked values of one quantity and check past the marks kept one by
// one: drawn as a span with its count.
struct page_span {
  std::int64_t first_minute = 0, last_minute = 0;
  int quantity = 0;
  std::string check;
  std::uint64_t count = 0;
};

struct page_file {
  std::string path;    // with '/' on every system
  std::string layout;  // "realtime2", "yearly (2007 on)", ...
};

struct page_station {
  std::string id;
  bool listed = false;   // written to the catalogue
  std::string reason;    // why not, when not listed
  std::string latitude;  // as the catalogue writes them; empty when unknown
  std::string longitude;
  std::vector<page_file> files;
  station_report counts;
  // The series as drawn: one time array (minutes since 1970) shared by hs,
  // tp, tm and dir; NaN where a quantity has no value (a gap, never joined).
  std::vector<std::int64_t> minutes;
  std::vector<double> values[4];
  std::vector<page_mark> marks;  // the first 2,000 of the station, time order
  std::vector<page_span> spans;  // masked runs not covered by `marks`
  // Share of the hours of each month with an hs value, for the coverage
  // strip: (year * 100 + month, share in [0, 1]), months in order.
  std::vector<std::pair<int, double>> coverage;
};

struct page_run {
  std::string time;  // "YYYY-MM-DD hh:mm" UTC, QUILLMORE_PREPARE_NOW when set
  std::string command_line;
  std::vector<std::string> inputs;
  std::string window;                  // "--from ... --to ...", or "all"
  std::string qc_mode;                 // "standard", "strict", "off"
  std::vector<page_station> stations;  // catalogue order, then those not listed by id
};

// The whole page: one self-contained HTML file.
std::string make_report_page(const page_run& run);

}  // namespace prepare
