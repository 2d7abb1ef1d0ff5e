// prepare/preparation.cpp
#include "prepare/preparation.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <tuple>
#include <type_traits>

#include "ndbc/ndbc_fields.hpp"
#include "ndbc/ndbc_file.hpp"
#include "ndbc/station_positions.hpp"
#include "prepare/output_directory.hpp"
#include "prepare/quality_checks.hpp"
#include "prepare/report_page.hpp"
#include "prepare/station_merge.hpp"
#include "report/bucket_reducer.hpp"
#include "runtime/platform.hpp"
#include "runtime/progress_line.hpp"
#include "runtime/run_failure.hpp"
#include "runtime/worker_pool.hpp"

namespace fs = std::filesystem;

namespace prepare {

using ndbc::APD;
using ndbc::diagnostic;
using ndbc::DPD;
using ndbc::facts_of_name;
using ndbc::file_summary;
using ndbc::is_station_id;
using ndbc::is_yearly;
using ndbc::layout_kind;
using ndbc::layout_name;
using ndbc::make_time_key;
using ndbc::minutes_since_1970;
using ndbc::MWD;
using ndbc::name_facts;
using ndbc::name_kind;
using ndbc::ndbc_file_ptr;
using ndbc::observation;
using ndbc::position;
using ndbc::position_table;
using ndbc::read_station_positions;
using ndbc::read_status;
using ndbc::summary_of;
using ndbc::table_facts;
using ndbc::time_key;
using ndbc::time_text;
using ndbc::upper_station_id;
using ndbc::WVHT;

namespace {

// ---------------------------------------------------------------------------
// Inputs

struct input_file {
  std::string path;
  std::string station;      // from --file or the name; empty: the lines give it (hourly2)
  std::uint32_t index = 0;  // command-line order, which decides between duplicates
  bool yearly = false;      // set once read: a yearly layout
  std::string_view layout;  // set once read
};

struct file_identity {
  std::uint64_t device = 0, inode = 0;
  bool operator<(const file_identity& o) const {
    return device != o.device ? device < o.device : inode < o.inode;
  }
};

bool identity_of(const std::string& path, file_identity& out) {
  runtime::platform::file_facts facts = runtime::platform::facts_of_name(path);
  if (!facts.ok) return false;
  out = {facts.device, facts.inode};
  return true;
}

// ---------------------------------------------------------------------------
// Progress on a terminal: the workers count, the main thread draws.

struct reading_progress {
  runtime::progress_line line;
  std::uint64_t files_total = 0;
  std::atomic<std::uint64_t> files_done{0}, bytes_done{0}, records{0};

