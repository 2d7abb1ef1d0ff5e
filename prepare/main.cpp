// The quillmore-prepare command: turns NDBC's published files into the
// station catalogue and observation files that quillmore reads, and with
// --convert runs the conversion on them.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/run.hpp"
#include "download/download.hpp"
#include "imeds/netcdf.hpp"
#include "imeds/text_reader.hpp"
#include "outdir/output_directory.hpp"
#include "prepare/output_directory.hpp"
#include "prepare/preparation.hpp"
#include "prepare/report.hpp"
#include "prepare/settings.hpp"
#include "runtime/platform.hpp"
#include "runtime/run_failure.hpp"
#include "runtime/stop_requests.hpp"
#include "runtime/system_services.hpp"
#include "runtime/units.hpp"

namespace {

// The conversion runs in a child process of this program, started with this
// option alone in the staging folder: the converter ends its process however
// it ends, and its status decides whether its files join the commit.
constexpr const char* convert_here_option = "--internal-convert-here";

int usage_error(const std::string& message) {
  std::fprintf(stderr, "quillmore-prepare: %s\nRun 'quillmore-prepare --help' for the options.\n",
               message.c_str());
  return 2;
}

[[noreturn]] void convert_here() {
  runtime::init_units();
  conversion::run_conversion();
  runtime::terminate_normally();
}

// The converter's standard output (its station lines and closing line),
// byte for byte; committed with the other files.
constexpr std::string_view log_name = prepare::conversion_log_name;

// Writes NAME.nc beside each staged IMEDS text file NAME.IMEDS, holding its
// stations' times and values as read back from it.
void write_netcdf_copies(const std::string& folder) {
  std::vector<imeds::station_series> stations;
  for (const std::string_view quantity : {"dir", "hs", "tp", "tm"}) {
    const std::string name = std::string(quantity) + "_NDBC";
    const std::string text = outdir::join(folder, name + ".IMEDS");
    const std::string copy = outdir::join(folder, name + ".nc");
    try {
      const imeds::text_index index = imeds::index_text_file(text);
      stations.resize(index.stations.size());
      for (std::size_t i = 0; i < index.stations.size(); ++i) {
        const imeds::text_station& from = index.stations[i];
        stations[i].name = from.name;
        stations[i].latitude = from.latitude;
        stations[i].longitude = from.longitude;
        stations[i].samples.clear();
        imeds::read_station(index, from, stations[i].samples);
      }
      imeds::write_netcdf_file(copy, stations);
    } catch (const std::runtime_error& e) {
      runtime::fail(std::string("--netcdf: ") + e.what());
    }
  }
}

// Converts the staged files in the staging folder, the converter's standard
// output going to convert.log there; only a conversion that ends with status
// 0 lets the commit go on.
void convert_staged(prepare::output_directory& dir, const prepare::settings& options) {
  std::fflush(nullptr);
  std::string program;
  if (int error = runtime::platform::own_executable(program); error != 0)
    runtime::fail("cannot start the conversion: " + runtime::system_reason(error));
  const std::string folder = outdir::staging_folder(dir.dir);
  const int log_fd = outdir::begin_file(dir.dir, log_name);
  const std::string arguments[1] = {convert_here_option};
  int status = 0;
  if (int error = runtime::platform::run_child(program, arguments, folder, status, log_fd);
      error != 0) {
    runtime::platform::close_fd(log_fd);
    runtime::fail("cannot start the conversion: " + runtime::system_reason(error));
  }
  if (status != 0 || runtime::stop_requested() != 0) {
    runtime::platform::close_fd(log_fd);
    prepare::stop_if_requested();
    runtime::fail("the conversion ended with status " + std::to_string(status) + "; " +
                      options.out_dir + " is left as it was",
                  status);
  }
  outdir::finish_file(dir.dir, log_name, log_fd);
  if (options.netcdf) write_netcdf_copies(folder);
  outdir::add_staged_files(dir.dir);
}

// "DIR/convert.log", with '/' on every system as the report names files.
std::string log_path(std::string dir) {
  std::replace(dir.begin(), dir.end(), '\\', '/');
  return dir + (dir.back() == '/' ? "" : "/") + std::string(log_name);
}

void print_removed(const prepare::preparation_report& report) {
  for (const std::string& name : report.removed)
    std::fprintf(stderr,
                 "quillmore-prepare: removed %s (an earlier run wrote it; this one did not)\n",
                 name.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  // Untranslated standard streams (binary mode on Windows): the report's
  // lines end in a bare line feed on every system.
  runtime::platform::ensure_standard_streams();
  // A write past a file-size limit fails with its report instead of ending
  // the process without one.
  runtime::platform::ignore_file_size_signal();
  if (argc == 2 && std::strcmp(argv[1], convert_here_option) == 0) convert_here();

  prepare::settings options;
  std::string message;
  try {
    switch (prepare::parse_command_line(argc, argv, options, message)) {
      case prepare::command_line_outcome::done:
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 2;
      case prepare::command_line_outcome::usage_error:
        return usage_error(message);
      case prepare::command_line_outcome::run:
        break;
    }
    runtime::catch_stop_requests();
    if (options.recover) {
      const bool finished = outdir::recover_directory(options.out_dir);
      std::fprintf(stderr, "quillmore-prepare: %s %s\n",
                   finished ? "finished the commit that an interrupted run left in"
                            : "no interrupted commit in",
                   options.out_dir.c_str());
      return 0;
    }
    if (options.download) {
      download::downloaded_inputs got = download::download_inputs(options, !options.inputs.empty());
      options.station_tables.insert(options.station_tables.begin(), got.station_tables.begin(),
                                    got.station_tables.end());
      std::vector<prepare::input_name> files;
      for (std::string& path : got.files) files.push_back({std::move(path), {}});
      options.inputs.insert(options.inputs.begin(), files.begin(), files.end());
    }
    prepare::preparation_report report;
    if (options.convert) {
      report = prepare::run_preparation(
          options, [&](prepare::output_directory& dir, const prepare::preparation_report&) {
            convert_staged(dir, options);
          });
      // A status of 0 means every station of the catalogue was converted.
      const std::size_t n = report.stations.size();
      std::fprintf(stderr, "quillmore-prepare: converted %zu station%s; their lines are in %s\n", n,
                   n == 1 ? "" : "s", log_path(options.out_dir).c_str());
    } else {
      report = prepare::run_preparation(options);
    }
    std::fputs(prepare::format_report(report, options.out_dir).c_str(), stderr);
    print_removed(report);
    if (int status = runtime::stop_requested(); status != 0) {
      std::fprintf(stderr,
                   "quillmore-prepare: interrupted during the commit, which was finished first: "
                   "%s holds the new set\n",
                   options.out_dir.c_str());
      return status;
    }
  } catch (const runtime::run_failure& failure) {
    // A file of the cache that cannot be read: damaged, or put there by hand.
    const bool from_cache =
        options.download && !options.cache_dir.empty() &&
        failure.message.compare(0, options.cache_dir.size(), options.cache_dir) == 0;
    std::fprintf(stderr, "quillmore-prepare: %s%s\n", failure.message.c_str(),
                 from_cache ? "\n  remove it or run with --refresh" : "");
    return failure.status;
  } catch (const std::bad_alloc&) {
    std::fputs("quillmore-prepare: out of memory\n", stderr);
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quillmore-prepare: unexpected failure: %s\n", e.what());
    return 2;
  }
  return 0;
}
