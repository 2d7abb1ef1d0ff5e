// evaluate/output_files.hpp
//
// The output directory, written through outdir/ as the preparer's is: the run
// holds the directory's lock from start to end, writes every file complete in
// the staging folder, and puts the whole set in place with one commit through
// the journal, which also writes the manifest and removes the files of the
// previous set that this run does not write again. A commit that an earlier
// run left half done is finished first. A run that fails leaves the directory
// as it was (and takes it away if it made it). A directory whose manifest
// names files of another program (a preparer's) is refused: this run's
// manifest would disown them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "outdir/output_directory.hpp"

namespace evaluate {

class output_files {
 public:
  // Opens (or makes) the directory and takes its lock; throws evaluation_failure.
  explicit output_files(std::string dir);
  ~output_files();  // removes what was not committed
  output_files(const output_files&) = delete;
  output_files& operator=(const output_files&) = delete;

  // A new file, written through write(file, ...); returns its number.
  std::size_t begin(std::string_view name);
  void write(std::size_t file, std::string_view text);
  // Finishes every file and commits the set; returns the old files removed.
  std::vector<std::string> commit();

 private:
  struct file {
    std::string name;
    int fd = -1;
    std::vector<char> buffer;  // written in large blocks
  };
  void flush(file& f);
  std::string path_;
  outdir::directory dir_;
  std::vector<std::string> old_names_;  // the previous set, from its manifest
  std::vector<file> files_;
};

// True for the names quillmore-evaluate writes.
bool is_evaluation_file_name(std::string_view name);

}  // namespace evaluate
