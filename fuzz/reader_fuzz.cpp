// fuzz/reader_fuzz.cpp
//
// The free-format reader on arbitrary bytes, driven by the three read shapes
// the program makes, read after read until the end of the file or a failure:
//
//   station count       one integer                          unit 10, statement 15
//   catalogue entry     text, double, double, text           unit 10, statement 18
//   observation record  text, 5 integers, up to 14 ignored    unit 11, statement 58
//                       doubles (the group stops early once
//                       the read has met the end of the
//                       file), hs, ignored, tp, tm, dir
//
// Input layout. Byte 0 chooses:
//   bits 0-1  the shape: 0 count, 1 entry, 2 and 3 observation
//   bit 2     flips end-of-file handling from the program's choice for that
//             shape (count and entry: not handled; observation: handled)
//   bits 3-5  7: the fuzzer's bytes straddle the reader's 64 KiB input
//             buffer; byte 1 says how many of them (0 to 255) still fall
//             into the first fill. The file starts with blank records up to
//             there, and the reads begin just after them, as if earlier
//             reads had taken them: the harness fills the buffer and sets
//             its position (reading them would take most of the time).
// The remaining bytes are the file.
//
// Properties checked on every input:
//   1. The quick path on and off give identical transcripts: every
//      destination after every read, each read's status and item count, the
//      unit's end state, the failure report on standard error and the exit
//      status.
//   2. A run ends with status 0 and nothing on standard error, or with
//      status 2 and a two-line failure report whose locus line names the
//      read's statement, unit and file, and whose reason is one the reader
//      may give for that item of that shape ("Bad integer" only for an
//      integer item, "Read type X where Y was expected" only where Y is the
//      item's kind and X the kind of an earlier item, "End of file" only
//      when the shape does not handle it, ...).
//   3. Every file the run opened is closed again (no descriptor leaks).
//   4. The program's transcript, failure report and status equal those of a
//      plain model of the reading rules (reader_model.hpp), which shares no
//      code with the program's reader. By default the model follows the
//      program in one place where the program departs from the reading
//      rules on purpose (see end_read_as_written below).
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/convert_station.hpp"
#include "harness.hpp"
#include "reader_model.hpp"
#include "records/free_format_reader.hpp"
#include "records/reader_test_seam.hpp"
#include "runtime/platform.hpp"
#include "runtime/units.hpp"

