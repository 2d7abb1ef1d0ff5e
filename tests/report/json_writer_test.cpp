// tests/report/json_writer_test.cpp
#include "report/json_writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

// Starts from an empty string, so each case compares exactly what one call appends, quotes
// included.
std::string json_string(std::string_view text) {
  std::string out;
  report::append_json_string(out, text);
  return out;
}

std::string json_number(double value) {
  std::string out;
  report::append_json_number(out, value);
  return out;
}

TEST(json_string, escapes_what_json_and_an_html_script_block_need) {
  struct test_case {
    std::string_view text, json;
  };
  const test_case cases[] = {
      {"44005", R"("44005")"},
      {"say \"hi\"\\", R"("say \"hi\"\\")"},
      {"a\nb\tc\rd", R"("a\nb\tc\rd")"},
      {std::string_view("\x01\x1f\x7f", 3), R"("\u0001\u001f\u007f")"},
      {std::string_view("\0", 1), R"("\u0000")"},
      {"</script><!--", R"("\u003c/script>\u003c!--")"},    // cannot end the block
      {"\xE2\x80\xA8|\xE2\x80\xA9", R"("\u2028|\u2029")"},  // line ends in old JavaScript
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8C\x8A",
       "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8C\x8A\""},
      {"bad \xFF end", R"("bad \ufffd end")"},                          // not UTF-8
      {"cut \xE2\x82", R"("cut \ufffd\ufffd")"},                        // a sequence cut short
      {"over \xC0\xAF", R"("over \ufffd\ufffd")"},                      // overlong '/'
      {"surrogate \xED\xA0\x80", R"("surrogate \ufffd\ufffd\ufffd")"},  // U+D800
      {"past \xF4\x90\x80\x80", R"("past \ufffd\ufffd\ufffd\ufffd")"},  // past U+10FFFF
      {"path/with/slashes", R"("path/with/slashes")"},
  };
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(json_string(c.text), c.json);
  }
}

// Expects the shortest digits that read back to the same double: 0.1 + 0.2 needs 17 of them. Whole
// values have no fraction part, -0 keeps its sign, and very large or tiny values take the exponent
// form with its sign.
TEST(json_number, is_the_shortest_form_that_reads_back_and_null_when_not_finite) {
  struct test_case {
    double value;
    std::string_view json;
  };
  const test_case cases[] = {
      {0.0, "0"},
      {-0.0, "-0"},
      {1.5, "1.5"},
      {0.1, "0.1"},
      {2.35, "2.35"},
      {359.0, "359"},
      {-999.0, "-999"},
      {0x1.fffffffffffffp+1023, "1.7976931348623157e+308"},
      {0x1p-1074, "5e-324"},
      {1e21, "1e+21"},
      {0.1 + 0.2, "0.30000000000000004"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(json_number(c.value), c.json);
  }
}

// The writer appends after the text already in the string. It puts commas only between siblings:
// none after a key, none inside the empty array, and one before each of the nested object and
// array.
TEST(json_writer, separates_members_and_elements_at_every_depth) {
  std::string out = "x=";
  report::json_writer w(out);
  w.begin_object();
  w.key("id");
  w.string("44005");
  w.key("empty");
  w.begin_array();
  w.end_array();
  w.key("t");
  w.begin_array();
  w.integer(-5);
  // The int64 minimum and the uint64 maximum must print exactly, with no trip through double.
  w.integer(std::numeric_limits<std::int64_t>::min());
  w.unsigned_integer(std::numeric_limits<std::uint64_t>::max());
  w.begin_object();
  w.end_object();
  w.begin_array();
  w.null();
  w.boolean(true);
  w.end_array();
  w.end_array();
  w.key("v");
  // number() turns NaN into null, as append_json_number does.
  w.number(std::nan(""));
  w.key("ok");
  w.boolean(false);
  w.end_object();
  EXPECT_EQ(out,
            R"(x={"id":"44005","empty":[],"t":[-5,-9223372036854775808,18446744073709551615,{},)"
            R"([null,true]],"v":null,"ok":false})");
}

}  // namespace
