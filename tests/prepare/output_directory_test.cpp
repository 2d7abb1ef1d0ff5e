// The preparer's output directory under faults, as whole processes: a run
// that finds the directory locked, a commit that fails or ends at each of its
// renames and the run that finishes it, a conversion that fails, signals, and
// a directory holding files that no manifest vouches for.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/held_lock.hpp"
#include "support/ndbc_headers.hpp"
#include "support/run_program.hpp"
#include "support/scratch_dir.hpp"
#include "support/small_disk.hpp"

namespace fs = std::filesystem;
using testing_support::program_result;
using testing_support::run_options;
using testing_support::scratch_dir;

namespace {

using testing_support::realtime_header;

// `count` ten-minute records from 2024-03-01 00:00 on, newest first as NDBC
// writes them, with a wave height that tells runs apart.
std::string realtime(int count, const char* height) {
  std::string text(realtime_header);
  for (int i = count - 1; i >= 0; --i) {
    char line[160];
    std::snprintf(line, sizeof line,
                  "2024 03 %02d %02d %02d 220 6.0 7.0 %s 10 6.%d 195 1012.5 9.9 11.1 MM MM MM MM\n",
                  1 + i / 144, i / 6 % 24, i % 6 * 10, height, 2 + i % 2);
    text += line;
  }
  return text;
}

program_result prepare(const scratch_dir& dir, std::vector<std::string> arguments,
                       std::vector<std::pair<std::string, std::string>> environment = {}) {
  run_options options;
  options.program = QUILLMORE_PREPARE_BINARY;
  options.arguments = std::move(arguments);
  options.environment = std::move(environment);
  // The report page shows the run's time: fixed, so that two runs' sets compare.
  options.environment.emplace_back("QUILLMORE_PREPARE_NOW", "2026-01-02T03:04");
  return testing_support::run_program(dir.path(), options);
}

// Every file under a directory, by relative name, with its bytes (the lock
// file, empty and kept for good, included).
std::map<std::string, std::string> snapshot(const std::string& directory) {
  std::map<std::string, std::string> files;
  if (!fs::exists(directory)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(directory))
    if (entry.is_regular_file() || entry.is_symlink())
      files[fs::relative(entry.path(), directory).string()] =
          entry.is_symlink() ? "-> " + fs::read_symlink(entry.path()).string()
                             : testing_support::read_file(entry.path().string());
  return files;
}

// Five stations with positions, in files named for them.
void write_stations(const scratch_dir& dir, const char* height, int records) {
  fs::create_directories(dir.file("in"));
  for (const char* id : {"41001", "41002", "41003", "41004", "41005"})
    dir.write(std::string("in/") + id + ".txt", realtime(records, height));
}

std::vector<std::string> positions() {
  return {"--position", "41001,34.5,-72.25", "--position", "41002,31.75,-74.8",
          "--position", "41003,30.1,-70.1",  "--position", "41004,32.5,-79.1",
          "--position", "41005,33.0,-75.0"};
}

std::vector<std::string> arguments(std::vector<std::string> more) {
  std::vector<std::string> all = positions();
  all.insert(all.end(), more.begin(), more.end());
  return all;
}

using testing_support::held_lock;

TEST(output_directory, a_run_stops_at_once_while_another_holds_the_directory) {
  scratch_dir dir;
  write_stations(dir, "1.4", 6);
  ASSERT_EQ(prepare(dir, arguments({"--out", "out", "in"})).exit_status, 0);
  write_stations(dir, "2.5", 6);
  const auto before = snapshot(dir.path());
  held_lock lock(dir.file("out"));
  ASSERT_TRUE(lock.locked());
  for (const std::vector<std::string>& run :
       {arguments({"--out", "out", "--convert", "in"}), {"--recover", "--out", "out"}}) {
    program_result r = prepare(dir, run);
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.err, "quillmore-prepare: another run is writing to out\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(snapshot(dir.path()), before);
  }
}

// The set a run leaves in a directory: its files and its manifest.
std::map<std::string, std::string> committed_set(const std::string& out) {
  std::map<std::string, std::string> files = snapshot(out);
  files.erase(".quillmore.lock");
  return files;
}

TEST(output_directory, a_commit_that_fails_or_ends_at_any_rename_is_finished_by_the_next_run) {
  // The old set: five stations converted. The new set: three stations, not
  // converted, with other wave heights: it replaces three observation files,
  // the catalogue and the manifest, and removes two observation files and
  // the four IMEDS files.
  scratch_dir model;
  write_stations(model, "1.4", 6);
  const std::vector<std::string> old_run = arguments({"--out", "out", "--convert", "in"});
  const std::vector<std::string> new_run =
      arguments({"--out", "out", "in/41001.txt", "in/41003.txt", "in/41005.txt"});
  ASSERT_EQ(prepare(model, old_run).exit_status, 0);
  const auto old_set = committed_set(model.file("out"));
  write_stations(model, "2.5", 6);
  program_result clean = prepare(model, new_run);
  ASSERT_EQ(clean.exit_status, 0) << clean.err;
  const auto new_set = committed_set(model.file("out"));
  ASSERT_EQ(old_set.size(), 14u);
  ASSERT_EQ(new_set.size(), 7u);

  struct test_case {
    std::string fault;
    int status;
    bool recover_alone;  // --recover, else the next run finishes the commit
    std::string err;     // of the run that fails
  };
  // The renames: 41001, 41003 and 41005's files, the catalogue, qc.csv,
  // report.html, the manifest.
  auto failed_rename = [](const std::string& name) {
    return "quillmore-prepare: cannot rename out/.quillmore-prepare.stage/" + name + " to out/" +
           name +
           ": Input/output error (QUILLMORE_PREPARE_COMMIT_FAULT)\n"
           "  the next run that writes to out finishes this commit\n";
  };
  const test_case cases[] = {
      {"fail:1", 2, true, failed_rename("41001_obs.txt")},
      {"fail:3", 2, false, failed_rename("41005_obs.txt")},
      {"fail:5", 2, true, failed_rename("qc.csv")},
      {"fail:7", 2, false, failed_rename(".quillmore.manifest")},
      {"stop:1", 137, false, ""},
      {"stop:4", 137, true, ""},
      {"stop:5", 137, false, ""},
      {"stop:7", 137, true, ""},
  };
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.fault);
    scratch_dir dir;
    write_stations(dir, "1.4", 6);
    ASSERT_EQ(prepare(dir, old_run).exit_status, 0);
    write_stations(dir, "2.5", 6);
    program_result faulty = prepare(dir, new_run, {{"QUILLMORE_PREPARE_COMMIT_FAULT", c.fault}});
    EXPECT_EQ(faulty.exit_status, c.status) << faulty.err;
    EXPECT_EQ(faulty.err, c.err);
    EXPECT_TRUE(fs::exists(dir.file("out/.quillmore.journal")));
    if (c.recover_alone) {
      program_result r = prepare(dir, {"--recover", "--out", "out"});
      EXPECT_EQ(r.exit_status, 0);
      EXPECT_EQ(r.err,
                "quillmore-prepare: finished the commit that an interrupted run left in out\n");
      EXPECT_EQ(committed_set(dir.file("out")), new_set);
    } else {
      // The next run finishes the commit, then makes a set of its own: the
      // same as the clean one, as its inputs are the same.
      program_result r = prepare(dir, new_run);
      EXPECT_EQ(r.exit_status, 0);
      EXPECT_EQ(r.err,
                "quillmore-prepare: finished the commit that an interrupted run left in out\n" +
                    clean.err);
      EXPECT_EQ(committed_set(dir.file("out")), new_set);
    }
  }
}

