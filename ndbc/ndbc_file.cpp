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
#include "ndbc/ndbc_file.hpp"

#include <bit>
#include <cstdio>
#include <new>

#include "ndbc/line_source.hpp"
#include "ndbc/ndbc_fields.hpp"
#include "ndbc/time_key.hpp"

namespace ndbc {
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
      {"STN", station_column},
      {"YY", year_column},
      {"YYYY", year_column},
      {"MM", month_column},
      {"DD", day_column},
      {"hh", hour_column},
      {"mm", minute_column},
      {"WDIR", WDIR},
      {"WD", WDIR},
      {"WSPD", WSPD},
      {"GST", GST},
      {"WVHT", WVHT},
      {"DPD", DPD},
      {"APD", APD},
      {"MWD", MWD},
      {"PRES", PRES},
      {"BAR", PRES},
      {"ATMP", ATMP},
      {"WTMP", WTMP},
      {"DEWP", DEWP},
      {"VIS", VIS},
      {"PTDY", PTDY},
      {"TIDE", TIDE},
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
  // Where a data line's parts start: the year's column (1 with a station
  // column, else 0) and the first value's.
  std::size_t year_column = 0;
  std::size_t first_value_column = 0;
  bool mask_checks = true;  // lines of the common shape are read from their masks
  diagnostic failure;       // kept once broken, given again on every later call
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
    case layout_kind::realtime2:
      return "realtime2";
    case layout_kind::hourly2:
      return "hourly2";
    case layout_kind::yearly_2007:
      return "yearly (2007 on)";
    case layout_kind::yearly_2005:
      return "yearly (2005-2006)";
    case layout_kind::yearly_1999:
      return "yearly (1999-2004)";
    case layout_kind::yearly_1998:
      return "yearly (1998 and earlier)";
  }
  return "unknown";
}

const file_summary& summary_of(const ndbc_file& file) { return file.summary; }

ndbc_file_ptr open_ndbc_file(const std::string& path, diagnostic& why) {
  return open_ndbc_file(path, why, default_block_size);
}

ndbc_file_ptr open_ndbc_file(const std::string& path, diagnostic& why, std::size_t block_size) {
  return open_ndbc_file(path, why, block_size, line_checks::usual);
}

