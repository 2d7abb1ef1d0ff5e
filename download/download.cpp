// download/download.cpp
#include "download/download.hpp"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <system_error>
#include <thread>
#include <tuple>

#include "download/download_plan.hpp"
#include "download/download_summary.hpp"
#include "download/http_fetch.hpp"
#include "download/ndbc_addresses.hpp"
#include "download/yearly_listing.hpp"
#include "ndbc/station_positions.hpp"
#include "runtime/platform.hpp"
#include "runtime/progress_line.hpp"
#include "runtime/run_failure.hpp"
#include "runtime/stop_requests.hpp"
#include "runtime/worker_pool.hpp"

namespace fs = std::filesystem;

namespace download {

using ndbc::box;
using ndbc::days_before;
using ndbc::position;
using ndbc::position_table;
using ndbc::table_facts;
using ndbc::time_key;
using ndbc::year_of;

namespace {

// Fills a local cache with the station lists, a listing of yearly files and each station's data
// files for a time window, then says what came, what the server lacks and what failed.
// download_inputs works in three settle phases: first the station lists and the listing, whose
// contents choose the stations and years; then the planned data files; then monthly files standing
// in for yearly files the server answered 404 to. Each phase must finish before the next, since
// its outcome feeds the next plan. settle takes what the cache already holds on the calling thread
// and hands the rest to worker threads that share the atomic counters and progress of one
// download_run. fetch writes each body under a hidden temporary name, rejects HTML pages and cut
// gzip files, then renames the file into place or records a 404 marker beside it.
enum class file_state {
  wanted,   // not looked at yet
  cached,   // the cache has it, fresh enough
  fetched,  // downloaded into the cache by this run
  absent,   // the server answered 404 (now, or within the day: `remembered`)
  failed,   // could not be had: `reason` says why
};

// A file of the plan, or one of the lists that choose the plan (no station).
struct wanted_file : planned_file {
  // Only files that end cached or fetched are handed on as inputs; absent and failed ones are
  // reported.
  file_state state = file_state::wanted;
  // Set only when the absence came from a 404 marker already in the cache rather than from a
  // request of this run; the reports word the two differently.
  bool remembered = false;
  std::string reason;
  // Counts HTTP requests for this file across retries; tries_text shows the count only when it is
  // above one.
  int requests = 0;
};

// How long a cached file counts as fresh, by kind; for example a realtime file written 90 minutes
// ago is older than 1h and is fetched again.
std::chrono::seconds kept_for(file_kind kind) {
  using namespace std::chrono_literals;
  switch (kind) {
    case file_kind::yearly:
    case file_kind::monthly:
      return std::chrono::seconds::max();  // NDBC does not change them
    case file_kind::current_month:
    case file_kind::realtime:
      return 1h;
    case file_kind::station_list:
    case file_kind::yearly_listing:
      return 24h;
  }
  // Reached only with a value outside the listed kinds; a zero keep makes younger_than false
  // unless any age is allowed.
  return 0s;
}

// A 404 marker stands for a day; after that the server is asked again.
constexpr std::chrono::hours absent_kept_for{24};

// The cache's answer for a path: a file younger than `keep`, or a 404
// marker younger than a day. --offline takes either at any age.
struct cache_look {
  bool file = false;
  bool absent = false;
};

// A link in the cache is never taken, nor followed: the file is fetched
// again and put in its place.
bool younger_than(const fs::path& path, std::chrono::seconds keep, bool any_age) {
  std::error_code ec;
  // symlink_status does not follow the link, so a link fails the regular-file test; a missing path
  // also gives false.
  if (!fs::is_regular_file(fs::symlink_status(path, ec))) return false;
  // A keep of max never expires, so the write time is not read at all.
  if (any_age || keep == std::chrono::seconds::max()) return true;
  auto written = fs::last_write_time(path, ec);
  if (ec) return false;
  // For example, a file written 30 minutes ago with a one-hour keep is fresh.
  return fs::file_time_type::clock::now() - written < keep;
}

std::string marker_name(const fs::path& file) {
  // The marker is hidden beside the file: data/x.txt gets data/.x.txt.404.
  return (file.parent_path() / ("." + file.filename().string() + ".404")).string();
}

// ---------------------------------------------------------------------------
// Progress on a terminal: files done, bytes, rate.

struct download_progress {
  runtime::progress_line line;
  std::size_t total = 0;
  // done and received are atomic because worker threads add to them while the main thread reads
  // them in show.
  std::atomic<std::size_t> done{0};
  std::atomic<std::uint64_t> received{0};

