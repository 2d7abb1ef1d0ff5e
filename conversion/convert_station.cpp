#include "conversion/convert_station.hpp"

namespace conversion {

double convert_direction(double dir) {
  if (dir == missing_value) return dir;
  double r = 270.0 - dir;
  if (r < 0.0) r += 360.0;
  return r;
}

void convert_station(const station_table&, std::int32_t) {}

}  // namespace conversion
