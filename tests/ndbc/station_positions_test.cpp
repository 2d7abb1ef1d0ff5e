// Station positions: the station table's LOCATION field and activestations.xml
// read into signed positions that keep their source spelling, the --position
// option, the files that are neither list, and NDBC's real lists (skipped when
// the folder of real files beside the project is absent).
#include "ndbc/station_positions.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/scratch_dir.hpp"

namespace {

using testing_support::scratch_dir;

constexpr std::string_view table_header =
    "# STATION_ID | OWNER | TTYPE | HULL | NAME | PAYLOAD | LOCATION | TIMEZONE | FORECAST | NOTE\n"
    "#\n";

// A station-table line of ours around one LOCATION field.
std::string table_line(std::string_view id, std::string_view location) {
  // Builds one station-table line with ten pipe-separated fields that match table_header: the id
  // is the first field and the location is the seventh, with an empty PAYLOAD field just before
  // it.
  return std::string(id) + "|N|3-meter discus buoy|3D99|TEST BUOY 20 NM off Nowhere||" +
         std::string(location) + "|E| |\n";
}

// Every case gets its own id, so all twenty locations go into one table and are checked after a
// single read.
TEST(station_table, location_gives_signed_numbers_in_their_source_spelling) {
  struct test_case {
    std::string_view location;
    // An empty latitude means the line must leave no entry in the table and must count as
    // unusable.
    std::string_view latitude;  // empty: not a usable position
    std::string_view longitude;
  };
  // From the cases: S and W put a minus sign in front of the source text, but a zero south or west
  // stays unsigned. Leading zeros and lower-case letters survive. A trailing word is refused,
  // while trailing text that starts with '(' is ignored even if it is unbalanced. Both poles and
  // ±180 are accepted.
  const test_case cases[] = {
      // location                                                latitude   longitude
      {"42.346 N 70.651 W (42&#176;20'46\" N 70&#176;39'4\" W)", "42.346", "-70.651"},
      {"15.500 S 150.000 E (15&#176;30'0\" S 150&#176;0'0\" E)", "-15.500", "150.000"},
      {"0.000 S 0.000 W (0&#176;0'0\" S 0&#176;0'0\" W)", "0.000", "0.000"},  // no -0
      {".5 N 7 E", ".5", "7"},
      {"90.000 S 180.000 W", "-90.000", "-180.000"},
      {"90 N 180 E", "90", "180"},
      {"042.346 n 070.651 w", "042.346", "-070.651"},
      {"  42.346  N   70.651 W   (ignored, even if (odd)", "42.346", "-70.651"},
      {"90.001 N 70.651 W", "", ""},  // beyond a pole
      {"42.346 N 180.5 W", "", ""},
      {"-42.346 N 70.651 W", "", ""},  // sign and letter
      {"+42.346 N 70.651 W", "", ""},
      {"42.346 E 70.651 N", "", ""},  // letters swapped
      {"42.346 N 70.651", "", ""},
      {"42.346 N 70.651 W extra", "", ""},
      {"42.346N 70.651W", "", ""},
      {"42. N 70.651 W", "", ""},
      {"4e1 N 70.651 W", "", ""},
      {"42,346 N 70,651 W", "", ""},
      {"", "", ""},
  };
  // The header comes first; test 127 shows the reader also takes a table without it.
  std::string table(table_header);
  std::vector<std::string> ids;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // The ids are 10000 to 10019: five digits each, inside the 4-to-7-character id rule, so no
    // case is refused for its id.
    ids.push_back(std::to_string(10000 + i));
    table += table_line(ids.back(), cases[i].location);
  }
  scratch_dir dir;
  dir.write("station_table.txt", table);
  ndbc::position_table positions;
  const ndbc::table_facts facts =
      ndbc::read_station_positions(dir.file("station_table.txt"), positions);
  // ASSERT rather than EXPECT, so a failed read stops the test before the lookups below.
  ASSERT_TRUE(facts.ok) << facts.error;
  // A false xml flag shows the file was read as a pipe table and not as activestations.xml.
  EXPECT_FALSE(facts.xml);
  std::uint64_t usable = 0;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const test_case& c = cases[i];
    SCOPED_TRACE(c.location);
    const auto found = positions.find(ids[i]);
    if (c.latitude.empty()) {
      EXPECT_EQ(found, positions.end());
      continue;
    }
    ++usable;
    ASSERT_NE(found, positions.end());
    EXPECT_EQ(found->second.latitude, c.latitude);
    EXPECT_EQ(found->second.longitude, c.longitude);
    // Exact equality: the reader's number must be the same double that std::stod gives for the
    // same spelling.
    EXPECT_EQ(found->second.lat, std::stod(std::string(c.latitude)));
    EXPECT_EQ(found->second.lon, std::stod(std::string(c.longitude)));
  }
  // With the twelve refused cases, stations must be 8 and unusable 12, which adds up to all 20
  // lines.
  EXPECT_EQ(facts.stations, usable);
  EXPECT_EQ(facts.unusable, std::size(cases) - usable);
}

