/*
 * Reads and writes IMEDS station series as netCDF-4 through the netCDF C library; when the build
 * switch is off, the same four calls are defined and each throws instead. A reader calls
 * index_netcdf_file once to get the station names, positions and the digit width of the
 * per-station variable names, then calls read_netcdf_station for each station. Each of those calls
 * reopens the file by the path kept in the index, so the station numbers and the width in the
 * index must still match the file. netcdf_file holds one open id, closes it on destruction and
 * turns each failing library status into input_failure or output_failure carrying the path.
 * write_netcdf_file defines all dimensions, variables and attributes, leaves define mode once with
 * nc_enddef, and only then puts data.
 */
#include "imeds/netcdf.hpp"

#if QUILLMORE_NETCDF

#include <netcdf.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace imeds {

namespace {

// Width of the stationName character dimension on writing; every name written is shorter than
// this, so each row ends in at least one zero byte.
constexpr std::size_t name_length = 200;
// Origin written into every time variable's referenceDate and units; sample times are already
// seconds since this instant, so they are stored unchanged.
constexpr const char* reference_date = "1970-01-01 00:00:00";

// Builds kind, then _station_, then the number zero-padded to digits places: ("time", 7, 4) gives
// time_station_0007. The 64-byte buffer fits the four-letter kinds used here with up to 18 digits.
std::string station_variable(const char* kind, int number, int digits) {
  char name[64];
  std::snprintf(name, sizeof name, "%s_station_%0*d", kind, digits, number);
  return name;
}

// Four digits up to 9999 stations and one more for each further power of ten, capped at 18: 10000
// stations give 5 and 123456 give 6. Reader and writer both use this rule, so a file written here
// is read back under the same names.
int digits_for(std::size_t count) {
  int digits = 4;
  for (std::size_t limit = 10000; count >= limit && digits < 18; limit *= 10) ++digits;
  return digits;
}

// Owns one netCDF id for a path; reading_ chooses whether faults throw input_failure or
// output_failure, and id_ is -1 whenever nothing is open, so neither the destructor nor close
// closes twice.
class netcdf_file {
 public:
  // Reading opens without write access; writing creates a netCDF-4 file, replacing any existing
  // file of that name.
  netcdf_file(const std::string& path, bool reading) : path_(path), reading_(reading) {
    const int status = reading ? nc_open(path.c_str(), NC_NOWRITE, &id_)
                               : nc_create(path.c_str(), NC_NETCDF4 | NC_CLOBBER, &id_);
    if (status != NC_NOERR) {
      id_ = -1;
      fail(status, reading ? "cannot be read as netCDF" : "cannot be written");
    }
  }
  ~netcdf_file() {
    if (id_ >= 0) nc_close(id_);
  }
  netcdf_file(const netcdf_file&) = delete;
  netcdf_file& operator=(const netcdf_file&) = delete;

  int id() const { return id_; }

  void check(int status, std::string_view what) const {
    if (status != NC_NOERR) fail(status, what);
  }
  // A status of NC_NOERR marks a fault found by this code, such as a wrong shape, so no library
  // text is appended. For example, the message is the path followed by ": stationName is not
  // numStations x length".
  [[noreturn]] void fail(int status, std::string_view what) const {
    std::string message = path_ + ": " + std::string(what);
    if (status != NC_NOERR) message += std::string(": ") + nc_strerror(status);
    if (reading_) throw input_failure(message);
    throw output_failure(message);
  }
  // An explicit close for writing: nc_close flushes the file, so its failure has to be reported.
  // id_ is cleared first, so the destructor will not close again even when check throws.
  void close() {
    const int status = nc_close(id_);
    id_ = -1;
    check(status, "cannot be written");
  }

  int variable(const std::string& name) const {
    int variable_id = -1;
    check(nc_inq_varid(id_, name.c_str(), &variable_id), "no variable " + name);
    return variable_id;
  }
  // Refuses any variable whose rank is not 1, since the coordinates and each station's time and
  // data are single vectors.
  std::size_t length_of_only_dimension(int variable_id, const std::string& name) const {
    int rank = 0;
    check(nc_inq_varndims(id_, variable_id, &rank), "variable " + name);
    if (rank != 1) fail(NC_NOERR, "variable " + name + " is not one-dimensional");
    int dimension = 0;
    check(nc_inq_vardimid(id_, variable_id, &dimension), "variable " + name);
    std::size_t length = 0;
    check(nc_inq_dimlen(id_, dimension, &length), "variable " + name);
    return length;
  }

