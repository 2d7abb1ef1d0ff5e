/*
 * Runs the built program in a forked child inside a given directory, with its standard streams
 * wired as run_options says, and returns its exit status or signal, peak memory and captured
 * output. The parent first prepares capture files in a scratch directory and, if asked, a raw
 * pseudo-terminal or a pipe with a start gate. The child then sets up descriptors, signals, umask,
 * file-size limit and environment, drops privileges if asked, and calls execv. The parent waits,
 * then reads back whichever capture files were used. Child exit codes 123 to 127 mark setup
 * failures.
 */
#include "support/run_program.hpp"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "support/scratch_dir.hpp"

namespace testing_support {

const char* program_path() { return QUILLMORE_BINARY; }

// Dropping to another user is only possible when the effective user is root.
bool can_drop_privileges() { return geteuid() == 0; }

namespace {

void redirect(int fd, const std::string& path, int flags) {
  int opened = open(path.c_str(), flags, 0644);
  // Exit status 125 tells the test that a redirection failed before the program ran.
  if (opened < 0) _exit(125);
  if (opened != fd) {
    dup2(opened, fd);
    close(opened);
  }
}

void move_to(int from, int fd) {
  if (from != fd) {
    dup2(from, fd);
    close(from);
  }
}

// A pseudo-terminal whose slave side passes every byte untranslated.
struct terminal {
  int master = -1;
  int slave = -1;
};

// Raw mode on the slave side stops the terminal from translating bytes, such as LF into CR LF, so
// tests see exactly what was written.
bool open_terminal(terminal& t) {
  t.master = posix_openpt(O_RDWR | O_NOCTTY);
  if (t.master < 0) return false;
  if (grantpt(t.master) != 0 || unlockpt(t.master) != 0) {
    close(t.master);
    return false;
  }
  const char* name = ptsname(t.master);
  t.slave = name == nullptr ? -1 : open(name, O_RDWR | O_NOCTTY);
  termios raw{};
  if (t.slave < 0 || tcgetattr(t.slave, &raw) != 0) {
    close(t.master);
    if (t.slave >= 0) close(t.slave);
    return false;
  }
  cfmakeraw(&raw);
  tcsetattr(t.slave, TCSANOW, &raw);
  return true;
}

// Reads what is ready on fd; returns false when a wait of timeout_ms brought
// nothing (or the other side is gone).
bool read_ready(int fd, std::string& into, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, timeout_ms) <= 0) return false;
  char buffer[4096];
  const ssize_t n = read(fd, buffer, sizeof buffer);
  if (n <= 0) return false;
  into.append(buffer, static_cast<std::size_t>(n));
  return true;
}

}  // namespace

bool terminal_available() {
  terminal t;
  if (!open_terminal(t)) return false;
  close(t.slave);
  close(t.master);
  return true;
}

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

  terminal tty;
  // Without a terminal the program is not run, and a default-constructed result is returned.
  if (options.stdout_on_terminal && !open_terminal(tty)) return {};
  int out_pipe[2] = {-1, -1};
  // The child blocks reading start_gate[0] until every write end is closed. The parent closes its
  // copies only after closing the pipe's read end, so the child's first write to standard output
  // finds no reader.
  int start_gate[2] = {-1, -1};  // the child waits until the pipe's reader is gone
  if (options.stdout_pipe_without_reader && (pipe(out_pipe) != 0 || pipe(start_gate) != 0))
    return {};

  pid_t child = fork();
  if (child == 0) {
    // chdir comes first, so relative stdout_path and stderr_path are opened inside the directory.
    if (chdir(directory.c_str()) != 0) _exit(126);
    if (options.close_stdin) {
      close(0);
    } else {
      redirect(0, options.input ? in_path : "/dev/null", O_RDONLY);
    }
    if (options.close_stdout) {
      close(1);
    } else if (options.stdout_on_terminal) {
      close(tty.master);
      move_to(tty.slave, 1);
    } else if (options.stdout_pipe_without_reader) {
      close(out_pipe[0]);
      move_to(out_pipe[1], 1);
      // The child's own copy of the write end must be closed too, or its read would never see end
      // of file.
      close(start_gate[1]);
      char ignored;
      while (read(start_gate[0], &ignored, 1) > 0) {
      }
      close(start_gate[0]);
    } else {
      redirect(1, options.stdout_path.empty() ? out_path : options.stdout_path,
               O_WRONLY | O_CREAT | O_TRUNC);
    }
    if (options.close_stderr) {
      close(2);
    } else if (options.stderr_to_stdout) {
      // This runs after standard output is set up, so standard error follows whichever destination
      // was chosen for it.
      dup2(1, 2);
    } else {
      redirect(2, options.stderr_path.empty() ? err_path : options.stderr_path,
               O_WRONLY | O_CREAT | O_TRUNC);
    }
    // An ignored SIGPIPE stays ignored across execv, while the default action is restored
    // explicitly.
    if (options.sigpipe == sigpipe_action::ignored) signal(SIGPIPE, SIG_IGN);
    if (options.sigpipe == sigpipe_action::default_action) signal(SIGPIPE, SIG_DFL);
    if (options.umask_value) umask(static_cast<mode_t>(*options.umask_value));
    if (options.file_size_limit) {
      // The soft and hard limits are set to the same value.
      rlimit limit{*options.file_size_limit, *options.file_size_limit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(123);
    }
    for (const auto& [name, value] : options.environment) setenv(name.c_str(), value.c_str(), 1);
    if (options.unprivileged) {
      // Groups and the group id are changed before the user id, because after setuid the process
      // can no longer change them.
      if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(124);
    }
    const char* program = options.program.empty() ? program_path() : options.program.c_str();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program));
    for (const std::string& a : options.arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program, argv.data());
    _exit(127);
  }
  if (options.stdout_pipe_without_reader) {
    close(out_pipe[0]);
    close(out_pipe[1]);
    close(start_gate[0]);
    close(start_gate[1]);  // lets the child go on
  }
  program_result result;
  int status = 0;
  if (options.stdout_on_terminal) {
    // The parent keeps the slave side open, so the master never reports a
    // hang-up; what the child wrote is read while it runs and afterwards.
    for (;;) {
      // Polls in 20 ms slices and reaps the child without blocking, so output is drained while the
      // child runs and cannot stall it.
      read_ready(tty.master, result.out, 20);
      const pid_t done = waitpid(child, &status, WNOHANG);
      if (done == child || (done < 0 && errno != EINTR)) break;
    }
    // Keeps reading until 300 ms pass with nothing new, to collect whatever the child wrote before
    // ending.
    while (read_ready(tty.master, result.out, 300)) {
    }
    close(tty.slave);
    close(tty.master);
  } else {
    rusage usage{};
    // Retries after any failure of wait4, such as an interrupted wait, until the child is reaped.
    while (wait4(child, &status, 0, &usage) < 0) {
    }
    result.peak_memory_kb = usage.ru_maxrss;
  }
  if (WIFEXITED(status)) {
    result.exit_status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  // Standard output is read from its capture file only when that file was its destination; in
  // terminal mode result.out is already filled.
  const bool stdout_captured = !options.close_stdout && options.stdout_path.empty() &&
                               !options.stdout_on_terminal && !options.stdout_pipe_without_reader;
  if (stdout_captured) result.out = read_file(out_path);
  if (!options.close_stderr && options.stderr_path.empty() && !options.stderr_to_stdout) {
    result.err = read_file(err_path);
  }
  return result;
}

}  // namespace testing_support
