// records/reader_quick_path.hpp
//
// Where the reader's two paths meet; included by the reader's sources only.
// The item operations (reader_quick_path.cpp) try the quick path first, and
// hand the item to the careful path (free_format_reader.cpp) when its value is
// not plain. Before the careful path runs, the quick path brings the read's
// state up to date with the values it has given (settle_quick_path), so the
// careful path starts from exactly the state its own steps would have left.
#pragma once

#include <cstdint>
#include <span>

#include "records/free_format_reader.hpp"

namespace records {

// The careful path: one item operation, character by character.
void read_text_carefully(read_state& read, std::span<char> destination);
void read_integer_carefully(read_state& read, std::int32_t& destination);
void read_double_carefully(read_state& read, double& destination);
void read_ignored_double_carefully(read_state& read);

// The quick path at begin_read: makes its state the first time, forgets
// what it found in an earlier read, and splits the record ahead into its
// plain values when it can (filling an empty buffer first; a refusal by the
// system is reported with the read's statement). Reports "Memory allocation
// failed" when the storage cannot be had.
void start_quick_path(read_state& read);

// Brings the read's state up to date with the values the quick path has
// given ahead of it; end_read calls it first.
void settle_quick_path(read_state& read);

}  // namespace records
