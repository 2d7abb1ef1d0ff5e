// Storage refused to the run. This program replaces the global operator new
// with one that throws std::bad_alloc for any request above an armed size, so
// a refusal is met exactly where the run asks for a large block: the station
// table (statement 16, "Out of memory", status 1) or a connection's input
// buffer ("Memory allocation failed", status 1). The station count just
// beyond the table's limit stops before any request is made.
//
// The replacement takes its blocks from malloc and gives them back with free,
// so AddressSanitizer, which watches those, still checks every block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <ostream>
#include <string>
#include <vector>

#include "conversion/run.hpp"
#include "runtime/units.hpp"
#include "support/scratch_dir.hpp"

namespace {

// Requests above this many bytes are refused. Armed only inside the death
// test child, which runs on one thread.
std::size_t refuse_above = SIZE_MAX;

void* allocate(std::size_t size) {
  if (size > refuse_above) throw std::bad_alloc();
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void* allocate_or_null(std::size_t size) noexcept {
  try {
    return allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return allocate_or_null(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return allocate_or_null(size);
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }

namespace {

using testing_support::scratch_dir;
using testing_support::working_directory;

std::vector<std::string> entries_of(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

struct storage_case {
  const char* label;
  const char* count;
  std::size_t refuse_above;
  int status;
  const char* err;
};
void PrintTo(const storage_case& c, std::ostream* os) { *os << c.label; }

class StorageRefused : public testing::Test, public testing::WithParamInterface<storage_case> {
 protected:
  StorageRefused() : cwd(dir.path()) {}
  scratch_dir dir;
  working_directory cwd;
};

const char* const out_of_memory = "Operating system error: Cannot allocate memory\nOut of memory\n";

TEST_P(StorageRefused, stops_the_run_with_its_report_before_any_output_file_exists) {
  const storage_case& c = GetParam();
  const std::string catalogue = std::string(c.count) + "\nB7 -70.5 41.25 b7.txt\n";
  dir.write("NDBC_Stations.txt", catalogue);
  dir.write("b7.txt", "");
  EXPECT_EXIT(
      {
        runtime::init_units();
        refuse_above = c.refuse_above;
        conversion::run_conversion();
        runtime::terminate_normally();
      },
      testing::ExitedWithCode(c.status), testing::Eq(std::string(c.err)));
  std::vector<std::string> names = entries_of(dir.path());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"NDBC_Stations.txt", "b7.txt"}));
  EXPECT_EQ(dir.read("NDBC_Stations.txt"), catalogue);
}

// The catalogue's input buffer is 64 KiB; the station table of 1000 stations
// needs 120,000 bytes for its identifiers.
INSTANTIATE_TEST_SUITE_P(
    Requests, StorageRefused,
    testing::Values(
        storage_case{"station_table", "1000", 100000, 1, out_of_memory},
        storage_case{"station_table_of_the_largest_admitted_count", "17895697", 100000, 1,
                     out_of_memory},
        storage_case{"count_beyond_the_limit_asks_for_no_storage", "17895698", 100000, 2,
                     "quillmore runtime error: Attempt to allocate negative amount of memory. "
                     "Possible integer overflow\n"},
        storage_case{"largest_count_asks_for_no_storage", "2147483647", 100000, 2,
                     "quillmore runtime error: Attempt to allocate negative amount of memory. "
                     "Possible integer overflow\n"},
        storage_case{"input_buffer_of_the_connected_catalogue", "0", 60000, 1,
                     "Operating system error: Cannot allocate memory\nMemory allocation failed\n"}),
    [](const testing::TestParamInfo<storage_case>& p) { return std::string(p.param.label); });

}  // namespace