  void show() {
    // due limits how often the line is redrawn.
    if (!line.due()) return;
    const double seconds = line.seconds();
    const double bytes = static_cast<double>(received.load());
    const double rate = seconds > 0 ? bytes / seconds : 0.0;
    char text[160];
    // Rates under 1e6 bytes per second show as whole kB/s, others as MB/s with one decimal: 250000
    // gives "250 kB/s", 2500000 gives "2.5 MB/s".
    std::snprintf(text, sizeof text, "downloading: %zu of %zu files, %.1f MB, %.*f %s", done.load(),
                  total, bytes / 1e6, rate < 1e6 ? 0 : 1, rate < 1e6 ? rate / 1e3 : rate / 1e6,
                  rate < 1e6 ? "kB/s" : "MB/s");
    line.show(text);
  }
  void clear() { line.clear(); }
};

// ---------------------------------------------------------------------------
// One file

// Temporary names of this process: its own token, then a counter.
std::string process_token() {
  std::random_device device;
  auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
  // A random value shifted 20 bits left, mixed with steady-clock ticks, so that two processes
  // sharing a cache seldom make the same temporary names.
  return std::to_string((static_cast<std::uint64_t>(device()) << 20) ^
                        static_cast<std::uint64_t>(ticks));
}

struct download_run {
  explicit download_run(const request& given) : options(given) {}
  const request& options;
  // Fixed for the run; the temporaries counter then makes each temporary name unique within it.
  const std::string token = process_token();
  download_progress progress;
  std::atomic<std::uint64_t> temporaries{0};
  // Atomic because fetch runs on several threads at once and adds to these.
  std::atomic<std::uint64_t> requests{0};
  std::atomic<std::uint64_t> bytes_fetched{0};
};

std::string address_of(const download_run& run, const wanted_file& w) {
  // Plain concatenation: the server address and the file path must join as given.
  return run.options.ndbc_address + w.path;
}

// A folder's index is kept as index.html in it.
fs::path cache_path(const download_run& run, const wanted_file& w) {
  fs::path path = fs::path(run.options.cache_dir) / w.path;
  // A path ending in a slash, such as "a/b/", is kept as cache_dir/a/b/index.html.
  return w.path.ends_with('/') ? path / "index.html" : path;
}

// Looks in the cache; true when that settles the file.
bool take_from_cache(const download_run& run, wanted_file& w) {
  // With --refresh the cache is never consulted and every file is requested.
  if (run.options.refresh) return false;
  fs::path file = cache_path(run, w);
  bool offline = run.options.offline;
  if (younger_than(file, kept_for(w.kind), offline)) {
    w.state = file_state::cached;
    return true;
  }
  // A marker is only consulted when no fresh file was found; --offline takes it at any age.
  if (younger_than(marker_name(file), absent_kept_for, offline)) {
    w.state = file_state::absent;
    w.remembered = true;
    return true;
  }
  // Offline with neither file nor marker, the file fails without any request.
  if (offline) {
    w.state = file_state::failed;
    w.reason = "not in the cache (--offline)";
    return true;
  }
  return false;
}

// Only the text is lowered, so start must already be lower case.
bool starts_with_ignoring_case(std::string_view text, std::string_view start) {
  if (text.size() < start.size()) return false;
  for (std::size_t i = 0; i < start.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != start[i]) return false;
  return true;
}

// A web page where a data file was expected: the server's type says so, or
// the body starts as HTML does (for the XML list) or with markup at all.
bool is_html(const std::string& path, const std::string& content_type, bool xml_expected) {
  // The server's content type decides first; otherwise up to 256 bytes of the body are looked at.
  if (starts_with_ignoring_case(content_type, "text/html")) return true;
  char head[256];
  std::size_t n = 0;
  // If the file cannot be opened, n stays 0 and the body test below returns false.
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
  }
  std::string_view text(head, n);
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  if (starts_with_ignoring_case(text, "<!doctype html") || starts_with_ignoring_case(text, "<html"))
    return true;
  // For an XML file a leading '<' is expected, so only the HTML openings above count; for other
  // files any leading '<' counts as markup.
  return !xml_expected && !text.empty() && text.front() == '<';
}

// Whether a gzip file is whole: every member ends where it says, and
// nothing follows the last one. A server that closes a connection of
// unknown length early leaves a file that the transfer alone cannot tell.
bool whole_gzip(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  z_stream z{};
  // 16 + MAX_WBITS makes zlib expect gzip headers and trailers rather than a raw stream.
  bool ok = inflateInit2(&z, 16 + MAX_WBITS) == Z_OK;
  bool in_member = false;
  int members = 0;
  std::vector<unsigned char> in(1 << 16), out(1 << 16);
  while (ok) {
    std::size_t n = std::fread(in.data(), 1, in.size(), f);
    if (n == 0) break;
    z.next_in = in.data();
    z.avail_in = static_cast<uInt>(n);
    while (ok && z.avail_in != 0) {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      // in_member stays true unless inflate reaches a member's end, so a file stopping inside a
      // member ends with it set.
      in_member = true;
      int status = inflate(&z, Z_NO_FLUSH);
      if (status == Z_STREAM_END) {
        in_member = false;
        ++members;
        // Resetting lets the next bytes be read as a further member; bytes after the last member
        // that are not a member fail in inflate.
        ok = inflateReset(&z) == Z_OK;
      } else if (status != Z_OK && status != Z_BUF_ERROR) {
        ok = false;
      }
    }
  }
  // An empty file gives zero members and so false.
  ok = ok && members != 0 && !in_member && !std::ferror(f);
  inflateEnd(&z);
  std::fclose(f);
  return ok;
}

void remove_quietly(const std::string& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

// Writes `bytes` to `target` through a temporary name in its folder.
bool land_small_file(download_run& run, const std::string& target, const std::string& bytes) {
  std::string temporary =
      target + "." + run.token + "." + std::to_string(run.temporaries++) + ".part";
  std::FILE* f = std::fopen(temporary.c_str(), "wb");
  bool ok = f != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (f != nullptr && std::fclose(f) != 0) ok = false;
  std::error_code ec;
  if (ok) fs::rename(temporary, target, ec);
  // The temporary is removed after any failed write, close or rename; the target is left as it
  // was.
  if (!ok || ec) remove_quietly(temporary);
  return ok && !ec;
}

std::string tries_text(int requests) {
  // One request gives an empty string, three give " (3 tries)".
  return requests == 1 ? std::string() : " (" + std::to_string(requests) + " tries)";
}

void fetch(download_run& run, http_client& client, wanted_file& w) {
  const request& options = run.options;
  const std::string address = address_of(run, w);
  const fs::path file = cache_path(run, w);
  std::error_code ec;
  // The folder is made before any request so that the temporary can be written in it.
  fs::create_directories(file.parent_path(), ec);
  if (ec) {
    w.state = file_state::failed;
    w.reason = "cannot make the cache folder " + file.parent_path().string() + ": " +
               runtime::system_reason(ec.value());
    return;
  }
  const std::string target = file.string();
  const bool xml = w.path.ends_with(".xml");
  for (int attempt = 0;; ++attempt) {
    // The stop request is checked before every attempt, the first included.
    if (runtime::stop_requested() != 0) {
      w.state = file_state::failed;
      w.reason = "interrupted";
      return;
    }
    if (attempt > 0) {
      // The delay doubles with each retry, capped at 60 s: with 500 ms the retries wait 500, 1000,
      // 2000 ms and so on.
      std::int64_t delay = static_cast<std::int64_t>(options.retry_delay_ms) << (attempt - 1);
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min<std::int64_t>(delay, 60000)));
    }
    // Hidden, and never a name the cache looks for.
    std::string temporary =
        (file.parent_path() / ("." + file.filename().string() + "." + run.token + "." +
                               std::to_string(run.temporaries++) + ".part"))
            .string();
    // The body goes to the temporary, and bytes are added to received as they come, for the
    // progress line.
    http_outcome got = client.get(address, temporary, options.timeout_seconds,
                                  options.max_file_bytes, run.progress.received);
    ++w.requests;
    ++run.requests;
    run.bytes_fetched += got.bytes;  // what came, whether or not the file is had
    // attempt counts from 0, so --retries R allows at most R + 1 requests.
    bool again = attempt < options.retries;
    switch (got.what) {
      case http_outcome::kind::received:
        // The yearly listing is exempt from the HTML test; an HTML page is not retried.
        if (w.kind != file_kind::yearly_listing && is_html(temporary, got.content_type, xml)) {
          remove_quietly(temporary);
          w.state = file_state::failed;
          w.reason = "an HTML page came where a text file was expected";
          return;
        }
        // Only .gz files are checked whole; a cut one is requested again while retries remain.
        if (w.path.ends_with(".gz") && !whole_gzip(temporary)) {
          remove_quietly(temporary);
          if (again) continue;
          w.state = file_state::failed;
          w.reason =
              "the file came cut short or damaged (not a whole gzip file)" + tries_text(w.requests);
          return;
        }
        // The rename replaces any stale copy in one step, so the cache never holds a partly
        // written file under its own name.
        fs::rename(temporary, target, ec);
        if (ec) {
          remove_quietly(temporary);
          w.state = file_state::failed;
          w.reason =
              "cannot put it in the cache as " + target + ": " + runtime::system_reason(ec.value());
          return;
        }
        // A file that now exists drops any earlier 404 marker.
        remove_quietly(marker_name(file));
        w.state = file_state::fetched;
        return;
      case http_outcome::kind::not_found:
        remove_quietly(temporary);
        remove_quietly(target);  // an hour-old realtime file of a station that has stopped
        // The marker holds the address; if it cannot be written, the absence counts for this run
        // only.
        land_small_file(run, marker_name(file), "404 " + address + "\n");
        w.state = file_state::absent;
        return;
      case http_outcome::kind::http_error:
        remove_quietly(temporary);
        // Only 5xx and 429 are retried; any other status, such as 403, fails at once.
        if ((got.status >= 500 || got.status == 429) && again) continue;  // busy: later
        w.state = file_state::failed;
        w.reason =
            "the server answered HTTP " + std::to_string(got.status) + tries_text(w.requests);
        return;
      case http_outcome::kind::network_error:
        remove_quietly(temporary);
        // Errors the client marks permanent are not retried.
        if (again && !got.permanent) continue;
        w.state = file_state::failed;
        w.reason = (got.timed_out ? "too slow or silent for " +
                                        std::to_string(options.timeout_seconds) + " s (--timeout)"
                                  : got.reason) +
                   tries_text(w.requests);
        return;
      case http_outcome::kind::too_large:
        remove_quietly(temporary);
        w.state = file_state::failed;
        // With a limit of 50'000'000 bytes this reads "larger than 50 MB".
        w.reason = "larger than " + std::to_string(options.max_file_bytes / 1'000'000) +
                   " MB (--max-file-size); cut off";
        return;
      case http_outcome::kind::local_error:
        remove_quietly(temporary);
        w.state = file_state::failed;
        w.reason = got.reason;
        return;
    }
  }
}

