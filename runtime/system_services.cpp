// The POSIX system services. These are the system's own calls: the converter's
// fake system (tests/support/fake_system.cpp) stands under platform.cpp only.
#include "runtime/system_services.hpp"

#include <fcntl.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <vector>

namespace runtime::platform {

namespace {

constexpr mode_t new_file_permissions = 0666;
constexpr mode_t new_directory_permissions = 0777;

std::atomic<pid_t> running_child{0};
void (*stop_handler)(int) = nullptr;

bool holds_nul(std::string_view name) { return name.find('\0') != std::string_view::npos; }

int open_retrying(const std::string& name, int flags, int& fd) {
  do {
    fd = ::open(name.c_str(), flags | O_CLOEXEC, new_file_permissions);
  } while (fd < 0 && errno == EINTR);
  return fd < 0 ? errno : 0;
}

extern "C" void on_signal(int signal_number) {
  if (stop_handler != nullptr) stop_handler(signal_number == SIGINT ? 130 : 143);
}

}  // namespace

int create_new_file(std::string_view name, int& fd) {
  fd = -1;
  if (holds_nul(name)) return ENOENT;
  return open_retrying(std::string(name), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, fd);
}

int open_without_following(std::string_view name, int& fd) {
  fd = -1;
  if (holds_nul(name)) return ENOENT;
  return open_retrying(std::string(name), O_RDONLY | O_NOFOLLOW, fd);
}

int open_append_without_following(std::string_view name, int& fd) {
  fd = -1;
  if (holds_nul(name)) return ENOENT;
  return open_retrying(std::string(name), O_WRONLY | O_APPEND | O_NOFOLLOW, fd);
}

int open_lock_file(std::string_view name, int& fd) {
  fd = -1;
  if (holds_nul(name)) return ENOENT;
  return open_retrying(std::string(name), O_RDWR | O_CREAT | O_NOFOLLOW, fd);
}

int facts_of_link(std::string_view name, name_facts& facts) {
  facts = {};
  if (holds_nul(name)) return 0;
  struct stat st;
  if (::lstat(std::string(name).c_str(), &st) != 0)
    return errno == ENOENT || errno == ENOTDIR ? 0 : errno;
  facts.exists = true;
  facts.directory = S_ISDIR(st.st_mode);
  facts.link = S_ISLNK(st.st_mode);
  return 0;
}

int lock_file(int fd, bool& busy) {
  busy = false;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) busy = true;
    return errno;
  }
}

int sync_file(int fd) {
  for (;;) {
    if (::fsync(fd) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

int sync_directory(std::string_view name) {
  if (holds_nul(name)) return ENOENT;
  int fd = -1;
  if (int error = open_retrying(std::string(name), O_RDONLY | O_DIRECTORY, fd); error != 0)
    return error;
  const int error = sync_file(fd);
  ::close(fd);
  // Some file systems cannot sync a directory; their renames are as durable
  // as they get.
  return error == EINVAL ? 0 : error;
}

int sync_named_file(std::string_view name) {
  int fd = -1;
  if (int error = open_without_following(name, fd); error != 0) return error;
  const int error = sync_file(fd);
  ::close(fd);
  return error;
}

int rename_replacing(std::string_view from, std::string_view to) {
  if (holds_nul(from) || holds_nul(to)) return ENOENT;
  return ::rename(std::string(from).c_str(), std::string(to).c_str()) == 0 ? 0 : errno;
}

int remove_file(std::string_view name) {
  if (holds_nul(name)) return ENOENT;
  return ::unlink(std::string(name).c_str()) == 0 ? 0 : errno;
}

int make_directory(std::string_view name) {
  if (holds_nul(name)) return ENOENT;
  return ::mkdir(std::string(name).c_str(), new_directory_permissions) == 0 ? 0 : errno;
}

int own_executable(std::string& path) {
  std::vector<char> buffer(4096);
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return errno;
    if (static_cast<std::size_t>(n) < buffer.size()) {
      path.assign(buffer.data(), static_cast<std::size_t>(n));
      return 0;
    }
    buffer.resize(buffer.size() * 2);
  }
}

int run_child(const std::string& program, std::span<const std::string> arguments,
              const std::string& directory, int& status, int output_fd) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) return errno;
  if (pid == 0) {
#if defined(__linux__)
    // The child ends with this process, however it ends (even SIGKILL): no
    // conversion goes on writing into a staging folder that nobody owns.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(137);
#endif
    // Handlers go back to the default at exec: the child takes the stop
    // signals as a program of its own would.
    if (::chdir(directory.c_str()) != 0) ::_exit(127);
    // dup2 clears close-on-exec on the copy, so the file stays open as the
    // new program's standard output.
    if (output_fd >= 0 && ::dup2(output_fd, STDOUT_FILENO) < 0) ::_exit(127);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  running_child = pid;
  int how = 0;
  pid_t waited;
  do {
    waited = ::waitpid(pid, &how, 0);
  } while (waited < 0 && errno == EINTR);
  running_child = 0;
  if (waited < 0) return errno;
  status = WIFEXITED(how) ? WEXITSTATUS(how) : 128 + WTERMSIG(how);
  return 0;
}

void stop_child() noexcept {
  const pid_t pid = running_child.load();
  if (pid > 0) ::kill(pid, SIGTERM);
}

void on_stop_request(void (*handler)(int status)) {
  stop_handler = handler;
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no restart: a wait for the child returns to look at the request
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
}

void ignore_file_size_signal() { ::signal(SIGXFSZ, SIG_IGN); }

}  // namespace runtime::platform
