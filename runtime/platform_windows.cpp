// The Win32 platform. Descriptors are the C runtime's (_open_osfhandle), so
// that the layers above keep their int descriptors; every transfer goes to
// the Win32 handle behind one, never through the C runtime's text mode.
// Names arrive in UTF-8 and reach CreateFileW in UTF-16. Win32 error codes
// become the POSIX error numbers the same condition gives on Linux, and their
// descriptions are the Linux texts, so that a report reads the same on both.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cfenv>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/platform.hpp"
#include "runtime/platform_windows_detail.hpp"

namespace runtime::platform {

namespace {

HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

}  // namespace

// The POSIX error number of a Win32 error code: the one Linux gives for the
// same condition. Conditions that Linux does not have take the nearest one:
// a file that another program holds open without sharing, or has locked, is
// "Permission denied".
int error_number_of(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_NETWORK_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
      return EACCES;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return EPIPE;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_INVALID_PARAMETER:
    case ERROR_NEGATIVE_SEEK:
      return EINVAL;
    case ERROR_BUSY:
      return EBUSY;
    default:
      return EIO;
  }
}

int last_error_number() { return error_number_of(GetLastError()); }

// UTF-8 to UTF-16. A name that is not UTF-8, or holds a NUL byte, names no
// file: false.
bool wide_name(std::string_view name, std::wstring& wide) {
  wide.clear();
  if (name.empty()) return true;
  if (name.find('\0') != std::string_view::npos) return false;
  const int size = static_cast<int>(name.size());
  const int length =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(), size, nullptr, 0);
  if (length <= 0) return false;
  wide.resize(static_cast<std::size_t>(length));
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(), size, wide.data(),
                             length) == length;
}

namespace {

file_facts facts_of_handle(HANDLE h) {
  file_facts facts;
  if (h == INVALID_HANDLE_VALUE || h == nullptr) return facts;
  if (GetFileType(h) != FILE_TYPE_DISK) {  // a console, a pipe, the null device
    facts.ok = true;
    return facts;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info)) return facts;
  facts.ok = true;
  facts.directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  facts.regular = !facts.directory;
  facts.size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  facts.device = info.dwVolumeSerialNumber;
  facts.inode = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  return facts;
}

// Writes all of one block, continuing where the system took only part.
io_result write_block(HANDLE h, const char* data, std::size_t size) {
  io_result result;
  while (result.count < size) {
    const std::size_t left = size - result.count;
    const DWORD ask = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
    DWORD taken = 0;
    if (!WriteFile(h, data + result.count, ask, &taken, nullptr)) {
      result.error = last_error_number();
      return result;
    }
    if (taken == 0) {  // should not happen on a write of at least one byte; avoid spinning
      result.error = EIO;
      return result;
    }
    result.count += taken;
  }
  return result;
}

}  // namespace

// The texts of the GNU C library, which the Linux build prints.
std::string_view describe_error(int error) {
  switch (error) {
    case EPERM:
      return "Operation not permitted";
    case ENOENT:
      return "No such file or directory";
    case EINTR:
      return "Interrupted system call";
    case EIO:
      return "Input/output error";
    case EBADF:
      return "Bad file descriptor";
    case EAGAIN:
      return "Resource temporarily unavailable";
    case ENOMEM:
      return "Cannot allocate memory";
    case EACCES:
      return "Permission denied";
    case EBUSY:
      return "Device or resource busy";
    case EEXIST:
      return "File exists";
    case EXDEV:
      return "Invalid cross-device link";
    case ENOTDIR:
      return "Not a directory";
    case EISDIR:
      return "Is a directory";
    case EINVAL:
      return "Invalid argument";
    case EMFILE:
      return "Too many open files";
    case EFBIG:
      return "File too large";
    case ENOSPC:
      return "No space left on device";
    case ESPIPE:
      return "Illegal seek";
    case EROFS:
      return "Read-only file system";
    case EPIPE:
      return "Broken pipe";
    case ENAMETOOLONG:
      return "File name too long";
    case ENOTEMPTY:
      return "Directory not empty";
    default: {
      thread_local char text[32] = "Unknown error ";
      constexpr std::size_t prefix = 14;
      const auto end = std::to_chars(text + prefix, text + sizeof text, error).ptr;
      return {text, static_cast<std::size_t>(end - text)};
    }
  }
}

