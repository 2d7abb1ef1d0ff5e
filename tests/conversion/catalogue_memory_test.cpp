// The station table's storage is obtained when the count is read, but the
// memory the run holds grows with the entries actually read: a catalogue of
// a few bytes that claims millions of stations fails at its end without
// taking gigabytes. (Skipped under the sanitizers, whose allocators touch
// what they hand out; valgrind and Wine run no GoogleTest programs.)
#include <gtest/gtest.h>

#include <string>

#include "support/run_program.hpp"
#include "support/scratch_dir.hpp"

#if defined(__SANITIZE_ADDRESS__)
#define QUILLMORE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUILLMORE_SANITIZED 1
#endif
#endif

namespace {

using testing_support::scratch_dir;

TEST(catalogue_memory, a_huge_count_in_a_short_catalogue_ends_at_its_end_in_little_memory) {
#if defined(QUILLMORE_SANITIZED)
  GTEST_SKIP() << "the sanitizers' allocator touches the storage it hands out";
#else
  scratch_dir dir;
  // 17,895,697 entries: the largest count whose text fields fit the table's
  // limit, about 4.5 GB in all.
  dir.write("NDBC_Stations.txt", "17895697\n41001 -72.2 34.5 a.txt\n");
  const testing_support::program_result r = testing_support::run_program(dir.path());
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_EQ(r.err,
            "At line 18 of file quillmore (unit = 10, file = 'NDBC_Stations.txt')\n"
            "quillmore runtime error: End of file\n");
  EXPECT_LT(r.peak_memory_kb, 64 * 1024) << "peak resident memory in KB";
#endif
}

}  // namespace
