#include "support/run_program.hpp"

#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "support/scratch_dir.hpp"

namespace testing_support {

const char* program_path() { return QUILLMORE_BINARY; }

bool can_drop_privileges() { return geteuid() == 0; }

namespace {

void redirect(int fd, const std::string& path, int flags) {
  int opened = open(path.c_str(), flags, 0644);
  if (opened < 0) _exit(125);
  if (opened != fd) {
    dup2(opened, fd);
    close(opened);
  }
}

}  // namespace

program_result run_program(const std::string& directory, const run_options& options) {
  scratch_dir capture;
  const std::string out_path = capture.file("stdout");
  const std::string err_path = capture.file("stderr");
  const std::string in_path = capture.file("stdin");
  if (options.input) write_file(in_path, *options.input);
  if (options.unprivileged) {
    // The capture files must be writable by the unprivileged child.
    chmod(capture.path().c_str(), 0777);
    write_file(out_path, "");
    write_file(err_path, "");
    chmod(out_path.c_str(), 0666);
    chmod(err_path.c_str(), 0666);
  }

  pid_t child = fork();
  if (child == 0) {
    if (chdir(directory.c_str()) != 0) _exit(126);
    if (options.close_stdin) {
      close(0);
    } else {
      redirect(0, options.input ? in_path : "/dev/null", O_RDONLY);
    }
    if (options.close_stdout) {
      close(1);
    } else {
      redirect(1, options.stdout_path.empty() ? out_path : options.stdout_path,
               O_WRONLY | O_CREAT | O_TRUNC);
    }
    if (options.close_stderr) {
      close(2);
    } else {
      redirect(2, options.stderr_path.empty() ? err_path : options.stderr_path,
               O_WRONLY | O_CREAT | O_TRUNC);
    }
    if (options.unprivileged) {
      if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(124);
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program_path()));
    for (const std::string& a : options.arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program_path(), argv.data());
    _exit(127);
  }
  program_result result;
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
  }
  if (WIFEXITED(status)) {
    result.exit_status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  if (!options.close_stdout && options.stdout_path.empty()) result.out = read_file(out_path);
  if (!options.close_stderr && options.stderr_path.empty()) result.err = read_file(err_path);
  return result;
}

}  // namespace testing_support
