#!/usr/bin/env bash
# Runs the converter under valgrind's memcheck, each run in a fresh copy of
# the example data as quillmore-prepare writes it from examples/ndbc/: the
# whole example run, then runs that fail in different ways (a missing station
# file, a bad value, refused console output, a refused output file, a report
# that standard error refuses, a missing catalogue). Then the preparer itself,
# on the examples and on a file with a bad line.
#
# Fails on any memory error and on any block definitely or indirectly lost.
# Blocks still reachable at exit are accepted: the program ends with _exit
# once its units are closed, without freeing what it still holds.
#
#   scripts/valgrind.sh        build in build-valgrind/ (RelWithDebInfo) and run
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/install-dependencies.sh"
# The programs of the everyday build (preset tests, which CI has built by
# now): the same optimised code that the tests ran.
build="$top/build-tests"
cd "$top"
cmake --preset tests >/dev/null
cmake --build --preset tests --target quillmore quillmore-prepare -j "$(nproc)" >/dev/null
program="$build/quillmore"
preparer="$build/prepare/quillmore-prepare"

work=$(mktemp -d "${TMPDIR:-/tmp}/quillmore-valgrind-XXXXXX")
trap 'rm -rf "$work"' EXIT

failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# The converter's inputs, made once from the example NDBC files.
"$preparer" --stations "$top/examples/ndbc/station_table.txt" --out "$work/prepared" \
  "$top/examples/ndbc" 2>"$work/prepared.err"
first_file=$(awk 'NR == 2 { print $4 }' "$work/prepared/NDBC_Stations.txt")
last_file=$(awk 'END { print $4 }' "$work/prepared/NDBC_Stations.txt")

# prepare NAME: a fresh copy of the example data in $work/NAME.
prepare() {
  mkdir -p "$work/$1"
  cp "$work/prepared"/* "$work/$1"/
}

# memcheck NAME EXPECTED_STATUS STDOUT STDERR [ARGUMENTS]: runs the converter
# (or, with ARGUMENTS, the preparer) in $work/NAME under memcheck, standard
# output and error to the paths given.
memcheck() {
  local name=$1 expected=$2 out=$3 err=$4 log="$work/$1.valgrind" status=0
  shift 4
  local command=("$program")
  [ $# -eq 0 ] || command=("$preparer" "$@")
  # The preparer's conversion is a child process of its own: traced too,
  # each process with a log of its own, joined afterwards.
  (cd "$work/$name" &&
    valgrind --error-exitcode=99 --leak-check=full --show-leak-kinds=definite,indirect \
      --errors-for-leak-kinds=definite,indirect --track-origins=yes --trace-children=yes \
      --log-file="$log.%p" "${command[@]}" </dev/null >"$out" 2>"$err") || status=$?
  cat "$log".* >"$log"
  echo "== $name: exit status $status (expected $expected)"
  grep -E "ERROR SUMMARY|in use at exit|definitely lost|indirectly lost|still reachable|All heap blocks" "$log" |
    sed 's/^==[0-9]*== */   /'
  if [ "$status" -eq 99 ]; then
    fail "$name: valgrind found errors or lost blocks"
    cat "$log"
  elif [ "$status" -ne "$expected" ]; then
    fail "$name: exit status $status, expected $expected"
    cat "$log"
  fi
}

# expect_text FILE TEXT: the file holds exactly TEXT (printf format).
expect_text() {
  # shellcheck disable=SC2059
  if ! cmp -s "$1" <(printf "$2"); then
    fail "$1 does not hold what it should"
    echo "---- it holds:"
    cat "$1"
  fi
}

outputs=(dir_NDBC.IMEDS hs_NDBC.IMEDS tp_NDBC.IMEDS tm_NDBC.IMEDS)

# 1. The whole example run; its files are compared with a run without valgrind.
prepare plain
(cd "$work/plain" && "$program" </dev/null >"$work/plain.out" 2>"$work/plain.err")
prepare examples
memcheck examples 0 "$work/examples.out" "$work/examples.err"
for f in "${outputs[@]}"; do
  cmp -s "$work/plain/$f" "$work/examples/$f" || fail "examples: $f differs from the run without valgrind"
