#!/usr/bin/env bash
# bench/whole_run.sh
#
# Times whole runs of quillmore on a large synthetic input set and sets them beside the floor
# that any converter of the same files pays: reading every input byte and writing every output
# byte.
#
# Usage: bench/whole_run.sh [stations] [records_per_station] [workdir]
#   stations             default 100
#   records_per_station  default 100000 (so 10^7 records, about 1.4 GB of input)
#   workdir              default ${TMPDIR:-/tmp}/quillmore-whole-run; the data go to
#                        <workdir>/data, which must be used by nothing else
# Environment:
#   REPEATS=3            timed runs of each kind; medians are reported
#   SEED=1               seed of the generator
#   NO_BUILD=1           use build-bench as it is, without configuring or building
#   FLOOR_ONLY=1         time the floor alone, with the output size computed
#
# Steps:
#   1. Configure and build Release in build-bench (the generator must build; without a
#      converter the script times the floor alone).
#   2. Generate the data once: a stamp file in the data folder records the parameters and the
#      generator's checksum, and a matching stamp skips the generation.
#   3. REPEATS times, alternately: the floor (cat of every input file to /dev/null, then
#      the output volume from /dev/zero into one file in blocks of 1 MiB with dd), and the
#      converter under /usr/bin/time -v in the data folder with its console output sent to
#      /dev/null. Output files are deleted and the page cache is synced before every run, so
#      each run creates its files anew and none pays for the write-back of the one before.
#   4. Report medians.
#
# The input files stay in the page cache between runs (they are read warm by both sides),
# and the outputs are timed to the end of the process, not to the disk. MB are 10^6 bytes.
set -euo pipefail
export LC_ALL=C

stations=${1:-100}
records=${2:-100000}
workdir=${3:-${TMPDIR:-/tmp}/quillmore-whole-run}
repeats=${REPEATS:-3}
seed=${SEED:-1}

for n in "$stations" "$records" "$repeats" "$seed"; do
  [[ $n =~ ^[0-9]+$ ]] || { echo "whole_run: not a count: $n" >&2; exit 1; }
done
(( repeats >= 1 )) || { echo "whole_run: REPEATS must be at least 1" >&2; exit 1; }

repo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$repo_root/build-bench
generator=$build/bench/make_bench_data
converter=$build/quillmore
outputs=(dir_NDBC.IMEDS hs_NDBC.IMEDS tp_NDBC.IMEDS tm_NDBC.IMEDS)

# Step 1: build.
have_converter=1
if [[ ${NO_BUILD:-0} != 1 ]]; then
  mkdir -p "$build"
  cmake -S "$repo_root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUILLMORE_TESTS=OFF \
    -DQUILLMORE_BENCHMARKS=ON > "$build/configure.log" 2>&1 \
    || { cat "$build/configure.log" >&2; echo "whole_run: configure failed" >&2; exit 1; }
  cmake --build "$build" --target make_bench_data -j "$(nproc)" > /dev/null \
    || { echo "whole_run: make_bench_data does not build" >&2; exit 1; }
  if ! cmake --build "$build" --target quillmore -j "$(nproc)" > "$build/quillmore-build.log" 2>&1; then
    echo "whole_run: quillmore does not build (see $build/quillmore-build.log); timing the floor only" >&2
    have_converter=0
  fi
fi
[[ -x $generator ]] || { echo "whole_run: no generator at $generator" >&2; exit 1; }
[[ -x $converter && ${FLOOR_ONLY:-0} != 1 ]] || have_converter=0

# Step 2: data.
data=$workdir/data
stamp="stations=$stations records=$records seed=$seed generator=$(cksum < "$repo_root/bench/make_bench_data.cpp")"
if [[ -f $data/.make_bench_data && $(cat "$data/.make_bench_data") == "$stamp" ]]; then
  echo "data: reusing $data"
else
  rm -rf "$data"
  mkdir -p "$data"
  "$generator" "$data" "$stations" "$records" "$seed"
  printf '%s\n' "$stamp" > "$data/.make_bench_data"
fi

# The input files: the catalogue and every station file it names.
input_list=$workdir/inputs.txt
{
  echo "$data/NDBC_Stations.txt"
  awk -v d="$data" 'NR > 1 { print d "/" $4 }' "$data/NDBC_Stations.txt"
} > "$input_list"
input_files=$(wc -l < "$input_list")
input_bytes=$(tr '\n' '\0' < "$input_list" | xargs -0 stat -c %s | awk '{ s += $1 } END { printf "%.0f", s }')
total_records=$(( stations * records ))

remove_outputs() {
  local f
  for f in "${outputs[@]}" floor.out; do rm -f "$data/$f"; done
  sync
}