 private:
  std::string path_;
  bool reading_;
  int id_ = -1;
};

// "YYYY-MM-DD", "YYYY-MM-DD hh:mm:ss" or with a T: seconds since 1970.
bool parse_reference_date(std::string_view text, std::int64_t& out) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.remove_suffix(1);
  // Holds year, month, day, hour, minute and second in that order; a date-only text leaves the
  // time at zero.
  int parts[6] = {0, 0, 0, 0, 0, 0};
  static constexpr char separators[] = {'-', '-', ' ', ':', ':'};
  std::size_t at = 0;
  int count = 0;
  for (; count < 6 && at < text.size(); ++count) {
    if (count > 0) {
      const char separator = text[at];
      // Before the hour, a T is accepted as well as the space.
      if (separator != separators[count - 1] && !(count == 3 && separator == 'T')) return false;
      ++at;
    }
    const std::size_t start = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      parts[count] = parts[count] * 10 + (text[at] - '0');
      // A part may have up to five digits; a sixth refuses the text, which also keeps the int far
      // from overflow.
      if (at - start > 4) return false;
      ++at;
    }
    if (at == start) return false;
  }
  // Every byte must be consumed, and only a bare date (3 parts) or a full time (6 parts) is taken,
  // so "1970-01-01 00:00" stops at 5 parts and is refused.
  if (at != text.size() || (count != 3 && count != 6)) return false;
  if (!valid_date(parts[0], parts[1], parts[2]) || parts[3] > 23 || parts[4] > 59 || parts[5] > 59)
    return false;
  // Example: "1970-01-02T00:00:10" is day 1, so 86400 + 10 = 86410 seconds.
  out = days_from_civil(parts[0], parts[1], parts[2]) * 86400 + parts[3] * 3600 + parts[4] * 60 +
        parts[5];
  return true;
}

}  // namespace

bool netcdf_available() { return true; }

// Reads only the station table, which is numStations, the fixed-width name rows and the two
// coordinate vectors; the per-station series are left to read_netcdf_station.
netcdf_index index_netcdf_file(const std::string& path) {
  netcdf_file file(path, true);
  netcdf_index index;
  index.path = path;
  int dimension = -1;
  // A file without the numStations dimension is refused before anything else is read.
  file.check(nc_inq_dimid(file.id(), "numStations", &dimension),
             "not an IMEDS netCDF file: no dimension numStations");
  std::size_t count = 0;
  file.check(nc_inq_dimlen(file.id(), dimension, &count), "numStations");
  const int names = file.variable("stationName");
  int rank = 0;
  int dimensions[2] = {0, 0};
  file.check(nc_inq_varndims(file.id(), names, &rank), "stationName");
  // stationName must be two-dimensional; the row width comes from its second dimension in the file
  // rather than being assumed to be 200.
  if (rank != 2) file.fail(NC_NOERR, "stationName is not numStations x length");
  file.check(nc_inq_vardimid(file.id(), names, dimensions), "stationName");
  std::size_t length = 0;
  file.check(nc_inq_dimlen(file.id(), dimensions[1], &length), "stationName");
  // One row of length bytes per station plus a spare zero byte; with zero stations nothing is read
  // into it.
  std::vector<char> text(count * length + 1, '\0');
  if (count > 0) file.check(nc_get_var_text(file.id(), names, text.data()), "stationName");
  std::vector<double> longitudes(count), latitudes(count);
  const int x = file.variable("stationXCoordinate");
  const int y = file.variable("stationYCoordinate");
  if (file.length_of_only_dimension(x, "stationXCoordinate") != count ||
      file.length_of_only_dimension(y, "stationYCoordinate") != count)
    file.fail(NC_NOERR, "the station coordinates are not numStations long");
  if (count > 0) {
    file.check(nc_get_var_double(file.id(), x, longitudes.data()), "stationXCoordinate");
    file.check(nc_get_var_double(file.id(), y, latitudes.data()), "stationYCoordinate");
  }
  // Station numbers are 1-based positions in the table, so the width follows the station count.
  index.digits = digits_for(count);
  for (std::size_t i = 0; i < count; ++i) {
    const char* name = text.data() + i * length;
    std::size_t size = 0;
    while (size < length && name[size] != '\0') ++size;
    while (size > 0 && name[size - 1] == ' ') --size;
    // A name ends at its first zero byte or at the end of its row, and trailing spaces are
    // dropped, so "Boston" followed by spaces and zeros becomes "Boston".
    netcdf_station station{std::string(name, size), latitudes[i], longitudes[i],
                           static_cast<int>(i + 1)};
    if (station.name.empty())
      file.fail(NC_NOERR, "station " + std::to_string(i + 1) + " has no name");
    index.stations.push_back(std::move(station));
  }
  return index;
}

