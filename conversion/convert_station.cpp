/*
 * Converts one catalogued station. It writes the station's label and coordinates to each of the
 * four output units and prints a progress line on the console. It then reads observation records
 * from unit 11 one at a time, turns each direction with convert_direction and writes one fixed
 * record per quantity. The conversion_state is passed in from the caller, so the read buffer, the
 * label string and the last observation's values carry over from one station to the next.
 */
#include "conversion/convert_station.hpp"

#include <new>
#include <string_view>

#include "conversion/output_set.hpp"
#include "conversion/statements.hpp"
#include "records/fixed_fields.hpp"
#include "records/free_format_writer.hpp"
#include "runtime/failure.hpp"

namespace conversion {

namespace {

constexpr runtime::unit_number observation_unit = 11;
constexpr std::int32_t second = 0;  // the data lines carry no seconds

// Pairs an output unit with the statement numbers used for its station line and its data lines.
struct output_member {
  runtime::unit_number unit;
  std::int32_t station_statement;
  std::int32_t data_statement;
};

// Order is direction, height, peak period, mean period; write_data_lines indexes this table by the
// position of its values array, so the two orders must stay matched.
constexpr output_member output_set[] = {
    {direction_unit, statement::direction_station_line, statement::direction_data_line},
    {height_unit, statement::height_station_line, statement::height_data_line},
    {peak_period_unit, statement::peak_period_station_line, statement::peak_period_data_line},
    {mean_period_unit, statement::mean_period_station_line, statement::mean_period_data_line},
};

// Catalogue fields are blank-padded, so the padding is cut before use; for example "41013   "
// gives "41013", and an all-blank field gives an empty view.
std::string_view trim_trailing_blanks(const text_field& text) {
  const std::string_view view(text.data(), text.size());
  const std::size_t end = view.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view() : view.substr(0, end + 1);
}

// The label string lives in the shared state and is reassigned for each station, so it is not
// rebuilt from nothing each time.
void write_station_lines(const station_table& table, std::size_t at, conversion_state& state) {
  try {
    state.station_label.assign("NDBC_").append(trim_trailing_blanks(table.stnid[at]));
  } catch (const std::bad_alloc&) {
    // An allocation failure goes to the runtime's failure report instead of escaping as an
    // exception.
    runtime::report_os_error("Memory allocation failed");
  }
  for (const output_member& member : output_set) {
    records::write_state write = records::begin_write(member.unit, member.station_statement);
    records::write_text(write, state.station_label);
    records::write_double(write, table.lat[at]);  // latitude first
    records::write_double(write, table.lon[at]);
    records::end_write(write);
  }
}

// Writes the padded station id as it stands, without trimming.
void write_progress_line(const text_field& stnid) {
  records::write_state write =
      records::begin_write(runtime::console_unit, statement::progress_line);
  records::write_text(write, "Processing Station: ");
  records::write_text(write, std::string_view(stnid.data(), stnid.size()));
  records::end_write(write);
}

void write_data_lines(const observation_record& obs) {
  const std::array<std::int32_t, 6> time = {obs.year, obs.month,  obs.day,
                                            obs.hour, obs.minute, second};
  // Same order as output_set, so values[k] lands in output_set[k].unit.
  const double values[] = {obs.dir, obs.hs, obs.tp, obs.tm};
  for (std::size_t k = 0; k < 4; ++k) {
    records::write_fixed_record(output_set[k].unit, output_set[k].data_statement, time, values[k]);
  }
}

}  // namespace

bool read_observation(conversion_state& state) {
  observation_record& obs = state.observation;
  records::read_state& read = state.read;
  records::begin_read(read, observation_unit, statement::read_observation_record, true);
  records::read_text(read, obs.leading_token);
  records::read_integer(read, obs.year);
  records::read_integer(read, obs.month);
  records::read_integer(read, obs.day);
  records::read_integer(read, obs.hour);
  records::read_integer(read, obs.minute);
  // The fourteen ignored numbers are checked like any other but not kept
  // (once the read has met the end of the file, they take nothing).
  records::read_ignored_doubles(read, 14);
  records::read_double(read, obs.hs);
  records::read_ignored_double(read);
  records::read_double(read, obs.tp);
  records::read_double(read, obs.tm);
  records::read_double(read, obs.dir);
  // Only an ok status counts as a record; a status other than ok stops the caller's loop, so a
  // record cut short by the end of the file writes nothing.
  return records::end_read(read) == records::read_status::ok;
}

double convert_direction(double dir) {
  // Exact comparison: only -999.0 itself passes through. For example, 330 becomes 270 - 330 = -60,
  // then 300; 90 becomes 180.
  if (dir == missing_value) return dir;
  double r = 270.0 - dir;
  if (r < 0.0) r += 360.0;  // once only: a result still negative stays so
  return r;
}

void convert_station(const station_table& table, std::int32_t index, conversion_state& state) {
  const auto at = static_cast<std::size_t>(index);
  write_station_lines(table, at, state);
  // Unit 11 is opened per station with the trimmed file name and closed after its loop, so the
  // next station can reuse the same unit.
  runtime::open_existing_for_reading(observation_unit, trim_trailing_blanks(table.filename[at]),
                                     statement::open_observation_file);
  write_progress_line(table.stnid[at]);
  while (read_observation(state)) {
    // Converted in place before writing, so the stored dir is the converted one.
    state.observation.dir = convert_direction(state.observation.dir);
    write_data_lines(state.observation);
  }
  runtime::close_unit(observation_unit, statement::close_observation_file);
}

}  // namespace conversion