TEST(station_table, ids_notes_comments_and_line_ends) {
  // Mixed-case ids are stored upper case; the notes hold HTML, a Latin-1
  // degree sign (0xB0) and CR LF line ends; '#' and blank lines are no
  // stations; ids outside 4 to 7 letters and digits are unusable; the last
  // line for an id wins; the last line has no line end.
  const std::string table =
      std::string(table_header) +
      "ab12c|N|Buoy||Ours||10.100 N 20.200 W (x)|E| |<p>Moved from 10\xB0"
      "05' N.<br /></p>\r\n"
      "\r\n"
      "# a comment line between stations\n"
      "4401|N|Buoy||Ours||11.000 N 21.000 W|E| |<a href=\"x?a=1&amp;b=2\">x</a>\n"
      "1801583|N|Saildrone||Ours||37.356 N 122.881 W|E| |\n"
      "ABC|N|Buoy||Ours||12.000 N 22.000 W|E| |\n"
      "12345678|N|Buoy||Ours||13.000 N 23.000 W|E| |\n"
      "44 13|N|Buoy||Ours||14.000 N 24.000 W|E| |\n"
      "SHORT|N|Buoy\n"
      "AB12C|N|Buoy||Ours||10.300 N 20.400 W|E| |";
  scratch_dir dir;
  dir.write("table", table);
  ndbc::position_table positions;
  const ndbc::table_facts facts = ndbc::read_station_positions(dir.file("table"), positions);
  ASSERT_TRUE(facts.ok) << facts.error;
  // Trace: ab12c, 4401, 1801583 and the last AB12C count as stations. ABC (3 characters), 12345678
  // (8), "44 13" (a space) and SHORT (too few fields) count as unusable. The blank line and the
  // '#' line count as neither.
  EXPECT_EQ(facts.stations, 4u);
  EXPECT_EQ(facts.unusable, 4u);
  // Four stations give only three entries, because ab12c and AB12C share the key AB12C.
  ASSERT_EQ(positions.size(), 3u);
  // 10.300 comes from the last line, so it replaced the 10.100 from the first.
  EXPECT_EQ(positions.at("AB12C").latitude, "10.300");
  EXPECT_EQ(positions.at("AB12C").longitude, "-20.400");
  EXPECT_EQ(positions.at("4401").latitude, "11.000");
  EXPECT_EQ(positions.at("1801583").longitude, "-122.881");
}

TEST(station_table, without_its_header_is_still_a_table) {
  scratch_dir dir;
  dir.write("table", table_line("44013", "42.346 N 70.651 W"));
  ndbc::position_table positions;
  const ndbc::table_facts facts = ndbc::read_station_positions(dir.file("table"), positions);
  ASSERT_TRUE(facts.ok) << facts.error;
  EXPECT_EQ(positions.at("44013").longitude, "-70.651");
}

