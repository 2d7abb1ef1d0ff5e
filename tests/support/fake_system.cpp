// The fake system's calls: what runtime/system_calls.hpp declares when
// QUILLMORE_FAKE_SYSTEM is defined.
#include "support/fake_system.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "runtime/system_calls.hpp"

namespace fake_system {

namespace {

// Descriptor numbers of the three standard streams. They are also their indexes in the descriptor
// table.
constexpr int standard_input_fd = 0;
constexpr int standard_output_fd = 1;
constexpr int standard_error_fd = 2;

// One entry of the descriptor table; its index is the descriptor number. open_path always appends
// and close_fd only clears `open`, so numbers are never reused until reset.
struct descriptor {
  bool open = false;
  bool stream = false;  // a standard stream, not a file
  std::string name;
  // Offset into the file's bytes or into standard_input for reads. Writes to standard output and
  // error append to the stream and ignore it.
  std::size_t position = 0;
  bool can_read = false;
  bool can_write = false;
};

// State shared by every call below. reset() rebuilds all three.
system_state the_state;
std::vector<descriptor> descriptors;
// Indexed by call_kind, so the order here must match the enum's order.
int counts[4] = {};  // opens, reads, writes, truncations

enum call_kind { open_call, read_call, write_call, truncate_call };

behaviour& behaviour_of(call_kind kind) {
  switch (kind) {
    case open_call:
      return the_state.opens;
    case read_call:
      return the_state.reads;
    case write_call:
      return the_state.writes;
    case truncate_call:
      return the_state.truncations;
  }
  // Not reached, since every call_kind is handled; it keeps the function returning on every path.
  return the_state.opens;
}

// Counts the call; returns the error number it fails with, or 0.
int fault_of(call_kind kind, const std::string& name) {
  const behaviour& b = behaviour_of(kind);
  // Calls on other files are neither counted nor failed, so refuse_at and interrupt_every count
  // only calls on the target.
  if (!b.target.empty() && b.target != name) return 0;
  // The count goes up before any fault is chosen, so a retried call counts as a new call.
  const int n = ++counts[kind];
  // Refusal wins over interruption. Once n reaches refuse_at, every later call fails with
  // refuse_error.
  if (b.refuse_at > 0 && n >= b.refuse_at) return b.refuse_error;
  // With interrupt_every 3, calls 1, 4, 7, ... fail with EINTR, since n % 3 == 1. They move no
  // data, so a retry goes through.
  if (b.interrupt_every >= 2 && n % b.interrupt_every == 1) {
    ++the_state.calls_interrupted;
    return EINTR;
  }
  return 0;
}

std::size_t limited(call_kind kind, const std::string& name, std::size_t wanted) {
  const behaviour& b = behaviour_of(kind);
  if (!b.target.empty() && b.target != name) return wanted;
  // For example, with at_most 3 a read that could take 10 bytes takes 3.
  return b.at_most > 0 ? std::min(wanted, b.at_most) : wanted;
}

descriptor* find(int fd) {
  if (fd < 0 || static_cast<std::size_t>(fd) >= descriptors.size()) return nullptr;
  descriptor& d = descriptors[static_cast<std::size_t>(fd)];
  return d.open ? &d : nullptr;
}

int fail(int error) {
  errno = error;
  return -1;
}

// Streams appear as FIFOs with mode 0600; files appear as regular files or directories with their
// byte count as size.
void fill_stat(struct stat* st, const file* f, std::size_t identity) {
  std::memset(st, 0, sizeof *st);
  st->st_dev = 1;
  st->st_ino = static_cast<ino_t>(identity);
  if (f == nullptr) {
    st->st_mode = S_IFIFO | 0600;
    return;
  }
  st->st_mode = (f->directory ? S_IFDIR : S_IFREG) | 0644;
  st->st_size = static_cast<off_t>(f->bytes.size());
}

// The name must exist. Its identity is its place in the sorted map plus 100, which keeps it clear
// of the stream descriptors 0 to 2. Adding a name that sorts earlier shifts the identities of the
// later ones.
std::size_t identity_of(const std::string& name) {
  auto it = the_state.files.find(name);
  return 100 + static_cast<std::size_t>(std::distance(the_state.files.begin(), it));
}

}  // namespace

// Leaves exactly the three stream descriptors: standard input can only be read, and output and
// error can only be written.
system_state& reset() {
  the_state = system_state();
  descriptors.assign(3, descriptor());
  const char* names[] = {"stdin", "stdout", "stderr"};
  for (int fd = 0; fd < 3; ++fd) {
    descriptor& d = descriptors[static_cast<std::size_t>(fd)];
    d.open = true;
    d.stream = true;
    d.name = names[fd];
    d.can_read = fd == standard_input_fd;
    d.can_write = fd != standard_input_fd;
  }
  std::fill(std::begin(counts), std::end(counts), 0);
  return the_state;
}

system_state& state() { return the_state; }

// Only `exited` is caught, as thrown by exit_now. Any other exception passes through to the test.
int run_process(const std::function<void()>& run) {
  try {
    run();
  } catch (const exited& end) {
    return end.status;
  }
  return -1;  // the run returned without ending the process
}

}  // namespace fake_system

