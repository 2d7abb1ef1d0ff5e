// imeds/netcdf.hpp
//
// IMEDS netCDF (netCDF-4): a dimension numStations; stationName (char,
// numStations x 200); stationXCoordinate (longitude) and stationYCoordinate
// (latitude); and for station n = 1...N the variables time_station_NNNN
// (integer seconds since the variable's referenceDate attribute) and
// data_station_NNNN (double), NNNN zero-padded to 4 digits, more when there
// are more stations. As with text files, a file is indexed first and then
// read one station at a time.
//
// A build without the netCDF library (QUILLMORE_NETCDF off) has the same
// calls; each refuses with a message saying so.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "imeds/series.hpp"

namespace imeds {

bool netcdf_available();

struct netcdf_station {
  std::string name;
  double latitude = 0;
  double longitude = 0;
  int number = 0;  // n of time_station_NNNN, from 1
};

struct netcdf_index {
  std::string path;
  std::vector<netcdf_station> stations;
  int digits = 4;  // of NNNN
};

// Throws input_failure naming the file.
netcdf_index index_netcdf_file(const std::string& path);
void read_netcdf_station(const netcdf_index& file, const netcdf_station& station,
                         std::vector<sample>& out);

struct station_series {
  std::string name;  // at most 199 bytes
  double latitude = 0;
  double longitude = 0;
  std::vector<sample> samples;
};

// Writes one file holding these stations, in this order, replacing any file
// of that name. Throws output_failure naming the file.
void write_netcdf_file(const std::string& path, std::span<const station_series> stations);

}  // namespace imeds
