#!/usr/bin/env bash
# Builds everything with the tests and runs every test, the browser tests
# (tests/browser/) in headless Chromium, installed here for them.
#   scripts/test.sh                  everyday build (build-tests/), the benchmarks built too
#   scripts/test.sh --sanitize       address and undefined-behaviour sanitizers (build-sanitize/)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/install-dependencies.sh" --browser
build="$top/build-tests"
options=(-DCMAKE_BUILD_TYPE=Release -DQUILLMORE_BENCHMARKS=ON)
if [ "${1:-}" = "--sanitize" ]; then
  build="$top/build-sanitize"
  options=(-DCMAKE_BUILD_TYPE=Debug -DQUILLMORE_SANITIZE=ON)
fi
cmake -S "$top" -B "$build" "${options[@]}" -DQUILLMORE_TESTS=ON
cmake --build "$build" -j "$(nproc)"
cd "$build"
ctest --output-on-failure -j "$(nproc)"
