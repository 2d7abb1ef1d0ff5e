// A long test (QUILLMORE_LONG_TESTS): the attacks the output directory must
// withstand, over and over. Two runs started together into one directory,
// and runs killed (SIGKILL) at random moments; after each, the directory
// holds one complete set, and a run that follows reports its own data.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/run_program.hpp"
#include "support/scratch_dir.hpp"

namespace fs = std::filesystem;
using testing_support::scratch_dir;

namespace {

constexpr int rounds = 20;

std::string realtime(int count, const std::string& height) {
  std::string text =
      "#YY  MM DD hh mm WDIR WSPD GST  WVHT   DPD   APD MWD   PRES  ATMP  WTMP  DEWP  VIS PTDY  "
      "TIDE\n"
      "#yr  mo dy hr mn degT m/s  m/s     m   sec   sec degT   hPa  degC  degC  degC  nmi  hPa    "
      "ft\n";
  for (int i = count - 1; i >= 0; --i) {
    char line[160];
    std::snprintf(line, sizeof line,
                  "2024 03 %02d %02d %02d 220 6.0 7.0 %s 10 6.2 195 1012.5 9.9 11.1 MM MM MM MM\n",
                  1 + i / 144, i / 6 % 24, i % 6 * 10, height.c_str());
    text += line;
  }
  return text;
}

// Two input folders of 30 stations each with 500 records a station: "a"
// stations 41100..41129, "b" stations 41115..41144, other heights.
void write_inputs(const scratch_dir& dir) {
  for (const char* set : {"a", "b"}) {
    const int first = set[0] == 'a' ? 41100 : 41115;
    fs::create_directories(dir.file(set));
    for (int i = 0; i < 30; ++i)
      dir.write(std::string(set) + "/" + std::to_string(first + i) + ".txt",
                realtime(500, set[0] == 'a' ? "1.4" : "2.5"));
  }
}

std::vector<std::string> arguments(const std::string& set, bool convert) {
  std::vector<std::string> args;
  for (int i = 0; i < 45; ++i)
    args.insert(args.end(),
                {"--position", std::to_string(41100 + i) + ",30," + std::to_string(-60 - i)});
  args.insert(args.end(), {"--out", "out"});
  if (convert) args.emplace_back("--convert");
  args.push_back(set);
  return args;
}

pid_t start(const scratch_dir& dir, const std::vector<std::string>& args, const std::string& err) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.path().c_str()) != 0) _exit(126);
    // The page shows the time of its run: one fixed time, so that the sets
    // of runs minutes apart compare equal.
    setenv("QUILLMORE_PREPARE_NOW", "2026-01-02T03:04", 1);
    const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(err_fd, 2);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(QUILLMORE_PREPARE_BINARY));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(QUILLMORE_PREPARE_BINARY, argv.data());
    _exit(127);
  }
  return pid;
}

int finish(pid_t pid) {
  int how = 0;
  waitpid(pid, &how, 0);
  return WIFEXITED(how) ? WEXITSTATUS(how) : 128 + WTERMSIG(how);
}

int run(const scratch_dir& dir, const std::vector<std::string>& args) {
  return finish(start(dir, args, dir.file("err")));
}

// What a run leaves in the output directory, but for the lock file.
std::map<std::string, std::string> committed_set(const scratch_dir& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir.file("out")))
    if (entry.is_regular_file() && entry.path().filename() != ".quillmore.lock")
      files[fs::relative(entry.path(), dir.file("out")).string()] =
          testing_support::read_file(entry.path().string());
  return files;
}

// The set each input folder gives, with and without --convert.
[[maybe_unused]] std::map<std::string, std::map<std::string, std::string>> expected_sets() {
  std::map<std::string, std::map<std::string, std::string>> sets;
  for (const char* set : {"a", "b"})
    for (bool convert : {false, true}) {
      scratch_dir model;
      write_inputs(model);
      EXPECT_EQ(run(model, arguments(set, convert)), 0);
      sets[std::string(set) + (convert ? "+convert" : "")] = committed_set(model);
    }
  return sets;
}

[[maybe_unused]] std::string which_set(
    const std::map<std::string, std::map<std::string, std::string>>& sets,
    const std::map<std::string, std::string>& found) {
  for (const auto& [name, files] : sets)
    if (files == found) return name;
  return "a mix";
}

TEST(attack_loop, two_runs_into_one_directory_leave_one_complete_set) {
#if !defined(QUILLMORE_LONG_TESTS)
  GTEST_SKIP() << "a long test: configure with -DQUILLMORE_LONG_TESTS=ON";
#else
  const auto sets = expected_sets();
  scratch_dir dir;
  write_inputs(dir);
  ASSERT_EQ(run(dir, arguments("a", false)), 0);
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE(round);
    const bool convert = round % 2 == 1;
    const pid_t a = start(dir, arguments("a", convert), dir.file("err-a"));
    const pid_t b = start(dir, arguments("b", convert), dir.file("err-b"));
    const int status_a = finish(a), status_b = finish(b);
    for (const auto& [status, err] :
         {std::pair{status_a, dir.file("err-a")}, std::pair{status_b, dir.file("err-b")}}) {
      EXPECT_TRUE(status == 0 ||
                  (status == 2 && testing_support::read_file(err) ==
                                      "quillmore-prepare: another run is writing to out\n"))
          << status << ": " << testing_support::read_file(err);
    }
    const std::string found = which_set(sets, committed_set(dir));
    const std::string tail = convert ? "+convert" : "";
    EXPECT_TRUE(found == std::string("a") + tail || found == std::string("b") + tail) << found;
    // A run that follows reports its own data.
    ASSERT_EQ(run(dir, arguments("a", false)), 0);
    EXPECT_EQ(which_set(sets, committed_set(dir)), "a");
  }
#endif
}

TEST(attack_loop, a_run_killed_at_any_moment_leaves_one_complete_set) {
#if !defined(QUILLMORE_LONG_TESTS)
  GTEST_SKIP() << "a long test: configure with -DQUILLMORE_LONG_TESTS=ON";
#else
  const auto sets = expected_sets();
  std::mt19937 random(20261216);
  scratch_dir dir;
  write_inputs(dir);
  ASSERT_EQ(run(dir, arguments("a", true)), 0);
  // How long a whole run takes here: the moments are drawn within it.
  const auto begin = std::chrono::steady_clock::now();
  ASSERT_EQ(run(dir, arguments("b", true)), 0);
  const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(
                         std::chrono::steady_clock::now() - begin)
                         .count();
  std::string last = "b+convert";
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE(round);
    const std::string next = last[0] == 'a' ? "b" : "a";
    const pid_t pid = start(dir, arguments(next, true), dir.file("err"));
    std::this_thread::sleep_for(std::chrono::microseconds(
        std::uniform_int_distribution<long long>(0, static_cast<long long>(whole))(random)));
    kill(pid, SIGKILL);
    const int status = finish(pid);
    // Killed, or done already. Recovery leaves the old set or the new one.
    ASSERT_EQ(run(dir, {"--recover", "--out", "out"}), 0);
    const std::string found = which_set(sets, committed_set(dir));
    EXPECT_TRUE(found == last || (found == next + "+convert"))
        << found << " after status " << status;
    // A run that follows reports its own data.
    ASSERT_EQ(run(dir, arguments(next, true)), 0);
    EXPECT_EQ(which_set(sets, committed_set(dir)), next + "+convert");
    last = next + "+convert";
  }
#endif
}

}  // namespace