open_result open_file(std::string_view name, open_mode mode) {
  std::wstring wide;
  if (!wide_name(name, wide) || wide.empty()) return {-1, ENOENT, error_kind::no_such_file};
  // Windows refuses a directory as access denied: tell it by its attributes
  // first, so that the refusal is the one Linux gives.
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return {-1, EISDIR, error_kind::is_directory};
  DWORD access = GENERIC_READ;
  DWORD disposition = OPEN_ALWAYS;
  int flags = _O_BINARY;
  switch (mode) {
    case open_mode::read_only:
      disposition = OPEN_EXISTING;
      flags |= _O_RDONLY;
      break;
    case open_mode::read_write_create:
      access = GENERIC_READ | GENERIC_WRITE;
      flags |= _O_RDWR;
      break;
    case open_mode::read_only_create:
      flags |= _O_RDONLY;
      break;
    case open_mode::write_only_create:
      access = GENERIC_WRITE;
      flags |= _O_WRONLY;
      break;
  }
  // Other programs may read, write, rename and delete the file meanwhile, as
  // on Linux. The handle is not inherited.
  const HANDLE h =
      CreateFileW(wide.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const int error = last_error_number();
    return {-1, error, kind_of_error(error)};
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), flags);
  if (fd < 0) {
    CloseHandle(h);
    return {-1, EMFILE, error_kind::other};
  }
  return {fd, 0, error_kind::none};
}

file_facts facts_of_name(std::string_view name) {
  std::wstring wide;
  if (!wide_name(name, wide) || wide.empty()) return {};
  // No access asked: enough for the file's identity, and a directory opens too.
  const HANDLE h =
      CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {};
  const file_facts facts = facts_of_handle(h);
  CloseHandle(h);
  return facts;
}

file_facts facts_of_fd(int fd) { return facts_of_handle(handle_of(fd)); }

bool is_terminal(int fd) {
  const HANDLE h = handle_of(fd);
  DWORD console_mode = 0;
  return GetFileType(h) == FILE_TYPE_CHAR && GetConsoleMode(h, &console_mode) != 0;
}

io_result read_some(int fd, std::span<char> buffer) {
  const DWORD ask = buffer.size() > 0x40000000u ? 0x40000000u : static_cast<DWORD>(buffer.size());
  DWORD got = 0;
  if (!ReadFile(handle_of(fd), buffer.data(), ask, &got, nullptr)) {
    const DWORD code = GetLastError();
    // A pipe whose writer has gone, and the end of a file: the end.
    if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) return {0, 0};
    return {0, error_number_of(code)};
  }
  return {got, 0};
}

io_result write_all(int fd, std::span<const std::string_view> pieces) {
  const HANDLE h = handle_of(fd);
  // Small pieces go as one request, as writev gives them on Linux: a report
  // line reaches standard error whole.
  constexpr std::size_t joined_limit = 4096;
  std::size_t total = 0;
  for (std::string_view piece : pieces) total += piece.size();
  if (total <= joined_limit) {
    char joined[joined_limit];
    std::size_t used = 0;
    for (std::string_view piece : pieces) {
      if (!piece.empty()) std::memcpy(joined + used, piece.data(), piece.size());
      used += piece.size();
    }
    return write_block(h, joined, used);
  }
  io_result result;
  for (std::string_view piece : pieces) {
    const io_result part = write_block(h, piece.data(), piece.size());
    result.count += part.count;
    if (part.error != 0) {
      result.error = part.error;
      return result;
    }
  }
  return result;
}

int current_offset(int fd, std::uint64_t& offset) {
  LARGE_INTEGER zero{};
  LARGE_INTEGER at{};
  if (!SetFilePointerEx(handle_of(fd), zero, &at, FILE_CURRENT)) return last_error_number();
  offset = static_cast<std::uint64_t>(at.QuadPart);
  return 0;
}

// The end of the file moves; the position of the next write does not, as
// with ftruncate.
int cut_file(int fd, std::uint64_t length) {
  FILE_END_OF_FILE_INFO end;
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(length);
  if (!SetFileInformationByHandle(handle_of(fd), FileEndOfFileInfo, &end, sizeof end))
    return last_error_number();
  return 0;
}

void close_fd(int fd) { _close(fd); }

void ensure_standard_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    const HANDLE h = handle_of(fd);
    if (h == INVALID_HANDLE_VALUE || h == nullptr) {
      const int opened = _open("NUL", _O_RDWR | _O_BINARY);
      if (opened >= 0 && opened != fd) {
        _dup2(opened, fd);
        _close(opened);
      }
    }
    _setmode(fd, _O_BINARY);
  }
  // A console shows the preparer's progress line, which rewrites itself with
  // the escape sequences a Linux terminal knows.
  for (int fd = 1; fd <= 2; ++fd) {
    const HANDLE h = handle_of(fd);
    DWORD console_mode = 0;
    if (GetConsoleMode(h, &console_mode) != 0)
      SetConsoleMode(h, console_mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  }
}

void mask_floating_point_exceptions() {
  std::fenv_t environment;
  std::feholdexcept(&environment);
}

#if defined(QUILLMORE_FUZZING)
void exit_process(int status) { throw process_exit{status}; }
#else
void exit_process(int status) { _exit(status); }
#endif

int last_error() { return errno; }

}  // namespace runtime::platform