  void show() {
    if (!line.due()) return;
    const double seconds = line.seconds();
    const double rate = seconds > 0 ? static_cast<double>(records) / seconds : 0;
    char text[160];
    std::snprintf(text, sizeof text, "reading: %llu of %llu files, %.1f MB, %.0f records/s",
                  static_cast<unsigned long long>(files_done.load()),
                  static_cast<unsigned long long>(files_total),
                  static_cast<double>(bytes_done.load()) / 1e6, rate);
    line.show(text);
  }
};

// What one worker thread uses for the station in hand. Its warnings wait in
// the station, so that they come out in station order whatever thread read it.
struct worker {
  output_file file;
  std::vector<char> arena;
  merge_space merge;         // merge.kept: offsets of the records kept, time order
  std::size_t merge_at = 0;  // arena size that triggers the next merge
  std::vector<qc_record> records;
  std::vector<qc_catches> caught;
  std::string line;  // a record's text with masked values
};

// ---------------------------------------------------------------------------
// Stations

struct station {
  std::string id;
  std::vector<std::uint32_t> files;  // its own files (named for it), command-line order
  std::vector<char> pending;         // records from hourly files, not yet spooled
  std::uint64_t spooled = 0;         // bytes in its spool file
  std::uint32_t last_hourly_file = std::numeric_limits<std::uint32_t>::max();
  station_report report;
  // The outcome of its turn.
  std::string warnings;             // whole lines, in the order they arose
  std::string qc_rows;              // its rows of qc.csv not yet spooled
  std::uint64_t qc_spilled = 0;     // bytes of them in their spool
  std::vector<std::uint32_t> gave;  // the files that gave it records, as read
  page_station page;                // what the report page shows of it
  bool had_records = false, without_position = false, outside_box = false, listed = false;
  bool failed = false;
  runtime::run_failure failure;
};

struct run_state {
  explicit run_state(const settings& given) : options(given) {}
  const settings& options;
  output_directory dir;
  output_file open_file;
  std::vector<input_file> files;
  std::set<file_identity> input_identities;
  std::map<file_identity, std::string> input_paths;  // data files, as first named
  std::set<file_identity> table_identities;          // --stations files
  std::map<std::string, station, std::less<>> stations;
  position_table positions;
  preparation_report report;
  std::size_t pending_total = 0;
  std::mutex dir_lock;  // the output directory's list of finished files
  std::set<std::string, std::less<>>
      outside_box;  // left out by --bbox before their files were read
  std::atomic<std::uint64_t> files_read{0}, bytes_read{0}, lines_skipped{0}, comment_lines{0};
  std::atomic<std::size_t> qc_rows_held{0};  // bytes of qc.csv rows waiting in stations
  reading_progress progress;
};

// Warnings of the run as a whole come at once, clear of the progress line.
void warn(run_state& run, const std::string& message) {
  run.progress.line.clear();
  std::fprintf(stderr, "quillmore-prepare: warning: %s\n", message.c_str());
}

// A warning of a station's turn waits in the station; one of the hourly
// files, read before the turns, is shown at once.
void note(run_state& run, station* s, const std::string& message) {
  if (s == nullptr) {
    warn(run, message);
    return;
  }
  s->warnings += "quillmore-prepare: warning: " + message + "\n";
}

constexpr std::size_t station_pending_limit = 256 * 1024;
constexpr std::size_t first_merge = 64 * 1024 * 1024;  // arena bytes
constexpr std::size_t all_pending_limit = 16 * 1024 * 1024;
constexpr int bad_lines_shown_per_file = 5;
// Rows of qc.csv wait in their station until the file is written, but no
// more than this per station, nor in all: the rest wait in part files.
constexpr std::size_t station_qc_rows_limit = 256 * 1024;
constexpr std::size_t all_qc_rows_limit = 16 * 1024 * 1024;

bool station_wanted(const settings& options, std::string_view id) {
  return options.stations.empty() ||
         std::find(options.stations.begin(), options.stations.end(), id) != options.stations.end();
}

// Stations whose position puts them outside --bbox are not read at all; a
// station without a position is never taken as outside.
bool known_outside(const run_state& run, std::string_view id) {
  if (!run.options.has_box) return false;
  auto it = run.positions.find(id);
  return it != run.positions.end() && !inside_box(run.options.bbox, it->second);
}

station& station_named(run_state& run, std::string_view id) {
  auto it = run.stations.find(id);
  if (it == run.stations.end()) {
    it = run.stations.emplace(std::string(id), station{}).first;
    it->second.id = std::string(id);
    it->second.report.id = std::string(id);
  }
  return it->second;
}

// Keeps one record per time in the worker's arena: run whenever the arena
// has grown much, so that a station's memory grows with its distinct times,
// not with its records, and once more at its turn.
void keep_one_per_time(const run_state& run, station& s, worker& w, keeping how) {
  merge_counts counts;
  keep_one_per_time(
      w.arena, [&](std::uint32_t file_index) { return run.files[file_index].yearly; },
      run.options.qc, how, w.merge, counts);
  s.report.duplicates += counts.duplicates;
  s.report.disagreeing += counts.disagreeing;
  if (how == keeping::rewrite_arena) w.merge_at = std::max(first_merge, 2 * w.arena.size());
}

void merge_when_grown(const run_state& run, station& s, worker& w) {
  if (w.arena.size() >= w.merge_at) keep_one_per_time(run, s, w, keeping::rewrite_arena);
}

void write_spool(run_state& run, station& s) {
  if (s.pending.empty()) return;
  s.spooled += append_spool(run.dir, s.id, {s.pending.data(), s.pending.size()});
  run.pending_total -= s.pending.size();
  s.pending.clear();
  s.pending.shrink_to_fit();
}

void spool_all(run_state& run) {
  for (auto& [id, s] : run.stations) write_spool(run, s);
}

void read_spool(run_state& run, station& s, worker& w) {
  write_spool(run, s);
  if (s.spooled == 0) return;
  read_spool_blocks(run.dir, s.id, s.spooled, w.arena,
                    [&](std::vector<char>&) { merge_when_grown(run, s, w); });
  s.spooled = 0;
}

// ---------------------------------------------------------------------------
// Reading one file

std::string where(const input_file& f, std::uint64_t line) {
  return line == 0 ? f.path : f.path + ":" + std::to_string(line);
}

std::string describe(const input_file& f, const diagnostic& d, std::string_view note = {}) {
  std::string text = where(f, d.line) + ": " + d.message + std::string(note);
  if (!d.text.empty()) text += "\n    " + d.text;
  return text;
}

// Reads one file. With `arena`, every record is of `station` (a file named for
// it); without, the lines name their stations (hourly2) and go to spools.
void read_file(run_state& run, input_file& f, station* own, worker* w) {
  std::uint64_t bytes_counted = 0;
  diagnostic why;
  ndbc_file_ptr file = open_ndbc_file(f.path, why);
  if (!file) runtime::fail(describe(f, why));
  observation o;
  int bad_shown = 0;
  std::uint64_t bad_lines = 0;
  bool counted_for_own = false;
  const settings& options = run.options;
  std::uint64_t n = 0;
  for (;; ++n) {
    read_status status = next_observation(*file, o, why);
    if (status == read_status::end) break;
    if (status == read_status::failed) runtime::fail(describe(f, why));
    // The shared counters are touched once in a while, not per line: threads
    // adding to one cache line per record would take turns for it.
    if ((n & 0xffff) == 0xffff) {
      stop_if_requested();
      std::uint64_t bytes = summary_of(*file).bytes_read;
      run.progress.bytes_done += bytes - bytes_counted;
      bytes_counted = bytes;
      run.progress.records += 0x10000;
    }
    const file_summary& facts = summary_of(*file);
    if (status == read_status::bad_line) {
      if (!options.skip_bad_lines) runtime::fail(describe(f, why));
      ++bad_lines;
      if (bad_shown++ < bad_lines_shown_per_file)
        note(run, own, describe(f, why, " (line skipped)"));
      continue;
    }
    f.yearly = is_yearly(facts.kind);
    f.layout = layout_name(facts.kind);

    station* s = own;
    if (facts.kind == layout_kind::hourly2) {
      std::string id = upper_station_id(o.station);
      if (own != nullptr && id != own->id) {
        diagnostic d{
            facts.lines, "a line of station " + id + " in a file of station " + own->id, {}};
        if (!options.skip_bad_lines) runtime::fail(describe(f, d));
        ++bad_lines;
        if (bad_shown++ < bad_lines_shown_per_file)
          note(run, own, describe(f, d, " (line skipped)"));
        continue;
      }
      if (own == nullptr) {
        if (!station_wanted(options, id)) {
          ++run.report.other_stations;
          continue;
        }
        if (known_outside(run, id)) {
          run.outside_box.insert(id);
          continue;
        }
        s = &station_named(run, id);
        if (s->last_hourly_file != f.index) {
          s->last_hourly_file = f.index;
          ++s->report.files;
          s->gave.push_back(f.index);
        }
      }
    } else if (own == nullptr) {
      runtime::fail(
          f.path + ": a " + std::string(layout_name(facts.kind)) +
          " file has no station column, and its name gives no station: name it as NDBC does "
          "(44013.txt, 44013h2012.txt.gz) or give it with --file ID=PATH");
    }
    if (!counted_for_own && own != nullptr) {
      counted_for_own = true;
      ++own->report.files;
      own->gave.push_back(f.index);
    }

    station_report& r = s->report;
    ++r.read;
    time_key key = make_time_key(o.year, o.month, o.day, o.hour, o.minute);
    if ((options.has_from && key < options.from) || (options.has_to && key > options.to)) {
      ++r.outside_window;
      continue;
    }
    if (!options.keep_empty && o.values[WVHT].empty() && o.values[DPD].empty() &&
        o.values[APD].empty() && o.values[MWD].empty()) {
      ++r.empty;
      continue;
    }
    if (w != nullptr) {
      append_record(w->arena, o, key, f.index, facts.lines);
      merge_when_grown(run, *own, *w);
    } else {
      std::size_t before = s->pending.size();
      append_record(s->pending, o, key, f.index, facts.lines);
      run.pending_total += s->pending.size() - before;
      if (s->pending.size() >= station_pending_limit) write_spool(run, *s);
      if (run.pending_total >= all_pending_limit) spool_all(run);
    }
  }
  const file_summary& facts = summary_of(*file);
  if (facts.empty) note(run, own, f.path + ": the file is empty");
  if (facts.headerless && facts.has_layout)
    note(run, own,
         f.path + ": no header line; read as a " + std::string(layout_name(facts.kind)) +
             " file, as its first line's values and year suggest");
  if (bad_lines > static_cast<std::uint64_t>(bad_lines_shown_per_file))
    note(run, own, f.path + ": " + std::to_string(bad_lines) + " bad lines skipped in all");
  run.lines_skipped += bad_lines;
  run.comment_lines += facts.comment_lines;
  run.bytes_read += facts.bytes_read;
  ++run.files_read;
  run.progress.bytes_done += facts.bytes_read - bytes_counted;
  ++run.progress.files_done;
  run.progress.records += n & 0xffff;
}

// ---------------------------------------------------------------------------
// One station's records: time order, one per time, written out.

// The record text's items (after the station id): the time (0-4), the
// fourteen NDBC values (5-18), then hs, an unused number, tp, tm, dir.
constexpr int ndbc_item[4] = {5 + WVHT, 5 + DPD, 5 + APD, 5 + MWD};
constexpr int converter_item[4] = {19, 21, 22, 23};

// The source spelling of item `index` (0-based) of a record's text.
std::string_view item_of(std::string_view text, int index) {
  std::size_t start = 0;
  for (int i = 0; i < index; ++i) start = text.find(' ', start) + 1;
  std::size_t end = text.find_first_of(" \n", start);
  return text.substr(start, end - start);
}

// The record's text with the values of the `masked` quantities (bit q)
// written as missing, in both places the line holds them.
void mask_text(std::string_view text, unsigned masked, std::string& out) {
  out.clear();
  int item = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of(" \n", start);
    bool drop = false;
    for (int q = 0; q < 4; ++q)
      if ((masked & (1u << q)) != 0 && (item == ndbc_item[q] || item == converter_item[q]))
        drop = true;
    out.append(drop ? std::string_view("-999") : text.substr(start, end - start));
    out.push_back(text[end]);
    start = end + 1;
    ++item;
  }
}

// A CSV field, quoted when it holds a comma, a quote or a line end.
void put_csv_field(std::string& out, std::string_view field) {
  if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
    out.append(field);
    return;
  }
  out.push_back('"');
  for (char c : field) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
}

