# tests/browser/ndbc_fixture.py
#
# A small set of NDBC files of our own for the browser test, and what a run
# of quillmore-prepare on them must report, worked out here from the records
# as written (not from the page):
#
#   44101  yearly file for 2019 (2007 layout, oldest first, 99.00/999 for
#          missing) and a realtime2 file (newest first, MM) for 2019-04-30 to
#          05-04, hourly at :50; 2019-04-30 is in both, the yearly file wins.
#          Zero-filled (WVHT, DPD, APD 0.00, MWD 0): 2019-03-10 to 12 (72 h)
#          and 2019-04-10 to 29 (480 h), masked. An hs spike on 2019-03-20
#          12:50, flagged. No record from 2019-03-25 to 29 (a gap of 5 days).
#          The page keeps the station's first 2,000 caught values as marks,
#          so the long zero-filled stretch ends as spans.
#   46150  realtime2 only, 2019-06-01 to 10, hourly at :40; no MWD on the
#          first day.
#   41110  a yearly file of 1999-2004's layout: ten hours of 2003-07-01, all
#          zero-filled, so that nothing is left to draw as a line.
#   41999  a realtime2 file without any wave value: nothing to write.
#
# Values vary smoothly and change from each hour to the next, so that no
# check catches anything but what is put there on purpose.
import datetime
import math
import os

REALTIME_HEADER = (
    "#YY  MM DD hh mm WDIR WSPD GST  WVHT   DPD   APD MWD   PRES  ATMP  WTMP  DEWP  VIS PTDY  TIDE\n"
    "#yr  mo dy hr mn degT m/s  m/s     m   sec   sec degT   hPa  degC  degC  degC  nmi  hPa    ft\n")
YEARLY_2007_HEADER = (
    "#YY  MM DD hh mm WDIR WSPD GST  WVHT   DPD   APD MWD   PRES  ATMP  WTMP  DEWP  VIS  TIDE\n"
    "#yr  mo dy hr mn degT m/s  m/s     m   sec   sec degT   hPa  degC  degC  degC   mi    ft\n")
YEARLY_1999_HEADER = "YYYY MM DD hh WD   WSPD GST  WVHT  DPD   APD  MWD  BAR    ATMP  WTMP  DEWP  VIS  TIDE\n"

POSITIONS = {"44101": ("43.201", "-69.128"), "46150": ("44.669", "-124.546"), "41110": ("28.878", "-78.485")}
NOTHING_TO_WRITE = "41999"
MARKS_KEPT = 2000  # the page's marks per station; masked values past them are drawn as spans
LONG_RUN = 24  # masked values in a row that the page draws as one span

HOUR = datetime.timedelta(hours=1)


def hours(first, last):
    t = first
    while t <= last:
        yield t
        t += HOUR


def smooth(k):
    """hs, tp, tm, dir of hour k: calm enough for the checks, never the same
    hs twice in a row."""
    x = float(k)
    hs = round(1.4 + 0.6 * math.sin(x / 40) + 0.25 * math.sin(x / 5.3) + 0.01 * (k % 2), 2)
    tp = round(9.0 + 2.5 * math.sin(x / 55 + 1), 2)
    tm = round(6.2 + 1.4 * math.sin(x / 55 + 1.3) + 0.01 * (k % 3), 2)
    direction = int(round(200 + 80 * math.sin(x / 30)))
    return [hs, tp, tm, direction]


def realtime_precision(wave):
    return [round(wave[0], 1), round(wave[1]), round(wave[2], 1), wave[3]]


def yearly_2007_line(t, wave):
    hs, tp, tm, d = ("99.00", "99.00", "99.00", "999") if wave is None else (
        f"{wave[0]:.2f}", f"{wave[1]:.2f}", f"{wave[2]:.2f}", f"{wave[3]}")
    return (f"{t:%Y %m %d %H %M} 230  6.5  7.5 {hs:>5} {tp:>5} {tm:>5} {d:>3} 1013.0   9.8  11.0 999.0 99.0 99.00\n")


def yearly_1999_line(t, wave):
    hs, tp, tm, d = (f"{wave[0]:.2f}", f"{wave[1]:.2f}", f"{wave[2]:.2f}", f"{wave[3]}")
    return f"{t:%Y %m %d %H} 212 10.4 12.7 {hs:>5} {tp:>5} {tm:>5} {d:>3} 1008.2  19.6  22.0 999.0 99.0 99.00\n"


