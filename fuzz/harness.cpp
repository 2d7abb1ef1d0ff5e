#include "harness.hpp"

#include <fcntl.h>
#include <sanitizer/common_interface_defs.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "runtime/platform.hpp"

namespace fuzz {

namespace {

int report_fd = 2;  // a copy of the real standard error once prepare_process has run

[[noreturn]] void harness_broken(const char* what) {
  std::fprintf(stderr, "quillmore fuzz harness: %s: %s\n", what, std::strerror(errno));
  std::abort();
}

int make_memory_file(const char* name) {
  const int fd = memfd_create(name, MFD_CLOEXEC);
  if (fd < 0) harness_broken("memfd_create");
  return fd;
}

void empty_file(int fd) {
  if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0) harness_broken("ftruncate");
}

std::string contents(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) harness_broken("fstat");
  std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n <= 0) harness_broken("pread");
    done += static_cast<std::size_t>(n);
  }
  return bytes;
}

struct capture_files {
  int in = make_memory_file("fuzz-stdin");  // stays empty
  int out = make_memory_file("fuzz-stdout");
  int err = make_memory_file("fuzz-stderr");
};

capture_files& captures() {
  static capture_files files;
  return files;
}

// Points fd at `to` for the lifetime of the object.
class redirect {
 public:
  redirect(int fd, int to) : fd_(fd), saved_(dup(fd)) {
    if (saved_ < 0 || dup2(to, fd) < 0) harness_broken("dup");
  }
  ~redirect() {
    dup2(saved_, fd_);
    close(saved_);
  }
  redirect(const redirect&) = delete;
  redirect& operator=(const redirect&) = delete;

 private:
  int fd_;
  int saved_;
};

}  // namespace

captured_run run_captured(const std::function<void()>& body, bool error_only) {
  capture_files& files = captures();
  if (!error_only) empty_file(files.out);
  empty_file(files.err);
  captured_run run;
  {
    const std::optional<redirect> in =
        error_only ? std::nullopt : std::make_optional<redirect>(0, files.in);
    const std::optional<redirect> out =
        error_only ? std::nullopt : std::make_optional<redirect>(1, files.out);
    const redirect err(2, files.err);
    try {
      body();
    } catch (const runtime::platform::process_exit& exit) {
      run.status = exit.status;
    } catch (...) {
      // Restore the streams first (the redirects' destructors do not run
      // before fuzz_fail aborts), then report.
      dup2(report_fd, 2);
      fuzz_fail("an exception other than the process exit left the program");
    }
  }
  if (!error_only) run.out = contents(files.out);
  run.err = contents(files.err);
  return run;
}

int lowest_free_fd() {
  const int fd = dup(0);
  if (fd < 0) harness_broken("dup");
  close(fd);
  return fd;
}

const std::string& memory_file_name(std::string_view bytes) {
  static const int fd = make_memory_file("fuzz-input");
  static const std::string name = "/proc/self/fd/" + std::to_string(fd);
  empty_file(fd);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n =
        pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n <= 0) harness_broken("pwrite");
    done += static_cast<std::size_t>(n);
  }
  return name;
}

std::string escaped(std::string_view bytes) {
  constexpr std::size_t shown = 4000;
  std::string text;
  for (std::size_t i = 0; i < bytes.size() && i < shown; ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    switch (c) {
      case '\n':
        text += "\\n";
        break;
      case '\r':
        text += "\\r";
        break;
      case '\t':
        text += "\\t";
        break;
      case '\\':
        text += "\\\\";
        break;
      case '"':
        text += "\\\"";
        break;
      default:
        if (c < 0x20 || c >= 0x7f) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\x%02x", c);
          text += hex;
        } else {
          text += static_cast<char>(c);
        }
    }
  }
  if (bytes.size() > shown) text += "...";
  return text;
}

void fuzz_fail(std::string_view what, std::string_view detail) {
  std::string message = "\n==== quillmore fuzz: property broken: ";
  message.append(what).append("\n");
  if (!detail.empty()) message.append(detail).append("\n");
  [[maybe_unused]] const ssize_t n = write(report_fd, message.data(), message.size());
  std::abort();
}

void prepare_process(int* argc, char*** argv) {
  const int copy = fcntl(2, F_DUPFD_CLOEXEC, 3);
  if (copy >= 0) {
    report_fd = copy;
    __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(copy)));
  }
  // The harness's own files, made now so that they are not taken for files
  // a run left open.
  captures();
  memory_file_name("");
  for (int i = 1; i < *argc; ++i) {
    if (std::strncmp((*argv)[i], "-close_fd_mask", 14) == 0) return;
  }
  static std::vector<char*> arguments;
  arguments.assign(*argv, *argv + *argc);
  static char close_fd_mask[] = "-close_fd_mask=2";
  arguments.push_back(close_fd_mask);
  arguments.push_back(nullptr);
  *argc += 1;
  *argv = arguments.data();
}

}  // namespace fuzz

// A small quarantine: every run allocates and frees 64 KiB input buffers, and
// with the default of 256 MiB the freed memory is only reused after it has
// been faulted in afresh, which makes a run several times slower. Freed
// memory is still poisoned and kept long enough to catch a use after free
// within one input. ASAN_OPTIONS set on the command line still wins.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16"; }