// A station's qc.csv rows that wait on disk go to a spool of their own.
std::string qc_spool_name(const station& s) { return s.id + "-qc"; }

void spill_qc_rows(run_state& run, station& s) {
  if (s.qc_rows.empty()) return;
  s.qc_spilled += append_spool(run.dir, qc_spool_name(s), s.qc_rows);
  s.qc_rows.clear();
  s.qc_rows.shrink_to_fit();
}

// What one check caught at one station, for its warning.
struct check_tally {
  std::uint64_t values = 0, records = 0;
  std::uint32_t first_file = 0;
  std::uint64_t first_line = 0;
};

void add_qc_rows(run_state& run, station& s, const record_head& h, std::string_view text,
                 qc_catches caught, std::array<check_tally, qc_check_count>& tally) {
  const qc_mode mode = run.options.qc;
  const input_file& f = run.files[h.file_index];
  std::string time = time_text(h.key);
  for (int c = 0; c < qc_check_count; ++c) {
    bool in_record = false;
    for (int q = 0; q < 4; ++q)
      if ((caught & caught_bit(q, c)) != 0) {
        ++tally[static_cast<std::size_t>(c)].values;
        in_record = true;
      }
    check_tally& t = tally[static_cast<std::size_t>(c)];
    if (!in_record) continue;
    if (t.records++ == 0) {
      t.first_file = h.file_index;
      t.first_line = h.line;
    }
  }
  for (int q = 0; q < 4; ++q) {
    for (int c = 0; c < qc_check_count; ++c) {
      if ((caught & caught_bit(q, c)) == 0) continue;
      std::string& row = s.qc_rows;
      row += s.id;
      row += ',';
      row += time;
      row += ',';
      row += quantity_names[q];
      row += ',';
      put_csv_field(row, item_of(text, converter_item[q]));
      row += ',';
      row += qc_check_names[c];
      row += ',';
      row += action_name(action_of(static_cast<qc_check>(c), mode));
      row += ',';
      put_csv_field(row, f.path);
      row += ',';
      row += std::to_string(h.line);
      row += '\n';
    }
  }
  if (s.qc_rows.size() >= station_qc_rows_limit) spill_qc_rows(run, s);
}