ndbc_file_ptr open_ndbc_file(const std::string& path, diagnostic& why, std::size_t block_size,
                             line_checks checks) {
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
  file->mask_checks = checks == line_checks::usual;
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
  file.year_column = file.roles[0] == station_column ? 1 : 0;
  file.first_value_column =
      file.year_column + (file.roles[file.year_column + 4] == minute_column ? 5 : 4);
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
    for (std::size_t i = 1; same && i < count; ++i)
      same = names.field[i] == fields.field[first + i];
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
    return bad_line(file, "expected " + expected + " values, found " + std::to_string(fields.count),
                    line, why);
  }

  std::size_t column = 0;
  out.station = {};
  if (file.roles[0] == station_column) {
    if (!is_station_id(fields.field[0])) {
      return bad_line(file, column_fault(file.names[0], "not a station id", fields.field[0]), line,
                      why);
    }
    out.station = fields.field[0];
    column = 1;
  }
  const std::string_view year = fields.field[column];
  if (!read_time_field(file, column, out.year, line, why)) return read_status::bad_line;
  if (year.size() != (file.two_digit_year ? 2u : 4u)) {
    return bad_line(
        file,
        column_fault(file.names[column],
                     file.two_digit_year ? "not a two-digit year" : "not a four-digit year", year),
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

// A mask over a line of up to 128 bytes: bit i % 64 of word i / 64 for byte i.
struct mask {
  std::uint64_t lo = 0, hi = 0;
  friend mask operator&(mask a, mask b) { return {a.lo & b.lo, a.hi & b.hi}; }
  friend mask operator|(mask a, mask b) { return {a.lo | b.lo, a.hi | b.hi}; }
  friend mask operator~(mask a) { return {~a.lo, ~a.hi}; }
  friend mask operator+(mask a, mask b) {  // carries run from byte 63 into byte 64
    const std::uint64_t low = a.lo + b.lo;
    return {low, a.hi + b.hi + (low < a.lo ? 1u : 0u)};
  }
  bool none() const { return (lo | hi) == 0; }
};
mask of(const std::array<std::uint64_t, 2>& words) { return {words[0], words[1]}; }
mask next_byte(mask a) { return {a.lo << 1, (a.hi << 1) | (a.lo >> 63)}; }  // bit i to i + 1
mask previous_byte(mask a) { return {(a.lo >> 1) | (a.hi << 63), a.hi >> 1}; }
mask from_byte(std::size_t i) {  // bytes i and on, i up to 128
  constexpr std::uint64_t all = ~std::uint64_t{0};
  if (i >= 128) return {};
  return i >= 64 ? mask{0, all << (i - 64)} : mask{all << i, all};
}
// The positions of the set bits, lowest first, and how many there are; `at`
// has room for every bit.
std::size_t positions(mask a, unsigned char* at) {
  std::size_t k = 0;
  for (std::uint64_t bits = a.lo; bits != 0; bits &= bits - 1) {
    at[k++] = static_cast<unsigned char>(std::countr_zero(bits));
  }
  for (std::uint64_t bits = a.hi; bits != 0; bits &= bits - 1) {
    at[k++] = static_cast<unsigned char>(64 + std::countr_zero(bits));
  }
  return k;
}

// One or two digits, already known to be digits; -1 for any other width.
int small_number(const char* p, std::size_t width) {
  if (width == 1) return p[0] - '0';
  if (width == 2) return (p[0] - '0') * 10 + (p[1] - '0');
  return -1;
}

// A data line of the common shape, read from the masks of its bytes: the
// right number of blank-separated fields, time fields of digits (the year
// of its width, the others of one or two), every value MM or a number, and
// a possible date and time. Such a line gives the observation that
// read_data_line gives; false leaves every other line, right or wrong, to
// read_data_line, which alone words diagnostics.
bool read_common_line(const ndbc_file& file, std::string_view line, observation& out) {
  const std::size_t n = line.size();
  if (n > max_classified_length) return false;
  line_classes classes;
  classify_padded_line(line, classes);
  const mask inside = from_byte(0) & ~from_byte(n);
  const mask field =
      inside & ~of(classes.blank);  // tabs end no field here: a tab is left to read_data_line
  const mask starts = field & ~next_byte(field);
  const mask lasts = field & ~previous_byte(field);  // the last byte of each field
  // Room for a field at every other byte, so that counting needs no check.
  std::array<unsigned char, max_classified_length / 2> start;
  std::array<unsigned char, max_classified_length / 2> last;
  const std::size_t fields = positions(starts, start.data());
  if (fields != file.columns && !(file.summary.tide_may_be_missing && fields + 1 == file.columns)) {
    return false;
  }
  positions(lasts, last.data());

  // The time fields: digits only.
  const mask digit = of(classes.digit);
  const mask values = from_byte(start[file.first_value_column]);
  const mask times = from_byte(start[file.year_column]) & ~values;
  if (!(field & times & ~digit).none()) return false;
  // The values: MM or [+-]?(digits[.digits]|.digits). A sign only first and
  // before a digit or a dot; a dot before a digit, and no second dot after
  // the digits that follow a dot; M only as the two bytes of a field MM.
  const mask value_bytes = field & values;
  const mask sign = of(classes.sign) & value_bytes;
  const mask dot = of(classes.dot) & value_bytes;
  const mask em = of(classes.em) & value_bytes;
  const mask em_first = em & starts;
  const mask em_second = next_byte(em_first);
  const mask after_dot_digits = (digit + next_byte(dot)) & ~digit;
  if (!(value_bytes & ~(digit | sign | dot | em)).none() || !(sign & ~starts).none() ||
      !(next_byte(sign) & ~(digit | of(classes.dot))).none() || !(next_byte(dot) & ~digit).none() ||
      !(after_dot_digits & dot).none() || !(em & ~(em_first | em_second)).none() ||
      !(em_second & ~(em & lasts)).none()) {
    return false;
  }

  const char* const text = line.data();
  const auto width = [&](std::size_t column) {
    return static_cast<std::size_t>(last[column] - start[column]) + 1;
  };
  std::size_t column = file.year_column;
  if (column == 1) {
    const std::string_view station(text + start[0], width(0));
    if (!is_station_id(station)) return false;
    out.station = station;
  } else {
    out.station = {};
  }
  const char* const year = text + start[column];
  if (file.two_digit_year) {
    if (width(column) != 2) return false;
    out.year = 1900 + small_number(year, 2);
  } else {
    if (width(column) != 4) return false;
    out.year = small_number(year, 2) * 100 + small_number(year + 2, 2);
  }
  out.month = small_number(text + start[column + 1], width(column + 1));
  out.day = small_number(text + start[column + 2], width(column + 2));
  out.hour = small_number(text + start[column + 3], width(column + 3));
  out.minute = 0;
  if (file.first_value_column == column + 5) {
    out.minute = small_number(text + start[column + 4], width(column + 4));
  }
  // A wider field (-1 here) may still be a right one ("007"): not common.
  if ((out.month | out.day | out.hour | out.minute) < 0 ||
      !is_valid_date(out.year, out.month, out.day) || out.hour > 23 || out.minute > 59) {
    return false;
  }

  out.values.fill({});
  const bool sentinels = is_yearly(file.summary.kind);
  for (column = file.first_value_column; column < fields; ++column) {
    const char* const value = text + start[column];
    if (*value == 'M') continue;  // MM
    const std::string_view spelled(value, width(column));
    const int q = file.roles[column];
    if (sentinels && equals_whole_number(spelled, sentinel_of[q])) continue;
    out.values[static_cast<std::size_t>(q)] = spelled;
  }
  return true;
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
      return fail_file(
          file, {number, "not a text file (a NUL byte)", shown_text(line.text, shown_line_width)},
          why);
    }
    if (file.now == stage::in_data && file.mask_checks && read_common_line(file, line.text, out)) {
      ++file.summary.mask_read_lines;
      return read_status::observation;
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
      return fail_file(
          file, {number, "header of no known layout", shown_text(line.text, shown_line_width)},
          why);
    }
    if (hash) {
      if (!may_be_units) ++file.summary.comment_lines;
      continue;
    }
    return read_data_line(file, line.text, out, why);
  }
}

}  // namespace ndbc
