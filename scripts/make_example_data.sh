#!/usr/bin/env bash
# scripts/make_example_data.sh
#
# Regenerates the example data set in examples/ from real NDBC text products:
# the station catalogue examples/NDBC_Stations.txt and one observation file per
# station, each line one observation record of 25 blank-separated items
#   stnid year month day hour minute  WDIR WSPD GST WVHT DPD APD MWD PRES ATMP
#   WTMP DEWP VIS PTDY TIDE  hs -999 tp tm dir
# where hs, tp, tm and dir repeat the line's WVHT, DPD, APD and MWD.
#
# Usage: scripts/make_example_data.sh [source-directory]
#   source-directory  holds hour_15.txt, 44013.txt, 44005h2012.txt and
#                     station_table.txt (a relative path is taken from the
#                     current directory); default ../shared/data/ndbc-real,
#                     taken relative to the repository root.
#
# The output depends on the source files only: running it twice gives the same
# bytes. Lines end in LF. Missing values (MM, or the numeric sentinels of the
# historical archive) become -999, the converter's missing-value marker; every
# other value keeps its source spelling (0.5, 7, +0.3). Items are separated by
# one blank.
set -euo pipefail
export LC_ALL=C   # station_table.txt holds a Latin-1 byte; compare bytes, not characters

repo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if [[ $# -ge 1 ]]; then
  src=$(cd "$1" && pwd) || { echo "make_example_data: no directory $1" >&2; exit 1; }
else
  src=$repo_root/../shared/data/ndbc-real
fi
cd "$repo_root"
out=examples

# How many records to keep from the two long files. 44013.txt runs newest
# first, so its first 300 records are the last two days of the file (with
# waves at :40 and :50 only). 44005h2012.txt runs oldest first; its first 420
# records hold four hours without waves (WVHT 99.00), a real pressure of
# 999.0 hPa and two dew points of 999.0 (missing).
records_44013=300
records_44005=420

# The catalogue, in this order. The empty file of BUZM3 stands between
# stations with data, so a run shows that the stations after it still convert.
stations=(44013 44005 BUZM3 41013 44097 46088)

for f in hour_15.txt 44013.txt 44005h2012.txt station_table.txt; do
  if [[ ! -r $src/$f ]]; then
    echo "make_example_data: cannot read $src/$f" >&2
    exit 1
  fi
done
mkdir -p "$out"

# Step 1: 44013 from the realtime2 file: drop the two # lines, MM -> -999,
# prefix the station id, append WVHT, -999, DPD, APD, MWD.
awk -v keep="$records_44013" '
  /^#/ { next }
  {
    if (++n > keep) exit
    for (i = 1; i <= NF; i++) if ($i == "MM") $i = "-999"
    print "44013", $0, $9, "-999", $10, $11, $12
  }' "$src/44013.txt" > "$out/44013.txt"

# Step 2: 44005 from the historical archive. Each column has its own numeric
# sentinel, and only that column is mapped: a wind direction of 99 degrees or
# a pressure of 999.0 hPa is a real value. The archive has no PTDY column, so
# -999 is put between VIS and TIDE to keep TIDE the 20th item.
awk -v keep="$records_44005" '
  BEGIN {
    #           WDIR WSPD GST  WVHT DPD APD MWD PRES ATMP WTMP DEWP VIS TIDE
    split("999 99 99 99 99 99 999 9999 999 999 999 99 99", sentinel, " ")
  }
  /^#/ { next }
  {
    if (NF != 18) { print "44005h2012: line " NR " has " NF " columns" > "/dev/stderr"; exit 1 }
    if (++n > keep) exit
    for (i = 6; i <= 18; i++) if ($i + 0 == sentinel[i - 5] + 0) $i = "-999"
    line = "44005"
    for (i = 1; i <= 17; i++) line = line " " $i
    print line, "-999", $18, $9, "-999", $10, $11, $12
  }' "$src/44005h2012.txt" > "$out/44005.txt"

# Step 3: the hourly2 stations: every record of the station in the hour, in
# file order (newest first). Each line already carries the station id.
for id in 41013 44097 46088; do
  awk -v id="$id" '
    /^#/ || $1 != id { next }
    {
      for (i = 1; i <= NF; i++) if ($i == "MM") $i = "-999"
      print $0, $10, "-999", $11, $12, $13
    }' "$src/hour_15.txt" > "$out/$id.txt"
done

# Step 4: BUZM3 (Buzzards Bay, a C-MAN station with no wave sensor) reported
# no wave record in the hour: its observation file is empty.
: > "$out/BUZM3.txt"

# Step 5: the catalogue. Field 7 of station_table.txt reads
# "<lat> N|S <lon> E|W (...)"; south and west become a leading minus sign on
# the source digits. The table writes C-MAN ids in lower case (buzm3), so ids
# are matched without regard to case.
{
  echo "${#stations[@]}"
  for id in "${stations[@]}"; do
    awk -F'|' -v id="$id" '
      !/^#/ && tolower($1) == tolower(id) {
        split($7, p, " ")
        lat = (p[2] == "S" ? "-" : "") p[1]
        lon = (p[4] == "W" ? "-" : "") p[3]
        print id, lon, lat, id ".txt"
        found = 1
        exit
      }
      END { if (!found) { print "station_table: no entry for " id > "/dev/stderr"; exit 1 } }
    ' "$src/station_table.txt"
  done
} > "$out/NDBC_Stations.txt"

# Step 6: every record has its 25 items and no MM is left.
for id in "${stations[@]}"; do
  awk -v f="$out/$id.txt" '
    NF != 25 { print f ": line " NR " has " NF " items" > "/dev/stderr"; bad = 1 }
    /(^| )MM( |$)/ { print f ": line " NR " still holds MM" > "/dev/stderr"; bad = 1 }
    END { exit bad }' "$out/$id.txt"
done

for id in "${stations[@]}"; do
  printf '%-6s %4d records\n' "$id" "$(wc -l < "$out/$id.txt")"
done
