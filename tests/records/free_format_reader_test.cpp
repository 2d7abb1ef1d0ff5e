// tests/records/free_format_reader_test.cpp
//
// The free-format reader, read by read. Every case writes an input file, makes
// reads of one shape on it one after another on a single connection, and
// compares every destination of every read (and end_read's result) with what
// the reading rules give. Destinations start with recognisable values, so a
// null value, a slash or end of file shows as "kept".
//
// Failures end the process, so they run in a child process and are checked
// against the exact two-line report on standard error and exit status 2.

#include "records/free_format_reader.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "runtime/failure.hpp"
#include "runtime/units.hpp"
#include "support/scratch_dir.hpp"

namespace {

using namespace std::string_literals;
using records::read_status;
using text_field = std::array<char, records::text_length>;

// ---------------------------------------------------------------------------
// Shapes of reads.

// The items of a read in order ('t' text of 120, 'i' integer, 'd' double), where
// it reads, and how the caller treats end of file. The observation read stops
// issuing the doubles of its group (items 7 to 20) as soon as the outcome is no
// longer ok, as the station loop does.
struct read_shape {
  // Letters in read order. make_read turns each one into a call to read_text, read_integer or
  // read_double.
  std::string_view items;
  runtime::unit_number unit;
  // Appears as the "At line" number in a failure report; see failure_report.
  std::int32_t statement;
  // Passed to begin_read. When true, end of file comes back as read_status::end_of_file. When
  // false, the process ends with the report "End of file", as the ReaderEndOfFile cases show.
  bool end_handled;
  // When true, make_read stops issuing items 7 to 20 once the outcome is no longer ok.
  bool observation_group;
};

// A lone integer on unit 10 with end of file not handled, so an empty or blank catalogue ends the
// run rather than returning.
constexpr read_shape count_read{"i", 10, 15, false, false};
// Text, two doubles, text. The cases use these as station name, longitude, latitude and file name.
constexpr read_shape catalogue_entry{"tddt", 10, 18, false, false};
// Twenty-five items: one text, five integers, the fourteen doubles of the group, then five more
// doubles.
constexpr read_shape observation_read{
    "t"
    "iiiii"
    "dddddddddddddd"
    "ddddd",
    11, 58, true, true};
// Checked at compile time because observation() and the group bounds in make_read both depend on
// exactly 25 letters.
static_assert(observation_read.items.size() == 25);

// Small shapes on the observation unit, end of file handed back.
constexpr read_shape adhoc(std::string_view items) { return {items, 11, 58, true, false}; }
// These small shapes leave observation_group false, so make_read issues every item even after end
// of file. The reader itself must then make the later items do nothing.
constexpr read_shape two_integers = adhoc("ii");
constexpr read_shape three_integers = adhoc("iii");
constexpr read_shape three_doubles = adhoc("ddd");
constexpr read_shape double_integer = adhoc("di");
constexpr read_shape two_texts = adhoc("tt");
constexpr read_shape three_texts = adhoc("ttt");
constexpr read_shape text_integer = adhoc("ti");
constexpr read_shape integer_text = adhoc("it");

// ---------------------------------------------------------------------------
// Destinations and expectations.

// What every destination holds before a read.
constexpr char text_before = '~';
// The before values differ from every expected value in the cases, so a destination that was left
// alone cannot pass as one the read stored.
constexpr std::int32_t integer_before = 13579;
constexpr double double_before = -0x1.abcdp+33;

// Holds a slot for each kind of value. Only the slot matching kind is passed to the reader and
// checked afterwards.
struct destination {
  char kind;
  text_field text;
  std::int32_t integer;
  double real;
};

// One destination per letter, all in the before state. Texts are filled with '~' across all 120
// characters, so a read that stores a short text must overwrite the rest with blanks to match
// padded().
std::vector<destination> fresh_destinations(std::string_view items) {
  std::vector<destination> all;
  for (char kind : items) {
    destination d{kind, {}, integer_before, double_before};
    d.text.fill(text_before);
    all.push_back(d);
  }
  return all;
}

// The destination keeps the value it held before the read.
struct keep {};
// Stands in an expectation for "this item was not stored": a null, a slash, end of file, or an
// item issued after the read stopped.
constexpr keep kept{};

// Expected doubles are compared bit for bit.
using value = std::variant<keep, std::string, std::int32_t, double>;
using values = std::vector<value>;

struct expected_read {
  values items;
  read_status status;
};
expected_read ok_read(values items) { return {std::move(items), read_status::ok}; }
expected_read eof_read(values items) { return {std::move(items), read_status::end_of_file}; }

// Takes first by value and appends second to it, so both arguments stay unchanged for the caller.
values cat(values first, const values& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}
values repeat(const value& v, std::size_t n) { return values(n, v); }
// doubles_from(1.0, 3) gives 1.0, 2.0, 3.0, matching inputs that write the items as consecutive
// integers.
values doubles_from(double first, std::size_t n) {
  values all;
  for (std::size_t i = 0; i < n; ++i) all.emplace_back(first + static_cast<double>(i));
  return all;
}
values all_kept(const read_shape& shape) { return repeat(kept, shape.items.size()); }

// The 25 destinations of an observation read: the text, five integers, the
// fourteen doubles of the group and the five after it.
values observation(value text, const values& integers, const values& doubles) {
  // Both sizes are checked so that a malformed case is reported as such. The values are still
  // returned, and the item-count check in check_read will flag them too.
  EXPECT_EQ(integers.size(), 5u) << "case error: an observation record has five integers";
  EXPECT_EQ(doubles.size(), 19u) << "case error: an observation record has nineteen doubles";
  // Text first, then integers, then doubles, the same order as observation_read's letters.
  return cat(cat(values{std::move(text)}, integers), doubles);
}

constexpr double infinity = std::numeric_limits<double>::infinity();
// Every NaN spelling in the accepted forms, including "-nAn", is expected to yield this one bit
// pattern. That is because doubles are compared by bits.
constexpr std::uint64_t quiet_nan_bits = 0xFFF8000000000000u;
constexpr double quiet_nan = std::bit_cast<double>(quiet_nan_bits);

// Used for every double comparison, so -0.0 and 0.0, or NaNs with different bits, count as
// different.
std::uint64_t bits(double d) { return std::bit_cast<std::uint64_t>(d); }

// Prints hexadecimal floating point and the raw bits, so a failure shows a difference in the last
// bit or in the sign of zero that decimal output could hide.
std::string describe(double d) {
  char out[80];
  std::snprintf(out, sizeof out, "%a (bits %016llx)", d, static_cast<unsigned long long>(bits(d)));
  return out;
}

// Takes all 120 characters, including trailing blanks or NUL bytes, so the padding is checked
// along with the text.
std::string as_string(const text_field& text) { return std::string(text.data(), text.size()); }

// padded("B7") gives "B7" followed by 118 blanks: the whole field a read of a shorter text must
// leave behind.
std::string padded(const std::string& text) {
  std::string all = text;
  all.resize(records::text_length, ' ');
  return all;
}

// Inputs in traces: control bytes escaped, long inputs cut.
std::string printable(std::string_view bytes) {
  std::string out;
  // Stops at 200 bytes so that the megabyte inputs do not flood a failure trace; the size is noted
  // after the cut.
  for (std::size_t i = 0; i < bytes.size() && i < 200; ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c >= 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned>(c));
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  if (bytes.size() > 200) out += "... (" + std::to_string(bytes.size()) + " bytes)";
  return out;
}

// Compares one destination with one expectation, according to the destination's kind. kept means
// the before value must still be there. A stored value must have the matching variant alternative,
// and an expected text must fit in 120 characters.
void expect_destination(const destination& got, const value& want) {
  const bool keeps = std::holds_alternative<keep>(want);
  switch (got.kind) {
    case 't': {
      if (keeps) {
        EXPECT_EQ(as_string(got.text), std::string(records::text_length, text_before));
        return;
      }
      const auto* text = std::get_if<std::string>(&want);
      // ASSERT returns from this function only, so later items are still checked.
      ASSERT_NE(text, nullptr) << "case error: a text item needs a text";
      ASSERT_LE(text->size(), records::text_length) << "case error: expected text too long";
      EXPECT_EQ(as_string(got.text), padded(*text));
      return;
    }
    case 'i': {
      if (keeps) {
        EXPECT_EQ(got.integer, integer_before);
        return;
      }
      const auto* integer = std::get_if<std::int32_t>(&want);
      ASSERT_NE(integer, nullptr) << "case error: an integer item needs an integer";
      EXPECT_EQ(got.integer, *integer);
      return;
    }
    case 'd': {
      // Kept and stored doubles go through the same comparison: kept simply points at
      // double_before.
      const double* real = keeps ? &double_before : std::get_if<double>(&want);
      ASSERT_NE(real, nullptr) << "case error: a double item needs a double";
      EXPECT_EQ(bits(got.real), bits(*real))
          << "got " << describe(got.real) << ", expected " << describe(*real);
      // The bit comparison already separates the signs of zero. This check adds a message that
      // names the sign when an expected zero differs.
      if (*real == 0.0) {
        EXPECT_EQ(std::signbit(got.real), std::signbit(*real)) << "sign of zero";
      }
      return;
    }
    default:
      // Only 't', 'i' and 'd' are valid letters; anything else is a mistake in a case.
      FAIL() << "case error: unknown item kind " << got.kind;
  }
}

// ---------------------------------------------------------------------------
// Making reads.

// A connection for the length of a case; the unit is freed even when a case
// stops early.
class connected_unit {
 public:
  // Connects the unit to the file for the lifetime of the object. The last argument to
  // open_existing_for_reading, and to close_unit in the destructor, depends only on whether the
  // unit is 10.
  connected_unit(runtime::unit_number unit, const std::string& path) : unit_(unit) {
    runtime::open_existing_for_reading(unit, path, unit == 10 ? 14 : 55);
  }
  // Closing in the destructor frees the unit for the next case, even after an ASSERT has returned
  // early from check_read.
  ~connected_unit() { runtime::close_unit(unit_, unit_ == 10 ? 20 : 73); }
  connected_unit(const connected_unit&) = delete;
  connected_unit& operator=(const connected_unit&) = delete;

