# Cross-build for 64-bit Windows with Debian's mingw-w64 (g++-mingw-w64-x86-64,
# libz-mingw-w64-dev):
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
# The posix thread model's compiler, since the win32 one has no std::thread.
# Everything is linked statically: the programs need no DLL beyond Windows'
# own. CTest runs the programs under Wine (Debian's wine64), in a prefix of
# the build's own, with Wine's messages off, so that nothing of Wine's
# reaches the streams the tests compare. scripts/windows.sh does all of it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(quillmore_mingw x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${quillmore_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${quillmore_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${quillmore_mingw}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${quillmore_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# zlib's static library, not its import library.
set(ZLIB_LIBRARY /usr/${quillmore_mingw}/lib/libz.a CACHE FILEPATH "zlib for Windows")
set(ZLIB_INCLUDE_DIR /usr/${quillmore_mingw}/include CACHE PATH "zlib for Windows")

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Both programs land in <build>/bin.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

# Downloading is not part of the Windows build.
set(QUILLMORE_DOWNLOAD OFF CACHE BOOL "Download NDBC files (not on Windows)")

# Wine: its own prefix under the build folder (made once, by the first run),
# no debugging output, and no offer to install Mono or Gecko.
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${CMAKE_COMMAND} -E env WINEPREFIX=${CMAKE_BINARY_DIR}/wine-prefix WINEDEBUG=-all
    "WINEDLLOVERRIDES=mscoree,mshtml=" WINELOADER=/usr/lib/wine/wine64 /usr/lib/wine/wine64)
