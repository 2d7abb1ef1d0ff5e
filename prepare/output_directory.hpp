// prepare/output_directory.hpp
//
// The output directory of a preparation, over outdir/: every file is written
// complete in the staging folder and the whole set is committed only when the
// preparation (and with --convert the conversion) has succeeded; a failed run
// leaves the directory as it was. Spool files keep a station's records from
// the hourly files until its turn, in checked blocks.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/file_names.hpp"
#include "outdir/output_directory.hpp"

namespace prepare {

using conversion::catalogue_name;
inline constexpr std::string_view qc_file_name = "qc.csv";
inline constexpr std::string_view page_file_name = "report.html";
inline constexpr std::string_view conversion_log_name = "convert.log";
inline constexpr std::string_view temporary_prefix = outdir::temporary_prefix;

// "<ID>_obs.txt": NDBC's ids are letters and digits only, so no NDBC file is
// ever named this way.
std::string observation_file_name(std::string_view station);
// True for names this program writes: the catalogue, observation files,
// qc.csv, report.html and temporary files. Files of the conversion (*_NDBC.IMEDS,
// *_NDBC.nc, convert.log) count too, so that a directory given as input may
// hold the results of an earlier run.
bool is_preparer_output_name(std::string_view name);
bool is_observation_file_name(std::string_view name);

// An output file being written in the staging folder, in large blocks.
struct output_file {
  std::string name;    // in the output directory
  std::string target;  // full path it will have
  int fd = -1;
  std::vector<char> buffer;
};

struct output_directory {
  outdir::directory dir;
  std::vector<std::string> old_names;  // the previous set, from its manifest
  std::string path;
};

// All of these throw runtime::run_failure with a message naming the file.
// Takes the directory's lock; a directory holding a catalogue that no
// manifest vouches for is refused unless `force`.
void open_output_directory(output_directory& dir, const std::string& path, bool force);
void begin_file(output_directory& dir, output_file& file, std::string_view name);
void write_bytes(output_file& file, std::string_view bytes);
void end_file(output_directory& dir, output_file& file);
// Closes a file that is not to be finished (its bytes go with the staging folder).
void drop_file(output_file& file) noexcept;
// Full paths of the files the commit will put in place, and of the old files
// it will remove (those of the previous set that this run does not write).
std::vector<std::string> target_paths(const output_directory& dir);
std::vector<std::string> old_file_paths(const output_directory& dir);
// Puts the new set in place, observation files first, then the catalogue,
// then every other file (the conversion's last), and removes the old files.
void commit_output(output_directory& dir);
// Removes whatever this run left (never throws).
void abandon_output(output_directory& dir, output_file* open_file) noexcept;

// A station's spool: blocks appended as its records arrive, each checked when
// read back onto the end of `arena`; `bytes` is what append_spool returned in all.
std::uint64_t append_spool(output_directory& dir, std::string_view station,
                           std::string_view records);
void read_spool_back(output_directory& dir, std::string_view station, std::uint64_t bytes,
                     std::vector<char>& arena);
// The same, calling `after_each_block` once each block is on the arena (a
// block holds whole records), so that the caller can keep the arena small.
void read_spool_blocks(output_directory& dir, std::string_view station, std::uint64_t bytes,
                       std::vector<char>& arena,
                       const std::function<void(std::vector<char>&)>& after_each_block);

// Throws runtime::run_failure (status 130 or 143) once SIGINT or SIGTERM came.
void stop_if_requested();

}  // namespace prepare
