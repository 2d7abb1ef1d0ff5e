/*
 * Writes failure reports to standard error and ends the process with the status that fits the
 * failure. Each report first calls begin_report, which sets a process-wide flag; if a report has
 * already begun, the process ends at once with status 4. Lines are built from string_view pieces
 * in fixed arrays and number text in stack buffers, with no allocation. Each line is passed to
 * platform::write_all in one call, and a failed write also ends with status 4.
 */
#include "runtime/failure.hpp"

#include <cerrno>
#include <charconv>
#include <string_view>

#include "runtime/platform.hpp"
#include "runtime/unit_table.hpp"

namespace runtime {

namespace {

constexpr int standard_error_fd = 2;

// Decimal text of a number, in a caller's buffer; no allocation, since a
// report may be written because storage ran out.
struct number_text {
  // Sixteen characters hold any int32 in decimal, minus sign included.
  char digits[16];
  std::size_t length;
  explicit number_text(std::int32_t n) {
    length =
        static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, n).ptr - digits);
  }
  std::string_view view() const { return {digits, length}; }
};

std::string_view trim_trailing_blanks(std::string_view text) {
  // Strips the blank padding from a connection name; a name made only of blanks gives an empty
  // view.
  const std::size_t end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

// One report line in one write request, ended by a bare line feed. A refusal
// means the report cannot be delivered: status 4, and nothing more is written.
void write_report_line(std::initializer_list<std::string_view> parts) {
  // The longest line in this file has nine parts, which leaves room for the line feed.
  std::string_view pieces[12];
  std::size_t count = 0;
  for (std::string_view part : parts) pieces[count++] = part;
  pieces[count++] = "\n";
  const platform::io_result written =
      platform::write_all(standard_error_fd, std::span<const std::string_view>(pieces, count));
  // Nothing further is attempted, because a report that cannot be written cannot report its own
  // failure.
  if (written.error != 0) terminate_after_failure(status_report_failed);
}

void begin_report() {
  // A report started while another is still under way, for example during termination, ends the
  // process with status 4.
  if (report_in_progress()) terminate_after_failure(status_report_failed);
  report_in_progress() = true;
}

void write_banner_line(std::string_view reason) {
  write_report_line({banner_word, " runtime error: ", reason});
}

}  // namespace

bool& report_in_progress() {
  static bool reporting = false;
  return reporting;
}

std::string_view describe_error(int error_number) { return platform::describe_error(error_number); }

void report_failure(std::int32_t statement, unit_number unit, std::string_view reason) {
  begin_report();
  const number_text line(statement);
  const number_text unit_text(unit);
  // Unit 0 or below skips the lookup. A positive unit with no connection gets the form without a
  // file. Unit 7 connected as "data.txt   " gives "(unit = 7, file = 'data.txt')".
  const connection* conn = unit > 0 ? find_unit(unit) : nullptr;
  if (conn != nullptr) {
    write_report_line({"At line ", line.view(), " of file ", source_name, " (unit = ",
                       unit_text.view(), ", file = '", trim_trailing_blanks(conn->name), "')"});
  } else if (unit > 0) {
    write_report_line(
        {"At line ", line.view(), " of file ", source_name, " (unit = ", unit_text.view(), ")"});
  } else {
    write_report_line({"At line ", line.view(), " of file ", source_name});
  }
  write_banner_line(reason);
  terminate_after_failure(status_failure);
}

void report_runtime_error(std::string_view message) {
  begin_report();
  write_banner_line(message);
  terminate_after_failure(status_failure);
}

void report_os_error(std::string_view message) {
  begin_report();
  // The first line always describes ENOMEM, whatever the message says.
  write_report_line({"Operating system error: ", describe_error(ENOMEM)});
  write_report_line({message});
  terminate_after_failure(status_os_error);
}

// Unlike the other reports this one returns after the banner and leaves the flag set, so any later
// report ends with status 4.
void report_refused_output_at_termination(int error_number) {
  begin_report();
  write_banner_line(describe_error(error_number));
}

}  // namespace runtime
