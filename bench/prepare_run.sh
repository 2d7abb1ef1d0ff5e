#!/usr/bin/env bash
# bench/prepare_run.sh
#
# Times whole runs of quillmore-prepare on generated NDBC realtime2 files and sets them beside
# the floor that any preparer of the same files pays: reading every input (cat, or zcat for
# gzip files, to /dev/null) and writing the output volume in large blocks (dd bs=1M).
#
# Usage: bench/prepare_run.sh [--gzip] [stations] [records]
#   stations   default 100
#   records    default 10000000 in all (about 0.9 GB of realtime2 text)
# Environment:
#   REPEATS=3      timed runs of each kind; medians are reported
#   WORKDIR=...    default ${TMPDIR:-/tmp}/quillmore-prepare-run; the data go to
#                  <workdir>/data-<stations>-<records>[-gz], kept between calls
#   NO_BUILD=1     use build-bench as it is
#   PREPARE_ARGS   more options for the preparer, e.g. "--qc off"
#
# Both sides read warm inputs from the page cache; output files are removed and the page
# cache synced before every run. MB are 10^6 bytes.
set -euo pipefail
export LC_ALL=C

gzip_inputs=0
if [[ ${1:-} == --gzip ]]; then gzip_inputs=1; shift; fi
stations=${1:-100}
records=${2:-10000000}
repeats=${REPEATS:-3}
workdir=${WORKDIR:-${TMPDIR:-/tmp}/quillmore-prepare-run}
repo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$repo_root/build-bench
preparer=$build/prepare/quillmore-prepare
generator=$build/make_ndbc_files

if [[ ${NO_BUILD:-0} != 1 ]]; then
  bash "$repo_root/scripts/install-dependencies.sh"
  cmake -S "$repo_root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUILLMORE_TESTS=OFF >/dev/null
  cmake --build "$build" --target quillmore-prepare make_ndbc_files -j "$(nproc)" >/dev/null
fi

data=$workdir/data-$stations-$records
generate=(bench "$data" --stations "$stations" --records "$records")
if (( gzip_inputs )); then data=$data-gz; generate=(bench "$data" --stations "$stations" --records "$records" --gzip); fi
stamp="$(cksum < "$repo_root/bench/make_ndbc_files.cpp") ${generate[*]}"
if [[ -f $data/.stamp && $(cat "$data/.stamp") == "$stamp" ]]; then
  echo "data: reusing $data"
else
  rm -rf "$data"
  "$generator" "${generate[@]}"
  printf '%s\n' "$stamp" > "$data/.stamp"
fi
inputs=("$data"/*.txt*)
input_bytes=$(stat -c %s "${inputs[@]}" | awk '{ s += $1 } END { printf "%.0f", s }')
out=$workdir/out

seconds_since() { awk -v a="$1" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.6f", b - a }'; }
median() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 }
    END { if (NR % 2) printf "%.6f", v[(NR + 1) / 2]; else printf "%.6f", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

run_preparer() {
  rm -rf "$out"; sync
  local start=$EPOCHREALTIME
  /usr/bin/time -v -o "$workdir/time.txt" "$preparer" --stations "$data/station_table.txt" \
    --out "$out" ${PREPARE_ARGS:-} "$data" 2> "$workdir/report.txt" || { cat "$workdir/report.txt" >&2; exit 1; }
  runs+=("$(seconds_since "$start")")
  rss_kb+=("$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$workdir/time.txt")")
  cpu+=("$(awk -F': ' '/User time/ { u = $2 } /System time/ { s = $2 } END { print u + s }' "$workdir/time.txt")")
}

run_floor() {
  rm -rf "$out"; mkdir -p "$out"; sync
  local start=$EPOCHREALTIME
  if (( gzip_inputs )); then zcat -- "${inputs[@]}" > /dev/null 2>&1 || true; else cat -- "${inputs[@]}" > /dev/null; fi
  dd if=/dev/zero of="$out/floor" bs=1M count="$output_mb" status=none
  floors+=("$(seconds_since "$start")")
}

runs=() rss_kb=() floors=() cpu=()
run_preparer   # warms the cache and gives the output volume
output_bytes=$(du -sb --exclude=floor "$out" | awk '{ print $1 }')
output_mb=$(( (output_bytes + 999999) / 1000000 ))
runs=() rss_kb=() cpu=()
run_floor; floors=()
for (( i = 1; i <= repeats; i++ )); do run_floor; run_preparer; done
rm -rf "$out"

t=$(median "${runs[@]}") floor=$(median "${floors[@]}")
awk -v ib="$input_bytes" -v ob="$output_bytes" -v n="$records" -v t="$t" -v floor="$floor" \
    -v ts="${runs[*]}" -v fs="${floors[*]}" -v rss="$(median "${rss_kb[@]}")" -v gz="$gzip_inputs" -v cpu="$(median "${cpu[@]}")" 'BEGIN {
  printf "records      %.0f\n", n
  printf "input        %.1f MB%s\n", ib / 1e6, gz ? " (gzip)" : ""
  printf "output       %.1f MB\n", ob / 1e6
  printf "floor        %.3f s  (%s) median of: %s\n", floor, gz ? "zcat" : "cat", fs
  printf "preparer     %.3f s  median of: %s\n", t, ts
  printf "  cpu        %.3f s (user + system, median; the preparer works stations on threads)\n", cpu
  printf "  records/s  %.0f\n", n / t
  printf "  peak RSS   %.1f MB\n", rss * 1024 / 1e6
  printf "ratio        %.2f x floor\n", t / floor
}'