// Ten station elements sit outside the comment. Four are usable: 44013, ab12c, 1801583 and X1234.
// Six are unusable: a missing lat, a non-numeric lat, a longitude past 180, a repeated lat, a
// 3-character id and an unclosed quote. The commented CMNT1 counts as neither, and the count="12"
// attribute is not what sets the totals.
TEST(active_stations, attributes_in_any_order_with_either_quote) {
  const std::string xml =
      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<stations created=\"2030-01-01T00:00:00UTC\" count=\"12\">\n"
      "  <!--<station id=\"CMNT1\" lat=\"1\" lon=\"1\"/> is in a comment-->\n"
      "  <station id=\"44013\" lat=\"42.346\" lon=\"-70.651\" elev=\"0\" name=\"Ours &amp; co\"/>\n"
      "  <station lon='150.25' name=\"Zeke's Basin\" lat='-15.5' id='ab12c' type=\"buoy\"/>\n"
      "  <station\n    id=\"1801583\"\r\n    lat = \"+37.356\"\tlon=\"-0.0\" />\n"
      "  <station id=\"X1234\" lat=\"10\" lon=\"20\" name=\"a/>b\"></station>\n"
      "  <station id=\"NOLAT\" lon=\"20\"/>\n"
      "  <station id=\"BADLT\" lat=\"ten\" lon=\"20\"/>\n"
      "  <station id=\"FAR01\" lat=\"10\" lon=\"-180.01\"/>\n"
      "  <station id=\"TWICE\" lat=\"10\" lat=\"11\" lon=\"20\"/>\n"
      "  <station id=\"ABC\" lat=\"10\" lon=\"20\"/>\n"
      "  <station id=\"OPEN1\" lat=\"10 lon=\"20\"/>\n"
      "</stations>\n";
  scratch_dir dir;
  dir.write("activestations.xml", xml);
  ndbc::position_table positions;
  const ndbc::table_facts facts =
      ndbc::read_station_positions(dir.file("activestations.xml"), positions);
  ASSERT_TRUE(facts.ok) << facts.error;
  // The flag shows the leading byte-order mark did not keep the file from being recognised as XML.
  EXPECT_TRUE(facts.xml);
  EXPECT_EQ(facts.stations, 4u);
  EXPECT_EQ(facts.unusable, 6u);
  struct expected_position {
    std::string_view id, latitude, longitude;
  };
  const expected_position expected[] = {
      {"44013", "42.346", "-70.651"},
      {"AB12C", "-15.5", "150.25"},
      {"1801583", "37.356", "0.0"},  // '+' dropped; -0.0 is 0.0
      {"X1234", "10", "20"},
  };
  ASSERT_EQ(positions.size(), std::size(expected));
  for (const expected_position& e : expected) {
    SCOPED_TRACE(e.id);
    ASSERT_EQ(positions.count(e.id), 1u);
    EXPECT_EQ(positions.at(std::string(e.id)).latitude, e.latitude);
    EXPECT_EQ(positions.at(std::string(e.id)).longitude, e.longitude);
  }
  // Beyond the text "0.0", the stored number itself must be positive zero, not negative zero.
  EXPECT_FALSE(std::signbit(positions.at("1801583").lon));
}

// Each case writes a file under its own name, and the error must contain both that name and the
// reason fragment.
TEST(station_lists, a_file_that_is_neither_fails_with_its_reason) {
  scratch_dir dir;
  struct test_case {
    std::string_view name;
    std::string_view bytes;  // empty name: not written
    std::string_view reason;
  };
  const test_case cases[] = {
      {"empty", "", "is empty"},
      {"gzip", std::string_view("\x1F\x8B\x08\0\0\0\0\0", 8), "gzip"},
      {"nul", std::string_view("44013|N|x\0|\n", 12), "NUL"},
      {"realtime",
       "#YY  MM DD hh mm WDIR WSPD GST  WVHT   DPD   APD MWD   PRES  ATMP  WTMP  "
       "DEWP  VIS PTDY  TIDE\n#yr  mo dy hr mn degT m/s  m/s     m   sec   sec degT"
       "   hPa  degC  degC  degC  nmi  hPa    ft\n2030 01 01 00 00 MM MM MM MM MM MM"
       " MM MM MM MM MM MM MM MM\n",
       "neither"},
      {"other_xml", "<?xml version=\"1.0\"?>\n<buoys><buoy id=\"44013\"/></buoys>\n", "<stations>"},
      {"other_pipes", "# ID | NAME | LAT | LON\n44013|x|42|-70\n", "STATION_ID"},
      {"comments", "# nothing but comments\n#\n", "no station line"},
  };
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write(c.name, c.bytes);
    ndbc::position_table positions;
    const ndbc::table_facts facts = ndbc::read_station_positions(dir.file(c.name), positions);
    EXPECT_FALSE(facts.ok);
    EXPECT_NE(facts.error.find(c.name), std::string::npos) << facts.error;
    EXPECT_NE(facts.error.find(c.reason), std::string::npos) << facts.error;
    // A failed read must add nothing to the table it was given.
    EXPECT_TRUE(positions.empty());
  }
  ndbc::position_table positions;
  // A path that was never written must fail with "cannot open".
  const ndbc::table_facts missing = ndbc::read_station_positions(dir.file("missing"), positions);
  EXPECT_FALSE(missing.ok);
  EXPECT_NE(missing.error.find("cannot open"), std::string::npos) << missing.error;
  // The same table is reused here, and this is safe only because the failed read above left it
  // empty. A directory must fail with its path in the error.
  const ndbc::table_facts directory = ndbc::read_station_positions(dir.path(), positions);
  EXPECT_FALSE(directory.ok);
  EXPECT_NE(directory.error.find(dir.path()), std::string::npos) << directory.error;
}

