// Fault-injection and stress tests of the whole converter, run as processes.
//
// A disk that fills during the run: a small tmpfs is mounted as the run's
// directory and the conversion outgrows it. The run must report the first
// refusal at the statement and unit where it is met, and leave every output
// file ending on a whole record, each record identical to what the same run
// writes when it has room.
//
// Inputs that stress the reader: NUL bytes, byte-order marks, lines of a
// megabyte, numbers of 5,000 digits, the largest repeat counts, and station
// files read from standard input.
//
// Every test compares whole things: exit status, standard output and
// standard error byte for byte, and every file of the run's directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "support/expected_output.hpp"
#include "support/run_program.hpp"
#include "support/scratch_dir.hpp"
#include "support/whole_run_checks.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::program_result;
using testing_support::run_options;
using testing_support::run_program;
using testing_support::scratch_dir;

// ---- Expected bytes, worked out from the output rules ----

using testing_support::close_statements;
using testing_support::data_line_statements;
using testing_support::farewell;
using testing_support::header_blocks;
using testing_support::header_statements;
using testing_support::output_names;
using testing_support::station_line_statements;

using testing_support::catalogue_entry;
using testing_support::field7;
using testing_support::progress_line;
using testing_support::report;
using testing_support::station_line;

std::string catalogue(const std::vector<std::string>& entries) {
  std::string text = std::to_string(entries.size()) + "\n";
  for (const std::string& entry : entries) text += entry;
  return text;
}

// An observation's date and time; year 2010 and second 0 unless said.
struct moment {
  int month;
  int day;
  int hour;
  int minute;
};

// The fourteen skipped values, hs 1.23, the unused -999, tp -999, tm 8.25 and
// dir 300 (written as 330).
const std::string usual_values = "14*-999 1.23 -999 -999 8.25 300";

std::string observation(moment m, std::string_view leading = "B7") {
  return std::string(leading) + " 2010 " + std::to_string(m.month) + " " + std::to_string(m.day) +
         " " + std::to_string(m.hour) + " " + std::to_string(m.minute) + " " + usual_values + "\n";
}

// Value fields of 14 characters, units 21 to 24, for the usual values.
const std::array<std::string, 4> usual_fields = {"      330.0000", "        1.2300",
                                                 "     -999.0000", "        8.2500"};

std::string data_line(moment m, const std::string& value_field, int year = 2010) {
  return testing_support::data_line(year, m.month, m.day, m.hour, m.minute, value_field);
}

std::string usual_data_line(std::size_t file, moment m) { return data_line(m, usual_fields[file]); }

// n observations of one month at distinct times.
std::vector<moment> moments(int month, int n) {
  std::vector<moment> list;
  for (int i = 0; i < n; ++i) list.push_back({month, 1 + i / 24, i % 24, i % 60});
  return list;
}

using testing_support::expect_bytes;
using testing_support::snapshot_of;

// Exit status, standard output and standard error, byte for byte.
void expect_run(const program_result& result, int status, const std::string& out,
                const std::string& err) {
  testing_support::expect_exit(result, status, out, err);
}

// ---- A disk that fills during the run ----

// A tmpfs mounted on a directory for the life of the object.
class small_disk {
 public:
  explicit small_disk(std::string directory) : directory_(std::move(directory)) {}
  ~small_disk() {
    if (mounted_) umount2(directory_.c_str(), MNT_DETACH);
  }
  small_disk(const small_disk&) = delete;
  small_disk& operator=(const small_disk&) = delete;

  // Mounts it; returns why it cannot be had, or an empty text.
  std::string mount_it() {
    if (geteuid() != 0) return "mounting a small file system needs root";
    std::error_code ignored;
    fs::create_directory(directory_, ignored);
    // Whole pages only, never huge ones, so the space it has is easy to count.
    if (mount("tmpfs", directory_.c_str(), "tmpfs", 0, "size=2m,huge=never,mode=0755") != 0 &&
        mount("tmpfs", directory_.c_str(), "tmpfs", 0, "size=2m,mode=0755") != 0) {
      return std::string("this machine refuses to mount a tmpfs (") + std::strerror(errno) + ")";
    }
    mounted_ = true;
    return "";
  }

  const std::string& path() const { return directory_; }
  std::string file(std::string_view name) const { return directory_ + "/" + std::string(name); }

  // The unit the file system counts its space in, and the units still free.
  std::size_t page() const {
    struct statvfs st {};
    statvfs(directory_.c_str(), &st);
    return st.f_bsize;
  }
  std::size_t free_pages() const {
    struct statvfs st {};
    statvfs(directory_.c_str(), &st);
    return st.f_bfree;
  }

  // Takes space with a file of its own until exactly `pages` pages are free.
  void leave_free(std::size_t pages, std::string_view filler_name = "filler") const {
    const std::size_t free_now = free_pages();
    ASSERT_GE(free_now, pages) << "the small disk is too small for this case";
    testing_support::write_file(file(filler_name), std::string((free_now - pages) * page(), 'f'));
    ASSERT_EQ(free_pages(), pages) << "the small disk does not count its space in whole pages";
  }

 private:
  std::string directory_;
  bool mounted_ = false;
};

// One station of a run on the small disk: its id, file and observations.
struct station {
  std::string stnid;
  std::string file;
  std::vector<moment> records;
};

std::vector<station> stations_with_records(int count, int records_each) {
  std::vector<station> list;
  for (int i = 1; i <= count; ++i) {
    const std::string n = std::to_string(i);
    list.push_back({"S" + n, "s" + n + ".txt", moments(i, records_each)});
  }
  return list;
}

// Everything a run with room writes, from the output rules.
struct run_with_room {
  std::array<std::string, 4> outputs;
  std::string console;
};

run_with_room output_with_room(const std::vector<station>& stations) {
  run_with_room room;
  room.outputs = header_blocks;
  for (const station& s : stations) {
    for (std::size_t k = 0; k < 4; ++k) {
      room.outputs[k] += station_line(s.stnid);
      for (const moment& m : s.records) room.outputs[k] += usual_data_line(k, m);
    }
    room.console += progress_line(s.stnid);
  }
  room.console += farewell;
  return room;
}

