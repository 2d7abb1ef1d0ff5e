// The download's pure parts, without a server: which files a window asks
// for (with and without NDBC's listing of yearly files), which stations a
// box holds, how the listing is read, and how a station's missing files are
// summed up in one line.
#include "download/download_plan.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "download/download_summary.hpp"
#include "download/yearly_listing.hpp"

namespace {

using namespace download;
using ndbc::box;
using ndbc::make_time_key;
using ndbc::position;
using ndbc::position_table;
using ndbc::time_key;

constexpr time_key now = make_time_key(2026, 3, 15, 12, 0);  // 45 days back: 2026-01-29 12:00

time_key day(int year, int month, int d) { return make_time_key(year, month, d, 0, 0); }
time_key end_of(int year, int month, int d) { return make_time_key(year, month, d, 23, 59); }

yearly_listing listing_of(const std::vector<std::pair<std::string, int>>& files) {
  yearly_listing listing;
  for (const auto& [id, year] : files) listing.files.push_back({station_key(id), year});
  std::sort(listing.files.begin(), listing.files.end());
  return listing;
}

// One line per file: its path, "+months" when its months come if it is
// absent; then the files the listing lacks, each after "not listed: ".
std::string shown(const download_plan& plan) {
  std::string text;
  for (const planned_file& f : plan.files)
    text += f.path + (f.months_instead ? " +months" : "") + "\n";
  for (const planned_file& f : plan.not_listed)
    text += "not listed: " + f.path + (f.months_instead ? " +months" : "") + "\n";
  return text;
}

TEST(plan_downloads, the_window_and_the_listing_decide_the_files) {
  const yearly_listing listing =
      listing_of({{"41001", 2023}, {"41001", 2024}, {"41002", 2010}, {"TPLM2", 2010}});
  // NDBC has published last year's files: 41002's is out.
  const yearly_listing out_listing = listing_of({{"41001", 2024}, {"41002", 2025}});
  struct test_case {
    const char* name;
    std::vector<std::string> stations;
    time_key from, to;
    const yearly_listing* listing;  // null: none
    const char* files;
  };
  const test_case cases[] = {
      {"one past year",
       {"41001"},
       day(2023, 5, 1),
       end_of(2023, 8, 31),
       nullptr,
       "data/historical/stdmet/41001h2023.txt.gz\n"},
      {"two past years",
       {"41001"},
       day(2023, 12, 31),
       end_of(2024, 7, 1),
       nullptr,
       "data/historical/stdmet/41001h2023.txt.gz\n"
       "data/historical/stdmet/41001h2024.txt.gz\n"},
      {"last year, then now's months",
       {"41001"},
       day(2025, 12, 1),
       now,
       nullptr,
       "data/historical/stdmet/41001h2025.txt.gz +months\n"
       "data/stdmet/Jan/4100112026.txt.gz\n"
       "data/stdmet/Feb/4100122026.txt.gz\n"
       "data/stdmet/Mar/41001.txt\n"
       "data/realtime2/41001.txt\n"},
      {"ends a day before realtime's 45 days",
       {"41001"},
       day(2026, 1, 1),
       end_of(2026, 1, 28),
       nullptr,
       "data/stdmet/Jan/4100112026.txt.gz\n"},
      {"reaches into realtime's 45 days",
       {"41001"},
       day(2026, 1, 1),
       end_of(2026, 1, 29),
       nullptr,
       "data/stdmet/Jan/4100112026.txt.gz\n"
       "data/realtime2/41001.txt\n"},
      {"past now ends now",
       {"41001"},
       day(2026, 3, 1),
       end_of(2027, 6, 30),
       nullptr,
       "data/stdmet/Mar/41001.txt\n"
       "data/realtime2/41001.txt\n"},
      {"listed years only",
       {"41001"},
       day(2020, 1, 1),
       end_of(2024, 12, 31),
       &listing,
       "data/historical/stdmet/41001h2023.txt.gz\n"
       "data/historical/stdmet/41001h2024.txt.gz\n"
       "not listed: data/historical/stdmet/41001h2020.txt.gz\n"
       "not listed: data/historical/stdmet/41001h2021.txt.gz\n"
       "not listed: data/historical/stdmet/41001h2022.txt.gz\n"},
      {"last year not listed: its months at once",
       {"41001"},
       day(2025, 11, 1),
       now,
       &listing,
       "data/stdmet/Nov/41001b2025.txt.gz\n"
       "data/stdmet/Dec/41001c2025.txt.gz\n"
       "data/stdmet/Jan/4100112026.txt.gz\n"
       "data/stdmet/Feb/4100122026.txt.gz\n"
       "data/stdmet/Mar/41001.txt\n"
       "data/realtime2/41001.txt\n"
       "not listed: data/historical/stdmet/41001h2025.txt.gz +months\n"},
      {"last year out for others: no months",
       {"41001"},
       day(2025, 11, 1),
       end_of(2025, 12, 31),
       &out_listing,
       "not listed: data/historical/stdmet/41001h2025.txt.gz\n"},
      {"last year not listed, window ends in it",
       {"41001"},
       day(2025, 3, 20),
       end_of(2025, 4, 2),
       &listing,
       "data/stdmet/Mar/4100132025.txt.gz\n"
       "data/stdmet/Apr/4100142025.txt.gz\n"
       "not listed: data/historical/stdmet/41001h2025.txt.gz +months\n"},
      {"station by station; ids of any case",
       {"41001", "41002", "tplm2"},
       day(2010, 6, 1),
       end_of(2010, 6, 30),
       &listing,
       "data/historical/stdmet/41002h2010.txt.gz\n"
       "data/historical/stdmet/tplm2h2010.txt.gz\n"
       "not listed: data/historical/stdmet/41001h2010.txt.gz\n"},
      {"a listing naming none of the stations",
       {"51001"},
       day(2023, 1, 1),
       end_of(2023, 1, 2),
       &listing,
       "not listed: data/historical/stdmet/51001h2023.txt.gz\n"},
      {"no station", {}, day(2023, 1, 1), now, &listing, ""},
  };
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shown(plan_downloads(c.stations, c.from, c.to, now, c.listing)), c.files);
  }
}

