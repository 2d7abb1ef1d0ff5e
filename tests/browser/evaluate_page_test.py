#!/usr/bin/env python3
# tests/browser/evaluate_page_test.py
#
# quillmore-evaluate's skill page in headless Chromium, opened from disk:
#   evaluate_page_test.py --evaluate <quillmore-evaluate> --work <folder>
# Writes a small evaluation of our own into the folder (observations of hs
# and dir at three stations, two models: one station matched by name, one by
# position for one model, one that matches nothing), runs quillmore-evaluate
# into folder/skill, opens the report.html it wrote and checks the page as a
# person would use it, against the tables the same run wrote. Leaves
# screenshots in the folder (for a person to look at; nothing compares their
# pixels). Exits 0 when every check passes, 1 when one fails, 77 (skipped,
# with the reason) when no browser can be had.
import argparse
import csv
import datetime
import json
import math
import os
import shutil
import subprocess
import sys
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser as chromium  # noqa: E402
from browser import console_errors, drawn, network_requests, table_rows  # noqa: E402

failures = []
START = datetime.datetime(2024, 1, 1)
DAYS = 40
A_RECORDS = DAYS * 24 * 6  # every 10 minutes: more pairs than a scatter draws


def check(condition, what):
    print(("ok      " if condition else "FAILED  ") + what, flush=True)
    if not condition:
        failures.append(what)


def sea(hours):
    """A made-up sea state: a slow swell and one storm on day 20."""
    return 1.5 + 0.8 * math.sin(2 * math.pi * hours / 120) + 4.0 * math.exp(-((hours - 480) / 18) ** 2)


def heading(hours):
    """A direction that swings across north (our convention, degrees)."""
    return (350 + 40 * math.sin(2 * math.pi * hours / 90)) % 360


def imeds(path, first_line, column, stations):
    """An IMEDS text file: stations as (name, lat, lon, [(time, value)])."""
    with open(path, "w") as f:
        f.write(f"% IMEDS generic format ver. 1.0 {first_line}\n% year month day hour min sec {column}\nNDBC UTC NAVD\n")
        for name, lat, lon, samples in stations:
            f.write(f"{name} {lat} {lon}\n")
            for t, v in samples:
                f.write(f"{t.year} {t.month} {t.day} {t.hour} {t.minute} 0 {v:.2f}\n")