 private:
  runtime::unit_number unit_;
};

// Makes one complete read: begin_read, then one call per destination in order, then end_read.
// read_state is local, so only the unit's position in the file carries over from one call to the
// next.
read_status make_read(const read_shape& shape, std::vector<destination>& items) {
  records::read_state read;
  records::begin_read(read, shape.unit, shape.statement, shape.end_handled);
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Items 7 to 20 sit at zero-based indices 6 to 19. Outside the group, every item is still
    // issued after the outcome changes.
    const bool in_group = shape.observation_group && i >= 6 && i < 20;
    // outcome is looked at after each call, so the first double that meets end of file stops the
    // rest of the group.
    if (in_group && read.outcome != read_status::ok) continue;
    destination& d = items[i];
    switch (d.kind) {
      case 't':
        // The span covers the whole 120-character field. The reader stores into it directly,
        // truncating or padding as the text cases expect.
        records::read_text(read, std::span<char>(d.text));
        break;
      case 'i':
        records::read_integer(read, d.integer);
        break;
      case 'd':
        records::read_double(read, d.real);
        break;
      default:
        ADD_FAILURE() << "case error: unknown item kind " << d.kind;
    }
  }
  // end_read returns the read's status and leaves the unit at the next record, as the
  // ReaderNextRecord cases check.
  return records::end_read(read);
}

const char* status_name(read_status status) {
  // Any status other than ok maps to "end_of_file". Comparing names rather than enum values gives
  // readable output when they differ.
  return status == read_status::ok ? "ok" : "end_of_file";
}

void check_read(const read_shape& shape, const expected_read& want) {
  std::vector<destination> got = fresh_destinations(shape.items);
  const read_status status = make_read(shape, got);
  EXPECT_STREQ(status_name(status), status_name(want.status));
  // Stops this check before indexing past an expectation that has too few items.
  ASSERT_EQ(got.size(), want.items.size()) << "case error: wrong number of expected items";
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE("item " + std::to_string(i + 1));
    expect_destination(got[i], want.items[i]);
  }
}

struct read_case {
  const char* name;
  std::string input;
  read_shape shape;
  std::vector<expected_read> reads;  // made one after another on one connection
};

// Each case gets its own scratch directory and connection. Its expected reads are made in order on
// that connection, so every read starts where the previous one left off.
void check_reads(std::span<const read_case> cases) {
  for (const read_case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " [input \"" + printable(c.input) + "\"]");
    testing_support::scratch_dir dir;
    dir.write("input.txt", c.input);
    connected_unit unit(c.shape.unit, dir.file("input.txt"));
    for (std::size_t n = 0; n < c.reads.size(); ++n) {
      SCOPED_TRACE("read " + std::to_string(n + 1));
      check_read(c.shape, c.reads[n]);
      // end_of_file must be the last expected read in a case, because nothing in these cases reads
      // past it.
      if (c.reads[n].status != read_status::ok && n + 1 < c.reads.size()) {
        ADD_FAILURE() << "case error: no read follows end of file";
        break;
      }
    }
  }
}

// The whole report that a failing read leaves on standard error.
std::string failure_report(const read_shape& shape, const std::string& path,
                           std::string_view reason) {
  return "At line " + std::to_string(shape.statement) +
         " of file quillmore (unit = " + std::to_string(shape.unit) + ", file = '" + path + "')\n" +
         "quillmore runtime error: " + std::string(reason) + "\n";
}

// Makes `reads` reads of the shape on a fresh connection; the last one is
// expected to end the process.
void make_reads(const read_shape& shape, const std::string& path, int reads) {
  // Runs in the death-test child. Reads before the last are expected to succeed, and the last one
  // ends the process, so make_read's result is not looked at.
  connected_unit unit(shape.unit, path);
  for (int n = 0; n < reads; ++n) {
    std::vector<destination> items = fresh_destinations(shape.items);
    make_read(shape, items);
  }
}

struct failure_case {
  std::string name;
  std::string input;
  read_shape shape;
  // Lets a failure be placed on a later read, such as the second catalogue entry, after earlier
  // reads have moved the position.
  int reads;  // the reads made on the connection; the last one fails
  std::string reason;
};

