// fuzz/run_fuzz.cpp
//
// A whole run on a directory made from the fuzzer's bytes. The input is split
// at the byte 0x1E into chunks:
//   chunk 0   NDBC_Stations.txt
//   chunk 1   the file "a"        (absent when the input has no chunk 1)
//   chunk 2   the file "b"
//   chunk 3   old content: the four output files exist with these bytes
//             before the run
// The run happens in a fresh directory (the process changes into it and
// back), with standard input empty and the console and standard error
// captured, and ends with normal termination; its exit is caught.
//
// Before the run the catalogue is loaded on its own (with the program's own
// catalogue code) to learn the stations. Inputs are skipped when the
// catalogue declares more than 16 stations but few enough that the table
// would really be made (the run would only be slow), or names a station file
// by a path with a slash (the run could reach files outside its directory).
//
// Properties:
//   1. When the catalogue cannot be loaded, the run fails with exactly the
//      same report and status, writes nothing on the console, and the output
//      files are as before the run (absent, or their old content).
//   2. Otherwise the console, standard error, the exit status and the four
//      output files are exactly what a plain model of the conversion gives:
//      header blocks; per station four station lines, then (unless its file
//      is one of the output files, or its open fails) the progress line and
//      four data lines per complete observation record, with the direction
//      rotated by 270 - d (+360 once when negative; -999 kept); the farewell
//      line at the end. The model reads the station files with the program's
//      reader (checked on its own by reader_fuzz) and lays out numbers with
//      the program's number fields (checked by number_fields_fuzz); what it
//      checks is the conversion, the writer, the output path with its
//      one-time cut of old content, the failure reports and termination.
//   3. Every file opened is closed; the run makes no file but the four
//      outputs.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/run.hpp"
#include "conversion/station_catalogue.hpp"
#include "harness.hpp"
#include "records/free_format_reader.hpp"
#include "records/number_fields.hpp"
#include "records/reader_test_seam.hpp"
#include "runtime/platform.hpp"
#include "runtime/units.hpp"

namespace {

constexpr char chunk_separator = '\x1e';
constexpr std::int32_t station_limit = 16;
constexpr std::int32_t largest_table = 17'895'697;  // 120 x count fits in 32 bits

constexpr std::string_view catalogue_name = "NDBC_Stations.txt";
constexpr std::array<std::string_view, 2> station_file_names = {"a", "b"};

struct output_file {
  std::string_view name;
  std::string_view title;
  std::string_view label;
};
constexpr std::array<output_file, 4> output_files = {{
    {"dir_NDBC.IMEDS", "% IMEDS generic format ver. 1.0 wind-direction",
     "% year month day hour min sec dir (degrees)"},
    {"hs_NDBC.IMEDS", "% IMEDS generic format ver. 1.0 wave-height",
     "% year month day hour min sec hs (m)"},
    {"tp_NDBC.IMEDS", "% IMEDS generic format ver. 1.0 peak wave-period",
     "% year month day hour min sec tp (s)"},
    {"tm_NDBC.IMEDS", "% IMEDS generic format ver. 1.0 mean wave-period",
     "% year month day hour min sec tm (s)"},
}};
constexpr std::string_view source_record = "NDBC UTC NAVD";
constexpr std::string_view farewell = "Finished processing data, have a wonderful day";

// ---- Files and directories ----

[[noreturn]] void system_failed(const char* what) {
  fuzz::fuzz_fail("harness: a system call failed", std::string(what) + ": " + std::strerror(errno));
}

int original_directory() {
  static const int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) system_failed("open .");
  return fd;
}

const std::string& scratch_base() {
  static const std::string base = [] {
    const char* tmp = std::getenv("TMPDIR");
    if (tmp != nullptr && *tmp != '\0') return std::string(tmp);
    struct stat st;
    if (stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && access("/dev/shm", W_OK) == 0) {
      return std::string("/dev/shm");
    }
    return std::string("/tmp");
  }();
  return base;
}

void write_whole(const std::string& path, std::string_view bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) system_failed("create");
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) system_failed("write");
    done += static_cast<std::size_t>(n);
  }
  close(fd);
}

// The file's bytes, or false when it does not exist.
bool read_whole(const std::string& path, std::string& bytes) {
  bytes.clear();
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return false;
    system_failed("open for reading");
  }
  char buffer[65536];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0)
    bytes.append(buffer, static_cast<std::size_t>(n));
  close(fd);
  if (n < 0) system_failed("read");
  return true;
}