TEST(output_directory, recover_without_an_interrupted_commit_does_nothing) {
  scratch_dir dir;
  write_stations(dir, "1.4", 6);
  ASSERT_EQ(prepare(dir, arguments({"--out", "out", "in"})).exit_status, 0);
  const auto before = snapshot(dir.path());
  program_result r = prepare(dir, {"--out=out", "--recover"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "quillmore-prepare: no interrupted commit in out\n");
  EXPECT_EQ(snapshot(dir.path()), before);
  for (const std::vector<std::string>& more :
       {std::vector<std::string>{"in"}, {"--force"}, {"--station", "41001"}}) {
    std::vector<std::string> args = {"--recover", "--out", "out"};
    args.insert(args.end(), more.begin(), more.end());
    program_result refused = prepare(dir, args);
    EXPECT_EQ(refused.exit_status, 2);
    EXPECT_EQ(refused.err,
              "quillmore-prepare: --recover takes --out DIR and nothing else\n"
              "Run 'quillmore-prepare --help' for the options.\n");
    EXPECT_EQ(snapshot(dir.path()), before);
  }
}

TEST(output_directory, a_damaged_journal_is_reported_and_nothing_is_touched) {
  scratch_dir dir;
  write_stations(dir, "1.4", 6);
  ASSERT_EQ(prepare(dir, arguments({"--out", "out", "in"})).exit_status, 0);
  dir.write("out/.quillmore.journal", "quillmore journal\nrename ../../etc/passwd\nend 1\n");
  const auto before = snapshot(dir.path());
  program_result r = prepare(dir, arguments({"--out", "out", "in"}));
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_EQ(r.err,
            "quillmore-prepare: out/.quillmore.journal is damaged (line 2); it was not written by "
            "this program\n");
  EXPECT_EQ(snapshot(dir.path()), before);
}

TEST(output_directory, a_catalogue_without_a_manifest_is_replaced_only_with_force) {
  scratch_dir dir;
  write_stations(dir, "1.4", 6);
  fs::create_directory(dir.file("out"));
  dir.write("out/NDBC_Stations.txt",
            "2\n42904 -80.0 25.0 42904_obs.txt\nMYST -81 26 MYST_obs.txt\n");
  dir.write("out/42904_obs.txt", "made by hand\n");
  dir.write("out/MYST_obs.txt", "made by hand\n");
  const auto before = snapshot(dir.path());
  program_result refused = prepare(dir, arguments({"--out", "out", "in/41001.txt"}));
  EXPECT_EQ(refused.exit_status, 2);
  EXPECT_EQ(refused.err,
            "quillmore-prepare: out/NDBC_Stations.txt was not written by quillmore-prepare (out "
            "has no .quillmore.manifest): choose another --out directory, or give --force to "
            "replace the catalogue\n");
  auto after = snapshot(dir.path());
  after.erase("out/.quillmore.lock");
  EXPECT_EQ(after, before);

  program_result forced = prepare(dir, arguments({"--out", "out", "--force", "in/41001.txt"}));
  ASSERT_EQ(forced.exit_status, 0) << forced.err;
  EXPECT_EQ(dir.read("out/NDBC_Stations.txt"), "1\n41001 -72.25 34.5 41001_obs.txt\n");
  EXPECT_EQ(dir.read("out/42904_obs.txt"), "made by hand\n");
  EXPECT_EQ(dir.read("out/MYST_obs.txt"), "made by hand\n");
  EXPECT_EQ(dir.read("out/.quillmore.manifest"),
            "41001_obs.txt\nNDBC_Stations.txt\nqc.csv\nreport.html\n");
}

// quillmore-evaluate writes its directory the same way; its files are not
// old files of ours to remove.
TEST(output_directory, another_programs_set_is_refused_and_left_as_it_was) {
  scratch_dir dir;
  write_stations(dir, "1.4", 6);
  fs::create_directory(dir.file("out"));
  dir.write("out/stats.csv", "model,quantity\n");
  dir.write("out/.quillmore.manifest", "stats.csv\n");
  const auto before = snapshot(dir.path());
  program_result r = prepare(dir, arguments({"--out", "out", "in/41001.txt"}));
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_EQ(r.err,
            "quillmore-prepare: --out out holds the files of another program (its "
            ".quillmore.manifest names stats.csv): choose another --out directory\n");
  auto after = snapshot(dir.path());
  after.erase("out/.quillmore.lock");
  EXPECT_EQ(after, before);
}

TEST(output_directory, a_conversion_that_fails_midway_leaves_the_previous_set_as_it_was) {
  // 100 records a station: an observation file is about 11 KB, an IMEDS file
  // grows by about 3 KB a station. Under a file-size limit of 12 KB the
  // preparation goes through and the conversion fails in the middle of the
  // fourth station, with its own report (no signal ends it). The page, which
  // alone is larger than the limit, is left out.
  scratch_dir dir;
  write_stations(dir, "1.4", 100);
  ASSERT_EQ(prepare(dir, arguments({"--out", "out", "--convert", "--no-report", "in"})).exit_status,
            0);
  write_stations(dir, "2.5", 100);
  const auto before = snapshot(dir.path());
  run_options options;
  options.program = QUILLMORE_PREPARE_BINARY;
  options.arguments = arguments({"--out", "out", "--convert", "--no-report", "in"});
  options.file_size_limit = 12000;
  program_result r = testing_support::run_program(dir.path(), options);
  EXPECT_EQ(r.exit_status, 2) << r.err;
  EXPECT_EQ(r.err,
            "At line 78 of file quillmore (unit = 21, file = 'dir_NDBC.IMEDS')\n"
            "quillmore runtime error: File too large\n"
            "quillmore-prepare: the conversion ended with status 2; out is left as it was\n");
  EXPECT_EQ(snapshot(dir.path()), before);
}

TEST(output_directory, a_refused_write_of_convert_log_fails_the_run) {
  // Forty stations of one record: convert.log (about 5.8 KB) is the largest
  // file, the IMEDS files about 5 KB each. Under a file-size limit of 5120
  // bytes only convert.log is refused.
  scratch_dir dir;
  fs::create_directories(dir.file("in"));
  std::vector<std::string> args;
  for (int i = 0; i < 40; ++i) {
    const std::string id = std::to_string(41100 + i);
    dir.write("in/" + id + ".txt", realtime(1, "1.4"));
    args.insert(args.end(), {"--position", id + ",30," + std::to_string(-60 - i)});
  }
  args.insert(args.end(), {"--out", "out", "--convert", "--no-report", "in"});
  ASSERT_EQ(prepare(dir, args).exit_status, 0);
  ASSERT_GT(fs::file_size(dir.file("out/convert.log")), 5120u);
  for (const char* name : {"dir_NDBC.IMEDS", "hs_NDBC.IMEDS", "tp_NDBC.IMEDS", "tm_NDBC.IMEDS"})
    ASSERT_LT(fs::file_size(dir.file(std::string("out/") + name)), 5120u) << name;
  for (int i = 0; i < 40; ++i)
    dir.write("in/" + std::to_string(41100 + i) + ".txt", realtime(1, "2.5"));
  const auto before = snapshot(dir.path());
  run_options options;
  options.program = QUILLMORE_PREPARE_BINARY;
  options.arguments = args;
  options.file_size_limit = 5120;
  program_result r = testing_support::run_program(dir.path(), options);
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "quillmore runtime error: File too large\n"
            "quillmore-prepare: the conversion ended with status 2; out is left as it was\n");
  EXPECT_EQ(snapshot(dir.path()), before);
}

