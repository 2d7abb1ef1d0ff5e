#include "conversion/output_set.hpp"

#include <string_view>

#include "records/free_format_writer.hpp"

namespace conversion {

namespace {

struct header_record {
  runtime::unit_number unit;
  std::int32_t statement;
  std::string_view text;
};

constexpr std::string_view source_record = "NDBC UTC NAVD";

constexpr header_record header_block[] = {
    {direction_unit, 30, "% IMEDS generic format ver. 1.0 wind-direction"},
    {direction_unit, 31, "% year month day hour min sec dir (degrees)"},
    {direction_unit, 32, source_record},
    {height_unit, 34, "% IMEDS generic format ver. 1.0 wave-height"},
    {height_unit, 35, "% year month day hour min sec hs (m)"},
    {height_unit, 36, source_record},
    {peak_period_unit, 38, "% IMEDS generic format ver. 1.0 peak wave-period"},
    {peak_period_unit, 39, "% year month day hour min sec tp (s)"},
    {peak_period_unit, 40, source_record},
    {mean_period_unit, 42, "% IMEDS generic format ver. 1.0 mean wave-period"},
    {mean_period_unit, 43, "% year month day hour min sec tm (s)"},
    {mean_period_unit, 44, source_record},
};

}  // namespace

void open_output_set() {
  // All four files exist before any of them gets content.
  runtime::open_for_writing(direction_unit, "dir_NDBC.IMEDS", 24);
  runtime::open_for_writing(height_unit, "hs_NDBC.IMEDS", 25);
  runtime::open_for_writing(peak_period_unit, "tp_NDBC.IMEDS", 26);
  runtime::open_for_writing(mean_period_unit, "tm_NDBC.IMEDS", 27);
  for (const header_record& header : header_block) {
    records::write_state write = records::begin_write(header.unit, header.statement);
    records::write_text(write, header.text);
    records::end_write(write);
  }
}

void close_output_set() {
  runtime::close_unit(direction_unit, 78);
  runtime::close_unit(height_unit, 79);
  runtime::close_unit(peak_period_unit, 80);
  runtime::close_unit(mean_period_unit, 81);
  // Shown only once all four files are complete.
  records::write_state write = records::begin_write(runtime::console_unit, 84);
  records::write_text(write, "Finished processing data, have a wonderful day");
  records::end_write(write);
}

}  // namespace conversion