std::vector<std::string> records_of(const std::string& output) {
  std::vector<std::string> records;
  std::size_t start = 0;
  while (start < output.size()) {
    const std::size_t end = output.find("\r\n", start) + 2;
    records.push_back(output.substr(start, end - start));
    start = end;
  }
  return records;
}

// What the system takes of a refused block.
struct refusal {
  std::size_t offered = 0;  // bytes of pending output handed over
  std::size_t taken = 0;    // bytes the system wrote before it refused the rest
  std::size_t kept = 0;     // bytes of whole records among them
};

// What the run must leave when the system takes only so much of its output
// (a disk with a given number of free pages, or a limit on the size of every
// file), worked out from the output path's rules: every output file collects
// whole records in pending output and hands the block to the system when the
// next record does not fit, and at its close. The system takes a block up to
// the room it has left and refuses the rest; the run then stops, that file is
// cut back to its last whole record, and termination writes out the other
// files, which meet the same lack of room and are cut back the same way.
struct disk_prediction {
  int statement = 0;  // 0: no refusal
  int unit = 0;
  refusal refused;
  std::size_t progress_lines = 0;
  std::array<std::size_t, 4> sizes{};  // bytes each output file holds afterwards
};

class disk_model {
 public:
  // A file system that counts its space in whole pages shared by all files.
  static disk_model shared_pages(std::size_t page, std::size_t free_pages) {
    disk_model m;
    m.page_ = page;
    m.total_pages_ = free_pages;
    return m;
  }
  // A limit on the size of every file the process writes, to the byte.
  static disk_model file_size_limit(std::size_t limit) {
    disk_model m;
    m.file_limit_ = limit;
    return m;
  }

  bool add_record(std::size_t file, std::size_t length, int statement, disk_prediction& p) {
    if (pending_bytes(file) + length <= pending_limit) {
      pending_[file].push_back(length);
      return false;
    }
    if (const std::optional<refusal> r = write_out(file)) {
      p.statement = statement;
      p.unit = 21 + static_cast<int>(file);
      p.refused = *r;
      return true;
    }
    pending_[file].push_back(length);
    return false;
  }

  std::optional<refusal> write_out(std::size_t file) {
    const std::size_t offered = pending_bytes(file);
    if (offered == 0) return std::nullopt;
    const std::size_t room = room_for(file);
    std::optional<refusal> refused;
    std::size_t written = offered;
    if (offered > room) {
      refused = refusal{offered, room, 0};
      for (std::size_t length : pending_[file]) {
        if (refused->kept + length > room) break;
        refused->kept += length;
      }
      written = refused->kept;
    }
    size_[file] += written;
    pending_[file].clear();
    return refused;
  }

  const std::array<std::size_t, 4>& sizes() const { return size_; }

 private:
  disk_model() = default;

  // Regular output files are handed to the system in blocks of 64 KiB
  // (pipes and devices in 8192 bytes).
  static constexpr std::size_t pending_limit = 64 * 1024;

  // Bytes the system takes at the end of the file before it refuses.
  std::size_t room_for(std::size_t file) const {
    if (file_limit_ != 0) return file_limit_ > size_[file] ? file_limit_ - size_[file] : 0;
    std::size_t used = 0;
    for (std::size_t bytes : size_) used += pages_for(bytes);
    return (pages_for(size_[file]) + total_pages_ - used) * page_ - size_[file];
  }
  std::size_t pages_for(std::size_t bytes) const { return (bytes + page_ - 1) / page_; }
  std::size_t pending_bytes(std::size_t file) const {
    std::size_t bytes = 0;
    for (std::size_t length : pending_[file]) bytes += length;
    return bytes;
  }

  std::size_t page_ = 1;
  std::size_t total_pages_ = 0;
  std::size_t file_limit_ = 0;
  std::array<std::size_t, 4> size_{};
  std::array<std::vector<std::size_t>, 4> pending_{};
};

disk_prediction predict(const std::vector<station>& stations, const run_with_room& room,
                        disk_model disk) {
  std::array<std::vector<std::string>, 4> records;
  for (std::size_t k = 0; k < 4; ++k) records[k] = records_of(room.outputs[k]);
  std::array<std::size_t, 4> next{};
  disk_prediction p;
  auto add = [&](std::size_t k, int statement) {
    return disk.add_record(k, records[k][next[k]++].size(), statement, p);
  };
  auto run = [&] {
    for (std::size_t k = 0; k < 4; ++k) {
      for (int i = 0; i < 3; ++i) {
        if (add(k, header_statements[k][static_cast<std::size_t>(i)])) return;
      }
    }
    for (const station& s : stations) {
      for (std::size_t k = 0; k < 4; ++k) {
        if (add(k, station_line_statements[k])) return;
      }
      ++p.progress_lines;
      for (std::size_t r = 0; r < s.records.size(); ++r) {
        for (std::size_t k = 0; k < 4; ++k) {
          if (add(k, data_line_statements[k])) return;
        }
      }
    }
    for (std::size_t k = 0; k < 4; ++k) {
      if (const std::optional<refusal> r = disk.write_out(k)) {
        p.statement = close_statements[k];
        p.unit = 21 + static_cast<int>(k);
        p.refused = *r;
        return;
      }
    }
  };
  run();
  // Termination after the report writes out whatever the other files hold.
  if (p.statement != 0) {
    for (std::size_t k = 0; k < 4; ++k) disk.write_out(k);
  }
  p.sizes = disk.sizes();
  return p;
}

enum class refusal_kind {
  none,                // there is room for the whole run
  nothing_taken,       // the system refuses the whole block
  torn,                // it takes part of a record: the file is cut back
  ends_on_record_end,  // it takes part of the block, ending exactly after a record
};