# Output bytes without a converter run: the four header blocks (424 bytes with their CR LF),
# then in each file a station line of 1 + 5 + id length + 2 x 26 + 2 bytes per station and a
# data line of 56 + 2 bytes per record.
computed_output_bytes() {
  awk -v r="$records" 'NR > 1 { station_bytes += 1 + 5 + length($1) + 52 + 2; n++ }
    END { printf "%.0f", 424 + 4 * (station_bytes + n * r * 58) }' "$data/NDBC_Stations.txt"
}

seconds_since() {  # $1: an earlier $EPOCHREALTIME
  awk -v a="$1" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.6f", b - a }'
}

time_floor() {
  remove_outputs
  local start=$EPOCHREALTIME
  tr '\n' '\0' < "$input_list" | xargs -0 cat > /dev/null
  # Large blocks: the least a writer of this volume can pay the system.
  dd if=/dev/zero of="$data/floor.out" bs=1M count="$output_bytes" iflag=count_bytes status=none
  floor_times+=("$(seconds_since "$start")")
}

# Sets converter_times, rss_kb, user_times, system_times; stops the script if the run fails.
time_converter() {
  remove_outputs
  local start=$EPOCHREALTIME status=0
  (cd "$data" && /usr/bin/time -v -o "$workdir/time.txt" "$converter" > /dev/null 2> "$workdir/stderr.txt") \
    || status=$?
  converter_times+=("$(seconds_since "$start")")
  if (( status != 0 )); then
    echo "whole_run: quillmore exited with status $status; its standard error:" >&2
    head -20 "$workdir/stderr.txt" >&2
    exit 1
  fi
  local f
  for f in "${outputs[@]}"; do
    [[ -f $data/$f ]] || { echo "whole_run: quillmore wrote no $f" >&2; exit 1; }
  done
  rss_kb+=("$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$workdir/time.txt")")
  user_times+=("$(awk -F': ' '/User time \(seconds\)/ { print $2 }' "$workdir/time.txt")")
  system_times+=("$(awk -F': ' '/System time \(seconds\)/ { print $2 }' "$workdir/time.txt")")
}

median() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 }
    END { if (NR % 2) printf "%.6f", v[(NR + 1) / 2]; else printf "%.6f", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Step 3: timed runs. Untimed first runs of both sides warm the page cache and settle the
# memory for writing; the converter's gives the output size for the floor.
floor_times=() converter_times=() rss_kb=() user_times=() system_times=()
if (( have_converter )); then
  time_converter
  output_bytes=$(cd "$data" && stat -c %s "${outputs[@]}" | awk '{ s += $1 } END { printf "%.0f", s }')
  output_origin="from a converter run"
  converter_times=() rss_kb=() user_times=() system_times=()
else
  output_bytes=$(computed_output_bytes)
  output_origin="computed"
fi
time_floor
floor_times=()

for (( i = 1; i <= repeats; i++ )); do
  time_floor
  if (( have_converter )); then time_converter; fi
done
remove_outputs

# Step 4: report.
floor=$(median "${floor_times[@]}")
awk -v s="$stations" -v r="$records" -v n="$total_records" -v files="$input_files" \
    -v ib="$input_bytes" -v ob="$output_bytes" -v origin="$output_origin" -v k="$repeats" \
    -v floor="$floor" -v floors="${floor_times[*]}" 'BEGIN {
  printf "records           %.0f (%.0f stations x %.0f)\n", n, s, r
  printf "input             %.1f MB in %d files (%.1f bytes per record)\n", ib / 1e6, files, n ? ib / n : 0
  printf "output            %.1f MB in 4 files (%s)\n", ob / 1e6, origin
  printf "floor             %.3f s  median of %d: %s  (cat inputs > /dev/null; dd bs=1M of the output bytes > file)\n", floor, k, floors
}'
if (( have_converter )); then
  converter=$(median "${converter_times[@]}")
  awk -v n="$total_records" -v ib="$input_bytes" -v ob="$output_bytes" -v k="$repeats" \
      -v t="$converter" -v ts="${converter_times[*]}" -v floor="$floor" \
      -v rss="$(median "${rss_kb[@]}")" -v user="$(median "${user_times[@]}")" \
      -v sys="$(median "${system_times[@]}")" 'BEGIN {
    printf "converter         %.3f s  median of %d: %s\n", t, k, ts
    printf "  user, system    %.2f s, %.2f s (medians)\n", user, sys
    printf "  input rate      %.1f MB/s\n", ib / 1e6 / t
    printf "  output rate     %.1f MB/s\n", ob / 1e6 / t
    printf "  records/s       %.0f\n", n / t
    printf "  peak RSS        %.1f MB (Maximum resident set size, median)\n", rss * 1024 / 1e6
    printf "ratio             %.2f x floor (converter / floor)\n", t / floor
  }'
else
  echo "converter         not timed (FLOOR_ONLY, or $converter missing or not building)"
fi
