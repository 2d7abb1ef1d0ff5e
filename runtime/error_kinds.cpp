// runtime/error_kinds.cpp
//
// The kinds of the error numbers that the open rules tell apart. Both
// platform layers hand back errno-style numbers (the Windows layer maps its
// own codes to them), so one table serves both.
#include <cerrno>

#include "runtime/platform.hpp"

namespace runtime::platform {

error_kind kind_of_error(int error) {
  switch (error) {
    case 0:
      return error_kind::none;
    case ENOENT:
      return error_kind::no_such_file;
    case EACCES:
      return error_kind::permission_denied;
    case EISDIR:
      return error_kind::is_directory;
    case EROFS:
      return error_kind::read_only_file_system;
    default:
      return error_kind::other;
  }
}

}  // namespace runtime::platform