done
cmp -s "$work/plain.out" "$work/examples.out" || fail "examples: console differs from the run without valgrind"
[ -s "$work/examples.err" ] && fail "examples: standard error is not empty"

# 2. A missing station file.
prepare missing_station_file
rm "$work/missing_station_file/$first_file"
memcheck missing_station_file 2 "$work/missing_station_file.out" "$work/missing_station_file.err"
expect_text "$work/missing_station_file.err" \
  "At line 55 of file quillmore (unit = 11, file = '')\nquillmore runtime error: File '$first_file' does not exist\n"

# 3. A bad value in a station file, after some records.
prepare bad_value
printf '46088 2012 02 24 15 x0 14*-999 1 -999 8 6 270\n' >>"$work/bad_value/$last_file"
memcheck bad_value 2 "$work/bad_value.out" "$work/bad_value.err"
expect_text "$work/bad_value.err" \
  "At line 58 of file quillmore (unit = 11, file = '$last_file')\nquillmore runtime error: Bad integer for item 6 in list input\n"

# 4. Console output that the system refuses, met at termination.
prepare console_refused
memcheck console_refused 2 /dev/full "$work/console_refused.err"
expect_text "$work/console_refused.err" "quillmore runtime error: No space left on device\n"

# 5. An output file whose writes the system refuses.
prepare output_refused
ln -s /dev/full "$work/output_refused/hs_NDBC.IMEDS"
memcheck output_refused 2 "$work/output_refused.out" "$work/output_refused.err"
expect_text "$work/output_refused.err" \
  "At line 69 of file quillmore (unit = 22, file = 'hs_NDBC.IMEDS')\nquillmore runtime error: No space left on device\n"

# 6. A failure whose report standard error refuses.
prepare report_refused
rm "$work/report_refused/$first_file"
memcheck report_refused 4 "$work/report_refused.out" /dev/full

# 7. No catalogue at all.
prepare missing_catalogue
rm "$work/missing_catalogue/NDBC_Stations.txt"
memcheck missing_catalogue 2 "$work/missing_catalogue.out" "$work/missing_catalogue.err"
expect_text "$work/missing_catalogue.err" \
  "At line 14 of file quillmore (unit = 10, file = '')\nquillmore runtime error: File 'NDBC_Stations.txt' does not exist\n"

# 8. The preparer on the examples, converting too; the same files as above.
mkdir -p "$work/preparer"
memcheck preparer 0 "$work/preparer.out" "$work/preparer.err" \
  --stations "$top/examples/ndbc/station_table.txt" --out out --convert "$top/examples/ndbc"
for f in "${outputs[@]}"; do
  cmp -s "$work/plain/$f" "$work/preparer/out/$f" || fail "preparer: $f differs from the converter's"
done
cmp -s "$work/plain.out" "$work/preparer/out/convert.log" ||
  fail "preparer: convert.log differs from the converter's console"

# 9. The preparer stopped by a bad line: status 2, nothing written.
mkdir -p "$work/preparer_bad_line"
printf '#YY  MM DD hh mm WDIR WSPD GST  WVHT   DPD   APD MWD   PRES  ATMP  WTMP  DEWP  VIS PTDY  TIDE\n2024 02 30 00 00 1 1 1 1 1 1 1 1 1 1 1 1 1 1\n' \
  >"$work/preparer_bad_line/41001.txt"
memcheck preparer_bad_line 2 "$work/preparer_bad_line.out" "$work/preparer_bad_line.err" \
  --position 41001,34.5,-72.25 --out out 41001.txt
[ -e "$work/preparer_bad_line/out" ] && fail "preparer_bad_line: the output directory was made"

if [ "$failures" -ne 0 ]; then
  echo "valgrind: $failures failed"
  exit 1
fi
echo "valgrind: 9 runs, no memory error, no block lost"