std::string plural(std::uint64_t n, const char* word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// What the page draws of one station, gathered as its records are written:
// the series reduced to the minimum and maximum of each of 1,000 time buckets,
// the first 2,000 values the checks caught, masked runs past those as spans,
// and the hours of each month with an hs value.
class page_drawing {
 public:
  explicit page_drawing(const std::vector<qc_record>& records)
      : records_(records),
        reducer_(records.empty() ? 0 : records.front().minute,
                 records.empty() ? 0 : records.back().minute, buckets, 4) {
    // A gap is a stretch without records longer than 3 h, or than twice the
    // station's usual step when it reports less often.
    std::vector<std::int64_t> steps;
    steps.reserve(records.size());
    for (std::size_t i = 1; i < records.size(); ++i)
      steps.push_back(records[i].minute - records[i - 1].minute);
    std::int64_t usual = 0;
    if (!steps.empty()) {
      auto middle = steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2);
      std::nth_element(steps.begin(), middle, steps.end());
      usual = *middle;
    }
    reducer_.break_lines_beyond(std::max<std::int64_t>(180, 2 * usual));
  }

  void add(std::size_t k, const record_head& h, std::string_view text, qc_catches caught,
           unsigned masked, qc_mode mode) {
    const std::int64_t minute = records_[k].minute;
    for (int q = 0; q < 4; ++q)
      if (h.wave[q] != no_value && (masked & (1u << q)) == 0)
        reducer_.add(minute, static_cast<std::size_t>(q),
                     static_cast<double>(h.wave[q]) / static_cast<double>(scaled_unit));
    if (h.wave[0] != no_value && (masked & 1u) == 0 && h.key / 100 != last_hour_) {
      last_hour_ = h.key / 100;
      const int month = static_cast<int>(h.key / 1000000);
      if (hs_hours_.empty() || hs_hours_.back().first != month) hs_hours_.emplace_back(month, 0);
      ++hs_hours_.back().second;
    }
    if (caught == 0) return;
    for (int q = 0; q < 4; ++q)
      for (int c = 0; c < qc_check_count; ++c) {
        if ((caught & caught_bit(q, c)) == 0) continue;
        const qc_action action = action_of(static_cast<qc_check>(c), mode);
        page_mark mark{minute, q, qc_check_names[c], action_name(action),
                       std::string(item_of(text, converter_item[q]))};
        if (action != qc_action::masked) {
          add_mark(std::move(mark));
          continue;
        }
        // Masked values wait in their run until it ends or is long enough
        // to be drawn as one span.
        open_span& o = open_[static_cast<std::size_t>(q * qc_check_count + c)];
        if (o.count != 0 && o.last_index + 1 != k) close(o, q, c);
        if (o.count == 0) o.first_minute = minute;
        o.last_minute = minute;
        o.last_index = k;
        if (++o.count < long_run)
          o.waiting.push_back(std::move(mark));
        else
          o.waiting.clear();
      }
  }

  void finish(page_station& p) {
    for (int q = 0; q < 4; ++q)
      for (int c = 0; c < qc_check_count; ++c)
        close(open_[static_cast<std::size_t>(q * qc_check_count + c)], q, c);
    report::reduced_series drawn = reducer_.result();
    p.minutes = std::move(drawn.times);
    for (std::size_t q = 0; q < 4; ++q) p.values[q] = std::move(drawn.values[q]);
    std::stable_sort(marks_.begin(), marks_.end(), [](const page_mark& a, const page_mark& b) {
      return a.minute != b.minute ? a.minute < b.minute : a.quantity < b.quantity;
    });
    p.marks = std::move(marks_);
    p.spans = std::move(spans_);
    // Every month from the first record's to the last's, those without an
    // hs value too.
    p.coverage.clear();
    if (records_.empty()) return;
    std::size_t next = 0;
    for (std::int64_t m = month_of(records_.front().minute), end = month_of(records_.back().minute);
         m <= end; ++m) {
      const int year = static_cast<int>(m / 12), month = static_cast<int>(m % 12) + 1;
      const int key = year * 100 + month;
      std::uint32_t hours = 0;
      if (next < hs_hours_.size() && hs_hours_[next].first == key) hours = hs_hours_[next++].second;
      const std::int64_t start = minutes_since_1970(make_time_key(year, month, 1, 0, 0));
      const std::int64_t after =
          minutes_since_1970(month == 12 ? make_time_key(year + 1, 1, 1, 0, 0)
                                         : make_time_key(year, month + 1, 1, 0, 0));
      p.coverage.emplace_back(key, hours * 60.0 / static_cast<double>(after - start));
    }
  }

 private:
  static constexpr std::size_t buckets = 1000;
  static constexpr std::size_t marks_kept = 2000;
  static constexpr std::size_t spans_kept = 2000;
  static constexpr std::uint64_t long_run = 24;  // masked values in a row drawn as a span
  struct open_span {
    std::int64_t first_minute = 0, last_minute = 0;
    std::size_t last_index = 0;
    std::uint64_t count = 0;
    std::vector<page_mark> waiting;  // a short run's marks
  };

  void add_mark(page_mark mark) {
    if (marks_.size() < marks_kept) marks_.push_back(std::move(mark));
  }

  // Months since year 0, for stepping through them.
  static std::int64_t month_of(std::int64_t minute) {
    using namespace std::chrono;
    year_month_day date{sys_days{days{minute >= 0 ? minute / 1440 : (minute - 1439) / 1440}}};
    return static_cast<std::int64_t>(static_cast<int>(date.year())) * 12 +
           static_cast<std::int64_t>(static_cast<unsigned>(date.month())) - 1;
  }

  void close(open_span& o, int q, int c) {
    if (o.count != 0 && o.count < long_run && marks_.size() + o.waiting.size() <= marks_kept) {
      for (page_mark& m : o.waiting) add_mark(std::move(m));
    } else if (o.count != 0 && spans_.size() < spans_kept) {
      spans_.push_back({o.first_minute, o.last_minute, q, qc_check_names[c], o.count});
    }
    o = {};
  }

  const std::vector<qc_record>& records_;
  report::bucket_reducer reducer_;
  std::vector<page_mark> marks_;
  std::vector<page_span> spans_;
  std::array<open_span, 4 * qc_check_count> open_{};
  std::vector<std::pair<int, std::uint32_t>> hs_hours_;  // yyyymm, hours
  time_key last_hour_ = -1;
};