// The case is what its label says: the refusal met where it says, of the
// kind it says.
void expect_case(const disk_prediction& p, int statement, int unit, refusal_kind kind) {
  ASSERT_EQ(p.statement, statement) << "the case no longer meets its refusal where it says";
  ASSERT_EQ(p.unit, unit);
  switch (kind) {
    case refusal_kind::none:
      break;
    case refusal_kind::nothing_taken:
      ASSERT_EQ(p.refused.taken, 0u);
      break;
    case refusal_kind::torn:
      ASSERT_GT(p.refused.taken, p.refused.kept);
      break;
    case refusal_kind::ends_on_record_end:
      ASSERT_GT(p.refused.taken, 0u);
      ASSERT_EQ(p.refused.taken, p.refused.kept);
      break;
  }
}

// A run of several stations with many records each, and the same run made
// in an ordinary directory with room.
struct large_run {
  std::vector<station> stations;
  std::map<std::string, std::string> inputs;
  run_with_room room;

  large_run(int station_count, int records_each)
      : stations(stations_with_records(station_count, records_each)) {
    std::vector<std::string> entries;
    for (const station& s : stations) {
      entries.push_back(catalogue_entry(s.stnid, s.file));
      std::string text;
      for (const moment& m : s.records) text += observation(m);
      inputs[s.file] = text;
    }
    inputs["NDBC_Stations.txt"] = catalogue(entries);
    room = output_with_room(stations);
  }

  void put_inputs(const std::string& directory) const {
    for (const auto& [name, bytes] : inputs)
      testing_support::write_file(directory + "/" + name, bytes);
  }

  // Runs it with room and checks that it writes what the rules say.
  void expect_run_with_room() const {
    scratch_dir roomy;
    put_inputs(roomy.path());
    const program_result with_room = run_program(roomy.path());
    expect_run(with_room, 0, room.console, "");
    for (std::size_t k = 0; k < 4; ++k) {
      expect_bytes(roomy.read(output_names[k]), room.outputs[k],
                   std::string(output_names[k]) + " of the run with room");
    }
  }

  std::string console_until(const disk_prediction& p) const {
    std::string console;
    for (std::size_t i = 0; i < p.progress_lines; ++i) console += progress_line(stations[i].stnid);
    if (p.statement == 0) console += farewell;
    return console;
  }

  // Every file of the directory afterwards: the inputs and `others` as they
  // were, each output file the start of the run with room, ending where the
  // prediction says; then the property itself, apart from the exact sizes:
  // whole records, each as the run with room wrote it there.
  void expect_directory(const std::string& directory, const disk_prediction& p,
                        std::map<std::string, std::string> others) const {
    std::map<std::string, std::string> expected = inputs;
    expected.merge(others);
    for (std::size_t k = 0; k < 4; ++k) {
      expected[std::string(output_names[k])] = room.outputs[k].substr(0, p.sizes[k]);
    }
    testing_support::expect_directory(directory, expected);
    const std::map<std::string, std::string> actual = snapshot_of(directory);
    for (std::size_t k = 0; k < 4; ++k) {
      const auto found = actual.find(std::string(output_names[k]));
      if (found == actual.end()) continue;
      const std::string& held = found->second;
      EXPECT_TRUE(held.empty() || held.ends_with("\r\n"))
          << output_names[k] << " ends in a torn record";
      EXPECT_TRUE(room.outputs[k].starts_with(held))
          << output_names[k] << " is not the start of the run with room";
    }
  }
};

struct disk_case {
  const char* label;
  int station_count;
  int records_each;
  std::size_t free_pages;  // when the run starts, the inputs already on the disk
  int statement;           // where the refusal must be met (0: none)
  int unit;
  refusal_kind kind;
  bool stderr_on_disk = false;  // the report itself meets the full disk
};
void PrintTo(const disk_case& c, std::ostream* os) { *os << c.label; }

class DiskFillsDuringRun : public testing::TestWithParam<disk_case> {
 protected:
  scratch_dir holder;
  small_disk disk{holder.file("disk")};
};

TEST_P(DiskFillsDuringRun, first_refusal_is_reported_and_every_file_ends_on_a_whole_record) {
  const disk_case c = GetParam();
  if (const std::string why = disk.mount_it(); !why.empty()) GTEST_SKIP() << why;
  const large_run run(c.station_count, c.records_each);
  run.expect_run_with_room();

  run.put_inputs(disk.path());
  disk.leave_free(c.free_pages);
  if (HasFatalFailure()) return;
  const disk_prediction p =
      predict(run.stations, run.room, disk_model::shared_pages(disk.page(), c.free_pages));
  expect_case(p, c.statement, c.unit, c.kind);
  if (HasFatalFailure()) return;

  run_options options;
  if (c.stderr_on_disk) options.stderr_path = disk.file("stderr.txt");
  const program_result result = run_program(disk.path(), options);

  if (c.statement == 0) {
    expect_run(result, 0, run.console_until(p), "");
  } else if (c.stderr_on_disk) {
    expect_run(result, 4, run.console_until(p), "");
  } else {
    expect_run(result, 2, run.console_until(p),
               report(c.statement, c.unit, output_names[static_cast<std::size_t>(c.unit - 21)],
                      "No space left on device"));
  }
  std::map<std::string, std::string> others;
  others["filler"] = testing_support::read_file(disk.file("filler"));
  if (c.stderr_on_disk) others["stderr.txt"] = "";
  run.expect_directory(disk.path(), p, others);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DiskFillsDuringRun,
    testing::Values(
        // Five stations of 400 records: each output file grows to 29 pages,
        // handed over as one block during the third station and the rest at
        // its close.
        disk_case{"room_for_the_whole_run", 5, 400, 116, 0, 0, refusal_kind::none},
        disk_case{"disk_full_from_the_start_refuses_the_first_block_whole", 5, 400, 0, 68, 21,
                  refusal_kind::nothing_taken},
        disk_case{"first_block_of_the_direction_file_torn", 5, 400, 1, 68, 21, refusal_kind::torn},
        disk_case{"first_block_of_the_height_file_refused_whole", 5, 400, 16, 69, 22,
                  refusal_kind::nothing_taken},
        disk_case{"first_block_of_the_peak_period_file_taken_up_to_a_record_end", 5, 400, 40, 70,
                  23, refusal_kind::ends_on_record_end},
        disk_case{"first_block_of_the_mean_period_file_torn", 5, 400, 49, 71, 24,
                  refusal_kind::torn},
        // The system takes 47 bytes of the last block: less than one record.
        disk_case{"close_of_the_direction_file_takes_bytes_short_of_one_record", 5, 400, 64, 78, 21,
                  refusal_kind::torn},
        disk_case{"one_page_missing_at_the_last_close", 5, 400, 115, 81, 24, refusal_kind::torn},
        // Eight stations: the direction file's second block, in the sixth station.
        disk_case{"second_block_of_the_direction_file_torn", 8, 400, 68, 68, 21,
                  refusal_kind::torn},
        // 1126 records bring the pending output of the direction and peak
        // period files within a station line of their block size.
        disk_case{"station_line_write_of_the_direction_file_torn", 2, 1126, 1, 50, 21,
                  refusal_kind::torn},
        disk_case{"station_line_write_of_the_peak_period_file_torn", 2, 1126, 17, 52, 23,
                  refusal_kind::torn},
        // One station of 68 records: everything stays pending until the closes.
        disk_case{"close_of_the_direction_file_torn", 1, 68, 1, 78, 21, refusal_kind::torn},
        disk_case{"close_of_the_mean_period_file_torn", 1, 68, 7, 81, 24, refusal_kind::torn},
        disk_case{"one_free_page_refuses_the_second_close_whole", 1, 1, 1, 79, 22,
                  refusal_kind::nothing_taken},
        disk_case{"full_disk_refuses_the_first_close_whole", 1, 1, 0, 78, 21,
                  refusal_kind::nothing_taken},
        // Standard error is a file on the same full disk: the report cannot
        // be delivered, and the files are still left whole.
        disk_case{"report_refused_by_the_full_disk_gives_status_four", 5, 400, 1, 68, 21,
                  refusal_kind::torn, true}),
    [](const testing::TestParamInfo<disk_case>& p) { return std::string(p.param.label); });

