// runtime/platform_windows_detail.hpp
//
// What the two Win32 sources of the platform (platform_windows.cpp,
// system_services_windows.cpp) share: error numbers and UTF-16 names.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace runtime::platform {

// The POSIX error number of a Win32 error code, and of the calling thread's last one.
int error_number_of(DWORD code);
int last_error_number();
// UTF-8 to UTF-16; false for a name that is not UTF-8 or holds a NUL byte.
bool wide_name(std::string_view name, std::wstring& wide);

}  // namespace runtime::platform
