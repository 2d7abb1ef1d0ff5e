// IMEDS netCDF: files written by our writer read back exactly, a file laid
// out by hand with another reference date and integer type, and refusals.
#include "imeds/netcdf.hpp"

#include <gtest/gtest.h>
#include <netcdf.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "support/scratch_dir.hpp"

namespace {

using testing_support::scratch_dir;

// Three stations written and read back: ordinary samples with the -999 sentinel, a NaN and a time
// before zero; a station with no samples at all; and a 199-byte name, the longest the writer
// accepts, with a huge value. Every comparison is exact, so neither writing nor reading may round
// a time, a position or a value.
TEST(netcdf, reads_back_what_it_wrote) {
  // NaN never compares equal to itself, so the sample loop checks it with isnan instead of
  // EXPECT_EQ.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<imeds::station_series> written = {
      {"NDBC_44013", 42.346, -70.651, {{0, 1.5}, {600, -999.0}, {1200, nan}, {-3600, 0.1}}},
      {"no samples", -33.5, 151.25, {}},
      {std::string(199, 'x'), 0, 359.5, {{4102444800, 1e300}}},
  };
  // Each test gets its own scratch directory, and file() gives a path inside it, so tests never
  // share files.
  scratch_dir dir;
  imeds::write_netcdf_file(dir.file("hs.nc"), written);
  // Indexing reads only station names and positions; samples are fetched later, one station at a
  // time, with read_netcdf_station.
  const imeds::netcdf_index index = imeds::index_netcdf_file(dir.file("hs.nc"));
  ASSERT_EQ(index.stations.size(), written.size());
  for (std::size_t i = 0; i < written.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(index.stations[i].name, written[i].name);
    EXPECT_EQ(index.stations[i].latitude, written[i].latitude);
    EXPECT_EQ(index.stations[i].longitude, written[i].longitude);
    // Station numbers are expected to count from 1 in the order written, which matches the
    // time_station_0001 naming the hand-made file below uses.
    EXPECT_EQ(index.stations[i].number, static_cast<int>(i + 1));
    std::vector<imeds::sample> read;
    imeds::read_netcdf_station(index, index.stations[i], read);
    ASSERT_EQ(read.size(), written[i].samples.size());
    for (std::size_t k = 0; k < read.size(); ++k) {
      EXPECT_EQ(read[k].time, written[i].samples[k].time);
      if (std::isnan(written[i].samples[k].value))
        EXPECT_TRUE(std::isnan(read[k].value));
      else
        EXPECT_EQ(read[k].value, written[i].samples[k].value);
    }
  }
}

// ASSERT_EQ inside a void helper returns from the helper only, so a failed netCDF call is recorded
// with the library's own text from nc_strerror and the calling test goes on to its next step.
void check(int status) { ASSERT_EQ(status, NC_NOERR) << nc_strerror(status); }