// Accepted cases show that the id is upper-cased, spaces around each field are trimmed, a '+' is
// dropped and -0.0 is stored as "0.0". Refused cases check part of the reason: the field count,
// the id length, the out-of-range value quoted back, or hemisphere letters in place of signs.
TEST(position_option, id_and_signed_decimal_degrees) {
  struct test_case {
    std::string_view text;
    std::string_view id;  // empty: refused
    std::string_view latitude, longitude;
    std::string_view why;  // part of the reason when refused
  };
  const test_case cases[] = {
      // text                     id        latitude   longitude   why
      {"44013,42.346,-70.651", "44013", "42.346", "-70.651", ""},
      {"ab12c,-15.5,150", "AB12C", "-15.5", "150", ""},
      {"1801583,+37.356,-0.0", "1801583", "37.356", "0.0", ""},
      {" 4401 , .5 , -180 ", "4401", ".5", "-180", ""},
      {"44013,-90,180", "44013", "-90", "180", ""},
      {"44013,42.346", "", "", "", "ID,LAT,LON"},
      {"44013,42.346,-70.651,1", "", "", "", "ID,LAT,LON"},
      {"", "", "", "", "ID,LAT,LON"},
      {"ABC,42.346,-70.651", "", "", "", "4 to 7"},
      {"12345678,42.346,-70.651", "", "", "", "4 to 7"},
      {"44-13,42.346,-70.651", "", "", "", "4 to 7"},
      {"44013,90.5,-70.651", "", "", "", "latitude '90.5'"},
      {"44013,42.346,-180.001", "", "", "", "longitude '-180.001'"},
      {"44013,42.346N,70.651W", "", "", "", "negative numbers"},
      {"44013,42.,-70.651", "", "", "", "latitude"},
      {"44013,42.346,-7e1", "", "", "", "longitude"},
      {"44013,42.346,", "", "", "", "longitude"},
  };
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.text);
    // A sentinel value, so the test can show that a refused option leaves the id untouched.
    std::string id = "unchanged";
    ndbc::position out;
    std::string why;
    const bool ok = ndbc::parse_position_option(c.text, id, out, why);
    if (c.id.empty()) {
      EXPECT_FALSE(ok);
      EXPECT_EQ(id, "unchanged");
      EXPECT_NE(why.find(c.why), std::string::npos) << why;
      continue;
    }
    ASSERT_TRUE(ok) << why;
    EXPECT_EQ(id, c.id);
    EXPECT_EQ(out.latitude, c.latitude);
    EXPECT_EQ(out.longitude, c.longitude);
    EXPECT_EQ(out.lat, std::stod(std::string(c.latitude)));
    EXPECT_EQ(out.lon, std::stod(std::string(c.longitude)));
  }
}