// ---- A limit on the size of the files the run writes ----

// Runs the converter in a directory with every file it writes limited to
// `limit` bytes. With SIGXFSZ ignored, the system takes a write up to the
// limit and refuses the rest with EFBIG: a refusal at any byte, with no
// file system to mount.
program_result run_with_file_size_limit(const std::string& directory, std::size_t limit) {
  scratch_dir capture;
  const std::string out_path = capture.file("stdout");
  const std::string err_path = capture.file("stderr");
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(directory.c_str()) != 0) _exit(126);
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) _exit(125);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    signal(SIGXFSZ, SIG_IGN);
    const rlimit size_limit{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
    if (setrlimit(RLIMIT_FSIZE, &size_limit) != 0) _exit(124);
    execl(testing_support::program_path(), testing_support::program_path(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
  }
  program_result result;
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.out = testing_support::read_file(out_path);
  result.err = testing_support::read_file(err_path);
  return result;
}

struct size_limit_case {
  const char* label;
  std::size_t limit;
  int statement;
  int unit;
  refusal_kind kind;
};
void PrintTo(const size_limit_case& c, std::ostream* os) { *os << c.label; }

class FileSizeLimitDuringRun : public testing::TestWithParam<size_limit_case> {};

TEST_P(FileSizeLimitDuringRun, first_refusal_is_reported_and_every_file_ends_on_a_whole_record) {
  const size_limit_case c = GetParam();
  const large_run run(5, 400);
  run.expect_run_with_room();

  scratch_dir directory;
  run.put_inputs(directory.path());
  const disk_prediction p = predict(run.stations, run.room, disk_model::file_size_limit(c.limit));
  expect_case(p, c.statement, c.unit, c.kind);
  if (HasFatalFailure()) return;

  const program_result result = run_with_file_size_limit(directory.path(), c.limit);
  if (c.statement == 0) {
    expect_run(result, 0, run.console_until(p), "");
  } else {
    expect_run(result, 2, run.console_until(p),
               report(c.statement, c.unit, output_names[static_cast<std::size_t>(c.unit - 21)],
                      "File too large"));
  }
  run.expect_directory(directory.path(), p, {});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FileSizeLimitDuringRun,
    testing::Values(
        // The same five stations of 400 records: the direction file, whose
        // header block is the longest, reaches every limit first. It is
        // 116,421 bytes long, and its first block 65,489.
        size_limit_case{"limit_equal_to_the_largest_file", 116421, 0, 0, refusal_kind::none},
        size_limit_case{"limit_one_byte_short_at_the_close", 116420, 78, 21, refusal_kind::torn},
        size_limit_case{"limit_one_byte_short_of_the_first_block", 65488, 68, 21,
                        refusal_kind::torn},
        size_limit_case{"limit_at_the_end_of_the_first_block_refuses_the_close_whole", 65489, 78,
                        21, refusal_kind::nothing_taken},
        size_limit_case{"limit_inside_the_first_station", 1000, 68, 21, refusal_kind::torn}),
    [](const testing::TestParamInfo<size_limit_case>& p) { return std::string(p.param.label); });

// One station of one record, run on the small disk once it is full or nearly.
class FullDisk : public testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = disk.mount_it(); !why.empty()) GTEST_SKIP() << why;
    put("NDBC_Stations.txt", catalogue({catalogue_entry("B7", "b7.txt")}));
    put("b7.txt", observation({1, 5, 13, 50}));
  }
  void put(std::string_view name, const std::string& bytes) {
    testing_support::write_file(disk.file(name), bytes);
    expected[std::string(name)] = bytes;
  }
  void put_sparse(std::string_view name, std::size_t length) {
    const int fd = open(disk.file(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(length)), 0);
    struct stat st {};
    fstat(fd, &st);
    close(fd);
    ASSERT_EQ(st.st_blocks, 0) << name << " is not sparse";
    expected[std::string(name)] = std::string(length, '\0');
  }
  void expect_directory() {
    expected["filler"] = testing_support::read_file(disk.file("filler"));
    testing_support::expect_directory(disk.path(), expected);
  }

  scratch_dir holder;
  small_disk disk{holder.file("disk")};
  std::map<std::string, std::string> expected;
};

