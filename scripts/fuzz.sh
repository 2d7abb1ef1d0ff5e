#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (build-fuzz/) and runs each of them
# for a while on a copy of its checked-in corpus (the checked-in corpus never
# grows). Fails when any target reports a finding.
#
#   scripts/fuzz.sh [seconds_per_target]     default 20
#
# Everything a run makes goes to build-fuzz/fuzz-run/<target>/: the grown
# corpus (corpus/), the log (log) and any finding (findings/crash-*,
# timeout-*, oom-*, leak-*), which replays with
#   build-fuzz/fuzz/<target> build-fuzz/fuzz-run/<target>/findings/<file>
set -euo pipefail
seconds=${1:-20}
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/install-dependencies.sh"
build="$top/build-fuzz"
targets=(reader_fuzz number_fields_fuzz run_fuzz prepare_reader_fuzz imeds_reader_fuzz)

CC=clang CXX=clang++ cmake -S "$top" -B "$build" -DQUILLMORE_FUZZ=ON -DQUILLMORE_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target "${targets[@]}" -j "$(nproc)"

work="$build/fuzz-run"
rm -rf "$work"
failed=0
for target in "${targets[@]}"; do
  dir="$work/$target"
  mkdir -p "$dir/corpus" "$dir/findings"
  cp "$top/fuzz/corpus/$target/"* "$dir/corpus/"
  dictionary=()
  if [ -f "$top/fuzz/$target.dict" ]; then dictionary=(-dict="$top/fuzz/$target.dict"); fi
  echo "== $target: ${seconds}s"
  # Run inside the target's directory, so that nothing libFuzzer writes by a
  # relative name lands elsewhere.
  if (cd "$dir" && "$build/fuzz/$target" "${dictionary[@]}" -max_total_time="$seconds" \
        -timeout=30 -artifact_prefix="$dir/findings/" -print_final_stats=1 corpus >log 2>&1); then
    status=0
  else
    status=$?
  fi
  grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' "$dir/log" | sed 's/^/   /' || true
  if [ "$status" -ne 0 ] || [ -n "$(ls -A "$dir/findings")" ]; then
    failed=1
    echo "!! $target found something (exit status $status); its report:"
    sed -n '/==== quillmore fuzz\|==ERROR\|: runtime error: \|ERROR: libFuzzer/,$p' "$dir/log" | head -n 60
    ls -l "$dir/findings"
  fi
done
if [ "$failed" -ne 0 ]; then
  echo "fuzz: FINDINGS (see $work)"
  exit 1
fi
echo "fuzz: no findings"
