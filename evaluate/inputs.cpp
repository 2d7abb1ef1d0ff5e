/*
 * Builds one side's inputs from the given paths and indexes them without reading their samples.
 * read_side first expands each path into files, indexes each file, and gives it a quantity, either
 * from the --quantity pairs or by detection. It then groups stations per quantity by exact name,
 * so a station found in several files becomes one side_station listing every (file, station index)
 * part. load_station later reads a station's samples from those parts in the order they were
 * added.
 */
#include "evaluate/inputs.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <unordered_map>

#include "evaluate/quantities.hpp"
#include "evaluate/settings.hpp"

namespace evaluate {

namespace {

namespace fs = std::filesystem;

bool has_extension(const std::string& name, std::string_view extension) {
  // The name must be strictly longer than the extension, so a file named just ".nc" does not
  // count.
  return name.size() > extension.size() && name.ends_with(extension);
}

bool is_netcdf_name(const std::string& name) { return has_extension(name, ".nc"); }

std::vector<std::string> files_of(const std::string& path) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (!fs::exists(status)) throw evaluation_failure{2, path + ": no such file or directory"};
  // A path that is not a directory is returned as given, whatever its extension.
  if (!fs::is_directory(status)) return {path};
  std::vector<std::string> names;
  for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!it->is_regular_file(ec)) continue;
    if (has_extension(name, ".IMEDS") || has_extension(name, ".imeds") || is_netcdf_name(name))
      names.push_back(name);
  }
  if (ec) throw evaluation_failure{2, path + ": cannot be listed: " + ec.message()};
  // Sorting puts the files in name order and is required by the binary_search below.
  std::sort(names.begin(), names.end());
  std::vector<std::string> files;
  std::string joined = path;
  // The separator is added only when missing, so "out/" and "out" both give "out/a.IMEDS".
  if (!joined.empty() && joined.back() != '/') joined += '/';
  for (const std::string& name : names) {
    // A netCDF file with a text twin is skipped: with "a.nc" and "a.IMEDS" both present, only
    // a.IMEDS is read.
    if (is_netcdf_name(name)) {
      const std::string base = name.substr(0, name.size() - 3);
      if (std::binary_search(names.begin(), names.end(), base + ".IMEDS") ||
          std::binary_search(names.begin(), names.end(), base + ".imeds")) {
        std::fprintf(stderr,
                     "quillmore-evaluate: note: %s%s is passed over: the IMEDS text file of the "
                     "same name is read\n",
                     joined.c_str(), name.c_str());
        continue;
      }
    }
    files.push_back(joined + name);
  }
  return files;
}

std::string file_name_of(const std::string& path) { return fs::path(path).filename().string(); }

}  // namespace

side read_side(const std::vector<std::string>& paths,
               const std::vector<std::pair<std::string, std::string>>& quantities) {
  side result;
  std::unordered_map<std::string, bool> seen_station;
  for (const std::string& given : paths) {
    for (const std::string& path : files_of(given)) {
      input_file file;
      file.path = path;
      file.netcdf = is_netcdf_name(path);
      if (file.netcdf)
        file.table = imeds::index_netcdf_file(path);
      else
        file.text = imeds::index_text_file(path);
      // An explicit quantity may name the path as listed or the bare file name; when several
      // match, the last one wins.
      for (const auto& [name, quantity] : quantities)
        if (name == path || name == file_name_of(path)) file.quantity = quantity;
      if (file.quantity.empty())
        file.quantity =
            detect_quantity(file.netcdf ? nullptr : &file.text.header, file_name_of(path));
      if (file.quantity.empty())
        throw evaluation_failure{
            2, path + ": cannot tell which quantity it holds; name it with --quantity " +
                   file_name_of(path) + "=NAME"};
      result.files.push_back(std::move(file));
    }
  }
  // This second pass starts only after every file is indexed, so each index f stays valid as the
  // file number stored in parts.
  for (std::size_t f = 0; f < result.files.size(); ++f) {
    const input_file& file = result.files[f];
    std::vector<side_station>& stations = result.stations[file.quantity];
    const auto add = [&](const std::string& name, double latitude, double longitude,
                         std::size_t index) {
      // A linear search by exact name within this quantity, so repeated names merge into one
      // station whose latitude and longitude come from its first appearance.
      auto found = std::find_if(stations.begin(), stations.end(),
                                [&](const side_station& s) { return s.name == name; });
      if (found == stations.end()) {
        stations.push_back({name, latitude, longitude, {}});
        found = stations.end() - 1;
      }
      found->parts.emplace_back(f, index);
      // The order is recorded across all quantities, which is what the sort below uses.
      if (seen_station.emplace(name, true).second) result.station_order.push_back(name);
    };
    if (file.netcdf) {
      for (std::size_t i = 0; i < file.table.stations.size(); ++i)
        add(file.table.stations[i].name, file.table.stations[i].latitude,
            file.table.stations[i].longitude, i);
    } else {
      for (std::size_t i = 0; i < file.text.stations.size(); ++i)
        add(file.text.stations[i].name, file.text.stations[i].latitude,
            file.text.stations[i].longitude, i);
    }
  }
  // Each quantity's stations in the order of their first appearance in any file.
  std::unordered_map<std::string, std::size_t> rank;
  for (std::size_t i = 0; i < result.station_order.size(); ++i) rank[result.station_order[i]] = i;
  // Stations are ranked by first appearance over all files. If B first appears in a wind file and
  // A then B appear in an hs file, the hs list becomes [B, A].
  for (auto& [quantity, stations] : result.stations)
    std::stable_sort(
        stations.begin(), stations.end(),
        [&](const side_station& a, const side_station& b) { return rank[a.name] < rank[b.name]; });
  return result;
}

// The output vector is cleared once, then passed to each part's reader in the order the parts were
// added.
void load_station(const side& from, const side_station& station, std::vector<imeds::sample>& out) {
  out.clear();
  for (const auto& [f, index] : station.parts) {
    const input_file& file = from.files[f];
    if (file.netcdf)
      imeds::read_netcdf_station(file.table, file.table.stations[index], out);
    else
      imeds::read_station(file.text, file.text.stations[index], out);
  }
}

}  // namespace evaluate
