// prepare/preparation.cpp
#include "prepare/preparation.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <type_traits>

#include "prepare/failure.hpp"
#include "prepare/ndbc_file.hpp"
#include "prepare/output_directory.hpp"
#include "prepare/station_positions.hpp"
#include "prepare/station_records.hpp"
#include "runtime/platform.hpp"

namespace fs = std::filesystem;

namespace prepare {

namespace {

// ---------------------------------------------------------------------------
// Inputs

struct input_file {
  std::string path;
  std::string station;      // from --file or the name; empty: the lines give it (hourly2)
  std::uint32_t index = 0;  // command-line order, which decides between duplicates
  bool yearly = false;      // set once read: a yearly layout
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
// Progress on a terminal, and warnings that must not mix with it.

struct progress_line {
  bool on = false;
  bool shown = false;
  std::chrono::steady_clock::time_point start, last;
  std::uint64_t files_total = 0;
  std::atomic<std::uint64_t> files_done{0}, bytes_done{0}, records{0};
};

progress_line progress;

void clear_progress() {
  if (progress.shown) {
    std::fputs("\r\033[K", stderr);
    progress.shown = false;
  }
}

// Only the main thread shows progress; the workers count.
void show_progress(bool force) {
  if (!progress.on) return;
  auto now = std::chrono::steady_clock::now();
  if (!force && now - progress.last < std::chrono::milliseconds(250)) return;
  progress.last = now;
  double seconds = std::chrono::duration<double>(now - progress.start).count();
  double rate = seconds > 0 ? static_cast<double>(progress.records) / seconds : 0;
  std::fprintf(stderr, "\r\033[Kreading: %llu of %llu files, %.1f MB, %.0f records/s",
               static_cast<unsigned long long>(progress.files_done.load()),
               static_cast<unsigned long long>(progress.files_total),
               static_cast<double>(progress.bytes_done.load()) / 1e6, rate);
  progress.shown = true;
}

void warn(const std::string& message) {
  clear_progress();
  std::fprintf(stderr, "quillmore-prepare: warning: %s\n", message.c_str());
}

// What one worker thread uses for the station in hand. Its warnings wait in
// the station, so that they come out in station order whatever thread read it.
struct worker {
  output_file file;
  std::vector<char> arena;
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
  std::string warnings;                  // whole lines, in the order they arose
  std::vector<std::string> range_notes;  // the first few values outside physical ranges
  bool had_records = false, without_position = false, outside_box = false, listed = false;
  bool failed = false;
  preparation_failure failure;
};

struct run_state {
  const settings& options;
  output_directory dir;
  output_file open_file;
  std::vector<input_file> files;
  std::set<file_identity> input_identities;
  std::map<std::string, station, std::less<>> stations;
  position_table positions;
  preparation_report report;
  std::size_t pending_total = 0;
  std::mutex dir_lock;  // the output directory's list of finished files
  std::set<std::string, std::less<>>
      outside_box;  // left out by --bbox before their files were read
  std::atomic<std::uint64_t> files_read{0}, bytes_read{0}, lines_skipped{0}, comment_lines{0};
};

// A warning of a station's turn waits in the station; one of the hourly
// files, read before the turns, is shown at once.
void note(station* s, const std::string& message) {
  if (s == nullptr) {
    warn(message);
    return;
  }
  s->warnings += "quillmore-prepare: warning: " + message + "\n";
}

constexpr std::size_t station_pending_limit = 256 * 1024;
constexpr std::size_t all_pending_limit = 16 * 1024 * 1024;
constexpr int bad_lines_shown_per_file = 5;
constexpr std::uint64_t out_of_range_shown = 10;

bool station_wanted(const settings& options, std::string_view id) {
  return options.stations.empty() ||
         std::find(options.stations.begin(), options.stations.end(), id) != options.stations.end();
}

bool inside_box(const box& b, const position& p) {
  if (p.lat < b.south || p.lat > b.north) return false;
  if (b.west <= b.east) return p.lon >= b.west && p.lon <= b.east;
  return p.lon >= b.west || p.lon <= b.east;  // the box crosses 180 degrees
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

void read_spool(run_state& run, station& s, std::vector<char>& arena) {
  write_spool(run, s);
  if (s.spooled == 0) return;
  read_spool_back(run.dir, s.id, s.spooled, arena);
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
void read_file(run_state& run, input_file& f, station* own, std::vector<char>* arena) {
  std::uint64_t bytes_counted = 0;
  diagnostic why;
  ndbc_file_ptr file = open_ndbc_file(f.path, why);
  if (!file) fail(describe(f, why));
  observation o;
  int bad_shown = 0;
  std::uint64_t bad_lines = 0;
  bool counted_for_own = false;
  const settings& options = run.options;
  std::uint64_t n = 0;
  for (;; ++n) {
    read_status status = next_observation(*file, o, why);
    if (status == read_status::end) break;
    if (status == read_status::failed) fail(describe(f, why));
    // The shared counters are touched once in a while, not per line: threads
    // adding to one cache line per record would take turns for it.
    if ((n & 0xffff) == 0xffff) {
      stop_if_requested();
      std::uint64_t bytes = summary_of(*file).bytes_read;
      progress.bytes_done += bytes - bytes_counted;
      bytes_counted = bytes;
      progress.records += 0x10000;
    }
    const file_summary& facts = summary_of(*file);
    if (status == read_status::bad_line) {
      if (!options.skip_bad_lines) fail(describe(f, why));
      ++bad_lines;
      if (bad_shown++ < bad_lines_shown_per_file) note(own, describe(f, why, " (line skipped)"));
      continue;
    }
    f.yearly = is_yearly(facts.kind);

    station* s = own;
    if (facts.kind == layout_kind::hourly2) {
      std::string id = upper_station_id(o.station);
      if (own != nullptr && id != own->id) {
        diagnostic d{
            facts.lines, "a line of station " + id + " in a file of station " + own->id, {}};
        if (!options.skip_bad_lines) fail(describe(f, d));
        ++bad_lines;
        if (bad_shown++ < bad_lines_shown_per_file) note(own, describe(f, d, " (line skipped)"));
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
        }
      }
    } else if (own == nullptr) {
      fail(f.path + ": a " + std::string(layout_name(facts.kind)) +
           " file has no station column, and its name gives no station: name it as NDBC does "
           "(44013.txt, 44013h2012.txt.gz) or give it with --file ID=PATH");
    }
    if (!counted_for_own && own != nullptr) {
      counted_for_own = true;
      ++own->report.files;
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
    if (arena != nullptr) {
      append_record(*arena, o, key, f.index, facts.lines);
    } else {
      std::size_t before = s->pending.size();
      append_record(s->pending, o, key, f.index, facts.lines);
      run.pending_total += s->pending.size() - before;
      if (s->pending.size() >= station_pending_limit) write_spool(run, *s);
      if (run.pending_total >= all_pending_limit) spool_all(run);
    }
  }
  const file_summary& facts = summary_of(*file);
  if (facts.empty) note(own, f.path + ": the file is empty");
  if (facts.headerless && facts.has_layout)
    note(own, f.path + ": no header line; read as a " + std::string(layout_name(facts.kind)) +
                  " file, as its first line's values and year suggest");
  if (bad_lines > static_cast<std::uint64_t>(bad_lines_shown_per_file))
    note(own, f.path + ": " + std::to_string(bad_lines) + " bad lines skipped in all");
  run.lines_skipped += bad_lines;
  run.comment_lines += facts.comment_lines;
  run.bytes_read += facts.bytes_read;
  ++run.files_read;
  progress.bytes_done += facts.bytes_read - bytes_counted;
  ++progress.files_done;
  progress.records += n & 0xffff;
}

// ---------------------------------------------------------------------------
// One station's records: time order, one per time, written out.

struct record_ref {
  time_key key;
  std::uint64_t rank;  // lower wins among records of one time
  std::size_t offset;  // of the head in the arena
};

// The source spelling of item `index` (0-based) of a record's text.
std::string_view item_of(std::string_view text, int index) {
  std::size_t start = 0;
  for (int i = 0; i < index; ++i) start = text.find(' ', start) + 1;
  std::size_t end = text.find_first_of(" \n", start);
  return text.substr(start, end - start);
}

void check_ranges(run_state& run, station& s, const record_head& h, std::string_view text) {
  static constexpr const char* names[4] = {"hs", "tp", "tm", "dir"};
  static constexpr const char* limits[4] = {"0 <= hs <= 30 m", "0 < tp <= 40 s", "0 < tm <= 40 s",
                                            "0 <= dir <= 360 degrees"};
  // hs, tp, tm, dir are items 20, 22, 23, 24 of the text after the station id.
  static constexpr int items[4] = {19, 21, 22, 23};
  for (int i = 0; i < 4; ++i) {
    double v = h.wave[i];
    if (std::isnan(v)) continue;
    bool bad = i == 0 ? (v < 0 || v > 30) : i == 3 ? (v < 0 || v > 360) : (v <= 0 || v > 40);
    if (!bad) continue;
    ++s.report.out_of_range;
    if (s.range_notes.size() < out_of_range_shown) {
      const input_file& f = run.files[h.file_index];
      s.range_notes.push_back(where(f, h.line) + ": " + names[i] + " " +
                              std::string(item_of(text, items[i])) + " is outside " + limits[i] +
                              " (station " + s.id + "; written as it is)");
    }
  }
}

void write_station(run_state& run, station& s, worker& w) {
  const std::vector<char>& arena = w.arena;
  std::vector<record_ref> refs;
  for (std::size_t offset = 0; offset < arena.size();) {
    record_head h = head_at(arena, offset);
    bool yearly = run.files[h.file_index].yearly;
    std::uint64_t rank = (static_cast<std::uint64_t>(has_wave(h) ? 0 : 1) << 63) |
                         (static_cast<std::uint64_t>(yearly ? 0 : 1) << 62) |
                         (static_cast<std::uint64_t>(h.file_index) << 40) |
                         (h.line & ((std::uint64_t{1} << 40) - 1));
    refs.push_back({h.key, rank, offset});
    offset += sizeof h + h.text_length;
  }
  std::sort(refs.begin(), refs.end(), [](const record_ref& a, const record_ref& b) {
    return a.key != b.key ? a.key < b.key : a.rank < b.rank;
  });

  station_report& r = s.report;
  begin_file(run.dir, w.file, observation_file_name(s.id));
  std::string line_start = s.id + " ";
  record_head kept{};
  for (std::size_t i = 0; i < refs.size(); ++i) {
    record_head h = head_at(arena, refs[i].offset);
    if (i > 0 && refs[i].key == refs[i - 1].key) {
      ++r.duplicates;
      if (disagrees(h, kept)) ++r.disagreeing;
      continue;
    }
    kept = h;
    std::string_view text(arena.data() + refs[i].offset + sizeof h, h.text_length);
    write_bytes(w.file, line_start);
    write_bytes(w.file, text);
    ++r.written;
    for (int q = 0; q < 4; ++q)
      if (std::isnan(h.wave[q])) ++r.missing[static_cast<std::size_t>(q)];
    if (r.written == 1) r.first = h.key;
    r.last = h.key;
    check_ranges(run, s, h, text);
  }
  std::lock_guard<std::mutex> lock(run.dir_lock);
  end_file(run.dir, w.file);
}

// One station's turn: read its files and the records the hourly files gave
// it, and write its observation file if it is to be listed.
void take_turn(run_state& run, worker& w, station& s) {
  stop_if_requested();
  w.arena.clear();
  for (std::uint32_t index : s.files) read_file(run, run.files[index], &s, &w.arena);
  read_spool(run, s, w.arena);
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
  std::mutex lock;
  std::condition_variable finished;
  std::size_t running = 0;
  auto work = [&] {
    worker w;
    for (;;) {
      std::size_t i = next++;
      if (i >= order.size() || i > first_failed.load()) break;
      station& s = *order[i];
      try {
        take_turn(run, w, s);
      } catch (const preparation_failure& failure) {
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
    std::lock_guard<std::mutex> guard(lock);
    --running;
    finished.notify_all();
  };
  unsigned threads = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
  threads =
      static_cast<unsigned>(std::min<std::size_t>(threads, std::max<std::size_t>(order.size(), 1)));
  std::vector<std::thread> pool;
  running = threads;
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);
  {
    std::unique_lock<std::mutex> guard(lock);
    while (running != 0) {
      finished.wait_for(guard, std::chrono::milliseconds(250));
      show_progress(false);
    }
  }
  for (std::thread& t : pool) t.join();
}

// ---------------------------------------------------------------------------
// The run

void load_positions(run_state& run) {
  for (const std::string& path : run.options.station_tables) {
    table_facts facts = read_station_positions(path, run.positions);
    if (!facts.ok) fail(facts.error);
    if (facts.stations == 0) warn(path + ": no station positions in it");
    file_identity id;
    if (identity_of(path, id)) run.input_identities.insert(id);
  }
  for (const auto& [id, where] : run.options.positions) run.positions[id] = where;
}

void add_input(run_state& run, const std::string& path, const std::string& given_station) {
  input_file f;
  f.path = path;
  f.index = static_cast<std::uint32_t>(run.files.size());
  if (!given_station.empty()) {
    f.station = given_station;
  } else {
    name_facts name = facts_of_name(path);
    if (name.kind == name_kind::unknown)
      fail(path +
           ": not an NDBC file name (44013.txt, 44013h2012.txt.gz, 4401312024.txt.gz, "
           "hour_15.txt); to read it as station ID's file, give --file ID=" +
           path);
    f.station = name.station;  // empty for hourly2 files
  }
  file_identity id;
  if (identity_of(path, id)) run.input_identities.insert(id);
  run.files.push_back(std::move(f));
}

void expand_inputs(run_state& run) {
  for (const input_name& input : run.options.inputs) {
    std::error_code ec;
    fs::file_status status = fs::status(input.path, ec);
    if (!fs::exists(status)) {
      fail("cannot read " + input.path + ": " + (ec ? system_reason(ec) : system_reason(ENOENT)));
    }
    if (!fs::is_directory(status) || !input.station.empty()) {
      add_input(run, input.path, input.station);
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
      if (identity_of(it->path().string(), id) && run.input_identities.count(id) != 0) continue;
      names.push_back(name);
    }
    if (ec) fail("cannot list " + input.path + ": " + system_reason(ec));
    std::sort(names.begin(), names.end());
    if (names.empty()) warn(input.path + ": no files in this directory");
    for (const std::string& name : names)
      add_input(run, (fs::path(input.path) / name).string(), {});
  }
  if (run.files.size() >= (std::uint64_t{1} << 24)) fail("too many input files");
}

std::string filters_text(const settings& options) {
  std::string text;
  if (!options.stations.empty()) {
    text += " --station";
    for (const std::string& s : options.stations) text += " " + s;
  }
  if (options.has_from) text += " --from " + time_text(options.from);
  if (options.has_to) text += " --to " + time_text(options.to);
  if (options.has_box) {
    char b[128];
    std::snprintf(b, sizeof b, " --bbox %g,%g,%g,%g", options.bbox.west, options.bbox.south,
                  options.bbox.east, options.bbox.north);
    text += b;
  }
  if (!options.keep_empty)
    text += " (records without a wave value left out; --keep-empty keeps them)";
  return text;
}

void check_targets_are_not_inputs(run_state& run, const std::vector<std::string>& targets) {
  for (const std::string& target : targets) {
    file_identity id;
    if (identity_of(target, id) && run.input_identities.count(id) != 0)
      fail(target + " is one of the input files; choose another --out directory");
  }
}

void do_preparation(run_state& run, const before_commit_step& before_commit) {
  const settings& options = run.options;
  load_positions(run);
  expand_inputs(run);
  open_output_directory(run.dir, options.out_dir, options.force);

  progress.on = runtime::platform::is_terminal(2);
  progress.start = progress.last = std::chrono::steady_clock::now();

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
    if (f.station.empty()) ++progress.files_total;
  for (const auto& [id, s] : run.stations) progress.files_total += s.files.size();
  for (input_file& f : run.files) {
    if (!f.station.empty()) continue;
    read_file(run, f, nullptr, nullptr);
    show_progress(false);
  }

  spool_all(run);
  std::vector<station*> order;
  for (auto& [id, s] : run.stations) order.push_back(&s);
  take_turns(run, order);
  show_progress(true);
  clear_progress();

  std::vector<std::string> without_position;
  std::vector<std::string> listed;
  std::string catalogue;
  std::uint64_t had_records = 0, range_notes_shown = 0;
  for (station* s : order) {
    std::fputs(s->warnings.c_str(), stderr);
    for (const std::string& n : s->range_notes)
      if (range_notes_shown++ < out_of_range_shown) warn(n);
    if (s->failed) throw s->failure;
    if (!s->listed && s->report.read != 0) {
      station_report& sum = run.report.unlisted;
      ++run.report.unlisted_stations;
      sum.files += s->report.files;
      sum.read += s->report.read;
      sum.outside_window += s->report.outside_window;
      sum.empty += s->report.empty;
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
  for (const std::string& id : options.stations)
    if (!run.stations.count(id) || !run.stations.find(id)->second.had_records)
      warn("--station " + id + ": no records of this station in the input files" +
           (run.outside_box.count(id) ? " (it lies outside --bbox)" : ""));
  run.report.files = run.files_read;
  run.report.bytes = run.bytes_read;
  run.report.lines_skipped = run.lines_skipped;
  run.report.comment_lines = run.comment_lines;

  if (!without_position.empty()) {
    // The first few name the problem; thousands on one line would bury it.
    constexpr std::size_t shown = 20;
    std::string list;
    for (std::size_t i = 0; i < without_position.size() && i < shown; ++i)
      list += " " + without_position[i];
    if (without_position.size() > shown)
      list += " ... and " + std::to_string(without_position.size() - shown) + " more";
    fail("no position for " + std::to_string(without_position.size()) + " station" +
         (without_position.size() == 1 ? "" : "s") + ":" + list +
         "\n  give NDBC's station table or activestations.xml with --stations FILE, or a position "
         "with --position ID,LAT,LON");
  }
  if (listed.empty()) {
    fail(had_records == 0 && options.stations.empty() && !options.has_from && !options.has_to &&
                 !options.has_box && options.keep_empty
             ? std::string("no records in the input files")
             : "no station has records left after the filters:" + filters_text(options));
  }

  output_file& cat = run.open_file;
  begin_file(run.dir, cat, catalogue_name);
  write_bytes(cat, std::to_string(listed.size()) + "\n");
  write_bytes(cat, catalogue);
  end_file(run.dir, cat);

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
  run_state run{options, {}, {}, {}, {}, {}, {}, {}, 0, {}, {}, {}, {}, {}};
  try {
    do_preparation(run, before_commit);
  } catch (...) {
    clear_progress();
    abandon_output(run.dir, &run.open_file);
    throw;
  }
  return std::move(run.report);
}

}  // namespace prepare
