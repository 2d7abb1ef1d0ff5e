#!/usr/bin/env bash
# bench/evaluate_run.sh
#
# The evaluation benchmark: observations of hs at 100 stations, 10^7 records
# in our converter's layout (about 0.6 GB), against two generated models of
# 10^7 values each at the same stations (another tool's layout), every
# observation between two model samples 30 minutes apart. Reports:
#   - the reader alone over the observations and one model (MB/s);
#   - quillmore-evaluate with one model: whole-run time, its ratio to the
#     reader's time, peak RSS; and the same ratio in CPU time (user + system),
#     which a machine shared with other work disturbs less;
#   - quillmore-evaluate with both models: peak RSS against 64 MB plus 16
#     bytes per pooled pair;
#   - the peer, bench/evaluate_pandas.py (Debian's python3-pandas and numpy),
#     on the same pairing and statistics with one model, side by side: time
#     and the ratio.
#
# Usage: bench/evaluate_run.sh [stations] [records]
# Environment:
#   REPEATS=1      timed runs of each kind; medians are reported
#   WORKDIR=...    default ${TMPDIR:-/tmp}/quillmore-evaluate-run; the data are kept there
#   NO_BUILD=1     use build-bench as it is
# Inputs are warm in the page cache. MB are 10^6 bytes.
set -euo pipefail
export LC_ALL=C

stations=${1:-100}
records=${2:-10000000}
repeats=${REPEATS:-1}
workdir=${WORKDIR:-${TMPDIR:-/tmp}/quillmore-evaluate-run}
repo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$repo_root/build-bench

if [[ ${NO_BUILD:-0} != 1 ]]; then
  bash "$repo_root/scripts/install-dependencies.sh"
  cmake -S "$repo_root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUILLMORE_TESTS=OFF \
    -DQUILLMORE_BENCHMARKS=ON >/dev/null
  cmake --build "$build" --target quillmore-evaluate make_imeds_files read_imeds_files \
    -j "$(nproc)" >/dev/null
fi
# The peer needs Debian's pandas; only this benchmark installs it.
if ! /usr/bin/python3 -c 'import pandas' 2>/dev/null; then
  echo "== installing python3-pandas (Debian package) for the peer"
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq python3-pandas >/dev/null
fi

mkdir -p "$workdir"
data=$workdir/data-$stations-$records
stamp="$(cksum < "$repo_root/bench/imeds_files.hpp") $stations $records"
if [[ -f $data/.stamp && $(cat "$data/.stamp") == "$stamp" ]]; then
  echo "data: reusing $data"
else
  rm -rf "$data"
  "$build/bench/make_imeds_files" "$data" "$stations" "$records" 2
  printf '%s\n' "$stamp" > "$data/.stamp"
fi
obs=$data/obs/hs_NDBC.IMEDS
model1=$data/model1/hs_model1.IMEDS
cat "$obs" "$data"/model*/*.IMEDS > /dev/null  # warm

median() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 }
    END { if (NR % 2) printf "%.3f", v[(NR + 1) / 2]; else printf "%.3f", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
# Runs a command REPEATS times; sets run_seconds and run_cpu_seconds (medians)
# and run_rss_mb (largest).
timed() {
  local times=() cpus=() rss=0 line
  for ((i = 0; i < repeats; ++i)); do
    if ! /usr/bin/time -f '%e %M %U %S' -o "$workdir/time" "$@" >/dev/null 2>"$workdir/stderr"; then
      cat "$workdir/stderr" >&2
      exit 1
    fi
    line=$(tail -n 1 "$workdir/time")
    times+=("$(awk '{ print $1 }' <<<"$line")")
    cpus+=("$(awk '{ print $3 + $4 }' <<<"$line")")
    rss=$(awk -v a="$rss" '{ b = $2 / 1024; print (b > a ? b : a) }' <<<"$line")
  done
  run_seconds=$(median "${times[@]}")
  run_cpu_seconds=$(median "${cpus[@]}")
  run_rss_mb=$rss
}

echo "== reader: observations and one model"
"$build/bench/read_imeds_files" "$obs" "$model1" | tee "$workdir/reader.txt"
reader_seconds=$(sed -E 's/.*: ([0-9.]+) s .*/\1/' "$workdir/reader.txt")
reader_cpu_seconds=$(sed -E 's/.*cpu ([0-9.]+) s .*/\1/' "$workdir/reader.txt")

out=$workdir/out
echo "== quillmore-evaluate, one model"
rm -rf "$out"
timed "$build/evaluate/quillmore-evaluate" --obs "$obs" --model "m1=$model1" --out "$out"
one_seconds=$run_seconds
printf 'time %.3f s (%.2f x the reader), peak RSS %.0f MB\n' "$one_seconds" \
  "$(awk -v a="$one_seconds" -v b="$reader_seconds" 'BEGIN { print a / b }')" "$run_rss_mb"
printf 'cpu %.3f s (%.2f x the reader'"'"'s cpu)\n' "$run_cpu_seconds" \
  "$(awk -v a="$run_cpu_seconds" -v b="$reader_cpu_seconds" 'BEGIN { print a / b }')"

echo "== quillmore-evaluate, two models"
rm -rf "$out"
timed "$build/evaluate/quillmore-evaluate" --obs "$obs" --model "m1=$model1" \
  --model "m2=$data/model2/hs_model2.IMEDS" --out "$out"
pooled=$(awk -F, '$3 == "ALL" && $4 == "all" { s += $5 } END { print s }' "$out/stats.csv")
printf 'time %.3f s, peak RSS %.0f MB; %s pooled pairs: the bar is %.0f MB\n' "$run_seconds" \
  "$run_rss_mb" "$pooled" "$(awk -v p="$pooled" 'BEGIN { print 64 + 16 * p / 1048576 }')"

echo "== the peer: pandas and numpy, one model"
timed /usr/bin/python3 "$repo_root/bench/evaluate_pandas.py" "$obs" "$model1" "$workdir/pandas.csv"
printf 'time %.3f s, peak RSS %.0f MB: quillmore-evaluate is %.1f x faster\n' "$run_seconds" \
  "$run_rss_mb" "$(awk -v a="$run_seconds" -v b="$one_seconds" 'BEGIN { print a / b }')"
