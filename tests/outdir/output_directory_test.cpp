// The output directory library on its own: the lock, files created new and
// never through a link, stale temporaries, the manifest's names, the commit.
#include "outdir/output_directory.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "runtime/platform.hpp"
#include "support/scratch_dir.hpp"

namespace fs = std::filesystem;
using testing_support::scratch_dir;

namespace {

// Runs the step and returns the message of a runtime::run_failure it throws, or "(no failure)"
// when it returns normally, so a test comparing against an expected message also fails if the step
// unexpectedly succeeds; any other exception passes through.
std::string failure_of(const std::function<void()>& step) {
  try {
    step();
  } catch (const runtime::run_failure& f) {
    return f.message;
  }
  return "(no failure)";
}

// write_all takes a sequence of pieces, so the bytes go in as a one-element array; a failing
// ASSERT_EQ here leaves only this helper, not the calling test.
void write_to(int fd, std::string_view bytes) {
  const std::string_view pieces[1] = {bytes};
  ASSERT_EQ(runtime::platform::write_all(fd, pieces).error, 0);
}

// The first open creates the directory and holds the lock until release; meanwhile a second open
// and a recovery are refused with the same message, and after release a third open finds the
// directory already there, so created is false.
TEST(outdir, a_second_holder_of_the_lock_is_refused_until_the_first_lets_go) {
  scratch_dir scratch;
  const std::string path = scratch.file("out");
  outdir::directory first, second, third;
  bool recovered = false;
  outdir::open_directory(first, path, recovered);
  EXPECT_TRUE(first.created);
  EXPECT_EQ(failure_of([&] { outdir::open_directory(second, path, recovered); }),
            "another run is writing to " + path);
  EXPECT_EQ(failure_of([&] { outdir::recover_directory(path); }),
            "another run is writing to " + path);
  outdir::release(first);
  outdir::open_directory(third, path, recovered);
  EXPECT_FALSE(third.created);
  outdir::abandon(third);
}

TEST(outdir, stale_temporaries_go_without_following_links_and_a_planted_name_is_refused) {
  scratch_dir scratch;
  fs::create_directories(scratch.file("out"));
  fs::create_directories(scratch.file("victim"));
  scratch.write("victim/kept.txt", "not ours\n");
  fs::create_directory_symlink(scratch.file("victim"),
                               scratch.file("out/.quillmore-prepare.stage"));
  fs::create_symlink(scratch.file("victim/kept.txt"),
                     scratch.file("out/.quillmore-prepare.x.spool"));
  scratch.write("out/.quillmore-prepare.41001_obs.txt.tmp", "left by a killed run\n");
  scratch.write("out/notes.txt", "the user's own\n");

  outdir::directory dir;
  bool recovered = false;
  outdir::open_directory(dir, scratch.file("out"), recovered);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(scratch.file("out")))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  // The .tmp and .spool entries are gone, the stage is now a real folder, the lock file is new and
  // the user's file stays; the list is sorted to match std::sort above.
  EXPECT_EQ(names,
            (std::vector<std::string>{".quillmore-prepare.stage", ".quillmore.lock", "notes.txt"}));
  EXPECT_FALSE(fs::is_symlink(scratch.file("out/.quillmore-prepare.stage")));
  EXPECT_EQ(scratch.read("victim/kept.txt"), "not ours\n");

  // A link planted in the staging folder under a name the run will write.
  fs::create_symlink(scratch.file("victim/kept.txt"),
                     scratch.file("out/.quillmore-prepare.stage/41001_obs.txt"));
  // The staged name already exists as a link, so creating it fails instead of writing through the
  // link; the unchanged victim file confirms nothing was written there.
  EXPECT_EQ(failure_of([&] { outdir::begin_file(dir, "41001_obs.txt"); }),
            "cannot write in the output directory " + scratch.file("out") + ": File exists");
  EXPECT_EQ(scratch.read("victim/kept.txt"), "not ours\n");
  outdir::abandon(dir);
}

