// fuzz/reader_model.hpp
//
// A plain model of the free-format reader for reader_fuzz: the written
// reading rules followed step by step, one character at a time, on a file
// held in memory, with no buffer, no quick path and no shared code with the
// program's reader (records/free_format_reader.cpp). Slow and simple on
// purpose; it is meant to be read next to the rules.
//
// Item operations take their destination by pointer (nullptr for an item
// whose value nobody keeps). A failure throws model_failure with the reason
// the program would report; end of file with end_handled false is such a
// failure ("End of file").
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fuzz::model {

enum endfile_state { NO_ENDFILE, AT_ENDFILE, AFTER_ENDFILE };
enum class read_status { ok, end_of_file };

struct model_failure {
  std::string reason;
};

constexpr std::size_t text_length = 120;
using text = std::array<char, text_length>;

class reader {
 public:
  // The file, read from byte `start` on, which is the start of a record.
  // `end_read_meets_end_of_file`: whether end_read, when skipping the rest of
  // a last record without LF runs into the end of the file, reports end of
  // file (the reading rules) or ends the read normally so that the next read
  // meets it (the program's choice, see reader_fuzz.cpp).
  reader(std::string_view file, std::size_t start, bool end_read_meets_end_of_file);

  void begin_read(bool end_handled);
  void read_text(text* destination);
  void read_integer(std::int32_t* destination);
  void read_double(double* destination);
  read_status end_read();

  read_status outcome() const { return outcome_; }
  std::int32_t item_count() const { return item_count_; }
  endfile_state endfile() const { return endfile_; }

 private:
  enum class kind { none, integer, real, text };
  struct value {
    bool null = true;
    std::int32_t integer = 0;
    double real = 0;
    std::string characters;
  };
  struct end_of_file_met {};  // unwinds the item operation or end_read in progress

  int next_char();
  void push_back(int c);
  [[noreturn]] void meet_end_of_file();
  int eat_spaces();
  void eat_separator();
  void finish_separator();
  [[noreturn]] void fail_item(std::string_view before, std::string_view after) const;
  void take_repeat_count(const std::string& digits);

  template <typename Store>
  void item(kind k, Store store);
  value read_value(kind k);
  value read_text_value();
  value read_integer_value();
  value read_double_value();
  value read_real_form(int c);
  value read_mantissa(std::string digits, int c, bool negative);
  value read_quoted(int delimiter);
  value read_unquoted(std::string characters, int c);
  value end_text(std::string characters, int c);
  value null_after(int separator);

  // The file.
  std::string_view file_;
  std::size_t position_;
  endfile_state endfile_;
  bool end_read_meets_end_of_file_;

  // The read.
  bool end_handled_ = false;
  read_status outcome_ = read_status::ok;
  std::int32_t item_count_ = 0;
  bool first_item_ = true;
  bool input_complete_ = false;
  bool at_eol_ = false;
  bool comma_flag_ = false;
  int last_char_ = -1;  // the pushback slot; -1 when empty
  std::int32_t repeat_count_ = 0;
  kind saved_type_ = kind::none;
  value saved_;
};

}  // namespace fuzz::model
