// Records of one station and time are resolved while the station's files are
// read, so that its memory grows with its distinct times: 2.1 million
// records of one time, 0.7 MB of gzip, take little memory. (Skipped under
// the sanitizers, whose allocators hold freed memory back.)
#include <gtest/gtest.h>

#include <string>

#include "support/gzip.hpp"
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

TEST(merge_memory, records_of_one_time_are_merged_as_they_are_read) {
#if defined(QUILLMORE_SANITIZED)
  GTEST_SKIP() << "the sanitizers' allocator holds freed memory back";
#else
  scratch_dir dir;
  const std::string line =
      "2024 03 02 00 50 220  6.0  7.0   1.4    10   6.2 195 1012.5   9.9  11.1    MM   MM   MM"
      "    MM\n";
  std::string chunk;
  for (int i = 0; i < 7000; ++i) chunk += line;
  // 300 gzip members of 7,000 records each, the first with the header.
  std::string file = testing_support::gzip(
      "#YY  MM DD hh mm WDIR WSPD GST  WVHT   DPD   APD MWD   PRES  ATMP  WTMP  DEWP  VIS PTDY  "
      "TIDE\n#yr  mo dy hr mn degT m/s  m/s     m   sec   sec degT   hPa  degC  degC  degC  nmi  "
      "hPa    ft\n" +
      chunk);
  const std::string member = testing_support::gzip(chunk);
  for (int i = 1; i < 300; ++i) file += member;
  dir.write("41001.txt.gz", file);

  testing_support::run_options options;
  options.program = QUILLMORE_PREPARE_BINARY;
  options.arguments = {"--position", "41001,34.5,-72.25", "--out",
                       "out",        "--no-report",       "41001.txt.gz"};
  const testing_support::program_result r = testing_support::run_program(dir.path(), options);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(
      r.err,
      "station  files       read    written    dupl  differ   no-wave    window    no-hs    no-tp  "
      "  no-tm   no-dir  zero-fill   range   spike   stuck  first             last\n"
      "41001        1    2100000          1 2099999       0         0         0        0        0  "
      "      0        0          0       0       0       0  2024-03-02 00:50  2024-03-02 00:50\n"
      "total        1    2100000          1 2099999       0         0         0        0        0  "
      "      0        0          0       0       0       0  2024-03-02 00:50  2024-03-02 00:50\n"
      "  dupl: dropped, another record has the same time (differ: with a wave value the record it "
      "lost to lacks or gives otherwise)\n"
      "  no-wave: left out, no wave value; window: left out by --from/--to; no-hs .. no-dir: "
      "written as -999, masked values included\n"
      "  zero-fill .. stuck: values each quality check caught (--qc; listed in qc.csv)\n"
      "quillmore-prepare: quality control (--qc standard): zero-fill masked 0 values, range masked "
      "0 values, spike flagged 0 values, stuck flagged 0 values\n"
      "quillmore-prepare: read 1 file (0.7 MB); wrote out with 1 station\n");
  EXPECT_EQ(dir.read("out/41001_obs.txt"),
            "41001 2024 03 02 00 50 220 6.0 7.0 1.4 10 6.2 195 1012.5 9.9 11.1 -999 -999 -999 -999 "
            "1.4 -999 10 6.2 195\n");
  // Kept whole, the records would take about 650 MB.
  EXPECT_LT(r.peak_memory_kb, 200 * 1024) << "peak resident memory in KB";
#endif
}

}  // namespace
