#!/usr/bin/env python3
"""quillmore-prepare --convert --netcdf, its netCDF files read with Python's
netCDF4 (Debian: python3-netcdf4): every station's name, position, times and
values must be those of the IMEDS text file beside it, read here with a
parser of this script's own. Without netCDF4 the test says so and ends with
status 77 (skipped).

netcdf_python_check.py --prepare PROGRAM --work FOLDER
"""
import argparse
import calendar
import os
import shutil
import subprocess
import sys

try:
    import netCDF4
except ImportError:
    print("skipped: Python's netCDF4 is missing (Debian: python3-netcdf4; "
          "scripts/install-dependencies.sh --browser installs it)")
    sys.exit(77)

HEADER = (
    "#YY  MM DD hh mm WDIR WSPD GST  WVHT   DPD   APD MWD   PRES  ATMP  WTMP  DEWP  VIS PTDY  TIDE\n"
    "#yr  mo dy hr mn degT m/s  m/s     m   sec   sec degT   hPa  degC  degC  degC  nmi  hPa    ft\n")

# Newest record first, as NDBC writes them; missing values in each wave column.
INPUTS = {
    "41001.txt": "2024 03 02 01 50 200 5.0 6.0 1.2 9 6.1 190 1012.0 10.1 11.2 MM MM MM MM\n"
                 "2024 03 02 01 40 200 5.0 6.0 1.3 MM 6.0 MM 1012.1 10.1 11.2 MM MM MM MM\n"
                 "2024 03 02 00 50 220 6.0 7.0 1.45 10.53 6.25 359 1012.5 9.9 11.1 MM MM MM MM\n",
    "51001.txt": "2024 01 01 00 10 200 5.0 6.0 MM 12 7.5 10 1012.0 10.1 11.2 MM MM MM MM\n"
                 "2023 12 31 23 50 200 5.0 6.0 4.75 12.5 MM 0 1012.0 10.1 11.2 MM MM MM MM\n",
}


def parse_imeds(path):
    """[(name, lat, lon, [(seconds, value)])] of an IMEDS text file."""
    stations = []
    with open(path, encoding="ascii") as f:
        lines = f.read().splitlines()[3:]
    for line in lines:
        fields = line.split()
        if not fields:
            continue
        if not fields[0].isdigit():
            stations.append((fields[0], float(fields[1]), float(fields[2]), []))
            continue
        y, mo, d, h, mi, s = (int(x) for x in fields[:6])
        seconds = calendar.timegm((y, mo, d, h, mi, s, 0, 0, 0))
        stations[-1][3].append((seconds, float(fields[6])))
    return stations


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--prepare", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(os.path.join(args.work, "in"))
    for name, lines in INPUTS.items():
        with open(os.path.join(args.work, "in", name), "w", encoding="ascii") as f:
            f.write(HEADER + lines)
    run = subprocess.run(
        [args.prepare, "--position", "41001,34.5,-72.25", "--position", "51001,-23.4,162.1",
         "--out", "out", "--convert", "--netcdf", "in"],
        cwd=args.work, stdin=subprocess.DEVNULL, capture_output=True, check=False)
    if run.returncode != 0:
        sys.exit(f"quillmore-prepare ended with status {run.returncode}:\n"
                 f"{run.stderr.decode(errors='replace')}")
    failures = []
    for quantity in ("dir", "hs", "tp", "tm"):
        base = os.path.join(args.work, "out", quantity + "_NDBC")
        text = parse_imeds(base + ".IMEDS")
        with netCDF4.Dataset(base + ".nc") as nc:
            nc.set_auto_mask(False)
            names = [bytes(row).rstrip(b"\0").decode() for row in nc["stationName"][:]]
            found = [(names[i], float(nc["stationYCoordinate"][i]),
                      float(nc["stationXCoordinate"][i]),
                      list(zip((int(t) for t in nc[f"time_station_{i + 1:04d}"][:]),
                               (float(v) for v in nc[f"data_station_{i + 1:04d}"][:]))))
                     for i in range(len(nc.dimensions["numStations"]))]
            for i in range(len(found)):
                units = nc[f"time_station_{i + 1:04d}"].units
                if units != "seconds since 1970-01-01 00:00:00":
                    failures.append(f"{quantity}: station {i + 1}: time units {units!r}")
        if found != text:
            failures.append(f"{quantity}: the netCDF file holds\n  {found}\n"
                            f"the text file\n  {text}")
        if sum(len(s[3]) for s in text) != 5:
            failures.append(f"{quantity}: expected 5 values in the text file, found {text}")
    if failures:
        sys.exit("\n".join(failures))
    print("the four netCDF files hold what the IMEDS files hold")


if __name__ == "__main__":
    main()