// Settles every file of `files`: from the cache, or downloaded on up to
// --jobs threads while the main thread shows progress.
void settle(download_run& run, const std::vector<wanted_file*>& files) {
  std::vector<wanted_file*> to_fetch;
  for (wanted_file* w : files)
    if (!take_from_cache(run, *w)) to_fetch.push_back(w);
  if (to_fetch.empty()) return;

  static std::once_flag started;
  // http_start runs once per process, though settle is called up to three times.
  std::call_once(started, http_start);
  download_progress& progress = run.progress;
  // total grows with each call, so the progress line counts every phase of the run.
  progress.total += to_fetch.size();
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    http_client client;
    for (;;) {
      // next is the shared index: each worker claims the following file until none is left or a
      // stop is requested.
      std::size_t i = next++;
      if (i >= to_fetch.size() || runtime::stop_requested() != 0) break;
      try {
        fetch(run, client, *to_fetch[i]);
      } catch (const std::exception& e) {
        to_fetch[i]->state = file_state::failed;
        to_fetch[i]->reason = std::string("unexpected failure: ") + e.what();
      }
      ++progress.done;
    }
  };
  const std::size_t threads =
      std::min<std::size_t>(static_cast<std::size_t>(run.options.jobs), to_fetch.size());
  // The main thread redraws progress while the workers run.
  runtime::run_workers(threads, work, [&] { progress.show(); });
  if (runtime::stop_requested() != 0) {
    progress.clear();
    // An interrupted run ends with the stop request's value as its status.
    runtime::fail("interrupted; nothing was prepared (what came is kept in the cache)",
                  runtime::stop_requested());
  }
}

