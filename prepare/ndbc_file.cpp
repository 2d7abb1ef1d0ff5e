// prepare/ndbc_file.cpp
//
// The layouts of NDBC's standard meteorological files and the checks of each
// data line. A layout is known by its header's names; each name gives its
// column a role (station, a part of the time, or one of the fourteen
// quantities), and a data line is read by those roles.
//
// Where NDBC's files leave a choice, this reader decides:
// - a '#' line is one whose first character that is not a blank is '#';
//   the one right after the header is its units line, any later one a
//   comment; lines of blanks are skipped wherever they are;
// - a CR is dropped only before LF (and at the end of a last line without
//   LF); anywhere else it is a byte of its field, so a value holding one is
//   not a number;
// - time fields are digits only, of any width up to nine ("2" is February);
//   a year has exactly four digits, or exactly two in the 1998 layout, where
//   they mean 19YY; anything else is a bad line;
// - an hourly2 station id has 4 to 7 ASCII letters and digits;
// - a line longer than max_line_length fails the file: it is not NDBC text;
// - a file of blank lines only is not empty but has no layout.
#include "prepare/ndbc_file.hpp"

#include <cstdio>
#include <new>

#include "prepare/line_source.hpp"
#include "prepare/ndbc_fields.hpp"

namespace prepare {
namespace {

// The header names of every layout, as NDBC writes them without the '#'.
// Where TIDE may be absent, the header comes with and without it.
struct known_header {
  layout_kind kind;
  std::string_view names;
};
constexpr known_header known_headers[] = {
    {layout_kind::realtime2,
     "YY MM DD hh mm WDIR WSPD GST WVHT DPD APD MWD PRES ATMP WTMP DEWP VIS PTDY TIDE"},
    {layout_kind::hourly2,
     "STN YY MM DD hh mm WDIR WSPD GST WVHT DPD APD MWD PRES ATMP WTMP DEWP VIS PTDY TIDE"},
    {layout_kind::yearly_2007,
     "YY MM DD hh mm WDIR WSPD GST WVHT DPD APD MWD PRES ATMP WTMP DEWP VIS TIDE"},
    {layout_kind::yearly_2005,
     "YYYY MM DD hh mm WD WSPD GST WVHT DPD APD MWD BAR ATMP WTMP DEWP VIS TIDE"},
    {layout_kind::yearly_1999,
     "YYYY MM DD hh WD WSPD GST WVHT DPD APD MWD BAR ATMP WTMP DEWP VIS TIDE"},
    {layout_kind::yearly_1999, "YYYY MM DD hh WD WSPD GST WVHT DPD APD MWD BAR ATMP WTMP DEWP VIS"},
    {layout_kind::yearly_1998,
     "YY MM DD hh WD WSPD GST WVHT DPD APD MWD BAR ATMP WTMP DEWP VIS TIDE"},
    {layout_kind::yearly_1998, "YY MM DD hh WD WSPD GST WVHT DPD APD MWD BAR ATMP WTMP DEWP VIS"},
};
constexpr std::size_t headerless_1998 = 6;  // the entries a file without header is read by
constexpr std::size_t headerless_1999 = 4;
constexpr std::size_t headerless_2007 = 2;

// What a column holds; 0 to 13 are the quantities.
enum column_role : int {
  station_column = quantity_count,
  year_column,
  month_column,
  day_column,
  hour_column,
  minute_column,
};

int role_of_name(std::string_view name) {
  struct named_role {
    std::string_view name;
    int role;
  };
  static constexpr named_role roles[] = {
      {"STN", station_column}, {"YY", year_column},   {"YYYY", year_column}, {"MM", month_column},
      {"DD", day_column},      {"hh", hour_column},   {"mm", minute_column}, {"WDIR", WDIR},
      {"WD", WDIR},            {"WSPD", WSPD},        {"GST", GST},          {"WVHT", WVHT},
      {"DPD", DPD},            {"APD", APD},          {"MWD", MWD},          {"PRES", PRES},
      {"BAR", PRES},           {"ATMP", ATMP},        {"WTMP", WTMP},        {"DEWP", DEWP},
      {"VIS", VIS},            {"PTDY", PTDY},        {"TIDE", TIDE},
  };
  for (const named_role& r : roles) {
    if (r.name == name) return r.role;
  }
  return -1;
}

// The yearly layouts' missing-value sentinels, per quantity, compared as
// numbers; only a column's own sentinel means missing.
constexpr unsigned sentinel_of[quantity_count] = {
    999,   // WDIR
    99,    // WSPD
    99,    // GST
    99,    // WVHT
    99,    // DPD
    99,    // APD
    999,   // MWD
    9999,  // PRES
    999,   // ATMP
    999,   // WTMP
    999,   // DEWP
    99,    // VIS
    0,     // PTDY: never in a yearly layout
    99,    // TIDE
};

static_assert(line_padding >= text_padding, "lines are scanned a word at a time");

enum class stage { before_header, after_header, in_data, finished, broken };

}  // namespace

struct ndbc_file {
  line_source source;
  file_summary summary;
  stage now = stage::before_header;
  line_fields fields;
  std::array<std::string_view, max_fields> names{};  // the layout's column names
  std::array<int, max_fields> roles{};
  std::size_t columns = 0;  // with TIDE where the header names it
  bool two_digit_year = false;
  diagnostic failure;  // kept once broken, given again on every later call
};

void ndbc_file_deleter::operator()(ndbc_file* file) const noexcept {
  close_line_source(file->source);
  delete file;
}

bool is_yearly(layout_kind kind) {
  return kind != layout_kind::realtime2 && kind != layout_kind::hourly2;
}

std::string_view layout_name(layout_kind kind) {
  switch (kind) {
    case layout_kind::realtime2: return "realtime2";
    case layout_kind::hourly2: return "hourly2";
    case layout_kind::yearly_2007: return "yearly (2007 on)";
    case layout_kind::yearly_2005: return "yearly (2005-2006)";
    case layout_kind::yearly_1999: return "yearly (1999-2004)";
    case layout_kind::yearly_1998: return "yearly (1998 and earlier)";
  }
  return "unknown";
}

const file_summary& summary_of(const ndbc_file& file) { return file.summary; }

ndbc_file_ptr open_ndbc_file(const std::string& path, diagnostic& why) {
  return open_ndbc_file(path, why, default_block_size);
}

ndbc_file_ptr open_ndbc_file(const std::string& path, diagnostic& why, std::size_t block_size) {
  ndbc_file_ptr file;
  try {
    file.reset(new ndbc_file);
  } catch (const std::bad_alloc&) {
    why = {0, "cannot read: out of memory", ""};
    return nullptr;
  }
  std::string error;
  if (!open_line_source(file->source, path, error, block_size)) {
    why = {0, std::move(error), ""};
    return nullptr;
  }
  file->summary.compressed = file->source.compressed;
  file->summary.bytes_read = file->source.bytes_read;
  return file;
}

namespace {

void take_layout(ndbc_file& file, const known_header& header, bool headerless) {
  line_fields names;
  split_fields(header.names, names);
  file.columns = names.count;
  for (std::size_t i = 0; i < names.count; ++i) {
    file.names[i] = names.field[i];
    file.roles[i] = role_of_name(names.field[i]);
  }
  file.two_digit_year = header.kind == layout_kind::yearly_1998;
  file.summary.has_layout = true;
  file.summary.kind = header.kind;
  file.summary.headerless = headerless;
  file.summary.tide_may_be_missing =
      is_yearly(header.kind) && names.field[names.count - 1] == "TIDE";
}

// The header's names against every known header; a leading '#', alone or
// on the first name, is not a name.
const known_header* match_header(const line_fields& fields) {
  std::size_t first = 0;
  std::string_view first_name = fields.field[0];
  if (first_name == "#") {
    if (fields.count < 2) return nullptr;
    first = 1;
    first_name = fields.field[1];
  } else if (first_name.front() == '#') {
    first_name.remove_prefix(1);
  }
  const std::size_t count = fields.count - first;
  for (const known_header& header : known_headers) {
    line_fields names;
    split_fields(header.names, names);
    if (names.count != count || fields.count > max_fields) continue;
    bool same = names.field[0] == first_name;
    for (std::size_t i = 1; same && i < count; ++i) same = names.field[i] == fields.field[first + i];
    if (same) return &header;
  }
  return nullptr;
}

// A file without header: the first data line's field count and year width.
const known_header* match_first_line(const line_fields& fields) {
  const std::size_t year_width = fields.field[0].size();
  if ((fields.count == 16 || fields.count == 17) && year_width == 2) {
    return &known_headers[headerless_1998];
  }
  if ((fields.count == 16 || fields.count == 17) && year_width == 4) {
    return &known_headers[headerless_1999];
  }
  if (fields.count == 18 && year_width == 4) return &known_headers[headerless_2007];
  return nullptr;
}

read_status fail_file(ndbc_file& file, diagnostic failure, diagnostic& why) {
  file.now = stage::broken;
  file.failure = std::move(failure);
  why = file.failure;
  return read_status::failed;
}

read_status bad_line(const ndbc_file& file, std::string message, std::string_view line,
                     diagnostic& why) {
  why = {file.source.line_number, std::move(message), shown_text(line, shown_line_width)};
  return read_status::bad_line;
}

std::string column_fault(std::string_view name, std::string_view what, std::string_view field) {
  return std::string(name) + ": " + std::string(what) + " (" +
         shown_text(field, shown_field_width) + ")";
}

// A date or time field: digits only, with the column's name in the message.
bool read_time_field(const ndbc_file& file, std::size_t column, int& destination,
                     std::string_view line, diagnostic& why) {
  const std::string_view field = file.fields.field[column];
  destination = unsigned_field(field);
  if (destination >= 0) return true;
  bad_line(file, column_fault(file.names[column], "not an unsigned integer", field), line, why);
  return false;
}

// Checks one data line and fills `out` from it. Every layout gives the
// station (hourly2), year, month, day, hour and minute (where it has one)
// first, then its values.
read_status read_data_line(ndbc_file& file, std::string_view line, observation& out,
                           diagnostic& why) {
  const line_fields& fields = file.fields;
  const bool one_short = file.summary.tide_may_be_missing && fields.count + 1 == file.columns;
  if (fields.count != file.columns && !one_short) {
    std::string expected = std::to_string(file.columns);
    if (file.summary.tide_may_be_missing) {
      expected += " (or " + std::to_string(file.columns - 1) + " without TIDE)";
    }
    return bad_line(file,
                    "expected " + expected + " values, found " + std::to_string(fields.count),
                    line, why);
  }

  std::size_t column = 0;
  out.station = {};
  if (file.roles[0] == station_column) {
    if (!is_station_id(fields.field[0])) {
      return bad_line(file, column_fault(file.names[0], "not a station id", fields.field[0]),
                      line, why);
    }
    out.station = fields.field[0];
    column = 1;
  }
  const std::string_view year = fields.field[column];
  if (!read_time_field(file, column, out.year, line, why)) return read_status::bad_line;
  if (year.size() != (file.two_digit_year ? 2u : 4u)) {
    return bad_line(file,
                    column_fault(file.names[column],
                                 file.two_digit_year ? "not a two-digit year"
                                                     : "not a four-digit year",
                                 year),
                    line, why);
  }
  if (file.two_digit_year) out.year += 1900;
  if (!read_time_field(file, column + 1, out.month, line, why) ||
      !read_time_field(file, column + 2, out.day, line, why) ||
      !read_time_field(file, column + 3, out.hour, line, why)) {
    return read_status::bad_line;
  }
  column += 4;
  out.minute = 0;
  if (file.roles[column] == minute_column) {
    if (!read_time_field(file, column, out.minute, line, why)) return read_status::bad_line;
    ++column;
  }

  out.values.fill({});
  const bool sentinels = is_yearly(file.summary.kind);
  for (; column < fields.count; ++column) {
    const std::string_view field = fields.field[column];
    if (field == "MM") continue;
    if (!is_padded_decimal_number(field)) {
      return bad_line(file, column_fault(file.names[column], "not a number", field), line, why);
    }
    const int q = file.roles[column];
    if (sentinels && equals_whole_number(field, sentinel_of[q])) continue;
    out.values[static_cast<std::size_t>(q)] = field;
  }

  if (!is_valid_date(out.year, out.month, out.day) || out.hour > 23 || out.minute > 59) {
    char when[64];
    std::snprintf(when, sizeof when, "%04d-%02d-%02d %02d:%02d", out.year, out.month, out.day,
                  out.hour, out.minute);
    return bad_line(file, std::string("impossible date or time ") + when, line, why);
  }
  return read_status::observation;
}

}  // namespace

read_status next_observation(ndbc_file& file, observation& out, diagnostic& why) {
  for (;;) {
    if (file.now == stage::finished) return read_status::end;
    if (file.now == stage::broken) {
      why = file.failure;
      return read_status::failed;
    }
    source_line line;
    std::string error;
    const line_status status = next_line(file.source, line, error);
    file.summary.bytes_read = file.source.bytes_read;
    file.summary.lines = file.source.line_number;
    if (status == line_status::end) {
      file.now = stage::finished;
      return read_status::end;
    }
    if (status == line_status::failed) {
      return fail_file(file, {file.source.failure_line, std::move(error), ""}, why);
    }
    file.summary.empty = false;
    const std::uint64_t number = file.source.line_number;
    if (line.holds_nul) {
      return fail_file(file,
                       {number, "not a text file (a NUL byte)",
                        shown_text(line.text, shown_line_width)},
                       why);
    }
    const bool may_be_units = file.now == stage::after_header;
    if (may_be_units) file.now = stage::in_data;
    split_padded_fields(line.text, file.fields);
    if (file.fields.count == 0) {
      ++file.summary.blank_lines;
      continue;
    }
    const bool hash = file.fields.field[0].front() == '#';
    if (file.now == stage::before_header) {
      const known_header* header = nullptr;
      if (!hash && unsigned_field(file.fields.field[0]) >= 0) {
        header = match_first_line(file.fields);
        if (header != nullptr) {
          take_layout(file, *header, true);
          file.now = stage::in_data;
          return read_data_line(file, line.text, out, why);
        }
      } else {
        header = match_header(file.fields);
        if (header != nullptr) {
          take_layout(file, *header, false);
          file.now = stage::after_header;
          continue;
        }
      }
      return fail_file(file,
                       {number, "header of no known layout", shown_text(line.text, shown_line_width)},
                       why);
    }
    if (hash) {
      if (!may_be_units) ++file.summary.comment_lines;
      continue;
    }
    return read_data_line(file, line.text, out, why);
  }
}

}  // namespace prepare