void write_station(run_state& run, station& s, worker& w) {
  const qc_mode mode = run.options.qc;
  keep_one_per_time(run, s, w, keeping::list_offsets);
  const std::vector<char>& arena = w.arena;
  station_report& r = s.report;
  w.records.clear();
  for (std::size_t offset : w.merge.kept) {
    const record_head h = head_at(arena, offset);
    qc_record q;
    q.minute = minutes_since_1970(h.key);
    for (int k = 0; k < 4; ++k) q.value[k] = h.wave[k];
    w.records.push_back(q);
  }
  run_quality_checks(w.records, mode, w.caught);

  begin_file(run.dir, w.file, observation_file_name(s.id));
  std::string line_start = s.id + " ";
  std::array<check_tally, qc_check_count> tally{};
  page_drawing drawing(w.records);
  for (std::size_t k = 0; k < w.merge.kept.size(); ++k) {
    record_head h = head_at(arena, w.merge.kept[k]);
    std::string_view text(arena.data() + w.merge.kept[k] + sizeof h, h.text_length);
    unsigned masked = w.caught[k] == 0 ? 0 : masked_quantities(w.caught[k], mode);
    write_bytes(w.file, line_start);
    if (masked == 0) {
      write_bytes(w.file, text);
    } else {
      mask_text(text, masked, w.line);
      write_bytes(w.file, w.line);
    }
    ++r.written;
    for (int q = 0; q < 4; ++q)
      if (h.wave[q] == no_value || (masked & (1u << q)) != 0)
        ++r.missing[static_cast<std::size_t>(q)];
    if (r.written == 1) r.first = h.key;
    r.last = h.key;
    if (w.caught[k] != 0) add_qc_rows(run, s, h, text, w.caught[k], tally);
    drawing.add(k, h, text, w.caught[k], masked, mode);
  }
  {
    std::lock_guard<std::mutex> lock(run.dir_lock);
    end_file(run.dir, w.file);
  }

  drawing.finish(s.page);

  for (int c = 0; c < qc_check_count; ++c) {
    const check_tally& t = tally[static_cast<std::size_t>(c)];
    r.caught[static_cast<std::size_t>(c)] = t.values;
    if (t.values == 0) continue;
    note(run, &s,
         s.id + ": " + qc_check_names[c] + " " +
             action_name(action_of(static_cast<qc_check>(c), mode)) + " " +
             plural(t.values, "value") + " (" + plural(t.records, "record") + "), first at " +
             where(run.files[t.first_file], t.first_line));
  }
  if (!s.qc_rows.empty()) {
    std::size_t held = run.qc_rows_held += s.qc_rows.size();
    if (held > all_qc_rows_limit) {
      run.qc_rows_held -= s.qc_rows.size();
      spill_qc_rows(run, s);
    }
  }
}

// One station's turn: read its files and the records the hourly files gave
// it, and write its observation file if it is to be listed.
void take_turn(run_state& run, worker& w, station& s) {
  stop_if_requested();
  w.arena.clear();
  w.merge_at = first_merge;
  for (std::uint32_t index : s.files) read_file(run, run.files[index], &s, &w);
  read_spool(run, s, w);
  if (w.arena.empty()) return;
  s.had_records = true;
  auto where = run.positions.find(s.id);
  if (where == run.positions.end()) {
    s.without_position = true;
    return;
  }
  if (run.options.has_box && !inside_box(run.options.bbox, where->second)) {
    s.outside_box = true;
    return;
  }
  write_station(run, s, w);
  s.listed = true;
}

// Stations take their turns on a few threads, claimed in id order. After a
// failure no station later in that order is begun, and the failure reported
// is that of the first failed station: the same as taking the turns one by
// one.
void take_turns(run_state& run, std::vector<station*>& order) {
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> first_failed{order.size()};
  auto work = [&] {
    worker w;
    for (;;) {
      std::size_t i = next++;
      if (i >= order.size() || i > first_failed.load()) break;
      station& s = *order[i];
      try {
        take_turn(run, w, s);
      } catch (const runtime::run_failure& failure) {
        s.failed = true;
        s.failure = failure;
      } catch (const std::bad_alloc&) {
        s.failed = true;
        s.failure = {"out of memory", 1};
      } catch (const std::exception& e) {
        // Nothing else is thrown on purpose; a thread must not end the
        // process past the clean-up of the output directory.
        s.failed = true;
        s.failure = {std::string("unexpected failure: ") + e.what(), 2};
      }
      if (s.failed) {
        drop_file(w.file);  // its bytes go with the staging folder
        std::size_t seen = first_failed.load();
        while (i < seen && !first_failed.compare_exchange_weak(seen, i)) {
        }
      }
    }
  };
  unsigned threads = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
  threads =
      static_cast<unsigned>(std::min<std::size_t>(threads, std::max<std::size_t>(order.size(), 1)));
  runtime::run_workers(threads, work, [&] { run.progress.show(); });
}

// ---------------------------------------------------------------------------
// The run

void load_positions(run_state& run) {
  for (const std::string& path : run.options.station_tables) {
    table_facts facts = read_station_positions(path, run.positions);
    if (!facts.ok) runtime::fail("--stations: " + facts.error);
    if (facts.stations == 0) warn(run, path + ": no station positions in it");
    file_identity id;
    if (identity_of(path, id)) {
      run.input_identities.insert(id);
      run.table_identities.insert(id);
    }
  }
  for (const auto& [id, where] : run.options.positions) run.positions[id] = where;
}