// ---------------------------------------------------------------------------
// What covers the window

void add_planned(std::vector<std::unique_ptr<wanted_file>>& into,
                 const std::vector<planned_file>& planned) {
  for (const planned_file& p : planned) {
    into.push_back(std::make_unique<wanted_file>());
    // Only the planned_file part is copied; state, reason and counts keep their defaults.
    static_cast<planned_file&>(*into.back()) = p;
  }
}

std::vector<wanted_file*> pointers(const std::vector<std::unique_ptr<wanted_file>>& files,
                                   std::size_t from = 0) {
  std::vector<wanted_file*> list;
  for (std::size_t i = from; i < files.size(); ++i) list.push_back(files[i].get());
  return list;
}

std::string megabytes(std::uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
  return text;
}

// What could not be had, in the order of `files`, and with --verbose each
// file that is not on the server; returns how many could not be had.
std::size_t report_files(const download_run& run,
                         const std::vector<std::unique_ptr<wanted_file>>& files) {
  std::size_t failed = 0;
  for (const auto& w : files) {
    const std::string address = address_of(run, *w);
    // A station list that is absent is news; a data file, usual (see report_absences).
    if (w->state == file_state::absent &&
        (run.options.verbose || w->kind == file_kind::station_list)) {
      std::string text = "quillmore-prepare: not on the server (404";
      text += w->remembered ? ", remembered from an earlier run): " : "): ";
      text += address;
      if (w->months_instead) text += "; the months of " + std::to_string(w->year) + " instead";
      std::fprintf(stderr, "%s\n", text.c_str());
    } else if (w->state == file_state::failed) {
      ++failed;
      // With --keep-going the same failure is a warning; it is counted either way.
      if (run.options.keep_going)
        std::fprintf(stderr,
                     "quillmore-prepare: warning: cannot have %s: %s; going on without it\n",
                     address.c_str(), w->reason.c_str());
      else
        std::fprintf(stderr, "quillmore-prepare: cannot have %s: %s\n", address.c_str(),
                     w->reason.c_str());
    }
  }
  return failed;
}