void check_failures(std::span<const failure_case> cases) {
  for (const failure_case& c : cases) {
    SCOPED_TRACE(c.name + " [input \"" + printable(c.input) + "\"]");
    testing_support::scratch_dir dir;
    dir.write("input.txt", c.input);
    const std::string path = dir.file("input.txt");
    // EXPECT_EXIT runs make_reads in a child process. It requires exit code 2 and standard error
    // equal to the whole two-line report, with nothing before or after it.
    EXPECT_EXIT(make_reads(c.shape, path, c.reads), testing::ExitedWithCode(2),
                testing::Eq(failure_report(c.shape, path, c.reason)));
  }
}

// Item numbers in these messages are 1-based positions within the read. Nulls and repeated values
// count as items, as the ReaderItemNumbers cases show.
std::string bad_integer(int item) {
  return "Bad integer for item " + std::to_string(item) + " in list input";
}
std::string bad_real(int item) {
  return "Bad real number in item " + std::to_string(item) + " of list input";
}
std::string zero_repeat(int item) {
  return "Zero repeat count in item " + std::to_string(item) + " of list input";
}
std::string repeat_overflow(int item) {
  return "Repeat count overflow in item " + std::to_string(item) + " of list input";
}
std::string integer_overflow(int item) {
  return "Integer overflow while reading item " + std::to_string(item);
}
std::string invalid_string(int item) {
  return "Invalid string input in item " + std::to_string(item);
}
std::string read_type(const char* got, const char* expected, int item) {
  return std::string("Read type ") + got + " where " + expected + " was expected for item " +
         std::to_string(item);
}
// The report for an unhandled end of file carries no item number.
const std::string end_of_file = "End of file";

class reader_test : public testing::Test {
 protected:
  // Each test starts from init_units, so a unit left connected by an earlier test does not carry
  // over.
  void SetUp() override { runtime::init_units(); }
};

// These fixtures only group the tests by topic; all of them share reader_test's SetUp.
class ReaderSeparators : public reader_test {};
class ReaderRecordEnds : public reader_test {};
class ReaderSlash : public reader_test {};
class ReaderBlankRecords : public reader_test {};
class ReaderCarriageReturn : public reader_test {};
class ReaderRepeatCounts : public reader_test {};
class ReaderTexts : public reader_test {};
class ReaderIntegers : public reader_test {};
class ReaderDoubles : public reader_test {};
class ReaderEndOfFile : public reader_test {};
class ReaderNextRecord : public reader_test {};
class ReaderItemNumbers : public reader_test {};
class ReaderTypeMismatch : public reader_test {};
class ReaderLongValues : public reader_test {};
class ReaderShapes : public reader_test {};

// ---------------------------------------------------------------------------
// Separators and null values.

TEST_F(ReaderSeparators, BlanksTabsCommasAndRecordEndsSeparateAlike) {
  // A semicolon separates like a comma. Texts also end at a semicolon, a comma or a tab. In the
  // last case only three texts are read, so "gh" falls in the rest of the record that end_read
  // skips.
  const read_case cases[] = {
      {"blanks", "1 2 3\n", three_integers, {ok_read({1, 2, 3})}},
      {"commas", "1,2,3\n", three_integers, {ok_read({1, 2, 3})}},
      {"commas with blanks around them", "1 , 2 ,3\n", three_integers, {ok_read({1, 2, 3})}},
      {"tabs and blanks mixed", "\t1\t2 \t 3\n", three_integers, {ok_read({1, 2, 3})}},
      {"record ends", "1\n2\n3\n", three_integers, {ok_read({1, 2, 3})}},
      {"semicolons", "1;2;3\n", three_integers, {ok_read({1, 2, 3})}},
      {"texts end at a semicolon, a comma or a tab",
       "ab;cd,ef\tgh\n",
       three_texts,
       {ok_read({"ab", "cd", "ef"})}},
  };
  check_reads(cases);
}

TEST_F(ReaderSeparators, EmptyValuesLeaveDestinationsUnchanged) {
  // A null leaves its destination untouched. In ",,\n4" the record end after the second comma adds
  // no third null, so item 3 gets 4.
  const read_case cases[] = {
      {"two commas in a row give a null", "1,,3\n", three_integers, {ok_read({1, kept, 3})}},
      {"blanks between two commas are still a null",
       "1, ,3\n",
       three_integers,
       {ok_read({1, kept, 3})}},
      {"a comma opening the record gives a null first item",
       ",2,3\n",
       three_integers,
       {ok_read({kept, 2, 3})}},
      {"two semicolons in a row give a null", "1;;3\n", three_integers, {ok_read({1, kept, 3})}},
      {"only commas: every item null", ",,,\n", three_integers, {ok_read({kept, kept, kept})}},
      {"two commas then a record end give two nulls, not three",
       ",,\n4\n",
       three_integers,
       {ok_read({kept, kept, 4})}},
      {"null texts and doubles in a catalogue entry",
       ",-70.5,,b7.txt\n",
       catalogue_entry,
       {ok_read({kept, -0x1.1ap+6, kept, "b7.txt"})}},
  };
  check_reads(cases);
}

// ---------------------------------------------------------------------------
// Commas and semicolons at record ends.

TEST_F(ReaderRecordEnds, CommasAndSemicolonsMeetingRecordEnds) {
  // A comma touching a record end, on either side, merges with it into one separator. Two commas
  // with a record end between them still give one null. A semicolon that opens a continuation
  // record is not merged, so "1\n;2 3" reads 1, kept, 2.
  const read_case cases[] = {
      {"a comma ending a record and one opening the next give one null",
       "1,\n,3\n",
       three_integers,
       {ok_read({1, kept, 3})}},
      {"a comma at the start of a continuation record joins the record end",
       "1\n,2 3\n",
       three_integers,
       {ok_read({1, 2, 3})}},
      {"a comma ending a record joins the record end",
       "1,\n2 3\n",
       three_integers,
       {ok_read({1, 2, 3})}},
      {"a lone comma on a continuation record joins both record ends",
       "1\n,\n2 3\n",
       three_integers,
       {ok_read({1, 2, 3})}},
      {"two commas opening a continuation record give one null",
       "1\n,,3\n",
       three_integers,
       {ok_read({1, kept, 3})}},
      {"a semicolon opening a continuation record is not joined",
       "1\n;2 3\n",
       three_integers,
       {ok_read({1, kept, 2})}},
      {"a semicolon ending a record and one opening the next give one null",
       "1;\n;3\n",
       three_integers,
       {ok_read({1, kept, 3})}},
      {"a comma after blank records at the start of a read joins the record end",
       "\n,2 3\n",
       two_integers,
       {ok_read({2, 3})}},
  };
  check_reads(cases);
}

// ---------------------------------------------------------------------------
// Slash.

