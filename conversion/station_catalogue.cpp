#include "conversion/station_catalogue.hpp"

#include <limits>
#include <new>

#include "conversion/file_names.hpp"
#include "conversion/statements.hpp"
#include "runtime/failure.hpp"
#include "runtime/units.hpp"

namespace conversion {

namespace {

constexpr runtime::unit_number catalogue_unit = 10;

constexpr text_field blank_text = [] {
  text_field blanks{};
  blanks.fill(' ');
  return blanks;
}();

// Makes one array of the table. Its size in bytes must fit a signed 32-bit
// integer; stnid is made first and has the largest elements, so a count too
// large for the table always stops here before any storage is taken. The
// elements get their first values when their entry is read.
template <typename Element>
void make_array(station_array<Element>& array, std::int32_t count) {
  const std::int64_t elements = count > 0 ? count : 0;
  const std::int64_t bytes = elements * static_cast<std::int64_t>(sizeof(Element));
  if (bytes > std::numeric_limits<std::int32_t>::max()) {
    runtime::report_runtime_error(
        "Attempt to allocate negative amount of memory. Possible integer overflow");
  }
  try {
    array.obtain(static_cast<std::size_t>(elements));
  } catch (const std::bad_alloc&) {
    runtime::report_os_error("Out of memory");
  }
}

}  // namespace

void load_station_catalogue(station_table& table) {
  runtime::open_existing_for_reading(catalogue_unit, catalogue_name, statement::open_catalogue);

  records::read_state read;
  records::begin_read(read, catalogue_unit, statement::read_station_count, false);
  records::read_integer(read, table.station_count);
  records::end_read(read);

  make_array(table.stnid, table.station_count);
  make_array(table.lat, table.station_count);
  make_array(table.lon, table.station_count);
  make_array(table.filename, table.station_count);

  for (std::int32_t i = 0; i < table.station_count; ++i) {
    const auto at = static_cast<std::size_t>(i);
    // The values an entry's null items leave in place.
    table.stnid[at] = blank_text;
    table.lon[at] = 0.0;
    table.lat[at] = 0.0;
    table.filename[at] = blank_text;
    records::begin_read(read, catalogue_unit, statement::read_catalogue_entry, false);
    records::read_text(read, table.stnid[at]);
    records::read_double(read, table.lon[at]);
    records::read_double(read, table.lat[at]);
    records::read_text(read, table.filename[at]);
    records::end_read(read);
  }

  runtime::close_unit(catalogue_unit, statement::close_catalogue);
}

void release_station_table(station_table& table) {
  table.stnid.release();
  table.lat.release();
  table.lon.release();
  table.filename.release();
}

}  // namespace conversion