// The one-time cut of an old output file meets the full disk: the old file
// holds its length without pages of its own (sparse), so that its first
// header record needs a new page.
TEST_F(FullDisk, first_header_record_refused_at_the_cut_leaves_the_old_file_untouched) {
  put_sparse("dir_NDBC.IMEDS", 10000);
  disk.leave_free(0);
  if (HasFatalFailure()) return;
  for (std::size_t k = 1; k < 4; ++k) expected[std::string(output_names[k])] = "";
  const program_result result = run_program(disk.path());
  expect_run(result, 2, "", report(30, 21, "dir_NDBC.IMEDS", "No space left on device"));
  expect_directory();
}

TEST_F(FullDisk, refusal_at_the_second_files_cut_still_writes_out_the_first_files_header) {
  // The direction file's old content lies in a page of its own, which its
  // header block reuses; the height file's first record needs a new page.
  std::string old;
  for (int i = 0; i < 10; ++i) old += "old line\r\n";
  put("dir_NDBC.IMEDS", old);
  put_sparse("hs_NDBC.IMEDS", 10000);
  disk.leave_free(0);
  if (HasFatalFailure()) return;
  expected["dir_NDBC.IMEDS"] = header_blocks[0];
  expected["tp_NDBC.IMEDS"] = "";
  expected["tm_NDBC.IMEDS"] = "";
  const program_result result = run_program(disk.path());
  expect_run(result, 2, "", report(34, 22, "hs_NDBC.IMEDS", "No space left on device"));
  expect_directory();
}

TEST_F(FullDisk, console_on_the_full_disk_is_refused_at_normal_termination) {
  // Each output file fits in one page, which is all the disk has; the
  // console's file, on the same disk, then finds no room at termination.
  disk.leave_free(4);
  if (HasFatalFailure()) return;
  for (std::size_t k = 0; k < 4; ++k) {
    expected[std::string(output_names[k])] =
        header_blocks[k] + station_line("B7") + usual_data_line(k, {1, 5, 13, 50});
  }
  expected["stdout.txt"] = "";
  run_options options;
  options.stdout_path = disk.file("stdout.txt");
  const program_result result = run_program(disk.path(), options);
  expect_run(result, 2, "", "quillmore runtime error: No space left on device\n");
  expect_directory();
}

// ---- Inputs that stress the reader ----

class ReaderStress : public testing::Test {
 protected:
  void put(std::string_view name, const std::string& bytes) {
    run.write(name, bytes);
    expected[std::string(name)] = bytes;
  }
  void put_catalogue(const std::vector<std::string>& entries) {
    put("NDBC_Stations.txt", catalogue(entries));
  }
  // One station B7 reading b7.txt.
  void put_one_station(const std::string& observations) {
    put_catalogue({catalogue_entry("B7", "b7.txt")});
    put("b7.txt", observations);
  }
  void expect_outputs(const std::array<std::string, 4>& outputs) {
    for (std::size_t k = 0; k < 4; ++k) expected[std::string(output_names[k])] = outputs[k];
  }
  // Each output: its header block, the station line of B7, then the lines given.
  void expect_one_station(const std::array<std::string, 4>& data) {
    for (std::size_t k = 0; k < 4; ++k) {
      expected[std::string(output_names[k])] = header_blocks[k] + station_line("B7") + data[k];
    }
  }
  void expect_directory() { testing_support::expect_directory(run.path(), expected); }

  scratch_dir run;
  std::map<std::string, std::string> expected;
};

const moment first_moment = {1, 5, 13, 50};
const moment second_moment = {1, 5, 14, 0};

std::array<std::string, 4> usual_lines(const std::vector<moment>& list) {
  std::array<std::string, 4> lines;
  for (std::size_t k = 0; k < 4; ++k) {
    for (const moment& m : list) lines[k] += usual_data_line(k, m);
  }
  return lines;
}

const std::string one_station_console = progress_line("B7") + farewell;

// -- NUL bytes --

TEST_F(ReaderStress, nul_byte_inside_a_station_identifier_is_kept_in_label_and_progress_line) {
  const std::string stnid(
      "B\0"
      "7",
      3);
  put_catalogue({catalogue_entry(stnid, "b7.txt")});
  put("b7.txt", observation(first_moment));
  std::array<std::string, 4> outputs;
  for (std::size_t k = 0; k < 4; ++k) {
    outputs[k] = header_blocks[k] + station_line(stnid) + usual_data_line(k, first_moment);
  }
  expect_outputs(outputs);
  const program_result result = run_program(run.path());
  expect_run(result, 0, progress_line(stnid) + farewell, "");
  expect_directory();
}

TEST_F(ReaderStress, nul_byte_inside_the_leading_text_of_an_observation_is_read_as_text) {
  put_one_station(observation(first_moment, std::string("B\0"
                                                        "7",
                                                        3)) +
                  observation(second_moment));
  expect_one_station(usual_lines({first_moment, second_moment}));
  const program_result result = run_program(run.path());
  expect_run(result, 0, one_station_console, "");
  expect_directory();
}

struct nul_in_number_case {
  const char* label;
  const char* before;  // the record up to the number
  const char* number_start;
  const char* number_end;  // the NUL goes between
  const char* after;
  const char* reason;
};
void PrintTo(const nul_in_number_case& c, std::ostream* os) { *os << c.label; }

class NulByteInsideANumber : public ReaderStress,
                             public testing::WithParamInterface<nul_in_number_case> {};

TEST_P(NulByteInsideANumber, stops_the_run_as_a_bad_value_at_that_item) {
  const nul_in_number_case c = GetParam();
  const std::string record =
      std::string(c.before) + c.number_start + std::string(1, '\0') + c.number_end + c.after + "\n";
  put_one_station(observation(first_moment) + record + observation(second_moment));
  expect_one_station(usual_lines({first_moment}));
  const program_result result = run_program(run.path());
  expect_run(result, 2, progress_line("B7"), report(58, 11, "b7.txt", c.reason));
  expect_directory();
}