TEST_F(ReaderSlash, SlashEndsTheInputOfTheRead) {
  // A slash ends the input of the current read. Items not yet stored keep their values, and the
  // next read starts on the next record. Values still owed by a repeat count are stored first, so
  // "2*5/" gives 5, 5, kept. Inside quotes a slash is an ordinary character.
  const read_case cases[] = {
      {"a slash after a value leaves the later items unchanged",
       "5 / 6\n7 8\n",
       two_integers,
       {ok_read({5, kept}), ok_read({7, 8})}},
      {"a slash first leaves every item unchanged",
       "  / 5 6\n7 8\n",
       two_integers,
       {ok_read({kept, kept}), ok_read({7, 8})}},
      {"a slash opening a continuation record, a value directly after it",
       "1\n/2\n3 4\n",
       two_integers,
       {ok_read({1, kept}), ok_read({3, 4})}},
      {"a slash after blanks on a continuation record",
       "1\n   /\n3 4\n",
       two_integers,
       {ok_read({1, kept}), ok_read({3, 4})}},
      {"a slash after a comma", "1,/\n3 4\n", two_integers, {ok_read({1, kept}), ok_read({3, 4})}},
      {"a slash after the last value: the rest of the record is skipped",
       "1 2/ 9\n3 4\n",
       two_integers,
       {ok_read({1, 2}), ok_read({3, 4})}},
      {"values still due from a repeat count are stored before the slash takes effect",
       "2*5/\n7 8 9\n",
       three_integers,
       {ok_read({5, 5, kept}), ok_read({7, 8, 9})}},
      {"a slash ends an unquoted text and the read",
       "obs/b7.txt more\nx y\n",
       two_texts,
       {ok_read({"obs", kept}), ok_read({"x", "y"})}},
      {"a slash inside a quoted text is part of it",
       "'obs/b7.txt' more\n",
       two_texts,
       {ok_read({"obs/b7.txt", "more"})}},
      {"a slash in a catalogue entry",
       "B7 -70.5 /\nB8 1.5 2.5 b8\n",
       catalogue_entry,
       {ok_read({"B7", -0x1.1ap+6, kept, kept}), ok_read({"B8", 0x1.8p+0, 0x1.4p+1, "b8"})}},
  };
  check_reads(cases);
}

// ---------------------------------------------------------------------------
// Blank records.

TEST_F(ReaderBlankRecords, BlankRecordsAreSkippedWhereverAValueIsSought) {
  // While a value is sought, records that are empty, or that hold only blanks, tabs or a CR before
  // the LF, are passed over. This holds at the start of a read, between reads, and between items
  // inside one read.
  const read_case cases[] = {
      {"empty records before the first value", "\n\n1 2\n", two_integers, {ok_read({1, 2})}},
      {"records of blanks and tabs before and between values",
       "   \n\t\n  1\n\n \n2\n",
       two_integers,
       {ok_read({1, 2})}},
      {"blank records between reads",
       "1 2\n\n   \n3 4\n",
       two_integers,
       {ok_read({1, 2}), ok_read({3, 4})}},
      {"blank records ended by CR LF", "\r\n  \r\n1 2\r\n", two_integers, {ok_read({1, 2})}},
      {"blank records inside an observation record",
       "B7 2010\n\n  \n1 2 3 4\n \n1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19\n",
       observation_read,
       {ok_read(observation("B7", {2010, 1, 2, 3, 4}, doubles_from(1.0, 19)))}},
  };
  check_reads(cases);
}

// ---------------------------------------------------------------------------
// Carriage returns.

TEST_F(ReaderCarriageReturn, CarriageReturnsSeparateAndEndRecordsOnlyBeforeLineFeeds) {
  // CR followed by LF ends a record like LF alone. A lone CR separates values within a read. After
  // a comma it does not end the record, but end_read skips past it as if it did: "1 2\r3" leaves 3
  // unread. A lone CR opening a read gives a null first item. Inside quotes a CR is dropped.
  const read_case cases[] = {
      {"CR LF record ends read like LF ones",
       "1 2\r\n3 4\r\n",
       two_integers,
       {ok_read({1, 2}), ok_read({3, 4})}},
      {"a CR LF record end between values", "1\r\n2\r\n", two_integers, {ok_read({1, 2})}},
      {"a CR alone separates two values", "1\r2\n", two_integers, {ok_read({1, 2})}},
      {"a CR alone after a comma does not end the record",
       "1,\r2\n5 6\n",
       two_integers,
       {ok_read({1, 2}), ok_read({5, 6})}},
      {"a CR alone then a comma gives a null", "1,\r,2\n", three_integers, {ok_read({1, kept, 2})}},
      {"the rest of a record after a CR alone is skipped",
       "1 2\r3\n4 5\n",
       two_integers,
       {ok_read({1, 2}), ok_read({4, 5})}},
      {"two CRs: the next read starts after the second one",
       "1 2\r\r3 4\n5 6\n",
       two_integers,
       {ok_read({1, 2}), ok_read({3, 4}), ok_read({5, 6})}},
      {"a CR alone opening a read gives a null first item",
       "\r1 2\n",
       two_integers,
       {ok_read({kept, 1})}},
      {"no CR ever joins a text, unquoted or quoted",
       "abc\r\n'de\r\nf'\r\n",
       two_texts,
       {ok_read({"abc", "def"})}},
      {"a CR alone inside a quoted text is dropped",
       "'a\rb' 'c'\n",
       two_texts,
       {ok_read({"ab", "c"})}},
  };
  check_reads(cases);
}

// ---------------------------------------------------------------------------
// Repeat counts.

TEST_F(ReaderRepeatCounts, RepeatedValuesAndNulls) {
  // "r*v" stands for r copies of v, and "r*" alone for r nulls, which can span items of different
  // kinds. Copies left over when the read ends are discarded by end_read. 200000000 is the largest
  // count accepted, and leading zeros do not count against it.
  const read_case cases[] = {
      {"a count fills the items", "3*5\n", three_integers, {ok_read({5, 5, 5})}},
      {"a value after the repeated ones", "2*5 7\n", three_integers, {ok_read({5, 5, 7})}},
      {"signed repeated integers",
       "2*-5 +3\n1 2*+6\n",
       three_integers,
       {ok_read({-5, -5, 3}), ok_read({1, 6, 6})}},
      {"a repeated null before a blank", "2* 7\n", three_integers, {ok_read({kept, kept, 7})}},
      {"a repeated null before a comma", "2*,7\n", three_integers, {ok_read({kept, kept, 7})}},
      {"a repeated null at the record end", "3*\n", three_integers, {ok_read({kept, kept, kept})}},
      {"a repeated null crosses kinds",
       "4*\n",
       catalogue_entry,
       {ok_read({kept, kept, kept, kept})}},
      {"repetitions left over do not carry into the next read",
       "5*1\n2 3 4\n",
       three_integers,
       {ok_read({1, 1, 1}), ok_read({2, 3, 4})}},
      {"the largest count is accepted",
       "200000000*1\n2 3 4\n",
       three_integers,
       {ok_read({1, 1, 1}), ok_read({2, 3, 4})}},
      {"a long count with leading zeros is its exact value",
       "000000000000000000001*5 6 7\n",
       three_integers,
       {ok_read({5, 6, 7})}},
      {"repeated doubles",
       "3*1.5\n2*-inf 3\n2*.5 1\n",
       three_doubles,
       {ok_read({0x1.8p+0, 0x1.8p+0, 0x1.8p+0}), ok_read({-infinity, -infinity, 0x1.8p+1}),
        ok_read({0x1p-1, 0x1p-1, 0x1p+0})}},
      {"repeated unquoted and quoted texts",
       "2*B7 x\n3*'a b'\n",
       three_texts,
       {ok_read({"B7", "B7", "x"}), ok_read({"a b", "a b", "a b"})}},
      {"fourteen -999 fill the observation group",
       "B7 2010 1 2 3 4 14*-999 1.5 2.5 3.5 4.5 5.5\n",
       observation_read,
       {ok_read(observation("B7", {2010, 1, 2, 3, 4},
                            cat(repeat(-999.0, 14), {1.5, 2.5, 3.5, 4.5, 5.5})))}},
      {"five nulls leave the five integers unchanged",
       "B7 5* 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19\n",
       observation_read,
       {ok_read(observation("B7", repeat(kept, 5), doubles_from(1.0, 19)))}},
  };
  check_reads(cases);
}

