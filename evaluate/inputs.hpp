// evaluate/inputs.hpp
//
// The files of one side (the observations, or one model), indexed, each
// with its quantity, and their stations per quantity. A station found in
// several files of one quantity, or in several blocks, is one station.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "imeds/netcdf.hpp"
#include "imeds/text_reader.hpp"

namespace evaluate {

struct input_file {
  std::string path;
  std::string quantity;
  bool netcdf = false;
  imeds::text_index text;
  imeds::netcdf_index table;  // netCDF
};

struct side_station {
  std::string name;
  double latitude = 0;
  double longitude = 0;
  std::vector<std::pair<std::size_t, std::size_t>> parts;  // file, station in it
};

struct side {
  std::vector<input_file> files;
  std::map<std::string, std::vector<side_station>> stations;  // by quantity
  std::vector<std::string> station_order;                     // first appearance, any quantity
};

// Reads the index of every file under these paths (a directory: its *.IMEDS,
// *.imeds and *.nc files in name order). Throws evaluation_failure or
// imeds::input_failure.
side read_side(const std::vector<std::string>& paths,
               const std::vector<std::pair<std::string, std::string>>& quantities);

// A station's samples, in file order.
void load_station(const side& from, const side_station& station, std::vector<imeds::sample>& out);

}  // namespace evaluate