// Another tool's layout: 32-bit times from another reference date, a fill
// value, names padded with blanks, classic netCDF-3.
TEST(netcdf, reads_another_reference_date_and_fill_values) {
  // The file is built with the netCDF C API directly. nc_create without NC_NETCDF4 gives a classic
  // netCDF-3 file, unlike the writer's own output.
  scratch_dir dir;
  const std::string path = dir.file("other.nc");
  int id = 0, stations = 0, length = 0, names = 0, x = 0, y = 0, samples = 0, time = 0, data = 0;
  check(nc_create(path.c_str(), NC_CLOBBER, &id));
  check(nc_def_dim(id, "numStations", 1, &stations));
  // The name dimension is exactly as long as "8443970 ", so the reader has to strip the trailing
  // blank itself.
  check(nc_def_dim(id, "len", 8, &length));
  check(nc_def_dim(id, "n1", 3, &samples));
  const int name_dimensions[2] = {stations, length};
  check(nc_def_var(id, "stationName", NC_CHAR, 2, name_dimensions, &names));
  check(nc_def_var(id, "stationXCoordinate", NC_DOUBLE, 1, &stations, &x));
  check(nc_def_var(id, "stationYCoordinate", NC_DOUBLE, 1, &stations, &y));
  // Times are 32-bit NC_INT seconds counted from the referenceDate attribute, not from the
  // writer's own reference.
  check(nc_def_var(id, "time_station_0001", NC_INT, 1, &samples, &time));
  check(nc_def_var(id, "data_station_0001", NC_DOUBLE, 1, &samples, &data));
  const char* reference = "2000-01-01 00:00:00";
  check(nc_put_att_text(id, time, "referenceDate", std::strlen(reference), reference));
  const double fill = -99999;
  check(nc_put_att_double(id, data, "_FillValue", NC_DOUBLE, 1, &fill));
  // Data can only be put after nc_enddef ends define mode.
  check(nc_enddef(id));
  // nc_put_var_text writes the whole 1 by 8 variable, so only the 8 characters are stored and the
  // literal's terminating NUL is not.
  check(nc_put_var_text(id, names, "8443970 "));
  const double lon = -71.05, lat = 42.35;
  check(nc_put_var_double(id, x, &lon));
  check(nc_put_var_double(id, y, &lat));
  // Traced against the reference date: 0 gives 2000-01-01 00:00:00, 3600 gives 01:00:00, and -60
  // gives 23:59:00 on the day before.
  const int seconds[3] = {0, 3600, -60};
  // The middle value equals _FillValue, so it must come back as NaN rather than as -99999.
  const double values[3] = {1.25, -99999, 0.5};
  check(nc_put_var_int(id, time, seconds));
  check(nc_put_var_double(id, data, values));
  check(nc_close(id));

  const imeds::netcdf_index index = imeds::index_netcdf_file(path);
  ASSERT_EQ(index.stations.size(), 1u);
  EXPECT_EQ(index.stations[0].name, "8443970");
  EXPECT_EQ(index.stations[0].latitude, 42.35);
  EXPECT_EQ(index.stations[0].longitude, -71.05);
  std::vector<imeds::sample> read;
  imeds::read_netcdf_station(index, index.stations[0], read);
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(imeds::time_text(read[0].time), "2000-01-01 00:00:00");
  EXPECT_EQ(imeds::time_text(read[1].time), "2000-01-01 01:00:00");
  EXPECT_EQ(imeds::time_text(read[2].time), "1999-12-31 23:59:00");
  EXPECT_EQ(read[0].value, 1.25);
  EXPECT_TRUE(std::isnan(read[1].value));
  EXPECT_EQ(read[2].value, 0.5);
}

// Indexes the file and reads every station. It returns the input_failure message, or "read" if
// nothing was thrown; any other exception escapes and fails the test.
std::string failure_of(const std::string& path) {
  try {
    const imeds::netcdf_index index = imeds::index_netcdf_file(path);
    std::vector<imeds::sample> read;
    for (const imeds::netcdf_station& station : index.stations)
      imeds::read_netcdf_station(index, station, read);
  } catch (const imeds::input_failure& failure) {
    return failure.what();
  }
  return "read";
}

// Failure messages are expected to be the path, a reason of this reader's own, and then the netCDF
// library's error text.
TEST(netcdf, refuses_what_is_not_imeds_netcdf) {
  scratch_dir dir;
  dir.write("text.nc", "% IMEDS\n");
  EXPECT_EQ(failure_of(dir.file("text.nc")),
            dir.file("text.nc") + ": cannot be read as netCDF: NetCDF: Unknown file format");
  int id = 0, dimension = 0;
  // A valid netCDF-4 file that has no numStations dimension is refused as not IMEDS, and the
  // dimension it lacks is named in the message.
  check(nc_create(dir.file("empty.nc").c_str(), NC_NETCDF4, &id));
  check(nc_def_dim(id, "numSamples", 1, &dimension));
  check(nc_close(id));
  EXPECT_EQ(failure_of(dir.file("empty.nc")),
            dir.file("empty.nc") +
                ": not an IMEDS netCDF file: no dimension numStations: NetCDF: Invalid dimension "
                "ID or name");
}

// One byte over the 199-byte limit. The writer must throw output_failure, and must leave no file
// behind.
TEST(netcdf, refuses_to_write_a_name_it_cannot_hold) {
  scratch_dir dir;
  const std::vector<imeds::station_series> written = {{std::string(200, 'x'), 0, 0, {}}};
  try {
    imeds::write_netcdf_file(dir.file("hs.nc"), written);
    // This is reached only if write_netcdf_file returned without throwing.
    FAIL() << "written";
  } catch (const imeds::output_failure& failure) {
    EXPECT_EQ(std::string(failure.what()), dir.file("hs.nc") + ": station name \"" +
                                               std::string(200, 'x') +
                                               "\" is empty or longer than 199 bytes");
  }
  EXPECT_FALSE(dir.exists("hs.nc"));
}

}  // namespace