TEST_F(ReaderRepeatCounts, ZeroAndOversizedCountsFailAtTheirAsterisk) {
  // The report names the item where the count stands. Counts that reduce to 1 modulo 2^32 or 2^64
  // must still be reported as overflow, as must counts of any length.
  const failure_case cases[] = {
      {"zero", "1 0*1 3\n", three_integers, 1, zero_repeat(2)},
      {"zero with leading zeros", "1 00*1 3\n", three_integers, 1, zero_repeat(2)},
      {"zero before a value that is no integer", "1 0*x 3\n", three_integers, 1, zero_repeat(2)},
      {"zero before a blank", "1 0* 3\n", three_integers, 1, zero_repeat(2)},
      {"zero at a double", "1 0*1.5 3\n", three_doubles, 1, zero_repeat(2)},
      {"zero at a text", "a 0*b\n", two_texts, 1, zero_repeat(2)},
      {"zero before a quoted text", "0*'x' y\n", two_texts, 1, zero_repeat(1)},
      {"one above the largest", "1 200000001*1 3\n", three_integers, 1, repeat_overflow(2)},
      {"above the largest before a value that is no integer", "1 200000001*x 3\n", three_integers,
       1, repeat_overflow(2)},
      {"a count that wraps to 1 in 32 bits", "1 4294967297*5 3\n", three_integers, 1,
       repeat_overflow(2)},
      {"a count that wraps to 1 in 64 bits", "1 18446744073709551617*5 3\n", three_integers, 1,
       repeat_overflow(2)},
      {"a very long count", "1 99999999999999999999999999*5 3\n", three_integers, 1,
       repeat_overflow(2)},
      {"above the largest at a double", "1 300000000*x 3\n", three_doubles, 1, repeat_overflow(2)},
      {"above the largest at a text", "999999999999*'x' y\n", two_texts, 1, repeat_overflow(1)},
  };
  check_failures(cases);
}

// ---------------------------------------------------------------------------
// Texts and the exclamation mark.

TEST_F(ReaderTexts, QuotedAndUnquotedTexts) {
  // Three 62-character groups would make 186; the two groups plus ten digits make 134, which is 14
  // more than the 120-character field.
  const std::string long_token =
      "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"
      "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"
      "0123456789";  // 134 characters
  // Quotes may be single or double, and a doubled quote inside stands for one. A quoted text keeps
  // blanks and separators. It runs across record ends without adding a character, and an empty one
  // stores blanks rather than acting as a null. Unquoted texts keep quotes and exclamation marks
  // as ordinary characters.
  const read_case cases[] = {
      {"an unquoted text is padded with blanks", "B7 x\n", two_texts, {ok_read({"B7", "x"})}},
      {"a text longer than its field keeps its first 120 characters",
       long_token + " x\n",
       two_texts,
       {ok_read({long_token.substr(0, 120), "x"})}},
      {"a quoted text keeps its blanks", "'ab c' x\n", two_texts, {ok_read({"ab c", "x"})}},
      {"a doubled delimiter stands for one",
       "'it''s' \"say \"\"hi\"\"\"\n",
       two_texts,
       {ok_read({"it's", "say \"hi\""})}},
      {"an empty quoted text gives blanks, not a null", "'' x\n", two_texts, {ok_read({"", "x"})}},
      {"a quoted text runs on over record ends, adding nothing",
       "'ab\ncd' x\n",
       two_texts,
       {ok_read({"abcd", "x"})}},
      {"the other quote, blank, tab, comma, slash and semicolon are ordinary in quotes",
       "'a\"b, c/d;e\tf' x\n",
       two_texts,
       {ok_read({"a\"b, c/d;e\tf", "x"})}},
      {"digits as texts", "410 410abc\n", two_texts, {ok_read({"410", "410abc"})}},
      {"quotes and exclamation marks inside an unquoted text are ordinary",
       "ab'c\"d!e x\n",
       two_texts,
       {ok_read({"ab'c\"d!e", "x"})}},
      {"an exclamation mark after a closing quote begins the next value",
       "'abc'!x\n",
       two_texts,
       {ok_read({"abc", "!x"})}},
      {"a quoted text before a comma and an integer",
       "'ab c',5\n",
       text_integer,
       {ok_read({"ab c", 5})}},
      {"a NUL byte is an ordinary character, also when looked at and given back",
       "a \0b\n"s,
       two_texts,
       {ok_read({"a", "\0b"s})}},
  };
  check_reads(cases);
}

TEST_F(ReaderTexts, CharacterAfterAClosingQuote) {
  // After a closing quote, a letter or digit fails as an invalid string at that text's item. An
  // exclamation mark there is left over as the start of the next value, so it then fails as an
  // integer in item 2.
  const failure_case cases[] = {
      {"a letter after a closing quote", "x 'abc'def\n", two_texts, 1, invalid_string(2)},
      {"a letter after the station's quoted name", "'abc'x -70.5 41.25 b7\n", catalogue_entry, 1,
       invalid_string(1)},
      {"a digit after the quoted text of an observation", "'B7'2010 1 2 3 4\n", observation_read, 1,
       invalid_string(1)},
      {"the exclamation mark left by a quoted text is no integer", "'abc'!5\n", text_integer, 1,
       bad_integer(2)},
  };
  check_failures(cases);
}

// ---------------------------------------------------------------------------
// Integers.

TEST_F(ReaderIntegers, AcceptedForms) {
  const read_case cases[] = {
      {"signs and leading zeros", "+5 -5 007\n", three_integers, {ok_read({5, -5, 7})}},
      {"the limits",
       "2147483647 -2147483647 0\n",
       three_integers,
       {ok_read({2147483647, -2147483647, 0})}},
      {"zeros with and without signs", "-0 +0 000\n", three_integers, {ok_read({0, 0, 0})}},
      {"the station count", "  42\n", count_read, {ok_read({42})}},
  };
  check_reads(cases);
}

TEST_F(ReaderIntegers, RefusedForms) {
  // Each form is placed as item 2 in "1 form 3", so every report names item 2. A decimal point, an
  // exponent, a quote, a sign with no digits, a signed or chained repeat count, and "inf" are all
  // refused for an integer.
  const char* const bad_forms[] = {"1.0", "1e3",  "5-3", "- 5",  "12a",   "+",   "-",   "a",  "5!",
                                   ".5",  "0x1F", "'5'", "+2*3", "2*3*4", "2*a", "2*-", "inf"};
  std::vector<failure_case> cases;
  for (const char* form : bad_forms) {
    cases.push_back({form, "1 "s + form + " 3\n", three_integers, 1, bad_integer(2)});
  }
  // Bytes the reader does not skip, placed before the first value, make even the catalogue count a
  // bad integer in item 1.
  cases.push_back({"a byte-order mark before the station count",
                   "\xEF\xBB\xBF"
                   "2\n",
                   count_read, 1, bad_integer(1)});
  check_failures(cases);
}