INSTANTIATE_TEST_SUITE_P(
    Items, NulByteInsideANumber,
    testing::Values(
        nul_in_number_case{"year", "B7 ", "20", "10", " 1 5 14 0 14*-999 1.23 -999 -999 8.25 300",
                           "Bad integer for item 2 in list input"},
        nul_in_number_case{"wave_height", "B7 2010 1 5 14 0 14*-999 ", "1.2", "3",
                           " -999 -999 8.25 300", "Bad real number in item 21 of list input"},
        nul_in_number_case{"direction_after_its_digits",
                           "B7 2010 1 5 14 0 14*-999 1.23 -999 -999 8.25 ", "300", "", "",
                           "Bad real number in item 25 of list input"},
        nul_in_number_case{"repeat_count", "B7 2010 1 5 14 0 1", "4", "*-999",
                           " 1.23 -999 -999 8.25 300", "Bad real number in item 7 of list input"}),
    [](const testing::TestParamInfo<nul_in_number_case>& p) { return std::string(p.param.label); });

TEST_F(ReaderStress, nul_byte_inside_a_catalogue_longitude_stops_before_any_output_file) {
  put("NDBC_Stations.txt", std::string("1\nB7 -70\0.5 41.25 b7.txt\n", 25));
  put("b7.txt", observation(first_moment));
  const program_result result = run_program(run.path());
  expect_run(result, 2, "",
             report(18, 10, "NDBC_Stations.txt", "Bad real number in item 2 of list input"));
  expect_directory();
}

TEST_F(ReaderStress, nul_byte_inside_a_station_file_name_names_no_file) {
  // The name's bytes before the NUL name an existing file; the whole name does not.
  const std::string name("b7\0x.txt", 8);
  put_catalogue({catalogue_entry("B7", name)});
  put("b7", observation(first_moment));
  for (std::size_t k = 0; k < 4; ++k) {
    expected[std::string(output_names[k])] = header_blocks[k] + station_line("B7");
  }
  const program_result result = run_program(run.path());
  expect_run(result, 2, "", report(55, 11, "", "File '" + name + "' does not exist"));
  expect_directory();
}

// -- Byte-order marks --

const std::string byte_order_mark = "\xEF\xBB\xBF";

TEST_F(ReaderStress, byte_order_mark_before_a_station_files_first_record_joins_its_leading_text) {
  put_one_station(byte_order_mark + observation(first_moment) + observation(second_moment));
  expect_one_station(usual_lines({first_moment, second_moment}));
  const program_result result = run_program(run.path());
  expect_run(result, 0, one_station_console, "");
  expect_directory();
}

TEST_F(ReaderStress, byte_order_mark_before_a_station_file_of_numbers_only_shifts_nothing) {
  // The mark stands directly before a first token of digits, which is then
  // read as text like any other first token.
  put_one_station(byte_order_mark + "41013 2010 1 5 13 50 " + usual_values + "\n");
  expect_one_station(usual_lines({first_moment}));
  const program_result result = run_program(run.path());
  expect_run(result, 0, one_station_console, "");
  expect_directory();
}

TEST_F(ReaderStress, byte_order_mark_before_a_station_identifier_stays_in_its_label) {
  const std::string stnid = byte_order_mark + "B7";
  put_catalogue({catalogue_entry(stnid, "b7.txt")});
  put("b7.txt", observation(first_moment));
  std::array<std::string, 4> outputs;
  for (std::size_t k = 0; k < 4; ++k) {
    outputs[k] = header_blocks[k] + station_line(stnid) + usual_data_line(k, first_moment);
  }
  expect_outputs(outputs);
  const program_result result = run_program(run.path());
  expect_run(result, 0, progress_line(stnid) + farewell, "");
  expect_directory();
}

// -- Lines of a megabyte --

constexpr std::size_t megabyte = 1 << 20;

// A megabyte of items that would be failures if anything read them: an
// apostrophe that opens a text never closed, words, slashes, repeat counts.
std::string megabyte_of_extra_items() {
  std::string extra = " 'never closed";
  const std::string piece = " 12345 abc/ ,; 0*1 \"x";
  while (extra.size() + piece.size() <= megabyte) extra += piece;
  extra += std::string(megabyte - extra.size(), 'z');
  return extra;
}

std::string without_line_end(std::string record) {
  record.pop_back();
  return record;
}

TEST_F(ReaderStress, megabyte_of_extra_items_after_a_record_is_skipped_to_the_next_record) {
  put_one_station(without_line_end(observation(first_moment)) + megabyte_of_extra_items() + "\n" +
                  observation(second_moment));
  expect_one_station(usual_lines({first_moment, second_moment}));
  const program_result result = run_program(run.path());
  expect_run(result, 0, one_station_console, "");
  expect_directory();
}

TEST_F(ReaderStress, megabyte_of_extra_items_on_a_last_record_without_line_end_is_written) {
  // All 25 items are stored before the skipping meets the end of the file.
  put_one_station(observation(first_moment) + without_line_end(observation(second_moment)) +
                  megabyte_of_extra_items());
  expect_one_station(usual_lines({first_moment, second_moment}));
  const program_result result = run_program(run.path());
  expect_run(result, 0, one_station_console, "");
  expect_directory();
}

TEST_F(ReaderStress, megabyte_leading_text_is_one_item) {
  put_one_station(observation(first_moment, std::string(megabyte, 'X')) +
                  observation(second_moment, std::string(megabyte, 'Y')));
  expect_one_station(usual_lines({first_moment, second_moment}));
  const program_result result = run_program(run.path());
  expect_run(result, 0, one_station_console, "");
  expect_directory();
}