bool name_ends_with(std::string_view name, std::string_view tail) {
  if (name.size() < tail.size()) return false;
  for (std::size_t i = 0; i < tail.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(name[name.size() - tail.size() + i])) != tail[i])
      return false;
  return true;
}

// What a file that is no standard meteorological file of NDBC's seems to be,
// and what to do with it.
std::string what_it_is(const std::string& path) {
  std::string_view name = path;
  std::size_t slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  if (name_ends_with(name, ".gz")) name.remove_suffix(3);
  if (name_ends_with(name, "station_table.txt") || name_ends_with(name, "activestations.xml"))
    return "a station list; give it with --stations";
  static constexpr std::pair<std::string_view, std::string_view> products[] = {
      {".spec", "spectral wave"},
      {".data_spec", "spectral wave"},
      {".swden", "spectral wave"},
      {".swdir", "spectral wave"},
      {".swdir2", "spectral wave"},
      {".swr1", "spectral wave"},
      {".swr2", "spectral wave"},
      {".ocean", "oceanographic"},
      {".cwind", "continuous winds"},
      {".drift", "drifting buoy"},
      {".supl", "supplemental measurements"},
      {".srad", "solar radiation"},
      {".adcp", "current profile"},
      {".hkp", "housekeeping"},
      {".dart", "tsunami"},
      {".rain", "rain"}};
  for (const auto& [ending, kind] : products)
    if (name_ends_with(name, ending))
      return "NDBC " + std::string(kind) + " data, not standard meteorological";
  // The station, where the name begins with one.
  std::size_t run = 0;
  while (run < name.size() && std::isalnum(static_cast<unsigned char>(name[run]))) ++run;
  std::string id = "ID";
  if (is_station_id(name.substr(0, run)))
    id = upper_station_id(name.substr(0, run));
  else if (run > 5 && is_station_id(name.substr(0, 5)))
    id = upper_station_id(name.substr(0, 5));
  return "not an NDBC file name; name it with --file " + shell_word(id + "=" + path);
}

// Adds one input; a name that gives no station goes to `unplaced`.
void add_input(run_state& run, const std::string& path, const std::string& given_station,
               std::vector<std::string>& unplaced) {
  input_file f;
  f.path = path;
  f.index = static_cast<std::uint32_t>(run.files.size());
  if (!given_station.empty()) {
    f.station = given_station;
  } else {
    name_facts name = facts_of_name(path);
    if (name.kind == name_kind::unknown) {
      unplaced.push_back(path + ": " + what_it_is(path));
      return;
    }
    f.station = name.station;  // empty for hourly2 files
  }
  file_identity id;
  if (identity_of(path, id)) {
    auto [seen, fresh] = run.input_paths.emplace(id, path);
    if (!fresh) {
      warn(run, path + " is the same file as " + seen->second + "; read once");
      return;
    }
    run.input_identities.insert(id);
  }
  run.files.push_back(std::move(f));
}

// "did you mean --station ...?" when missing inputs are named like stations
// that no input file is named for.
std::string station_hint(const run_state& run) {
  std::vector<std::string> ids = run.options.stations;
  bool any = false;
  for (const input_name& input : run.options.inputs) {
    std::error_code ec;
    // NDBC's ids all hold a digit: "data" is no id, whatever its length.
    if (!input.station.empty() || !is_station_id(input.path) ||
        input.path.find_first_of("0123456789") == std::string::npos || fs::exists(input.path, ec))
      continue;
    std::string id = upper_station_id(input.path);
    bool named = false;
    for (const input_name& other : run.options.inputs)
      named |= facts_of_name(other.path).station == id;
    if (named) continue;
    any = true;
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  }
  if (!any) return {};
  std::string text = "; did you mean --station ";
  for (std::size_t i = 0; i < ids.size(); ++i) text += (i == 0 ? "" : ",") + ids[i];
  return text + "?";
}

void expand_inputs(run_state& run) {
  std::vector<std::string> unplaced;
  for (const input_name& input : run.options.inputs) {
    std::error_code ec;
    fs::file_status status = fs::status(input.path, ec);
    if (!fs::exists(status)) {
      runtime::fail("cannot read " + input.path + ": " +
                    (ec ? runtime::system_reason(ec) : runtime::system_reason(ENOENT)) +
                    station_hint(run));
    }
    if (!fs::is_directory(status) || !input.station.empty()) {
      add_input(run, input.path, input.station, unplaced);
      continue;
    }
    std::vector<std::string> names;
    fs::directory_iterator it(input.path, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
      std::error_code ec2;
      if (!it->is_regular_file(ec2)) continue;
      std::string name = it->path().filename().string();
      // Hidden files (.DS_Store, editors' files) are no downloads.
      if (name.empty() || name[0] == '.' || is_preparer_output_name(name)) continue;
      file_identity id;
      if (identity_of(it->path().string(), id) && run.table_identities.count(id) != 0) continue;
      names.push_back(name);
    }
    if (ec) runtime::fail("cannot list " + input.path + ": " + runtime::system_reason(ec));
    std::sort(names.begin(), names.end());
    if (names.empty()) {
      if (run.options.inputs.size() == 1 && !run.options.download)
        runtime::fail("no NDBC files found in " + input.path);
      warn(run, "no NDBC files found in " + input.path);
    }
    // Joined with '/' on every system (Windows takes it too), so that
    // messages, qc.csv and the page name a file alike everywhere.
    const std::string& d = input.path;
    const bool separated = d.back() == '/' || d.back() == '\\';
    for (const std::string& name : names)
      add_input(run, d + (separated ? "" : "/") + name, {}, unplaced);
  }
  if (!unplaced.empty()) {
    std::string list;
    for (const std::string& u : unplaced) list += "\n  " + u;
    runtime::fail(std::to_string(unplaced.size()) + (unplaced.size() == 1 ? " file" : " files") +
                  " cannot be placed (NDBC names its standard meteorological files 44013.txt, "
                  "44013h2012.txt.gz, 4401312024.txt.gz, hour_15.txt):" +
                  list);
  }
  // One station-year as .txt and as .txt.gz: both are read, and the rules for
  // records of one time decide between them.
  std::map<std::string, std::string, std::less<>> plain;
  for (const input_file& f : run.files)
    if (!name_ends_with(f.path, ".gz")) plain.emplace(f.path, f.path);
  for (const input_file& f : run.files)
    if (name_ends_with(f.path, ".gz") && plain.count(f.path.substr(0, f.path.size() - 3)) != 0)
      warn(run,
           f.path.substr(0, f.path.size() - 3) + " and " + f.path +
               " hold the same station and period; both are read, one record per time is kept");
  if (run.files.size() >= (std::uint64_t{1} << 24)) runtime::fail("too many input files");
}