TEST_F(ReaderIntegers, MagnitudesAbove2147483647Overflow) {
  // "-2147483648" also overflows, so the accepted range runs from -2147483647 to 2147483647, as in
  // the limits case.
  const char* const too_large[] = {"2147483648", "-2147483648", "+2147483648", "4294967297",
                                   "99999999999999999999"};
  std::vector<failure_case> cases;
  for (const char* form : too_large) {
    cases.push_back({form, "1 "s + form + " 3\n", three_integers, 1, integer_overflow(2)});
  }
  check_failures(cases);
}

// ---------------------------------------------------------------------------
// Doubles.

struct double_case {
  const char* form;
  double expected;
};

// Each form is followed by " 7" and read as a double then an integer, so the reader must stop
// exactly at the end of the form. The forms cover exponents with E or D or a bare sign, a lone
// point read as zero, signed zeros, infinities, NaNs, overflow to infinity, underflow to a signed
// zero, and rounding to the nearest value with ties to even.
TEST_F(ReaderDoubles, AcceptedFormsGiveExactValues) {
  const double_case forms[] = {
      {"15", 0x1.ep+3},
      {"1.5", 0x1.8p+0},
      {".5", 0x1p-1},
      {"5.", 0x1.4p+2},
      {"-.5", -0x1p-1},
      {"+1.5E3", 0x1.77p+10},
      {"1.5e-3", 0x1.89374bc6a7efap-10},
      {"1.5D3", 0x1.77p+10},
      {"1.5d+3", 0x1.77p+10},
      {"1.5+3", 0x1.77p+10},
      {"1.5-3", 0x1.89374bc6a7efap-10},
      {"25-1", 0x1.4p+1},
      {"0.1", 0x1.999999999999ap-4},
      {"-999.0", -0x1.f38p+9},
      {".", 0.0},
      {"+.", 0.0},
      {"-.", -0.0},
      {".E5", 0.0},
      {"-.d-2", -0.0},
      {"-0", -0.0},
      {"-0.0", -0.0},
      {"+0", 0.0},
      {"inf", infinity},
      {"+INF", infinity},
      {"-Infinity", -infinity},
      {"iNfInItY", infinity},
      {"NaN", quiet_nan},
      {"nan", quiet_nan},
      {"+NAN", quiet_nan},
      {"-nAn", quiet_nan},
      {"1e999", infinity},
      {"-1e999", -infinity},
      {"1e-999", 0.0},
      {"-1e-999", -0.0},
      {"1.7976931348623157e308", 0x1.fffffffffffffp+1023},
      {"1.7976931348623158e308", 0x1.fffffffffffffp+1023},
      {"1.7976931348623159e308", infinity},
      {"2.2250738585072014e-308", 0x1p-1022},
      {"4.9406564584124654e-324", 0x1p-1074},
      {"2.4703282292062328e-324", 0x1p-1074},
      {"2.4703282292062327e-324", 0.0},
      {"9007199254740993", 0x1p+53},
      {"9007199254740995", 0x1.0000000000002p+53},
  };
  std::vector<read_case> cases;
  for (const double_case& f : forms) {
    // Expected values are compared bit for bit, so "-0" must give -0.0. "9007199254740993" must
    // round down to 0x1p+53, the even neighbour.
    cases.push_back({f.form, f.form + " 7\n"s, double_integer, {ok_read({f.expected, 7})}});
  }
  check_reads(cases);
}

TEST_F(ReaderDoubles, RefusedForms) {
  // Each form is placed as item 2 in "1 form 3", read as three doubles. Forms with exponents that
  // are incomplete or not integers, doubled signs, repeat counts not followed by a valid value,
  // hexadecimal forms, and partial or extended infinity or NaN spellings all fail at item 2.
  const char* const bad_forms[] = {"1.5q3", "1.5e",  "1..5", "1.5x", "e5",     "+",     ".5*3",
                                   "-2*3",  "1.5e+", "1.5+", "1+",   "--1",    "+-1",   ".e",
                                   "5d",    "1e5.5", "1.5.", "1.5!", "0x1p3",  "infin", "infinityx",
                                   "nanx",  "na",    "abc",  "B7",   "2*1.5x", "1.5'"};
  std::vector<failure_case> cases;
  for (const char* form : bad_forms) {
    cases.push_back({form, "1 "s + form + " 3\n", three_doubles, 1, bad_real(2)});
  }
  check_failures(cases);
}

// ---------------------------------------------------------------------------
// End of file.

TEST_F(ReaderEndOfFile, EndOfFileInAllItsForms) {
  // Exactly the 25 values of an observation read, with no LF after them; the expected values below
  // follow the same order.
  const std::string twenty_five =
      "B7 2010 1 2 3 4 1 2 3 4 5 6 7 8 9 10 11 12 13 14 1.25 2.5 3.75 5 6.25";
  const values twenty_five_read =
      observation("B7", {2010, 1, 2, 3, 4},
                  cat(doubles_from(1.0, 14), {0x1.4p+0, 0x1.4p+1, 0x1.ep+1, 0x1.4p+2, 0x1.9p+2}));
  // With end of file handled, the read returns end_of_file, and every item not yet stored keeps
  // its value. A quoted text left open up to the end stores nothing. A last record without an LF
  // reads normally, and the read after it meets the end.
  const read_case cases[] = {
      {"an empty file", "", observation_read, {eof_read(all_kept(observation_read))}},
      {"a file of blank records",
       "\n   \n\t\r\n",
       observation_read,
       {eof_read(all_kept(observation_read))}},
      {"a last record of ten values: items 1 to 10 kept, the rest unchanged",
       "B7 2010 1 2 3 4 1.5 2.5 3.5 4.5\n",
       observation_read,
       {eof_read(
           observation("B7", {2010, 1, 2, 3, 4}, cat({1.5, 2.5, 3.5, 4.5}, repeat(kept, 15))))}},
      {"a last record of 22 values without LF: the end meets the items after the group",
       "B7 2010 1 2 3 4 1 2 3 4 5 6 7 8 9 10 11 12 13 14 0.25 0.5",
       observation_read,
       {eof_read(observation("B7", {2010, 1, 2, 3, 4},
                             cat(cat(doubles_from(1.0, 14), {0.25, 0.5}), repeat(kept, 3))))}},
      {"a quoted text left open at the end of the file",
       "'B7 2010 1 2 3 4\n",
       observation_read,
       {eof_read(all_kept(observation_read))}},
      {"items after the end of the file do nothing",
       "1\n",
       three_integers,
       {eof_read({1, kept, kept})}},
      {"the read after the last complete one",
       "1 2\n",
       two_integers,
       {ok_read({1, 2}), eof_read({kept, kept})}},
      {"a last record without LF reads normally",
       "1 2\n3 4",
       two_integers,
       {ok_read({1, 2}), ok_read({3, 4}), eof_read({kept, kept})}},
      {"a last record without LF, blanks after its last value",
       "1 2\n3 4   ",
       two_integers,
       {ok_read({1, 2}), ok_read({3, 4}), eof_read({kept, kept})}},
      {"a last text without LF",
       "abc 'd e'",
       two_texts,
       {ok_read({"abc", "d e"}), eof_read({kept, kept})}},
      {"a last observation record of exactly 25 values without LF",
       twenty_five,
       observation_read,
       {ok_read(twenty_five_read), eof_read(all_kept(observation_read))}},
      {"a last observation record with more values and no LF: this read is complete, the "
       "next one meets the end",
       twenty_five + " 99 and more",
       observation_read,
       {ok_read(twenty_five_read), eof_read(all_kept(observation_read))}},
      {"a last record with more values and no LF, small read",
       "1 2 3",
       two_integers,
       {ok_read({1, 2}), eof_read({kept, kept})}},
      {"a last catalogue entry with more text and no LF is complete",
       "B7 -70.5 41.25 b7.txt extra",
       catalogue_entry,
       {ok_read({"B7", -0x1.1ap+6, 0x1.4ap+5, "b7.txt"})}},
  };
  check_reads(cases);
}

