// bench/prepare_reader_bench.cpp
//
// The preparer's NDBC file reader on realtime2 lines (19 blank-separated
// columns, about 100 bytes a line, a quarter of them with wave values and the
// rest with MM, as NDBC writes them), plain and gzip-compressed. The input
// file lives in the page cache, so the figure is the reader's own speed: MB/s
// of file bytes, and records per second.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <random>
#include <string>

#include "ndbc/ndbc_file.hpp"

namespace {

constexpr std::size_t record_count = 500000;  // about 50 MB

// The fixed seed 12345 makes every run build the same bytes: two header lines, then one line per
// record.
std::string make_realtime_file(std::size_t count) {
  std::mt19937_64 random(12345);
  auto pick = [&](int low, int high) {
    // Inclusive range; for example, pick(2, 60) / 10.0 gives wave heights from 0.2 to 6.0.
    return low + static_cast<int>(random() % static_cast<unsigned>(high - low + 1));
  };
  std::string text =
      "#YY  MM DD hh mm WDIR WSPD GST  WVHT   DPD   APD MWD   PRES  ATMP  WTMP  DEWP  VIS PTDY  "
      "TIDE\n"
      "#yr  mo dy hr mn degT m/s  m/s     m   sec   sec degT   hPa  degC  degC  degC  nmi  hPa    "
      "ft\n";
  char line[160];
  for (std::size_t i = 0; i < count; ++i) {
    // Minute cycles 0, 10, ..., 50, and hour steps every 6 lines, day every 144 lines and month
    // every 4000 lines; for example, i = 145 gives minute 10, hour 0, day 2.
    const int minute = static_cast<int>(i % 6) * 10;
    // Two lines in every six carry wave values; the rest keep the four MM columns.
    const bool waves = minute == 40 || minute == 50;
    char wave[40] = "   MM    MM    MM  MM";
    if (waves) {
      std::snprintf(wave, sizeof wave, "%5.1f %5d %5.1f %3d", pick(2, 60) / 10.0, pick(3, 16),
                    pick(25, 100) / 10.0, pick(0, 359));
    }
    // A 160-byte buffer holds these lines, which run to about 100 bytes. Among the last three
    // columns, only the middle one gets +0.3, and only at minute 0.
    std::snprintf(line, sizeof line,
                  "2022 %02d %02d %02d %02d %3d %4.1f %4.1f %s %6.1f %5.1f %5.1f %5.1f %4s %4s "
                  "%5s\n",
                  1 + static_cast<int>(i / 4000 % 12), 1 + static_cast<int>(i / 144 % 28),
                  static_cast<int>(i / 6 % 24), minute, pick(0, 359), pick(0, 200) / 10.0,
                  pick(0, 250) / 10.0, wave, pick(9900, 10300) / 10.0, pick(-50, 300) / 10.0,
                  pick(0, 300) / 10.0, pick(-50, 250) / 10.0, "MM", minute == 0 ? "+0.3" : "MM",
                  "MM");
    text += line;
  }
  return text;
}

// Window bits of 16 + MAX_WBITS give gzip framing. deflateBound sizes the buffer so a single
// Z_FINISH call can hold everything, and the output is then trimmed to total_out.
std::string gzip_of(const std::string& text) {
  z_stream stream{};
  deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&stream, static_cast<uLong>(text.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// Building the file, compressing it and writing it happen before the timed loop. Each iteration
// reopens the file and reads it to the end through the same call for both forms.
void read_file(benchmark::State& state, bool compressed) {
  const std::string text = make_realtime_file(record_count);
  const std::string bytes = compressed ? gzip_of(text) : text;
  char path[] = "/tmp/quillmore-prepare-reader-bench-XXXXXX";
  const int fd = mkstemp(path);
  // A failed create or a short write skips the benchmark rather than timing a missing or partial
  // file.
  if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    state.SkipWithError("cannot write the input file");
    return;
  }
  close(fd);
  std::size_t records = 0;
  for (auto _ : state) {
    ndbc::diagnostic why;
    ndbc::ndbc_file_ptr file = ndbc::open_ndbc_file(path, why);
    if (!file) {
      state.SkipWithError(why.message.c_str());
      break;
    }
    ndbc::observation obs;
    ndbc::read_status status;
    while ((status = ndbc::next_observation(*file, obs, why)) == ndbc::read_status::observation) {
      benchmark::DoNotOptimize(obs);
      ++records;
    }
    // Any stop other than end is reported through the diagnostic's message.
    if (status != ndbc::read_status::end) {
      state.SkipWithError(why.message.c_str());
      break;
    }
  }
  // Reached after a break too, so the temporary file is removed in every case past creation.
  unlink(path);
  // Text bytes, also for gzip: the figure to set beside cat and zcat.
  state.SetBytesProcessed(static_cast<std::int64_t>(text.size()) * state.iterations());
  // records adds up over all iterations, so the reported rate is records per second.
  state.SetItemsProcessed(static_cast<std::int64_t>(records));
  // Includes the two header lines, divided by record_count; about 50 MB over 500000 gives roughly
  // 100.
  state.counters["bytes_per_record"] =
      static_cast<double>(text.size()) / static_cast<double>(record_count);
}

// Wrappers, because BENCHMARK registers functions that take only the State.
void read_plain_realtime_file(benchmark::State& state) { read_file(state, false); }
void read_gzip_realtime_file(benchmark::State& state) { read_file(state, true); }

}  // namespace

BENCHMARK(read_plain_realtime_file)->Unit(benchmark::kMillisecond);
BENCHMARK(read_gzip_realtime_file)->Unit(benchmark::kMillisecond);