void check_targets_are_not_inputs(run_state& run, const std::vector<std::string>& targets) {
  for (const std::string& target : targets) {
    file_identity id;
    if (identity_of(target, id) && run.input_identities.count(id) != 0)
      runtime::fail(target + " is one of the input files; choose another --out directory");
  }
}

// Ids in a line, the first 20 of them, then how many more.
constexpr std::size_t ids_shown = 20;

std::string first_ids(const std::vector<std::string>& ids, const char* separator) {
  std::string text;
  for (std::size_t i = 0; i < ids.size() && i < ids_shown; ++i)
    text += (i == 0 ? "" : separator) + ids[i];
  if (ids.size() > ids_shown)
    text += " ... and " + std::to_string(ids.size() - ids_shown) + " more";
  return text;
}

// Lines to paste into the command, one per station.
std::string position_lines(const std::vector<std::string>& ids) {
  std::string text;
  for (std::size_t i = 0; i < ids.size() && i < ids_shown; ++i)
    text += "\n  --position " + ids[i] + ",LAT,LON";
  if (ids.size() > ids_shown)
    text += "\n  ... and " + std::to_string(ids.size() - ids_shown) + " more";
  return text;
}

// Why every record a station read was left out.
std::string all_left_out(const station_report& r) {
  const std::string all = "its " + std::to_string(r.read) + (r.read == 1 ? " record" : " records");
  if (r.outside_window == 0)
    return all + (r.read == 1 ? " has" : " have") +
           " no wave value (--keep-empty keeps records without one)";
  if (r.empty == 0) return all + (r.read == 1 ? " lies" : " lie") + " outside --from/--to";
  return all + ": " + std::to_string(r.empty) +
         " without a wave value (--keep-empty keeps them), " + std::to_string(r.outside_window) +
         " outside --from/--to";
}

std::string why_not_listed(const station& s) {
  if (s.outside_box) return "outside --bbox";
  if (s.without_position) return "no position";
  const station_report& r = s.report;
  if (r.outside_window == 0) return "no wave value";
  if (r.empty == 0) return "outside --from/--to";
  return "no wave value or outside --from/--to";
}

std::string nothing_left(const settings& options, std::uint64_t had_records) {
  std::string filters;
  if (!options.stations.empty()) {
    filters += " --station ";
    for (std::size_t i = 0; i < options.stations.size(); ++i)
      filters += (i == 0 ? "" : ",") + options.stations[i];
  }
  if (options.has_from) filters += " --from " + time_text(options.from);
  if (options.has_to) filters += " --to " + time_text(options.to);
  if (options.has_box) {
    char b[128];
    std::snprintf(b, sizeof b, " --bbox %g,%g,%g,%g", options.bbox.west, options.bbox.south,
                  options.bbox.east, options.bbox.north);
    filters += b;
  }
  if (filters.empty())
    return had_records == 0 && !options.keep_empty
               ? "no record in the input files has a wave value (--keep-empty keeps records "
                 "without one)"
               : "no records in the input files";
  return "no station has records left after the filters:" + filters +
         (options.keep_empty ? "" : " (and records without a wave value are left out)");
}