TEST_F(ReaderEndOfFile, UnhandledEndOfFileEndsTheRun) {
  // count_read and catalogue_entry do not handle end of file, so meeting it, even in a later read,
  // ends the run with the report "End of file".
  const failure_case cases[] = {
      {"an empty catalogue", "", count_read, 1, end_of_file},
      {"a catalogue of blank records", "\n  \n", count_read, 1, end_of_file},
      {"an entry cut short", "B7 -70.5\n", catalogue_entry, 1, end_of_file},
      {"an entry whose quoted file name is left open", "B7 -70.5 41.25 'b7.txt\n", catalogue_entry,
       1, end_of_file},
      {"the entry after a last entry with more text and no LF", "B7 -70.5 41.25 b7.txt extra",
       catalogue_entry, 2, end_of_file},
      {"the entry after the last one", "B7 -70.5 41.25 b7.txt\n", catalogue_entry, 2, end_of_file},
  };
  check_failures(cases);
}

// ---------------------------------------------------------------------------
// end_read: the next read starts on the next record.

TEST_F(ReaderNextRecord, TheRestOfTheLastRecordIsSkipped) {
  // However the last record of a read ends, whether with more values, blanks, a comma, an unclosed
  // quote or a leftover exclamation mark, the next read starts at the beginning of the next
  // record.
  const read_case cases[] = {
      {"more values on the record",
       "1 2 3 4 5\n6 7 8\n",
       three_integers,
       {ok_read({1, 2, 3}), ok_read({6, 7, 8})}},
      {"blanks after the last value",
       "1 2 3   \n6 7 8\n",
       three_integers,
       {ok_read({1, 2, 3}), ok_read({6, 7, 8})}},
      {"a comma after the last value",
       "1 2 3,\n6 7 8\n",
       three_integers,
       {ok_read({1, 2, 3}), ok_read({6, 7, 8})}},
      {"an open quote in the skipped rest",
       "1 2 3 'x\n6 7 8\n",
       three_integers,
       {ok_read({1, 2, 3}), ok_read({6, 7, 8})}},
      {"a read over two records skips the rest of the second",
       "1 2\n3 4 5\n6 7 8\n",
       three_integers,
       {ok_read({1, 2, 3}), ok_read({6, 7, 8})}},
      {"an exclamation mark left after a quoted text is skipped",
       "'a' 'b'!c\nd e\n",
       two_texts,
       {ok_read({"a", "b"}), ok_read({"d", "e"})}},
  };
  check_reads(cases);
}

// ---------------------------------------------------------------------------
// Item numbers in failure messages.

// An observation record of valid values with item `bad` replaced.
std::string observation_with(int bad, const std::string& replacement) {
  // Item 1 is "B7", item 2 is "2010", and every other item is its own number as text, so each item
  // parses for its kind unless it is the one replaced.
  std::string record;
  for (int item = 1; item <= 25; ++item) {
    std::string token = item == 1 ? "B7" : item == 2 ? "2010" : std::to_string(item);
    if (item == bad) token = replacement;
    record += (item > 1 ? " " : "") + token;
  }
  return record + "\n";
}

TEST_F(ReaderItemNumbers, ObservationItemsNumberedByPosition) {
  std::vector<failure_case> cases;
  // Items 2 to 6 are the integers; "2x" starts like an integer but is refused as one.
  for (int item = 2; item <= 6; ++item) {
    cases.push_back({"integer item " + std::to_string(item), observation_with(item, "2x"),
                     observation_read, 1, bad_integer(item)});
  }
  for (int item = 7; item <= 25; ++item) {
    cases.push_back({"double item " + std::to_string(item), observation_with(item, "x"),
                     observation_read, 1, bad_real(item)});
  }
  check_failures(cases);
}

TEST_F(ReaderItemNumbers, NullsRepeatsAndRecordEndsAllCount) {
  // Item numbers count nulls, each copy from a repeat count, and values on earlier records of the
  // same read, and they start again from 1 for each read. For example, "B7 5*1 12*2 x" puts x at
  // item 1 + 5 + 12 + 1 = 19.
  const failure_case cases[] = {
      {"a bad longitude", "B7 abc 41.25 b7.txt\n", catalogue_entry, 1, bad_real(2)},
      {"a bad latitude", "B7 -70.5 4l.25 b7.txt\n", catalogue_entry, 1, bad_real(3)},
      {"the second entry counts from 1 again", "B7 -70.5 41.25 b7.txt\nB8 x 1 b8\n",
       catalogue_entry, 2, bad_real(2)},
      {"null values count as items", ",,,,,,x\n", observation_read, 1, bad_real(7)},
      {"repeated values count as items", "B7 5*1 12*2 x\n", observation_read, 1, bad_real(19)},
      {"items over several records", "B7 2010 1 2 3 4\n1 2 3\nx\n", observation_read, 1,
       bad_real(10)},
      {"the direction, the last item", observation_with(25, "1.5.5"), observation_read, 1,
       bad_real(25)},
  };
  check_failures(cases);
}

// ---------------------------------------------------------------------------
// Repeated values given to items of another kind.

TEST_F(ReaderTypeMismatch, RepeatedValueOfAnotherKind) {
  // A value copied by a repeat count into an item of another kind fails at that item, and the
  // report names both kinds. For example, "B7 6*2010" fills items 2 to 6, and the sixth copy lands
  // on item 7, a double.
  const failure_case cases[] = {
      {"six integers for the five integers of an observation", "B7 6*2010\n", observation_read, 1,
       read_type("INTEGER", "REAL", 7)},
      {"a station name repeated into the longitude", "3*x\n", catalogue_entry, 1,
       read_type("CHARACTER", "REAL", 2)},
      {"a latitude repeated into the file name", "B7 3*1.5\n", catalogue_entry, 1,
       read_type("REAL", "CHARACTER", 4)},
      {"an integer repeated into a text", "2*5\n", integer_text, 1,
       read_type("INTEGER", "CHARACTER", 2)},
      {"a double repeated into an integer", "2*1.5\n", double_integer, 1,
       read_type("REAL", "INTEGER", 2)},
      {"a text repeated into an integer", "2*x\n", text_integer, 1,
       read_type("CHARACTER", "INTEGER", 2)},
  };
  check_failures(cases);
}

// ---------------------------------------------------------------------------
// Long values.