TEST(plan_downloads, months_instead_of_a_yearly_file_cover_the_window_in_its_year) {
  struct test_case {
    time_key from, to;
    const char* months;
  };
  const test_case cases[] = {
      {day(2025, 3, 20), end_of(2025, 4, 2), "3 4"},
      {day(2024, 6, 1), now, "1 2 3 4 5 6 7 8 9 10 11 12"},
      {day(2025, 11, 1), now, "11 12"},
  };
  planned_file yearly;
  yearly.station = "41001";
  yearly.year = 2025;
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.months);
    std::string months;
    for (const planned_file& f : months_instead(yearly, c.from, c.to)) {
      EXPECT_EQ(f.kind, file_kind::monthly);
      EXPECT_EQ(f.year, 2025);
      months += std::string(months.empty() ? "" : " ") + std::to_string(f.month);
    }
    EXPECT_EQ(months, c.months);
  }
}

TEST(stations_in_box, takes_the_positions_inside_edges_included_across_180_degrees_too) {
  auto at = [](double lat, double lon) {
    position p;
    p.lat = lat;
    p.lon = lon;
    return p;
  };
  const position_table positions = {
      {"44005", at(43.2, -69.1)},  {"44013", at(42.35, -70.65)}, {"41001", at(34.5, -72.25)},
      {"51001", at(23.4, -162.1)}, {"52200", at(13.35, 144.8)},  {"EDGE1", at(40.0, -72.0)},
      {"46070", at(55.1, 175.3)},
  };
  struct test_case {
    const char* name;
    box b;  // west, south, east, north
    std::vector<std::string> inside;
  };
  const test_case cases[] = {
      {"the Gulf of Maine, a corner on its edge", {-72, 40, -66, 45}, {"44005", "44013", "EDGE1"}},
      {"across 180 degrees", {170, 10, -160, 60}, {"46070", "51001"}},
      {"both sides of 180, wide", {140, 10, -160, 60}, {"46070", "51001", "52200"}},
      {"nothing inside", {0, -10, 10, 10}, {}},
      {"the whole world",
       {-180, -90, 180, 90},
       {"41001", "44005", "44013", "46070", "51001", "52200", "EDGE1"}},
  };
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(stations_in_box(positions, c.b), c.inside);
  }
}

std::string id_of(std::uint64_t key) {
  std::string id;
  for (; key != 0; key >>= 8) id.insert(id.begin(), static_cast<char>(key & 0xff));
  return id;
}

std::string shown(const yearly_listing& listing) {
  std::string text;
  for (const station_year& f : listing.files)
    text += std::string(text.empty() ? "" : " ") + id_of(f.station) + "/" + std::to_string(f.year);
  return text;
}

std::string read_in_blocks(std::string_view page, std::size_t block) {
  listing_scan scan;
  for (std::size_t at = 0; at < page.size(); at += block)
    scan_listing(scan, page.substr(at, block));
  return shown(end_scan(scan));
}

