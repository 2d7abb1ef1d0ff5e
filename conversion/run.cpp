/*
 * Runs the conversion once. The catalogue loads before the outputs open, one conversion_state
 * serves every station in turn, and the table is released last.
 */
#include "conversion/run.hpp"

#include "conversion/convert_station.hpp"
#include "conversion/output_set.hpp"
#include "conversion/station_catalogue.hpp"

namespace conversion {

void run_conversion() {
  station_table table;
  load_station_catalogue(table);
  open_output_set();
  conversion_state state;
  for (std::int32_t i = 0; i < table.station_count; ++i) convert_station(table, i, state);
  close_output_set();
  release_station_table(table);
}

}  // namespace conversion
