// The quillmore command: converts the station catalogue NDBC_Stations.txt and
// its observation files in the current directory into four IMEDS time-series
// files. Command-line arguments are accepted and ignored, except that --help,
// -h or --version alone print what the program is and exit without touching
// any file.
#include <cstdio>
#include <cstring>

#include "conversion/run.hpp"
#include "runtime/system_services.hpp"
#include "runtime/units.hpp"

namespace {

constexpr const char* usage =
    "Usage: quillmore\n"
    "\n"
    "Converts NDBC buoy observations into four time series in the IMEDS generic format.\n"
    "Works in the current directory: reads the station catalogue NDBC_Stations.txt and the\n"
    "observation file of each station it lists, and writes dir_NDBC.IMEDS, hs_NDBC.IMEDS,\n"
    "tp_NDBC.IMEDS and tm_NDBC.IMEDS there, replacing files of those names.\n"
    "Takes no options; quillmore-prepare makes its inputs from NDBC's own files.\n"
    "\n"
    "Exit status: 0 done, 1 storage refused, 2 any other failure (reported on standard\n"
    "error), 4 the failure report could not be written.\n";

// Prints `text` on standard output; 0 when it was all written.
int print(const char* text) {
  bool written = std::fputs(text, stdout) >= 0;
  return std::fflush(stdout) == 0 && written ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2) {
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) return print(usage);
    if (std::strcmp(argv[1], "--version") == 0) return print("quillmore " QUILLMORE_VERSION "\n");
  }
  // No handler is installed: a write past a file-size limit is only refused
  // (EFBIG), so that it reaches the failure report instead of ending the
  // process with a line cut short and no report.
  runtime::platform::ignore_file_size_signal();
  runtime::init_units();
  conversion::run_conversion();
  runtime::terminate_normally();
}
