// ndbc/ndbc_file.hpp
//
// Reading one NDBC standard meteorological file, plain or gzip-compressed, in
// any of the layouts NDBC has used, one checked observation at a time.
//
// The reader recognises the layout from the header line (or, in a file
// stripped of its header, from the first data line), skips the units line and
// later '#' lines, and splits every data line into its time and its fourteen
// values. It keeps each value's source spelling; a missing value (MM, or in a
// yearly layout the column's own numeric sentinel, or a column the layout
// lacks) is an empty view. Nothing here prints or exits: problems come back as
// a status and a diagnostic, and the caller decides.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace ndbc {

// The fourteen values of an observation, in the order the observation files
// and the hourly2 layout give them.
enum quantity : int {
  WDIR,
  WSPD,
  GST,
  WVHT,
  DPD,
  APD,
  MWD,
  PRES,
  ATMP,
  WTMP,
  DEWP,
  VIS,
  PTDY,
  TIDE,
};
inline constexpr int quantity_count = 14;

enum class layout_kind {
  realtime2,    // #YY MM DD hh mm WDIR ... PTDY TIDE, MM for missing, newest first
  hourly2,      // #STN YY MM DD hh mm WDIR ... PTDY TIDE
  yearly_2007,  // #YY MM DD hh mm WDIR ... VIS TIDE (no PTDY), sentinels
  yearly_2005,  // YYYY MM DD hh mm WD ... BAR ... VIS TIDE
  yearly_1999,  // YYYY MM DD hh WD ... VIS [TIDE]
  yearly_1998,  // YY MM DD hh WD ... VIS [TIDE], two-digit years of the 1900s
};

// Yearly, monthly and current-month files (NDBC's checked copies) have a
// yearly layout; realtime2 and hourly2 files are the unchecked ones.
bool is_yearly(layout_kind kind);
std::string_view layout_name(layout_kind kind);  // "realtime2", "yearly (2007 on)", ...

// One data line. Views point into the reader's line buffer and stay valid
// until the next call to next_observation.
struct observation {
  std::string_view station;                      // hourly2 only: the line's station id as written
  int year = 0;                                  // four digits (19YY for the two-digit years)
  int month = 0, day = 0, hour = 0, minute = 0;  // minute 0 where the layout has none
  std::array<std::string_view, quantity_count> values{};  // empty: missing
};

struct diagnostic {
  std::uint64_t line = 0;  // counts every line of the file from 1, header included; 0: none
  std::string message;     // what is wrong, without file name or line
  std::string text;        // the offending text, cut to a readable width; may be empty
};

enum class read_status {
  observation,  // `out` holds the next data line
  end,          // the whole file was read and checked
  bad_line,     // this line is wrong (columns, value, date); reading may go on
  failed,       // the file cannot be read further (unreadable, not text,
                // unknown header, corrupt or truncated gzip): stop
};

struct ndbc_file;  // an open file and its reading state
struct ndbc_file_deleter {
  void operator()(ndbc_file*) const noexcept;
};
using ndbc_file_ptr = std::unique_ptr<ndbc_file, ndbc_file_deleter>;

// Opens a file; gzip is told by its first bytes, not by its name.
// On failure returns null and fills `why` (line 0).
ndbc_file_ptr open_ndbc_file(const std::string& path, diagnostic& why);
// The same with reads of `block_size` bytes instead of the usual 1 MiB; tests
// use tiny blocks to put line ends and gzip members across block edges.
ndbc_file_ptr open_ndbc_file(const std::string& path, diagnostic& why, std::size_t block_size);
// How data lines are checked. Usually a line of the common shape (short,
// blank-separated, numbers and MM) is read from masks of its whole text and
// every other line field by field; `careful_only` reads every line field by
// field. Both give the same observations and diagnostics: tests and the fuzz
// target read files both ways and compare.
enum class line_checks { usual, careful_only };
ndbc_file_ptr open_ndbc_file(const std::string& path, diagnostic& why, std::size_t block_size,
                             line_checks checks);

read_status next_observation(ndbc_file& file, observation& out, diagnostic& why);

// What the header fixed; meaningful once the first next_observation call
// returned anything but `failed` (an empty file has no layout).
struct file_summary {
  bool empty = true;  // no line at all
  bool has_layout = false;
  layout_kind kind = layout_kind::realtime2;
  bool headerless = false;           // layout taken from the first data line
  bool tide_may_be_missing = false;  // a line one value short lacks TIDE
  bool compressed = false;
  std::uint64_t lines = 0;            // lines read so far
  std::uint64_t comment_lines = 0;    // '#' lines after the header (not the units line)
  std::uint64_t blank_lines = 0;      // lines of blanks only, skipped
  std::uint64_t mask_read_lines = 0;  // observations read from their masks (line_checks::usual)
  std::uint64_t bytes_read = 0;       // bytes taken from the file (compressed bytes for gzip)
};
const file_summary& summary_of(const ndbc_file& file);

// NDBC's file names. `station` is upper case.
enum class name_kind { realtime_or_month, yearly, monthly, hourly, unknown };
struct name_facts {
  name_kind kind = name_kind::unknown;
  std::string station;  // empty for hourly and unknown
};
// Takes the last path component; case does not matter; ".gz" may follow ".txt".
name_facts facts_of_name(std::string_view path);

}  // namespace ndbc