def realtime_line(t, wave):
    hs, tp, tm, d = ("MM", "MM", "MM", "MM") if wave is None else (
        f"{wave[0]:.1f}" if wave[0] is not None else "MM", f"{wave[1]:.0f}" if wave[1] is not None else "MM",
        f"{wave[2]:.1f}" if wave[2] is not None else "MM", f"{wave[3]}" if wave[3] is not None else "MM")
    return f"{t:%Y %m %d %H %M} 200  5.0  6.0 {hs:>5} {tp:>5} {tm:>5} {d:>3} 1012.0  10.1  11.2    MM   MM +0.4    MM\n"


def write(folder):
    """Writes the files into folder/ndbc and gives what the run must report:
    {"files": [...] (relative to folder, in the order to give them),
     "positions": ["ID,LAT,LON", ...], "stations": {id: facts}, "unlisted": ...}."""
    ndbc = os.path.join(folder, "ndbc")
    os.makedirs(ndbc, exist_ok=True)
    stations = {}

    # ---- 44101 -------------------------------------------------------------------------
    start = datetime.datetime(2019, 3, 1, 0, 50)
    zero_fill = [(datetime.datetime(2019, 3, 10, 0, 50), datetime.datetime(2019, 3, 10, 11, 50)),
                 (datetime.datetime(2019, 4, 10, 0, 50), datetime.datetime(2019, 4, 29, 23, 50))]
    gap = (datetime.datetime(2019, 3, 25, 0, 50), datetime.datetime(2019, 3, 29, 23, 50))
    spike = datetime.datetime(2019, 3, 20, 12, 50)
    yearly_end = datetime.datetime(2019, 4, 30, 23, 50)
    realtime_from, realtime_end = datetime.datetime(2019, 4, 30, 0, 50), datetime.datetime(2019, 5, 4, 23, 50)
    records = {}  # time: (wave values, what each quantity's value is: "ok", "masked", "flagged")
    yearly = [YEARLY_2007_HEADER]
    for t in hours(start, yearly_end):
        if gap[0] <= t <= gap[1]:
            continue
        k = int((t - start) / HOUR)
        # Where both files have the hour, they agree: the realtime file's precision.
        wave = smooth(k) if t < realtime_from else realtime_precision(smooth(k))
        state = ["ok"] * 4
        if any(a <= t <= b for a, b in zero_fill):
            wave = [0.0, 0.0, 0.0, 0]
            state = ["masked"] * 4
        elif t == spike:
            wave[0] = round(max(smooth(k - 1)[0], smooth(k + 1)[0]) + 3.0, 2)
            state[0] = "flagged"
        yearly.append(yearly_2007_line(t, wave))
        records[t] = (wave, state)
    realtime = []
    for t in hours(realtime_from, realtime_end):
        k = int((t - start) / HOUR)
        wave = realtime_precision(smooth(k))
        realtime.append(realtime_line(t, wave))
        records.setdefault(t, (wave, ["ok"] * 4))
    with open(os.path.join(ndbc, "44101h2019.txt"), "w") as f:
        f.write("".join(yearly))
    with open(os.path.join(ndbc, "44101.txt"), "w") as f:
        f.write(REALTIME_HEADER + "".join(reversed(realtime)))
    stations["44101"] = facts("44101", records, read=len(yearly) - 1 + len(realtime),
                              files=[("ndbc/44101h2019.txt", "yearly (2007 on)"), ("ndbc/44101.txt", "realtime2")])
    stations["44101"]["spike"] = {"time": spike, "hs": records[spike][0][0]}
    stations["44101"]["gap"] = gap
    stations["44101"]["zero_fill"] = zero_fill

    # ---- 46150 -------------------------------------------------------------------------
    start = datetime.datetime(2019, 6, 1, 0, 40)
    records = {}
    lines = []
    for t in hours(start, datetime.datetime(2019, 6, 10, 23, 40)):
        k = int((t - start) / HOUR)
        wave = smooth(k + 500)
        wave = realtime_precision([wave[0] + 0.7, wave[1] + 2, wave[2] + 1, wave[3]])
        if t < datetime.datetime(2019, 6, 2):
            wave[3] = None
        lines.append(realtime_line(t, wave))
        records[t] = (wave, ["ok" if v is not None else "none" for v in wave])
    with open(os.path.join(ndbc, "46150.txt"), "w") as f:
        f.write(REALTIME_HEADER + "".join(reversed(lines)))
    stations["46150"] = facts("46150", records, read=len(lines), files=[("ndbc/46150.txt", "realtime2")])

    # ---- 41110 -------------------------------------------------------------------------
    records = {}
    lines = [YEARLY_1999_HEADER]
    for t in hours(datetime.datetime(2003, 7, 1, 0), datetime.datetime(2003, 7, 1, 9)):
        lines.append(yearly_1999_line(t, [0.0, 0.0, 0.0, 0]))
        records[t] = ([0.0, 0.0, 0.0, 0], ["masked"] * 4)
    with open(os.path.join(ndbc, "41110h2003.txt"), "w") as f:
        f.write("".join(lines))
    stations["41110"] = facts("41110", records, read=len(lines) - 1,
                              files=[("ndbc/41110h2003.txt", "yearly (1999-2004)")])

    # ---- 41999: nothing to write ------------------------------------------------------------
    day = hours(datetime.datetime(2019, 7, 1, 0, 0), datetime.datetime(2019, 7, 1, 23, 0))
    lines = [realtime_line(t, None) for t in day]
    with open(os.path.join(ndbc, "41999.txt"), "w") as f:
        f.write(REALTIME_HEADER + "".join(reversed(lines)))

    return {
        "files": ["ndbc/44101h2019.txt", "ndbc/44101.txt", "ndbc/46150.txt", "ndbc/41110h2003.txt", "ndbc/41999.txt"],
        "positions": [f"{s},{lat},{lon}" for s, (lat, lon) in POSITIONS.items()],
        "stations": stations,
        "unlisted": [[NOTHING_TO_WRITE, f"{len(lines):,}", "no wave value"]],
    }