TEST(output_directory, the_converter_reports_a_write_past_the_file_size_limit) {
  scratch_dir dir;
  write_stations(dir, "1.4", 100);
  ASSERT_EQ(prepare(dir, arguments({"--out", "out", "in"})).exit_status, 0);
  run_options options;
  options.file_size_limit = 5000;
  program_result r = testing_support::run_program(dir.file("out"), options);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exit_status, 2);
  const std::string tail = "quillmore runtime error: File too large\n";
  ASSERT_GE(r.err.size(), tail.size());
  EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail);
  const std::string written = dir.read("out/dir_NDBC.IMEDS");
  ASSERT_FALSE(written.empty());
  EXPECT_EQ(written.back(), '\n');
}

// A run started in the background with its standard error in a file.
struct background_run {
  pid_t pid = -1;
  std::string err_path;
};

background_run start(const scratch_dir& dir, const std::vector<std::string>& args) {
  background_run run;
  run.err_path = dir.file("stderr");
  run.pid = fork();
  if (run.pid == 0) {
    if (chdir(dir.path().c_str()) != 0) _exit(126);
    int err = open(run.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(err, 2);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(QUILLMORE_PREPARE_BINARY));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(QUILLMORE_PREPARE_BINARY, argv.data());
    _exit(127);
  }
  return run;
}

