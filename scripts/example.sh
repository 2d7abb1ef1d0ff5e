#!/usr/bin/env bash
# Builds the converter and runs it on the example data in examples/, in a
# fresh copy under build-example/example-run, then shows the console output and the
# first lines of each output file.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build-example"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUILLMORE_TESTS=OFF >/dev/null
cmake --build "$build" --target quillmore -j "$(nproc)" >/dev/null

run="$build/example-run"
rm -rf "$run"
mkdir -p "$run"
cp "$top"/examples/*.txt "$run"/
cd "$run"
echo "== quillmore in $run"
set +e
"$build/quillmore"
status=$?
set -e
echo "== exit status $status"
for f in dir_NDBC.IMEDS hs_NDBC.IMEDS tp_NDBC.IMEDS tm_NDBC.IMEDS; do
  [ -f "$f" ] || continue
  echo "== $run/$f ($(wc -l < "$f") lines), first 6:"
  head -n 6 "$f"
done
exit "$status"