TEST_F(ReaderStress, megabyte_of_blank_records_and_of_blanks_between_items_separate_as_one) {
  std::string blank_records;
  while (blank_records.size() < megabyte) blank_records += " \t \r\n\n";
  std::string blanks;
  while (blanks.size() < megabyte) blanks += "  \t";
  put_one_station(blank_records + "B7 2010" + blanks + "1 5 13 50 " + usual_values + "\n" +
                  blank_records + observation(second_moment) + blank_records);
  expect_one_station(usual_lines({first_moment, second_moment}));
  const program_result result = run_program(run.path());
  expect_run(result, 0, one_station_console, "");
  expect_directory();
}

TEST_F(ReaderStress, megabyte_quoted_station_identifier_over_many_lines_keeps_its_first_120) {
  // A quoted text runs on over record ends, which add nothing to it.
  std::string text;
  while (text.size() < megabyte) text += "abcdefghij\r\n";
  std::string joined;
  for (char ch : text) {
    if (ch != '\r' && ch != '\n') joined += ch;
  }
  const std::string stnid = joined.substr(0, 120);
  put_catalogue({"'" + text + "' -70.5 41.25 b7.txt\n"});
  put("b7.txt", observation(first_moment));
  std::array<std::string, 4> outputs;
  for (std::size_t k = 0; k < 4; ++k) {
    outputs[k] = header_blocks[k] + station_line(stnid) + usual_data_line(k, first_moment);
  }
  expect_outputs(outputs);
  const program_result result = run_program(run.path());
  expect_run(result, 0, " Processing Station: " + stnid + "\r\n" + farewell, "");
  expect_directory();
}

// -- Numbers of 5,000 digits --

std::string record_with_hs(const std::string& hs, moment m = first_moment) {
  return "B7 2010 " + std::to_string(m.month) + " " + std::to_string(m.day) + " " +
         std::to_string(m.hour) + " " + std::to_string(m.minute) + " 14*-999 " + hs +
         " -999 -999 8.25 300\n";
}

std::array<std::string, 4> lines_with_hs_field(const std::string& hs_field,
                                               moment m = first_moment) {
  std::array<std::string, 4> lines;
  for (std::size_t k = 0; k < 4; ++k) {
    lines[k] = data_line(m, k == 1 ? hs_field : usual_fields[k]);
  }
  return lines;
}

TEST_F(ReaderStress, five_thousand_digit_fraction_below_the_smallest_double_is_zero) {
  const std::string hs = "0." + std::string(4998, '0') + "1";  // 5,000 digits
  put_one_station(record_with_hs(hs));
  expect_one_station(lines_with_hs_field("        0.0000"));
  const program_result result = run_program(run.path());
  expect_run(result, 0, one_station_console, "");
  expect_directory();
}

TEST_F(ReaderStress, five_thousand_digit_number_beyond_the_largest_double_is_infinity) {
  put_one_station(record_with_hs("1" + std::string(4999, '0')));
  expect_one_station(lines_with_hs_field("     +Infinity"));
  const program_result result = run_program(run.path());
  expect_run(result, 0, one_station_console, "");
  expect_directory();
}

TEST_F(ReaderStress, five_thousand_digit_negative_number_keeps_its_sign_when_shown_as_zero) {
  const std::string hs = "-0." + std::string(4998, '0') + "1";
  put_one_station(record_with_hs(hs));
  expect_one_station(lines_with_hs_field("       -0.0000"));
  const program_result result = run_program(run.path());
  expect_run(result, 0, one_station_console, "");
  expect_directory();
}

TEST_F(ReaderStress, five_thousand_digit_year_overflows) {
  put_one_station(observation(first_moment) + "B7 " + "9" + std::string(4999, '0') + " 1 5 14 0 " +
                  usual_values + "\n");
  expect_one_station(usual_lines({first_moment}));
  const program_result result = run_program(run.path());
  expect_run(result, 2, progress_line("B7"),
             report(58, 11, "b7.txt", "Integer overflow while reading item 2"));
  expect_directory();
}

TEST_F(ReaderStress, five_thousand_digit_year_of_leading_zeros_reads_its_value) {
  put_one_station("B7 " + std::string(4996, '0') + "2010 1 5 13 50 " + usual_values + "\n" +
                  "B7 -" + std::string(4996, '0') + "2147483647 1 5 14 0 " + usual_values + "\n");
  std::array<std::string, 4> lines = usual_lines({first_moment});
  for (std::size_t k = 0; k < 4; ++k)
    lines[k] += data_line(second_moment, usual_fields[k], -2147483647);
  expect_one_station(lines);
  const program_result result = run_program(run.path());
  expect_run(result, 0, one_station_console, "");
  expect_directory();
}

TEST_F(ReaderStress, five_thousand_digit_latitudes_round_correctly_at_a_halfway_point) {
  // 1 + 2^-53 lies halfway between 1 and the next double, 1 + 2^-52.
  const std::string halfway =
      "1.00000000000000011102230246251565404236316680908203125";  // 54 digits
  const std::string at = halfway + std::string(5000 - 54, '0');
  const std::string below =
      halfway.substr(0, halfway.size() - 1) + "4" + std::string(5000 - 54, '9');
  const std::string above = halfway + std::string(5000 - 55, '0') + "1";
  ASSERT_EQ(at.size(), 5001u);  // 5,000 digits and the decimal point
  ASSERT_EQ(below.size(), 5001u);
  ASSERT_EQ(above.size(), 5001u);
  put_catalogue({"L1 -70.5 " + below + " e.txt\n", "L2 -70.5 " + at + " e.txt\n",
                 "L3 -70.5 " + above + " e.txt\n"});
  put("e.txt", "");
  const std::string one = "  1.0000000000000000     ";
  const std::string next_above_one = "  1.0000000000000002     ";
  std::array<std::string, 4> outputs;
  for (std::size_t k = 0; k < 4; ++k) {
    outputs[k] = header_blocks[k] + station_line("L1", one) + station_line("L2", one) +
                 station_line("L3", next_above_one);
  }
  expect_outputs(outputs);
  const program_result result = run_program(run.path());
  expect_run(result, 0, progress_line("L1") + progress_line("L2") + progress_line("L3") + farewell,
             "");
  expect_directory();
}

