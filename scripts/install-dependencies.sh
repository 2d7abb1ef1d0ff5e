#!/usr/bin/env bash
# Installs what the build needs beyond a fresh Debian machine with g++, CMake,
# GoogleTest, Google Benchmark and zlib: CLI11 (the programs' command lines),
# libcurl (the preparer's --download) and the netCDF C library (IMEDS netCDF). With --windows, also what the Windows
# build and its tests need: the mingw-w64 compiler, Wine and zlib for Windows.
# With --browser, also what the browser tests need (tests/browser/): Chromium,
# its driver and Selenium, and Python's netCDF4 for the test that reads the
# preparer's netCDF files with it; running the programs never needs them, and
# when they cannot be installed those tests are skipped, saying so.
# Does nothing when everything is there already.
set -euo pipefail
missing=()
browser=()
for option in "$@"; do
  case "$option" in
    --windows | --browser) ;;
    *) echo "install-dependencies.sh: unknown option $option (--windows, --browser)" >&2; exit 2 ;;
  esac
done
if [[ " $* " == *" --browser "* ]]; then
  [ -x /usr/bin/chromium ] || browser+=(chromium)
  [ -x /usr/bin/chromedriver ] || browser+=(chromium-driver)
  /usr/bin/python3 -c "import selenium" 2>/dev/null || browser+=(python3-selenium)
  /usr/bin/python3 -c "import netCDF4" 2>/dev/null || browser+=(python3-netcdf4)
fi
if [[ " $* " == *" --windows "* ]]; then
  command -v x86_64-w64-mingw32-g++-posix >/dev/null || missing+=(g++-mingw-w64-x86-64)
  [ -x /usr/lib/wine/wine64 ] || missing+=(wine64)
  [ -f /usr/x86_64-w64-mingw32/lib/libz.a ] || missing+=(libz-mingw-w64-dev)
fi
[ -f /usr/include/CLI/CLI.hpp ] || missing+=(libcli11-dev)
[ -f /usr/include/zlib.h ] || missing+=(zlib1g-dev)
compgen -G "/usr/include/*/curl/curl.h" >/dev/null || [ -f /usr/include/curl/curl.h ] || missing+=(libcurl4-openssl-dev)
[ -f /usr/include/netcdf.h ] || missing+=(libnetcdf-dev)
[ ${#missing[@]} -eq 0 ] && [ ${#browser[@]} -eq 0 ] && exit 0
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
if [ ${#missing[@]} -gt 0 ]; then
  echo "== installing ${missing[*]} (Debian packages)"
  "${sudo[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
fi
if [ ${#browser[@]} -gt 0 ]; then
  echo "== installing ${browser[*]} (Debian packages, for the browser tests)"
  "${sudo[@]}" apt-get install -y -qq "${browser[@]}" >/dev/null ||
    echo "== could not install ${browser[*]}: the browser tests will be skipped"
fi
