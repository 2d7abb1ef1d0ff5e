// The Win32 system services: CREATE_NEW without following reparse points,
// LockFileEx, FlushFileBuffers, MoveFileEx with write-through, CreateProcess
// and a console control handler.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <vector>

#include "runtime/platform_windows_detail.hpp"
#include "runtime/system_services.hpp"

namespace runtime::platform {

namespace {

// Holds the child's process handle while run_child waits for it, and null otherwise; stop_child
// here does not read it.
std::atomic<HANDLE> running_child{nullptr};
void (*stop_handler)(int) = nullptr;

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// On failure the handle is closed here, so each caller's handle ends up either owned by fd or
// closed. The error is EMFILE whatever made _open_osfhandle fail.
int descriptor_of(HANDLE h, int flags, int& fd) {
  fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), flags | _O_BINARY);
  if (fd < 0) {
    CloseHandle(h);
    return EMFILE;
  }
  return 0;
}

// Ctrl-C, Ctrl-Break and a closed console all give 130, never 143. Returning TRUE keeps the next
// handler, the default one that ends the process, from running; other events go on to it.
BOOL WINAPI on_console_event(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
      if (stop_handler != nullptr) stop_handler(130);
      return TRUE;
    default:
      return FALSE;
  }
}

// One argument of a command line, quoted as the C runtime's parser reads it.
void append_argument(std::wstring& line, const std::wstring& argument) {
  if (!line.empty()) line += L' ';
  // An argument is left unquoted only when it is nonempty and has no space, tab or quote; an empty
  // one must appear as "" or it would vanish from the line.
  if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) {
    line += argument;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    // Backslashes are counted, not copied, because what they mean depends on what follows: only
    // before a quote, or before the closing quote, are they doubled.
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Example: a\"b has one backslash before a quote, so 1*2+1 = 3 backslashes are written, then
    // the quote: a\\\"b, which the parser reads back as a\"b.
    if (c == L'"')
      line.append(backslashes * 2 + 1, L'\\');
    else
      line.append(backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

}  // namespace

int create_new_file(std::string_view name, int& fd) {
  fd = -1;
  std::wstring wide;
  // An empty name, or one that wide_name refuses, counts as no such file.
  if (!wide_name(name, wide) || wide.empty()) return ENOENT;
  // CREATE_NEW fails when the name exists, and FILE_FLAG_OPEN_REPARSE_POINT makes that test apply
  // to a link itself rather than to its target. share_all lets other processes read, write, rename
  // or delete the file while it is open.
  const HANDLE h = CreateFileW(wide.c_str(), GENERIC_WRITE, share_all, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return last_error_number();
  return descriptor_of(h, _O_WRONLY, fd);
}

int open_without_following(std::string_view name, int& fd) {
  fd = -1;
  std::wstring wide;
  if (!wide_name(name, wide) || wide.empty()) return ENOENT;
  const HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ, share_all, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return last_error_number();
  // FILE_FLAG_OPEN_REPARSE_POINT lets the open succeed on the link itself, so the attribute is
  // checked afterwards and a reparse point gets ELOOP, as O_NOFOLLOW would give. If the query
  // itself fails, the file is accepted.
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag) &&
      (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    CloseHandle(h);
    return ELOOP;
  }
  return descriptor_of(h, _O_RDONLY, fd);
}

int open_append_without_following(std::string_view name, int& fd) {
  fd = -1;
  std::wstring wide;
  if (!wide_name(name, wide) || wide.empty()) return ENOENT;
  // FILE_APPEND_DATA without FILE_WRITE_DATA sends every write to the current end of the file, as
  // O_APPEND does.
  const HANDLE h = CreateFileW(wide.c_str(), FILE_APPEND_DATA, share_all, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return last_error_number();
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag) &&
      (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    CloseHandle(h);
    return ELOOP;
  }
  return descriptor_of(h, _O_WRONLY | _O_APPEND, fd);
}

int open_lock_file(std::string_view name, int& fd) {
  fd = -1;
  std::wstring wide;
  if (!wide_name(name, wide) || wide.empty()) return ENOENT;
  // OPEN_ALWAYS opens the file or makes it when missing. No reparse-point check follows, unlike
  // the two reading and appending opens.
  const HANDLE h =
      CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, share_all, nullptr, OPEN_ALWAYS,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return last_error_number();
  return descriptor_of(h, _O_RDWR, fd);
}

int facts_of_link(std::string_view name, name_facts& facts) {
  facts = {};
  std::wstring wide;
  if (!wide_name(name, wide) || wide.empty()) return 0;
  // GetFileAttributesW reports a link's own attributes. A missing file and a missing directory on
  // the way both return 0 with exists false, as ENOENT and ENOTDIR do on POSIX.
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = GetLastError();
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? 0 : error_number_of(code);
  }
  facts.exists = true;
  facts.directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  facts.link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  facts.read_only = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  return 0;
}

int lock_file(int fd, bool& busy) {
  busy = false;
  OVERLAPPED at{};
  // One byte at offset 0 is locked; every caller of lock_file locks that same byte, so they
  // exclude one another. LOCKFILE_FAIL_IMMEDIATELY makes it a try, not a wait.
  if (LockFileEx(reinterpret_cast<HANDLE>(_get_osfhandle(fd)),
                 LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at))
    return 0;
  const DWORD code = GetLastError();
  // Both codes are taken to mean another holder: busy is set and EWOULDBLOCK returned, the POSIX
  // answer for a held flock.
  if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING) {
    busy = true;
    return EWOULDBLOCK;
  }
  return error_number_of(code);
}