// The second argument of parse_degrees is the limit, here 90, and it is inclusive in magnitude:
// -90.0000 passes and 90.0001 fails. The grammar allows an optional sign, digits, and an optional
// point that must be followed by a digit. ".75" is fine but "1." and "." are not. Exponents, hex,
// inf, nan and surrounding spaces are all refused.
TEST(degrees, number_grammar_and_limit) {
  struct test_case {
    std::string_view text;
    bool ok;
    double value;
  };
  const test_case cases[] = {
      {"0", true, 0.0},   {"-0.25", true, -0.25},    {"+.75", true, 0.75},  {"007.5", true, 7.5},
      {"90", true, 90.0}, {"-90.0000", true, -90.0}, {"90.0001", false, 0}, {"1.", false, 0},
      {".", false, 0},    {"-", false, 0},           {"1e1", false, 0},     {"inf", false, 0},
      {"nan", false, 0},  {"1.2.3", false, 0},       {" 1", false, 0},      {"1 ", false, 0},
      {"--1", false, 0},  {"0x10", false, 0},
  };
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.text);
    // A sentinel value: on refusal, value must still hold 12345, so a failed parse writes nothing.
    double value = 12345;
    EXPECT_EQ(ndbc::parse_degrees(c.text, 90, value), c.ok);
    EXPECT_EQ(value, c.ok ? c.value : 12345);
  }
}

// Our example set's table: every station of the example files has a
// position, the Latin-1 note and the lower-case id included.
TEST(example_station_table, gives_every_example_station) {
  // The example table lives beside the tests folder, reached through the QUILLMORE_TEST_DIR macro.
  ndbc::position_table positions;
  const ndbc::table_facts facts = ndbc::read_station_positions(
      std::string(QUILLMORE_TEST_DIR) + "/../examples/ndbc/station_table.txt", positions);
  ASSERT_TRUE(facts.ok) << facts.error;
  // Every line of the example table must be usable, so a note or id form the reader cannot handle
  // fails here.
  EXPECT_EQ(facts.unusable, 0u);
  const std::string_view ids[] = {"1902908", "32906", "41902", "42904",
                                  "44901",   "46903", "52907", "QMRM3"};
  // Exactly the eight listed ids, so any extra or missing station fails the size check first.
  ASSERT_EQ(positions.size(), std::size(ids));
  for (std::string_view id : ids) EXPECT_EQ(positions.count(id), 1u) << id;
  EXPECT_EQ(positions.at("44901").latitude, "42.512");
  EXPECT_EQ(positions.at("44901").longitude, "-70.238");
  EXPECT_EQ(positions.at("32906").latitude, "-18.250");
  EXPECT_EQ(positions.at("52907").longitude, "145.662");
}

// NDBC's own lists, beside the project.
#if defined(QUILLMORE_REAL_DATA)
const std::string real_data = QUILLMORE_REAL_DATA;
#else
// Without the macro the folder is empty, and real_file then returns an empty path for every file.
const std::string real_data;
#endif

// Returns an empty string when there is no real-data folder or the file is absent; callers test
// empty() to decide whether to skip.
std::string real_file(std::string_view relative) {
  const std::string path = real_data + "/" + std::string(relative);
  if (real_data.empty() || !std::filesystem::exists(path)) return {};
  return path;
}

// Counted apart from the reader: lines that are neither '#' nor blank, or
// occurrences of "<station ".
std::uint64_t station_count(const std::string& path, bool xml) {
  // Counts stations without the reader, as a cross-check on facts.stations.
  const std::string bytes = testing_support::read_file(path);
  std::uint64_t count = 0;
  if (xml) {
    // Searching for "<station " with its space skips "<stations"; restarting at at + 1 finds every
    // occurrence.
    for (std::size_t at = bytes.find("<station "); at != std::string::npos;
         at = bytes.find("<station ", at + 1)) {
      ++count;
    }
    return count;
  }
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    // end > start skips empty lines, and a first character of '#' skips comment lines; every other
    // line counts as one station.
    if (end > start && bytes[start] != '#') ++count;
    // Moves past the '\n'. On the last line without one, start becomes size() + 1 and the loop
    // ends.
    start = end + 1;
  }
  return count;
}

