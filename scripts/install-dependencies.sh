#!/usr/bin/env bash
# Installs what the build needs beyond a fresh Debian machine with g++, CMake,
# GoogleTest, Google Benchmark and zlib: CLI11 (the programs' command lines),
# libcurl (the preparer's --download) and the netCDF C library (IMEDS netCDF). With --windows, also what the Windows
# build and its tests need: the mingw-w64 compiler, Wine and zlib for Windows.
# Does nothing when everything is there already.
set -euo pipefail
missing=()
if [ "${1:-}" = "--windows" ]; then
  command -v x86_64-w64-mingw32-g++-posix >/dev/null || missing+=(g++-mingw-w64-x86-64)
  [ -x /usr/lib/wine/wine64 ] || missing+=(wine64)
  [ -f /usr/x86_64-w64-mingw32/lib/libz.a ] || missing+=(libz-mingw-w64-dev)
fi
[ -f /usr/include/CLI/CLI.hpp ] || missing+=(libcli11-dev)
[ -f /usr/include/zlib.h ] || missing+=(zlib1g-dev)
compgen -G "/usr/include/*/curl/curl.h" >/dev/null || [ -f /usr/include/curl/curl.h ] || missing+=(libcurl4-openssl-dev)
[ -f /usr/include/netcdf.h ] || missing+=(libnetcdf-dev)
[ ${#missing[@]} -eq 0 ] && exit 0
echo "== installing ${missing[*]} (Debian packages)"
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