TEST_F(ReaderLongValues, OneMegabyteTexts) {
  std::string token;
  token.reserve(1u << 20);
  // Builds exactly 1 MiB of lowercase letters with no blanks, so the whole token is a single
  // value.
  for (std::size_t i = 0; token.size() < (1u << 20); ++i) {
    token += static_cast<char>('a' + (i * 7 + i / 1000) % 26);
  }
  std::string spaced = token;
  // A blank at every eleventh position, starting at index 10, means the quoted case checks that
  // blanks inside its first 120 characters are kept.
  for (std::size_t i = 10; i < spaced.size(); i += 11) spaced[i] = ' ';
  const read_case cases[] = {
      {"an unquoted token of 1 MB",
       token + " 42\n",
       text_integer,
       {ok_read({token.substr(0, 120), 42})}},
      {"a quoted text of 1 MB",
       "'" + spaced + "' 42\n",
       text_integer,
       {ok_read({spaced.substr(0, 120), 42})}},
      {"a 1 MB rest of a record is skipped",
       "1 2 " + token + "\n3 4\n",
       two_integers,
       {ok_read({1, 2}), ok_read({3, 4})}},
  };
  check_reads(cases);
}

TEST_F(ReaderLongValues, ManyRecordsOfVaryingLengthsAcrossTheInputBuffer) {
  // Records of varying lengths, some ended by CR LF, so that record ends, CRs
  // and values fall on every kind of position in the input buffer.
  read_case many{"1.4 MB of short records", "", two_integers, {}};
  // Gives record i from 0 to 99999 i mod 5 leading blanks, a comma after the first number when i
  // is a multiple of 3, and CR LF after odd records. Every read therefore expects i and -i.
  for (int i = 0; i < 100000; ++i) {
    many.input += std::string(static_cast<std::size_t>(i % 5), ' ') + std::to_string(i) +
                  (i % 3 == 0 ? "," : " ") + std::to_string(-i) + (i % 2 == 1 ? "\r\n" : "\n");
    many.reads.push_back(ok_read({i, -i}));
  }
  // After the last record, one more read must meet end of file with both items kept.
  many.reads.push_back(eof_read({kept, kept}));
  // The case is built at run time, so it is passed as a span of one element.
  check_reads(std::span<const read_case>(&many, 1));
}

TEST_F(ReaderLongValues, FiveThousandDigitNumbers) {
  // 1 + 2^-53, halfway between 1 and the next double, then zeros up to 5,000 digits.
  const std::string halfway_fraction = "00000000000000011102230246251565404236316680908203125";
  // "1." plus 4999 fraction digits makes a 5,000-digit number whose trailing zeros leave it
  // exactly on the tie the comment above describes.
  std::string halfway = "1." + halfway_fraction + std::string(4999 - halfway_fraction.size(), '0');
  std::string above_halfway = halfway;
  // Changing the last of the 5,000 digits to 1 lifts the value just above the tie, so it must
  // round up to the next double.
  above_halfway.back() = '1';
  // A 1 followed by 4999 zeros, times 10^-4999, is exactly 1. The digits and the exponent must be
  // combined without overflowing.
  const std::string one_scaled_down = "1" + std::string(4999, '0') + "e-4999";
  const std::string one_scaled_up = "0." + std::string(4998, '0') + "1e4999";
  // 4998 zeros then "42" make 5,000 digits that must read as the integer 42.
  const std::string forty_two = std::string(4998, '0') + "42";
  const read_case cases[] = {
      {"a tie at the 5,000th digit rounds to even",
       halfway + " 7\n",
       double_integer,
       {ok_read({0x1p+0, 7})}},
      {"a 1 at the 5,000th digit breaks the tie upwards",
       above_halfway + " 7\n",
       double_integer,
       {ok_read({0x1.0000000000001p+0, 7})}},
      {"5,000 digits scaled down by the exponent",
       one_scaled_down + " 7\n",
       double_integer,
       {ok_read({0x1p+0, 7})}},
      {"5,000 digits scaled up by the exponent",
       one_scaled_up + " 7\n",
       double_integer,
       {ok_read({0x1p+0, 7})}},
      {"a 5,000-digit integer with leading zeros",
       forty_two + " 7\n",
       two_integers,
       {ok_read({42, 7})}},
  };
  check_reads(cases);

  // The same 5,000-digit lengths without leading zeros must be reported as overflow, as an integer
  // in one case and as a repeat count in the other.
  const failure_case failures[] = {
      {"a 5,000-digit integer", "1" + std::string(4999, '0') + " 7\n", two_integers, 1,
       integer_overflow(1)},
      {"a 5,000-digit repeat count", "1" + std::string(4999, '0') + "*7\n", two_integers, 1,
       repeat_overflow(1)},
  };
  check_failures(failures);
}

// ---------------------------------------------------------------------------
// The program's own reads.

TEST_F(ReaderShapes, ObservationRecordsOneReadPerRecord) {
  // Records shaped like the program's observation input: tabs, commas, CR LF, "14*-999" and
  // decimal forms such as ".5" and "5." in one read. The second case spreads one read over two
  // lines, and the rest of the second line is skipped.
  const read_case cases[] = {
      {"two records, then the end",
       "B7 2010 1 2 3 4 1 2 3 4 5 6 7 8 9 10 11 12 13 14 1.25 -999.0 9.5 7.25 270\r\n"
       "41001\t2011,12,31,23,50 14*-999 0.5 .5 5. -.5 1e1   \r\n",
       observation_read,
       {ok_read(observation("B7", {2010, 1, 2, 3, 4},
                            cat(doubles_from(1.0, 14), {1.25, -999.0, 9.5, 7.25, 270.0}))),
        ok_read(observation("41001", {2011, 12, 31, 23, 50},
                            cat(repeat(-999.0, 14), {0.5, 0.5, 5.0, -0.5, 10.0}))),
        eof_read(all_kept(observation_read))}},
      {"a record over two lines; the rest of the second is skipped",
       "B7 2010 1 2 3 4 1 2 3 4 5\n"
       "6 7 8 9 10 11 12 13 14 1.25 2.5 3.75 5 6.25 and the rest\n"
       "B8 2011 5 6 7 8 14*1 2*2 3*3\n",
       observation_read,
       {ok_read(observation("B7", {2010, 1, 2, 3, 4},
                            cat(doubles_from(1.0, 14), {1.25, 2.5, 3.75, 5.0, 6.25}))),
        ok_read(
            observation("B8", {2011, 5, 6, 7, 8}, cat(repeat(1.0, 14), {2.0, 2.0, 3.0, 3.0, 3.0}))),
        eof_read(all_kept(observation_read))}},
  };
  check_reads(cases);
}

// The count and the entries are read on one connection, as the program reads its catalogue. A
// single entry may span two records, use quoted texts, and mix commas with blanks.
TEST_F(ReaderShapes, CatalogueCountThenEntriesOnOneConnection) {
  testing_support::scratch_dir dir;
  dir.write("NDBC_Stations.txt",
            "2\n"
            "B7 -70.5\n"
            "41.25 b7.txt\n"
            "'41001' -72.75,34.5,'obs dir/41001.txt'  \n");
  // Opened outside check_reads, so the three check_read calls below share one file position.
  connected_unit unit(10, dir.file("NDBC_Stations.txt"));
  {
    SCOPED_TRACE("count");
    check_read(count_read, ok_read({2}));
  }
  {
    SCOPED_TRACE("entry over two records");
    check_read(catalogue_entry, ok_read({"B7", -0x1.1ap+6, 0x1.4ap+5, "b7.txt"}));
  }
  {
    SCOPED_TRACE("entry with quotes and commas");
    check_read(catalogue_entry, ok_read({"41001", -0x1.23p+6, 0x1.14p+5, "obs dir/41001.txt"}));
  }
}

}  // namespace