namespace {

enum class shape { count, entry, observation };

struct shape_facts {
  const char* name;
  runtime::unit_number unit;
  std::int32_t open_statement;
  std::int32_t read_statement;
  std::int32_t close_statement;
  bool end_handled;
  std::string_view kinds;  // per item: I integer, R double, T text
};

shape_facts facts_of(shape s) {
  switch (s) {
    case shape::count:
      return {"count", 10, 14, 15, 20, false, "I"};
    case shape::entry:
      return {"entry", 10, 14, 18, 20, false, "TRRT"};
    case shape::observation:
      return {"observation", 11, 55, 58, 73, true, "TIIIIIRRRRRRRRRRRRRRRRRRR"};
  }
  return {};
}

constexpr std::size_t max_reads = 200000;  // a read always consumes a record; only a guard

// By the reading rules, when end_read skips the rest of a last record that
// has no LF and runs into the end of the file, the read meets end of file
// ("B7 -70.5 41.25 b7.txt extra" as the last catalogue line stops the run at
// statement 18). The program instead completes such a read and lets the next
// read meet the end (its tests say so). The model follows the program unless
// QUILLMORE_FUZZ_END_READ_AS_WRITTEN=1 is set.
bool end_read_as_written() {
  static const bool as_written = [] {
    const char* setting = std::getenv("QUILLMORE_FUZZ_END_READ_AS_WRITTEN");
    return setting != nullptr && std::string_view(setting) == "1";
  }();
  return as_written;
}

constexpr std::int32_t integer_sentinel = 0x5A5A5A5A;
constexpr std::uint64_t double_sentinel_bits = 0x7FF8DEADBEEF0001;  // a NaN no read gives

using text_field = std::array<char, records::text_length>;

text_field text_sentinel() {
  text_field t;
  t.fill('#');
  return t;
}

conversion::observation_record observation_sentinel() {
  conversion::observation_record o;
  o.leading_token = text_sentinel();
  for (std::int32_t* n : {&o.year, &o.month, &o.day, &o.hour, &o.minute}) *n = integer_sentinel;
  for (double* v : {&o.hs, &o.tp, &o.tm, &o.dir}) *v = std::bit_cast<double>(double_sentinel_bits);
  return o;
}

void append_bytes(std::string& out, const void* data, std::size_t size) {
  out.append(static_cast<const char*>(data), size);
}

void append_double(std::string& out, double d) {
  const auto bits = std::bit_cast<std::uint64_t>(d);
  append_bytes(out, &bits, sizeof bits);
}

// The destinations of one shape. They live for the whole run and are never
// reset, as in the program.
struct destinations {
  std::int32_t count = integer_sentinel;
  text_field stnid = text_sentinel();
  double lon = std::bit_cast<double>(double_sentinel_bits);
  double lat = std::bit_cast<double>(double_sentinel_bits);
  text_field filename = text_sentinel();
  conversion::observation_record observation = observation_sentinel();
};

// The time fields of an observation, in the order they are read.
std::array<std::int32_t*, 5> time_of(conversion::observation_record& o) {
  return {&o.year, &o.month, &o.day, &o.hour, &o.minute};
}

// One read of the shape. The observation record is read by the converter's
// own read_observation, which always hands the end of the file back; with
// that handling flipped, the converter has no such read, so it is written
// out here with the same items (the fourteen ignored ones taken one by one,
// which the reader's tests show to read like the group read_observation
// takes).
records::read_status read_once(shape s, const shape_facts& f, bool end_handled,
                               conversion::conversion_state& state, destinations& d) {
  if (s == shape::observation && end_handled) {
    state.observation = d.observation;
    const bool ok = conversion::read_observation(state);
    d.observation = state.observation;
    return ok ? records::read_status::ok : records::read_status::end_of_file;
  }
  records::read_state& read = state.read;
  records::begin_read(read, f.unit, f.read_statement, end_handled);
  switch (s) {
    case shape::count:
      records::read_integer(read, d.count);
      break;
    case shape::entry:
      records::read_text(read, d.stnid);
      records::read_double(read, d.lon);
      records::read_double(read, d.lat);
      records::read_text(read, d.filename);
      break;
    case shape::observation: {
      conversion::observation_record& o = d.observation;
      records::read_text(read, o.leading_token);
      for (std::int32_t* n : time_of(o)) records::read_integer(read, *n);
      for (int i = 0; i < 14 && read.outcome == records::read_status::ok; ++i) {
        records::read_ignored_double(read);
      }
      records::read_double(read, o.hs);
      records::read_ignored_double(read);
      records::read_double(read, o.tp);
      records::read_double(read, o.tm);
      records::read_double(read, o.dir);
      break;
    }
  }
  return records::end_read(read);
}

// One line of a transcript: the read's status, item count and the unit's end
// state (0 NO_ENDFILE, 1 AT_ENDFILE, 2 AFTER_ENDFILE), then the destinations.
void append_read(std::string& out, shape s, bool ok, std::int32_t item_count, int endfile,
                 const destinations& d) {
  out += ok ? "ok " : "eof ";
  out += std::to_string(item_count);
  out += " endfile " + std::to_string(endfile);
  out += ": ";
  switch (s) {
    case shape::count:
      append_bytes(out, &d.count, sizeof d.count);
      break;
    case shape::entry:
      out.append(d.stnid.data(), d.stnid.size());
      append_double(out, d.lon);
      append_double(out, d.lat);
      out.append(d.filename.data(), d.filename.size());
      break;
    case shape::observation: {
      const conversion::observation_record& o = d.observation;
      out.append(o.leading_token.data(), o.leading_token.size());
      for (std::int32_t n : {o.year, o.month, o.day, o.hour, o.minute}) {
        append_bytes(out, &n, sizeof n);
      }
      for (double v : {o.hs, o.tp, o.tm, o.dir}) append_double(out, v);
      break;
    }
  }
  out += '\n';
}

struct reading {
  fuzz::captured_run run;
  std::string transcript;
  std::size_t reads = 0;
  bool last_was_end = false;
};

// Reads the file with the shape until the end of the file or a failure. With
// skip > 0 the reads start at that byte, which lies in the first fill of the
// input buffer just after a record end, as if earlier reads had taken the
// records before it (the reader keeps nothing of a unit but its connection).
reading read_file(shape s, bool end_handled, const std::string& name, std::size_t skip,
                  bool quick) {
  const shape_facts f = facts_of(s);
  reading result;
  result.run = fuzz::run_captured(
      [&] {
        runtime::init_units();
        records::test_seam::enable_quick_path(quick);
        runtime::open_existing_for_reading(f.unit, name, f.open_statement);
        if (skip > 0) {
          runtime::input_cursor& in = runtime::find_unit(f.unit)->input;
          runtime::refill_input(in);
          if (runtime::buffered(in) + 1 < skip) fuzz::fuzz_fail("harness: the first fill is short");
          in.next += skip - 1;
        }
        conversion::conversion_state state;
        destinations d;
        for (; result.reads < max_reads; ++result.reads) {
          const records::read_status status = read_once(s, f, end_handled, state, d);
          const runtime::connection* conn = runtime::find_unit(f.unit);
          append_read(result.transcript, s, status == records::read_status::ok,
                      state.read.item_count, conn == nullptr ? -1 : static_cast<int>(conn->endfile),
                      d);
          result.last_was_end = status == records::read_status::end_of_file;
          if (result.last_was_end) break;
        }
        runtime::close_unit(f.unit, f.close_statement);
        runtime::terminate_normally();
      },
      /*error_only=*/true);
  records::test_seam::enable_quick_path(true);
  return result;
}

// The same reads by the model of the reading rules (reader_model.hpp).
struct model_reading {
  std::string transcript;
  bool failed = false;
  std::string reason;  // of the failure
};

model_reading read_by_model(shape s, bool end_handled, std::string_view file, std::size_t skip) {
  model_reading result;
  fuzz::model::reader reader(file, skip, end_read_as_written());
  destinations d;
  try {
    for (std::size_t reads = 0; reads < max_reads; ++reads) {
      reader.begin_read(end_handled);
      switch (s) {
        case shape::count:
          reader.read_integer(&d.count);
          break;
        case shape::entry:
          reader.read_text(&d.stnid);
          reader.read_double(&d.lon);
          reader.read_double(&d.lat);
          reader.read_text(&d.filename);
          break;
        case shape::observation: {
          conversion::observation_record& o = d.observation;
          reader.read_text(&o.leading_token);
          for (std::int32_t* n : time_of(o)) reader.read_integer(n);
          for (int i = 0; i < 14 && reader.outcome() == fuzz::model::read_status::ok; ++i) {
            reader.read_double(nullptr);
          }
          reader.read_double(&o.hs);
          reader.read_double(nullptr);
          reader.read_double(&o.tp);
          reader.read_double(&o.tm);
          reader.read_double(&o.dir);
          break;
        }
      }
      const bool ok = reader.end_read() == fuzz::model::read_status::ok;
      append_read(result.transcript, s, ok, reader.item_count(), reader.endfile(), d);
      if (!ok) break;
    }
  } catch (const fuzz::model::model_failure& failure) {
    result.failed = true;
    result.reason = failure.reason;
  }
  return result;
}

// ---- The form of a failure report ----

const char* kind_word(char kind) {
  switch (kind) {
    case 'I':
      return "INTEGER";
    case 'R':
      return "REAL";
    case 'T':
      return "CHARACTER";
  }
  return "?";
}

// The item number at the end of text[at...], or 0 when it is not a plain
// positive decimal number.
std::int32_t item_number(std::string_view digits) {
  if (digits.empty() || digits.size() > 9 || digits[0] == '0') return 0;
  std::int32_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  return n;
}

// "before<N>after" with the item number N; returns N, or 0 when the reason
// is not of that form.
std::int32_t match_item(std::string_view reason, std::string_view before, std::string_view after) {
  if (reason.size() < before.size() + after.size()) return 0;
  if (reason.substr(0, before.size()) != before) return 0;
  if (reason.substr(reason.size() - after.size()) != after) return 0;
  return item_number(reason.substr(before.size(), reason.size() - before.size() - after.size()));
}

// Returns an empty string when the reason fits the shape, else what is wrong.
std::string check_reason(std::string_view reason, const shape_facts& f, bool end_handled) {
  const auto items = static_cast<std::int32_t>(f.kinds.size());
  auto kind_of = [&](std::int32_t item) { return f.kinds[static_cast<std::size_t>(item - 1)]; };
  if (reason == "End of file")
    return end_handled ? "End of file although the shape handles it" : "";
  struct form {
    std::string_view before, after;
    char kind;  // 0: any kind
  };
  const form forms[] = {
      {"Bad integer for item ", " in list input", 'I'},
      {"Integer overflow while reading item ", "", 'I'},
      {"Bad real number in item ", " of list input", 'R'},
      {"Invalid string input in item ", "", 'T'},
      {"Zero repeat count in item ", " of list input", 0},
      {"Repeat count overflow in item ", " of list input", 0},
  };
  for (const form& fm : forms) {
    const std::int32_t item = match_item(reason, fm.before, fm.after);
    if (item == 0) continue;
    if (item > items) return "item number beyond the read";
    if (fm.kind != 0 && kind_of(item) != fm.kind) return "reason does not fit the item's kind";
    return "";
  }
  // "Read type X where Y was expected for item N".
  constexpr std::string_view read_type = "Read type ";
  if (reason.substr(0, read_type.size()) == read_type) {
    const std::size_t where = reason.find(" where ");
    const std::size_t expected = reason.find(" was expected for item ");
    if (where == std::string_view::npos || expected == std::string_view::npos || expected < where) {
      return "malformed Read type reason";
    }
    const std::string_view given = reason.substr(read_type.size(), where - read_type.size());
    const std::string_view wanted = reason.substr(where + 7, expected - where - 7);
    const std::int32_t item =
        item_number(reason.substr(expected + std::string_view(" was expected for item ").size()));
    if (item == 0 || item > items) return "bad item number";
    if (wanted != kind_word(kind_of(item))) return "expected kind is not the item's kind";
    if (given == wanted) return "given kind equals the expected kind";
    for (std::int32_t earlier = 1; earlier < item; ++earlier) {
      if (given == kind_word(kind_of(earlier))) return "";
    }
    return "given kind is the kind of no earlier item";
  }
  return "reason the reader never gives";
}

void check_outcome(const reading& r, const shape_facts& f, bool end_handled,
                   const std::string& name, std::string_view file) {
  const fuzz::captured_run& run = r.run;
  auto fail = [&](std::string_view what) {
    fuzz::fuzz_fail(what, "shape " + std::string(f.name) + (end_handled ? ", end handled" : "") +
                              "\nstatus " + std::to_string(run.status) + "\nstandard error \"" +
                              fuzz::escaped(run.err) + "\"\nfile " + std::string(file));
  };
  if (r.reads == max_reads) return;  // stopped by the guard; nothing to say about the end
  if (run.status == 0) {
    if (!run.err.empty()) fail("status 0 with output on standard error");
    if (!end_handled) fail("status 0 although every read goes on until the end of the file");
    if (!r.last_was_end) fail("status 0 before the end of the file was handed back");
    return;
  }
  if (run.status != 2) fail("exit status other than 0 or 2");
  const std::string locus = "At line " + std::to_string(f.read_statement) +
                            " of file quillmore (unit = " + std::to_string(f.unit) + ", file = '" +
                            name + "')\n";
  constexpr std::string_view banner = "quillmore runtime error: ";
  if (run.err.compare(0, locus.size(), locus) != 0) fail("locus line");
  const std::string_view second = std::string_view(run.err).substr(locus.size());
  if (second.substr(0, banner.size()) != banner || second.empty() || second.back() != '\n' ||
      second.find('\n') != second.size() - 1) {
    fail("banner line");
  }
  const std::string problem =
      check_reason(second.substr(banner.size(), second.size() - banner.size() - 1), f, end_handled);
  if (!problem.empty()) fail(problem);
}

// Two transcripts from a little before their first difference, for a message.
std::string show_difference(std::string_view first_name, std::string_view a,
                            std::string_view second_name, std::string_view b) {
  std::size_t differ = 0;
  while (differ < a.size() && differ < b.size() && a[differ] == b[differ]) ++differ;
  const std::size_t from = differ > 200 ? differ - 200 : 0;
  return "transcripts differ at byte " + std::to_string(differ) + "; from byte " +
         std::to_string(from) + ":\n" + std::string(first_name) + " \"" +
         fuzz::escaped(a.substr(std::min(from, a.size()), 1200)) + "\"\n" +
         std::string(second_name) + " \"" +
         fuzz::escaped(b.substr(std::min(from, b.size()), 1200)) + "\"";
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::prepare_process(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t control = data[0];
  const shape s = (control & 3) == 0   ? shape::count
                  : (control & 3) == 1 ? shape::entry
                                       : shape::observation;
  const shape_facts f = facts_of(s);
  const bool end_handled = f.end_handled != ((control & 4) != 0);
  std::string file;
  std::size_t body = 1;
  std::size_t skip = 0;
  if (((control >> 3) & 7) == 7 && size >= 2) {
    const std::size_t in_first_fill = data[1];
    body = 2;
    skip = runtime::input_buffer_size - in_first_fill;
    file.assign(skip, ' ');
    for (std::size_t i = 79; i < skip; i += 80) file[i] = '\n';
    file.back() = '\n';
  }
  file.append(reinterpret_cast<const char*>(data) + body, size - body);

  const std::string& name = fuzz::memory_file_name(file);
  const int free_before = fuzz::lowest_free_fd();
  const reading quick = read_file(s, end_handled, name, skip, true);
  const reading careful = read_file(s, end_handled, name, skip, false);
  if (fuzz::lowest_free_fd() != free_before) fuzz::fuzz_fail("a descriptor left open");

  const std::string shown_file =
      (body == 2 ? "(" + std::to_string(file.size() - (size - body)) + " bytes of blank prefix) "
                 : std::string()) +
      "\"" + fuzz::escaped(file.substr(file.size() - (size - body))) + "\"";
  if (quick.transcript != careful.transcript || quick.run.status != careful.run.status ||
      quick.run.err != careful.run.err) {
    fuzz::fuzz_fail(
        "the quick path and the careful path read differently",
        "shape " + std::string(f.name) + (end_handled ? ", end handled" : "") + "\nfile " +
            shown_file + "\nquick:   status " + std::to_string(quick.run.status) + ", stderr \"" +
            fuzz::escaped(quick.run.err) + "\"\ncareful: status " +
            std::to_string(careful.run.status) + ", stderr \"" + fuzz::escaped(careful.run.err) +
            "\"\n" + show_difference("quick  ", quick.transcript, "careful", careful.transcript));
  }
  check_outcome(careful, f, end_handled, name, shown_file);

  // The program against the model of the reading rules.
  const model_reading expected = read_by_model(s, end_handled, file, skip);
  const std::string expected_err =
      expected.failed ? "At line " + std::to_string(f.read_statement) +
                            " of file quillmore (unit = " + std::to_string(f.unit) + ", file = '" +
                            name + "')\nquillmore runtime error: " + expected.reason + "\n"
                      : std::string();
  const int expected_status = expected.failed ? 2 : 0;
  if (careful.reads < max_reads &&
      (careful.transcript != expected.transcript || careful.run.err != expected_err ||
       careful.run.status != expected_status)) {
    fuzz::fuzz_fail(
        "the reader and the model of the reading rules differ",
        "shape " + std::string(f.name) + (end_handled ? ", end handled" : "") + "\nfile " +
            shown_file + "\nprogram: status " + std::to_string(careful.run.status) + ", stderr \"" +
            fuzz::escaped(careful.run.err) + "\"\nmodel:   status " +
            std::to_string(expected_status) + ", stderr \"" + fuzz::escaped(expected_err) + "\"\n" +
            show_difference("program", careful.transcript, "model  ", expected.transcript));
  }
  return 0;
}
