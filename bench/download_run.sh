#!/usr/bin/env bash
# bench/download_run.sh
#
# What quillmore-prepare --download costs against a stand-in for NDBC's data service on
# 127.0.0.1 (tests/download/ndbc_server.py, Python's http.server): the yearly files of
# <stations> buoys for <years> years (make_ndbc_files service), downloaded into an empty
# cache and prepared, then the same run again on the filled cache, then --offline.
# Reports wall time, requests the server saw and bytes that came, for each run.
#
# Usage: bench/download_run.sh [stations] [years]    (default 4 5: 20 station-years)
# Environment:
#   JOBS=4         --jobs of the runs
#   WORKDIR=...    default ${TMPDIR:-/tmp}/quillmore-download-run
#   NO_BUILD=1     use build-bench as it is
set -euo pipefail
export LC_ALL=C

stations=${1:-4}
years=${2:-5}
jobs=${JOBS:-4}
workdir=${WORKDIR:-${TMPDIR:-/tmp}/quillmore-download-run}
repo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$repo_root/build-bench
preparer=$build/prepare/quillmore-prepare

if [[ ${NO_BUILD:-0} != 1 ]]; then
  bash "$repo_root/scripts/install-dependencies.sh"
  cmake -S "$repo_root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUILLMORE_TESTS=OFF >/dev/null
  cmake --build "$build" --target quillmore-prepare make_ndbc_files -j "$(nproc)" >/dev/null
fi

rm -rf "$workdir"
mkdir -p "$workdir"
served=$workdir/served
"$build/make_ndbc_files" service "$served" --stations "$stations" --years "$years"
served_bytes=$(find "$served" -type f -printf '%s\n' | awk '{s += $1} END {print s}')

log=$workdir/requests.log
: > "$log"
python3 "$repo_root/tests/download/ndbc_server.py" "$served" "$log" > "$workdir/port" &
server=$!
trap 'kill "$server" 2>/dev/null || true' EXIT
for _ in $(seq 100); do [[ -s $workdir/port ]] && break; sleep 0.1; done
address=http://127.0.0.1:$(head -1 "$workdir/port")

first_year=$((2026 - years))
run() {
  local name=$1; shift
  local before after start end
  before=$(wc -l < "$log")
  start=$(date +%s.%N)
  QUILLMORE_PREPARE_NOW=2026-06-15T00:00 "$preparer" --download --ndbc-url "$address" \
    --cache "$workdir/cache" --bbox -80,29,-60,60 --from "$first_year-01-01" --to 2025-12-31 \
    --jobs "$jobs" --out "$workdir/out" "$@" 2> "$workdir/$name.err"
  end=$(date +%s.%N)
  after=$(wc -l < "$log")
  printf '%-8s %6.2f s  %4d requests  %s\n' "$name" "$(awk -v a="$start" -v b="$end" 'BEGIN {print b - a}')" \
    $((after - before)) "$(grep -o '[0-9]* downloaded ([^)]*)' "$workdir/$name.err")"
}

echo "== $stations stations x $years years: $(find "$served" -name '*.gz' | wc -l) yearly files," \
  "$served_bytes bytes served in all, --jobs $jobs"
run cold
run warm
run offline --offline
tail -1 "$workdir/cold.err"
