// The quillmore-prepare command: turns NDBC's published files into the
// station catalogue and observation files that quillmore reads, and with
// --convert runs the conversion on them.
#include <cstdio>
#include <filesystem>
#include <new>
#include <system_error>

#include "conversion/run.hpp"
#include "prepare/download.hpp"
#include "prepare/failure.hpp"
#include "prepare/preparation.hpp"
#include "prepare/report.hpp"
#include "prepare/settings.hpp"
#include "runtime/platform.hpp"
#include "runtime/units.hpp"

namespace {

int usage_error(const std::string& message) {
  std::fprintf(stderr, "quillmore-prepare: %s\nRun 'quillmore-prepare --help' for the options.\n",
               message.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Untranslated standard streams (binary mode on Windows): the report's
  // lines end in a bare line feed on every system.
  runtime::platform::ensure_standard_streams();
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
    if (options.download) prepare::download_inputs(options);
    prepare::preparation_report report = prepare::run_preparation(options);
    std::fputs(prepare::format_report(report, options.out_dir).c_str(), stderr);
  } catch (const prepare::preparation_failure& failure) {
    std::fprintf(stderr, "quillmore-prepare: %s\n", failure.message.c_str());
    return failure.status;
  } catch (const std::bad_alloc&) {
    std::fputs("quillmore-prepare: out of memory\n", stderr);
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quillmore-prepare: unexpected failure: %s\n", e.what());
    return 2;
  }
  if (!options.convert) return 0;

  // The conversion runs in this process, in the output directory, exactly as
  // quillmore runs there; it ends the process with quillmore's own status.
  std::error_code ec;
  std::filesystem::current_path(options.out_dir, ec);
  if (ec) {
    std::fprintf(stderr, "quillmore-prepare: cannot change to %s: %s\n", options.out_dir.c_str(),
                 ec.message().c_str());
    return 2;
  }
  std::fflush(nullptr);
  runtime::init_units();
  conversion::run_conversion();
  runtime::terminate_normally();
}
