#!/usr/bin/env bash
# bench/report_page.sh
#
# The preparer's page at its largest (100 stations, 1,000 buckets x 2 rows x
# 4 quantities and 2,000 marks each): its size and the time to make and
# write it (bench/report_page_bench.cpp), then the time from navigation start
# to data-ready in headless Chromium (bench/report_page_ready.py, median of
# 3). Goals: under 15 MB, 0.5 s and 3 s.
#
# Usage: bench/report_page.sh
# Environment:
#   WORKDIR=...    default ${TMPDIR:-/tmp}/quillmore-report-page
#   NO_BUILD=1     use build-bench as it is
set -euo pipefail
repo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$repo_root/build-bench
workdir=${WORKDIR:-${TMPDIR:-/tmp}/quillmore-report-page}
if [[ ${NO_BUILD:-0} != 1 ]]; then
  bash "$repo_root/scripts/install-dependencies.sh" --browser
  cmake -S "$repo_root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUILLMORE_TESTS=OFF \
    -DQUILLMORE_BENCHMARKS=ON >/dev/null
  cmake --build "$build" --target report_page_bench -j "$(nproc)" >/dev/null
fi
mkdir -p "$workdir"
"$build/bench/report_page_bench" "$workdir/report.html"
python=/usr/bin/python3
[ -x "$python" ] || python=python3
"$python" "$repo_root/bench/report_page_ready.py" "$workdir/report.html"