// One line per station that lacks files, the yearly files the listing lacks
// among them, then the number of 404s.
void report_absences(const download_run& run, const std::vector<std::string>& stations,
                     const std::vector<std::unique_ptr<wanted_file>>& files,
                     const std::vector<planned_file>& not_listed) {
  std::map<std::string, station_absences> lacking;
  auto lack_year = [&](const planned_file& f) {
    station_absences& a = lacking[f.station];
    a.years.push_back(f.year);
    // months_instead keeps the year whose months were asked for instead.
    if (f.months_instead) a.months_instead = f.year;
  };
  std::size_t absent = 0, remembered = 0;
  for (const auto& w : files) {
    if (w->state != file_state::absent || w->kind == file_kind::station_list) continue;
    ++absent;
    remembered += w->remembered;
    station_absences& a = lacking[w->station];
    switch (w->kind) {
      case file_kind::yearly:
        lack_year(*w);
        break;
      case file_kind::monthly:
        // Months are kept as yyyymm, so July 2023 is 202307 and sorting puts them in time order.
        a.months.push_back(w->year * 100 + w->month);
        break;
      case file_kind::current_month:
        a.current_month = true;
        break;
      case file_kind::realtime:
        a.realtime = true;
        break;
      case file_kind::station_list:
      case file_kind::yearly_listing:
        break;
    }
  }
  // Years the listing lacks join the station lines but not the count of 404s.
  for (const planned_file& f : not_listed) lack_year(f);
  // Lines follow the order of stations, and only stations lacking something get one.
  for (const std::string& id : stations) {
    auto it = lacking.find(id);
    if (it == lacking.end()) continue;
    station_absences& a = it->second;
    a.station = id;
    std::sort(a.years.begin(), a.years.end());
    std::sort(a.months.begin(), a.months.end());
    std::fprintf(stderr, "quillmore-prepare: %s\n", absence_line(a).c_str());
  }
  // The closing count is printed only when at least one file was a 404.
  if (absent == 0) return;
  std::string text = "quillmore-prepare: " + std::to_string(absent) +
                     (absent == 1 ? " file" : " files") + " not on the server (404)";
  if (remembered != 0)
    text += ", " + std::to_string(remembered) + " remembered from an earlier run";
  if (!run.options.verbose) text += "; --verbose lists each address";
  std::fprintf(stderr, "%s\n", text.c_str());
}

