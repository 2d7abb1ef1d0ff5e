// fuzz/imeds_reader_fuzz.cpp
//
// The IMEDS text reader on arbitrary bytes: the file is indexed, then every
// station read, until the end or a failure.
//
// Properties checked on every input:
//   1. The same file with every LF made CR LF gives the same transcript:
//      every station with its position and samples, or the same failure
//      (the line quoted in it is the same line).
//   2. A failure names the file, is one line, and quotes at most 200 bytes of
//      the line (then "..."), with no control byte but tabs.
//   3. Every sample has a time that prints as a real date, and the file
//      written again from the transcript in our own layout reads back to
//      the same stations and samples (values to the bit, NaN as NaN).
//   4. Every file opened is closed again.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "harness.hpp"
#include "imeds/text_reader.hpp"

namespace {

struct reading {
  std::string transcript;
  bool failed = false;
  std::string failure;
  imeds::text_index index;
  std::vector<std::vector<imeds::sample>> samples;
};

std::string number_text(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

reading read_all(std::string_view bytes) {
  reading r;
  const std::string& path = fuzz::memory_file_name(bytes);
  try {
    r.index = imeds::index_text_file(path);
    for (const imeds::text_station& station : r.index.stations) {
      r.transcript += station.name + " " + number_text(station.latitude) + " " +
                      number_text(station.longitude) + "\n";
      std::vector<imeds::sample>& samples = r.samples.emplace_back();
      imeds::read_station(r.index, station, samples);
      for (const imeds::sample& s : samples)
        r.transcript += " " + imeds::time_text(s.time) + " " + number_text(s.value) + "\n";
    }
  } catch (const imeds::input_failure& failure) {
    r.failed = true;
    r.failure = failure.what();
    r.transcript += "failure: " + r.failure + "\n";
  }
  return r;
}

void check_failure(const std::string& path, const std::string& message) {
  if (!message.starts_with(path + ":")) fuzz::fuzz_fail("a failure that names no file", message);
  if (message.find('\n') != std::string::npos) fuzz::fuzz_fail("a failure of several lines");
  const std::size_t quote = message.find(": \"");
  if (quote == std::string::npos) return;
  std::string_view quoted(message);
  quoted.remove_prefix(quote + 3);
  if (!quoted.ends_with("\"")) fuzz::fuzz_fail("a quoted line not closed", message);
  quoted.remove_suffix(1);
  if (quoted.ends_with("...")) quoted.remove_suffix(3);
  if (quoted.size() > 200) fuzz::fuzz_fail("a quoted line longer than 200 bytes", message);
  for (char c : quoted) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\t') || byte == 0x7f)
      fuzz::fuzz_fail("a control byte in a quoted line", fuzz::escaped(message));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::prepare_process(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const int free_fd = fuzz::lowest_free_fd();

  const reading plain = read_all(bytes);
  const std::string path = fuzz::memory_file_name(bytes);
  if (plain.failed) check_failure(path, plain.failure);

  std::string crlf;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) crlf += '\r';
    crlf += bytes[i];
  }
  const reading other = read_all(crlf);
  if (other.transcript != plain.transcript)
    fuzz::fuzz_fail(
        "CR LF line ends gave another transcript",
        "LF:\n" + fuzz::escaped(plain.transcript) + "\nCR LF:\n" + fuzz::escaped(other.transcript));

  if (!plain.failed) {
    std::string again = "% IMEDS generic format\n% year month day hour min sec value\nX UTC Y\n";
    for (std::size_t k = 0; k < plain.index.stations.size(); ++k) {
      const imeds::text_station& station = plain.index.stations[k];
      again += station.name + " " + number_text(station.latitude) + " " +
               number_text(station.longitude) + "\n";
      for (const imeds::sample& s : plain.samples[k]) {
        std::string when = imeds::time_text(s.time);  // YYYY-MM-DD hh:mm:ss
        if (when.size() != 19) fuzz::fuzz_fail("a time that is no date", when);
        for (char& c : when)
          if (c == '-' || c == ':') c = ' ';
        // A NaN keeps its sign, as the transcript shows it.
        const std::string value = !std::isnan(s.value)    ? number_text(s.value)
                                  : std::signbit(s.value) ? std::string("-NaN")
                                                          : std::string("NaN");
        again += when + " " + value + "\n";
      }
    }
    const reading back = read_all(again);
    if (back.transcript != plain.transcript)
      fuzz::fuzz_fail("written again, the file read back otherwise",
                      "first:\n" + fuzz::escaped(plain.transcript) + "\nagain:\n" +
                          fuzz::escaped(back.transcript));
  }
  if (fuzz::lowest_free_fd() != free_fd) fuzz::fuzz_fail("a file was left open");
  return 0;
}