int sync_file(int fd) {
  return FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(fd))) ? 0 : last_error_number();
}

// A directory's entries reach the disk with the renames' write-through.
int sync_directory(std::string_view) { return 0; }

// FlushFileBuffers needs a handle with write access.
int sync_named_file(std::string_view name) {
  std::wstring wide;
  if (!wide_name(name, wide) || wide.empty()) return ENOENT;
  const HANDLE h = CreateFileW(wide.c_str(), GENERIC_WRITE, share_all, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return last_error_number();
  // The handle is closed whatever the flush returns, and the flush's error is taken before the
  // close.
  const int error = FlushFileBuffers(h) ? 0 : last_error_number();
  CloseHandle(h);
  return error;
}

int rename_replacing(std::string_view from, std::string_view to) {
  std::wstring wide_from, wide_to;
  // Empty names are not refused here, unlike in the opens. MOVEFILE_WRITE_THROUGH makes the call
  // return only once the move is on the disk, which is what lets sync_directory do nothing.
  if (!wide_name(from, wide_from) || !wide_name(to, wide_to)) return ENOENT;
  return MoveFileExW(wide_from.c_str(), wide_to.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
             ? 0
             : last_error_number();
}

int remove_file(std::string_view name) {
  std::wstring wide;
  if (!wide_name(name, wide)) return ENOENT;
  return DeleteFileW(wide.c_str()) ? 0 : last_error_number();
}

int make_directory(std::string_view name) {
  std::wstring wide;
  if (!wide_name(name, wide)) return ENOENT;
  return CreateDirectoryW(wide.c_str(), nullptr) ? 0 : last_error_number();
}

int own_executable(std::string& path) {
  // The buffer starts at MAX_PATH and doubles. A truncated path fills the whole buffer, so n equal
  // to the size means try again, and n below it means the path is complete.
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return last_error_number();
    if (n < buffer.size()) {
      // The first conversion only measures the UTF-8 length; the second writes into the string
      // resized to it.
      const int size = WideCharToMultiByte(CP_UTF8, 0, buffer.data(), static_cast<int>(n), nullptr,
                                           0, nullptr, nullptr);
      path.resize(static_cast<std::size_t>(size));
      WideCharToMultiByte(CP_UTF8, 0, buffer.data(), static_cast<int>(n), path.data(), size,
                          nullptr, nullptr);
      return 0;
    }
    buffer.resize(buffer.size() * 2);
  }
}

int run_child(const std::string& program, std::span<const std::string> arguments,
              const std::string& directory, int& status, int output_fd) {
  std::wstring wide_program, wide_directory, line, wide;
  // A bad program or directory name gives ENOENT, and an argument that is not UTF-8 gives EINVAL.
  if (!wide_name(program, wide_program) || !wide_name(directory, wide_directory)) return ENOENT;
  // The program's name is also the first word of the command line, so the child reads it as its
  // first argument.
  append_argument(line, wide_program);
  for (const std::string& a : arguments) {
    if (!wide_name(a, wide)) return EINVAL;
    append_argument(line, wide);
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  // With STARTF_USESTDHANDLES the child gets these three handles; standard output is replaced
  // below when output_fd is given.
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  // The file's own handle is not inheritable (nothing else should be handed
  // down with it): the child gets an inheritable copy, closed here once it
  // has started.
  HANDLE output_copy = nullptr;
  if (output_fd >= 0) {
    const HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(output_fd));
    if (file == INVALID_HANDLE_VALUE) return EBADF;
    // The copy is made inheritable (TRUE). It is closed right after CreateProcessW, whether the
    // child started or not, so it never outlives the call.
    if (!DuplicateHandle(GetCurrentProcess(), file, GetCurrentProcess(), &output_copy, 0, TRUE,
                         DUPLICATE_SAME_ACCESS))
      return last_error_number();
    startup.hStdOutput = output_copy;
  }
  // The child ends with this process, however it ends: its job is closed
  // with the last handle, which is this process's.
  static const HANDLE job = [] {
    const HANDLE made = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (made != nullptr)
      SetInformationJobObject(made, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    return made;
  }();
  PROCESS_INFORMATION process{};
  // Inheritance is on so the child receives the standard handles. CREATE_SUSPENDED keeps the child
  // from running anything before it is placed in the job.
  const bool started =
      CreateProcessW(wide_program.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED,
                     nullptr, wide_directory.c_str(), &startup, &process) != 0;
  // The error is read before CloseHandle, which could change the thread's last error.
  const int start_error = started ? 0 : last_error_number();
  if (output_copy != nullptr) CloseHandle(output_copy);
  if (!started) return start_error;
  if (job != nullptr) AssignProcessToJobObject(job, process.hProcess);
  ResumeThread(process.hThread);
  CloseHandle(process.hThread);
  // running_child holds the handle only for the wait, which has no timeout.
  running_child = process.hProcess;
  WaitForSingleObject(process.hProcess, INFINITE);
  running_child = nullptr;
  DWORD code = 0;
  const bool ok = GetExitCodeProcess(process.hProcess, &code) != 0;
  CloseHandle(process.hProcess);
  if (!ok) return last_error_number();
  // The exit code is passed on as it is; a child ended by another process reports the code it was
  // given, with no 128 + signal form.
  status = static_cast<int>(code);
  return 0;
}

// Ctrl-C reaches the child through the console it shares.
void stop_child() noexcept {}

// The handler is added to any already installed. The system calls it on a thread of its own for
// each event.
void on_stop_request(void (*handler)(int status)) {
  stop_handler = handler;
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

void ignore_file_size_signal() {}

}  // namespace runtime::platform