// Appends this station's samples to out and keeps what out already holds; the variable names are
// rebuilt from the station's number and the index's digit width.
void read_netcdf_station(const netcdf_index& index, const netcdf_station& station,
                         std::vector<sample>& out) {
  netcdf_file file(index.path, true);
  const std::string time_name = station_variable("time", station.number, index.digits);
  const std::string data_name = station_variable("data", station.number, index.digits);
  const int times = file.variable(time_name);
  const int data = file.variable(data_name);
  // Time and data must be single vectors of one length, since sample i pairs time i with value i.
  const std::size_t count = file.length_of_only_dimension(times, time_name);
  if (file.length_of_only_dimension(data, data_name) != count)
    file.fail(NC_NOERR, time_name + " and " + data_name + " differ in length");

  // referenceDate is taken as raw text of its stored length, with no terminator;
  // parse_reference_date strips trailing spaces and zero bytes.
  std::size_t length = 0;
  file.check(nc_inq_attlen(file.id(), times, "referenceDate", &length),
             time_name + " has no referenceDate");
  std::string reference(length, '\0');
  file.check(nc_get_att_text(file.id(), times, "referenceDate", reference.data()),
             time_name + " referenceDate");
  std::int64_t origin = 0;
  if (!parse_reference_date(reference, origin))
    file.fail(NC_NOERR,
              time_name + ": referenceDate \"" + reference + "\" is not YYYY-MM-DD hh:mm:ss");

  double fill = 0;
  // _FillValue is optional: a missing attribute is not a fault, and when it is present, values
  // equal to it become NaN.
  const bool has_fill = nc_get_att_double(file.id(), data, "_FillValue", &fill) == NC_NOERR;
  std::vector<long long> seconds(count);
  std::vector<double> values(count);
  if (count > 0) {
    file.check(nc_get_var_longlong(file.id(), times, seconds.data()), time_name);
    file.check(nc_get_var_double(file.id(), data, values.data()), data_name);
  }
  out.reserve(out.size() + count);
  for (std::size_t i = 0; i < count; ++i) {
    const double value =
        has_fill && values[i] == fill ? std::numeric_limits<double>::quiet_NaN() : values[i];
    // Each time is the stored offset plus the file's origin: origin 86400 with a stored 60 gives
    // 86460.
    out.push_back({origin + static_cast<std::int64_t>(seconds[i]), value});
  }
}

