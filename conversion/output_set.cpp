/*
 * Creates the four IMEDS output files and writes each one a three-line header: a title, the column
 * names and a source line shared by all four. Later it closes them and prints a farewell on the
 * console. open_output_set must run before any station or data line goes to units 21 to 24, and
 * close_output_set must run after the last one.
 */
#include "conversion/output_set.hpp"

#include <string_view>

#include "conversion/file_names.hpp"
#include "conversion/statements.hpp"
#include "records/free_format_writer.hpp"

namespace conversion {

namespace {

// One header line: the unit it goes to, its statement number and its fixed text.
struct header_record {
  runtime::unit_number unit;
  std::int32_t statement;
  std::string_view text;
};

// Identical third line in every file's header.
constexpr std::string_view source_record = "NDBC UTC NAVD";

// Grouped by unit and written in array order, so each file gets title, columns, then source, and
// direction's block is complete before height's begins.
constexpr header_record header_block[] = {
    {direction_unit, statement::direction_header_title,
     "% IMEDS generic format ver. 1.0 wind-direction"},
    {direction_unit, statement::direction_header_columns,
     "% year month day hour min sec dir (degrees)"},
    {direction_unit, statement::direction_header_source, source_record},
    {height_unit, statement::height_header_title, "% IMEDS generic format ver. 1.0 wave-height"},
    {height_unit, statement::height_header_columns, "% year month day hour min sec hs (m)"},
    {height_unit, statement::height_header_source, source_record},
    {peak_period_unit, statement::peak_period_header_title,
     "% IMEDS generic format ver. 1.0 peak wave-period"},
    {peak_period_unit, statement::peak_period_header_columns,
     "% year month day hour min sec tp (s)"},
    {peak_period_unit, statement::peak_period_header_source, source_record},
    {mean_period_unit, statement::mean_period_header_title,
     "% IMEDS generic format ver. 1.0 mean wave-period"},
    {mean_period_unit, statement::mean_period_header_columns,
     "% year month day hour min sec tm (s)"},
    {mean_period_unit, statement::mean_period_header_source, source_record},
};

}  // namespace

void open_output_set() {
  // All four files exist before any of them gets content.
  runtime::open_for_writing(direction_unit, direction_file_name, statement::open_direction_file);
  runtime::open_for_writing(height_unit, height_file_name, statement::open_height_file);
  runtime::open_for_writing(peak_period_unit, peak_period_file_name,
                            statement::open_peak_period_file);
  runtime::open_for_writing(mean_period_unit, mean_period_file_name,
                            statement::open_mean_period_file);
  // Each entry becomes one record holding only its text.
  for (const header_record& header : header_block) {
    records::write_state write = records::begin_write(header.unit, header.statement);
    records::write_text(write, header.text);
    records::end_write(write);
  }
}

// Closed in the same order they were opened.
void close_output_set() {
  runtime::close_unit(direction_unit, statement::close_direction_file);
  runtime::close_unit(height_unit, statement::close_height_file);
  runtime::close_unit(peak_period_unit, statement::close_peak_period_file);
  runtime::close_unit(mean_period_unit, statement::close_mean_period_file);
  // Shown only once all four files are complete.
  records::write_state write =
      records::begin_write(runtime::console_unit, statement::farewell_line);
  records::write_text(write, "Finished processing data, have a wonderful day");
  records::end_write(write);
}

}  // namespace conversion
