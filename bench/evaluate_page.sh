#!/usr/bin/env bash
# bench/evaluate_page.sh
#
# quillmore-evaluate's page on the evaluation benchmark (bench/evaluate_run.sh's
# data: hs at 100 stations, 10^7 observations, both generated models): the
# run's time and peak RSS with the page and without it (--no-report), the
# page's size, then the time from navigation start to data-ready in headless
# Chromium for a station's panel, the position plot and the summary
# (bench/report_page_ready.py, median of 3). Goals: under 20 MB and 3 s.
#
# Usage: bench/evaluate_page.sh [stations] [records]
# Environment:
#   WORKDIR=...    default ${TMPDIR:-/tmp}/quillmore-evaluate-run (shared with
#                  bench/evaluate_run.sh: its data are reused when present)
#   NO_BUILD=1     use build-bench as it is
# MB are 10^6 bytes.
set -euo pipefail
export LC_ALL=C

stations=${1:-100}
records=${2:-10000000}
workdir=${WORKDIR:-${TMPDIR:-/tmp}/quillmore-evaluate-run}
repo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$repo_root/build-bench

if [[ ${NO_BUILD:-0} != 1 ]]; then
  bash "$repo_root/scripts/install-dependencies.sh" --browser
  cmake -S "$repo_root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUILLMORE_TESTS=OFF \
    -DQUILLMORE_BENCHMARKS=ON >/dev/null
  cmake --build "$build" --target quillmore-evaluate make_imeds_files -j "$(nproc)" >/dev/null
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
cat "$obs" "$data"/model*/*.IMEDS > /dev/null  # warm

out=$workdir/page-out
run() {
  rm -rf "$out"
  /usr/bin/time -f '%e %M' -o "$workdir/time" "$build/evaluate/quillmore-evaluate" --obs "$obs" \
    --model "m1=$data/model1/hs_model1.IMEDS" --model "m2=$data/model2/hs_model2.IMEDS" \
    --out "$out" "$@" >/dev/null
  awk '{ printf "time %.2f s, peak RSS %.0f MB\n", $1, $2 / 1024 }' "$workdir/time"
}
echo "== quillmore-evaluate, two models, --no-report"
run --no-report
echo "== quillmore-evaluate, two models, with the page"
run
size=$(stat -c %s "$out/report.html")
printf 'report.html: %.1f MB (goal: under 20 MB)\n' "$(awk -v s="$size" 'BEGIN { print s / 1e6 }')"

echo "== headless Chromium: navigation start to data-ready (goal: under 3 s)"
station=$(awk -F, 'NR == 2 { print $3 }' "$out/stats.csv")
python=/usr/bin/python3
[ -x "$python" ] || python=python3
"$python" "$repo_root/bench/report_page_ready.py" "$out/report.html" "hs/$station"
