// Records that share a time: which one is kept, and what is counted of the
// others. Each case lays records into an arena as the preparation does and
// merges it both ways (arena rewritten, offsets listed).
#include "prepare/station_merge.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using prepare::keeping;
using prepare::qc_mode;

struct laid_record {
  int hour;  // the time: 2024-03-02 at this hour
  std::uint32_t file;
  std::uint64_t line;
  const char* hs;  // "" for missing
  const char* tp;
  const char* tm;
};

struct merge_case {
  const char* name;
  std::vector<bool> yearly_files;  // by file index
  qc_mode mode;
  std::vector<laid_record> records;
  std::string kept;  // "file:line" of each record kept, time order
  std::uint64_t duplicates, disagreeing;
};

std::vector<char> arena_of(const std::vector<laid_record>& records) {
  std::vector<char> arena;
  for (const laid_record& r : records) {
    ndbc::observation o;
    o.year = 2024;
    o.month = 3;
    o.day = 2;
    o.hour = r.hour;
    o.values[ndbc::WVHT] = r.hs;
    o.values[ndbc::DPD] = r.tp;
    o.values[ndbc::APD] = r.tm;
    prepare::append_record(arena, o, ndbc::make_time_key(2024, 3, 2, r.hour, 0), r.file, r.line);
  }
  return arena;
}

std::string shown(const std::vector<char>& arena, const std::vector<std::size_t>& offsets) {
  std::string text;
  for (std::size_t offset : offsets) {
    const prepare::record_head h = prepare::head_at(arena, offset);
    if (!text.empty()) text += ' ';
    text += std::to_string(h.file_index);
    text += ':';
    text += std::to_string(h.line);
  }
  return text;
}

std::vector<std::size_t> all_offsets(const std::vector<char>& arena) {
  std::vector<std::size_t> offsets;
  for (std::size_t offset = 0; offset < arena.size();) {
    offsets.push_back(offset);
    offset += sizeof(prepare::record_head) + prepare::head_at(arena, offset).text_length;
  }
  return offsets;
}

TEST(station_merge, keeps_the_first_record_of_each_time_by_its_four_rules_in_their_order) {
  const qc_mode standard = qc_mode::standard, off = qc_mode::off;
  const merge_case cases[] = {
      // Each rule alone.
      {"a wave value wins",
       {true, true},
       standard,
       {{0, 0, 1, "", "", ""}, {0, 1, 1, "1.20", "", ""}},
       "1:1",
       1,
       0},
      {"a yearly-layout file wins",
       {false, true},
       standard,
       {{0, 0, 1, "1.20", "", ""}, {0, 1, 1, "1.20", "", ""}},
       "1:1",
       1,
       0},
      {"the file given first wins",
       {true, true},
       standard,
       {{0, 1, 1, "1.20", "", ""}, {0, 0, 1, "1.30", "", ""}},
       "0:1",
       1,
       1},
      {"the first line wins",
       {true},
       standard,
       {{0, 0, 7, "1.20", "", ""}, {0, 0, 3, "1.20", "", ""}},
       "0:3",
       1,
       0},
      // Their order of precedence.
      {"a wave value before a yearly layout",
       {true, false},
       standard,
       {{0, 0, 1, "", "", ""}, {0, 1, 1, "0.80", "", ""}},
       "1:1",
       1,
       0},
      {"a yearly layout before the file order",
       {false, false, false, true},
       standard,
       {{0, 0, 1, "1.20", "", ""}, {0, 3, 9, "1.40", "", ""}},
       "3:9",
       1,
       1},
      {"the file order before the line order",
       {true, true},
       standard,
       {{0, 1, 1, "1.20", "", ""}, {0, 0, 9, "1.20", "", ""}},
       "0:9",
       1,
       0},
      // Under quality control a zero-filled record has no wave value; without, it has one.
      {"zero fill loses under quality control",
       {true, false},
       standard,
       {{0, 0, 1, "0.00", "0.00", "0.00"}, {0, 1, 1, "1.50", "9.00", "6.10"}},
       "1:1",
       1,
       1},
      {"zero fill stands without quality control",
       {true, false},
       off,
       {{0, 0, 1, "0.00", "0.00", "0.00"}, {0, 1, 1, "1.50", "9.00", "6.10"}},
       "0:1",
       1,
       1},
      // What is counted: a dropped record disagrees only with a value of its own that the
      // kept one lacks or gives otherwise (1.0 and 1.00 agree).
      {"a value spelled otherwise agrees",
       {true, true},
       standard,
       {{0, 0, 1, "1.0", "", ""}, {0, 1, 1, "1.00", "", ""}},
       "0:1",
       1,
       0},
      {"a value the kept record lacks disagrees",
       {true, true},
       standard,
       {{0, 0, 1, "1.0", "", ""}, {0, 1, 1, "1.0", "8.0", ""}},
       "0:1",
       1,
       1},
      // Times apart are all kept, in time order, whatever order they came in.
      {"distinct times in time order",
       {true, true},
       standard,
       {{5, 0, 1, "1.0", "", ""},
        {2, 1, 4, "", "", ""},
        {3, 0, 2, "1.1", "", ""},
        {2, 0, 3, "1.2", "", ""}},
       "0:3 0:2 0:1",
       1,
       0},
  };
  for (const merge_case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto yearly = [&](std::uint32_t file) { return bool(c.yearly_files.at(file)); };

    std::vector<char> arena = arena_of(c.records);
    const std::vector<char> before = arena;
    prepare::merge_space space;
    prepare::merge_counts listed;
    prepare::keep_one_per_time(arena, yearly, c.mode, keeping::list_offsets, space, listed);
    EXPECT_EQ(arena, before);
    EXPECT_EQ(shown(arena, space.kept), c.kept);
    EXPECT_EQ(listed.duplicates, c.duplicates);
    EXPECT_EQ(listed.disagreeing, c.disagreeing);

    prepare::merge_counts rewritten;
    prepare::keep_one_per_time(arena, yearly, c.mode, keeping::rewrite_arena, space, rewritten);
    EXPECT_EQ(shown(arena, all_offsets(arena)), c.kept);
    EXPECT_EQ(rewritten.duplicates, c.duplicates);
    EXPECT_EQ(rewritten.disagreeing, c.disagreeing);
  }
}

// Merging again merges nothing more: the rewritten arena holds one record per time.
TEST(station_merge, a_merged_arena_merges_to_itself) {
  std::vector<char> arena =
      arena_of({{1, 0, 1, "1.0", "", ""}, {1, 1, 1, "2.0", "", ""}, {0, 1, 2, "", "4.0", ""}});
  prepare::merge_space space;
  prepare::merge_counts first, second;
  const auto yearly = [](std::uint32_t) { return true; };
  prepare::keep_one_per_time(arena, yearly, qc_mode::standard, keeping::rewrite_arena, space,
                             first);
  const std::vector<char> merged = arena;
  prepare::keep_one_per_time(arena, yearly, qc_mode::standard, keeping::rewrite_arena, space,
                             second);
  EXPECT_EQ(arena, merged);
  EXPECT_EQ(first.duplicates, 1u);
  EXPECT_EQ(second.duplicates, 0u);
}

}  // namespace
