// runtime/unit_table.hpp
//
// What the runtime's own files share: the table of connected units, the
// writing out of pending output and the closing of every unit at termination.
// Nothing outside runtime/ includes this header.
#pragma once

#include <memory>
#include <vector>

#include "runtime/units.hpp"

namespace runtime {

// The connections, at most one per unit number; the run connects at most nine
// units at once. find_unit reaches the small unit numbers the run uses through
// an index kept beside this table (units.cpp), and searches the table for
// any other.
std::vector<std::unique_ptr<connection>>& unit_table();

// Enters a unit with an empty name (its open is under way). Reports
// "Memory allocation failed" when the storage cannot be had.
connection& enter_unit(unit_number unit);
void remove_unit(unit_number unit);
void remove_all_units();

// Hands the pending output to the system. Returns 0, or the error number of a
// refusal; the refused output is dropped and, on a regular file, a block that
// the system took only in part is cut back to its last whole record.
int write_out(connection& conn);

// Termination after a failure report: writes out and closes every unit,
// ignoring further refusals, and ends the process with the status.
[[noreturn]] void terminate_after_failure(int status);

// True from the first line of a failure report until the process ends.
bool& report_in_progress();

}  // namespace runtime

namespace runtime {

// The banner line for output that the system refused at normal termination.
void report_refused_output_at_termination(int error_number);

}  // namespace runtime