// A fresh directory, removed again by remove(); the process works in it
// between enter() and leave().
class scratch_directory {
 public:
  scratch_directory() {
    std::string pattern = scratch_base() + "/quillmore-run-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) system_failed("mkdtemp");
    path_ = pattern;
  }
  std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }
  void enter() const {
    if (chdir(path_.c_str()) != 0) system_failed("chdir");
  }
  static void leave() {
    if (fchdir(original_directory()) != 0) system_failed("fchdir");
  }
  // Removes the files the run may have, then the directory; returns the
  // names of any other entries, which the run should never have made.
  std::string remove() const {
    std::string strays;
    for (std::string_view name : {catalogue_name, std::string_view("a"), std::string_view("b")}) {
      unlink(file(name).c_str());
    }
    for (const output_file& out : output_files) unlink(file(out.name).c_str());
    if (rmdir(path_.c_str()) == 0) return strays;
    if (DIR* dir = opendir(path_.c_str())) {
      while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        strays += "'" + fuzz::escaped(name) + "' ";
        unlink(file(name).c_str());
        rmdir(file(name).c_str());
      }
      closedir(dir);
    }
    rmdir(path_.c_str());
    return strays.empty() ? "(rmdir failed: " + std::string(std::strerror(errno)) + ")" : strays;
  }

 private:
  std::string path_;
};

// ---- The model ----

std::string_view trimmed(const conversion::text_field& text) {
  const std::string_view view(text.data(), text.size());
  const std::size_t end = view.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view() : view.substr(0, end + 1);
}

std::string double_field(double x) {
  std::array<char, records::double_field_width> field;
  records::format_double_field(field, x);
  return std::string(field.data(), field.size());
}

std::string data_line(const std::array<std::int32_t, 6>& integers, double value) {
  std::string line;
  for (std::int32_t n : integers) {
    std::array<char, records::integer_field_width> field;
    records::format_integer_field(field, n);
    line.append(field.data(), field.size());
  }
  std::array<char, records::value_field_width> field;
  records::format_value_field(field, value);
  line.append(field.data(), field.size());
  return line + "\r\n";
}

double rotated(double dir) {
  if (dir == -999.0) return dir;
  const double r = 270.0 - dir;
  return r < 0.0 ? r + 360.0 : r;
}

struct expected_run {
  fuzz::captured_run run;            // status and standard error
  std::string console;               // what the console should show
  std::array<std::string, 4> files;  // what the output files should hold
};

expected_run model(const conversion::station_table& table) {
  expected_run e;
  for (std::size_t k = 0; k < 4; ++k) {
    e.files[k] = " " + std::string(output_files[k].title) + "\r\n " +
                 std::string(output_files[k].label) + "\r\n " + std::string(source_record) + "\r\n";
  }
  std::string already_opened_report;
  e.run = fuzz::run_captured([&] {
    runtime::init_units();
    // The observation variables live for the whole run, from zero.
    conversion::text_field token{};
    std::array<std::int32_t, 6> time{};  // year, month, day, hour, minute; second stays 0
    double hs = 0, tp = 0, tm = 0, dir = 0;
    records::read_state read;
    for (std::int32_t i = 0; i < table.station_count; ++i) {
      const auto at = static_cast<std::size_t>(i);
      const std::string station_line = " NDBC_" + std::string(trimmed(table.stnid[at])) + " " +
                                       double_field(table.lat[at]) + " " +
                                       double_field(table.lon[at]) + "\r\n";
      for (std::string& file : e.files) file += station_line;
      const std::string_view name = trimmed(table.filename[at]);
      for (const output_file& out : output_files) {
        if (name == out.name) {
          // Units 21 to 24 hold this file: the open at statement 55 is refused.
          already_opened_report =
              "At line 55 of file quillmore (unit = 11, file = '')\n"
              "quillmore runtime error: File already opened in another unit\n";
          throw runtime::platform::process_exit{2};
        }
      }
      runtime::open_existing_for_reading(11, name, 55);
      e.console +=
          " Processing Station: " + std::string(table.stnid[at].data(), table.stnid[at].size()) +
          "\r\n";
      for (;;) {
        records::begin_read(read, 11, 58, true);
        records::read_text(read, token);
        for (std::size_t k = 0; k < 5; ++k) records::read_integer(read, time[k]);
        for (int k = 0; k < 14 && read.outcome == records::read_status::ok; ++k) {
          records::read_ignored_double(read);
        }
        records::read_double(read, hs);
        records::read_ignored_double(read);
        records::read_double(read, tp);
        records::read_double(read, tm);
        records::read_double(read, dir);
        if (records::end_read(read) != records::read_status::ok) break;
        dir = rotated(dir);
        const double values[] = {dir, hs, tp, tm};
        for (std::size_t k = 0; k < 4; ++k) e.files[k] += data_line(time, values[k]);
      }
      runtime::close_unit(11, 73);
    }
    e.console += " " + std::string(farewell) + "\r\n";
    runtime::terminate_normally();
  });
  if (!already_opened_report.empty()) e.run.err = already_opened_report;
  return e;
}

// ---- Checks ----

std::string input_text(const std::vector<std::string_view>& chunks) {
  std::string text;
  const char* names[] = {"NDBC_Stations.txt", "a", "b", "old output"};
  for (std::size_t k = 0; k < chunks.size(); ++k) {
    text += std::string(names[k]) + " \"" + fuzz::escaped(chunks[k]) + "\"\n";
  }
  return text;
}

