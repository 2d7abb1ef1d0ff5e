// The POSIX platform: every system call goes through system_calls.hpp.
#include "runtime/platform.hpp"

#include <cerrno>
#include <cfenv>
#include <climits>
#include <cstring>
#include <string>

#include "runtime/system_calls.hpp"

namespace runtime::platform {

namespace {

// New files get read and write permission as far as the umask allows.
constexpr mode_t new_file_permissions = 0666;

// Maps each open mode to open flags. No mode asks for truncation, so an existing file keeps its
// content. The last return is reached only by a value outside the four named modes.
int flags_of(open_mode mode) {
  switch (mode) {
    case open_mode::read_only:
      return O_RDONLY;
    case open_mode::read_write_create:
      return O_RDWR | O_CREAT;
    case open_mode::read_only_create:
      return O_RDONLY | O_CREAT;
    case open_mode::write_only_create:
      return O_WRONLY | O_CREAT;
  }
  return O_RDONLY;
}

// Fills facts from a stat that succeeded, so ok is set. The device and inode pair is what the open
// rules compare to find a file already connected to another unit.
file_facts facts_of(const struct stat& st) {
  file_facts facts;
  facts.ok = true;
  facts.regular = S_ISREG(st.st_mode);
  facts.directory = S_ISDIR(st.st_mode);
  facts.size = static_cast<std::uint64_t>(st.st_size);
  facts.device = static_cast<std::uint64_t>(st.st_dev);
  facts.inode = static_cast<std::uint64_t>(st.st_ino);
  return facts;
}

}  // namespace

std::string_view describe_error(int error) { return std::strerror(error); }

open_result open_file(std::string_view name, open_mode mode) {
  // A NUL byte would cut the C string short and name a different file, so such a name is refused
  // as nonexistent before any call.
  if (name.find('\0') != std::string_view::npos) return {-1, ENOENT, error_kind::no_such_file};
  const std::string path(name);
  int fd;
  // An interrupted open is retried. O_CLOEXEC keeps the descriptor out of any program this process
  // executes.
  do {
    fd = sys::open_path(path.c_str(), flags_of(mode) | O_CLOEXEC, new_file_permissions);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int error = errno;
    return {-1, error, kind_of_error(error)};
  }
  return {fd, 0, error_kind::none};
}

file_facts facts_of_name(std::string_view name) {
  // Any failure, including a NUL in the name or a missing file, gives default facts with ok false,
  // which makes the caller skip its duplicate check.
  if (name.find('\0') != std::string_view::npos) return {};
  const std::string path(name);
  struct stat st;
  if (sys::stat_path(path.c_str(), &st) != 0) return {};
  return facts_of(st);
}

file_facts facts_of_fd(int fd) {
  struct stat st;
  if (sys::stat_fd(fd, &st) != 0) return {};
  return facts_of(st);
}

bool is_terminal(int fd) { return sys::is_a_tty(fd) == 1; }

io_result read_some(int fd, std::span<char> buffer) {
  for (;;) {
    const ssize_t n = sys::read_fd(fd, buffer.data(), buffer.size());
    if (n >= 0) return {static_cast<std::size_t>(n), 0};
    // EINTR is retried. Any other refusal returns a count of 0 with the error number.
    if (errno != EINTR) return {0, errno};
  }
}

// Empty pieces are dropped. More than 16 non-empty pieces fail with EINVAL before anything is
// written. The count keeps growing across partial writes, so a caller still learns how many bytes
// the system took when a later write fails.
io_result write_all(int fd, std::span<const std::string_view> pieces) {
  constexpr std::size_t max_pieces = 16;
  struct iovec iov[max_pieces];
  std::size_t count = 0;
  for (std::string_view piece : pieces) {
    if (piece.empty()) continue;
    if (count == max_pieces) return {0, EINVAL};
    iov[count].iov_base = const_cast<char*>(piece.data());
    iov[count].iov_len = piece.size();
    ++count;
  }
  io_result result;
  std::size_t first = 0;
  while (first < count) {
    const ssize_t n = sys::write_vector(fd, iov + first, static_cast<int>(count - first));
    if (n < 0) {
      if (errno == EINTR) continue;
      result.error = errno;
      return result;
    }
    if (n == 0) {  // should not happen on a write of at least one byte; avoid spinning
      result.error = EIO;
      return result;
    }
    auto taken = static_cast<std::size_t>(n);
    result.count += taken;
    // Skips the entries the system took whole and moves the start of a partly taken one. For
    // example, with pieces of 10 and 2 bytes and 11 bytes taken, the first entry is skipped and
    // the second is left with 1 byte.
    while (first < count && taken >= iov[first].iov_len) {
      taken -= iov[first].iov_len;
      ++first;
    }
    if (first < count) {
      iov[first].iov_base = static_cast<char*>(iov[first].iov_base) + taken;
      iov[first].iov_len -= taken;
    }
  }
  return result;
}

int current_offset(int fd, std::uint64_t& offset) {
  const off_t at = sys::seek_fd(fd, 0, SEEK_CUR);
  // On failure, offset is left as the caller gave it.
  if (at < 0) return errno;
  offset = static_cast<std::uint64_t>(at);
  return 0;
}

int cut_file(int fd, std::uint64_t length) {
  for (;;) {
    if (sys::truncate_fd(fd, static_cast<off_t>(length)) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

// A close is never repeated: after EINTR the descriptor may already be gone.
void close_fd(int fd) { sys::close_fd(fd); }

void ensure_standard_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    // Only a descriptor that the flags query reports as EBADF is treated as closed.
    if (sys::descriptor_flags(fd) != -1 || errno != EBADF) continue;
    const int opened = sys::open_path("/dev/null", O_RDWR, 0);
    // Open returns the lowest free descriptor. The earlier passes have already filled the lower
    // ones, so the null device normally lands on fd itself. It is duplicated over fd only when it
    // does not.
    if (opened >= 0 && opened != fd) {
      sys::duplicate_to(opened, fd);
      sys::close_fd(opened);
    }
  }
}

void mask_floating_point_exceptions() { fedisableexcept(FE_ALL_EXCEPT); }

#if defined(QUILLMORE_FUZZING)
// Test seam, fuzz builds only: see process_exit in platform.hpp.
void exit_process(int status) { throw process_exit{status}; }
#else
void exit_process(int status) { sys::exit_now(status); }
#endif

int last_error() { return errno; }

}  // namespace runtime::platform
