// prepare/output_directory.hpp
//
// The output directory of a preparation. Every file is written under a
// temporary name beside its target and renamed into place only when the whole
// preparation has succeeded, observation files first and the catalogue last;
// a failed run removes its temporary files (and the directory, if it made it),
// so the directory is left as it was.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace prepare {

inline constexpr std::string_view catalogue_name = "NDBC_Stations.txt";
inline constexpr std::string_view qc_file_name = "qc.csv";
inline constexpr std::string_view page_file_name = "report.html";
inline constexpr std::string_view temporary_prefix = ".quillmore-prepare.";

// "<ID>_obs.txt": NDBC's ids are letters and digits only, so no NDBC file is
// ever named this way.
std::string observation_file_name(std::string_view station);
// True for names this program writes: the catalogue, observation files,
// qc.csv, report.html and temporary files. Files of the conversion (*.IMEDS) count too, so that a
// directory given as input may hold the results of an earlier run.
bool is_preparer_output_name(std::string_view name);
bool is_observation_file_name(std::string_view name);

// An output file under a temporary name, written in large blocks.
struct output_file {
  std::string target;     // full path it will have
  std::string temporary;  // full path while being written
  std::FILE* stream = nullptr;
  std::vector<char> buffer;
};

struct output_directory {
  std::string path;
  bool created = false;                  // made by this run: removed again if the run fails
  std::vector<std::string> temporaries;  // written, waiting to be renamed
  std::vector<std::string> targets;
};

// All of these throw preparation_failure with a message naming the file.
void open_output_directory(output_directory& dir, const std::string& path);
void begin_file(output_directory& dir, output_file& file, std::string_view name);
void write_bytes(output_file& file, std::string_view bytes);
void end_file(output_directory& dir, output_file& file);
// Renames every finished file into place, in the order they were begun but
// with the catalogue last.
void commit_output(output_directory& dir);
// Observation files an earlier run left for stations not in `stations`
// (sorted), which the caller removes.
std::vector<std::string> stale_observation_files(const output_directory& dir,
                                                 const std::vector<std::string>& stations);
// Removes whatever this run left (never throws).
void abandon_output(output_directory& dir, output_file* open_file) noexcept;

// Removes temporary files an earlier, interrupted run left.
void remove_stale_temporaries(const output_directory& dir);

std::string spool_path(const output_directory& dir, std::string_view station);
// Where a station's rows of qc.csv wait when they are too many to hold.
std::string qc_part_path(const output_directory& dir, std::string_view station);

}  // namespace prepare