std::string with_slashes(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

// report.html: the run, then the listed stations in catalogue order and the
// others by id.
void write_page_file(run_state& run, const std::vector<station*>& order) {
  const settings& options = run.options;
  page_run page;
  page.time = time_text(options.now);
  page.command_line = options.command_line;
  for (const input_name& input : options.inputs)
    page.inputs.push_back(input.station.empty()
                              ? with_slashes(input.path)
                              : "--file " + input.station + "=" + with_slashes(input.path));
  if (options.has_from) page.window = "--from " + time_text(options.from);
  if (options.has_to)
    page.window += (page.window.empty() ? "" : " ") + ("--to " + time_text(options.to));
  if (page.window.empty()) page.window = "all";
  page.qc_mode = qc_mode_name(options.qc);
  std::vector<page_station> unlisted;
  for (station* s : order) {
    if (!s->listed && s->report.read == 0) continue;
    page_station& p = s->page;
    p.id = s->id;
    p.listed = s->listed;
    if (!s->listed) p.reason = why_not_listed(*s);
    auto where = run.positions.find(s->id);
    if (where != run.positions.end()) {
      p.latitude = where->second.latitude;
      p.longitude = where->second.longitude;
    }
    for (std::uint32_t index : s->gave)
      p.files.push_back(
          {with_slashes(run.files[index].path), std::string(run.files[index].layout)});
    p.counts = s->report;
    (s->listed ? page.stations : unlisted).push_back(std::move(p));
  }
  for (page_station& p : unlisted) page.stations.push_back(std::move(p));
  output_file& out = run.open_file;
  begin_file(run.dir, out, page_file_name);
  write_bytes(out, make_report_page(page));
  end_file(run.dir, out);
}

// qc.csv: the rows of the listed stations, in catalogue order.
void write_qc_file(run_state& run, const std::vector<station*>& order) {
  output_file& out = run.open_file;
  begin_file(run.dir, out, qc_file_name);
  write_bytes(out, "station,time,quantity,value,check,action,file,line\n");
  std::vector<char> block;
  for (station* s : order) {
    if (!s->listed) continue;
    if (s->qc_spilled != 0) {
      block.clear();
      read_spool_back(run.dir, qc_spool_name(*s), s->qc_spilled, block);
      write_bytes(out, std::string_view(block.data(), block.size()));
      s->qc_spilled = 0;
    }
    write_bytes(out, s->qc_rows);
  }
  end_file(run.dir, out);
}

void do_preparation(run_state& run, const before_commit_step& before_commit) {
  const settings& options = run.options;
  load_positions(run);
  expand_inputs(run);
  open_output_directory(run.dir, options.out_dir, options.force);

  // Files named for a station wait for that station's turn; hourly files mix
  // stations and are read first, into a spool file per station.
  for (input_file& f : run.files) {
    if (!f.station.empty()) {
      if (!station_wanted(options, f.station)) continue;
      if (known_outside(run, f.station)) {
        run.outside_box.insert(f.station);
        continue;
      }
      station_named(run, f.station).files.push_back(f.index);
    }
  }
  for (const input_file& f : run.files)
    if (f.station.empty()) ++run.progress.files_total;
  for (const auto& [id, s] : run.stations) run.progress.files_total += s.files.size();
  for (input_file& f : run.files) {
    if (!f.station.empty()) continue;
    read_file(run, f, nullptr, nullptr);
    run.progress.show();
  }

  spool_all(run);
  std::vector<station*> order;
  for (auto& [id, s] : run.stations) order.push_back(&s);
  take_turns(run, order);
  run.progress.line.clear();

  std::vector<std::string> without_position;
  std::vector<std::string> listed;
  std::string catalogue;
  std::uint64_t had_records = 0;
  for (station* s : order) {
    std::fputs(s->warnings.c_str(), stderr);
    if (s->failed) throw s->failure;
    if (!s->listed && s->report.read != 0) {
      station_report& sum = run.report.unlisted;
      ++run.report.unlisted_stations;
      sum.files += s->report.files;
      sum.read += s->report.read;
      sum.outside_window += s->report.outside_window;
      sum.empty += s->report.empty;
      run.report.unlisted_reasons.emplace_back(s->id, why_not_listed(*s));
    }
    if (!s->had_records) continue;
    ++had_records;
    if (s->without_position) without_position.push_back(s->id);
    if (s->outside_box) run.outside_box.insert(s->id);
    if (!s->listed) continue;
    const position& where = run.positions.find(s->id)->second;
    listed.push_back(s->id);
    catalogue += s->id + " " + where.longitude + " " + where.latitude + " " +
                 observation_file_name(s->id) + "\n";
    run.report.stations.push_back(s->report);
  }
  run.report.outside_box = run.outside_box.size();
  for (const std::string& id : options.stations) {
    auto it = run.stations.find(id);
    if (it != run.stations.end() && it->second.had_records) continue;
    if (run.outside_box.count(id) != 0)
      warn(run, "--station " + id + ": it lies outside --bbox");
    else if (it == run.stations.end() || it->second.report.read == 0)
      warn(run, "--station " + id + ": no records of this station in the input files");
    else
      warn(run, "--station " + id + ": " + all_left_out(it->second.report));
  }
  run.report.files = run.files_read;
  run.report.bytes = run.bytes_read;
  run.report.lines_skipped = run.lines_skipped;
  run.report.comment_lines = run.comment_lines;

  if (!without_position.empty()) {
    const std::size_t n = without_position.size();
    const std::string count = std::to_string(n) + (n == 1 ? " station" : " stations");
    if (!options.has_box)
      runtime::fail(
          "no position for " + count + ": " + first_ids(without_position, " ") +
          "\n  give NDBC's station table or activestations.xml with --stations FILE, or each "
          "position with --position ID,LAT,LON (latitude first):" +
          position_lines(without_position));
    // A station that no list places cannot be put inside or outside the box.
    warn(run, "no position for " + count + ", left out: " + first_ids(without_position, " ") +
                  "\n  " + (n == 1 ? "it" : "they") +
                  " may lie inside --bbox: give NDBC's station table or activestations.xml with "
                  "--stations FILE, or each position with --position ID,LAT,LON (latitude first):" +
                  position_lines(without_position));
  }
  if (listed.empty()) runtime::fail(nothing_left(options, had_records));

  output_file& cat = run.open_file;
  begin_file(run.dir, cat, catalogue_name);
  write_bytes(cat, std::to_string(listed.size()) + "\n");
  write_bytes(cat, catalogue);
  end_file(run.dir, cat);
  write_qc_file(run, order);
  if (options.write_page) {
    write_page_file(run, order);
    const std::string dir = with_slashes(options.out_dir);
    run.report.page = dir + (dir.back() == '/' ? "" : "/") + std::string(page_file_name);
  }

  if (before_commit) before_commit(run.dir, run.report);
  check_targets_are_not_inputs(run, target_paths(run.dir));
  check_targets_are_not_inputs(run, old_file_paths(run.dir));
  stop_if_requested();
  commit_output(run.dir);
  run.report.removed = run.dir.dir.removed;
}

}  // namespace

preparation_report run_preparation(const settings& options,
                                   const before_commit_step& before_commit) {
  run_state run(options);
  run.report.qc = options.qc;
  try {
    do_preparation(run, before_commit);
  } catch (...) {
    run.progress.line.clear();
    abandon_output(run.dir, &run.open_file);
    throw;
  }
  return std::move(run.report);
}

std::string shell_word(std::string_view text) {
  bool plain = !text.empty();
  for (char c : text)
    if (!std::isalnum(static_cast<unsigned char>(c)) &&
        std::string_view("._/+-=:,@%").find(c) == std::string_view::npos)
      plain = false;
  if (plain) return std::string(text);
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace prepare