namespace runtime::platform::sys {

using namespace fake_system;

// The fault check comes first, so an interrupted or refused open never creates a file. Only the
// access mode and O_CREAT are looked at. For an existing file the checks run in this order:
// directory EISDIR, read-only system EROFS, then permissions EACCES.
int open_path(const char* path, int flags, mode_t) {
  const std::string name(path);
  if (const int error = fault_of(open_call, name); error != 0) return fail(error);
  const int access = flags & O_ACCMODE;
  const bool reading = access == O_RDONLY || access == O_RDWR;
  const bool writing = access == O_WRONLY || access == O_RDWR;
  auto it = the_state.files.find(name);
  if (it == the_state.files.end()) {
    if (!(flags & O_CREAT)) return fail(ENOENT);
    it = the_state.files.emplace(name, file()).first;
  } else {
    const file& f = it->second;
    if (f.directory && writing) return fail(EISDIR);
    if (writing && f.on_read_only_system) return fail(EROFS);
    if ((writing && f.read_only) || (reading && f.unreadable)) return fail(EACCES);
  }
  descriptor d;
  d.open = true;
  d.name = name;
  d.can_read = reading;
  d.can_write = writing;
  descriptors.push_back(d);
  return static_cast<int>(descriptors.size() - 1);
}

ssize_t read_fd(int fd, void* buffer, size_t count) {
  descriptor* d = find(fd);
  // A bad or write-only descriptor fails before the call is counted.
  if (d == nullptr || !d->can_read) return fail(EBADF);
  if (const int error = fault_of(read_call, d->name); error != 0) return fail(error);
  const std::string* source = &the_state.standard_input;
  if (!d->stream) {
    const file& f = the_state.files.at(d->name);
    if (f.directory) return fail(EISDIR);
    source = &f.bytes;
  }
  // A position past the end, as after a truncation, gives 0 bytes left, which the caller sees as
  // end of file.
  const std::size_t left = source->size() - std::min(d->position, source->size());
  const std::size_t n = limited(read_call, d->name, std::min(count, left));
  // Example: 10 bytes, position 4, count 100 and at_most 3 copy bytes 4 to 6 and leave position at
  // 7.
  std::memcpy(buffer, source->data() + d->position, n);
  d->position += n;
  return static_cast<ssize_t>(n);
}

ssize_t write_vector(int fd, const struct iovec* pieces, int count) {
  descriptor* d = find(fd);
  if (d == nullptr || !d->can_write) return fail(EBADF);
  if (const int error = fault_of(write_call, d->name); error != 0) return fail(error);
  std::size_t wanted = 0;
  for (int i = 0; i < count; ++i) wanted += pieces[i].iov_len;
  std::size_t left = limited(write_call, d->name, wanted);
  std::string bytes;
  // Pieces are taken in order until the limit runs out: pieces of 5 and 5 with at_most 7 give 5
  // bytes, then 2.
  for (int i = 0; i < count && left > 0; ++i) {
    const std::size_t n = std::min(left, pieces[i].iov_len);
    bytes.append(static_cast<const char*>(pieces[i].iov_base), n);
    left -= n;
  }
  // The capacity is checked against the end the write would reach. A refused write changes
  // nothing, although fault_of has already counted it.
  const std::size_t end_after = (fd == standard_output_fd  ? the_state.standard_output.size()
                                 : fd == standard_error_fd ? the_state.standard_error.size()
                                                           : d->position) +
                                bytes.size();
  if (end_after > the_state.file_capacity) return fail(ENOSPC);
  if (fd == standard_output_fd) {
    the_state.standard_output += bytes;
  } else if (fd == standard_error_fd) {
    the_state.standard_error += bytes;
  } else {
    std::string& target = the_state.files.at(d->name).bytes;
    // Writing past the end first pads the gap with zero bytes.
    if (target.size() < d->position + bytes.size()) target.resize(d->position + bytes.size());
    target.replace(d->position, bytes.size(), bytes);
    d->position += bytes.size();
  }
  return static_cast<ssize_t>(bytes.size());
}

off_t seek_fd(int fd, off_t offset, int whence) {
  descriptor* d = find(fd);
  if (d == nullptr) return fail(EBADF);
  if (d->stream) return fail(ESPIPE);
  // Only a query of the current position is supported.
  if (whence != SEEK_CUR || offset != 0) return fail(EINVAL);  // the runtime asks nothing else
  return static_cast<off_t>(d->position);
}

int truncate_fd(int fd, off_t length) {
  descriptor* d = find(fd);
  if (d == nullptr || !d->can_write || d->stream) return fail(EINVAL);
  if (const int error = fault_of(truncate_call, d->name); error != 0) return fail(error);
  // The position is left where it was, so a later write past the new size pads with zeros.
  the_state.files.at(d->name).bytes.resize(static_cast<std::size_t>(length));
  return 0;
}

// Lookups by path are neither counted nor given faults.
int stat_path(const char* path, struct stat* st) {
  auto it = the_state.files.find(path);
  if (it == the_state.files.end()) return fail(ENOENT);
  fill_stat(st, &it->second, identity_of(it->first));
  return 0;
}

int stat_fd(int fd, struct stat* st) {
  descriptor* d = find(fd);
  if (d == nullptr) return fail(EBADF);
  if (d->stream) {
    fill_stat(st, nullptr, static_cast<std::size_t>(fd));
  } else {
    fill_stat(st, &the_state.files.at(d->name), identity_of(d->name));
  }
  return 0;
}

// No descriptor is ever a terminal here.
int is_a_tty(int) { return 0; }

int close_fd(int fd) {
  descriptor* d = find(fd);
  if (d == nullptr) return fail(EBADF);
  d->open = false;
  return 0;
}

int descriptor_flags(int fd) { return find(fd) != nullptr ? 0 : fail(EBADF); }

// Duplication always fails with EBADF.
int duplicate_to(int, int) { return fail(EBADF); }

void exit_now(int status) { throw exited{status}; }

}  // namespace runtime::platform::sys