// -- The largest repeat counts --

TEST_F(ReaderStress, repeat_count_of_200000000_gives_every_remaining_item_its_value) {
  // Items 7 to 25 take -999; the other repetitions are dropped at the end of
  // the read, and the next record is read from its own start.
  put_one_station("41013 2012 1 1 0 0 200000000*-999\n" + observation(second_moment));
  const moment new_year = {1, 1, 0, 0};
  std::array<std::string, 4> lines;
  for (std::size_t k = 0; k < 4; ++k) {
    lines[k] = data_line(new_year, "     -999.0000", 2012) + usual_data_line(k, second_moment);
  }
  expect_one_station(lines);
  const program_result result = run_program(run.path());
  expect_run(result, 0, one_station_console, "");
  expect_directory();
}

TEST_F(ReaderStress, repeated_null_of_200000000_keeps_the_previous_values_and_turns_dir_again) {
  // The direction keeps its converted 330, which is converted again: 300.
  put_one_station(observation(first_moment) + "B7 2010 1 5 14 0 200000000*\n");
  std::array<std::string, 4> lines = usual_lines({first_moment});
  lines[0] += data_line(second_moment, "      300.0000");
  for (std::size_t k = 1; k < 4; ++k) lines[k] += usual_data_line(k, second_moment);
  expect_one_station(lines);
  const program_result result = run_program(run.path());
  expect_run(result, 0, one_station_console, "");
  expect_directory();
}

TEST_F(ReaderStress, repeat_count_with_5000_digits_of_leading_zeros_is_its_value) {
  put_one_station("B7 2010 1 5 13 50 " + std::string(4998, '0') +
                  "14*-999 1.23 -999 -999 8.25 300\n" + "B7 2010 1 5 14 0 " +
                  std::string(4991, '0') + "200000000*-999\n");
  std::array<std::string, 4> lines = usual_lines({first_moment});
  for (std::size_t k = 0; k < 4; ++k) lines[k] += data_line(second_moment, "     -999.0000");
  expect_one_station(lines);
  const program_result result = run_program(run.path());
  expect_run(result, 0, one_station_console, "");
  expect_directory();
}

struct repeat_overflow_case {
  const char* label;
  std::string count;
};
void PrintTo(const repeat_overflow_case& c, std::ostream* os) { *os << c.label; }

class RepeatCountAboveTheLimit : public ReaderStress,
                                 public testing::WithParamInterface<repeat_overflow_case> {};

TEST_P(RepeatCountAboveTheLimit, stops_the_run_at_its_item) {
  put_one_station(observation(first_moment) + "B7 2010 1 5 14 0 " + GetParam().count + "*1\n");
  expect_one_station(usual_lines({first_moment}));
  const program_result result = run_program(run.path());
  expect_run(result, 2, progress_line("B7"),
             report(58, 11, "b7.txt", "Repeat count overflow in item 7 of list input"));
  expect_directory();
}

INSTANTIATE_TEST_SUITE_P(
    Counts, RepeatCountAboveTheLimit,
    testing::Values(repeat_overflow_case{"one_above", "200000001"},
                    repeat_overflow_case{"one_above_after_leading_zeros",
                                         std::string(4991, '0') + "200000001"},
                    repeat_overflow_case{"five_thousand_digits", "1" + std::string(4999, '0')},
                    repeat_overflow_case{"beyond_64_bits", "18446744073709551617"}),
    [](const testing::TestParamInfo<repeat_overflow_case>& p) {
      return std::string(p.param.label);
    });

TEST_F(ReaderStress, repeat_count_above_the_limit_as_the_station_count_stops_before_any_output) {
  put("NDBC_Stations.txt", "200000001*1\n");
  const program_result result = run_program(run.path());
  expect_run(result, 2, "",
             report(15, 10, "NDBC_Stations.txt", "Repeat count overflow in item 1 of list input"));
  expect_directory();
}

// -- Station files read from standard input --

TEST_F(ReaderStress, two_stations_on_conin_the_second_finds_standard_input_at_its_end) {
  put_catalogue({catalogue_entry("S1", "CONIN$"), catalogue_entry("S2", "CONIN$")});
  const std::vector<moment> from_input = {{2, 6, 1, 0}, {2, 6, 2, 30}, {2, 7, 0, 10}};
  std::string input;
  for (const moment& m : from_input) input += observation(m);
  const std::array<std::string, 4> lines = usual_lines(from_input);
  std::array<std::string, 4> outputs;
  for (std::size_t k = 0; k < 4; ++k) {
    outputs[k] = header_blocks[k] + station_line("S1") + lines[k] + station_line("S2");
  }
  expect_outputs(outputs);
  run_options options;
  options.input = input;
  const program_result result = run_program(run.path(), options);
  expect_run(result, 0, progress_line("S1") + progress_line("S2") + farewell, "");
  expect_directory();
}

TEST_F(ReaderStress, conin_station_reads_many_buffers_of_standard_input) {
  // About 190 KB of records: several fills of the input buffer, and many
  // blocks of output.
  put_catalogue({catalogue_entry("S1", "CONIN$"), catalogue_entry("S2", "CONIN$")});
  std::vector<moment> from_input;
  for (int month = 1; month <= 10; ++month) {
    for (const moment& m : moments(month, 300)) from_input.push_back(m);
  }
  std::string input;
  for (const moment& m : from_input) input += observation(m);
  ASSERT_GT(input.size(), 2 * 64 * 1024u);
  const std::array<std::string, 4> lines = usual_lines(from_input);
  std::array<std::string, 4> outputs;
  for (std::size_t k = 0; k < 4; ++k) {
    outputs[k] = header_blocks[k] + station_line("S1") + lines[k] + station_line("S2");
  }
  expect_outputs(outputs);
  run_options options;
  options.input = input;
  const program_result result = run_program(run.path(), options);
  expect_run(result, 0, progress_line("S1") + progress_line("S2") + farewell, "");
  expect_directory();
}

}  // namespace
