#!/usr/bin/env bash
# Cross-builds the Windows programs (quillmore.exe, quillmore-prepare.exe,
# quillmore-evaluate.exe)
# with Debian's mingw-w64 in build-windows/, and runs their tests under Wine:
# the whole-program cases of tests/cases/ and tests/windows_cases/, compared
# byte for byte with the same expected files as on Linux, and the preparer on
# the example NDBC files. The programs are left in build-windows/bin/.
#
# Installs what it needs from Debian when it is missing (g++-mingw-w64-x86-64,
# wine64, libz-mingw-w64-dev; with sudo when not root). Wine runs in a prefix
# of the build's own (build-windows/wine-prefix, made by the first run), with
# its messages off, and one Wine server serves every test.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/install-dependencies.sh" --windows

build="$top/build-windows"
cd "$top"
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$(nproc)"

# Nothing beyond Windows' own DLLs.
for program in quillmore quillmore-prepare quillmore-evaluate; do
  dlls=$(x86_64-w64-mingw32-objdump -p "$build/bin/$program.exe" | awk '/DLL Name/ { print $3 }')
  for dll in $dlls; do
    case "${dll,,}" in
      kernel32.dll | msvcrt.dll | advapi32.dll | user32.dll | ws2_32.dll | shell32.dll) ;;
      *) echo "$program.exe needs $dll, which Windows does not have" >&2; exit 1 ;;
    esac
  done
done

export WINEPREFIX="$build/wine-prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export WINELOADER=/usr/lib/wine/wine64
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "== making the Wine prefix $WINEPREFIX"
  # wineboot ends with a non-zero status when the 32-bit half of Wine is absent;
  # the 64-bit prefix it makes serves.
  /usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1 || true
  /usr/lib/wine/wineserver -w
  [ -f "$WINEPREFIX/system.reg" ] || { echo "windows.sh: Wine made no prefix" >&2; exit 1; }
fi
# One server for all the tests, ended when they are.
/usr/lib/wine/wineserver -p
trap '/usr/lib/wine/wineserver -k 2>/dev/null || true' EXIT
ctest --preset windows -j "$(nproc)"
echo "== the Windows programs: $build/bin/quillmore.exe, $build/bin/quillmore-prepare.exe, $build/bin/quillmore-evaluate.exe"
