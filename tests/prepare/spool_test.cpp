// Spool files: what goes in comes back, and a spool that changed on the disk
// is an error naming it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "prepare/output_directory.hpp"
#include "runtime/run_failure.hpp"
#include "support/scratch_dir.hpp"

namespace fs = std::filesystem;
using testing_support::scratch_dir;

namespace {

// Appends two blocks under one station key and adds up the byte counts that append_spool returns.
// The test then checks two things: read_spool_back adds the blocks, in order, after what the arena
// already holds, and the spool file no longer exists afterwards.
TEST(spool, blocks_come_back_in_order_and_the_file_goes) {
  scratch_dir scratch;
  prepare::output_directory dir;
  prepare::open_output_directory(dir, scratch.file("out"), false);
  std::uint64_t bytes = prepare::append_spool(dir, "41001", "first block\n");
  bytes += prepare::append_spool(dir, "41001", "second\n");
  // The arena starts with one byte so that the expected text can show the read appends rather than
  // replaces: the result must still begin with '>'.
  std::vector<char> arena = {'>'};
  prepare::read_spool_back(dir, "41001", bytes, arena);
  EXPECT_EQ(std::string(arena.begin(), arena.end()), ">first block\nsecond\n");
  // The spool file's name is built from the output directory and the key given to append_spool, so
  // key "41001" maps to this path.
  EXPECT_FALSE(fs::exists(scratch.file("out/.quillmore-prepare.41001.spool")));
  prepare::abandon_output(dir, nullptr);
}

TEST(spool, a_spool_damaged_on_the_disk_is_an_error_naming_it) {
  // Each case writes one record, damages the spool file on disk, and expects read_spool_back to
  // throw a run_failure with status 2. Its message must be the spool path followed by the case's
  // text.
  struct test_case {
    const char* name;
    void (*damage)(const std::string& path);
    std::string message;  // after the path
  };
  const test_case cases[] = {
      {"a changed byte",
       [](const std::string& path) {
         std::string bytes = testing_support::read_file(path);
         // Flipping the low bit of the second-to-last byte changes the content but not the file
         // length, so only a check of block content can notice it.
         bytes[bytes.size() - 2] ^= 1;
         testing_support::write_file(path, bytes);
       },
       " is damaged: a block does not hold what was written"},
      {"cut short", [](const std::string& path) { fs::resize_file(path, fs::file_size(path) - 3); },
       " is damaged: shorter than written"},
      {"longer",
       [](const std::string& path) {
         // One extra byte makes the file longer than the total that append_spool reported.
         testing_support::write_file(path, testing_support::read_file(path) + "x");
       },
       " is damaged: not the length written"},
      {"a length past the end",
       [](const std::string& path) {
         std::string bytes = testing_support::read_file(path);
         // The expected message treats this overwrite as a block length that reaches past the end
         // of the file.
         bytes[3] = '\x7f';
         testing_support::write_file(path, bytes);
       },
       " is damaged: a block runs past the end"},
  };
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_dir scratch;
    prepare::output_directory dir;
    prepare::open_output_directory(dir, scratch.file("out"), false);
    const std::uint64_t bytes = prepare::append_spool(dir, "41001", "2024 03 02 00 50 1.4\n");
    const std::string path = scratch.file("out/.quillmore-prepare.41001.spool");
    c.damage(path);
    std::vector<char> arena;
    try {
      prepare::read_spool_back(dir, "41001", bytes, arena);
      // Reached only when nothing is thrown. A run_failure with another message fails through the
      // checks in the handler instead.
      ADD_FAILURE() << "no failure";
    } catch (const runtime::run_failure& f) {
      EXPECT_EQ(f.message, path + c.message);
      EXPECT_EQ(f.status, 2);
    }
    prepare::abandon_output(dir, nullptr);
  }
}

// After one good append, the spool is swapped for a symbolic link to a file outside the output
// directory. A further append and a read-back must both fail, and the link's target must come
// through unchanged.
TEST(spool, a_spool_replaced_by_a_link_is_not_followed) {
  scratch_dir scratch;
  prepare::output_directory dir;
  prepare::open_output_directory(dir, scratch.file("out"), false);
  scratch.write("victim.txt", "not ours\n");
  const std::string path = scratch.file("out/.quillmore-prepare.41001.spool");
  const std::uint64_t bytes = prepare::append_spool(dir, "41001", "records\n");
  fs::remove(path);
  fs::create_symlink(scratch.file("victim.txt"), path);
  try {
    prepare::append_spool(dir, "41001", "more\n");
    ADD_FAILURE() << "no failure";
  } catch (const runtime::run_failure& f) {
    // The text after the path is the system's description of ELOOP, the error for a symbolic link
    // met where none is followed.
    EXPECT_EQ(f.message, "cannot write " + path + ": Too many levels of symbolic links");
  }
  std::vector<char> arena;
  try {
    prepare::read_spool_back(dir, "41001", bytes, arena);
    ADD_FAILURE() << "no failure";
  } catch (const runtime::run_failure& f) {
    EXPECT_EQ(f.message, "cannot read back " + path + ": Too many levels of symbolic links");
  }
  // Proves that neither the failed write nor the failed read touched the link's target.
  EXPECT_EQ(scratch.read("victim.txt"), "not ours\n");
  prepare::abandon_output(dir, nullptr);
}

}  // namespace