// Reads the listing of yearly files that the run settled; false, with a
// warning, when there is none to go by.
bool take_listing(download_run& run, const wanted_file& w, yearly_listing& listing) {
  const std::string address = address_of(run, w);
  const char* instead = "; every year's file is asked for instead";
  // A false return makes the plan ask for every year rather than only the listed ones.
  if (w.state == file_state::absent) {
    std::fprintf(stderr,
                 "quillmore-prepare: warning: the listing of yearly files is not on the server "
                 "(404%s): %s%s\n",
                 w.remembered ? ", remembered from an earlier run" : "", address.c_str(), instead);
    return false;
  }
  if (w.state == file_state::failed) {
    std::fprintf(stderr,
                 "quillmore-prepare: warning: cannot have the listing of yearly files %s: %s%s\n",
                 address.c_str(), w.reason.c_str(), instead);
    return false;
  }
  const std::string path = cache_path(run, w).string();
  std::string why;
  if (!read_yearly_listing(path, listing, why)) {
    std::fprintf(stderr, "quillmore-prepare: warning: cannot read %s: %s%s\n", path.c_str(),
                 why.c_str(), instead);
    return false;
  }
  if (listing.files.empty()) {
    // Not kept: the next run asks again.
    remove_quietly(path);
    std::fprintf(stderr,
                 "quillmore-prepare: warning: the listing of yearly files %s names no yearly file "
                 "(<id>h<yyyy>.txt.gz)%s\n",
                 address.c_str(), instead);
    return false;
  }
  return true;
}

}  // namespace