def facts(station, records, read, files):
    """What the run reports of a station, from its records (time: (values,
    states)): its row of the summary, the marks the page keeps per quantity
    and action, the masked values past them (drawn as spans), and the share
    of each month's hours with an hs value, and the values each quantity
    has to draw."""
    times = sorted(records)
    written = len(times)
    missing = [sum(1 for t in times if records[t][1][q] in ("masked", "none")) for q in range(4)]
    masked_values = sum(s.count("masked") for _, s in records.values())
    flagged_values = sum(s.count("flagged") for _, s in records.values())
    # Marks for flagged values and short masked runs, while there is room;
    # a run of LONG_RUN masked values or more is one span with its count.
    marks = [{"masked": 0, "flagged": 0} for _ in range(4)]
    past = [[], [], [], []]
    kept = 0
    for q in range(4):
        run = 0
        for t in times + [None]:
            state = records[t][1][q] if t is not None else None
            if state == "masked":
                run += 1
                continue
            if run:
                if run < LONG_RUN and kept + run <= MARKS_KEPT:
                    marks[q]["masked"] += run
                    kept += run
                else:
                    past[q].append(run)
                run = 0
            if state == "flagged" and kept < MARKS_KEPT:
                marks[q]["flagged"] += 1
                kept += 1
    coverage = {}
    for t in times:
        month = f"{t:%Y-%m}"
        coverage.setdefault(month, 0)
        if records[t][1][0] in ("ok", "flagged"):
            coverage[month] += 1
    shares = {}
    for month, n in coverage.items():
        y, m = int(month[:4]), int(month[5:])
        after = datetime.datetime(y + (m == 12), m % 12 + 1, 1)
        hours_in_month = (after - datetime.datetime(y, m, 1)) / HOUR
        shares[month] = f"{month}: {100 * n / hours_in_month:.1f}% of hours with hs"
    lat, lon = POSITIONS[station]
    degrees = lambda v, pos, neg: f"{abs(float(v)):.3f}°{neg if v.startswith('-') else pos}"
    counts = [len(files), read, written, read - written, 0, 0, 0, *missing, masked_values, 0, flagged_values, 0]
    row = [station, degrees(lat, "N", "S"), degrees(lon, "E", "W"), f"{times[0]:%Y-%m-%d %H:%M}",
           f"{times[-1]:%Y-%m-%d %H:%M}"] + [f"{n:,}" for n in counts]
    drawable = [written - n for n in missing]
    return {"row": row, "written": written, "first": times[0], "last": times[-1], "drawable": drawable,
            "marks": marks, "spans": past, "coverage": shares, "files": files}
