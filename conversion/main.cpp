// The quillmore command: converts the station catalogue NDBC_Stations.txt and
// its observation files in the current directory into four IMEDS time-series
// files. Command-line arguments are accepted and ignored.
#include "conversion/run.hpp"
#include "runtime/units.hpp"

int main() {
  runtime::init_units();
  conversion::run_conversion();
  runtime::terminate_normally();
}