downloaded_inputs download_inputs(const request& options, bool other_inputs) {
  download_run run{options};
  std::error_code ec;
  fs::create_directories(options.cache_dir, ec);
  // ENOTDIR is used when the path exists but is not a folder and no error code was set.
  if (ec || !fs::is_directory(options.cache_dir))
    runtime::fail("cannot use the cache folder " + options.cache_dir + ": " +
                  runtime::system_reason(ec ? ec.value() : ENOTDIR));

  std::vector<std::unique_ptr<wanted_file>> files;
  auto add_list = [&](const std::string& path) {
    auto w = std::make_unique<wanted_file>();
    w->kind = file_kind::station_list;
    w->path = path;
    files.push_back(std::move(w));
  };
  if (options.fetch_station_table) add_list(station_table_path());
  if (options.fetch_active_stations) add_list(active_stations_path());
  // The station lists take the first lists entries of files; every entry after them is a data
  // file.
  const std::size_t lists = files.size();

  // The station lists first: --bbox chooses from their positions. With them,
  // when the window holds a past year, NDBC's listing of yearly files: only
  // the years it names are asked for.
  wanted_file listing_file;
  listing_file.kind = file_kind::yearly_listing;
  listing_file.path = yearly_listing_path();
  // The listing is wanted only when the window begins in a year before the current one.
  const bool want_listing = year_of(options.from) < year_of(options.now);
  std::vector<wanted_file*> first = pointers(files);
  if (want_listing) first.push_back(&listing_file);
  // This settle must come before the positions are read, since the lists supply them.
  settle(run, first);
  // The line is cleared so that the warnings below start on a clean line.
  run.progress.clear();
  yearly_listing listing;
  const bool listed = want_listing && take_listing(run, listing_file, listing);

  std::vector<std::string> list_paths;
  for (const auto& w : files)
    if (w->state == file_state::cached || w->state == file_state::fetched)
      list_paths.push_back(cache_path(run, *w).string());
  bool lists_failed = false;
  for (const auto& w : files) lists_failed |= w->state == file_state::failed;
  if (lists_failed && !options.keep_going) {
    report_files(run, files);
    // A failed station list stops the run with status 3 unless --keep-going is given.
    runtime::fail("the station list could not be had; nothing was prepared", 3);
  }

  downloaded_inputs got;
  std::vector<std::string> tables = list_paths;
  tables.insert(tables.end(), options.station_tables.begin(), options.station_tables.end());
  for (const std::string& path : tables) {
    table_facts facts = read_station_positions(path, got.positions);
    if (!facts.ok) runtime::fail(facts.error);
  }
  // Positions given as options replace those read from the tables for the same id.
  for (const auto& [id, where] : options.positions) got.positions[id] = where;

  std::vector<std::string> stations;
  if (!options.stations.empty()) {
    std::set<std::string> chosen;
    for (const std::string& id : options.stations) {
      auto it = got.positions.find(id);
      // A named station is dropped only when a box is set and its known position lies outside; one
      // with no known position is kept.
      if (options.has_box && it != got.positions.end() && !inside_box(options.bbox, it->second))
        continue;
      chosen.insert(id);
    }
    // The set sorts the chosen ids and drops duplicates.
    stations.assign(chosen.begin(), chosen.end());
  } else {
    stations = stations_in_box(got.positions, options.bbox);
  }

  if (stations.empty()) {
    report_files(run, files);
    runtime::fail("--download: no station to download" +
                  std::string(options.has_box ? ": none of the positions lies inside --bbox" : ""));
  }
  const download_plan plan =
      plan_downloads(stations, options.from, options.to, options.now, listed ? &listing : nullptr);
  add_planned(files, plan.files);
  // The second phase settles the planned data files only.
  settle(run, pointers(files, lists));
  // Last year's file not out yet: its monthly files.
  const std::size_t planned = files.size();
  // The bound is planned, so monthly files appended inside the loop are not looked at again.
  for (std::size_t i = lists; i < planned; ++i) {
    const wanted_file& w = *files[i];
    if (w.months_instead && w.state == file_state::absent)
      add_planned(files, months_instead(w, options.from, options.to));
  }
  // The third phase settles only the monthly files just appended.
  settle(run, pointers(files, planned));
  run.progress.clear();

  // Data files are ordered by station, kind, year and month; the stable sort keeps plan order for
  // ties, and the station lists stay in front.
  std::stable_sort(files.begin() + static_cast<std::ptrdiff_t>(lists), files.end(),
                   [](const auto& a, const auto& b) {
                     return std::tie(a->station, a->kind, a->year, a->month) <
                            std::tie(b->station, b->kind, b->year, b->month);
                   });
  std::size_t failed = report_files(run, files);
  report_absences(run, stations, files, plan.not_listed);
  std::size_t total = files.size(), cached = 0, fetched = 0, absent = 0;
  // The listing counts in the totals only when it was used.
  if (listed) {
    ++total;
    cached += listing_file.state == file_state::cached;
    fetched += listing_file.state == file_state::fetched;
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    const wanted_file& w = *files[i];
    cached += w.state == file_state::cached;
    fetched += w.state == file_state::fetched;
    absent += w.state == file_state::absent;
    // Only data files become inputs here; station lists go to station_tables below.
    if (i >= lists && (w.state == file_state::cached || w.state == file_state::fetched))
      got.files.push_back(cache_path(run, w).string());
  }
  auto counted = [](std::uint64_t n, const char* one, const char* more) {
    return std::to_string(n) + " " + (n == 1 ? one : more);
  };
  std::string summary = "quillmore-prepare: " + counted(stations.size(), "station", "stations") +
                        ", " + counted(total, "file", "files") + ": " + std::to_string(cached) +
                        " from the cache, " + std::to_string(fetched) + " downloaded (" +
                        megabytes(run.bytes_fetched) + " in " +
                        counted(run.requests, "request", "requests") + "), " +
                        std::to_string(absent) + " not on the server";
  if (failed != 0) summary += ", " + std::to_string(failed) + " could not be had";
  std::fprintf(stderr, "%s\n", summary.c_str());
  // Without --keep-going any file that could not be had ends the run with status 3 after the
  // summary.
  if (failed != 0 && !options.keep_going)
    runtime::fail(std::to_string(failed) + (failed == 1 ? " file" : " files") +
                      " could not be had; nothing was prepared (what came is kept in the cache; "
                      "--keep-going prepares without the missing files)",
                  3);
  // No file found and no other inputs means there is nothing to prepare.
  if (got.files.empty() && !other_inputs)
    runtime::fail("--download: none of the stations' files for the window is on the server");
  got.station_tables = std::move(list_paths);
  return got;
}

}  // namespace download