def series(step_minutes, value, missing=()):
    out = []
    for k in range(DAYS * 24 * 60 // step_minutes):
        t = START + datetime.timedelta(minutes=k * step_minutes)
        hours = k * step_minutes / 60
        out.append((t, -999.0 if any(a <= hours < b for a, b in missing) else value(hours)))
    return out


def write_fixture(work):
    for d in ["obs", "swan", "ww3"]:
        os.makedirs(os.path.join(work, d))
    # A: every 10 minutes, a day missing; B: hourly; C: hourly, far from every model station.
    gap = [(200, 224)]
    obs_hs = [("NDBC_41001", 34.5, -72.25, series(10, sea, gap)),
              ("NDBC_41002", 31.75, -74.8, series(60, lambda h: sea(h) * 0.8)),
              ("NDBC_41003", 29.0, -80.5, series(60, lambda h: sea(h) * 1.2))]
    obs_dir = [("NDBC_41001", 34.5, -72.25, series(10, heading, gap))]
    imeds(os.path.join(work, "obs", "hs_NDBC.IMEDS"), "wave-height", "hs (m)", obs_hs)
    imeds(os.path.join(work, "obs", "dir_NDBC.IMEDS"), "wave-direction", "dir (deg)", obs_dir)
    # swan: a little high; its 41002 is "P2", 0.6 km away; "Z9" matches nothing.
    imeds(os.path.join(work, "swan", "swan_hs.IMEDS"), "wave-height", "hs (m)",
          [("41001", 34.5, -72.25, series(60, lambda h: sea(h) * 1.1 + 0.1)),
           ("P2", 31.755, -74.8, series(60, lambda h: sea(h) * 0.8 + 0.2)),
           ("Z9", 10.0, -40.0, series(60, sea))])
    imeds(os.path.join(work, "swan", "swan_dir.IMEDS"), "wave-direction", "dir (deg)",
          [("41001", 34.5, -72.25, series(60, lambda h: (heading(h) + 15) % 360))])
    # ww3: a little low and two hours late.
    imeds(os.path.join(work, "ww3", "ww3_hs.IMEDS"), "wave-height", "hs (m)",
          [("NDBC_41001", 34.5, -72.25, series(60, lambda h: sea(h - 2) * 0.9)),
           ("41002", 31.75, -74.8, series(60, lambda h: sea(h - 2) * 0.75))])
    imeds(os.path.join(work, "ww3", "ww3_dir.IMEDS"), "wave-direction", "dir (deg)",
          [("NDBC_41001", 34.5, -72.25, series(60, lambda h: (heading(h - 2) - 5) % 360))])


def run_evaluate(program, work):
    result = subprocess.run([os.path.abspath(program), "--obs", "obs", "--model", "swan=swan",
                             "--model", "ww3=ww3", "--out", "skill"], cwd=work, capture_output=True, text=True)
    check(result.returncode == 0, f"quillmore-evaluate ran (status {result.returncode})")
    if result.returncode != 0:
        print(result.stderr)
    with open(os.path.join(work, "skill", "stats.csv")) as f:
        stats = [r for r in csv.DictReader(f) if r["period"] == "all"]
    return os.path.join(work, "skill", "report.html"), stats


def station_block(page, quantity, station):
    return page.execute_script("""
        const entry = report.data('run').stations.find((s) => s.quantity === arguments[0] && s.station === arguments[1]);
        return entry ? report.data(entry.block) : null;""", quantity, station)


def present(values):
    return sum(1 for v in values if v is not None)


def check_summary(page, stats, work):
    hs = [r for r in stats if r["quantity"] == "hs"]
    # The table: stations in their order, models side by side, the pool last.
    rows = table_rows(page, ".summary-table[data-quantity=hs]")
    want = sorted(([r["station"], r["model"], f"{int(r['n']):,}"] for r in hs),
                  key=lambda r: (r[0] == "ALL", ["NDBC_41001", "NDBC_41002", "NDBC_41003", "ALL"].index(r[0])))
    got = [r[:3] for r in rows]
    check(got == want, f"the hs summary: station, model and n of every row of stats.csv ({got})")
    shaded = page.execute_script("""return [...document.querySelectorAll('.summary-table[data-quantity=hs] tbody td')]
        .filter((td) => td.style.background !== '').length""")
    check(shaded == 4 * len([r for r in hs if r["rmse"] != ""]), f"bias, rmse, si and cc cells are shaded ({shaded})")

    # Sorted by rmse: ascending, the rows without pairs last; then descending.
    by_rmse = sorted(range(len(hs)), key=lambda i: (hs[i]["rmse"] == "", float(hs[i]["rmse"] or 0)))
    order = lambda: [r[:2] for r in table_rows(page, ".summary-table[data-quantity=hs]")]
    header = page.find_element("xpath", "//div[@data-quantity='hs']//th[text()='rmse']")
    header.click()
    want = [[hs[i]["station"], hs[i]["model"]] for i in by_rmse]
    check(order() == want, f"sorted by rmse, ascending ({order()})")
    header.click()
    defined = [w for w, i in zip(want, by_rmse) if hs[i]["rmse"] != ""]
    check(order()[:len(defined)] == defined[::-1], f"sorted by rmse, descending ({order()})")
    page.save_screenshot(os.path.join(work, "summary.png"))


def check_station(page, work):
    page.find_element("xpath", "//div[@data-quantity='hs']//a[text()='NDBC_41001']").click()
    chromium.wait_ready(page, "station/hs/NDBC_41001")
    title = page.find_element("id", "station-title").text
    check(title.startswith("Station NDBC_41001"), f"a click on NDBC_41001 shows its panel ({title!r})")
    s = station_block(page, "hs", "NDBC_41001")
    counts = drawn(page, "chart-series")
    want = {"observed": present(s["obs"]["v"]), "swan": present(s["models"][0]["v"]),
            "ww3": present(s["models"][1]["v"])}
    check(counts is not None and all(counts.get(k) == v for k, v in want.items()),
          f"the time series: every drawn value of the observations and both models ({counts}, wanted {want})")
    check(0 < want["observed"] <= 2000 < A_RECORDS,
          f"{A_RECORDS} observations drawn as at most 2,000 points ({want['observed']})")
    gaps = page.execute_script("return report.charts[0].data[1].filter((v) => v === null).length")
    check(gaps > 0, f"the missing day stays a gap ({gaps} null rows)")
    peaks = {k: v for k, v in (counts or {}).items() if "peak" in k}
    check(peaks == {"observed peak": 1, "swan peak": 1, "ww3 peak": 1},
          f"the storm and each model's peak are marked ({peaks})")
    for k, name in enumerate(["swan", "ww3"]):
        m = s["models"][k]
        scatter = drawn(page, f"scatter-{k}")
        check(m["n"] > 5000 and len(m["so"]) == 5000 and scatter and scatter.get("pairs") == 5000,
              f"{name}: 5,000 of its {m['n']} pairs in the scatter ({scatter})")
        check(scatter and scatter.get("1:1") == 2 and sum(1 for key in scatter if key.startswith("fit")) == 1,
              f"{name}: the 1:1 line and the fitted line ({scatter})")
        peak = m["peaks"][0]
        drawn_obs = [m["grid"][0] + k * m["grid"][1] for k in m["so"]]
        check(any(abs(o - peak[1]) <= m["grid"][1] / 2 + 1e-9 for o in drawn_obs),
              f"{name}: the storm peak's pair is among those drawn (observed {peak[1]})")
        qq = drawn(page, f"qq-{k}")
        check(qq and qq.get("percentiles") == 99, f"{name}: the Q-Q plot has percentiles 1 to 99 ({qq})")
    monthly = drawn(page, "chart-monthly")
    check(monthly == {"swan bias": 2, "swan rmse": 2, "ww3 bias": 2, "ww3 rmse": 2},
          f"monthly bias and RMSE of both models, January and February ({monthly})")
    page.save_screenshot(os.path.join(work, "station-hs-NDBC_41001.png"))

    # Directions: the residuals' histogram holds every pair.
    page.execute_script("location.hash = '#station/dir/NDBC_41001'")
    chromium.wait_ready(page, "station/dir/NDBC_41001")
    d = station_block(page, "dir", "NDBC_41001")
    for k, name in enumerate(["swan", "ww3"]):
        bins = d["models"][k]["bins"]
        check(len(bins) == 36 and sum(bins) == d["models"][k]["n"] > 0,
              f"{name} dir: 36 bins of wrapped residuals holding its {d['models'][k]['n']} pairs")
        check(drawn(page, f"residuals-{k}") == {"pairs": 36}, f"{name} dir: the histogram is drawn")
    page.save_screenshot(os.path.join(work, "station-dir-NDBC_41001.png"))


def check_audit(page, work):
    page.execute_script("location.hash = '#audit'")
    chromium.wait_ready(page, "audit")
    unpaired = table_rows(page, "#no-pairs")
    want = [["NDBC_41003", "swan", "hs", "no model station matched"],
            ["NDBC_41003", "ww3", "hs", "no model station matched"]]
    check(unpaired == want, f"the audit lists the station with no pair ({unpaired})")
    by_position = table_rows(page, "#by-position")
    check(len(by_position) == 1 and by_position[0][:4] == ["NDBC_41002", "P2", "swan", "hs"]
          and 0.5 < float(by_position[0][4]) < 0.6,
          f"NDBC_41002 matched P2 of swan by position, about 0.56 km ({by_position})")
    nothing = table_rows(page, "#matched-nothing")
    check(["Z9", "model swan", "swan", "hs"] in nothing and ["NDBC_41003", "observations", "ww3", "hs"] in nothing,
          f"the stations that matched nothing, of both sides ({nothing})")
    page.save_screenshot(os.path.join(work, "audit.png"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--evaluate", required=True, help="the quillmore-evaluate program")
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    work = os.path.abspath(args.work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    write_fixture(work)
    page_path, stats = run_evaluate(args.evaluate, work)
    if failures:
        return 1

    page, profile = chromium.start(1400, 1000)
    try:
        network_requests(page)  # what the browser did before: not the page's
        page.get("file://" + page_path)
        chromium.wait_ready(page, "summary")
        check_summary(page, stats, work)
        check_station(page, work)
        check_audit(page, work)

        # The position plot: the three stations, a click opens a panel.
        page.execute_script("location.hash = '#where'")
        chromium.wait_ready(page, "where")
        check(drawn(page, "where-plot") == {"stations": 3}, f"the position plot has the three stations")
        page.save_screenshot(os.path.join(work, "where.png"))
        page.execute_script("location.hash = '#definitions'")
        chromium.wait_ready(page, "definitions")
        text = page.find_element("id", "view-definitions").text
        check("urmse / mean|o|" in text and "cartesian: where the waves travel to" in text
              and "--max-gap" in text and "3h" in text,
              "the definitions: the scatter index, the models' conventions, the options used")
        page.save_screenshot(os.path.join(work, "definitions.png"))

        urls = network_requests(page)
        outside = [u for u in urls if not (u.startswith("file://") or u.startswith("data:"))]
        check(len(urls) > 0 and not outside, f"no request but the file itself ({len(urls)} requests; outside: {outside})")
        errors = console_errors(page)
        check(not errors, f"no console error ({errors})")
    except Exception:
        traceback.print_exc()
        failures.append("the test ended early")
        try:
            page.save_screenshot(os.path.join(work, "failure.png"))
        except Exception:
            pass
    finally:
        chromium.stop(page, profile)

    print(f"screenshots: {work}")
    if failures:
        print(f"{len(failures)} check(s) failed")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
