// evaluate/command_line.cpp
//
// quillmore-evaluate's options, declared once; CLI11 parses them and writes
// --help from the same table.
#include <CLI/CLI.hpp>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "evaluate/quantities.hpp"
#include "evaluate/settings.hpp"
#include "imeds/series.hpp"

namespace evaluate {

namespace {

// Passed to CLI::App as its description, so --help prints it above the option table and the footer
// below it.
constexpr const char* description =
    "Compares wave-model output with buoy observations, both as IMEDS files (text, or netCDF),\n"
    "and writes, in the output directory, stats.csv (bias, RMSE, scatter index, correlation\n"
    "and more per model, quantity, station and month), peaks.csv (storm peaks of hs),\n"
    "pairs-audit.csv (where every observation went), report.html (the page to look at them\n"
    "with) and, with --pairs, pairs.csv.\n";

// Appended after the option table in --help. The exit statuses listed here are the ones the
// program returns, so they must change together.
constexpr const char* footer =
    "\n"
    "PATH is a file or a directory (its *.IMEDS, *.imeds and *.nc files, in name order).\n"
    "A file's quantity (hs, tp, tm, dir or another) comes from --quantity, else its header,\n"
    "else its name. Missing values: -999, NaN, infinities, asterisk fields and --missing.\n"
    "Stations pair by name (case-blind, a leading NDBC_ set aside), else by position within\n"
    "--match-km. Each observation time gets the model value interpolated between the model\n"
    "samples around it (at most --max-gap apart), or with --pairing nearest the nearest one\n"
    "within --tolerance. Durations: 90s, 30m, 3h, 1d.\n"
    "\n"
    "Exit status:\n"
    "  0  evaluated\n"
    "  1  the system refused storage\n"
    "  2  a usage error, bad input, no pair at all for a quantity, or a file that could not be\n"
    "     read or written; the output directory is left as it was\n"
    "  130, 143  stopped by SIGINT (Ctrl-C) or SIGTERM; the output directory is left as it was,\n"
    "     or holds the whole new set when the stop came during its commit\n";

// Accepts the whole string as one finite decimal number. A single leading '+' is stepped over
// because from_chars refuses it, trailing text fails the ptr == end test, and NaN or infinity fail
// isfinite. For example "+2.5" gives 2.5, while "2.5km", "", "+" and "inf" give false. out may
// already have been written when false comes back.
bool parse_real(const std::string& text, double& out) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  if (begin < end && *begin == '+') ++begin;
  const auto result = std::from_chars(begin, end, out);
  return !text.empty() && result.ec == std::errc() && result.ptr == end && std::isfinite(out);
}

// NAME=VALUE, or VALUE alone (an empty name).
void split_named(const std::string& text, std::string& name, std::string& value) {
  // Only the first '=' splits, so "a=b=c" gives name "a" and value "b=c". "=x" gives an empty
  // name, the same as "x" alone.
  const std::size_t equals = text.find('=');
  if (equals == std::string::npos) {
    name.clear();
    value = text;
  } else {
    name = text.substr(0, equals);
    value = text.substr(equals + 1);
  }
}

// YYYY-MM-DD or YYYY-MM-DDThh:mm, UTC; a date alone at the end of a window
// means the whole day.
bool parse_time(const std::string& text, bool end_of_day, std::int64_t& out) {
  // Hour and minute start at 0, so a date alone parses as its midnight.
  int parts[5] = {0, 0, 0, 0, 0};
  static constexpr std::size_t starts[5] = {0, 5, 8, 11, 14};
  static constexpr std::size_t widths[5] = {4, 2, 2, 2, 2};
  // Fixed columns: the length picks the form (10 for a date, 16 with a time), separators are
  // checked where they must stand, and every field must be all digits. So "2021-3-5" or a time
  // with seconds is refused.
  if (text.size() != 10 && text.size() != 16) return false;
  if (text[4] != '-' || text[7] != '-') return false;
  if (text.size() == 16 && ((text[10] != 'T' && text[10] != 't') || text[13] != ':')) return false;
  const int fields = text.size() == 16 ? 5 : 3;
  for (int i = 0; i < fields; ++i) {
    for (std::size_t k = 0; k < widths[i]; ++k) {
      const char c = text[starts[i] + k];
      if (c < '0' || c > '9') return false;
      parts[i] = parts[i] * 10 + (c - '0');
    }
  }
  // imeds::valid_date judges the year, month and day. Hours and minutes only need an upper bound,
  // since all-digit fields cannot be negative.
  if (!imeds::valid_date(parts[0], parts[1], parts[2]) || parts[3] > 23 || parts[4] > 59)
    return false;
  // Days from imeds::days_from_civil times 86400, plus the time of day. For example,
  // 2021-03-05T12:30 gives that day's count·86400 + 45000.
  out = imeds::days_from_civil(parts[0], parts[1], parts[2]) * 86400 + parts[3] * 3600 +
        parts[4] * 60;
  // An end bound is inclusive, so it is pushed to the last second it covers. A date alone adds
  // 86399 (23:59:59), and a minute adds 59, so 12:30 becomes 12:30:59.
  if (fields == 3 && end_of_day) out += 86399;
  if (fields == 5 && end_of_day) out += 59;
  return true;
}

// Takes the last path component after dropping trailing '/' or '\\'. "runs/wave3/" gives "wave3",
// and "model.nc" stays as it is. The loop always keeps at least one character.
std::string default_model_name(std::string path) {
  while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Works in two stages. CLI11 collects the raw strings, then each is checked and converted here, so
// every failure message names the option and the text given. Returns done after --help or
// --version, which are already printed; usage_error with message set; or run. On usage_error, out
// may already hold part of the options.
command_line_outcome parse_command_line(int argc, const char* const* argv, settings& out,
                                        std::string& message) {
  CLI::App app{description, "quillmore-evaluate"};
  // Width of the option column in --help, wide enough for type names such as
  // [NAME=]cartesian|nautical.
  app.get_formatter()->column_width(34);
  app.footer(footer);
  app.set_version_flag("--version", std::string("quillmore-evaluate ") + QUILLMORE_VERSION);

  // Options that need checking land in these strings first. An empty string means the option never
  // appeared, so the matching field of out keeps what it held.
  std::vector<std::string> models, model_dirs, quantities, missing;
  std::string pairing, tolerance, max_gap, match_km, dir_min_hs, peak_threshold, obs_shift, from,
      to;
  bool no_report = false;
  // allow_extra_args(false) makes each occurrence take exactly one value, so several paths need
  // the option repeated.
  app.add_option("--obs", out.obs_paths, "observations: an IMEDS file or a directory of them")
      ->type_name("PATH")
      ->allow_extra_args(false);
  app.add_option("--model", models, "a model's files, NAME by default the file or directory name")
      ->type_name("[NAME=]PATH")
      ->allow_extra_args(false);
  app.add_option("--out", out.out_dir, "output directory, created if missing (required)")
      ->type_name("DIR");
  app.add_option("--model-dir", model_dirs,
                 "a model's direction convention (default cartesian: where waves travel to, "
                 "counter-clockwise from east, as our dir files; nautical: where they come "
                 "from, clockwise from north); without NAME, every model's")
      ->type_name("[NAME=]cartesian|nautical")
      ->allow_extra_args(false);
  app.add_option("--quantity", quantities, "the quantity FILE holds (hs, tp, tm, dir or any name)")
      ->type_name("FILE=NAME")
      ->allow_extra_args(false);
  app.add_option("--circular", out.circular, "another quantity whose values are angles in degrees")
      ->type_name("NAME")
      ->allow_extra_args(false);
  app.add_option("--missing", missing, "one more value that stands for a missing one")
      ->type_name("VALUE")
      ->allow_extra_args(false);
  app.add_option("--pairing", pairing, "interpolate (default) or nearest")->type_name("RULE");
  app.add_option("--tolerance", tolerance, "nearest: how far a model sample may be (default 30m)")
      ->type_name("DURATION");
  app.add_option("--max-gap", max_gap,
                 "interpolate: how far apart the two model samples may be (default 3h)")
      ->type_name("DURATION");
  app.add_option("--match-km", match_km,
                 "stations not matched by name: the nearest model station within KM (default 5)")
      ->type_name("KM");
  app.add_option("--dir-min-hs", dir_min_hs,
                 "compare directions only where the observed hs is at least H metres")
      ->type_name("H");
  app.add_option("--peak-threshold", peak_threshold,
                 "storm peaks above H metres (default: each station's 95th percentile)")
      ->type_name("H");
  app.add_option("--obs-shift", obs_shift, "moves every observation time (e.g. -20m)")
      ->type_name("DURATION");
  app.add_option("--from", from, "observations from TIME on (UTC; YYYY-MM-DD or YYYY-MM-DDThh:mm)")
      ->type_name("TIME");
  app.add_option("--to", to, "observations up to TIME (inclusive; a date means its whole day)")
      ->type_name("TIME");
  app.add_flag("--pairs", out.write_pairs, "also write every pair to pairs.csv");
  app.add_flag("--no-report", no_report, "write no report.html");

  try {
    // In CLI11, CallForHelp and CallForVersion derive from CLI::ParseError. They must therefore be
    // caught before it, or --help and --version would be reported as usage errors.
    app.parse(argc, const_cast<char**>(argv));
  } catch (const CLI::CallForHelp&) {
    std::fputs(app.help().c_str(), stdout);
    return command_line_outcome::done;
  } catch (const CLI::CallForVersion&) {
    std::printf("quillmore-evaluate %s\n", QUILLMORE_VERSION);
    return command_line_outcome::done;
  } catch (const CLI::ParseError& e) {
    message = e.what();
    return command_line_outcome::usage_error;
  }

  const auto refuse = [&](std::string text) {
    message = std::move(text);
    return command_line_outcome::usage_error;
  };
  // The flag is stored inverted because settings records whether to write the page.
  out.write_report = !no_report;
  // The required options are checked after parsing. An empty list or directory means the option
  // never appeared.
  if (out.obs_paths.empty()) return refuse("--obs PATH is required");
  if (models.empty()) return refuse("--model [NAME=]PATH is required");
  if (out.out_dir.empty()) return refuse("--out DIR is required");

  // Models keep their first-mention order. A NAME seen again gets the further PATH appended, so
  // --model a=x --model a=y gives one model a with two paths. Commas, quotes and line breaks are
  // refused because the name is written as a plain CSV field.
  for (const std::string& text : models) {
    std::string name, path;
    split_named(text, name, path);
    if (path.empty()) return refuse("--model " + text + ": no PATH");
    if (name.empty()) name = default_model_name(path);
    if (name.find_first_of(",\n\r\"") != std::string::npos)
      return refuse("--model " + text + ": a NAME holds no comma or quote");
    auto found = std::find_if(out.models.begin(), out.models.end(),
                              [&](const model_input& m) { return m.name == name; });
    if (found == out.models.end()) {
      // A new model starts cartesian; --model-dir below may change that.
      out.models.push_back({name, {}, false});
      found = out.models.end() - 1;
    }
    found->paths.push_back(path);
  }
  // Runs after every --model is known, so the order on the command line does not matter.
  // Conventions apply in turn, so a later one for the same model wins. Without NAME, every model
  // is set.
  for (const std::string& text : model_dirs) {
    std::string name, convention;
    split_named(text, name, convention);
    if (convention != "cartesian" && convention != "nautical")
      return refuse("--model-dir " + text + ": expected [NAME=]cartesian or [NAME=]nautical");
    bool found = false;
    for (model_input& model : out.models) {
      if (name.empty() || model.name == name) {
        model.nautical = convention == "nautical";
        found = true;
      }
    }
    // Only a named convention can miss, since models is non-empty by now.
    if (!found) return refuse("--model-dir " + text + ": no model is named " + name);
  }
  // Both halves of FILE=NAME are required. When known_quantity returns a non-empty spelling, that
  // spelling is stored; otherwise the name stays as typed.
  for (const std::string& text : quantities) {
    std::string file, name;
    split_named(text, file, name);
    if (file.empty() || name.empty() || name.find_first_of(",\"") != std::string::npos)
      return refuse("--quantity " + text + ": expected FILE=NAME");
    std::string known = known_quantity(name);
    out.quantities.emplace_back(file, known.empty() ? name : known);
  }
  for (const std::string& text : missing) {
    double value = 0;
    if (!parse_real(text, value)) return refuse("--missing " + text + ": not a number");
    out.missing.extra.push_back(value);
  }
  // Only "nearest" changes rules.method. "interpolate" leaves the method settings already holds.
  if (!pairing.empty()) {
    if (pairing == "nearest")
      out.rules.method = pairing_method::nearest;
    else if (pairing != "interpolate")
      return refuse("--pairing " + pairing + ": expected interpolate or nearest");
  }
  // parse_duration gets true only for --obs-shift, whose help and message show a signed value such
  // as -20m.
  if (!tolerance.empty() && !parse_duration(tolerance, false, out.rules.tolerance))
    return refuse("--tolerance " + tolerance + ": not a duration (90s, 30m, 3h, 1d)");
  if (!max_gap.empty() && !parse_duration(max_gap, false, out.rules.max_gap))
    return refuse("--max-gap " + max_gap + ": not a duration (90s, 30m, 3h, 1d)");
  if (!obs_shift.empty() && !parse_duration(obs_shift, true, out.obs_shift))
    return refuse("--obs-shift " + obs_shift + ": not a duration (90s, -20m, 3h, 1d)");
  // Zero is accepted; a negative distance is refused.
  if (!match_km.empty() && (!parse_real(match_km, out.match_km) || out.match_km < 0))
    return refuse("--match-km " + match_km + ": not a distance in km");
  // One scratch value serves both bounds, since each is copied into out as soon as it parses.
  std::int64_t time = 0;
  if (!from.empty()) {
    if (!parse_time(from, false, time))
      return refuse("--from " + from + ": not a time (YYYY-MM-DD or YYYY-MM-DDThh:mm)");
    out.from = time;
  }
  if (!to.empty()) {
    if (!parse_time(to, true, time))
      return refuse("--to " + to + ": not a time (YYYY-MM-DD or YYYY-MM-DDThh:mm)");
    out.to = time;
  }
  // Equal bounds are allowed. --from 2021-03-05 --to 2021-03-05 covers that day from 00:00:00
  // through 23:59:59.
  if (out.from && out.to && *out.from > *out.to)
    return refuse("--from " + from + " is after --to " + to);
  // These thresholds are not range-checked here; any finite number parse_real accepts is stored.
  double value = 0;
  if (!dir_min_hs.empty()) {
    if (!parse_real(dir_min_hs, value))
      return refuse("--dir-min-hs " + dir_min_hs + ": not a number");
    out.dir_min_hs = value;
  }
  if (!peak_threshold.empty()) {
    if (!parse_real(peak_threshold, value))
      return refuse("--peak-threshold " + peak_threshold + ": not a number");
    out.peak_threshold = value;
  }
  return command_line_outcome::run;
}

}  // namespace evaluate