// Every name is checked before anything is created, so a bad name leaves any existing file at this
// path untouched.
void write_netcdf_file(const std::string& path, std::span<const station_series> stations) {
  for (const station_series& station : stations)
    if (station.name.empty() || station.name.size() >= name_length)
      throw output_failure(path + ": station name \"" + station.name +
                           "\" is empty or longer than 199 bytes");
  netcdf_file file(path, false);
  const int id = file.id();
  const std::size_t count = stations.size();
  int station_dimension = 0, name_dimension = 0;
  file.check(nc_def_dim(id, "numStations", count, &station_dimension), "cannot be written");
  file.check(nc_def_dim(id, "stationNameLength", name_length, &name_dimension),
             "cannot be written");
  // numStations rows of name_length chars, the shape index_netcdf_file expects.
  const int name_dimensions[2] = {station_dimension, name_dimension};
  int names = 0, x = 0, y = 0;
  file.check(nc_def_var(id, "stationName", NC_CHAR, 2, name_dimensions, &names),
             "cannot be written");
  file.check(nc_def_var(id, "stationXCoordinate", NC_DOUBLE, 1, &station_dimension, &x),
             "cannot be written");
  file.check(nc_def_var(id, "stationYCoordinate", NC_DOUBLE, 1, &station_dimension, &y),
             "cannot be written");
  const auto text_attribute = [&](int variable, const char* name, std::string_view value) {
    file.check(nc_put_att_text(id, variable, name, value.size(), value.data()),
               "cannot be written");
  };
  text_attribute(x, "long_name", "longitude");
  text_attribute(x, "units", "degrees_east");
  text_attribute(y, "long_name", "latitude");
  text_attribute(y, "units", "degrees_north");

  // The same width rule as index_netcdf_file, so the names written here are the names it will look
  // for.
  const int digits = digits_for(count);
  std::vector<int> time_ids(count), data_ids(count);
  for (std::size_t i = 0; i < count; ++i) {
    const int number = static_cast<int>(i + 1);
    const std::string time_name = station_variable("time", number, digits);
    int dimension = 0;
    // A dimension of length 0 would be an unlimited one; netCDF-4 allows several.
    file.check(nc_def_dim(id, time_name.c_str(), stations[i].samples.size(), &dimension),
               "cannot be written");
    // A station's time and data share its own dimension, named like its time variable, so their
    // lengths match as the reader requires.
    file.check(nc_def_var(id, time_name.c_str(), NC_INT64, 1, &dimension, &time_ids[i]),
               "cannot be written");
    file.check(nc_def_var(id, station_variable("data", number, digits).c_str(), NC_DOUBLE, 1,
                          &dimension, &data_ids[i]),
               "cannot be written");
    // referenceDate is what the reader parses; units states the same origin.
    text_attribute(time_ids[i], "referenceDate", reference_date);
    text_attribute(time_ids[i], "units", std::string("seconds since ") + reference_date);
  }
  file.check(nc_enddef(id), "cannot be written");

  // Names are copied into zero-filled rows of name_length bytes; each name is shorter than its
  // row, so no terminator needs writing.
  std::vector<char> text(count * name_length, '\0');
  std::vector<double> longitudes(count), latitudes(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::memcpy(text.data() + i * name_length, stations[i].name.data(), stations[i].name.size());
    longitudes[i] = stations[i].longitude;
    latitudes[i] = stations[i].latitude;
  }
  if (count > 0) {
    file.check(nc_put_var_text(id, names, text.data()), "cannot be written");
    file.check(nc_put_var_double(id, x, longitudes.data()), "cannot be written");
    file.check(nc_put_var_double(id, y, latitudes.data()), "cannot be written");
  }
  std::vector<long long> seconds;
  std::vector<double> values;
  // Series are written one station at a time, reusing the two buffers; a station with no samples
  // is skipped.
  for (std::size_t i = 0; i < count; ++i) {
    const std::vector<sample>& samples = stations[i].samples;
    if (samples.empty()) continue;
    seconds.resize(samples.size());
    values.resize(samples.size());
    for (std::size_t k = 0; k < samples.size(); ++k) {
      seconds[k] = samples[k].time;
      values[k] = samples[k].value;
    }
    // One hyperslab from index 0 spanning all of this station's samples.
    const std::size_t start = 0, size = samples.size();
    file.check(nc_put_vara_longlong(id, time_ids[i], &start, &size, seconds.data()),
               "cannot be written");
    file.check(nc_put_vara_double(id, data_ids[i], &start, &size, values.data()),
               "cannot be written");
  }
  // Closed here rather than in the destructor, so a failure while flushing throws output_failure.
  file.close();
}

}  // namespace imeds

#else

namespace imeds {

namespace {

// Both reading calls of a build without netCDF end here, and the message points the caller to the
// text file.
[[noreturn]] void refuse(const std::string& path) {
  throw input_failure(path +
                      ": a netCDF file, and this build reads none (it was made without the "
                      "netCDF library, QUILLMORE_NETCDF off); give the IMEDS text file instead");
}

}  // namespace

bool netcdf_available() { return false; }

netcdf_index index_netcdf_file(const std::string& path) { refuse(path); }

void read_netcdf_station(const netcdf_index& file, const netcdf_station&, std::vector<sample>&) {
  refuse(file.path);
}

// Writing refuses in the same way, but throws output_failure.
void write_netcdf_file(const std::string& path, std::span<const station_series>) {
  throw output_failure(path +
                       ": cannot be written: this build was made without the netCDF library "
                       "(QUILLMORE_NETCDF off)");
}

}  // namespace imeds

#endif