TEST(output_directory, a_stop_signal_removes_the_runs_temporaries_and_ends_with_its_status) {
  struct test_case {
    int signal_number;
    int status;
  };
  signal(SIGPIPE, SIG_IGN);  // the run may be gone before the last write
  for (const test_case& c : {test_case{SIGTERM, 143}, test_case{SIGINT, 130}}) {
    SCOPED_TRACE(c.status);
    scratch_dir dir;
    write_stations(dir, "1.4", 6);
    ASSERT_EQ(prepare(dir, arguments({"--out", "out", "in"})).exit_status, 0);
    const auto before = snapshot(dir.path());
    // A station whose file comes through a pipe: the run waits in the middle
    // of it, with another station's file already written in the staging
    // folder.
    ASSERT_EQ(mkfifo(dir.file("41009.txt").c_str(), 0644), 0);
    background_run run = start(dir, arguments({"--position", "41009,30,-70", "--out", "out",
                                               "in/41001.txt", "41009.txt"}));
    int pipe_end = -1;
    for (int tries = 0; pipe_end < 0 && tries < 1000; ++tries) {
      pipe_end = open(dir.file("41009.txt").c_str(), O_WRONLY | O_NONBLOCK);
      if (pipe_end < 0) usleep(10000);
    }
    ASSERT_GE(pipe_end, 0) << "the run did not open its input";
    fcntl(pipe_end, F_SETFL, 0);
    // One record 70,000 times: the pipe takes the last of it only once the
    // run has read past its first look at stop requests (every 65,536
    // records). The signal comes then; the next 70,000 bring the next look.
    std::string records;
    for (int i = 0; i < 70000; ++i)
      records += "2024 03 02 00 50 220 6.0 7.0 1.4 10 6.2 195 1012.5 9.9 11.1 MM MM MM MM\n";
    const std::string first = std::string(realtime_header) + records;
    ASSERT_EQ(write(pipe_end, first.data(), first.size()), static_cast<ssize_t>(first.size()));
    ASSERT_EQ(kill(run.pid, c.signal_number), 0);
    (void)!write(pipe_end, records.data(), records.size());
    close(pipe_end);
    int how = 0;
    ASSERT_EQ(waitpid(run.pid, &how, 0), run.pid);
    ASSERT_TRUE(WIFEXITED(how)) << "ended by signal " << WTERMSIG(how);
    EXPECT_EQ(WEXITSTATUS(how), c.status);
    EXPECT_EQ(testing_support::read_file(run.err_path),
              "quillmore-prepare: interrupted; the output directory is left as it was\n");
    fs::remove(dir.file("41009.txt"));
    fs::remove(run.err_path);
    EXPECT_EQ(snapshot(dir.path()), before);
  }
}

