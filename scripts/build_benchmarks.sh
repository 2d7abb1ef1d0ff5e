#!/usr/bin/env bash
# Builds the benchmarks (Google Benchmark) in build-bench/, with the same
# warnings as the rest of the project, so that they keep compiling. Runs
# nothing: bench/reader_bench and bench/whole_run.sh are run by hand.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/install-dependencies.sh"
build="$top/build-bench"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUILLMORE_TESTS=OFF \
  -DQUILLMORE_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j "$(nproc)"
