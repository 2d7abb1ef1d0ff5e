// outdir/output_directory.hpp
//
// An output directory that one run at a time writes, and that holds at every
// moment either the complete set of files of the run before or the complete
// set of this run, never a mix, whatever ends the run.
//
// - A run holds a lock on DIR/.quillmore.lock for its whole life; a second run
//   is refused at once, without touching anything.
// - New files are written, complete and synced, in a hidden staging folder
//   (.quillmore-prepare.stage), each created new and never through a link.
// - The commit writes DIR/.quillmore.journal, the list of every rename and
//   removal to come, before the first of them; a run that finds a journal
//   finishes what it lists (roll forward) before anything else. The manifest,
//   DIR/.quillmore.manifest, names the files of the committed set, so that
//   the next run removes exactly the old files that it does not write again.
// - Every name under DIR that starts with .quillmore-prepare. belongs to a
//   run; once the lock is held no live run owns one, so they are removed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/run_failure.hpp"

namespace outdir {

inline constexpr std::string_view lock_name = ".quillmore.lock";
inline constexpr std::string_view journal_name = ".quillmore.journal";
inline constexpr std::string_view manifest_name = ".quillmore.manifest";
inline constexpr std::string_view temporary_prefix = ".quillmore-prepare.";
inline constexpr std::string_view staging_name = ".quillmore-prepare.stage";

// For tests only: QUILLMORE_PREPARE_COMMIT_FAULT=fail:K makes the K-th rename
// of a commit fail, stop:K ends the process (status 137) right after it.
inline constexpr const char* commit_fault_variable = "QUILLMORE_PREPARE_COMMIT_FAULT";

// Every function that can fail throws runtime::run_failure; the message
// names the file.

struct directory {
  std::string path;
  bool created = false;  // made by this run: taken away again if the run fails
  int lock_fd = -1;
  std::string staging;             // full path of the staging folder, once made
  std::vector<std::string> names;  // finished files in the staging folder, in order
  bool journal_written = false;    // from here on the commit is finished, never undone
  bool committed = false;
  std::vector<std::string> removed;  // old files the commit removed
};

// Opens DIR (made when missing, its parent existing), takes its lock, finishes
// a commit an earlier run left (`recovered` then true) and removes stale
// temporaries. Another run holding the lock: status 2, "another run is writing
// to DIR".
void open_directory(directory& dir, const std::string& path, bool& recovered);

// The lock and the roll forward alone (quillmore-prepare --recover): false
// when there was nothing to finish.
bool recover_directory(const std::string& path);

// The committed set's names, from the manifest; `present` false without one.
std::vector<std::string> manifest_names(const directory& dir, bool& present);

std::string join(std::string_view dir, std::string_view name);

// A new file in the staging folder under its final name; the caller writes to
// the descriptor and hands it to finish_file, which syncs and closes it.
int begin_file(directory& dir, std::string_view name);
void finish_file(directory& dir, std::string_view name, int fd);
// The staging folder (made on first use), where a child process may write
// files that add_staged_files then takes in.
const std::string& staging_folder(directory& dir);
// Every regular file in the staging folder that is not yet listed, in name
// order, added to the list; returns them.
std::vector<std::string> add_staged_files(directory& dir);

// Replaces the committed set by the staged files, in the order `order` gives
// (names of the list; the rest follow in list order), removes `removals` (old
// files of the previous set), and writes the manifest of the new set.
// Refused before anything changes when a target cannot be replaced.
void commit(directory& dir, const std::vector<std::string>& order,
            const std::vector<std::string>& removals);

// Removes what this run left under the temporary prefix (never throws);
// once the commit has begun, the staging folder stays for the run that
// finishes it. A directory this run made goes too, lock file and all.
void abandon(directory& dir) noexcept;

// The lock ends with the process; this closes it before.
void release(directory& dir) noexcept;

// ---------------------------------------------------------------------------
// Throws run_failure{"interrupted...", status} once a stop was requested
// (runtime/stop_requests.hpp).
void stop_if_requested();

// A check that each block of a spool file comes back as written.
std::uint32_t block_checksum(std::string_view bytes) noexcept;

}  // namespace outdir