// The one child process of `pid`, from /proc; -1 while there is none.
pid_t only_child_of(pid_t pid) {
  const std::string list = testing_support::read_file("/proc/" + std::to_string(pid) + "/task/" +
                                                      std::to_string(pid) + "/children");
  return list.empty() ? -1 : static_cast<pid_t>(std::stol(list));
}

// Whether a process is stopped (state T in /proc/PID/stat).
bool stopped(pid_t pid) {
  const std::string stat = testing_support::read_file("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t paren = stat.rfind(')');
  return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'T';
}

TEST(output_directory, a_conversion_stopped_by_a_signal_leaves_the_previous_set_as_it_was) {
  struct test_case {
    int signal_number;
    int status;
  };
  for (const test_case& c : {test_case{SIGTERM, 143}, test_case{SIGINT, 130}}) {
    SCOPED_TRACE(c.status);
    scratch_dir dir;
    fs::create_directories(dir.file("in"));
    std::vector<std::string> args;
    for (int i = 0; i < 40; ++i) {
      const std::string id = std::to_string(41100 + i);
      dir.write("in/" + id + ".txt", realtime(3, "1.4"));
      args.insert(args.end(), {"--position", id + ",30," + std::to_string(-60 - i)});
    }
    args.insert(args.end(), {"--out", "out", "--convert", "in"});
    ASSERT_EQ(prepare(dir, args).exit_status, 0);
    for (int i = 0; i < 40; ++i)
      dir.write("in/" + std::to_string(41100 + i) + ".txt", realtime(3, "2.5"));
    const auto before = snapshot(dir.path());

    const std::string err_path = dir.file("stderr");
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir.path().c_str()) != 0) _exit(126);
      const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(err, 2);
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>(QUILLMORE_PREPARE_BINARY));
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(QUILLMORE_PREPARE_BINARY, argv.data());
      _exit(127);
    }
    // The conversion is held still in the middle: the converter, once
    // started, is stopped (SIGSTOP) before the preparer gets the signal, and
    // let go again after.
    pid_t converter = -1;
    for (int tries = 0; converter < 0 && tries < 2000; ++tries) {
      converter = only_child_of(pid);
      if (converter < 0) usleep(5000);
    }
    ASSERT_GT(converter, 0);
    ASSERT_EQ(kill(converter, SIGSTOP), 0);
    for (int tries = 0; !stopped(converter) && tries < 1000; ++tries) usleep(1000);
    ASSERT_TRUE(stopped(converter));
    ASSERT_EQ(kill(pid, c.signal_number), 0);
    usleep(100000);
    kill(converter, SIGCONT);
    int how = 0;
    ASSERT_EQ(waitpid(pid, &how, 0), pid);
    ASSERT_TRUE(WIFEXITED(how)) << "ended by signal " << WTERMSIG(how);
    EXPECT_EQ(WEXITSTATUS(how), c.status);
    const std::string err = testing_support::read_file(err_path);
    const std::string tail =
        "quillmore-prepare: interrupted; the output directory is left as it was\n";
    ASSERT_GE(err.size(), tail.size());
    EXPECT_EQ(err.substr(err.size() - tail.size()), tail);
    fs::remove(err_path);
    EXPECT_EQ(snapshot(dir.path()), before);
  }
}

