#!/usr/bin/env bash
# Builds everything with the tests and runs every test, the browser tests
# (tests/browser/) in headless Chromium, installed here for them.
#   scripts/test.sh              everyday build (preset tests, build-tests/), the benchmarks built too
#   scripts/test.sh --sanitize   address and undefined-behaviour sanitizers (preset sanitize,
#                                build-sanitize/); the browser tests, which look at pages, not memory, are left out
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-dependencies.sh --browser
preset=tests
if [ "${1:-}" = "--sanitize" ]; then preset=sanitize; fi
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)"
ctest --preset "$preset" -j "$(nproc)"