TEST(real_station_lists, every_station_has_its_position) {
  struct test_case {
    std::string_view file;
    bool xml;
    std::string_view lat_41001, lon_41001;
  };
  const test_case cases[] = {
      {"station_table.txt", false, "34.675", "-72.698"},
      {"more/stations/station_table-2024.txt", false, "34.703", "-72.242"},
      {"more/stations/activestations-2022-06-24.xml", true, "34.714", "-72.248"},
      {"more/stations/activestations-2025-06-13.xml", true, "34.746", "-72.415"},
  };
  // Only the main table decides whether to skip; once it exists, every other file is required, as
  // the ASSERT below shows.
  if (real_file("station_table.txt").empty()) {
    GTEST_SKIP() << "no real NDBC files at " << real_data;
  }
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = real_file(c.file);
    ASSERT_FALSE(path.empty());
    ndbc::position_table positions;
    const ndbc::table_facts facts = ndbc::read_station_positions(path, positions);
    ASSERT_TRUE(facts.ok) << facts.error;
    EXPECT_EQ(facts.xml, c.xml);
    EXPECT_EQ(facts.unusable, 0u);
    EXPECT_EQ(facts.stations, station_count(path, c.xml));
    // Because mixed-case ids share one upper-case key, equal sizes prove that no id repeats within
    // a list.
    EXPECT_EQ(positions.size(), facts.stations);  // no id twice, in any case
    EXPECT_EQ(positions.at("44013").latitude, "42.346");
    EXPECT_EQ(positions.at("44013").longitude, "-70.651");
    EXPECT_EQ(positions.at("41001").latitude, c.lat_41001);
    EXPECT_EQ(positions.at("41001").longitude, c.lon_41001);
    // Every key must be a valid id that is already upper case, and the sign of each number must
    // agree with a leading '-' on its text.
    for (const auto& [id, p] : positions) {
      ASSERT_TRUE(ndbc::is_station_id(id)) << id;
      ASSERT_EQ(ndbc::upper_station_id(id), id);
      ASSERT_EQ(p.lat < 0, p.latitude.starts_with('-')) << id;
      ASSERT_EQ(p.lon < 0, p.longitude.starts_with('-')) << id;
    }
  }
}

TEST(real_station_lists, odd_stations_of_the_tables) {
  struct test_case {
    std::string_view file, id, latitude, longitude;
  };
  const test_case cases[] = {
      // file                                           id         latitude   longitude
      {"station_table.txt", "42040", "29.212", "-88.207"},                        // Latin-1 note
      {"station_table.txt", "32ST0", "-19.713", "-85.585"},                       // mixed case
      {"more/stations/station_table-2024.txt", "1801583", "37.356", "-122.881"},  // 7 characters
      {"more/stations/station_table-2024.txt", "14040", "-8.000", "67.000"},      // S and E
      {"more/stations/activestations-2025-06-13.xml", "14041", "-8", "55"},
  };
  if (real_file("station_table.txt").empty()) {
    GTEST_SKIP() << "no real NDBC files at " << real_data;
  }
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.id);
    ndbc::position_table positions;
    // Each case reads its own file into a fresh table, so one file's entries cannot leak into
    // another case.
    const ndbc::table_facts facts = ndbc::read_station_positions(real_file(c.file), positions);
    ASSERT_TRUE(facts.ok) << facts.error;
    ASSERT_EQ(positions.count(c.id), 1u);
    EXPECT_EQ(positions.at(std::string(c.id)).latitude, c.latitude);
    EXPECT_EQ(positions.at(std::string(c.id)).longitude, c.longitude);
  }
}

// Reading a second list into the same table overwrites ids it shares with the first list and keeps
// ids it lacks. For example, 41001 goes from the table's 34.675 to the XML's 34.746.
TEST(real_station_lists, a_later_list_replaces_earlier_positions) {
  if (real_file("station_table.txt").empty()) {
    GTEST_SKIP() << "no real NDBC files at " << real_data;
  }
  ndbc::position_table positions;
  ASSERT_TRUE(ndbc::read_station_positions(real_file("station_table.txt"), positions).ok);
  ASSERT_TRUE(ndbc::read_station_positions(real_file("more/stations/activestations-2025-06-13.xml"),
                                           positions)
                  .ok);
  EXPECT_EQ(positions.at("41001").latitude, "34.746");
  EXPECT_EQ(positions.at("42040").latitude, "29.207");
  EXPECT_EQ(positions.at("13010").latitude, "0.000");  // in the table only: kept
}

}  // namespace