using testing_support::small_disk;

TEST(output_directory, a_disk_that_fills_during_the_conversion_leaves_the_previous_set) {
  scratch_dir dir;
  small_disk disk(dir.file("out"));
  if (std::string why = disk.mount_it("68k"); !why.empty()) GTEST_SKIP() << why;
  // On 17 pages: the old set of one station takes 8 (convert.log among
  // them), the new one's six observation files, catalogue and qc.csv 8 more,
  // and its IMEDS files cannot all be had.
  write_stations(dir, "1.4", 1);
  for (const char* id : {"41006"}) dir.write(std::string("in/") + id + ".txt", realtime(1, "1.4"));
  // (The page alone would not fit: it is left out.)
  std::vector<std::string> run =
      arguments({"--position", "41006,33.5,-76.0", "--out", "out", "--convert", "--no-report"});
  std::vector<std::string> first = run;
  first.emplace_back("in/41001.txt");
  ASSERT_EQ(prepare(dir, first).exit_status, 0);
  const auto before = snapshot(dir.path());
  run.emplace_back("in");
  program_result r = prepare(dir, run);
  EXPECT_EQ(r.exit_status, 2);
  // The converter's report, then the preparer's; no report of the
  // preparation, as nothing was written.
  EXPECT_EQ(r.err,
            "At line 78 of file quillmore (unit = 21, file = 'dir_NDBC.IMEDS')\n"
            "quillmore runtime error: No space left on device\n"
            "quillmore-prepare: the conversion ended with status 2; out is left as it was\n");
  EXPECT_EQ(snapshot(dir.path()), before);
}

}  // namespace