TEST(yearly_listing, reads_every_link_that_names_a_yearly_file_and_nothing_else) {
  struct test_case {
    const char* page;
    const char* files;  // station/year, sorted
  };
  const test_case cases[] = {
      {"<a href=\"41001h2023.txt.gz\">41001h2023.txt.gz</a>", "41001/2023"},
      {"<a href='41001h2023.txt.gz'>", "41001/2023"},
      {"<a href=41001h2023.txt.gz>", "41001/2023"},
      {"<a href=41001h2023.txt.gz title=x>", "41001/2023"},
      {"<A HREF = \"41001h2023.txt.gz\">", "41001/2023"},
      {"<a\nhref\n=\n\"41001h2023.txt.gz\">", "41001/2023"},
      {"<a href=\"/data/historical/stdmet/41001h2023.txt.gz\">", "41001/2023"},
      {"<a href=\"https://www.ndbc.noaa.gov/data/historical/stdmet/41001h2023.txt.gz\">",
       "41001/2023"},
      {"<a href=\"41001H2023.TXT.GZ\">", "41001/2023"},
      {"<a href=\"tplm2h2010.txt.gz\"> <a href=\"Tplm2H2011.txt.gz\">", "TPLM2/2010 TPLM2/2011"},
      // Sorted, each once.
      {"<a href=\"44005h2012.txt.gz\"><a href=\"41001h2023.txt.gz\"><a href=\"44005h2012.txt.gz\">"
       "<a href=\"44005h2011.txt.gz\">",
       "41001/2023 44005/2011 44005/2012"},
      // Names that are not a yearly file of ours.
      {"<a href=\"44005hb2012.txt.gz\">", ""},
      {"<a href=\"44005h2012.txt\">", ""},
      {"<a href=\"44005h2012.txt.gz.1\">", ""},
      {"<a href=\"44005h12.txt.gz\">", ""},
      {"<a href=\"44005h201x.txt.gz\">", ""},
      {"<a href=\"h2012.txt.gz\">", ""},
      {"<a href=\"abch2012.txt.gz\">", ""},       // an id of 3 characters
      {"<a href=\"12345678h2012.txt.gz\">", ""},  // and of 8
      {"<a href=\"44-05h2012.txt.gz\">", ""},
      {"<a href=\"44005h2012.txt.gz/\">", ""},  // a folder
      {"<a href=\"?C=N;O=D\">Name</a> <a href=\"/data/historical/\">Parent</a>", ""},
      {"44005h2012.txt.gz <a name=\"44005h2012.txt.gz\">", ""},  // not a link
      {"<a href=\"44005h2012.txt.gz", ""},                       // cut off inside the link
      {"<a href=\"", ""},
      {"<a hre=\"44005h2012.txt.gz\"> <a hhref=\"44005h2013.txt.gz\">", "44005/2013"},
      {"<a href=\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa44005h2012.txt.gz\">",
       ""},  // a long name
      {"<a href=\"/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/44005h2012.txt.gz\">",
       "44005/2012"},  // a long folder
      {"", ""},
  };
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.page);
    for (std::size_t block : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7},
                              std::string_view(c.page).size() + 1})
      EXPECT_EQ(read_in_blocks(c.page, block), c.files) << "in blocks of " << block;
  }
}

TEST(yearly_listing, answers_for_a_station_in_any_case) {
  const yearly_listing listing = listing_of({{"TPLM2", 2010}, {"41001", 2023}});
  EXPECT_TRUE(lists(listing, "tplm2", 2010));
  EXPECT_TRUE(lists(listing, "TPLM2", 2010));
  EXPECT_TRUE(lists(listing, "41001", 2023));
  EXPECT_FALSE(lists(listing, "41001", 2022));
  EXPECT_FALSE(lists(listing, "4100", 2023));
  EXPECT_FALSE(lists(yearly_listing{}, "41001", 2023));
}

TEST(download_summary, years_and_months_as_ranges) {
  struct year_case {
    std::vector<int> years;
    const char* text;
  };
  const year_case years[] = {
      {{}, ""},
      {{1980}, "1980"},
      {{1999, 2000}, "1999-2000"},
      {{2001, 2003}, "2001, 2003"},
      {{1970, 1971, 1972, 1973, 1974, 1975, 1980, 2013}, "1970-1975, 1980, 2013"},
      {{1980, 2012, 2013, 2014}, "1980, 2012-2014"},
  };
  for (const year_case& c : years) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(year_ranges(c.years), c.text);
  }
  struct month_case {
    std::vector<int> months;
    const char* text;
  };
  const month_case months[] = {
      {{}, ""},
      {{202511}, "Nov 2025"},
      {{202511, 202512}, "Nov-Dec 2025"},
      {{202512, 202601}, "Dec 2025-Jan 2026"},
      {{202511, 202512, 202601, 202602}, "Nov 2025-Feb 2026"},
      {{202501, 202503, 202504, 202506}, "Jan 2025, Mar-Apr 2025, Jun 2025"},
      {{202412, 202512}, "Dec 2024, Dec 2025"},
  };
  for (const month_case& c : months) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(month_ranges(c.months), c.text);
  }
}

TEST(download_summary, one_line_names_what_a_station_lacks) {
  struct test_case {
    station_absences station;
    const char* line;
  };
  const test_case cases[] = {
      {{"44005", {}, 0, {}, false, false}, ""},
      {{"44005", {1970, 1971, 1972, 1973, 1974, 1975, 1980, 2013}, 0, {}, false, false},
       "44005: no yearly file for 1970-1975, 1980, 2013"},
      {{"41002", {2024, 2025}, 2025, {202511, 202512, 202601, 202602}, true, true},
       "41002: no yearly file for 2024-2025 (the months of 2025 instead); no monthly file for "
       "Nov 2025-Feb 2026; no current-month file; no realtime file"},
      {{"41001", {}, 0, {202602}, false, false}, "41001: no monthly file for Feb 2026"},
      {{"TPLM2", {}, 0, {}, false, true}, "TPLM2: no realtime file"},
  };
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(absence_line(c.station), c.line);
  }
}

}  // namespace