// The old manifest mixes proper names with a parent path, a subpath and the lock's own name, which
// manifest_names must leave out.
TEST(outdir, the_commit_puts_the_files_in_place_writes_the_manifest_and_removes_old_files) {
  scratch_dir scratch;
  fs::create_directories(scratch.file("out"));
  scratch.write("out/old.txt", "old\n");
  scratch.write("out/b.txt", "old b\n");
  scratch.write("out/.quillmore.manifest",
                "old.txt\nb.txt\n../outside.txt\nsub/x\n.quillmore.lock\n");
  outdir::directory dir;
  bool recovered = false;
  outdir::open_directory(dir, scratch.file("out"), recovered);
  bool present = false;
  // Of the five lines only old.txt and b.txt survive, returned sorted as b.txt, old.txt; present
  // is set because the manifest file exists.
  EXPECT_EQ(outdir::manifest_names(dir, present), (std::vector<std::string>{"b.txt", "old.txt"}));
  EXPECT_TRUE(present);
  // Each staged file is begun, written with "new <name>" and finished, so the commit has a.txt and
  // b.txt to put in place.
  for (const char* name : {"a.txt", "b.txt"}) {
    const int fd = outdir::begin_file(dir, name);
    write_to(fd, std::string("new ") + name + "\n");
    outdir::finish_file(dir, name, fd);
  }
  fs::create_directory(scratch.file("out/olddir"));  // a directory of that name is not ours
  // Of the names in the last list, old.txt is a file and is deleted, olddir is a directory and is
  // kept, and gone.txt does not exist; so removed holds only old.txt, and the new manifest lists
  // exactly the staged files.
  outdir::commit(dir, {"b.txt"}, {"old.txt", "olddir", "gone.txt"});
  EXPECT_TRUE(fs::is_directory(scratch.file("out/olddir")));
  EXPECT_EQ(scratch.read("out/a.txt"), "new a.txt\n");
  EXPECT_EQ(scratch.read("out/b.txt"), "new b.txt\n");
  EXPECT_EQ(scratch.read("out/.quillmore.manifest"), "a.txt\nb.txt\n");
  EXPECT_FALSE(fs::exists(scratch.file("out/old.txt")));
  EXPECT_FALSE(fs::exists(scratch.file("out/.quillmore.journal")));
  EXPECT_FALSE(fs::exists(scratch.file("out/.quillmore-prepare.stage")));
  EXPECT_EQ(dir.removed, (std::vector<std::string>{"old.txt"}));
}

// out/b.txt is a directory, so the staged b.txt cannot take its place; the commit must find this
// before moving anything, which is why a.txt keeps its old content and no journal is left.
TEST(outdir, a_target_that_cannot_be_replaced_stops_the_commit_before_anything_changes) {
  scratch_dir scratch;
  fs::create_directories(scratch.file("out/b.txt"));
  scratch.write("out/a.txt", "old a\n");
  outdir::directory dir;
  bool recovered = false;
  outdir::open_directory(dir, scratch.file("out"), recovered);
  for (const char* name : {"a.txt", "b.txt"}) {
    const int fd = outdir::begin_file(dir, name);
    outdir::finish_file(dir, name, fd);
  }
  EXPECT_EQ(failure_of([&] { outdir::commit(dir, {}, {}); }),
            "cannot replace " + scratch.file("out/b.txt") + ": it is a directory");
  EXPECT_EQ(scratch.read("out/a.txt"), "old a\n");
  EXPECT_FALSE(fs::exists(scratch.file("out/.quillmore.journal")));
  outdir::abandon(dir);
  EXPECT_FALSE(fs::exists(scratch.file("out/.quillmore-prepare.stage")));
}

// Changing only the last character must change the checksum, and the checksum of empty input is
// pinned to a fixed value.
TEST(outdir, a_block_checksum_tells_a_changed_byte) {
  EXPECT_NE(outdir::block_checksum("41001 2024 03 02"), outdir::block_checksum("41001 2024 03 03"));
  EXPECT_EQ(outdir::block_checksum(""), 2166136261u);
}

}  // namespace