void expect_equal(std::string_view what, std::string_view got, std::string_view expected,
                  const std::vector<std::string_view>& chunks) {
  if (got == expected) return;
  std::size_t at = 0;
  while (at < got.size() && at < expected.size() && got[at] == expected[at]) ++at;
  const std::size_t from = at > 300 ? at - 300 : 0;
  fuzz::fuzz_fail(std::string(what) + " differs from the model",
                  input_text(chunks) + "first difference at byte " + std::to_string(at) +
                      ", shown from byte " + std::to_string(from) + "\ngot      \"" +
                      fuzz::escaped(got.substr(std::min(from, got.size()), 1500)) +
                      "\"\nexpected \"" +
                      fuzz::escaped(expected.substr(std::min(from, expected.size()), 1500)) + "\"");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::prepare_process(argc, argv);
  original_directory();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> chunks;
  for (std::size_t from = 0;;) {
    const std::size_t end = input.find(chunk_separator, from);
    if (end == std::string_view::npos || chunks.size() == 3) {
      chunks.push_back(input.substr(from));
      break;
    }
    chunks.push_back(input.substr(from, end - from));
    from = end + 1;
  }
  const bool old_outputs = chunks.size() == 4;

  const scratch_directory dir;
  write_whole(dir.file(catalogue_name), chunks[0]);
  for (std::size_t k = 0; k < station_file_names.size() && k + 1 < chunks.size() && k + 1 < 3;
       ++k) {
    write_whole(dir.file(station_file_names[k]), chunks[k + 1]);
  }
  if (old_outputs) {
    for (const output_file& out : output_files) write_whole(dir.file(out.name), chunks[3]);
  }

  const int free_before = fuzz::lowest_free_fd();
  dir.enter();

  // The count on its own, so that a large table is never made.
  std::int32_t count = 0;
  const fuzz::captured_run count_read = fuzz::run_captured([&] {
    runtime::init_units();
    runtime::open_existing_for_reading(10, catalogue_name, 14);
    records::read_state read;
    records::begin_read(read, 10, 15, false);
    records::read_integer(read, count);
    records::end_read(read);
    runtime::terminate_normally();
  });
  bool skip = count_read.status == 0 && count > station_limit && count <= largest_table;

  // The whole catalogue, as the run loads it.
  conversion::station_table table;
  fuzz::captured_run load;
  if (!skip) {
    load = fuzz::run_captured([&] {
      runtime::init_units();
      conversion::load_station_catalogue(table);
      runtime::terminate_normally();
    });
    if (load.status == 0) {
      for (std::int32_t i = 0; i < table.station_count; ++i) {
        if (trimmed(table.filename[static_cast<std::size_t>(i)]).find('/') !=
            std::string_view::npos) {
          skip = true;
        }
      }
    }
  }
  if (skip) {
    scratch_directory::leave();
    dir.remove();
    return -1;  // not worth keeping in the corpus
  }

  const fuzz::captured_run run = fuzz::run_captured([] {
    runtime::init_units();
    conversion::run_conversion();
    runtime::terminate_normally();
  });
  records::test_seam::enable_quick_path(true);

  std::array<std::string, 4> files;
  std::array<bool, 4> exists{};
  for (std::size_t k = 0; k < 4; ++k)
    exists[k] = read_whole(dir.file(output_files[k].name), files[k]);

  if (load.status != 0) {
    // Property 1: the catalogue stops the run before any output file is opened.
    if (run.status != load.status || run.err != load.err) {
      fuzz::fuzz_fail("the run and the catalogue load fail differently",
                      input_text(chunks) + "run:  status " + std::to_string(run.status) + " \"" +
                          fuzz::escaped(run.err) + "\"\nload: status " +
                          std::to_string(load.status) + " \"" + fuzz::escaped(load.err) + "\"");
    }
    expect_equal("console", run.out, "", chunks);
    for (std::size_t k = 0; k < 4; ++k) {
      if (exists[k] != old_outputs || (old_outputs && files[k] != chunks[3])) {
        fuzz::fuzz_fail("an output file changed although the catalogue failed",
                        input_text(chunks) + std::string(output_files[k].name));
      }
    }
  } else {
    // Property 2: the run is exactly the model's.
    const expected_run expected = model(table);
    if (run.status != expected.run.status) {
      fuzz::fuzz_fail("exit status differs from the model",
                      input_text(chunks) + "got " + std::to_string(run.status) + ", expected " +
                          std::to_string(expected.run.status) + "\nstandard error \"" +
                          fuzz::escaped(run.err) + "\"\nmodel's standard error \"" +
                          fuzz::escaped(expected.run.err) + "\"");
    }
    expect_equal("standard error", run.err, expected.run.err, chunks);
    expect_equal("console", run.out, expected.console, chunks);
    for (std::size_t k = 0; k < 4; ++k) {
      if (!exists[k]) {
        fuzz::fuzz_fail("an output file is missing",
                        input_text(chunks) + std::string(output_files[k].name));
      }
      expect_equal(output_files[k].name, files[k], expected.files[k], chunks);
    }
  }

  scratch_directory::leave();
  // Property 3.
  if (fuzz::lowest_free_fd() != free_before) {
    fuzz::fuzz_fail("a descriptor left open", input_text(chunks));
  }
  const std::string strays = dir.remove();
  if (!strays.empty()) fuzz::fuzz_fail("the run made other files", input_text(chunks) + strays);
  return 0;
}
