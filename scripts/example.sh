#!/usr/bin/env bash
# Builds quillmore and quillmore-prepare and runs the whole job on the example
# NDBC files in examples/ndbc/: the preparer reads them and writes the station
# catalogue and observation files into build/example-run/, then
# converts them there (--convert) into the four IMEDS files. Shows the
# report, the converter's console lines (convert.log) and the first lines of
# each file, and names the report page.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/install-dependencies.sh"
build="$top/build"
cd "$top"
cmake --preset release >/dev/null
cmake --build --preset release --target quillmore quillmore-prepare -j "$(nproc)" >/dev/null

run="$build/example-run"
rm -rf "$run"
echo "== quillmore-prepare --stations examples/ndbc/station_table.txt --out $run --convert examples/ndbc"
set +e
(cd "$top" && "$build/prepare/quillmore-prepare" --stations examples/ndbc/station_table.txt \
   --out "$run" --convert examples/ndbc)
status=$?
set -e
echo "== exit status $status"
[ -d "$run" ] || exit "$status"
cd "$run"
for f in NDBC_Stations.txt $(ls *_obs.txt | head -n 1) convert.log dir_NDBC.IMEDS hs_NDBC.IMEDS tp_NDBC.IMEDS tm_NDBC.IMEDS; do
  [ -f "$f" ] || continue
  echo "== $run/$f ($(wc -l < "$f") lines), first 6:"
  head -n 6 "$f"
done
if [ -f report.html ]; then
  echo "== the report page: open $run/report.html in a browser (station 41902 shows a masked zero-filled stretch)"
fi
exit "$status"
